#include "tools/convert/outputs.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"
#include "tools/convert/outputkinds.h"

#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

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

// The reason of a step on the file system that failed with errno `error`.
QString failureOf(int error)
{
    return imaging::writeFailureReason(error, qt_error_string(error));
}

// A new empty folder beside `target`, hidden (".NAME.PID-N.tmp"), made with
// the permissions a folder of the user gets.
QString makeBuildFolder(const QString& target)
{
    static std::atomic<unsigned> counter{0};
    const QString absolute = imaging::absoluteFilePath(target);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = absolute.left(slash) + QStringLiteral("/.")
            + imaging::temporaryName(absolute.mid(slash + 1), counter.fetch_add(1));
        if (::mkdir(imaging::nativePath(path).constData(), 0777) == 0)
            return path;
        const int error = errno;
        if (error != EEXIST)
            throw imaging::Failure(
                QStringLiteral("%1 のそばにフォルダーを作れません: %2").arg(target, failureOf(error)));
    }
    throw imaging::Failure(QStringLiteral("%1 のそばにフォルダーを作れません").arg(target));
}

// Writes `file` into `folder`, down to the disk; its reason, when it
// fails, is the one a file written alone gives.
void writeInto(const QString& folder, const making::SetFile& file)
{
    const QString path = folder + QLatin1Char('/') + file.path;
    if (!imaging::makeFolders(imaging::folderOf(path))) {
        const int error = errno;
        throw imaging::Failure(
            QStringLiteral("フォルダー %1 を作れません: %2").arg(QFileInfo(file.path).path(), failureOf(error)));
    }
    const int descriptor = imaging::openPath(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    bool written = descriptor >= 0 && imaging::writeAll(descriptor, file.bytes) && ::fsync(descriptor) == 0;
    int error = errno;
    if (descriptor >= 0 && ::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        throw imaging::Failure(QStringLiteral("%1 を書き出せません: %2").arg(file.path, failureOf(error)));
}

// Returns 0, or -1 with the cause in errno, which callers read to tell a refusal from a flag that
// is not supported.
int renameBetween(const QString& from, const QString& to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, imaging::nativePath(from).constData(), AT_FDCWD, imaging::nativePath(to).constData(),
                       flags);
}

int renameTo(const QString& from, const QString& to)
{
    return std::rename(imaging::nativePath(from).constData(), imaging::nativePath(to).constData());
}

// Moves `from` to `to`, where nothing may be: false and errno (EEXIST when
// something is there) when it cannot.
bool moveToNothing(const QString& from, const QString& to)
{
    if (renameBetween(from, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No such move on this file system: looked at, then renamed.
    if (pathExists(to)) {
        errno = EEXIST;
        return false;
    }
    return renameTo(from, to) == 0;
}

// The folders on the way to `relative` (a path inside a folder), outermost
// first: "a/b/c" gives "a" and "a/b".
QStringList foldersOnTheWay(const QString& relative)
{
    QStringList folders;
    for (qsizetype slash = relative.indexOf(QLatin1Char('/')); slash > 0;
         slash = relative.indexOf(QLatin1Char('/'), slash + 1))
        folders.append(relative.left(slash));
    return folders;
}

// True if every folder on the way to `relative` in `target` is a folder
// (none a link) and `relative` itself a regular file.
bool isRegularFileInside(const QString& target, const QString& relative)
{
    struct stat info {};
    for (const QString& folder : foldersOnTheWay(relative)) {
        if (!imaging::lstatPath(target + QLatin1Char('/') + folder, info) || !S_ISDIR(info.st_mode))
            return false;
    }
    return imaging::lstatPath(target + QLatin1Char('/') + relative, info) && S_ISREG(info.st_mode);
}

// One rename made while files are put in place, as it is undone: moved back,
// or (an exchange) swapped back.
struct Move {
    QString from;
    QString to;
    bool exchanged = false;
};

// What replacing the files of ours in a folder that is there takes.
struct Replacement {
    QStringList missingFolders; // to be made, outermost first
    QSet<QString> replaced; // files of ours that new ones take the places of
    QStringList removed; // files of ours that are not written again
};

// Looks at what lies where `files` go in the folder `target` and which
// files of ours (`ours`) are there; refuses what would replace anything that
// is not ours, write through a link, or replace one of `inputs`.
Replacement replacementIn(const QString& target, const std::vector<making::SetFile>& files, const QStringList& ours,
                          const QString& formatName, const QStringList& inputs)
{
    Replacement replacement;
    QSet<QString> missing;
    QSet<QString> written;
    struct stat info {};
    for (const making::SetFile& file : files) {
        written.insert(file.path);
        bool folderMissing = false;
        for (const QString& folder : foldersOnTheWay(file.path)) {
            const QString path = target + QLatin1Char('/') + folder;
            if (missing.contains(folder)) {
                folderMissing = true;
                continue;
            }
            if (!imaging::lstatPath(path, info)) {
                const int error = errno;
                if (error != ENOENT)
                    throw imaging::Failure(QStringLiteral("%1 を調べられません: %2").arg(path, failureOf(error)));
                missing.insert(folder);
                replacement.missingFolders.append(folder);
                folderMissing = true;
            } else if (S_ISLNK(info.st_mode)) {
                throw imaging::Failure(
                    QStringLiteral("%1 はシンボリックリンクなので、その先には書き込みません").arg(path));
            } else if (!S_ISDIR(info.st_mode)) {
                throw imaging::Failure(
                    QStringLiteral("%1 はフォルダーではないので、その中には書き込みません").arg(path));
            }
        }
        const QString path = target + QLatin1Char('/') + file.path;
        if (folderMissing)
            continue;
        if (!imaging::lstatPath(path, info)) {
            const int error = errno;
            if (error != ENOENT)
                throw imaging::Failure(QStringLiteral("%1 を調べられません: %2").arg(path, failureOf(error)));
        } else if (S_ISREG(info.st_mode)) {
            replacement.replaced.insert(file.path);
        } else {
            throw imaging::Failure(
                QStringLiteral("%1 は %2 の出力のファイルではないので置き換えません").arg(path, formatName));
        }
    }
    for (const QString& relative : ours) {
        if (!written.contains(relative) && isRegularFileInside(target, relative))
            replacement.removed.append(relative);
    }
    QSet<QString> pictures;
    for (const QString& input : inputs)
        pictures.insert(canonicalPath(input));
    QStringList touched(replacement.replaced.begin(), replacement.replaced.end());
    touched += replacement.removed;
    for (const QString& relative : touched) {
        const QString path = target + QLatin1Char('/') + relative;
        if (pictures.contains(canonicalPath(path)))
            throw imaging::Failure(QStringLiteral("%1 は元のファイルなので置き換えません").arg(path));
    }
    return replacement;
}

// Takes back the renames of `done` (the last first) and removes the folders
// `made` in `target`. A step that cannot be taken back is passed over: the
// others still are.
void undo(const std::vector<Move>& done, const QString& target, const QStringList& made) noexcept
{
    for (auto move = done.rbegin(); move != done.rend(); ++move) {
        if (move->exchanged)
            renameBetween(move->from, move->to, RENAME_EXCHANGE);
        else
            moveToNothing(move->to, move->from);
    }
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        ::rmdir(imaging::nativePath(target + QLatin1Char('/') + *folder).constData());
}

// Puts the files built in `built` in the places of ours in the folder
// `target`, which is there, and takes the files of ours not written again
// away. A folder that other programs share cannot be swapped for another in
// one rename, so each file is put in place by a rename of its own: a file of
// ours that is replaced is exchanged with the new one (in one step, so that
// it is never missing; where the file system has no exchange it is moved
// aside into `built` first, and missing between the two renames), a new one
// moved to its place, and the ones not written again moved aside into
// `built` last. Until the last step, a reader may see some files new and
// others old; when a step fails, every step before it is taken back, so that
// what was there is there again. A run killed midway leaves each file old or
// new, and the old ones it took away in the hidden folder, which the next run
// that writes the target removes.
void putFilesInPlace(const QString& built, const QString& target, const std::vector<making::SetFile>& files,
                     const Replacement& replacement)
{
    std::vector<Move> done;
    QStringList made;
    int asides = 0;
    const auto aside = [&] { return built + QStringLiteral("/.aside-%1").arg(asides++); };
    const auto failed = [&](const QString& path) {
        const int error = errno;
        undo(done, target, made);
        return imaging::Failure(QStringLiteral("%1 を置き換えられません: %2").arg(path, failureOf(error)));
    };
    for (const QString& folder : replacement.missingFolders) {
        const QString path = target + QLatin1Char('/') + folder;
        if (::mkdir(imaging::nativePath(path).constData(), 0777) != 0) {
            const int error = errno;
            undo(done, target, made);
            throw imaging::Failure(QStringLiteral("フォルダー %1 を作れません: %2").arg(path, failureOf(error)));
        }
        made.append(folder);
    }
    for (const making::SetFile& file : files) {
        const QString from = built + QLatin1Char('/') + file.path;
        const QString to = target + QLatin1Char('/') + file.path;
        if (replacement.replaced.contains(file.path)) {
            if (renameBetween(from, to, RENAME_EXCHANGE) == 0) {
                done.push_back({from, to, true});
                continue;
            }
            if (errno != EINVAL && errno != ENOSYS)
                throw failed(to);
            const QString old = aside();
            if (renameTo(to, old) != 0)
                throw failed(to);
            done.push_back({to, old});
        }
        if (!moveToNothing(from, to))
            throw failed(to);
        done.push_back({from, to});
    }
    for (const QString& relative : replacement.removed) {
        const QString path = target + QLatin1Char('/') + relative;
        const QString old = aside();
        if (renameTo(path, old) != 0)
            throw failed(path);
        done.push_back({path, old});
    }
}

} // namespace

void writeFolderWhole(const QString& target, const std::vector<making::SetFile>& files, OutputFormat format,
                      const QString& name, bool replace, const QStringList& inputs)
{
    const QString parent = imaging::folderOf(imaging::absoluteFilePath(target));
    struct stat info {};
    if (!imaging::statPath(parent, info) || !S_ISDIR(info.st_mode))
        throw imaging::Failure(QStringLiteral("フォルダー %1 がありません").arg(parent));
    const bool existing = pathExists(target);
    std::optional<Replacement> replacement;
    if (existing) {
        if (!replace)
            throw imaging::Failure(
                QStringLiteral("%1 は既にあります（置き換えるには --force を指定してください）").arg(target));
        if (!imaging::lstatPath(target, info) || !S_ISDIR(info.st_mode))
            throw imaging::Failure(QStringLiteral("%1 はフォルダーではないので置き換えません").arg(target));
        const OutputKind& kind = outputKind(format);
        replacement = replacementIn(target, files, kind.ownFiles ? kind.ownFiles(name) : QStringList(),
                                    formatName(format), inputs);
    }
    const QString built = makeBuildFolder(target);
    try {
        for (const making::SetFile& file : files)
            writeInto(built, file);
        if (replacement) {
            putFilesInPlace(built, target, files, *replacement);
        } else if (!moveToNothing(built, target)) {
            const int error = errno;
            if (error == EEXIST)
                throw imaging::Failure(
                    QStringLiteral("%1 は既にあります（置き換えるには --force を指定してください）").arg(target));
            throw imaging::Failure(QStringLiteral("%1 に名前を変えられません: %2").arg(target, failureOf(error)));
        }
    } catch (...) {
        imaging::removeTree(built);
        throw;
    }
    if (!replacement)
        return;
    // The old files of ours went into the built folder, and go with it; the
    // folders that the files taken away leave empty go too.
    imaging::removeTree(built);
    for (const QString& relative : replacement->removed) {
        const QStringList folders = foldersOnTheWay(relative);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            if (::rmdir(imaging::nativePath(target + QLatin1Char('/') + *folder).constData()) != 0)
                break;
        }
    }
}

qsizetype longestNameBytes(const QStringList& paths)
{
    qsizetype longest = 0;
    for (const QString& path : paths) {
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            longest = std::max(longest, imaging::nativePath(part).size());
    }
    return longest;
}

void checkNames(const QString& target, OutputFormat format, const QString& name)
{
    const OutputKind& kind = outputKind(format);
    const QString absolute = imaging::absoluteFilePath(target);
    const QString own = absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList names{own};
    if (kind.folder) {
        names.append(QStringLiteral(".") + imaging::temporaryName(own, 0));
        if (kind.ownFiles)
            names += kind.ownFiles(name);
    } else {
        // A link's temporary file is made beside the file it leads to, and a
        // device is written in place.
        struct stat info {};
        const bool there = imaging::lstatPath(target, info);
        if (!there || S_ISREG(info.st_mode))
            names.append(imaging::temporaryName(own, 0));
    }
    if (longestNameBytes(names) > NAME_MAX)
        imaging::fail(imaging::reasons::nameTooLong());
}

void removeLeftovers(const std::vector<QString>& targets, OutputFormat format)
{
    if (!outputKind(format).folder) {
        imaging::removeDeadTemporaries(QStringList(targets.begin(), targets.end()));
        return;
    }
    // The hidden folders, ".NAME.PID-N.tmp", each folder read once.
    QHash<QString, QSet<QString>> namesByFolder;
    for (const QString& target : targets) {
        const QString absolute = imaging::absoluteFilePath(target);
        namesByFolder[imaging::folderOf(absolute)].insert(absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1));
    }
    for (auto folder = namesByFolder.cbegin(); folder != namesByFolder.cend(); ++folder) {
        const std::optional<QStringList> entries = imaging::folderEntries(folder.key());
        if (!entries)
            continue;
        for (const QString& entry : *entries) {
            if (!entry.startsWith(QLatin1Char('.')))
                continue;
            const std::optional<imaging::TemporaryName> parts = imaging::temporaryNameParts(entry.mid(1));
            if (!parts || !folder.value().contains(parts->target) || !imaging::processGone(parts->process))
                continue;
            const QString path = folder.key() + QLatin1Char('/') + entry;
            struct stat info {};
            if (imaging::lstatPath(path, info) && S_ISDIR(info.st_mode))
                imaging::removeTree(path);
        }
    }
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
        // Missing files are left out, as their empty path would stand for each of them alike.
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
