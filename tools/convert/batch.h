// mozario-convert's batch: every picture of the command line converted, side
// by side on as many threads as -j allows and as many at once as fit a
// memory budget (by the loader's own estimate, imaging/estimate.h); the
// pictures that write one file take turns; each picture's lines come out in
// the order of the arguments; SIGINT and SIGTERM stop it promptly (requestStop).
#pragma once

#include "tools/convert/options.h"

#include "imaging/threads.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QTextStream;

namespace mozario::convert {

// The icon file of one picture: the picture loaded (keeping what the chosen
// views draw) and made with `choices`; `palette` is the fixed palette
// (buildPalette), `threads` the cores its decoding and stretching may use
// (0: all). Throws imaging::Failure. It keeps no state between calls
// and shares none, so pictures may be converted on several threads at once.
QByteArray convertPicture(const QString& picturePath, const IconChoices& choices, const Palette& palette,
                          int threads = 0);

// The same with the sizes of `sources` (--source) drawn from their own
// pictures; `notes` gets a line for each source that is not of its size and
// is fitted. A source that cannot be read fails the picture
// (imaging::Failure naming the source).
QByteArray convertPicture(const QString& picturePath, const IconChoices& choices,
                          const std::vector<std::pair<int, QString>>& sources, const Palette& palette, int threads,
                          QStringList* notes = nullptr);

// Converts every picture of line.pictures: written files to `out`, failures
// to `err`, then the summary and the preview sheet, if asked for.
// kExitConverted when every picture was converted (and the preview written),
// else kExitSomeFailed.
int runBatch(const CommandLine& line, QTextStream& out, QTextStream& err);

// Asks a running runBatch() (or runCheck()) to start no further picture:
// the pictures under way are given two seconds to finish, a file being
// written is always finished (so every file is whole or not there), the rest
// are left, and the summary says how many were converted. When a picture is
// still being read after that (a stalled read), runBatch() ends the program
// with its status once the summary and the preview are written. Safe to call
// from a signal handler.
void requestStop() noexcept;

// True once requestStop() has been called.
bool stopRequested() noexcept;

// SIGINT and SIGTERM from now on: the first calls requestStop(), a second
// ends the program at once (a write under way then leaves its temporary file
// behind). SIGXFSZ is ignored: a write past the file size limit fails as
// that file's failure.
void stopOnSignals();

// work() on a thread of its own, so that a signal (stopRequested()) stops the
// wait for a file that never answers (on a mount that stopped): nothing then,
// and the thread, still held by the file, ends with the program. When no
// thread can be started, work() runs here. Throws what work() throws.
template <typename Work> auto unlessStopped(Work work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(work);
    std::future<Result> result = task->get_future();
    std::vector<std::thread> thread;
    if (imaging::startThreads(thread, 1, [task](int) { (*task)(); }) == 0)
        return work();
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stopRequested()) {
            thread.front().detach();
            return std::nullopt;
        }
    }
    thread.front().join();
    return result.get();
}

} // namespace mozario::convert
