#include "tools/convert/extract.h"

#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"
#include "imaging/reasons.h"
#include "tools/convert/batch.h"
#include "tools/convert/checkmode.h"
#include "tools/convert/outputs.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>

#include <new>
#include <optional>
#include <utility>

namespace mozario::convert {

QString extractedName(const QString& filePath, const IconCheck& check, const CheckedEntry& entry, const QImage& image)
{
    QString kind;
    if (!entry.type.isEmpty())
        kind = entry.type.trimmed();
    else if (check.cursor)
        kind = entry.png ? QStringLiteral("cur-png") : QStringLiteral("cur");
    else
        kind = entry.png ? QStringLiteral("png") : QStringLiteral("bmp");
    // One arg() call: a "%1" in the picture's own name is not a place to fill.
    return QStringLiteral("%1-%2x%3-%4bit-%5.png")
        .arg(pictureStem(filePath), QString::number(image.width()), QString::number(image.height()),
             QString::number(entry.bitDepth), kind);
}

QByteArray extractedPng(const QImage& image, std::optional<QPoint> hotSpot)
{
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        imaging::fail(imaging::reasons::outOfMemoryForDrawing());
    if (hotSpot)
        rgba.setText(QStringLiteral("hotspot"), QStringLiteral("%1,%2").arg(hotSpot->x()).arg(hotSpot->y()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(rgba))
        imaging::fail(QStringLiteral("PNG の画像を作れませんでした"));
    return bytes;
}

int runExtract(const CommandLine& line, QTextStream& out, QTextStream& err)
{
    const QString& folder = *line.extract;
    auto report = [&](const QString& what, const QString& reason) {
        err << imaging::displayPath(what + QStringLiteral(": 取り出せませんでした: ") + reason) << '\n';
        err.flush();
    };
    struct stat info {};
    if (imaging::statPath(folder, info) && !S_ISDIR(info.st_mode)) {
        report(folder, QStringLiteral("フォルダーではありません"));
        return kExitSomeFailed;
    }
    if (!imaging::makeFolders(folder)) {
        report(folder, QStringLiteral("フォルダーを作れません"));
        return kExitSomeFailed;
    }

    const QSet<QString> inputs = existingFiles(line.pictures);
    QSet<QString> writtenThisRun;
    qsizetype written = 0;
    qsizetype failed = 0;
    qsizetype read = 0; // files taken up, until a signal stops the run
    for (const QString& path : line.pictures) {
        if (stopRequested())
            break;
        QByteArray bytes;
        try {
            std::optional<QByteArray> held = readIconFileUnlessStopped(path);
            if (!held)
                break; // stopped while the file was being read
            bytes = std::move(*held);
            ++read;
        } catch (const imaging::Failure& failure) {
            report(path, failure.reason());
            ++failed;
            ++read;
            continue;
        } catch (const std::bad_alloc&) {
            report(path, imaging::reasons::outOfMemory());
            ++failed;
            ++read;
            continue;
        }
        const IconCheck check = checkIconFile(bytes);
        if (check.entries.empty()) {
            report(path, check.defects.value(0, QStringLiteral("画像が1つもありません")));
            ++failed;
            continue;
        }
        for (const CheckedEntry& entry : check.entries) {
            // A legacy mask is taken with the image it belongs to.
            if (entry.kind == IcnsKind::Mask)
                continue;
            const QString what = QStringLiteral("%1 の画像 %2").arg(path, QString::number(entry.number));
            try {
                const QImage image = decodeEntry(bytes, entry);
                if (image.isNull()) {
                    report(what,
                           entry.kind == IcnsKind::Jpeg2000 ? QStringLiteral("JPEG 2000 の画像は読めません")
                                                            : QStringLiteral("画像が壊れていて読めません"));
                    ++failed;
                    continue;
                }
                QString name = extractedName(path, check, entry, image);
                // Entries that would take one name (a file with the same kind
                // of image twice) are told apart by their number.
                QString target = QDir(folder).filePath(name);
                if (writtenThisRun.contains(outputKey(target)))
                    target
                        = QDir(folder).filePath(name.insert(name.size() - 4, QStringLiteral("-%1").arg(entry.number)));
                checkTarget(target, path, inputs, writtenThisRun, line.force, QStringLiteral("出力先"));
                imaging::writeFileAtomically(target, extractedPng(image, entry.hotSpot));
                writtenThisRun.insert(outputKey(target));
                out << imaging::displayPath(target) << '\n';
                out.flush();
                ++written;
            } catch (const imaging::Failure& error) {
                report(what, error.reason());
                ++failed;
            } catch (const std::bad_alloc&) {
                report(what, imaging::reasons::outOfMemory());
                ++failed;
            }
        }
    }
    if (read < line.pictures.size()) {
        err << QStringLiteral("中断しました: %1 個のファイルのうち %2 個から %3 個の画像を取り出しました。")
                   .arg(line.pictures.size())
                   .arg(read)
                   .arg(written)
            << '\n';
        err.flush();
        return kExitSomeFailed;
    }
    if (line.quiet) {
        // Nothing to tell beyond the reasons already printed.
    } else if (failed == 0) {
        err << QStringLiteral("%1 個のファイルから %2 個の画像を取り出しました。")
                   .arg(line.pictures.size())
                   .arg(written)
            << '\n';
    } else {
        err << QStringLiteral("%1 個のファイルから %2 個の画像を取り出しました（%3 個は取り出せませんでした）。")
                   .arg(line.pictures.size())
                   .arg(written)
                   .arg(failed)
            << '\n';
    }
    err.flush();
    return failed == 0 ? kExitConverted : kExitSomeFailed;
}

} // namespace mozario::convert
