#include "tools/convert/batch.h"

#include "encoder/palette.h"
#include "imaging/cores.h"
#include "imaging/files.h"
#include "tools/convert/conversion.h"
#include "tools/convert/outputs.h"
#include "tools/convert/preview.h"

#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace mozario::convert {

int runBatch(const CommandLine& line, QTextStream& out, QTextStream& err)
{
    Palette palette;
    buildPalette(palette);
    const qsizetype total = line.pictures.size();
    const int cores = imaging::coreCount();
    const int jobs = static_cast<int>(std::min<qsizetype>(line.jobs > 0 ? line.jobs : cores, total));

    // The pictures that write the same file are converted one after another,
    // in the order given, so that the rules against writing over a file hold
    // as they would one picture at a time; the rest run side by side.
    std::map<QString, std::size_t> groupOf;
    std::vector<std::vector<qsizetype>> groups;
    std::vector<QString> outputs(static_cast<std::size_t>(total));
    for (qsizetype i = 0; i < total; ++i) {
        const QString& picturePath = line.pictures.at(i);
        outputs[static_cast<std::size_t>(i)] = line.output.value_or(defaultOutputPath(picturePath, line.format));
        const QString key = outputKey(outputs[static_cast<std::size_t>(i)]);
        const auto [at, added] = groupOf.try_emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(i);
    }

    // What runs killed while they wrote these targets left beside them goes
    // before they are written again.
    removeLeftovers(outputs, line.format);
    if (line.preview)
        imaging::removeDeadTemporaries({*line.preview});

    // No input of the run is ever a target, --force or not.
    const QSet<QString> inputs = existingFiles(runInputs(line));
    // The cores left to each picture for its own decoding and stretching.
    const int pictureThreads = std::max(1, cores / std::max(1, jobs));
    const PictureConversion conversion(line, outputs, inputs, palette, pictureThreads);
    // Kept here, as everything the pool's threads use: after an abandoned
    // run they go on with it until the program ends.
    const ItemWork work = [&conversion](Turn& turn) { return conversion(turn); };
    const PoolRun run = runPool(line.pictures, groups, jobs, work, out, err, !line.quiet);

    qsizetype converted = 0;
    QSet<QString> writtenThisRun;
    std::vector<PreviewFile> written;
    for (const Outcome& outcome : run.outcomes) {
        if (!outcome.converted)
            continue;
        ++converted;
        writtenThisRun.insert(canonicalPath(outcome.output));
        if (line.preview)
            written.insert(written.end(), outcome.previews.begin(), outcome.previews.end());
    }
    const qsizetype failed = total - converted;
    if (stopRequested() && failed > 0) {
        err << QStringLiteral("中断しました: %1 個の画像のうち %2 個を変換しました。").arg(total).arg(converted)
            << '\n';
    } else if (line.quiet) {
        // Nothing went wrong: nothing to tell.
    } else if (failed == 0) {
        err << QStringLiteral("%1 個の画像をすべて変換しました。").arg(converted) << '\n';
    } else {
        err << QStringLiteral("%1 個の画像のうち %2 個を変換しました（%3 個は変換できませんでした）。")
                   .arg(total)
                   .arg(converted)
                   .arg(failed)
            << '\n';
    }
    err.flush();
    const bool previewWritten = !line.preview || writePreview(line, written, writtenThisRun, out, err);
    const int status = failed == 0 && previewWritten ? kExitConverted : kExitSomeFailed;
    if (run.abandoned) {
        // Threads are still reading pictures (a slow or stalled read): the
        // program ends without waiting for them; nothing of theirs is written.
        out.flush();
        err.flush();
        endProgram(status);
    }
    return status;
}

} // namespace mozario::convert
