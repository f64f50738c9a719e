#include "tools/convert/outputs.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"
#include "tools/convert/outputkinds.h"

#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mozario::convert {

namespace {

// The picture's path less the extension of its name.
QString stemOf(const QString& picturePath)
{
    const qsizetype slash = picturePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = picturePath.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".png") or lies in a folder name is no
    // extension.
    return dot > nameStart ? picturePath.left(dot) : picturePath;
}

} // namespace

QString defaultOutputPath(const QString& picturePath, bool cursor)
{
    return defaultOutputPath(picturePath, cursor ? OutputFormat::Cur : OutputFormat::Ico);
}

QString defaultOutputPath(const QString& picturePath, OutputFormat format)
{
    return stemOf(picturePath) + QLatin1String(outputKind(format).suffix);
}

QString pictureStem(const QString& picturePath)
{
    const QString stem = QFileInfo(stemOf(picturePath)).fileName();
    return stem.isEmpty() || stem == QLatin1String(".") || stem == QLatin1String("..") ? QStringLiteral("icon") : stem;
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// True if the folder at `path` holds only what `format` writes (its output
// kind's owns()).
bool holdsOnlyOurs(const QString& path, OutputFormat format)
{
    const OutputKind& kind = outputKind(format);
    if (!kind.owns)
        return false;
    // Every file and folder under `path`, by its path relative to it.
    QStringList folders{QString()};
    while (!folders.isEmpty()) {
        const QString under = folders.takeLast();
        const std::optional<QStringList> names
            = imaging::folderEntries(under.isEmpty() ? path : path + QLatin1Char('/') + under);
        if (!names)
            return false;
        for (const QString& name : *names) {
            const QString relative = under.isEmpty() ? name : under + QLatin1Char('/') + name;
            struct stat info {};
            if (!imaging::lstatPath(path + QLatin1Char('/') + relative, info)
                || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
                return false;
            if (!kind.owns(relative, S_ISDIR(info.st_mode)))
                return false;
            if (S_ISDIR(info.st_mode))
                folders.append(relative);
        }
    }
    return true;
}

// A new empty folder beside `target`, hidden, made with the permissions a
// folder of the user gets.
QString makeBuildFolder(const QString& target)
{
    static std::atomic<unsigned> counter{0};
    const QString absolute = imaging::absoluteFilePath(target);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = absolute.left(slash)
            + QStringLiteral("/.%1.%2-%3.tmp")
                  .arg(absolute.mid(slash + 1), QString::number(::getpid()), QString::number(counter.fetch_add(1)));
        if (::mkdir(imaging::nativePath(path).constData(), 0777) == 0)
            return path;
        if (errno != EEXIST)
            throw imaging::Failure(
                QStringLiteral("%1 のそばにフォルダーを作れません: %2").arg(target, systemReason(errno)));
    }
    throw imaging::Failure(QStringLiteral("%1 のそばにフォルダーを作れません").arg(target));
}

void writeInto(const QString& folder, const making::SetFile& file)
{
    const QString path = folder + QLatin1Char('/') + file.path;
    if (!imaging::makeFolders(imaging::folderOf(path)))
        throw imaging::Failure(QStringLiteral("フォルダー %1 を作れません").arg(QFileInfo(file.path).path()));
    imaging::NativeFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(file.bytes) != file.bytes.size()
        || !out.flush() || ::fsync(out.handle()) != 0) {
        throw imaging::Failure(QStringLiteral("%1 を書き出せません: %2").arg(file.path, out.errorString()));
    }
    out.close();
}

int renameBetween(const QString& from, const QString& to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, imaging::nativePath(from).constData(), AT_FDCWD, imaging::nativePath(to).constData(),
                       flags);
}

int renameTo(const QString& from, const QString& to)
{
    return std::rename(imaging::nativePath(from).constData(), imaging::nativePath(to).constData());
}

// Puts the folder `built` in the place of `target` (a folder there is
// swapped out to `built`'s name when `replace`).
void putInPlace(const QString& built, const QString& target, bool replace)
{
    if (!replace) {
        if (renameBetween(built, target, RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            throw imaging::Failure(
                QStringLiteral("%1 は既にあります（置き換えるには --force を指定してください）").arg(target));
        if (errno != EINVAL && errno != ENOSYS)
            throw imaging::Failure(QStringLiteral("%1 に名前を変えられません: %2").arg(target, systemReason(errno)));
        if (pathExists(target))
            throw imaging::Failure(
                QStringLiteral("%1 は既にあります（置き換えるには --force を指定してください）").arg(target));
        if (renameTo(built, target) != 0)
            throw imaging::Failure(QStringLiteral("%1 に名前を変えられません: %2").arg(target, systemReason(errno)));
        return;
    }
    if (renameBetween(built, target, RENAME_EXCHANGE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw imaging::Failure(QStringLiteral("%1 を置き換えられません: %2").arg(target, systemReason(errno)));
    // No exchange on this file system: the old folder steps aside first and
    // comes back if the new one cannot take its place.
    const QString aside = built + QStringLiteral(".old");
    if (renameTo(target, aside) != 0)
        throw imaging::Failure(QStringLiteral("%1 を置き換えられません: %2").arg(target, systemReason(errno)));
    if (renameTo(built, target) != 0) {
        const int error = errno;
        renameTo(aside, target);
        throw imaging::Failure(QStringLiteral("%1 を置き換えられません: %2").arg(target, systemReason(error)));
    }
    renameTo(aside, built);
}

} // namespace

void writeFolderWhole(const QString& target, const std::vector<making::SetFile>& files, OutputFormat format,
                      bool replace, const QStringList& inputs)
{
    const QString parent = imaging::folderOf(imaging::absoluteFilePath(target));
    struct stat info {};
    if (!imaging::statPath(parent, info) || !S_ISDIR(info.st_mode))
        throw imaging::Failure(QStringLiteral("フォルダー %1 がありません").arg(parent));
    const bool existing = pathExists(target);
    if (existing) {
        if (!replace)
            throw imaging::Failure(
                QStringLiteral("%1 は既にあります（置き換えるには --force を指定してください）").arg(target));
        if (!imaging::lstatPath(target, info) || !S_ISDIR(info.st_mode))
            throw imaging::Failure(QStringLiteral("%1 はフォルダーではないので置き換えません").arg(target));
        const QString folder = canonicalPath(target) + QLatin1Char('/');
        for (const QString& input : inputs) {
            if (canonicalPath(input).startsWith(folder))
                throw imaging::Failure(
                    QStringLiteral("%1 には元のファイル %2 があるので置き換えません").arg(target, input));
        }
        if (!holdsOnlyOurs(target, format))
            throw imaging::Failure(QStringLiteral("%1 には %2 の出力でないファイルがあるので置き換えません")
                                     .arg(target, formatName(format)));
    }
    const QString built = makeBuildFolder(target);
    try {
        for (const making::SetFile& file : files)
            writeInto(built, file);
        putInPlace(built, target, existing);
    } catch (...) {
        imaging::removeTree(built);
        throw;
    }
    // After a swap the old folder has the built one's name.
    imaging::removeTree(built);
}

QString canonicalPath(const QString& path)
{
    return imaging::canonicalFilePath(path);
}

bool pathExists(const QString& path)
{
    struct stat info {};
    return imaging::lstatPath(path, info);
}

QString outputKey(const QString& path)
{
    if (const QString canonical = canonicalPath(path); !canonical.isEmpty())
        return canonical;
    const QString absolute = imaging::absoluteFilePath(path);
    const QString parent = imaging::folderOf(absolute);
    const QString folder = canonicalPath(parent);
    return (folder.isEmpty() ? parent : folder) + QLatin1Char('/')
        + absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1);
}

QSet<QString> existingFiles(const QStringList& paths)
{
    QSet<QString> files;
    for (const QString& path : paths) {
        if (const QString canonical = canonicalPath(path); !canonical.isEmpty())
            files.insert(canonical);
    }
    return files;
}

QStringList runInputs(const CommandLine& line)
{
    QStringList inputs = line.pictures;
    for (const auto& source : line.sources)
        inputs.append(source.second);
    inputs.append(line.frames);
    return inputs;
}

void checkTarget(const QString& target, const QString& source, const QSet<QString>& inputs,
                 const QSet<QString>& writtenThisRun, bool force, const QString& what)
{
    if (!pathExists(target))
        return;
    const QString existing = canonicalPath(target);
    if (!existing.isEmpty() && (existing == canonicalPath(source) || (source.isEmpty() && inputs.contains(existing))))
        throw imaging::Failure(QStringLiteral("%1 %2 が元のファイルと同じファイルです").arg(what, target));
    if (!existing.isEmpty() && inputs.contains(existing))
        throw imaging::Failure(QStringLiteral("%1 %2 はこの実行で読む別の画像ファイルです").arg(what, target));
    if (writtenThisRun.contains(existing))
        throw imaging::Failure(
            QStringLiteral("%1 %2 にはこの実行で既に別の画像のアイコンを書き出しました").arg(what, target));
    if (!force) {
        throw imaging::Failure(
            QStringLiteral("%1 %2 は既にあります（置き換えるには --force を指定してください）").arg(what, target));
    }
}

bool writePreview(const CommandLine& line, const std::vector<PreviewFile>& files, const QSet<QString>& writtenThisRun,
                  QTextStream& out, QTextStream& err)
{
    const QString& target = *line.preview;
    if (files.empty()) {
        err << imaging::displayPath(target)
            << QStringLiteral(": プレビューは作りませんでした: 載せるファイルがありません") << '\n';
        err.flush();
        return false;
    }
    try {
        checkTarget(target, {}, existingFiles(runInputs(line)), writtenThisRun, line.force,
                    QStringLiteral("プレビューの出力先"));
        imaging::writeFileAtomically(target, previewPng(files));
        out << imaging::displayPath(target) << '\n';
        out.flush();
        return true;
    } catch (const imaging::Failure& error) {
        err << imaging::displayPath(target + QStringLiteral(": プレビューを書き出せませんでした: ") + error.reason())
            << '\n';
    } catch (const std::bad_alloc&) {
        err << imaging::displayPath(target) << QStringLiteral(": プレビューを書き出せませんでした: ")
            << imaging::reasons::outOfMemory() << '\n';
    }
    err.flush();
    return false;
}

} // namespace mozario::convert
