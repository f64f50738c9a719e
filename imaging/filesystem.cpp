/*
 * Turns each QString path into its native bytes with nativePath() and passes them to POSIX calls,
 * and turns names that come back into QStrings with pathFromNative(). The functions throw nothing
 * of their own: failure is a return value, an empty result or, in removeTree(), silence.
 * makeFolders() and removeTree() are built on the small wrappers here, and NativeFile::open() uses
 * openPath() to get the descriptor it gives to QFile.
 */
#include "imaging/filesystem.h"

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

int openPath(const QString& path, int flags, mode_t mode)
{
    const QByteArray name = nativePath(path);
    int descriptor = -1;
    // A signal can interrupt an open that blocks, such as one on a FIFO. That says nothing about
    // the file, so the call is repeated.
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
    // Given a null buffer, realpath() allocates the result with malloc, so it has to go back
    // through std::free and not delete.
    const std::unique_ptr<char, Free> resolved(::realpath(nativePath(path).constData(), nullptr));
    return resolved ? pathFromNative(resolved.get()) : QString();
}

QString absoluteFilePath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    QByteArray folder(PATH_MAX, '\0');
    while (::getcwd(folder.data(), static_cast<std::size_t>(folder.size())) == nullptr) {
        // ERANGE only means that the buffer is too small, as the working folder may lie deeper
        // than PATH_MAX. After any other error, such as a removed working folder, the path is
        // cleaned but stays relative.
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
    // The root needs its own case because left(0) would be empty: "/a.png" gives "/", "x/a.png"
    // gives "x".
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool makeFolders(const QString& path)
{
    struct stat info {};
    if (statPath(path, info))
        return S_ISDIR(info.st_mode);
    const QString absolute = absoluteFilePath(path);
    // Starts at 1 to pass over the root's slash. "/a/b" makes "/a" first and then, with no slash
    // left, "/a/b" itself as the last step.
    for (qsizetype slash = absolute.indexOf(QLatin1Char('/'), 1);;
         slash = absolute.indexOf(QLatin1Char('/'), slash + 1)) {
        const QString step = slash < 0 ? absolute : absolute.left(slash);
        // EEXIST is expected for parents already there, or made by another process meanwhile. It
        // is also the error when a plain file is in the way, which a later mkdir() or the final
        // check turns into false.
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
    // A folder that cannot be opened gives nullopt, which callers can tell from the empty list of
    // an empty folder.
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
    // lstat() and not stat(): a link to a folder must show as a link, so that it is unlinked below
    // and the folder it leads to is not emptied.
    if (!lstatPath(path, info))
        return;
    if (S_ISDIR(info.st_mode)) {
        // The names are all read and the folder closed again before the recursion, so deep trees
        // do not pile up open descriptors. An entry that cannot be removed stays, and so do the
        // folders above it, since rmdir() takes only empty ones.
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
    // WriteOnly alone becomes O_WRONLY | O_CREAT | O_TRUNC, while ReadWrite becomes O_RDWR |
    // O_CREAT and keeps the contents unless Truncate is given. Append wins over truncation.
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
    // Opening a folder read-only succeeds on POSIX, so it has to be refused here. The descriptor
    // is looked at, not the name, which could lead to another file by now.
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        setErrorString(QCoreApplication::translate("QIODevice", "file to open is a directory"));
        return false;
    }
    // The modes masked out have already acted in ::open(). With AutoCloseHandle QFile closes the
    // descriptor later; if this call fails, it is still ours to close.
    if (!QFile::open(descriptor, mode & ~(NewOnly | ExistingOnly | Truncate), AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write() that returns 0 sets no errno, so one is supplied; otherwise the caller
            // would report a stale error.
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace mozario::imaging
