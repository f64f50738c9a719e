#include "badfiles.h"

#include "tests/support/encodertools.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>

namespace mozario::test {

namespace {

// --- byte helpers -------------------------------------------------------------

void putLe16(QByteArray& bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void putLe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void putBe16(QByteArray& bytes, qsizetype at, quint16 value)
{
    qToBigEndian(value, bytes.data() + at);
}

void putBe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

void appendLe16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value & 0xff)).append(char(value >> 8));
}

void appendLe32(QByteArray& bytes, quint32 value)
{
    appendLe16(bytes, quint16(value & 0xffff));
    appendLe16(bytes, quint16(value >> 16));
}

void appendBe16(QByteArray& bytes, quint16 value)
{
    bytes.append(char(value >> 8)).append(char(value & 0xff));
}

void appendBe32(QByteArray& bytes, quint32 value)
{
    appendBe16(bytes, quint16(value >> 16));
    appendBe16(bytes, quint16(value & 0xffff));
}

// --- PNG ----------------------------------------------------------------------

quint32 crc32(const char* data, qsizetype size, quint32 crc = 0)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<quint8>(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

QByteArray pngChunk(const char type[4], const QByteArray& data)
{
    QByteArray chunk;
    appendBe32(chunk, static_cast<quint32>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    chunk += typed;
    appendBe32(chunk, crc32(typed.constData(), typed.size()));
    return chunk;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The PNG with its IHDR rewritten (and its CRC made right again).
QByteArray withIhdr(QByteArray png, quint32 width, quint32 height, quint8 bitDepth, quint8 colourType)
{
    // Signature (8), length (4), "IHDR" (4), then 13 bytes of data and the CRC.
    putBe32(png, 16, width);
    putBe32(png, 20, height);
    png[24] = char(bitDepth);
    png[25] = char(colourType);
    putBe32(png, 29, crc32(png.constData() + 12, 17));
    return png;
}

// A deflate stream (in a zlib wrapper) of `count` zero bytes: one literal,
// then copies of 258 bytes at distance 1, in fixed Huffman codes.
class BitWriter {
public:
    void put(quint32 bits, int count) // least significant bit first
    {
        for (int i = 0; i < count; ++i)
            putBit((bits >> i) & 1u);
    }
    void putHuffman(quint32 code, int length) // most significant bit first
    {
        for (int i = length - 1; i >= 0; --i)
            putBit((code >> i) & 1u);
    }
    QByteArray finish()
    {
        if (m_used > 0)
            m_bytes.append(char(m_current));
        m_current = 0;
        m_used = 0;
        return m_bytes;
    }

private:
    void putBit(quint32 bit)
    {
        m_current |= static_cast<quint8>(bit << m_used);
        if (++m_used == 8) {
            m_bytes.append(char(m_current));
            m_current = 0;
            m_used = 0;
        }
    }
    QByteArray m_bytes;
    quint8 m_current = 0;
    int m_used = 0;
};

QByteArray zlibZeros(quint64 count)
{
    BitWriter bits;
    bits.put(1, 1); // final block
    bits.put(1, 2); // fixed Huffman codes
    quint64 left = count;
    if (left > 0) {
        bits.putHuffman(0x30, 8); // literal 0
        --left;
    }
    while (left > 0) {
        if (left >= 258) {
            bits.putHuffman(0xc5, 8); // length code 285: 258
            bits.putHuffman(0, 5); // distance code 0: 1
            left -= 258;
        } else {
            bits.putHuffman(0x30, 8);
            --left;
        }
    }
    bits.putHuffman(0, 7); // end of block (code 256)
    QByteArray stream("\x78\x01", 2);
    stream += bits.finish();
    const auto a = quint32{1};
    const auto b = static_cast<quint32>(count % 65521u);
    appendBe32(stream, (b << 16) | a);
    return stream;
}

// --- GIF ----------------------------------------------------------------------

// A GIF of four colours, each pixel the colour (x + y + seed) % 4. The LZW
// data is all literal codes with a clear code after every two, so that the
// code width stays at three bits.
QByteArray gifBytes(int width, int height, int seed)
{
    QByteArray gif("GIF89a");
    appendLe16(gif, quint16(width));
    appendLe16(gif, quint16(height));
    gif.append(char(0x81)).append('\0').append('\0'); // global table of 4 entries
    const char palette[]
        = {'\xc0', '\xc0', '\xc0', '\xff', '\x00', '\x00', '\x00', '\x80', '\x00', '\x10', '\x20', '\xf0'};
    gif.append(palette, sizeof palette);
    gif.append(',');
    appendLe16(gif, 0);
    appendLe16(gif, 0);
    appendLe16(gif, quint16(width));
    appendLe16(gif, quint16(height));
    gif.append('\0');
    gif.append('\x02'); // minimum code size

    BitWriter bits;
    constexpr quint32 clear = 4;
    constexpr quint32 end = 5;
    int sinceClear = 0;
    bits.put(clear, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (sinceClear == 2) {
                bits.put(clear, 3);
                sinceClear = 0;
            }
            bits.put(static_cast<quint32>((x + y + seed) % 4), 3);
            ++sinceClear;
        }
    }
    bits.put(end, 3);
    const QByteArray data = bits.finish();
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif += block;
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

// --- PSD, TGA, ICO ------------------------------------------------------------

// An uncompressed 8-bit RGB PSD: only the composite image, stored planar.
QByteArray psdBytes(const QImage& source, int channels)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray psd("8BPS");
    appendBe16(psd, 1);
    psd.append(6, '\0');
    appendBe16(psd, quint16(channels));
    appendBe32(psd, quint32(image.height()));
    appendBe32(psd, quint32(image.width()));
    appendBe16(psd, 8);
    appendBe16(psd, 3); // RGB
    appendBe32(psd, 0); // colour mode data
    appendBe32(psd, 0); // image resources
    appendBe32(psd, 0); // layers and masks
    appendBe16(psd, 0); // raw
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int value = c == 0 ? qRed(p) : c == 1 ? qGreen(p) : c == 2 ? qBlue(p) : qAlpha(p);
                psd.append(char(value));
            }
        }
    }
    return psd;
}

// A 24-bit uncompressed TGA, rows bottom first, with the version 2 footer
// (which Qt's reader requires).
QByteArray tgaBytes(const QImage& image)
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    putLe16(tga, 12, quint16(image.width()));
    putLe16(tga, 14, quint16(image.height()));
    tga[16] = 24;
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            tga.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
        }
    }
    tga.append(8, '\0'); // no extension area, no developer directory
    tga.append("TRUEVISION-XFILE.", 17).append('\0');
    return tga;
}

// An icon file whose one entry is `png`.
QByteArray icoHoldingPng(const QByteArray& png)
{
    QByteArray ico;
    appendLe16(ico, 0);
    appendLe16(ico, 1);
    appendLe16(ico, 1);
    ico.append(4, '\0'); // 256 x 256, no palette
    appendLe16(ico, 1);
    appendLe16(ico, 32);
    appendLe32(ico, quint32(png.size()));
    appendLe32(ico, 22);
    return ico + png;
}

// --- TIFF, WebP, JPEG ---------------------------------------------------------

// The first IFD's ImageWidth and ImageLength set to `side` (the file as Qt
// writes it: little-endian).
QByteArray tiffClaiming(QByteArray tiff, quint32 side)
{
    const quint32 ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const quint16 count = qFromLittleEndian<quint16>(tiff.constData() + ifd);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype entry = qsizetype(ifd) + 2 + 12 * i;
        const quint16 tag = qFromLittleEndian<quint16>(tiff.constData() + entry);
        const quint16 type = qFromLittleEndian<quint16>(tiff.constData() + entry + 2);
        if (tag != 256 && tag != 257)
            continue;
        if (type == 3)
            putLe16(tiff, entry + 8, quint16(std::min<quint32>(side, 0xffff)));
        else
            putLe32(tiff, entry + 8, side);
    }
    return tiff;
}

qsizetype jpegMarker(const QByteArray& jpeg, char marker)
{
    return jpeg.indexOf(QByteArray("\xff", 1) + marker);
}

// --- HEIF, AVIF ---------------------------------------------------------------

// Every item property "ispe" (image spatial extents) set to `side` x
// `side`. (The file must have no "clap": a crop would still give the
// picture its real size.)
QByteArray heifClaiming(QByteArray heif, quint32 side)
{
    for (qsizetype ispe = heif.indexOf("ispe"); ispe >= 0; ispe = heif.indexOf("ispe", ispe + 4)) {
        putBe32(heif, ispe + 8, side);
        putBe32(heif, ispe + 12, side);
    }
    return heif;
}

// The primary item ("pitm") set to an item that does not exist.
QByteArray heifWithoutPrimary(QByteArray heif)
{
    putBe16(heif, heif.indexOf("pitm") + 8, 77);
    return heif;
}

// --- JPEG XL ------------------------------------------------------------------

// Bits of a JPEG XL codestream, least significant first in every byte.
class BitReader {
public:
    explicit BitReader(const QByteArray& bytes) : m_bytes(bytes) {}
    quint32 read(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i, ++m_at)
            value |= quint32((quint8(m_bytes[qsizetype(m_at / 8)]) >> (m_at % 8)) & 1u) << i;
        return value;
    }
    qint64 position() const { return m_at; }

private:
    const QByteArray& m_bytes;
    qint64 m_at = 0;
};

// A JPEG XL codestream whose size header claims `side` x `side`: the size
// header (after the FF 0A signature) is replaced and every later bit moved
// along with it.
QByteArray jxlClaiming(const QByteArray& codestream, quint32 side)
{
    BitReader in(codestream);
    in.read(16); // signature
    // SizeHeader: div8, then the height (5 bits, or a U32 of 9, 13, 18 or
    // 30 bits), a 3-bit ratio and, for ratio 0, the width.
    auto skipDimension = [&in](bool div8) {
        if (div8) {
            in.read(5);
            return;
        }
        static constexpr int widths[] = {9, 13, 18, 30};
        in.read(widths[in.read(2)]);
    };
    const bool div8 = in.read(1) != 0;
    skipDimension(div8);
    if (in.read(3) == 0)
        skipDimension(div8);
    BitWriter out;
    out.put(0xff, 8);
    out.put(0x0a, 8);
    out.put(0, 1); // not div8
    out.put(3, 2); // height: 30 bits, minus one
    out.put(side - 1, 30);
    out.put(0, 3); // ratio 0: the width follows
    out.put(3, 2);
    out.put(side - 1, 30);
    const qint64 total = qint64(codestream.size()) * 8;
    while (in.position() < total)
        out.put(in.read(1), 1);
    return out.finish();
}

QByteArray madeBy(const char* program, const QStringList& arguments, const QImage& image, const char* name)
{
    QString errors;
    const QByteArray bytes
        = mozario::test::encodeWith(QString::fromLatin1(program), arguments, image, QString::fromLatin1(name), &errors);
    if (bytes.isEmpty())
        qWarning("%s", qPrintable(errors));
    return bytes;
}

} // namespace

QImage testPicture(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 5 + seed * 40) % 256, (y * 7 + seed * 20) % 256, (x * y + seed) % 256));
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    return encoded(image, "png");
}

QByteArray pngZeroBomb(int width, int height)
{
    QByteArray png = kPngSignature;
    QByteArray header;
    appendBe32(header, quint32(width));
    appendBe32(header, quint32(height));
    header.append('\x08').append('\x06').append('\0').append('\0').append('\0');
    png += pngChunk("IHDR", header);
    const quint64 raw = quint64(height) * (1 + 4 * quint64(width));
    png += pngChunk("IDAT", zlibZeros(raw));
    png += pngChunk("IEND", {});
    return png;
}

QByteArray psdBelowMatte()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 10, y * 10, 5, 64 + x * 20)); // dark, half see-through
    return psdBytes(image, 4);
}

QByteArray psdWithoutChannels(int width, int height)
{
    QByteArray psd = psdBytes(testPicture(1, 1, 0), 3).left(26 + 4 + 4 + 4 + 2);
    putBe16(psd, 12, 0);
    putBe32(psd, 14, quint32(height));
    putBe32(psd, 18, quint32(width));
    return psd;
}

QByteArray iconRecordsOnOneImage(int count, const QByteArray& image)
{
    QByteArray icon;
    appendLe16(icon, 0);
    appendLe16(icon, 1);
    appendLe16(icon, quint16(count));
    for (int i = 0; i < count; ++i) {
        icon.append("\x10\x10\0\0", 4);
        appendLe16(icon, 1);
        appendLe16(icon, 32);
        appendLe32(icon, quint32(image.size()));
        appendLe32(icon, quint32(6 + 16 * count));
    }
    return icon + image;
}

QByteArray noise(int size, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(byte(random));
    return bytes;
}

QByteArray gzipped(const QByteArray& bytes)
{
    // qCompress gives a zlib stream after the length: its deflate data, cut
    // from its two-byte header and its Adler-32, is the member's.
    const QByteArray zlib = qCompress(bytes, 9);
    QByteArray member("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10);
    member += zlib.mid(6, zlib.size() - 6 - 4);
    appendLe32(member, crc32(bytes.constData(), bytes.size()));
    appendLe32(member, quint32(bytes.size()));
    return member;
}

namespace {

// --- SVG ----------------------------------------------------------------------

constexpr QRgb kLeftBlue = 0xFF0000FFu;
constexpr QRgb kRightGreen = 0xFF00FF00u;

// The canvas: a blue left half, then `right`; `before` comes ahead of the
// root, `size` are the root's own attributes.
QByteArray canvas(const QByteArray& right, const QByteArray& before = {},
                  const QByteArray& size = "width=\"40\" height=\"40\"")
{
    return before + "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " + size
        + "><rect width=\"20\" height=\"40\" fill=\"#0000ff\"/>" + right + "</svg>";
}

// The right half as an image of `href`.
QByteArray imageOn(const QString& href)
{
    return "<image x=\"20\" width=\"20\" height=\"40\" xlink:href=\"" + href.toUtf8() + "\"/>";
}

// The canvas as drawn: the blue half and `right` (transparent for what is
// left out).
QImage halves(QRgb right)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? kLeftBlue : right);
    return image;
}

QByteArray redPng()
{
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    return pngBytes(red);
}

QByteArray greenHalfPng()
{
    QImage green(20, 40, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    return pngBytes(green);
}

QString dataUri(const char* type, const QByteArray& bytes)
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(type)) + QString::fromLatin1(bytes.toBase64());
}

// Writes `svg` as `name` in `folder` and a red picture as `red` beside it
// (when given), and returns the SVG's path.
QString writeSvg(const QString& folder, const QString& name, const QByteArray& svg, const QString& red = {})
{
    if (!red.isEmpty())
        writeFile(folder + QLatin1Char('/') + red, redPng());
    const QString path = folder + QLatin1Char('/') + name;
    writeFile(path, svg);
    return path;
}

QString fifoIn(const QString& folder, const char* name)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    return path;
}

// The canvas with `count` blanks inside it: in a comment, or between its
// elements.
QByteArray bulky(qsizetype count, bool comment)
{
    const QByteArray bulk(count, ' ');
    return canvas(comment ? "<!--" + bulk + "-->" : bulk);
}

} // namespace

const std::vector<HostileSvg>& hostileSvgs()
{
    static const std::vector<HostileSvg> made = [] {
        std::vector<HostileSvg> list;
        const QImage leftOut = halves(0);
        list.push_back({"SvgNamingAnAbsoluteFile",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("absolute.svg"),
                                            canvas(imageOn(folder + QStringLiteral("/red.png"))),
                                            QStringLiteral("red.png"));
                        },
                        true, leftOut, QStringLiteral("/red.png")});
        list.push_back({"SvgNamingAFileInTheFolderAbove",
                        [](const QString& folder) {
                            QDir(folder).mkdir(QStringLiteral("below"));
                            writeFile(folder + QStringLiteral("/red.png"), redPng());
                            return writeSvg(folder + QStringLiteral("/below"), QStringLiteral("above.svg"),
                                            canvas(imageOn(QStringLiteral("../red.png"))));
                        },
                        true, leftOut, QStringLiteral("../red.png")});
        list.push_back({"SvgNamingAFileBesideIt",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("beside.svg"),
                                            canvas(imageOn(QStringLiteral("red.png"))), QStringLiteral("red.png"));
                        },
                        true, leftOut, QStringLiteral("red.png")});
        list.push_back({"SvgNamingAFifo",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("fifo.svg"),
                                            canvas(imageOn(fifoIn(folder, "never-written.png"))));
                        },
                        true, leftOut, QStringLiteral("never-written.png")});
        list.push_back({"SvgStyleSheetFromAFifo",
                        [](const QString& folder) {
                            const QString fifo = fifoIn(folder, "never-written.css");
                            return writeSvg(
                                folder, QStringLiteral("stylesheet.svg"),
                                canvas({}, "<?xml-stylesheet type=\"text/css\" href=\"" + fifo.toUtf8() + "\"?>\n"));
                        },
                        true, leftOut, QStringLiteral("never-written.css")});
        // An embedded SVG that names a file: drawn, without it (its top
        // half green, its bottom half the red file).
        QImage topGreen = leftOut;
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < 40; ++x)
                topGreen.setPixel(x, y, kRightGreen);
        list.push_back({"SvgEmbeddingAnSvgThatNamesAFile",
                        [](const QString& folder) {
                            const QByteArray inner = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" "
                                                     "height=\"40\"><rect width=\"20\" height=\"20\" fill=\"#00ff00\"/>"
                                                     "<image y=\"20\" width=\"20\" height=\"20\" xlink:href=\""
                                + (folder + QStringLiteral("/red.png")).toUtf8() + "\"/></svg>";
                            return writeSvg(folder, QStringLiteral("embedding.svg"),
                                            canvas(imageOn(dataUri("image/svg+xml", inner))),
                                            QStringLiteral("red.png"));
                        },
                        true, topGreen, QStringLiteral("/red.png")});
        // An external DTD and an external entity, on FIFOs: never read (the
        // XML reader resolves neither), as before.
        list.push_back({"SvgWithAnExternalDtdAndEntity",
                        [](const QString& folder) {
                            const QString dtd = fifoIn(folder, "never-written.dtd");
                            const QString entity = fifoIn(folder, "never-written.ent");
                            return writeSvg(folder, QStringLiteral("dtd.svg"),
                                            canvas("<text>&outside;</text>",
                                                   "<?xml version=\"1.0\" standalone=\"no\"?><!DOCTYPE svg SYSTEM \""
                                                       + dtd.toUtf8() + "\" [<!ENTITY outside SYSTEM \""
                                                       + entity.toUtf8() + "\">]>"));
                        },
                        true,
                        leftOut,
                        {}});
        // What is followed: a data: URI and a reference inside the document.
        list.push_back({"SvgWithADataUri",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("data.svg"),
                                            canvas(imageOn(dataUri("image/png", greenHalfPng()))));
                        },
                        true,
                        halves(kRightGreen),
                        {}});
        // A PNG that is broken past its header: left out with a note, and
        // libpng tells nothing on the terminal.
        list.push_back({"SvgWithABrokenPng",
                        [](const QString& folder) {
                            QByteArray png = greenHalfPng();
                            const qsizetype data = png.indexOf("IDAT") + 4;
                            png.replace(data, 8, QByteArray(8, '\xff'));
                            return writeSvg(folder, QStringLiteral("broken.svg"),
                                            canvas(imageOn(dataUri("image/png", png))));
                        },
                        true, leftOut, QStringLiteral("壊れていて読めない 1 個は描きませんでした")});
        list.push_back({"SvgWithAReferenceInside",
                        [](const QString& folder) {
                            return writeSvg(
                                folder, QStringLiteral("inside.svg"),
                                canvas("<defs><rect id=\"half\" width=\"20\" height=\"40\" fill=\"#00ff00\"/></defs>"
                                       "<use x=\"20\" xlink:href=\"#half\"/>"));
                        },
                        true,
                        halves(kRightGreen),
                        {}});
        // A size no picture has: the viewBox's, or none.
        list.push_back({"SvgOfWidth1e30WithAViewBox",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("1e30.svg"),
                                            canvas({}, {}, "width=\"1e30\" height=\"1e30\" viewBox=\"0 0 40 40\""));
                        },
                        true, leftOut, QStringLiteral("viewBox の大きさ（40×40）で描きました")});
        list.push_back({"SvgOfWidth1e30WithoutAViewBox",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("1e30.svg"),
                                            canvas({}, {}, "width=\"1e30\" height=\"1e30\""));
                        },
                        false,
                        {},
                        QStringLiteral("SVG の大きさ（1e30×1e30）が大きすぎます")});
        // Bombs.
        list.push_back({"SvgzInflatingPastItsLimit",
                        [](const QString& folder) {
                            static const QByteArray bomb = gzipped(bulky(qsizetype{80} << 20, false));
                            return writeSvg(folder, QStringLiteral("bomb.svgz"), bomb);
                        },
                        false,
                        {},
                        QStringLiteral("展開すると 64 MiB を超えます")});
        list.push_back({"SvgzWithItsBulkInAComment",
                        [](const QString& folder) {
                            static const QByteArray bomb = gzipped(bulky(qsizetype{80} << 20, true));
                            return writeSvg(folder, QStringLiteral("comment.svgz"), bomb);
                        },
                        false,
                        {},
                        QStringLiteral("展開すると 64 MiB を超えます")});
        list.push_back({"SvgWithItsBulkInAComment",
                        [](const QString& folder) {
                            return writeSvg(folder, QStringLiteral("comment.svg"), bulky(qsizetype{65} << 20, true));
                        },
                        false,
                        {},
                        QStringLiteral("SVG ファイルが大きすぎます（64 MiB まで）")});
        list.push_back({"SvgEmbeddingManyLargeImages",
                        [](const QString& folder) {
                            static const QByteArray svg = [] {
                                const QByteArray image = imageOn(dataUri("image/png", pngZeroBomb(7000, 7000)));
                                QByteArray images;
                                for (int i = 0; i < 20; ++i)
                                    images += image;
                                return canvas(images);
                            }();
                            return writeSvg(folder, QStringLiteral("images.svg"), svg);
                        },
                        false,
                        {},
                        QStringLiteral("SVG に埋め込まれた画像が大きすぎます")});
        list.push_back({"SvgOfManyElements",
                        [](const QString& folder) {
                            QByteArray groups;
                            for (int i = 0; i < 600'000; ++i)
                                groups += "<g/>";
                            return writeSvg(folder, QStringLiteral("elements.svg"), canvas(groups));
                        },
                        false,
                        {},
                        QStringLiteral("SVG の要素が多すぎます")});
        list.push_back({"SvgOfEntitiesExpandingPastItsLimit",
                        [](const QString& folder) {
                            QByteArray references;
                            for (int i = 0; i < 20'000; ++i)
                                references += "&a;";
                            return writeSvg(folder, QStringLiteral("entities.svg"),
                                            canvas("<text>" + references + "</text>",
                                                   "<!DOCTYPE svg [<!ENTITY a \"" + QByteArray(4000, 'x') + "\">]>"));
                        },
                        false,
                        {},
                        QStringLiteral("展開すると 64 MiB を超えます")});
        return list;
    }();
    return made;
}

std::string extensionOf(const Format& format)
{
    return format.extension.empty() ? format.name : format.extension;
}

const std::vector<Format>& formats()
{
    static const std::vector<Format> made = [] {
        const QImage picture = testPicture(48, 40, 3);
        std::vector<Format> list;

        { // PNG: cut inside the image data; bit depth 3 does not exist.
            Format f{"png", pngBytes(picture), {}, {}, {}, {}};
            f.truncated = f.good.left(f.good.indexOf("IDAT") + 40);
            f.corrupted = withIhdr(f.good, 48, 40, 3, 2);
            f.bomb = withIhdr(f.good, 100000, 100000, 8, 2);
            list.push_back(f);
        }
        { // JPEG: cut inside the tables, before the frame header; precision 3.
            Format f{"jpg", encoded(picture, "jpg", 90), {}, {}, {}, {}};
            f.truncated = f.good.left(jpegMarker(f.good, '\xc0') / 2);
            const qsizetype sof = jpegMarker(f.good, '\xc0');
            f.corrupted = f.good;
            f.corrupted[sof + 4] = '\x03';
            f.bomb = f.good;
            putBe16(f.bomb, sof + 5, 65000);
            putBe16(f.bomb, sof + 7, 65000);
            list.push_back(f);
        }
        { // GIF: cut inside the global colour table; LZW code size 15.
            Format f{"gif", gifBytes(48, 40, 1), {}, {}, {}, {}};
            f.truncated = f.good.left(16);
            f.corrupted = f.good;
            f.corrupted[13 + 12 + 10] = '\x0f';
            f.bomb = f.good;
            putLe16(f.bomb, 6, 65535);
            putLe16(f.bomb, 8, 65535);
            putLe16(f.bomb, 13 + 12 + 5, 65535);
            putLe16(f.bomb, 13 + 12 + 7, 65535);
            list.push_back(f);
        }
        { // BMP: cut inside the info header; 7 bits per pixel.
            Format f{"bmp", encoded(picture, "bmp"), {}, {}, {}, {}};
            f.truncated = f.good.left(30);
            f.corrupted = f.good;
            putLe16(f.corrupted, 28, 7);
            f.bomb = f.good.left(54);
            putLe32(f.bomb, 18, 100000);
            putLe32(f.bomb, 22, 100000);
            list.push_back(f);
        }
        { // ICO: cut inside the directory entry; the image lies past the end.
            Format f{"ico", encoded(testPicture(32, 32, 4), "ico"), {}, {}, {}, {}};
            f.truncated = f.good.left(14);
            f.corrupted = f.good;
            putLe32(f.corrupted, 18, 0x7ffffff0u);
            f.bomb = icoHoldingPng(withIhdr(pngBytes(testPicture(16, 16, 2)), 100000, 100000, 8, 2));
            list.push_back(f);
        }
        { // ICO holding a PNG image (read by the PNG reader): the PNG cut inside
            // its image data, its record's size cut alike; the PNG's bit depth 3.
            const QByteArray png = pngBytes(testPicture(32, 32, 5));
            Format f{"icopng", icoHoldingPng(png), {}, {}, {}, "ico"};
            f.truncated = icoHoldingPng(png.left(png.indexOf("IDAT") + 40));
            f.corrupted = icoHoldingPng(withIhdr(png, 32, 32, 3, 2));
            f.bomb = icoHoldingPng(withIhdr(png, 100000, 100000, 8, 2));
            list.push_back(f);
        }
        { // PSD: cut in the header; 7 bits per channel.
            Format f{"psd", psdBytes(picture, 3), {}, {}, {}, {}};
            f.truncated = f.good.left(20);
            f.corrupted = f.good;
            putBe16(f.corrupted, 22, 7);
            f.bomb = f.good.left(26 + 4 + 4 + 4 + 2);
            putBe32(f.bomb, 14, 30000);
            putBe32(f.bomb, 18, 30000);
            f.bomb[13] = 4;
            list.push_back(f);
        }
        { // WebP: cut inside the frame header; an unknown chunk instead of VP8.
            Format f{"webp", encoded(picture, "webp", 80), {}, {}, {}, {}};
            f.truncated = f.good.left(24);
            f.corrupted = f.good;
            f.corrupted[15] = 'Q';
            f.bomb = f.good;
            putLe16(f.bomb, 26, 0x3fff);
            putLe16(f.bomb, 28, 0x3fff);
            list.push_back(f);
        }
        { // TIFF: cut inside the first directory; a directory past the end.
            Format f{"tif", encoded(picture, "tiff"), {}, {}, {}, {}};
            const quint32 ifd = qFromLittleEndian<quint32>(f.good.constData() + 4);
            f.truncated = f.good.left(std::min<qsizetype>(8, ifd) + 6);
            f.corrupted = f.good;
            putLe32(f.corrupted, 4, 0x7fffff00u);
            f.bomb = tiffClaiming(f.good, 100000);
            list.push_back(f);
        }
        { // TGA: cut inside the header; image type 99.
            Format f{"tga", tgaBytes(picture), {}, {}, {}, {}};
            f.truncated = f.good.left(10);
            f.corrupted = f.good;
            f.corrupted[2] = 99;
            f.bomb = f.good;
            putLe16(f.bomb, 12, 65535);
            putLe16(f.bomb, 14, 65535);
            list.push_back(f);
        }
        { // SVG: cut inside the root element; a misspelt root element.
            const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                   "<rect x=\"2\" y=\"2\" width=\"36\" height=\"26\" fill=\"#204080\"/></svg>";
            Format f{"svg", svg, {}, {}, {}, {}};
            f.truncated = svg.left(30);
            f.corrupted = QByteArray(svg).replace("<svg ", "<svq ");
            f.bomb = QByteArray(svg).replace("width=\"40\" height=\"30\"",
                                             "width=\"1000000\" height=\"1000000\" viewBox=\"0 0 40 30\"");
            list.push_back(f);
        }
        // HEIC and AVIF: cut inside the coded picture; the primary item
        // missing; 30000 x 30000 in the "ispe" box.
        auto heif = [](const char* name, QByteArray good) {
            Format f{name, std::move(good), {}, {}, {}, {}};
            f.truncated = f.good.left(f.good.size() / 2);
            f.corrupted = heifWithoutPrimary(f.good);
            f.bomb = heifClaiming(f.good, 30000);
            return f;
        };
        // 64 x 64, a whole number of HEVC blocks: heif-enc crops other sizes
        // with "clap".
        list.push_back(
            heif("heic", madeBy("heif-enc", {"-q", "80", "{in}", "-o", "{out}"}, testPicture(64, 64, 3), "out.heic")));
        list.push_back(heif("avif", madeBy("avifenc", {"{in}", "{out}"}, picture, "out.avif")));
        { // Turned and mirrored, with alpha: the loader turns colour and alpha
            // itself (heif.cpp), past libheif's transformations.
            QImage seeThrough = picture.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < seeThrough.height(); ++y)
                for (int x = 0; x < seeThrough.width(); ++x)
                    seeThrough.setPixel(x, y, (seeThrough.pixel(x, y) & 0xffffffu) | (quint32(x * 5) << 24));
            Format f = heif("avifturned",
                            madeBy("avifenc", {"--irot", "1", "--imir", "0", "{in}", "{out}"}, seeThrough, "out.avif"));
            f.extension = "avif";
            list.push_back(std::move(f));
        }
        { // JPEG XL (a bare codestream): cut inside the frame; a header whose
            // fields run into reserved values; a size header of 30000 x 30000.
            Format f{"jxl", madeBy("cjxl", {"{in}", "{out}", "-d", "1"}, picture, "out.jxl"), {}, {}, {}, {}};
            f.truncated = f.good.left(f.good.size() / 2);
            f.corrupted = f.good;
            f.corrupted[2] = '\xff';
            f.corrupted[3] = '\xff';
            f.bomb = jxlClaiming(f.good, 30000);
            list.push_back(f);
        }
        { // TGA without its footer (read by stb_image): cut inside the pixels;
            // 7 bits per pixel; 65535 x 65535.
            const QByteArray withFooter = tgaBytes(picture);
            Format f{"tgaNoFooter", withFooter.left(withFooter.size() - 26), {}, {}, {}, "tga"};
            f.truncated = f.good.left(f.good.size() / 2);
            f.corrupted = f.good;
            f.corrupted[16] = 7;
            f.bomb = f.good;
            putLe16(f.bomb, 12, 65535);
            putLe16(f.bomb, 14, 65535);
            list.push_back(f);
        }
        return list;
    }();
    return made;
}

} // namespace mozario::test
