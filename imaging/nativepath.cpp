#include "imaging/nativepath.h"

#include <QCoreApplication>
#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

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
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = bytes[0] & kLeadBits[length];
    for (qsizetype i = 1; i < length; ++i)
        code = (code << 6) | (bytes[i] & 0x3F);
    return code;
}

bool isKeptByte(char16_t unit) noexcept
{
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
    bytes.reserve(path.size() * 3);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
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

int openPath(const QString& path, int flags, mode_t mode)
{
    const QByteArray name = nativePath(path);
    int descriptor = -1;
    do {
        descriptor = ::open(name.constData(), flags | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

bool statPath(const QString& path, struct stat& info)
{
    return ::stat(nativePath(path).constData(), &info) == 0;
}

bool lstatPath(const QString& path, struct stat& info)
{
    return ::lstat(nativePath(path).constData(), &info) == 0;
}

QString canonicalFilePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    struct Free {
        void operator()(char* text) const noexcept { std::free(text); }
    };
    const std::unique_ptr<char, Free> resolved(::realpath(nativePath(path).constData(), nullptr));
    return resolved ? pathFromNative(resolved.get()) : QString();
}

QString absoluteFilePath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    QByteArray folder(PATH_MAX, '\0');
    while (::getcwd(folder.data(), static_cast<std::size_t>(folder.size())) == nullptr) {
        if (errno != ERANGE)
            return QDir::cleanPath(path);
        folder.resize(folder.size() * 2);
    }
    folder.truncate(static_cast<qsizetype>(std::strlen(folder.constData())));
    return QDir::cleanPath(pathFromNative(folder) + QLatin1Char('/') + path);
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool makeFolders(const QString& path)
{
    struct stat info {};
    if (statPath(path, info))
        return S_ISDIR(info.st_mode);
    const QString absolute = absoluteFilePath(path);
    for (qsizetype slash = absolute.indexOf(QLatin1Char('/'), 1);;
         slash = absolute.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString step = slash < 0 ? absolute : absolute.left(slash);
        if (::mkdir(nativePath(step).constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

std::optional<QStringList> folderEntries(const QString& path)
{
    struct CloseFolder {
        void operator()(DIR* folder) const noexcept { ::closedir(folder); }
    };
    const std::unique_ptr<DIR, CloseFolder> folder(::opendir(nativePath(path).constData()));
    if (!folder)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(folder.get())) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names.append(pathFromNative(name));
    }
    return names;
}

void removeTree(const QString& path)
{
    struct stat info {};
    if (!lstatPath(path, info))
        return;
    if (S_ISDIR(info.st_mode)) {
        if (const std::optional<QStringList> names = folderEntries(path)) {
            for (const QString& name : *names)
                removeTree(path + QLatin1Char('/') + name);
        }
        ::rmdir(nativePath(path).constData());
        return;
    }
    ::unlink(nativePath(path).constData());
}

bool NativeFile::open(OpenMode mode)
{
    if (isOpen())
        return QFile::open(mode); // Qt's own warning and refusal
    int flags = O_RDONLY;
    if (mode & WriteOnly) {
        flags = (mode & ReadOnly) ? O_RDWR : O_WRONLY;
        if (!(mode & ExistingOnly))
            flags |= O_CREAT;
        if (mode & NewOnly)
            flags |= O_EXCL;
        if (mode & Append)
            flags |= O_APPEND;
        else if ((mode & Truncate) || !(mode & ReadOnly))
            flags |= O_TRUNC;
    }
    const int descriptor = openPath(m_path, flags);
    if (descriptor < 0) {
        setErrorString(qt_error_string(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        setErrorString(QCoreApplication::translate("QIODevice", "file to open is a directory"));
        return false;
    }
    if (!QFile::open(descriptor, mode & ~(NewOnly | ExistingOnly | Truncate), AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

} // namespace mozario::imaging
