#include "tools/convert/batch.h"
#include "imaging/reasons.h"

#include "encoder/palette.h"
#include "imaging/cores.h"
#include "imaging/failure.h"
#include "imaging/estimate.h"
#include "imaging/files.h"
#include "imaging/loader.h"
#include "imaging/nativepath.h"
#include "imaging/threads.h"
#include "tools/convert/outputs.h"
#include "tools/convert/preview.h"

#include "making/platformsets.h"

#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace mozario::convert {

namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// How often a wait looks whether a signal asked to stop.
constexpr std::chrono::milliseconds kStopPoll{50};
// How long the pictures under way are given to finish once a signal asks to
// stop; a picture whose file is being written is always waited for.
constexpr std::chrono::seconds kStopGrace{2};

void reportFailure(QTextStream& err, const QString& picturePath, const QString& reason)
{
    err << imaging::displayPath(picturePath + QStringLiteral(": 変換できませんでした: ") + reason) << '\n';
    err.flush();
}

// What became of one picture.
struct Outcome {
    bool finished = false;
    bool converted = false;
    QString output;
    QString reason; // why it failed; empty when it was not tried
    QStringList notes;
    QByteArray bytes; // what was written, kept for the preview sheet
    QByteArray unsharpened;
    std::vector<PreviewFile> previews; // the .icns file's or the folder's, for the preview sheet
};

// The sides that the output of `line` draws from each picture.
std::vector<int> sidesDrawn(const CommandLine& line)
{
    switch (line.format) {
    case OutputFormat::Ico:
    case OutputFormat::Cur:
        break;
    case OutputFormat::Icns:
        if (line.choices.sizes.empty())
            return making::defaultIcnsSides(line.icnsLegacy);
        break;
    case OutputFormat::Hicolor:
        if (line.choices.sizes.empty())
            return {making::kHicolorSides.begin(), making::kHicolorSides.end()};
        break;
    case OutputFormat::Favicon: {
        std::vector<int> sides = making::faviconSides();
        sides.push_back(making::kMaskableInnerSide);
        return sides;
    }
    }
    return line.choices.sizes.empty() ? making::defaultSides(line.choices.colors) : line.choices.sizes;
}

// The choices of `line` with the sides that its output draws.
IconChoices drawnChoices(const CommandLine& line)
{
    IconChoices drawn = line.choices;
    drawn.sizes = sidesDrawn(line);
    return drawn;
}

// The SVG file of an SVG picture, to be copied as it is; empty for any other
// picture. A compressed SVG (SVGZ) is not copied, and a note says so.
QByteArray svgOf(const QString& picturePath, QStringList& notes)
{
    imaging::NativeFile file(picturePath);
    const QByteArray format = file.open(QIODevice::ReadOnly) ? QImageReader::imageFormat(&file) : QByteArray();
    if (format == "svgz") {
        notes.append(
            QStringLiteral("圧縮された SVG（SVGZ）なので、SVG のファイルは書き出しませんでした（PNG だけです）"));
        return {};
    }
    if (format != "svg")
        return {};
    if (!file.reset())
        imaging::fail(QStringLiteral("SVG のファイルを読めません（%1）").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        imaging::fail(QStringLiteral("SVG のファイルを読めません（%1）").arg(file.errorString()));
    return bytes;
}

QString sidesText(const std::vector<int>& sides)
{
    QStringList texts;
    for (int side : sides)
        texts.append(QString::number(side));
    return texts.join(QStringLiteral("、"));
}

// The memory that pictures converted at the same time may take: half of
// what the system has free, at least 512 MiB.
qint64 memoryBudgetBytes()
{
    qint64 available = 0;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray& entry : meminfo.readAll().split('\n')) {
            if (entry.startsWith("MemAvailable:"))
                available = entry.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return std::max(qint64{512} << 20, available / 2);
}

// Shares of a memory budget: a share waits until it fits beside the shares
// already taken; one larger than the whole budget waits until it is alone.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 bytes) : m_total(bytes) {}

    class Share {
    public:
        Share(MemoryBudget& budget, qint64 bytes) : m_budget(budget), m_bytes(bytes)
        {
            if (m_bytes <= 0 || m_budget.m_total <= 0)
                return;
            std::unique_lock lock(m_budget.m_mutex);
            // A signal cannot wake the wait: it is looked at now and then.
            while (m_budget.m_used != 0 && m_budget.m_used + m_bytes > m_budget.m_total) {
                if (g_stopRequested.load()) {
                    m_bytes = 0; // not taken: the picture is not converted
                    return;
                }
                m_budget.m_changed.wait_for(lock, kStopPoll);
            }
            m_budget.m_used += m_bytes;
        }
        ~Share()
        {
            if (m_bytes <= 0 || m_budget.m_total <= 0)
                return;
            {
                const std::lock_guard lock(m_budget.m_mutex);
                m_budget.m_used -= m_bytes;
            }
            m_budget.m_changed.notify_all();
        }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        MemoryBudget& m_budget;
        qint64 m_bytes;
    };

private:
    qint64 m_total;
    qint64 m_used = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// SIGINT and SIGTERM: the pictures under way are finished, no other is
// started, and the summary is printed; a second signal ends the tool at once
// (a write under way then leaves its temporary file behind).
void stopOnSignal(int signal)
{
    static volatile std::sig_atomic_t received = 0;
    if (received != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = 1;
    requestStop();
}

// A picture loaded keeping what `choices` draw of it: its size, told by its
// header, gives the stretches that a fitted view draws.
imaging::Picture loadFor(const QString& path, const IconChoices& choices, int threads)
{
    imaging::LoadOptions options = making::loadOptionsFor(choices);
    const QSize size = imaging::estimatePeak(path, options).size;
    if (size.isValid())
        options = making::loadOptionsFor(choices, size);
    options.threads = threads;
    return imaging::loadPicture(path, options);
}

making::OwnSources loadSources(const std::vector<std::pair<int, QString>>& sources, const IconChoices& choices,
                               int threads, QStringList* notes)
{
    making::OwnSources pictures;
    for (const auto& [side, path] : sources) {
        IconChoices own = choices;
        own.sizes = {side};
        own.pick.reset();
        try {
            imaging::Picture picture = loadFor(path, own, threads);
            if (notes) {
                for (const QString& note : picture.notes())
                    notes->append(QStringLiteral("--source %1 の画像 %2: %3").arg(side).arg(path, note));
            }
            if (notes && (picture.width() != side || picture.height() != side)) {
                notes->append(
                    QStringLiteral(
                        "--source %1 の画像 %2 は %3×%4 で %1×%1 ではないため、ほかの大きさと同じように収めます")
                        .arg(side)
                        .arg(path)
                        .arg(picture.width())
                        .arg(picture.height()));
            }
            pictures.emplace(side, std::move(picture));
        } catch (const imaging::Failure& error) {
            imaging::fail(QStringLiteral("--source %1 の画像 %2 を読めません: %3").arg(side).arg(path, error.reason()));
        }
    }
    return pictures;
}

} // namespace

QByteArray convertPicture(const QString& picturePath, const IconChoices& choices, const Palette& palette, int threads)
{
    return convertPicture(picturePath, choices, {}, palette, threads);
}

QByteArray convertPicture(const QString& picturePath, const IconChoices& choices,
                          const std::vector<std::pair<int, QString>>& sources, const Palette& palette, int threads,
                          QStringList* notes)
{
    const making::OwnSources own = loadSources(sources, choices, threads, notes);
    return making::makeIconFile(loadFor(picturePath, choices, threads), choices, palette, own);
}

namespace {

// The picture's file and, with --sharpen and a preview, the same file
// unsharpened to be shown beside it.
struct Made {
    QByteArray bytes;
    QByteArray unsharpened;
};

Made makeFor(const QString& picturePath, const CommandLine& line, const Palette& palette, int threads,
             QStringList& notes)
{
    const making::OwnSources own = loadSources(line.sources, line.choices, threads, &notes);
    const imaging::Picture picture = loadFor(picturePath, line.choices, threads);
    notes.append(picture.notes());
    Made made;
    made.bytes = making::makeIconFile(picture, line.choices, palette, own);
    if (line.preview && line.choices.sharpen) {
        IconChoices plain = line.choices;
        plain.sharpen = false;
        made.unsharpened = making::makeIconFile(picture, plain, palette, own);
    }
    return made;
}

PreviewFile previewOf(const QString& name, const QByteArray& bytes)
{
    PreviewFile file;
    file.name = name;
    file.bytes = bytes;
    return file;
}

// The .icns file or the folder's files of one picture.
struct PlatformMade {
    QByteArray icns;
    std::vector<making::SetFile> files;
};

// Makes the .icns file or the folder of `line.format` from one picture; its
// notes go to `outcome`.
PlatformMade makeForPlatform(const CommandLine& line, const QString& picturePath, const Palette& palette, int threads,
                             Outcome& outcome)
{
    const making::OwnSources own = loadSources(line.sources, line.choices, threads, &outcome.notes);
    const imaging::Picture picture = loadFor(picturePath, drawnChoices(line), threads);
    outcome.notes.append(picture.notes());
    const std::optional<ColorValue> transparent = making::transparentColor(picture, line.choices);
    const std::vector<int> sides = sidesDrawn(line);
    std::vector<making::SetFile> files;
    QByteArray icns;
    switch (line.format) {
    case OutputFormat::Icns:
        icns = making::makeIcnsFile(picture, line.choices, transparent, sides, line.icnsLegacy, own);
        break;
    case OutputFormat::Hicolor:
        files = making::makeHicolorSet(picture, line.choices, transparent, sides,
                                       line.name.value_or(pictureStem(picturePath)), svgOf(picturePath, outcome.notes),
                                       own);
        break;
    case OutputFormat::Favicon: {
        making::FaviconChoices favicon;
        favicon.background = line.background;
        // The web app's name is text, not a file: a byte of the picture's
        // name that is no UTF-8 is written as a message shows it.
        favicon.name = imaging::displayPath(line.name.value_or(pictureStem(picturePath)));
        favicon.svg = svgOf(picturePath, outcome.notes);
        files = making::makeFaviconSet(picture, line.choices, transparent, favicon, palette, own);
        break;
    }
    case OutputFormat::Ico:
    case OutputFormat::Cur:
        break;
    }
    // The favicon set's sides are fixed; only those of its icons are named.
    std::vector<int> named = sides;
    if (line.format == OutputFormat::Favicon)
        named.erase(std::remove(named.begin(), named.end(), making::kMaskableInnerSide), named.end());
    const std::vector<int> enlarged = making::enlargedSides(picture, line.choices, named, own);
    if (!enlarged.empty()) {
        outcome.notes.prepend(QStringLiteral("画像（%1×%2）より大きい %3 は拡大して作りました")
                                  .arg(picture.width())
                                  .arg(picture.height())
                                  .arg(sidesText(enlarged)));
    }
    return {icns, files};
}

// Writes what makeForPlatform() made to `outputPath` (a folder never over
// one that holds any of `inputs`); the files for the preview go to `outcome`.
void writeForPlatform(const CommandLine& line, const PlatformMade& made, const QString& outputPath,
                      const QSet<QString>& inputs, Outcome& outcome)
{
    if (line.format == OutputFormat::Icns) {
        imaging::writeFileAtomically(outputPath, made.icns);
        if (line.preview)
            outcome.previews.push_back(previewOf(outputPath, made.icns));
        return;
    }
    writeFolderWhole(outputPath, made.files, line.format, line.force, QStringList(inputs.begin(), inputs.end()));
    if (!line.preview)
        return;
    for (const making::SetFile& file : made.files) {
        const bool image = file.path.endsWith(QLatin1String(".png")) || file.path.endsWith(QLatin1String(".ico"));
        if (!image)
            continue;
        PreviewFile preview = previewOf(outputPath + QLatin1Char('/') + file.path, file.bytes);
        preview.circleMask = file.path == QLatin1String("icon-maskable-512.png");
        outcome.previews.push_back(std::move(preview));
    }
}

} // namespace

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

    // No input of the run is ever a target, --force or not.
    const QSet<QString> inputs = existingFiles(runInputs(line));

    std::vector<Outcome> outcomes(static_cast<std::size_t>(total));
    std::mutex mutex;
    std::size_t nextGroup = 0;
    qsizetype nextToPrint = 0;
    MemoryBudget budget(jobs > 1 ? memoryBudgetBytes() : 0);
    // What the loader keeps of each picture, and so what it reads in bands.
    const imaging::LoadOptions loadOptions = making::loadOptionsFor(drawnChoices(line));
    // The cores left to each picture for its own decoding and stretching.
    const int pictureThreads = std::max(1, cores / std::max(1, jobs));

    // Prints the outcomes that are next in argument order (the caller holds
    // the lock).
    auto printReady = [&] {
        while (nextToPrint < total && outcomes[static_cast<std::size_t>(nextToPrint)].finished) {
            const Outcome& outcome = outcomes[static_cast<std::size_t>(nextToPrint)];
            for (const QString& note : outcome.notes)
                err << imaging::displayPath(line.pictures.at(nextToPrint) + QStringLiteral(": 注意: ") + note) << '\n';
            err.flush();
            if (outcome.converted) {
                out << imaging::displayPath(outcome.output) << '\n';
                out.flush();
            } else if (!outcome.reason.isEmpty()) {
                reportFailure(err, line.pictures.at(nextToPrint), outcome.reason);
            }
            ++nextToPrint;
        }
    };

    // The workers' state, under `mutex`: how many are still running, how
    // many files are being written (those waiting for the committer among
    // them), and whether the run has stopped waiting for them (after a
    // signal, when the pictures under way did not finish in kStopGrace: they
    // then write nothing and report nothing).
    std::condition_variable changed;
    int running = 0;
    int writing = 0;
    bool abandoned = false;

    // The icons whose bytes are written, waiting to be put in place: a
    // worker goes on to its next picture while the committer waits for the
    // disk. Under `mutex`; `committing` while the committer takes them.
    struct Commit {
        qsizetype index;
        imaging::PreparedWrite write;
        Outcome outcome;
    };
    std::deque<Commit> commits;
    std::condition_variable commitsChanged;
    bool committing = false;
    bool closing = false;

    // Converts one picture; nothing when its file was handed to the
    // committer, which then sets its outcome. Only a picture that is alone
    // in writing its file may be handed on: the next of a group looks at
    // what the one before it wrote.
    auto convertOne = [&](qsizetype index, QSet<QString>& writtenThisRun, bool alone) -> std::optional<Outcome> {
        const QString& picturePath = line.pictures.at(index);
        const QString& outputPath = outputs[static_cast<std::size_t>(index)];
        Outcome outcome;
        outcome.output = outputPath;
        try {
            if (line.preview && pathExists(outputPath) && canonicalPath(outputPath) == canonicalPath(*line.preview))
                throw imaging::Failure(QStringLiteral("出力先 %1 はプレビューの出力先と同じです").arg(outputPath));
            checkTarget(outputPath, picturePath, inputs, writtenThisRun, line.force, QStringLiteral("出力先"));
            const MemoryBudget::Share share(budget,
                                            jobs > 1 ? imaging::estimatePeak(picturePath, loadOptions).bytes : 0);
            if (g_stopRequested.load())
                return outcome; // not tried
            const bool windowsFile = line.format == OutputFormat::Ico || line.format == OutputFormat::Cur;
            Made made;
            PlatformMade platform;
            if (windowsFile)
                made = makeFor(picturePath, line, palette, pictureThreads, outcome.notes);
            else
                platform = makeForPlatform(line, picturePath, palette, pictureThreads, outcome);
            {
                const std::lock_guard lock(mutex);
                if (abandoned)
                    return outcome;
                ++writing;
            }
            bool handedOn = false;
            const auto written = qScopeGuard([&] {
                if (handedOn)
                    return; // the committer's to count down
                {
                    const std::lock_guard lock(mutex);
                    --writing;
                }
                changed.notify_all();
            });
            if (windowsFile) {
                imaging::PreparedWrite write = imaging::prepareWrite(outputPath, made.bytes);
                if (line.preview) {
                    outcome.bytes = std::move(made.bytes);
                    outcome.unsharpened = std::move(made.unsharpened);
                }
                if (alone) {
                    {
                        // Each waiting file holds a descriptor: past one for
                        // each worker, the worker puts its own in place.
                        const std::lock_guard lock(mutex);
                        if (committing && commits.size() < static_cast<std::size_t>(jobs)) {
                            commits.push_back({index, std::move(write), std::move(outcome)});
                            handedOn = true;
                        }
                    }
                    if (handedOn) {
                        commitsChanged.notify_one();
                        return std::nullopt;
                    }
                }
                write.commit();
            } else {
                writeForPlatform(line, platform, outputPath, inputs, outcome);
            }
            writtenThisRun.insert(canonicalPath(outputPath));
            outcome.converted = true;
        } catch (const imaging::Failure& error) {
            outcome.reason = error.reason();
        } catch (const std::bad_alloc&) {
            outcome.reason = imaging::reasons::outOfMemory();
        }
        outcome.finished = true;
        return outcome;
    };

    auto work = [&] {
        const auto done = qScopeGuard([&] {
            {
                const std::lock_guard lock(mutex);
                --running;
            }
            changed.notify_all();
        });
        for (;;) {
            std::vector<qsizetype> group;
            {
                const std::lock_guard lock(mutex);
                if (nextGroup >= groups.size() || abandoned)
                    return;
                group = groups[nextGroup++];
            }
            QSet<QString> writtenThisRun;
            for (const qsizetype index : group) {
                Outcome outcome;
                if (!g_stopRequested.load()) {
                    std::optional<Outcome> converted = convertOne(index, writtenThisRun, group.size() == 1);
                    if (!converted)
                        continue; // the committer reports it
                    outcome = std::move(*converted);
                }
                outcome.finished = true;
                const std::lock_guard lock(mutex);
                if (abandoned)
                    return;
                outcomes[static_cast<std::size_t>(index)] = std::move(outcome);
                printReady();
            }
        }
    };

    // Puts the handed-on files in place in the order they came, sets their
    // outcomes and prints what is ready. It goes on after the run is
    // abandoned: no temporary file is left, and what it put in place is
    // reported.
    auto commitAll = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            commitsChanged.wait(lock, [&] { return !commits.empty() || closing; });
            if (commits.empty())
                return;
            Commit commit = std::move(commits.front());
            commits.pop_front();
            lock.unlock();
            Outcome& outcome = commit.outcome;
            try {
                commit.write.commit();
                outcome.converted = true;
            } catch (const imaging::Failure& error) {
                outcome.reason = error.reason();
            } catch (const std::bad_alloc&) {
                outcome.reason = imaging::reasons::outOfMemory();
            }
            outcome.finished = true;
            lock.lock();
            outcomes[static_cast<std::size_t>(commit.index)] = std::move(outcome);
            if (!abandoned)
                printReady();
            --writing;
            changed.notify_all();
        }
    };

    // The pictures are converted on worker threads even one at a time, so
    // that this thread sees a signal while a picture is under way. The
    // workers that the system refuses (a low limit on address space or
    // processes) leave their pictures to those that started; when none did,
    // this thread converts them all, and a signal stops the run between two
    // pictures.
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(mutex);
        running = jobs;
    }
    const int started = imaging::startThreads(workers, jobs, [&](int) { work(); });
    {
        const std::lock_guard lock(mutex);
        running -= jobs - started;
        if (started == 0)
            running = 1; // this thread's own, given back when work() ends
    }
    // The committer, when there is more than one worker to keep busy; if
    // the system refuses it, each worker puts its own files in place.
    std::vector<std::thread> committer;
    if (started > 1 && imaging::startThreads(committer, 1, [&](int) { commitAll(); }) == 1) {
        const std::lock_guard lock(mutex);
        committing = true;
    }
    const auto stopCommitting = [&] {
        {
            const std::lock_guard lock(mutex);
            closing = true;
        }
        commitsChanged.notify_all();
        for (std::thread& thread : committer)
            thread.join();
    };
    if (started == 0)
        work();
    {
        std::unique_lock lock(mutex);
        std::optional<std::chrono::steady_clock::time_point> deadline;
        while (running > 0) {
            if (!deadline && g_stopRequested.load())
                deadline = std::chrono::steady_clock::now() + kStopGrace;
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                abandoned = true;
                changed.wait(lock, [&] { return writing == 0; });
                break;
            }
            changed.wait_for(lock, kStopPoll);
        }
        // The files handed to the committer are put in place (and
        // reported) before the summary.
        lock.unlock();
        stopCommitting();
        lock.lock();
        if (abandoned) {
            // What finished is reported in argument order; the pictures
            // still under way are not converted.
            for (; nextToPrint < total; ++nextToPrint) {
                const Outcome& outcome = outcomes[static_cast<std::size_t>(nextToPrint)];
                if (outcome.converted) {
                    out << imaging::displayPath(outcome.output) << '\n';
                } else if (outcome.finished && !outcome.reason.isEmpty()) {
                    reportFailure(err, line.pictures.at(nextToPrint), outcome.reason);
                }
            }
            out.flush();
        }
    }
    for (std::thread& worker : workers) {
        if (abandoned)
            worker.detach();
        else
            worker.join();
    }

    qsizetype converted = 0;
    QSet<QString> writtenThisRun;
    std::vector<PreviewFile> written;
    for (const Outcome& outcome : outcomes) {
        if (!outcome.converted)
            continue;
        ++converted;
        writtenThisRun.insert(canonicalPath(outcome.output));
        if (line.preview && !outcome.previews.empty()) {
            written.insert(written.end(), outcome.previews.begin(), outcome.previews.end());
        } else if (line.preview) {
            PreviewFile file = previewOf(outcome.output, outcome.bytes);
            file.unsharpened = outcome.unsharpened;
            for (const auto& source : line.sources)
                file.ownSides.push_back(source.first);
            written.push_back(std::move(file));
        }
    }
    const qsizetype failed = total - converted;
    if (g_stopRequested.load() && failed > 0) {
        out << QStringLiteral("中断しました: %1 個の画像のうち %2 個を変換しました。").arg(total).arg(converted)
            << '\n';
    } else if (failed == 0) {
        out << QStringLiteral("%1 個の画像をすべて変換しました。").arg(converted) << '\n';
    } else {
        out << QStringLiteral("%1 個の画像のうち %2 個を変換しました（%3 個は変換できませんでした）。")
                   .arg(total)
                   .arg(converted)
                   .arg(failed)
            << '\n';
    }
    out.flush();
    const bool previewWritten = !line.preview || writePreview(line, written, writtenThisRun, out, err);
    const int status = failed == 0 && previewWritten ? kExitConverted : kExitSomeFailed;
    if (abandoned) {
        // Threads are still reading pictures (a slow or stalled read): the
        // program ends without waiting for them; nothing of theirs is written.
        out.flush();
        err.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

void requestStop() noexcept
{
    g_stopRequested.store(true);
}

bool stopRequested() noexcept
{
    return g_stopRequested.load();
}

void stopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write past the file size limit fails (EFBIG) as that file's failure
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace mozario::convert
