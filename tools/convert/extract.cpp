/*
 * Takes icon files apart into PNGs in one folder. Each file is read and its structure checked,
 * records that would give the same picture are gathered into one group, and each group is decoded,
 * named and written once. The set of paths written and the counters for repeated names live for
 * the whole run, so images from different input files do not land on one another, while the pixel
 * budget starts anew with each file. A failure costs only the file or group it struck, and the
 * count of failures decides the exit status.
 */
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
#include <QHash>
#include <QImageWriter>
#include <QSet>
#include <QTextStream>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace mozario::convert {

// Uses the size of the decoded image, not the directory's, so it can be called only after
// decoding. A 32-bit PNG entry of 48×48 in "app.ico" gives "app-48x48-32bit-png.png"; in a cursor
// file the kind would be "cur-png". An .icns type is trimmed, so one padded with spaces leaves
// none in the name.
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
    // The text must be set on the image before the writer runs, since QImageWriter stores an
    // image's texts as PNG text chunks. A hot spot at (3, 5) is written as "3,5".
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

namespace {

// The records of one file that give the same PNG: the same bytes, read alike
// (a bitmap's height, where it has one row, is the directory's) and with the
// same hot spot; an .icns mask is none, as it is taken with its image.
struct SameImage {
    // Points into the IconCheck given to sameImages(), which must therefore stay alive and
    // unchanged while the groups are used.
    const CheckedEntry* entry = nullptr; // the first of them
    std::vector<int> numbers;
};

std::vector<SameImage> sameImages(const IconCheck& check)
{
    std::vector<SameImage> images;
    std::map<std::tuple<std::uint32_t, std::uint32_t, int, int, int>, std::size_t> found;
    for (const CheckedEntry& e : check.entries) {
        if (e.kind == IcnsKind::Mask)
            continue;
        // A PNG states its own height, so the directory's is left out of its key: two PNG records
        // of the same bytes listed as 16 and 32 high are one image, while two bitmap records like
        // that stay apart. The -1 pair stands for no hot spot, which keeps it distinct from one at
        // (0, 0).
        const auto key = std::make_tuple(e.offset, e.length, e.png ? 0 : e.height, e.hotSpot ? e.hotSpot->x() : -1,
                                         e.hotSpot ? e.hotSpot->y() : -1);
        // images.size() is the index that the group pushed just below will get, so the two steps
        // must stay together. Records A, B, A give groups 0 and 1, with the numbers {1, 3} and
        // {2}.
        const auto [at, added] = found.try_emplace(key, images.size());
        if (added)
            images.push_back({&e, {}});
        images[at->second].numbers.push_back(e.number);
    }
    return images;
}

// The path in `folder` for a PNG named `name`: the name itself the first
// time, and then the name with the next number that no file of this run has
// ("-2", "-3" ...), counted for each name apart (`numbered`).
QString freeTarget(const QString& folder, const QString& name, QHash<QString, int>& numbered,
                   const QSet<QString>& writtenThisRun)
{
    const QString plain = QDir(folder).filePath(name);
    // Looks only at what this run wrote; a file that was already in the folder is left to
    // checkTarget() and --force.
    if (!writtenThisRun.contains(outputKey(plain)))
        return plain;
    // A new counter starts at 0, and max(0, 1) + 1 makes the first number 2. It is a reference
    // into the hash, so the next repeat of the name goes on from 3 instead of trying 2 again.
    int& last = numbered[outputKey(plain)];
    QString target;
    do {
        last = std::max(last, 1) + 1;
        // The number goes before the last four characters, so `name` must end in ".png": "a.png"
        // becomes "a-2.png". The loop goes on if another entry's own name already took that path.
        target = QDir(folder).filePath(QString(name).insert(name.size() - 4, QStringLiteral("-%1").arg(last)));
    } while (writtenThisRun.contains(outputKey(target)));
    return target;
}

} // namespace

int runExtract(const CommandLine& line, QTextStream& out, QTextStream& err)
{
    const QString& folder = *line.extract;
    auto report = [&](const QString& what, const QString& reason) {
        err << imaging::displayPath(what + QStringLiteral(": 取り出せませんでした: ") + reason) << '\n';
        err.flush();
    };
    struct stat info {};
    // A failed look is let through, as the folder may simply not exist yet; makeFolders() then
    // creates it or fails.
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
    QHash<QString, int> names; // by a name's key, the numbered names given it
    qsizetype written = 0;
    // Goes up by one for a file that gives nothing at all, and by one for each group of records
    // that is not written.
    qsizetype failed = 0;
    qsizetype read = 0; // files taken up, until a signal stops the run
    for (const QString& path : line.pictures) {
        if (stopRequested())
            break;
        QByteArray bytes;
        try {
            std::optional<QByteArray> held = readIconFileUnlessStopped(path);
            // Leaves before `read` is raised, so the summary sees fewer files than were named.
            // Files that fail to read do raise it, which keeps a failure apart from an
            // interruption.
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
        const IconCheck check = checkIconStructure(bytes, path);
        if (check.entries.empty()) {
            // The first defect found serves as the reason; the general text is used only when the
            // check recorded none.
            report(path, check.defects.value(0, QStringLiteral("画像が1つもありません")));
            ++failed;
            continue;
        }
        PixelBudget budget;
        std::vector<int> pastBudget; // the records of the entries not decoded
        for (const SameImage& same : sameImages(check)) {
            const CheckedEntry& entry = *same.entry;
            const QString what = QStringLiteral("%1 の画像 %2").arg(path, entryNumbersText(same.numbers));
            // Taken before decoding, so a refused image costs no decoding memory. The loop goes
            // on, since a smaller image later in the file may still fit. The record numbers are
            // gathered and told in one line after the loop.
            if (!budget.take(entry)) {
                pastBudget.insert(pastBudget.end(), same.numbers.begin(), same.numbers.end());
                ++failed;
                continue;
            }
            try {
                QString reason;
                const QImage image = decodeEntry(bytes, entry, &reason);
                if (image.isNull()) {
                    // The decoder's own reason is passed on only for JPEG 2000; other kinds get
                    // the general text.
                    report(what,
                           entry.kind == IcnsKind::Jpeg2000 && !reason.isEmpty()
                               ? QStringLiteral("JPEG 2000 を読めません（%1）").arg(reason)
                               : QStringLiteral("画像が壊れていて読めません"));
                    ++failed;
                    continue;
                }
                const QString target
                    = freeTarget(folder, extractedName(path, check, entry, image), names, writtenThisRun);
                checkTarget(target, path, inputs, writtenThisRun, line.force, QStringLiteral("出力先"));
                imaging::writeFileAtomically(target, extractedPng(image, entry.hotSpot));
                // Entered under the same outputKey() that freeTarget() looks up, and only after
                // the write succeeded, so a failed image leaves its name free for the next.
                writtenThisRun.insert(outputKey(target));
                out << imaging::displayPath(target) << '\n';
                out.flush();
                // Standard output holds the files written alone: which
                // records share the file is a note.
                if (same.numbers.size() > 1) {
                    err << imaging::displayPath(
                        QStringLiteral("%1 の画像 %2 は同じ画像なので、1 つのファイル %3 にしました")
                            .arg(path, entryNumbersText(same.numbers), target))
                        << '\n';
                    err.flush();
                }
                ++written;
            } catch (const imaging::Failure& error) {
                report(what, error.reason());
                ++failed;
            } catch (const std::bad_alloc&) {
                report(what, imaging::reasons::outOfMemory());
                ++failed;
            }
        }
        if (!pastBudget.empty()) {
            // The message counts in units of 10000 pixels (万), so the limit of 64000000 is shown
            // as 6400.
            report(
                QStringLiteral("%1 の画像 %2").arg(path, entryNumbersText(pastBudget)),
                QStringLiteral("1 つのファイルから読むのは %1 万画素までです").arg(kMaxDecodedPixelsPerFile / 10000));
        }
    }
    // A stop is looked for between files and while one is being read, so a file whose images are
    // being written is finished first. A stop that comes during the last file therefore still ends
    // in the ordinary summary.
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
