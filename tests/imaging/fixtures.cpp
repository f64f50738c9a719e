/*
 * Builds the image files that tests feed to decoders, and runs outside programs on files under
 * test. PSD, TGA and GIF are written byte by byte, while the ICO, JPEG and PNG builders take Qt's
 * encoded output and splice headers or chunks into it. Small helpers append integers, high byte
 * first for PSD, PNG and JPEG segments, low byte first for TGA, GIF and ICO. The PNG functions
 * share one chunk layout, which one helper writes and another walks to find the offsets the rest
 * cut at.
 */
#include "fixtures.h"

#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace mozario::test {

namespace {

// Keeps the low 16 bits and drops anything above without a check, so 0x0102 becomes 01 02. Callers
// must keep sizes below 65536.
void putBe16(QByteArray& out, int v)
{
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

void putBe32(QByteArray& out, std::uint32_t v)
{
    putBe16(out, static_cast<int>(v >> 16));
    putBe16(out, static_cast<int>(v & 0xFFFF));
}

void putLe16(QByteArray& out, int v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

// Overwrites four bytes that must already exist; it never lengthens the array. The value 38 at
// offset 12 becomes 26 00 00 00 in bytes 12 to 15.
void putLe32At(QByteArray& out, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The CRC that PNG uses, worked out bit by bit with no table. For the four bytes "IEND" it gives
// AE426082, the ending of every normal PNG file.
std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be extended
        // to 0xFFFFFF89 and spoil the upper 24 bits.
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// The length counts the data alone, but the CRC covers type and data. A chunk is thus 12 bytes
// longer than its data, a figure the functions below rely on.
void putPngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    const QByteArray body = QByteArray(type) + data;
    out.append(body);
    putBe32(out, crc32(body));
}

} // namespace

QImage filled(int w, int h, QRgb colour, QImage::Format format)
{
    QImage image(w, h, format);
    // Through QColor the colour is converted to the image's format. fill() with the bare number
    // would store it as a raw pixel value.
    image.fill(QColor::fromRgba(colour));
    return image;
}

QImage checkerboard(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, ((x + y) % 2 == 0) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Both sides are brought to one format first, so images stored differently can still be equal.
// Colour bits under transparent pixels count, and only width x 4 bytes of a row are compared.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < left.height(); ++y)
        if (std::memcmp(left.constScanLine(y), right.constScanLine(y), static_cast<std::size_t>(left.width()) * 4) != 0)
            return false;
    return true;
}

QByteArray psdBytes(const QImage& image, bool runLength)
{
    QByteArray out("8BPS");
    putBe16(out, 1); // version
    out.append(6, '\0'); // reserved
    putBe16(out, 3); // channels
    putBe32(out, static_cast<std::uint32_t>(image.height()));
    putBe32(out, static_cast<std::uint32_t>(image.width()));
    putBe16(out, 8); // bits per channel
    putBe16(out, 3); // RGB
    putBe32(out, 0); // colour mode data
    putBe32(out, 0); // image resources
    putBe32(out, 0); // layers and masks
    putBe16(out, runLength ? 1 : 0); // one plane per channel
    // Takes one channel of one row, since PSD stores all of red, then all of green, then all of
    // blue. Alpha is dropped.
    auto channelRow = [&](int channel, int y) {
        QByteArray row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            row.append(static_cast<char>(channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p)));
        }
        return row;
    };
    if (runLength) {
        // Each row one literal run: its length - 1, then the bytes; the
        // table of packed row sizes comes first.
        EXPECT_LE(image.width(), 128);
        for (int channel = 0; channel < 3; ++channel)
            for (int y = 0; y < image.height(); ++y)
                putBe16(out, image.width() + 1);
        for (int channel = 0; channel < 3; ++channel)
            for (int y = 0; y < image.height(); ++y) {
                // A header from 0 to 127 announces that many bytes plus one, so a 32-pixel row
                // starts with 31 and takes 33 bytes in the table. Width 128 gives 127, the largest
                // literal run.
                out.append(static_cast<char>(image.width() - 1));
                out.append(channelRow(channel, y));
            }
        return out;
    }
    for (int channel = 0; channel < 3; ++channel)
        for (int y = 0; y < image.height(); ++y)
            out.append(channelRow(channel, y));
    return out;
}

QByteArray tgaBytes(const QImage& image)
{
    QByteArray out;
    out.append('\0'); // no image id
    out.append('\0'); // no colour map
    out.append('\2'); // uncompressed true colour
    out.append(5, '\0'); // colour map: first entry, length, entry size
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, image.width());
    putLe16(out, image.height());
    out.append(static_cast<char>(24));
    out.append(static_cast<char>(0x20)); // top row first
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            out.append(static_cast<char>(qBlue(p)));
            out.append(static_cast<char>(qGreen(p)));
            out.append(static_cast<char>(qRed(p)));
        }
    // The version 2 footer, without which Qt's reader refuses the file.
    out.append(8, '\0');
    // The length 18 takes in the terminating zero after the 17 characters, which belongs to the
    // signature.
    out.append(QByteArray("TRUEVISION-XFILE.", 18));
    return out;
}

// Needs at least one frame, and all of them the size of the first, whose width and height are used
// throughout.
QByteArray gifBytes(const QList<QImage>& frames)
{
    // A four-entry global colour table from the frames' colours.
    QList<QRgb> palette;
    for (const QImage& frame : frames)
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y) | 0xFF000000u;
                if (!palette.contains(p))
                    palette.append(p);
            }
    // Pixel indexes must stay below 4, since 4 and 5 are the clear and end codes.
    EXPECT_LE(palette.size(), 4);
    while (palette.size() < 4)
        palette.append(qRgb(0, 0, 0));

    const int w = frames.first().width();
    const int h = frames.first().height();
    QByteArray out("GIF89a");
    putLe16(out, w);
    putLe16(out, h);
    // The low three bits hold 1, which means 2^(1+1) = 4 entries; that is why the palette is
    // padded to exactly four.
    out.append(static_cast<char>(0x91)); // global table of 4 colours
    out.append('\0');
    out.append('\0');
    for (const QRgb p : palette) {
        out.append(static_cast<char>(qRed(p)));
        out.append(static_cast<char>(qGreen(p)));
        out.append(static_cast<char>(qBlue(p)));
    }
    for (const QImage& frame : frames) {
        // Graphic control: 10/100 s per frame, no transparency.
        out.append(QByteArray::fromHex("21f904040a000000"));
        out.append(static_cast<char>(0x2C));
        putLe16(out, 0);
        putLe16(out, 0);
        putLe16(out, w);
        putLe16(out, h);
        out.append('\0');
        // LZW with a clear code before every pixel: every code stays 3 bits
        // wide and the table never grows.
        constexpr int clearCode = 4;
        constexpr int endCode = 5;
        QByteArray data;
        std::uint32_t bits = 0;
        int bitCount = 0;
        // Packs codes from the low bit up. Codes 4, 1, 4 make 4 + 8 + 256 = 0x10C in nine bits:
        // byte 0C goes out and one bit, 1, waits for the next code.
        auto putCode = [&](int code) {
            bits |= static_cast<std::uint32_t>(code) << bitCount;
            bitCount += 3;
            while (bitCount >= 8) {
                data.append(static_cast<char>(bits & 0xFF));
                bits >>= 8;
                bitCount -= 8;
            }
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                putCode(clearCode);
                putCode(static_cast<int>(palette.indexOf(frame.pixel(x, y) | 0xFF000000u)));
            }
        putCode(endCode);
        if (bitCount > 0)
            data.append(static_cast<char>(bits & 0xFF));
        out.append('\2'); // minimum code size
        // A block's size is a single byte, hence 255 at most. A 32x32 frame has 1024 x 6 + 3 bits,
        // or 769 bytes, cut into 255, 255, 255 and 4; the zero after the loop ends the list.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(static_cast<char>(block.size()));
            out.append(block);
        }
        out.append('\0');
    }
    out.append(static_cast<char>(0x3B));
    return out;
}

QByteArray icoBytes(const QList<QImage>& images)
{
    // Each image through Qt's single-image icon writer, then one directory
    // for all of them.
    constexpr qsizetype headerBytes = 6;
    constexpr qsizetype entryBytes = 16;
    QByteArray entries;
    QList<QByteArray> payloads;
    for (const QImage& image : images) {
        const QByteArray single = encoded(image, "ico");
        entries.append(single.mid(headerBytes, entryBytes));
        payloads.append(single.mid(headerBytes + entryBytes));
    }
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1);
    putLe16(out, static_cast<int>(images.size()));
    // Payloads follow the complete directory, so with two images the first begins at 6 + 2 x 16 =
    // 38. Each entry's size and offset, at bytes 8 and 12, are rewritten to match.
    auto offset = static_cast<std::uint32_t>(headerBytes + entryBytes * images.size());
    for (qsizetype i = 0; i < payloads.size(); ++i) {
        QByteArray entry = entries.mid(i * entryBytes, entryBytes);
        putLe32At(entry, 8, static_cast<std::uint32_t>(payloads[i].size()));
        putLe32At(entry, 12, offset);
        offset += static_cast<std::uint32_t>(payloads[i].size());
        out.append(entry);
    }
    for (const QByteArray& payload : payloads)
        out.append(payload);
    return out;
}

QByteArray jpegWithOrientation(const QImage& image, int orientation)
{
    const QByteArray jpeg = encoded(image.convertToFormat(QImage::Format_RGB32), "jpg", 100);
    // APP1 "Exif": a little-endian TIFF header and one IFD with one entry.
    QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                          "0100"
                                          "120103000100000000000000"
                                          "00000000");
    // Byte 18 is the low byte of the entry's value: 8 of header, 2 of entry count, then 2 of tag,
    // 2 of type and 4 of value count.
    tiff[18] = static_cast<char>(orientation);
    QByteArray app1 = QByteArray::fromHex("ffe1");
    // The segment length includes its own two bytes but not the marker: 2 + 6 + 26 = 34.
    putBe16(app1, static_cast<int>(2 + 6 + tiff.size()));
    app1.append(QByteArray("Exif\0\0", 6));
    app1.append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray pngWithOrientation(const QImage& image, int orientation)
{
    const QByteArray png = encoded(image, "png");
    // A little-endian TIFF header and one IFD with one entry, as in JPEG.
    QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                          "0100"
                                          "120103000100000000000000"
                                          "00000000");
    tiff[18] = static_cast<char>(orientation);
    QByteArray chunk;
    putPngChunk(chunk, "eXIf", tiff);
    // The search finds the chunk's type; its length field starts four bytes earlier, and the new
    // chunk must go before that.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + chunk + png.mid(idat);
}

QByteArray pngWithChunks(const QImage& image, const QList<PngChunk>& chunks)
{
    const QByteArray png = encoded(image, "png");
    QByteArray added;
    for (const PngChunk& chunk : chunks) {
        putPngChunk(added, chunk.type.constData(), chunk.data);
        if (chunk.badCrc)
            added[added.size() - 1] = static_cast<char>(added.at(added.size() - 1) ^ 0x5A);
    }
    constexpr qsizetype afterHeader = 8 + 25; // the signature and IHDR
    return png.left(afterHeader) + added + png.mid(afterHeader);
}

QList<PngChunkAt> pngChunksOf(const QByteArray& png)
{
    QList<PngChunkAt> chunks;
    // Stops when fewer than the 12 bytes of an empty chunk remain. Lengths are taken as they stand
    // and CRCs are not checked; IHDR at 8 with length 13 ends at 33.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + at));
        const qsizetype end = at + 12 + length;
        chunks.append({png.mid(at + 4, 4), at, end});
        at = end;
    }
    return chunks;
}

// Joins the data of all IDAT chunks and cuts it anew when IEND is reached, so the input must have
// an IEND and idatSize must be positive. Ten bytes cut at 4 give chunks of 4, 4 and 2; other
// chunks are copied unchanged.
QByteArray pngRechunked(const QByteArray& png, int idatSize, const QList<PngChunk>& beforeEnd)
{
    QByteArray out = png.left(8);
    QByteArray data;
    for (const PngChunkAt& chunk : pngChunksOf(png)) {
        if (chunk.type == "IDAT") {
            data += png.mid(chunk.start + 8, chunk.end - chunk.start - 12);
            continue;
        }
        if (chunk.type == "IEND") {
            for (qsizetype i = 0; i < data.size(); i += idatSize)
                putPngChunk(out, "IDAT", data.mid(i, idatSize));
            for (const PngChunk& added : beforeEnd) {
                putPngChunk(out, added.type.constData(), added.data);
                if (added.badCrc)
                    out[out.size() - 1] = static_cast<char>(out.at(out.size() - 1) ^ 0x5A);
            }
        }
        out += png.mid(chunk.start, chunk.end - chunk.start);
    }
    return out;
}

int pngChunkIndex(const QByteArray& png, const char* type, int occurrence)
{
    QList<int> ofType;
    const QList<PngChunkAt> chunks = pngChunksOf(png);
    for (int i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type)
            ofType.append(i);
    }
    // A negative occurrence counts from the end: with three matches, -1 becomes 2, the last. Out
    // of range gives -1, which withBadCrc() can't take as an index.
    const qsizetype at = occurrence < 0 ? ofType.size() + occurrence : occurrence;
    return at >= 0 && at < ofType.size() ? ofType[at] : -1;
}

QByteArray withBadCrc(QByteArray png, int index)
{
    const qsizetype last = pngChunksOf(png).at(index).end - 1;
    png[last] = static_cast<char>(png.at(last) ^ 0x5A);
    return png;
}

// The IDAT holds the same seven bytes whatever size the header claims, and no IEND follows. Both
// CRCs are correct.
QByteArray pngClaiming(int w, int h)
{
    QByteArray out = QByteArray::fromHex("89504e470d0a1a0a");
    QByteArray header;
    putBe32(header, static_cast<std::uint32_t>(w));
    putBe32(header, static_cast<std::uint32_t>(h));
    header.append(QByteArray::fromHex("0806000000")); // 8-bit RGBA
    putPngChunk(out, "IHDR", header);
    putPngChunk(out, "IDAT", QByteArray::fromHex("789c6360000000"));
    return out;
}

QByteArray run(const QString& program, const QStringList& arguments, QString* errors)
{
    QProcess process;
    process.start(program, arguments);
    // waitForStarted() fails for a program that can't be started, which skips the 60-second wait.
    // The error output is read before any return, so the caller can show it.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(60000);
    if (errors != nullptr)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QByteArray output = process.readAllStandardOutput();
    // No output may arrive as a null array, which callers take for failure, so it is swapped for
    // an empty one that is not null.
    if (output.isNull())
        output = QByteArray("");
    return output;
}

} // namespace mozario::test
