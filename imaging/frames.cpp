#include "imaging/frames.h"

#include "encoder/bytereader.h"
#include "imaging/colormanage.h"
#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/formats/png.h"
#include "imaging/reasons.h"

#include <QImageReader>

#include <array>
#include <cmath>
#include <cstdint>

namespace mozario::imaging {

namespace {

// APNG, which Qt's PNG reader takes as its first frame alone. The file is
// a PNG whose 'acTL' (before the image data) counts the frames; every frame
// is an 'fcTL' (its region of the canvas, delay, dispose and blend
// operations) and its data: the 'IDAT' chunks when the fcTL comes before
// them, else 'fdAT' chunks (a sequence number, then the same data). Each
// frame is decoded here as a PNG of its own, made of the file's header
// chunks and its data, and laid on the canvas as its operations say.
struct ApngFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    int delayMs = 0;
    std::uint8_t dispose = 0; // 0 none, 1 to transparent, 2 to the canvas before it
    std::uint8_t blend = 0; // 0 replaces the region, 1 is drawn over it
    QByteArray data; // the zlib stream of its chunks
};

struct Chunk {
    QByteArray type;
    QByteArrayView data;
};

std::uint32_t crc32Of(QByteArrayView bytes)
{
    static const std::array<std::uint32_t, 256> kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes)
        c = kTable[(c ^ static_cast<std::uint8_t>(b)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBe32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xFFu));
}

void appendChunk(QByteArray& png, QByteArrayView type, QByteArrayView data)
{
    appendBe32(png, static_cast<std::uint32_t>(data.size()));
    QByteArray typed(type.data(), type.size());
    typed.append(data.data(), data.size());
    png.append(typed);
    appendBe32(png, crc32Of(typed));
}

std::uint32_t be32At(QByteArrayView data, qsizetype at)
{
    return mozario::detail::be32(reinterpret_cast<const unsigned char*>(data.data()) + at);
}

[[noreturn]] void damagedApng()
{
    fail(reasons::damaged(u"APNG"));
}

// The chunks of a PNG file; a chunk that runs past the end is a damaged file.
std::vector<Chunk> chunksOf(const QByteArray& file)
{
    std::vector<Chunk> chunks;
    qsizetype at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = be32At(file, at);
        if (length > static_cast<std::uint64_t>(file.size() - at - 12))
            damagedApng();
        chunks.push_back({file.mid(at + 4, 4), QByteArrayView(file).sliced(at + 8, length)});
        at += 12 + static_cast<qsizetype>(length);
        if (chunks.back().type == "IEND")
            break;
    }
    return chunks;
}

// The frames of an APNG file; none when the file is a PNG without
// animation.
std::vector<Frame> apngFrames(const QByteArray& file, const FrameLimits& limits)
{
    const std::vector<Chunk> chunks = chunksOf(file);
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().data.size() != 13)
        return {};
    bool animated = false;
    bool dataSeen = false;
    QByteArray header; // the chunks every frame's PNG takes
    std::vector<ApngFrame> frames;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "acTL" && !dataSeen) {
            animated = true;
        } else if (chunk.type == "fcTL") {
            if (chunk.data.size() != 26)
                damagedApng();
            if (static_cast<int>(frames.size()) >= limits.maxFrames)
                fail(QStringLiteral("動く画像のコマが多すぎます（%1 コマまで）").arg(limits.maxFrames));
            ApngFrame frame;
            frame.width = be32At(chunk.data, 4);
            frame.height = be32At(chunk.data, 8);
            frame.x = be32At(chunk.data, 12);
            frame.y = be32At(chunk.data, 16);
            const auto* d = reinterpret_cast<const unsigned char*>(chunk.data.data());
            const std::uint32_t numerator = mozario::detail::be16(d + 20);
            const std::uint32_t denominator = mozario::detail::be16(d + 22);
            frame.delayMs = static_cast<int>(std::lround(numerator * 1000.0 / (denominator == 0 ? 100 : denominator)));
            frame.dispose = d[24];
            frame.blend = d[25];
            frames.push_back(std::move(frame));
        } else if (chunk.type == "IDAT") {
            dataSeen = true;
            // The image data is the first frame only when an fcTL came before it.
            if (!frames.empty())
                frames.back().data.append(chunk.data.data(), chunk.data.size());
        } else if (chunk.type == "fdAT") {
            if (frames.empty() || chunk.data.size() < 4)
                damagedApng();
            frames.back().data.append(chunk.data.data() + 4, chunk.data.size() - 4);
        } else if (!dataSeen && chunk.type != "IHDR" && chunk.type != "acTL") {
            appendChunk(header, chunk.type, chunk.data);
        }
    }
    if (!animated || frames.size() < 2)
        return {};

    const QByteArrayView ihdr = chunks.front().data;
    const QSize canvasSize(static_cast<int>(be32At(ihdr, 0)), static_cast<int>(be32At(ihdr, 4)));
    if (tooLarge(canvasSize))
        fail(tooLargeReason());
    if (static_cast<qint64>(frames.size()) * canvasSize.width() * canvasSize.height() > limits.maxTotalPixels)
        fail(QStringLiteral("動く画像のコマの画素が多すぎます（すべてのコマで %1 画素まで）")
                 .arg(limits.maxTotalPixels));

    QImage canvas(canvasSize, QImage::Format_ARGB32);
    if (canvas.isNull())
        fail(reasons::outOfMemoryForPicture());
    canvas.fill(0);
    std::vector<Frame> out;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const ApngFrame& frame = frames[f];
        if (frame.width == 0 || frame.height == 0 || frame.x > static_cast<std::uint32_t>(canvasSize.width())
            || frame.width > static_cast<std::uint32_t>(canvasSize.width()) - frame.x
            || frame.y > static_cast<std::uint32_t>(canvasSize.height())
            || frame.height > static_cast<std::uint32_t>(canvasSize.height()) - frame.y || frame.data.isEmpty())
            damagedApng();
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        QByteArray frameHeader(ihdr.data(), ihdr.size());
        frameHeader.replace(0, 8, QByteArray());
        QByteArray sized;
        appendBe32(sized, frame.width);
        appendBe32(sized, frame.height);
        appendChunk(png, "IHDR", sized + frameHeader);
        png.append(header);
        appendChunk(png, "IDAT", frame.data);
        appendChunk(png, "IEND", {});
        QImage image = QImage::fromData(png, "png");
        if (image.isNull())
            damagedApng();
        image = toSrgb(std::move(image)).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            fail(reasons::outOfMemoryForPicture());

        const QImage before = frame.dispose == 2 ? canvas.copy() : QImage();
        const int x0 = static_cast<int>(frame.x);
        const int y0 = static_cast<int>(frame.y);
        for (int y = 0; y < image.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            auto* dst = reinterpret_cast<QRgb*>(canvas.scanLine(y0 + y)) + x0;
            for (int x = 0; x < image.width(); ++x) {
                const int sa = qAlpha(src[x]);
                if (frame.blend == 0 || sa == 255 || qAlpha(dst[x]) == 0) {
                    dst[x] = src[x];
                    continue;
                }
                // Straight alpha drawn over straight alpha.
                const int da = qAlpha(dst[x]) * (255 - sa) / 255;
                const int a = sa + da;
                auto mix = [&](int s, int d) { return a == 0 ? 0 : (s * sa + d * da + a / 2) / a; };
                dst[x] = qRgba(mix(qRed(src[x]), qRed(dst[x])), mix(qGreen(src[x]), qGreen(dst[x])),
                               mix(qBlue(src[x]), qBlue(dst[x])), a);
            }
        }
        out.push_back({canvas.copy(), frame.delayMs});
        if (frame.dispose == 1 || (frame.dispose == 2 && f == 0)) {
            for (int y = 0; y < image.height(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(canvas.scanLine(y0 + y)) + x0, image.width(), QRgb{0});
        } else if (frame.dispose == 2) {
            canvas = before;
        }
    }
    return out;
}

// True if the PNG file open at its start says it is animated: an 'acTL'
// before its image data. Only the chunks' headers are read.
bool announcesAnimation(QFile& file)
{
    qint64 at = 8;
    while (file.seek(at)) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return false;
        const QByteArray type = head.mid(4, 4);
        if (type == "acTL")
            return true;
        if (type == "IDAT" || type == "IEND")
            return false;
        at += 12 + static_cast<qint64>(be32At(head, 0));
    }
    return false;
}

} // namespace

std::vector<Frame> loadFrames(const QString& path, const FrameLimits& limits)
{
    NativeFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(reasons::cannotOpen(file.errorString()));
    if (detail::hasPngSignature(file.peek(8))) {
        if (!announcesAnimation(file) || !file.seek(0))
            return {};
        return apngFrames(detail::readWhole(file), limits);
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // A count the file claims is never believed: the frames are counted as
    // they are read, and the reading stops at the limits.
    if (!reader.supportsAnimation() || reader.imageCount() == 1)
        return {};
    std::vector<Frame> frames;
    qint64 pixels = 0;
    while (reader.canRead()) {
        const QSize size = reader.size();
        if (size.isValid() && tooLarge(size))
            fail(tooLargeReason());
        if (static_cast<int>(frames.size()) >= limits.maxFrames)
            fail(QStringLiteral("動く画像のコマが多すぎます（%1 コマまで）").arg(limits.maxFrames));
        QImage image;
        if (!reader.read(&image)) {
            if (frames.empty())
                fail(reasons::unreadable(reader.errorString()));
            break; // the frames before a damaged one are kept, as viewers show them
        }
        pixels += static_cast<qint64>(image.width()) * image.height();
        if (pixels > limits.maxTotalPixels)
            fail(QStringLiteral("動く画像のコマの画素が多すぎます（すべてのコマで %1 画素まで）")
                     .arg(limits.maxTotalPixels));
        Frame frame;
        frame.delayMs = reader.nextImageDelay();
        frame.image = toSrgb(std::move(image)).convertToFormat(QImage::Format_ARGB32);
        if (frame.image.isNull())
            fail(reasons::outOfMemoryForPicture());
        frames.push_back(std::move(frame));
    }
    if (frames.size() < 2)
        return {};
    return frames;
}

} // namespace mozario::imaging
