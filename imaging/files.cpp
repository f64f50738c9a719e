#include "imaging/files.h"
#include "imaging/reasons.h"

#include "imaging/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mozario::imaging {

namespace {

// The reason of a failed write. `error` is errno right after the failing call;
// Qt's own text is checked as well, since Qt may have made other calls since.
QString writeFailure(int error, const QString& qtReason)
{
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    if (error == ENOSPC || error == EDQUOT || qtReason.contains(noSpace))
        return QStringLiteral(u"ディスクの空き容量が足りません");
    switch (error) {
    case ENAMETOOLONG:
        return QStringLiteral(u"ファイル名が長すぎます");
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
        return QStringLiteral(u"ファイルが大きすぎます");
    case EIO:
        return QStringLiteral(u"装置の入出力エラーです");
    default:
        break;
    }
    return QStringLiteral(u"書き込めません: ") + qtReason;
}

// A character device (such as /dev/null or /dev/full) cannot be replaced by a
// renamed file; it is written in place, and every step is checked.
void writeToDevice(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // errno is taken right after the step, before Qt makes other calls.
    const auto check = [&file](bool done) {
        if (!done) {
            const int error = errno;
            fail(writeFailure(error, file.errorString()));
        }
    };
    check(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    errno = 0;
    check(file.write(bytes) == bytes.size());
    check(file.flush());
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(writeFailure(0, file.errorString()));
}

// The directory in which the file will really be written (a symbolic link is
// followed, as QSaveFile follows it).
QString targetDirectory(const QFileInfo& info)
{
    if (info.isSymLink())
        return QFileInfo(info.symLinkTarget()).absolutePath();
    return info.absolutePath();
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty())
        fail(reasons::noFileName());

    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            fail(reasons::cannotWriteFolder());
        if (S_ISCHR(status.st_mode)) {
            writeToDevice(path, bytes);
            return;
        }
        if (!S_ISREG(status.st_mode))
            fail(reasons::notRegularFile());
    }

    const QFileInfo info(path);
    const QFileInfo directory(targetDirectory(info));
    if (!directory.exists() || !directory.isDir())
        fail(reasons::folderNotFound());
    // No temporary files among the device nodes.
    if (directory.canonicalFilePath() == QLatin1String("/dev"))
        fail(QStringLiteral(u"このフォルダーには保存できません"));

    // Unbuffered: QSaveFile only notices a failed write that happens inside
    // write(); bytes still buffered at commit() could fail unseen and the
    // short file would replace the target.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        fail(writeFailure(error, file.errorString()));
    }
    errno = 0;
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError) {
        const int error = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(writeFailure(error, reason));
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        fail(writeFailure(error, file.errorString()));
    }
}

} // namespace mozario::imaging
