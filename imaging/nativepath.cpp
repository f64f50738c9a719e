/*
 * Converts file names between the system's bytes and QString without losing bytes that are not
 * UTF-8, and makes such names readable. pathFromNative() steps through the bytes, taking one
 * well-formed sequence or one undecodable byte at a time, and nativePath() steps through the code
 * units the other way. Both rely on one escape range, as does displayPath(), whose escaped text
 * does not convert back to the original bytes.
 */
#include "imaging/nativepath.h"

namespace mozario::imaging {

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // a kept byte b is U+DC00 + b

bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (the
// table of the Unicode standard: no overlong forms, no surrogates, nothing
// past U+10FFFF), or 0 if none starts there.
qsizetype wellFormedLength(const unsigned char* bytes, qsizetype size) noexcept
{
    // Reads without looking at the size, so callers must pass at least one byte.
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // ED is held to 9F so that encoded surrogates fail: ED B2 80 would decode to U+DC80, the
        // unit that stands for a kept byte 80, and the two could not be told apart again.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first: length is at least 2 here, so bytes[1] is read only if it is
    // present.
    if (size < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(bytes[i]))
            return 0;
    }
    return length;
}

char32_t decodeSequence(const unsigned char* bytes, qsizetype length) noexcept
{
    // Indexed by length. E3 81 82 gives 3, then 0xC1, then 0x3042.
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = bytes[0] & kLeadBits[length];
    for (qsizetype i = 1; i < length; ++i)
        code = (code << 6) | (bytes[i] & 0x3F);
    return code;
}

bool isKeptByte(char16_t unit) noexcept
{
    // Starts at 0x80 because a byte below that always decodes by itself and is never kept.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(static_cast<char>(code));
    } else if (code < 0x800) {
        out.append(static_cast<char>(0xC0 | (code >> 6)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(static_cast<char>(0xE0 | (code >> 12)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (code >> 18)));
        out.append(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

QString pathFromNative(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString path;
    path.reserve(size);
    for (qsizetype i = 0; i < size;) {
        const qsizetype length = wellFormedLength(data + i, size - i);
        if (length == 0) {
            // Only one byte is given up, so a valid character right after a broken sequence still
            // decodes: E3 41 becomes U+DCE3 and 'A'.
            path.append(QChar(static_cast<char16_t>(kEscapeBase + data[i])));
            ++i;
            continue;
        }
        const char32_t code = decodeSequence(data + i, length);
        if (code >= 0x10000) {
            path.append(QChar(QChar::highSurrogate(code)));
            path.append(QChar(QChar::lowSurrogate(code)));
        } else {
            path.append(QChar(static_cast<char16_t>(code)));
        }
        i += length;
    }
    return path;
}

QByteArray nativePath(QStringView path)
{
    QByteArray bytes;
    // Three bytes a unit is the most needed; a surrogate pair takes four for its two units.
    bytes.reserve(path.size() * 3);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs must be tested before kept bytes, since a pair's low half can lie in the same
        // range: U+1F480 is D83D DC80.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (isKeptByte(unit)) {
            bytes.append(static_cast<char>(unit - kEscapeBase));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(bytes, QChar::ReplacementCharacter); // as Qt encodes a lone surrogate
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString displayPath(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const bool paired
            = QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
        // A low half in the kept range is copied with its pair, not escaped.
        if (paired) {
            shown.append(text.mid(i, 2));
            ++i;
        } else if (isKeptByte(unit)) {
            static constexpr char kDigits[] = "0123456789abcdef";
            const unsigned byte = unit - kEscapeBase;
            shown.append(QLatin1String("\\x"));
            shown.append(QLatin1Char(kDigits[byte >> 4]));
            shown.append(QLatin1Char(kDigits[byte & 0xF]));
        } else {
            shown.append(text[i]);
        }
    }
    return shown;
}

} // namespace mozario::imaging
