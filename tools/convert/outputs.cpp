#include "tools/convert/outputs.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"

#include <QFileInfo>
#include <QRegularExpression>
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

QString defaultOutputPath(const QString& picturePath, bool cursor)
{
    const qsizetype slash = picturePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = picturePath.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".png") or lies in a folder name is no
    // extension.
    const QString stem = dot > nameStart ? picturePath.left(dot) : picturePath;
    return stem + (cursor ? QStringLiteral(".cur") : QStringLiteral(".ico"));
}

QString defaultOutputPath(const QString& picturePath, OutputFormat format)
{
    switch (format) {
    case OutputFormat::Ico:
        return defaultOutputPath(picturePath, false);
    case OutputFormat::Cur:
        return defaultOutputPath(picturePath, true);
    case OutputFormat::Icns:
    case OutputFormat::Hicolor:
    case OutputFormat::Favicon:
        break;
    }
    const QString ico = defaultOutputPath(picturePath, false);
    const QString stem = ico.left(ico.size() - 4);
    if (format == OutputFormat::Icns)
        return stem + QStringLiteral(".icns");
    return stem + QLatin1Char('-') + formatName(format);
}

QString pictureStem(const QString& picturePath)
{
    const QString name = QFileInfo(defaultOutputPath(picturePath, false)).fileName();
    const QString stem = name.left(name.size() - 4);
    return stem.isEmpty() || stem == QLatin1String(".") || stem == QLatin1String("..") ? QStringLiteral("icon") : stem;
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// True if the folder at `path` holds only what `format` writes: the theme's
// size folders and their PNG and SVG icons, or the favicon set's files.
bool holdsOnlyOurs(const QString& path, OutputFormat format)
{
    static const QRegularExpression kHicolor(
        QStringLiteral("^hicolor(/(\\d+x\\d+|scalable)(/apps(/[^/]+\\.(png|svg))?)?)?$"));
    static const QStringList kFavicon = {
        QStringLiteral("favicon.ico"),      QStringLiteral("icon.svg"),     QStringLiteral("apple-touch-icon.png"),
        QStringLiteral("icon-192.png"),     QStringLiteral("icon-512.png"), QStringLiteral("icon-maskable-512.png"),
        QStringLiteral("site.webmanifest"), QStringLiteral("favicon.html"),
    };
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
            const bool ours = format == OutputFormat::Hicolor ? kHicolor.match(relative).hasMatch()
                                                              : S_ISREG(info.st_mode) && kFavicon.contains(relative);
            if (!ours)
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
