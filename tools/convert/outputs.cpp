#include "tools/convert/outputs.h"
#include "imaging/reasons.h"

#include "imaging/error.h"
#include "imaging/files.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <new>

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

QString canonicalPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool pathExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString outputKey(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = info.absoluteDir().canonicalPath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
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
        throw ConvertFailure(QStringLiteral("%1 %2 が元のファイルと同じファイルです").arg(what, target));
    if (!existing.isEmpty() && inputs.contains(existing))
        throw ConvertFailure(QStringLiteral("%1 %2 はこの実行で読む別の画像ファイルです").arg(what, target));
    if (writtenThisRun.contains(existing))
        throw ConvertFailure(
            QStringLiteral("%1 %2 にはこの実行で既に別の画像のアイコンを書き出しました").arg(what, target));
    if (!force) {
        throw ConvertFailure(
            QStringLiteral("%1 %2 は既にあります（置き換えるには --force を指定してください）").arg(what, target));
    }
}

bool writePreview(const CommandLine& line, const std::vector<PreviewFile>& files,
                  const QSet<QString>& writtenThisRun, QTextStream& out, QTextStream& err)
{
    const QString& target = *line.preview;
    if (files.empty()) {
        err << target << QStringLiteral(": プレビューは作りませんでした: 載せるファイルがありません") << '\n';
        err.flush();
        return false;
    }
    try {
        checkTarget(target, {}, existingFiles(runInputs(line)), writtenThisRun, line.force,
                    QStringLiteral("プレビューの出力先"));
        imaging::writeFileAtomically(target, previewPng(files));
        out << target << '\n';
        out.flush();
        return true;
    } catch (const ConvertFailure& failure) {
        err << target << QStringLiteral(": プレビューを書き出せませんでした: ") << failure.reason() << '\n';
    } catch (const imaging::PlatformError& error) {
        err << target << QStringLiteral(": プレビューを書き出せませんでした: ") << error.reason() << '\n';
    } catch (const std::bad_alloc&) {
        err << target << QStringLiteral(": プレビューを書き出せませんでした: ") << imaging::reasons::outOfMemory() << '\n';
    }
    err.flush();
    return false;
}

} // namespace mozario::convert
