#include "imaging/formats/jpeg2000.h"
#include "imaging/reasons.h"

#include "encoder/bytereader.h"
#include "imaging/colormanage.h"
#include "imaging/decodermessages.h"
#include "imaging/failure.h"
#include "imaging/formats/dynamiclibrary.h"
#include "imaging/formats/headersize.h"
#include "imaging/readlimits.h"

#include <openjpeg.h>

#include <QByteArray>
#include <QColorSpace>
#include <QColorTransform>
#include <QRgba64>
#include <QString>

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace mozario::imaging::detail {

namespace {

using mozario::detail::be16;
using mozario::detail::be32;

// The most that is read. A palette's columns count as components: they
// become the decoded picture's components.
constexpr unsigned kMaxComponents = 4;
constexpr unsigned kMaxPrecision = 16;
// The decoder keeps the coding parameters of every tile from the start (some
// kilobytes each), up to the 65535 tiles a codestream may have.
constexpr std::uint64_t kMaxTiles = 4096;
// And it sets up every precinct and code-block of a tile before decoding it
// (some hundred bytes each), however little data the file has for them: a
// tile of the sizes allowed cut into single samples would take gigabytes. A
// tile may have one such unit for every 8 samples (a file of 4x4 code-blocks,
// the smallest, has one for every 16), and a few to begin with.
constexpr double kCodingUnitsPerSample = 1.0 / 8;
constexpr double kFewCodingUnits = 65536;

constexpr unsigned char kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};

// The codestream's markers.
constexpr std::uint32_t kCod = 0xFF52;
constexpr std::uint32_t kCoc = 0xFF53;
constexpr std::uint32_t kSot = 0xFF90;
constexpr std::uint32_t kSod = 0xFF93;
constexpr std::uint32_t kEoc = 0xFFD9;

// ---- The reasons

QString damagedReason()
{
    return reasons::damaged(u"JPEG 2000");
}

QString missingLibraryReason()
{
    return QStringLiteral(u"JPEG 2000 を読むためのライブラリー (libopenjp2) を読み込めません");
}

QString tooManyComponentsReason(unsigned count)
{
    return QStringLiteral(u"JPEG 2000 の画像の成分が多すぎます（%1 個、読めるのは %2 個まで）")
        .arg(count)
        .arg(kMaxComponents);
}

QString tooDeepReason(unsigned bits)
{
    return QStringLiteral(u"JPEG 2000 の画像の成分のビット数が多すぎます（%1 ビット、読めるのは %2 ビットまで）")
        .arg(bits)
        .arg(kMaxPrecision);
}

QString tooFinelyDividedReason(const QString& detail)
{
    return QStringLiteral(u"JPEG 2000 の画像の分割が細かすぎます（") + detail + QStringLiteral(u"）");
}

// The enumerated colour spaces of a JP2 "colr" box that are refused, by the
// names the format gives them: the colour models that are neither RGB nor
// grey nor sYCC, and the RGB spaces other than sRGB. The numbers that name
// none of them (0 among them, which OpenJPEG's own encoder writes when it
// knows no colour space) are read by the number of components.
struct UnreadSpace {
    std::uint32_t number;
    const char* name;
};
constexpr UnreadSpace kUnreadSpaces[] = {
    {1, "YCbCr"},   {3, "YCbCr"},   {4, "YCbCr"},   {9, "PhotoYCC"},  {11, "CMY"},   {12, "CMYK"},  {13, "YCCK"},
    {14, "CIELab"}, {19, "CIEJab"}, {20, "e-sRGB"}, {21, "ROMM-RGB"}, {22, "YPbPr"}, {23, "YPbPr"}, {24, "e-sYCC"},
};

const UnreadSpace* unreadSpace(std::uint32_t number) noexcept
{
    for (const UnreadSpace& space : kUnreadSpaces) {
        if (space.number == number)
            return &space;
    }
    return nullptr;
}

QString unsupportedColourReason(std::uint32_t number)
{
    const UnreadSpace* const space = unreadSpace(number);
    return QStringLiteral(u"対応していない JPEG 2000 の色空間です（%1）")
        .arg(space != nullptr ? QString::fromLatin1(space->name) : QString::number(number));
}

// ---- The header, read without the library

enum class Problem { None, NotJpeg2000, CutOff, Damaged };

[[noreturn]] void failFor(Problem problem)
{
    fail(problem == Problem::CutOff ? reasons::cutOff() : damagedReason());
}

std::uint64_t ceilDiv(std::uint64_t value, std::uint64_t divisor) noexcept
{
    return (value + divisor - 1) / divisor;
}

struct ComponentSize {
    unsigned precision = 0;
    unsigned dx = 1;
    unsigned dy = 1;
};

// The SIZ segment.
struct Siz {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    std::uint32_t tileX0 = 0;
    std::uint32_t tileY0 = 0;
    unsigned count = 0; // components
    unsigned maxPrecision = 0; // of all of them
    std::array<ComponentSize, kMaxComponents> components{}; // the first ones
    std::size_t end = 0; // where the segment ends in the codestream

    std::uint64_t width() const noexcept { return std::uint64_t{x1} - x0; }
    std::uint64_t height() const noexcept { return std::uint64_t{y1} - y0; }
    std::uint64_t tiles() const noexcept
    {
        return ceilDiv(std::uint64_t{x1} - tileX0, tileWidth) * ceilDiv(std::uint64_t{y1} - tileY0, tileHeight);
    }
};

enum class Colour { Unspecified, Srgb, Grey, Sycc, Other };

struct Header {
    bool jp2 = false;
    const unsigned char* codestream = nullptr;
    std::size_t codestreamLength = 0;
    bool codestreamCutOff = false; // its box goes on past the file's end
    Siz siz;
    // A JP2 file's first colour box (colr) that counts, and its ICC
    // profile (within the file's bytes).
    bool colourRead = false;
    Colour colour = Colour::Unspecified;
    std::uint32_t enumeratedSpace = 0;
    const unsigned char* icc = nullptr;
    std::size_t iccLength = 0;
    // The widest palette and its deepest column.
    unsigned paletteColumns = 0;
    unsigned palettePrecision = 0;
};

bool startsWith(const unsigned char* data, std::size_t length, const unsigned char* prefix,
                std::size_t prefixLength) noexcept
{
    return length >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

Problem readSiz(const unsigned char* codestream, std::size_t length, Siz& siz) noexcept
{
    if (length < 6)
        return Problem::CutOff;
    if (!startsWith(codestream, length, kCodestreamStart, sizeof kCodestreamStart))
        return Problem::Damaged;
    const std::size_t segment = be16(codestream + 4);
    if (segment < 38 + 3)
        return Problem::Damaged;
    if (length - 4 < segment)
        return Problem::CutOff;
    const unsigned char* p = codestream + 4;
    siz.x1 = be32(p + 4);
    siz.y1 = be32(p + 8);
    siz.x0 = be32(p + 12);
    siz.y0 = be32(p + 16);
    siz.tileWidth = be32(p + 20);
    siz.tileHeight = be32(p + 24);
    siz.tileX0 = be32(p + 28);
    siz.tileY0 = be32(p + 32);
    siz.count = be16(p + 36);
    if (siz.count == 0 || segment != 38 + 3 * std::size_t{siz.count})
        return Problem::Damaged;
    if (siz.x1 <= siz.x0 || siz.y1 <= siz.y0 || siz.tileWidth == 0 || siz.tileHeight == 0 || siz.tileX0 > siz.x0
        || siz.tileY0 > siz.y0 || std::uint64_t{siz.tileX0} + siz.tileWidth <= siz.x0
        || std::uint64_t{siz.tileY0} + siz.tileHeight <= siz.y0)
        return Problem::Damaged;
    for (unsigned i = 0; i < siz.count; ++i) {
        const unsigned char* component = p + 38 + 3 * std::size_t{i};
        const ComponentSize size{(component[0] & 0x7Fu) + 1, component[1], component[2]};
        if (size.dx == 0 || size.dy == 0 || size.precision > 38)
            return Problem::Damaged;
        siz.maxPrecision = std::max(siz.maxPrecision, size.precision);
        if (i < kMaxComponents)
            siz.components[i] = size;
    }
    siz.end = 4 + segment;
    return Problem::None;
}

struct Box {
    std::array<char, 4> type{};
    std::size_t body = 0;
    std::size_t end = 0;
    bool whole = false; // false: the box goes on past the bytes there are, up to `end`
    bool is(const char (&name)[5]) const noexcept { return std::equal(type.begin(), type.end(), name); }
};

// The box at `at`, which must end by `limit`. CutOff when its header does
// not fit, or (with `box` read, not whole) when it does not.
Problem readBox(const unsigned char* data, std::size_t at, std::size_t limit, Box& box) noexcept
{
    if (limit - at < 8)
        return Problem::CutOff;
    std::uint64_t size = be32(data + at);
    std::size_t headerBytes = 8;
    if (size == 1) {
        if (limit - at < 16)
            return Problem::CutOff;
        size = (std::uint64_t{be32(data + at + 8)} << 32) | be32(data + at + 12);
        headerBytes = 16;
    } else if (size == 0) {
        size = limit - at;
    }
    if (size < headerBytes)
        return Problem::Damaged;
    std::memcpy(box.type.data(), data + at + 4, 4);
    box.body = at + headerBytes;
    box.whole = size <= limit - at;
    box.end = box.whole ? at + static_cast<std::size_t>(size) : limit;
    return box.whole ? Problem::None : Problem::CutOff;
}

// The boxes of a "jp2h" box that decide how its pixels are read.
Problem readImageHeader(const unsigned char* data, const Box& imageHeader, Header& header) noexcept
{
    for (std::size_t at = imageHeader.body; at < imageHeader.end;) {
        Box box;
        const Problem problem = readBox(data, at, imageHeader.end, box);
        if (problem != Problem::None)
            return Problem::Damaged; // the boxes do not fit the box they are in
        const unsigned char* body = data + box.body;
        const std::size_t length = box.end - box.body;
        if (box.is("colr") && !header.colourRead) {
            if (length < 3)
                return Problem::Damaged;
            const unsigned method = body[0];
            if (method == 1) {
                if (length < 7)
                    return Problem::Damaged;
                header.enumeratedSpace = be32(body + 3);
                header.colour = header.enumeratedSpace == 16         ? Colour::Srgb
                    : header.enumeratedSpace == 17                   ? Colour::Grey
                    : header.enumeratedSpace == 18                   ? Colour::Sycc
                    : unreadSpace(header.enumeratedSpace) != nullptr ? Colour::Other
                                                                     : Colour::Unspecified;
                header.colourRead = true;
            } else if (method == 2 || method == 3) {
                // An ICC profile (restricted to the simpler ones, or any).
                header.icc = body + 3;
                header.iccLength = length - 3;
                header.colourRead = true;
            }
        } else if (box.is("pclr")) {
            if (length < 3)
                return Problem::Damaged;
            const unsigned columns = body[2];
            if (length < 3 + std::size_t{columns})
                return Problem::Damaged;
            header.paletteColumns = std::max(header.paletteColumns, columns);
            for (unsigned i = 0; i < columns; ++i)
                header.palettePrecision = std::max(header.palettePrecision, (body[3 + i] & 0x7Fu) + 1);
        }
        at = box.end;
    }
    return Problem::None;
}

Problem readHeader(const unsigned char* data, std::size_t length, Header& header) noexcept
{
    if (startsWith(data, length, kCodestreamStart, sizeof kCodestreamStart)) {
        header.codestream = data;
        header.codestreamLength = length;
        return readSiz(data, length, header.siz);
    }
    if (!startsWith(data, length, kJp2Signature, sizeof kJp2Signature))
        return Problem::NotJpeg2000;
    header.jp2 = true;
    bool described = false;
    for (std::size_t at = sizeof kJp2Signature; at < length;) {
        Box box;
        const Problem problem = readBox(data, at, length, box);
        if (box.is("jp2c") && problem == Problem::CutOff) {
            // The codestream's header may be there all the same.
            header.codestreamCutOff = true;
        } else if (problem != Problem::None) {
            return problem;
        }
        if (box.is("jp2h")) {
            if (const Problem inner = readImageHeader(data, box, header); inner != Problem::None)
                return inner;
            described = true;
        } else if (box.is("jp2c")) {
            // The image header comes first.
            if (!described)
                return Problem::Damaged;
            header.codestream = data + box.body;
            header.codestreamLength = box.end - box.body;
            return readSiz(header.codestream, header.codestreamLength, header.siz);
        }
        at = box.end;
    }
    return Problem::CutOff; // no codestream yet
}

// ---- The codestream's structure: where it ends, and how finely it is cut

// A component's coding style in a tile (COD, or COC for one component): the
// number of resolutions, and as powers of 2 the code-blocks' size and each
// resolution's precincts' size (2^15 where the file has no precincts).
struct CodingStyle {
    unsigned resolutions = 1;
    unsigned blockWidth = 6;
    unsigned blockHeight = 6;
    std::array<unsigned, 33> precinctWidth{};
    std::array<unsigned, 33> precinctHeight{};
};

// SPcod or SPcoc: u8 decomposition levels, u8 code-block width and height
// (exponents - 2), u8 code-block style, u8 transform, then with `precincts`
// one byte per resolution (width exponent in the low 4 bits). False for a
// segment too short, which the decoder refuses too.
bool readCodingStyle(const unsigned char* p, std::size_t length, bool precincts, CodingStyle& style) noexcept
{
    if (length < 5)
        return false;
    style.resolutions = std::min(p[0] + 1u, 33u);
    style.blockWidth = std::min(p[1] + 2u, 15u);
    style.blockHeight = std::min(p[2] + 2u, 15u);
    for (unsigned r = 0; r < style.resolutions; ++r) {
        const bool given = precincts && length > 5 + r;
        style.precinctWidth[r] = given ? p[5 + r] & 0x0Fu : 15u;
        style.precinctHeight[r] = given ? p[5 + r] >> 4 : 15u;
    }
    return true;
}

// How many precincts and code-blocks the decoder sets up for a
// tile-component of at most `width` x `height` samples, rounded up
// everywhere (a tile's position moves its edges by one).
double codingUnits(const CodingStyle& style, double width, double height) noexcept
{
    const auto shrink = [](double value, unsigned exponent) { return std::ceil(std::ldexp(value, -int(exponent))); };
    double units = 0;
    for (unsigned r = 0; r < style.resolutions; ++r) {
        const unsigned level = style.resolutions - 1 - r;
        const double resolutionWidth = shrink(width, level) + 1;
        const double resolutionHeight = shrink(height, level) + 1;
        const double across = shrink(resolutionWidth, style.precinctWidth[r]) + 1;
        const double down = shrink(resolutionHeight, style.precinctHeight[r]) + 1;
        // Above the lowest resolution a precinct is split over three bands of
        // half its size, and a code-block is no larger than that.
        const unsigned groupWidth = r == 0 ? style.precinctWidth[r] : std::max(style.precinctWidth[r], 1u) - 1;
        const unsigned groupHeight = r == 0 ? style.precinctHeight[r] : std::max(style.precinctHeight[r], 1u) - 1;
        const double bandWidth = r == 0 ? resolutionWidth : shrink(resolutionWidth, 1) + 1;
        const double bandHeight = r == 0 ? resolutionHeight : shrink(resolutionHeight, 1) + 1;
        const double blocks = (shrink(bandWidth, std::min(style.blockWidth, groupWidth)) + across)
            * (shrink(bandHeight, std::min(style.blockHeight, groupHeight)) + down);
        units += (r == 0 ? 1 : 3) * (across * down + blocks);
    }
    return units;
}

// The most precincts and code-blocks any tile may need: for each component,
// the largest number any coding style in the file gives it, summed.
class CodingBound {
public:
    explicit CodingBound(const Siz& siz) : m_siz(siz)
    {
        for (unsigned c = 0; c < m_siz.count; ++c) {
            const ComponentSize& size = m_siz.components[c];
            m_width[c] = std::ceil(double(std::min<std::uint64_t>(m_siz.tileWidth, m_siz.width())) / size.dx) + 1;
            m_height[c] = std::ceil(double(std::min<std::uint64_t>(m_siz.tileHeight, m_siz.height())) / size.dy) + 1;
            m_samples += m_width[c] * m_height[c];
        }
    }

    // A COD segment's contents: u8 Scod (bit 0: precincts given), u8
    // progression, u16 layers, u8 transform, then SPcod.
    void cod(const unsigned char* p, std::size_t length) noexcept
    {
        CodingStyle style;
        if (length >= 5 && readCodingStyle(p + 5, length - 5, (p[0] & 1u) != 0, style)) {
            for (unsigned c = 0; c < m_siz.count; ++c)
                add(c, style);
        }
    }

    // A COC segment's contents: u8 component (u16 with more than 256
    // components), u8 Scoc (bit 0: precincts given), then SPcoc.
    void coc(const unsigned char* p, std::size_t length) noexcept
    {
        CodingStyle style;
        if (length >= 2 && p[0] < m_siz.count && readCodingStyle(p + 2, length - 2, (p[1] & 1u) != 0, style))
            add(p[0], style);
    }

    bool tooFine() const noexcept { return units() > m_samples * kCodingUnitsPerSample + kFewCodingUnits; }
    double units() const noexcept
    {
        double sum = 0;
        for (unsigned c = 0; c < m_siz.count; ++c)
            sum += m_units[c];
        return sum;
    }

private:
    void add(unsigned component, const CodingStyle& style) noexcept
    {
        m_units[component] = std::max(m_units[component], codingUnits(style, m_width[component], m_height[component]));
    }

    const Siz& m_siz;
    std::array<double, kMaxComponents> m_width{};
    std::array<double, kMaxComponents> m_height{};
    std::array<double, kMaxComponents> m_units{};
    double m_samples = 0;
};

// The marker segments from `at` up to the marker `stop` (`at` is left on it)
// within `end`; CutOff when they run past `end`.
Problem readSegments(const unsigned char* codestream, std::size_t& at, std::size_t end, std::uint32_t stop,
                     CodingBound& bound) noexcept
{
    for (;;) {
        if (end - at < 2)
            return Problem::CutOff;
        const std::uint32_t marker = be16(codestream + at);
        if (marker == stop)
            return Problem::None;
        if (marker < 0xFF30 || marker == kSot || marker == kSod || marker == kEoc)
            return Problem::Damaged;
        if (marker <= 0xFF3F) { // markers without a segment
            at += 2;
            continue;
        }
        if (end - at < 4)
            return Problem::CutOff;
        const std::size_t segment = be16(codestream + at + 2);
        if (segment < 2)
            return Problem::Damaged;
        if (end - at - 2 < segment)
            return Problem::CutOff;
        if (marker == kCod)
            bound.cod(codestream + at + 4, segment - 2);
        else if (marker == kCoc)
            bound.coc(codestream + at + 4, segment - 2);
        at += 2 + segment;
    }
}

// The main header, then the tile-parts by their lengths, up to EOC: CutOff
// for a codestream that ends before a segment or tile-part does, or before
// every tile has come; Damaged for markers out of place.
Problem walkCodestream(const Header& header, CodingBound& bound) noexcept
{
    const unsigned char* const codestream = header.codestream;
    const std::size_t length = header.codestreamLength;
    std::size_t at = header.siz.end;
    if (const Problem problem = readSegments(codestream, at, length, kSot, bound); problem != Problem::None)
        return problem;
    const std::uint64_t tiles = header.siz.tiles();
    std::bitset<kMaxTiles> seen;
    std::uint64_t seenCount = 0;
    for (;;) {
        if (length - at < 2) // no EOC: whole if every tile came
            return seenCount == tiles ? Problem::None : Problem::CutOff;
        const std::uint32_t marker = be16(codestream + at);
        if (marker == kEoc)
            return seenCount == tiles ? Problem::None : Problem::Damaged;
        if (marker != kSot)
            return Problem::Damaged;
        if (length - at < 12)
            return Problem::CutOff;
        const std::uint32_t tile = be16(codestream + at + 4);
        const std::uint64_t partLength = be32(codestream + at + 6);
        if (be16(codestream + at + 2) != 10 || tile >= tiles || (partLength != 0 && partLength < 14))
            return Problem::Damaged;
        // 0: the last tile-part, up to the EOC that ends the codestream.
        const bool last = partLength == 0;
        if (!last && partLength > length - at)
            return Problem::CutOff;
        const std::size_t partEnd = last ? length : at + static_cast<std::size_t>(partLength);
        std::size_t data = at + 12;
        if (const Problem problem = readSegments(codestream, data, partEnd, kSod, bound); problem != Problem::None)
            return problem == Problem::CutOff && !last ? Problem::Damaged : problem;
        if (!seen[tile]) {
            seen[tile] = true;
            ++seenCount;
        }
        if (last) {
            if (length < 2 || be16(codestream + length - 2) != kEoc)
                return Problem::CutOff;
            return seenCount == tiles ? Problem::None : Problem::Damaged;
        }
        at = partEnd;
    }
}

// Everything that can be refused before the library is asked.
void checkBeforeDecoding(const Header& header, qint64 maxPixels)
{
    const Siz& siz = header.siz;
    if (siz.width() > INT_MAX || siz.height() > INT_MAX
        || siz.width() * siz.height() > static_cast<std::uint64_t>(std::max<qint64>(maxPixels, 0)))
        fail(tooLargeReason());
    if (siz.count > kMaxComponents)
        fail(tooManyComponentsReason(siz.count));
    if (header.paletteColumns > kMaxComponents)
        fail(tooManyComponentsReason(header.paletteColumns));
    if (siz.maxPrecision > kMaxPrecision)
        fail(tooDeepReason(siz.maxPrecision));
    if (header.palettePrecision > kMaxPrecision)
        fail(tooDeepReason(header.palettePrecision));
    if (header.colour == Colour::Other)
        fail(unsupportedColourReason(header.enumeratedSpace));
    if (siz.tiles() > kMaxTiles)
        fail(tooFinelyDividedReason(
            QStringLiteral(u"タイル %1 個、読めるのは %2 個まで").arg(siz.tiles()).arg(kMaxTiles)));
    if (header.codestreamCutOff)
        fail(reasons::cutOff());
    CodingBound bound(siz);
    if (const Problem problem = walkCodestream(header, bound); problem != Problem::None)
        failFor(problem);
    if (bound.tooFine())
        fail(tooFinelyDividedReason(
            QStringLiteral(u"プリシンクトとコードブロック約 %1 個").arg(static_cast<qint64>(bound.units()))));
}

// ---- The library

// libopenjp2's functions, looked up when the first such picture is decoded.
struct Libopenjp2 {
    decltype(&::opj_codec_set_threads) codecSetThreads = nullptr;
    decltype(&::opj_create_decompress) createDecompress = nullptr;
    decltype(&::opj_decode) decode = nullptr;
    decltype(&::opj_decoder_set_strict_mode) decoderSetStrictMode = nullptr;
    decltype(&::opj_destroy_codec) destroyCodec = nullptr;
    decltype(&::opj_end_decompress) endDecompress = nullptr;
    decltype(&::opj_image_destroy) imageDestroy = nullptr;
    decltype(&::opj_read_header) readHeader = nullptr;
    decltype(&::opj_set_default_decoder_parameters) setDefaultDecoderParameters = nullptr;
    decltype(&::opj_set_error_handler) setErrorHandler = nullptr;
    decltype(&::opj_set_info_handler) setInfoHandler = nullptr;
    decltype(&::opj_set_warning_handler) setWarningHandler = nullptr;
    decltype(&::opj_setup_decoder) setupDecoder = nullptr;
    decltype(&::opj_stream_create) streamCreate = nullptr;
    decltype(&::opj_stream_destroy) streamDestroy = nullptr;
    decltype(&::opj_stream_set_read_function) streamSetReadFunction = nullptr;
    decltype(&::opj_stream_set_seek_function) streamSetSeekFunction = nullptr;
    decltype(&::opj_stream_set_skip_function) streamSetSkipFunction = nullptr;
    decltype(&::opj_stream_set_user_data) streamSetUserData = nullptr;
    decltype(&::opj_stream_set_user_data_length) streamSetUserDataLength = nullptr;
};

const Libopenjp2& libopenjp2()
{
    static const Libopenjp2 functions = [] {
        const QString reason = missingLibraryReason();
        void* const library = openLibrary(MOZARIO_LIBOPENJP2_SONAME, reason);
        Libopenjp2 bound;
        bindFunction(bound.codecSetThreads, library, "opj_codec_set_threads", reason);
        bindFunction(bound.createDecompress, library, "opj_create_decompress", reason);
        bindFunction(bound.decode, library, "opj_decode", reason);
        bindFunction(bound.decoderSetStrictMode, library, "opj_decoder_set_strict_mode", reason);
        bindFunction(bound.destroyCodec, library, "opj_destroy_codec", reason);
        bindFunction(bound.endDecompress, library, "opj_end_decompress", reason);
        bindFunction(bound.imageDestroy, library, "opj_image_destroy", reason);
        bindFunction(bound.readHeader, library, "opj_read_header", reason);
        bindFunction(bound.setDefaultDecoderParameters, library, "opj_set_default_decoder_parameters", reason);
        bindFunction(bound.setErrorHandler, library, "opj_set_error_handler", reason);
        bindFunction(bound.setInfoHandler, library, "opj_set_info_handler", reason);
        bindFunction(bound.setWarningHandler, library, "opj_set_warning_handler", reason);
        bindFunction(bound.setupDecoder, library, "opj_setup_decoder", reason);
        bindFunction(bound.streamCreate, library, "opj_stream_create", reason);
        bindFunction(bound.streamDestroy, library, "opj_stream_destroy", reason);
        bindFunction(bound.streamSetReadFunction, library, "opj_stream_set_read_function", reason);
        bindFunction(bound.streamSetSeekFunction, library, "opj_stream_set_seek_function", reason);
        bindFunction(bound.streamSetSkipFunction, library, "opj_stream_set_skip_function", reason);
        bindFunction(bound.streamSetUserData, library, "opj_stream_set_user_data", reason);
        bindFunction(bound.streamSetUserDataLength, library, "opj_stream_set_user_data_length", reason);
        return bound;
    }();
    return functions;
}

struct CodecDestroy {
    void operator()(opj_codec_t* codec) const noexcept { libopenjp2().destroyCodec(codec); }
};
struct StreamDestroy {
    void operator()(opj_stream_t* stream) const noexcept { libopenjp2().streamDestroy(stream); }
};
struct ImageDestroy {
    void operator()(opj_image_t* image) const noexcept { libopenjp2().imageDestroy(image); }
};

// The bytes the decoder reads, through the stream's callbacks.
struct MemorySource {
    const unsigned char* data = nullptr;
    std::size_t length = 0;
    std::size_t at = 0;
};

OPJ_SIZE_T readSource(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* const source = static_cast<MemorySource*>(user);
    if (source->at >= source->length)
        return static_cast<OPJ_SIZE_T>(-1); // the end
    const std::size_t n = std::min<std::size_t>(count, source->length - source->at);
    std::memcpy(buffer, source->data + source->at, n);
    source->at += n;
    return n;
}

OPJ_OFF_T skipSource(OPJ_OFF_T count, void* user)
{
    auto* const source = static_cast<MemorySource*>(user);
    if (count < 0) {
        const auto back = static_cast<std::uint64_t>(-(count + 1)) + 1;
        if (back > source->at)
            return -1;
        source->at -= static_cast<std::size_t>(back);
        return count;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), source->length - source->at));
    source->at += n;
    // Nothing skipped past the end: the stream must not count on more.
    return n == 0 && count > 0 ? -1 : static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL seekSource(OPJ_OFF_T position, void* user)
{
    auto* const source = static_cast<MemorySource*>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > source->length)
        return OPJ_FALSE;
    source->at = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// The decoder's messages go to the decoders' category (decodermessages.h);
// one about memory running out makes the failure std::bad_alloc.
struct Messages {
    bool outOfMemory = false;
};

QByteArray messageText(const char* message)
{
    return QByteArray(message).trimmed();
}

void infoMessage(const char* message, void*)
{
    try {
        qCInfo(decoderCategory(), "libopenjp2: %s", messageText(message).constData());
    } catch (...) {
        // a message that cannot be shown is lost, never thrown through C
    }
}

void warningMessage(const char* message, void*)
{
    try {
        qCWarning(decoderCategory(), "libopenjp2: %s", messageText(message).constData());
    } catch (...) {
        // as above
    }
}

void errorMessage(const char* message, void* user)
{
    try {
        const QByteArray text = messageText(message);
        if (text.toLower().contains("memory"))
            static_cast<Messages*>(user)->outOfMemory = true;
        qCWarning(decoderCategory(), "libopenjp2: %s", text.constData());
    } catch (...) {
        static_cast<Messages*>(user)->outOfMemory = true;
    }
}

[[noreturn]] void failDecoding(const Messages& messages)
{
    if (messages.outOfMemory)
        throw std::bad_alloc();
    fail(damagedReason());
}

// ---- The decoded components as a picture

// A component's samples as the picture's pixels meet them: the sample that
// covers each column and row (a subsampled component's sample covers several
// of them), and what its values mean.
class Plane {
public:
    Plane(const opj_image_t& image, const opj_image_comp_t& component, int width, int height)
        : m_data(component.data),
          m_stride(component.w),
          m_max((std::uint32_t{1} << component.prec) - 1),
          m_offset(component.sgnd != 0 ? std::int64_t{1} << (component.prec - 1) : 0),
          m_columns(indices(image.x0, component.dx, component.x0, component.w, width)),
          m_rows(indices(image.y0, component.dy, component.y0, component.h, height))
    {}

    std::uint32_t max() const noexcept { return m_max; }
    // The sample at (x, y), unsigned, from 0 to max().
    std::uint32_t at(int x, int y) const noexcept
    {
        const std::int64_t value
            = std::int64_t{m_data[std::size_t{m_rows[std::size_t(y)]} * m_stride + m_columns[std::size_t(x)]]}
            + m_offset;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, m_max));
    }
    // The sample at (x, y) scaled to 0 ... `top`, rounded.
    std::uint32_t scaled(int x, int y, std::uint32_t top) const noexcept
    {
        return static_cast<std::uint32_t>((std::uint64_t{at(x, y)} * top * 2 + m_max) / (std::uint64_t{m_max} * 2));
    }
    // From 0 to 1.
    double unit(int x, int y) const noexcept { return double(at(x, y)) / m_max; }

private:
    // For each of `count` picture columns from `origin` on the reference
    // grid, the sample of the component (`step` apart, the first at
    // `first`, `samples` of them) that covers it.
    static std::vector<std::uint32_t> indices(std::uint32_t origin, std::uint32_t step, std::uint32_t first,
                                              std::uint32_t samples, int count)
    {
        std::vector<std::uint32_t> out(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::int64_t sample = (std::int64_t{origin} + i) / step - first;
            out[std::size_t(i)] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(sample, 0, samples - 1));
        }
        return out;
    }

    const OPJ_INT32* m_data;
    std::size_t m_stride;
    std::uint32_t m_max;
    std::int64_t m_offset;
    std::vector<std::uint32_t> m_columns;
    std::vector<std::uint32_t> m_rows;
};

// Which decoded components are the colours (1 or 3, in order) and which the
// alpha: the one the channel definitions call opacity, else the 2nd of 2 or
// the 4th of 4.
struct Layout {
    std::array<unsigned, 3> colours{};
    unsigned colourCount = 0;
    int alpha = -1;
    bool premultiplied = false;
};

Layout layoutOf(const opj_image_t& image)
{
    Layout layout;
    for (unsigned i = 0; i < image.numcomps && layout.alpha < 0; ++i) {
        if (image.comps[i].alpha == 1 || image.comps[i].alpha == 2) {
            layout.alpha = static_cast<int>(i);
            layout.premultiplied = image.comps[i].alpha == 2;
        }
    }
    if (layout.alpha < 0 && (image.numcomps == 2 || image.numcomps == 4))
        layout.alpha = static_cast<int>(image.numcomps) - 1;
    for (unsigned i = 0; i < image.numcomps; ++i) {
        if (static_cast<int>(i) == layout.alpha)
            continue;
        if (layout.colourCount == 3)
            fail(damagedReason());
        layout.colours[layout.colourCount++] = i;
    }
    if (layout.colourCount != 1 && layout.colourCount != 3)
        fail(damagedReason());
    return layout;
}

// Every component decoded, each with the samples its subsampling gives the
// image area.
void checkDecoded(const opj_image_t& image, const Header& header)
{
    if (image.numcomps == 0 || image.comps == nullptr)
        fail(damagedReason());
    if (image.numcomps > kMaxComponents)
        fail(tooManyComponentsReason(image.numcomps));
    if (image.x0 != header.siz.x0 || image.y0 != header.siz.y0 || image.x1 != header.siz.x1
        || image.y1 != header.siz.y1)
        fail(damagedReason());
    for (unsigned i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& component = image.comps[i];
        if (component.prec > kMaxPrecision)
            fail(tooDeepReason(component.prec));
        if (component.prec == 0 || component.dx == 0 || component.dy == 0 || component.data == nullptr
            || component.factor != 0 || component.x0 != ceilDiv(image.x0, component.dx)
            || component.y0 != ceilDiv(image.y0, component.dy)
            || component.w != ceilDiv(image.x1, component.dx) - component.x0
            || component.h != ceilDiv(image.y1, component.dy) - component.y0 || component.w == 0 || component.h == 0)
            fail(damagedReason());
    }
}

// sYCC (full-range BT.601, as sRGB's own YCC) to RGB, each from 0 to 1.
std::array<double, 3> syccToRgb(double y, double cb, double cr) noexcept
{
    return {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
}

QImage pictureOf(const opj_image_t& image, const Header& header)
{
    checkDecoded(image, header);
    const Layout layout = layoutOf(image);
    const int width = static_cast<int>(header.siz.width());
    const int height = static_cast<int>(header.siz.height());

    std::vector<Plane> colours;
    for (unsigned i = 0; i < layout.colourCount; ++i)
        colours.emplace_back(image, image.comps[layout.colours[i]], width, height);
    std::optional<Plane> alpha;
    if (layout.alpha >= 0)
        alpha.emplace(image, image.comps[layout.alpha], width, height);

    // sYCC as the file says, or for a codestream of its own (which says
    // nothing) whose second and third components are subsampled, as only
    // chroma is.
    const auto subsampled = [&](unsigned i) {
        const opj_image_comp_t& luma = image.comps[layout.colours[0]];
        const opj_image_comp_t& chroma = image.comps[layout.colours[i]];
        return chroma.dx > luma.dx || chroma.dy > luma.dy;
    };
    const bool sycc = layout.colourCount == 3
        && (header.colour == Colour::Sycc
            || (header.colour == Colour::Unspecified && header.iccLength == 0 && (subsampled(1) || subsampled(2))));

    QColorSpace space;
    if (header.iccLength > 0)
        space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(header.icc), static_cast<qsizetype>(header.iccLength)));
    const std::optional<QColorTransform> toSrgb = transformToSrgb(space);
    // Deeper samples are kept at 16 bits for the colour transform.
    bool deepSamples = false;
    for (unsigned i = 0; i < image.numcomps; ++i)
        deepSamples = deepSamples || image.comps[i].prec > 8;
    const bool deep = deepSamples && toSrgb.has_value();
    const std::uint32_t top = deep ? 0xFFFF : 0xFF;

    QImage picture(width, height, deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    if (picture.isNull())
        throw std::bad_alloc();
    const auto toTop
        = [top](double value) { return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * top)); };
    for (int y = 0; y < height; ++y) {
        auto* const narrow = reinterpret_cast<QRgb*>(picture.scanLine(y));
        auto* const wide = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            if (layout.colourCount == 1) {
                r = g = b = colours[0].scaled(x, y, top);
            } else if (sycc) {
                const auto centred = [&](const Plane& plane) {
                    return (double(plane.at(x, y)) - double((plane.max() + 1) / 2)) / plane.max();
                };
                const std::array<double, 3> rgb
                    = syccToRgb(colours[0].unit(x, y), centred(colours[1]), centred(colours[2]));
                r = toTop(rgb[0]);
                g = toTop(rgb[1]);
                b = toTop(rgb[2]);
            } else {
                r = colours[0].scaled(x, y, top);
                g = colours[1].scaled(x, y, top);
                b = colours[2].scaled(x, y, top);
            }
            const std::uint32_t a = alpha ? alpha->scaled(x, y, top) : top;
            if (layout.premultiplied) {
                const auto straight = [&](std::uint32_t value) {
                    return a == 0 ? 0u
                                  : std::min(top, static_cast<std::uint32_t>((value * 2ull * top + a) / (a * 2ull)));
                };
                r = straight(r);
                g = straight(g);
                b = straight(b);
            }
            if (deep)
                wide[x] = QRgba64::fromRgba64(static_cast<quint16>(r), static_cast<quint16>(g), static_cast<quint16>(b),
                                              static_cast<quint16>(a));
            else
                narrow[x] = qRgba(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b), static_cast<int>(a));
        }
    }
    if (toSrgb)
        applyToSrgb(picture, *toSrgb);
    if (deep) {
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        if (picture.isNull())
            throw std::bad_alloc();
    }
    return picture;
}

} // namespace

bool looksLikeJpeg2000(const unsigned char* data, std::size_t length) noexcept
{
    return startsWith(data, length, kJp2Signature, sizeof kJp2Signature)
        || startsWith(data, length, kCodestreamStart, sizeof kCodestreamStart);
}

std::optional<QSize> jpeg2000Size(const unsigned char* data, std::size_t length) noexcept
{
    Header header;
    if (readHeader(data, length, header) != Problem::None)
        return std::nullopt;
    const QSize size = validSize(header.siz.width(), header.siz.height());
    if (!size.isValid())
        return std::nullopt;
    return size;
}

std::optional<int> jpeg2000PixelBits(const unsigned char* data, std::size_t length) noexcept
{
    Header header;
    if (!jpeg2000Size(data, length) || readHeader(data, length, header) != Problem::None)
        return std::nullopt;
    const Siz& siz = header.siz;
    unsigned bits = 0;
    for (unsigned i = 0; i < std::min(siz.count, kMaxComponents); ++i)
        bits += siz.components[i].precision;
    if (header.paletteColumns > 0)
        bits += header.paletteColumns * header.palettePrecision - siz.components[0].precision;
    return static_cast<int>(bits);
}

QImage decodeJpeg2000(const unsigned char* data, std::size_t length, qint64 maxPixels)
{
    Header header;
    if (const Problem problem = readHeader(data, length, header); problem != Problem::None)
        failFor(problem);
    checkBeforeDecoding(header, maxPixels);

    const Libopenjp2& library = libopenjp2();
    const std::unique_ptr<opj_codec_t, CodecDestroy> codec(
        library.createDecompress(header.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        throw std::bad_alloc();
    Messages messages;
    library.setInfoHandler(codec.get(), infoMessage, &messages);
    library.setWarningHandler(codec.get(), warningMessage, &messages);
    library.setErrorHandler(codec.get(), errorMessage, &messages);
    opj_dparameters_t parameters;
    library.setDefaultDecoderParameters(&parameters);
    if (!library.setupDecoder(codec.get(), &parameters))
        failDecoding(messages);
    // A file that ends early fails rather than giving a picture in part.
    library.decoderSetStrictMode(codec.get(), OPJ_TRUE);
    // No worker threads (whatever OPJ_NUM_THREADS says): the picture is
    // decoded on the calling thread, which the caller has counted.
    library.codecSetThreads(codec.get(), 0);

    MemorySource source{data, length, 0};
    const std::unique_ptr<opj_stream_t, StreamDestroy> stream(
        library.streamCreate(std::clamp<std::size_t>(length, 1, OPJ_J2K_STREAM_CHUNK_SIZE), OPJ_TRUE));
    if (!stream)
        throw std::bad_alloc();
    library.streamSetUserData(stream.get(), &source, nullptr);
    library.streamSetUserDataLength(stream.get(), length);
    library.streamSetReadFunction(stream.get(), readSource);
    library.streamSetSkipFunction(stream.get(), skipSource);
    library.streamSetSeekFunction(stream.get(), seekSource);

    opj_image_t* read = nullptr;
    const bool headerRead = library.readHeader(stream.get(), codec.get(), &read) != 0;
    const std::unique_ptr<opj_image_t, ImageDestroy> image(read);
    if (!headerRead || !image)
        failDecoding(messages);
    if (!library.decode(codec.get(), stream.get(), image.get()) || !library.endDecompress(codec.get(), stream.get()))
        failDecoding(messages);
    return pictureOf(*image, header);
}

} // namespace mozario::imaging::detail
