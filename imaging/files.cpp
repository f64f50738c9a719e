/*
 * Writes a regular file so that its path names either the old content or the whole new one.
 * prepareWrite checks the target, makes the temporary and fills it, and returns a PreparedWrite
 * that owns the open descriptor and the temporary; commit() flushes, closes and renames, while
 * destroying an uncommitted one removes the temporary. For a character device the bytes are only
 * held until commit() writes them in place. Temporary names carry the process id, which
 * removeDeadTemporaries reads back to delete what processes now gone have left behind.
 */
#include "imaging/files.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"

#include "imaging/filesystem.h"
#include "imaging/nativepath.h"

#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace mozario::imaging {

namespace {

// A character device (such as /dev/null or /dev/full) cannot be replaced by a
// renamed file; it is written in place, and every step is checked.
void writeToDevice(const QString& path, const QByteArray& bytes)
{
    NativeFile file(path);
    // errno is taken right after the step, before Qt makes other calls.
    const auto check = [&file](bool done) {
        if (!done) {
            const int error = errno;
            fail(writeFailureReason(error, file.errorString()));
        }
    };
    check(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // A short write need not set errno, so it is cleared first; a stale value would otherwise
    // choose the reason.
    errno = 0;
    check(file.write(bytes) == bytes.size());
    check(file.flush());
    // close() returns nothing, so a failure shows only in error(); the 0 passed below leaves the
    // reason to Qt's text.
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(writeFailureReason(0, file.errorString()));
}

// The file that will really be written: a symbolic link is followed to the
// file it names (up to a depth; a loop is written as the link itself).
QString finalTarget(const QString& path)
{
    QString target = path;
    for (int depth = 0; depth < 128; ++depth) {
        struct stat info {};
        if (!lstatPath(target, info) || !S_ISLNK(info.st_mode))
            return target;
        // One byte more than the link's text, because readlink cuts a longer one short without an
        // error: a result that fills the buffer may be incomplete and is not followed. A link
        // whose size is given as 0 gets PATH_MAX bytes.
        QByteArray link(info.st_size > 0 ? info.st_size + 1 : PATH_MAX, '\0');
        const ssize_t length
            = ::readlink(nativePath(target).constData(), link.data(), static_cast<std::size_t>(link.size()));
        if (length < 0 || length >= link.size())
            return target;
        link.truncate(length);
        const QString next = pathFromNative(link);
        // A relative link counts from the folder that holds it: /a/b/link naming ../c becomes
        // /a/b/../c.
        target = next.startsWith(QLatin1Char('/')) ? next : folderOf(target) + QLatin1Char('/') + next;
    }
    return path;
}

// A new file beside `target` under a name of its own, made with the
// permissions a new file of the user gets (those of `existing` once the bytes
// replace it); its path in `temporary`.
int createTemporary(const QString& target, const struct stat* existing, QString& temporary)
{
    // Shared by all threads, so that two writes to one target get different names within the
    // process; the process id in the name keeps other processes apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(target, counter.fetch_add(1));
        // O_EXCL refuses a name already in use, so no other file is overwritten. Only that failure
        // (EEXIST) leads to a try with the next number; any other goes straight to the caller in
        // errno.
        const int descriptor = openPath(temporary, O_WRONLY | O_CREAT | O_EXCL, existing ? 0600 : 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}

} // namespace

QString writeFailureReason(int error, const QString& qtReason)
{
    // A caller may have only Qt's text and an error of 0, so a full disk is also recognised by the
    // system's message for ENOSPC inside that text.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    if (error == ENOSPC || error == EDQUOT || qtReason.contains(noSpace))
        return QStringLiteral(u"ディスクの空き容量が足りません");
    switch (error) {
    case ENAMETOOLONG:
        return reasons::nameTooLong();
    case EACCES:
    case EPERM:
        return QStringLiteral(u"書き込む権限がありません");
    case EROFS:
        return QStringLiteral(u"読み取り専用の場所には書き込めません");
    case ENOENT:
        return reasons::folderNotFound();
    case ENOTDIR:
        return QStringLiteral(u"フォルダーでないものがパスの途中にあります");
    case EISDIR:
        return reasons::cannotWriteFolder();
    case EFBIG:
        return reasons::fileTooLarge();
    case EIO:
        return QStringLiteral(u"装置の入出力エラーです");
    case EXDEV:
        return QStringLiteral(u"別のファイルシステムへは移せません");
    default:
        break;
    }
    return QStringLiteral(u"書き込めません: ") + qtReason;
}

// The source is left with descriptor -1, so its destructor neither closes the descriptor nor
// deletes the temporary that now belongs here.
PreparedWrite::PreparedWrite(PreparedWrite&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_temporary(std::move(other.m_temporary)),
      m_target(std::move(other.m_target)),
      m_device(std::move(other.m_device)),
      m_deviceBytes(std::move(other.m_deviceBytes))
{}

PreparedWrite& PreparedWrite::operator=(PreparedWrite&& other) noexcept
{
    if (this != &other) {
        // The write held so far is given up first, or its descriptor and temporary would be left
        // behind.
        discard();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_temporary = std::move(other.m_temporary);
        m_target = std::move(other.m_target);
        m_device = std::move(other.m_device);
        m_deviceBytes = std::move(other.m_deviceBytes);
    }
    return *this;
}

PreparedWrite::~PreparedWrite()
{
    discard();
}

void PreparedWrite::discard() noexcept
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        ::unlink(nativePath(m_temporary).constData());
        m_descriptor = -1;
    }
    m_device.clear();
    m_deviceBytes.clear();
}

PreparedWrite prepareWrite(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        fail(reasons::noFileName());

    PreparedWrite prepared;
    struct stat status {};
    if (statPath(path, status)) {
        if (S_ISDIR(status.st_mode))
            fail(reasons::cannotWriteFolder());
        if (S_ISCHR(status.st_mode)) {
            prepared.m_device = path;
            prepared.m_deviceBytes = bytes;
            // The device has not been opened yet, so one that refuses the bytes is found out only
            // in commit().
            return prepared;
        }
        if (!S_ISREG(status.st_mode))
            fail(reasons::notRegularFile());
    }

    // With links followed first, the rename replaces the file and not the link, and stays inside
    // one folder: rename cannot cross file systems.
    const QString target = finalTarget(path);
    const QString directory = folderOf(target);
    struct stat folder {};
    if (!statPath(directory, folder) || !S_ISDIR(folder.st_mode))
        fail(reasons::folderNotFound());
    // No temporary files among the device nodes.
    if (canonicalFilePath(directory) == QLatin1String("/dev"))
        fail(QStringLiteral(u"このフォルダーには保存できません"));

    // The bytes go to a file beside the target, which commit() flushes to
    // the disk and then renames over the target: the target is either the
    // old file or the whole new one.
    struct stat existing {};
    const bool replacing = statPath(target, existing) && S_ISREG(existing.st_mode);
    QString temporary;
    const int descriptor = createTemporary(target, replacing ? &existing : nullptr, temporary);
    if (descriptor < 0) {
        const int error = errno;
        fail(writeFailureReason(error, qt_error_string(error)));
    }
    // Handed over before the next step, so that an exception from here on removes the temporary
    // through the destructor.
    prepared.m_descriptor = descriptor;
    prepared.m_temporary = temporary;
    prepared.m_target = target;
    // fchmod is not cut down by the umask. The mask keeps only the read, write and execute bits:
    // 04755 becomes 0755.
    if (replacing && ::fchmod(descriptor, existing.st_mode & 0777) != 0) {
        // Saved before discard(), whose close and unlink may overwrite errno.
        const int error = errno;
        prepared.discard();
        fail(writeFailureReason(error, qt_error_string(error)));
    }
    if (!writeAll(descriptor, bytes)) {
        const int error = errno;
        prepared.discard();
        fail(writeFailureReason(error, qt_error_string(error)));
    }
    return prepared;
}

void PreparedWrite::commit()
{
    if (!m_device.isEmpty()) {
        // Emptied before the write, so that a second commit() does nothing, even after a failure.
        const QString device = std::exchange(m_device, QString());
        const QByteArray bytes = std::exchange(m_deviceBytes, QByteArray());
        writeToDevice(device, bytes);
        return;
    }
    if (m_descriptor < 0)
        return;
    // With the member at -1 the destructor no longer cleans up, so each failure below has to close
    // and unlink for itself.
    const int descriptor = std::exchange(m_descriptor, -1);
    const QByteArray temporary = nativePath(m_temporary);
    // The bytes must reach the disk before the rename; otherwise a power cut could leave the
    // target's name on an empty or partial file.
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporary.constData());
        fail(writeFailureReason(error, qt_error_string(error)));
    }
    // Some file systems report a failed write only here, while the target is still the old file.
    // The descriptor is not closed again: Linux releases it even when close fails.
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(writeFailureReason(error, qt_error_string(error)));
    }
    if (::rename(temporary.constData(), nativePath(m_target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(writeFailureReason(error, qt_error_string(error)));
    }
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    prepareWrite(path, bytes).commit();
}

QString temporaryName(const QString& name, unsigned count)
{
    // For a.png, process 1234 and count 0 this gives a.png.1234-0.tmp. temporaryNameParts reads
    // the same form back, so the two must change together.
    return name + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(count);
}

std::optional<TemporaryName> temporaryNameParts(const QString& name)
{
    // NAME "." PID "-" N ".tmp", read from the end: NAME may hold dots and
    // dashes of its own.
    if (!name.endsWith(QLatin1String(".tmp")))
        return std::nullopt;
    // For a-b.c.1234-7.tmp the rest is a-b.c.1234-7: the last dash stands before 7, the last dot
    // before that dash stands before 1234, and a-b.c is left as the name. A dot at position 0
    // would leave no name and is refused below.
    const QString rest = name.chopped(4);
    const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
    const qsizetype dot = dash < 0 ? -1 : rest.lastIndexOf(QLatin1Char('.'), dash);
    if (dot <= 0)
        return std::nullopt;
    const auto decimal = [](QStringView digits, qint64 largest) -> std::optional<qint64> {
        // Only numbers as temporaryName writes them are taken: 0 is, 007 is not.
        if (digits.isEmpty() || digits.size() > 19 || (digits.size() > 1 && digits.front() == u'0'))
            return std::nullopt;
        qint64 value = 0;
        for (QChar digit : digits) {
            // Tested before multiplying, so value never passes largest. With largest 2147483647
            // and value 214748364, a 7 is taken, as (2147483647 - 7) / 10 is 214748364; an 8 gives
            // 214748363 and is refused.
            if (digit < u'0' || digit > u'9' || value > (largest - (digit.unicode() - u'0')) / 10)
                return std::nullopt;
            value = value * 10 + (digit.unicode() - u'0');
        }
        return value;
    };
    const std::optional<qint64> process = decimal(QStringView(rest).sliced(dot + 1, dash - dot - 1), INT_MAX);
    const std::optional<qint64> count = decimal(QStringView(rest).sliced(dash + 1), UINT_MAX);
    if (!process || *process == 0 || !count)
        return std::nullopt;
    return TemporaryName{rest.left(dot), *process};
}

bool processGone(qint64 process)
{
    // Signal 0 is not delivered and only tests for the process. EPERM means that it exists under
    // another user, so ESRCH alone counts as gone. The range is checked first because kill takes 0
    // and negative numbers as process groups.
    return process > 0 && process <= INT_MAX && ::kill(static_cast<pid_t>(process), 0) == -1 && errno == ESRCH;
}

void removeDeadTemporaries(const QStringList& targets)
{
    // The targets' names by the folders where their temporaries are made.
    QHash<QString, QSet<QString>> namesByFolder;
    for (const QString& path : targets) {
        if (path.isEmpty())
            continue;
        // Resolved as in prepareWrite, whose temporaries lie beside the file a link finally names.
        const QString target = finalTarget(path);
        namesByFolder[folderOf(target)].insert(target.mid(target.lastIndexOf(QLatin1Char('/')) + 1));
    }
    // Each folder is listed once, however many targets it holds; one that cannot be listed is
    // passed over.
    for (auto folder = namesByFolder.cbegin(); folder != namesByFolder.cend(); ++folder) {
        const std::optional<QStringList> entries = folderEntries(folder.key());
        if (!entries)
            continue;
        for (const QString& entry : *entries) {
            const std::optional<TemporaryName> parts = temporaryNameParts(entry);
            // The temporary of a running process, this one included, may still be waiting for its
            // commit() and stays.
            if (!parts || !folder.value().contains(parts->target) || !processGone(parts->process))
                continue;
            const QString path = folder.key() + QLatin1Char('/') + entry;
            struct stat info {};
            if (lstatPath(path, info) && S_ISREG(info.st_mode))
                ::unlink(nativePath(path).constData());
        }
    }
}

} // namespace mozario::imaging
