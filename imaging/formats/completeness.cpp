/*
 * Judges whether a picture's first image is all there by following the lengths and markers in its
 * data, without decoding a pixel. The public functions wrap memory in MemoryBytes or a descriptor
 * in FileBytes; both offer size() and from(), so one template for each format serves either
 * source, and dataCompleteIn() picks it by format name. The JPEG and GIF walks move an offset `at`
 * forward and answer false once a byte they need is missing. BMP is settled by arithmetic on the
 * header and the total size.
 */
#include "imaging/formats/completeness.h"

#include "imaging/formats/bytewindow.h"

#include "encoder/bytereader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mozario::imaging::detail {

using mozario::detail::be16;
using mozario::detail::le16;
using mozario::detail::le32;

namespace {

template <class Bytes> bool jpegCompleteIn(Bytes& bytes)
{
    const std::size_t size = bytes.size();
    unsigned char start[2];
    if (size < 4 || !copyBytes(bytes, 0, start, 2) || start[0] != 0xFF || start[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (at < size) {
        // A marker: 0xFF (any number of them as fill), then its code.
        if (byteAt(bytes, at) != 0xFF)
            return false;
        int code = 0xFF;
        // The first pass steps over the 0xFF just checked, and the loop stops with `at` on the
        // code: for FF FF D9 it stops at the D9. A missing byte gives -1, which ends the loop too.
        while (at < size && (code = byteAt(bytes, at)) == 0xFF)
            ++at;
        if (at >= size || code < 0)
            return false;
        ++at;
        if (code == 0xD9)
            return true; // end of image
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01)
            continue; // markers without a length
        unsigned char lengthBytes[2];
        if (at + 2 > size || !copyBytes(bytes, at, lengthBytes, 2))
            return false;
        const std::size_t length = be16(lengthBytes);
        // The length counts its own two bytes, so less than 2 is invalid. With a segment's length
        // field at offset 4 and a length of 16, the next marker is at 20.
        if (length < 2 || at + length > size)
            return false;
        at += length;
        if (code != 0xDA)
            continue;
        // After a start of scan: entropy-coded data, in which 0xFF is always
        // followed by 0x00 (a stuffed byte) or a restart marker, up to the
        // next real marker. Only the 0xFF bytes need a look (memchr finds
        // them many bytes at a time), the bytes before the last one.
        for (;;) {
            // A marker takes two bytes, so a 0xFF in the very last byte cannot be judged. With
            // size 100 and `at` 90, at most the 9 bytes 90 to 98 are searched. Running out here
            // means that the end-of-image marker was never met.
            if (at + 1 >= size)
                return false;
            const auto window = bytes.from(at);
            if (window.empty())
                return false;
            const std::size_t looked = std::min(window.size(), size - 1 - at);
            const auto* ff = static_cast<const unsigned char*>(std::memchr(window.data(), 0xFF, looked));
            if (ff == nullptr) {
                at += looked;
                continue;
            }
            // `at` is moved before byteAt() is called: if the 0xFF was the window's last byte,
            // that call refills the buffer and `window` and `ff` no longer point at the same
            // bytes.
            at += static_cast<std::size_t>(ff - window.data());
            const int next = byteAt(bytes, at + 1);
            if (next < 0)
                return false;
            // Leaves `at` on the 0xFF, where the outer loop expects a marker. This may start a
            // further segment or scan, as in progressive files, so the walk goes on until the end
            // of image.
            if (next != 0x00 && (next < 0xD0 || next > 0xD7))
                break;
            ++at;
        }
    }
    return false;
}

// The header fields lie in the first 54 bytes.
constexpr std::size_t kBmpHeaderBytes = 54;

// `size` is the whole file's, while `data` need only hold its first 54 bytes, or all of them if
// there are fewer. The minimum of 26 is the 14-byte file header plus the 12-byte core header.
bool bmpHeaderComplete(const unsigned char* data, std::size_t size) noexcept
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return false;
    const std::uint64_t pixelsAt = le32(data + 10);
    const std::uint32_t headerSize = le32(data + 14);
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint64_t imageSize = 0;
    if (headerSize == 12) { // OS/2 core header
        width = le16(data + 18);
        height = le16(data + 20);
        bitCount = le16(data + 24);
    } else {
        if (headerSize < 40 || size < 14 + 40)
            return false;
        width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(data + 18))));
        // A negative height marks rows stored from the top down; only its magnitude counts here.
        // The value is widened before llabs(), so even the lowest 32-bit number has one.
        height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(data + 22))));
        bitCount = le16(data + 28);
        compression = le32(data + 30);
        imageSize = le32(data + 34);
    }
    constexpr std::uint32_t biRgb = 0;
    constexpr std::uint32_t biBitfields = 3;
    // A core header has no compression field, so its 0 from above leads here as well.
    if (compression == biRgb || compression == biBitfields) {
        // Rows are padded to whole groups of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) /
        // 32 = 3 groups, 12 bytes.
        const std::uint64_t stride = (width * bitCount + 31) / 32 * 4;
        return pixelsAt + stride * height <= size;
    }
    // Run-length and embedded formats: the header's image size, when given.
    return pixelsAt + imageSize <= size;
}

template <class Bytes> bool gifCompleteIn(Bytes& bytes)
{
    const std::size_t size = bytes.size();
    constexpr std::size_t headerBytes = 13; // signature and screen descriptor
    unsigned char header[headerBytes];
    if (size < headerBytes || !copyBytes(bytes, 0, header, headerBytes) || header[0] != 'G' || header[1] != 'I'
        || header[2] != 'F')
        return false;
    std::size_t at = headerBytes;
    // The top bit announces a global colour table of 3 bytes an entry, and the low three bits give
    // its size: 7 means 256 entries, 768 bytes.
    if (header[10] & 0x80)
        at += 3u * (std::size_t{1} << ((header[10] & 0x07) + 1));
    // Sub-blocks up to their terminating empty block; false if cut off.
    auto skipSubBlocks = [&]() {
        while (at < size) {
            const int length = byteAt(bytes, at++);
            if (length < 0)
                return false;
            if (length == 0)
                return true;
            // This may carry `at` to the end or past it when the block is cut off; the loop then
            // ends and the answer is false.
            at += static_cast<std::size_t>(length);
        }
        return false;
    };
    while (at < size) {
        const int kind = byteAt(bytes, at++);
        if (kind == 0x21) { // extension: label, then sub-blocks
            if (at >= size)
                return false;
            ++at;
            if (!skipSubBlocks())
                return false;
        } else if (kind == 0x2C) { // the first image: descriptor, table, data
            // The descriptor after the 0x2C is 9 bytes long with its flags in the last; -1 stands
            // for a descriptor that is cut off.
            const int flags = at + 9 > size ? -1 : byteAt(bytes, at + 8);
            if (flags < 0)
                return false;
            at += 9;
            if (flags & 0x80)
                at += 3u * (std::size_t{1} << ((flags & 0x07) + 1));
            if (at >= size)
                return false;
            ++at; // minimum code size
            // The answer rests on the first image alone: later frames and the trailer are not
            // looked for.
            return skipSubBlocks();
        } else {
            return false; // the trailer before any image, or garbage
        }
    }
    return false;
}

template <class Bytes> bool bmpCompleteIn(Bytes& bytes)
{
    unsigned char header[kBmpHeaderBytes] = {};
    // A file shorter than the header is copied as far as it goes, and bmpHeaderComplete() refuses
    // it by the real size, passed separately.
    const std::size_t held = std::min(bytes.size(), kBmpHeaderBytes);
    return copyBytes(bytes, 0, header, held) && bmpHeaderComplete(header, bytes.size());
}

template <class Bytes> bool dataCompleteIn(const QByteArray& format, Bytes& bytes)
{
    if (format == "jpeg" || format == "jpg")
        return jpegCompleteIn(bytes);
    if (format == "bmp" || format == "dib")
        return bmpCompleteIn(bytes);
    if (format == "gif")
        return gifCompleteIn(bytes);
    return true;
}

} // namespace

bool jpegComplete(const unsigned char* data, std::size_t size) noexcept
{
    MemoryBytes bytes(data, size);
    return jpegCompleteIn(bytes);
}

bool bmpComplete(const unsigned char* data, std::size_t size) noexcept
{
    MemoryBytes bytes(data, size);
    return bmpCompleteIn(bytes);
}

bool gifComplete(const unsigned char* data, std::size_t size) noexcept
{
    MemoryBytes bytes(data, size);
    return gifCompleteIn(bytes);
}

// The same names as in dataCompleteIn(), matched exactly and in lower case. The two lists have to
// change together.
bool needsCompletenessCheck(const QByteArray& format) noexcept
{
    return format == "jpeg" || format == "jpg" || format == "bmp" || format == "dib" || format == "gif";
}

bool imageDataComplete(const QByteArray& format, const unsigned char* data, std::size_t size) noexcept
{
    MemoryBytes bytes(data, size);
    return dataCompleteIn(format, bytes);
}

// Not noexcept like the checks on memory, because FileBytes allocates its window. The descriptor
// is only read and stays open for the caller.
bool fileDataComplete(const QByteArray& format, int descriptor, std::size_t size)
{
    FileBytes bytes(descriptor, size);
    return dataCompleteIn(format, bytes);
}

} // namespace mozario::imaging::detail
