// mozario-convert's scheduler: a pool of worker threads that runs one
// callback for each item (a picture) and knows nothing of what it runs. As
// many items run side by side as -j allows and as fit a memory budget (by
// what each says it will take); the items of a group (those that write one
// file) run one after another, in order; each item's lines come out in the
// order of the items; the files the callbacks hand on are put in place by a
// committer thread while the workers go on; and SIGINT and SIGTERM stop it
// promptly (requestStop).
#pragma once

#include "imaging/files.h"
#include "imaging/threads.h"
#include "tools/convert/preview.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QTextStream;

namespace mozario::convert {

// What became of one item.
struct Outcome {
    bool finished = false;
    bool converted = false;
    QString output;
    QString reason; // why it failed; empty when it was not tried
    QStringList notes;
    std::vector<PreviewFile> previews; // what the preview sheet shows of it
};

namespace detail {
class PoolState;
}

// The pool's side of one item's run, given to its callback: the memory it
// may take, the start of its write, and the committer.
class Turn {
public:
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

    qsizetype index() const noexcept { return m_index; }

    // The outputs written by the items before this one in its group (their
    // canonical paths); the callback adds its own.
    QSet<QString>& writtenThisRun() noexcept { return m_written; }

    // Waits until the bytes the item will take (`bytes`, asked only when
    // there is a budget: with more than one worker) fit beside those of the
    // items under way, and holds them until the turn ends. False when a stop
    // was asked for: the item is then not tried.
    bool reserve(const std::function<qint64()>& bytes);

    // The item starts to write: the run, if it stops, waits for the turn to
    // end. False when the run was abandoned: nothing may be written.
    bool beginWrite();

    // Hands `write` and `outcome` on to the committer, which commits the
    // write and sets the outcome (converted, or the reason): true, and the
    // callback returns nothing. False when there is no committer, it has as
    // many writes waiting as there are workers, or the item is not alone in
    // writing its file (the next of its group looks at what it wrote): the
    // callback then commits the write itself.
    bool handOn(imaging::PreparedWrite& write, Outcome& outcome);

private:
    friend class detail::PoolState;
    Turn(detail::PoolState& pool, qsizetype index, bool alone, QSet<QString>& written) noexcept
        : m_pool(pool),
          m_index(index),
          m_alone(alone),
          m_written(written)
    {}

    detail::PoolState& m_pool;
    qsizetype m_index;
    bool m_alone;
    QSet<QString>& m_written;
    qint64 m_reserved = 0;
    bool m_writing = false;
    bool m_handedOn = false;
};

// One item's work: its outcome, or nothing when it handed its write on
// (Turn::handOn). It catches what it throws.
using ItemWork = std::function<std::optional<Outcome>(Turn& turn)>;

struct PoolRun {
    std::vector<Outcome> outcomes; // by item
    // A stop was asked for and the items under way did not finish in time:
    // their threads are still running (the caller ends the program).
    bool abandoned = false;
};

// Runs `work` for every item of `groups` (every item in exactly one, the
// items of a group one after another in their order) on `jobs` workers.
// The lines of each item, in the order of the items: its notes on `err`
// after its name (`names`) unless `showNotes` is false, then its output on `out` or the reason it failed
// on `err`. After a stop, the items not started are not tried; when those
// under way have not finished two seconds later (a file being written is
// always waited for), the run is abandoned: what finished is reported, with
// the outputs and failures alone.
PoolRun runPool(const QStringList& names, const std::vector<std::vector<qsizetype>>& groups, int jobs,
                const ItemWork& work, QTextStream& out, QTextStream& err, bool showNotes = true);

// Asks a running pool (or runCheck()) to start no further item: the items
// under way are given two seconds to finish, a file being written is always
// finished (so every file is whole or not there), the rest are left, and the
// summary says how many were converted. When an item is still being read
// after that (a stalled read), runBatch() ends the program with its status
// once the summary and the preview are written. Safe to call from a signal
// handler.
void requestStop() noexcept;

// True once requestStop() has been called.
bool stopRequested() noexcept;

// SIGINT and SIGTERM from now on: the first calls requestStop(), a second
// ends the program at once (a write under way then leaves its temporary file
// behind). SIGXFSZ is ignored: a write past the file size limit fails as
// that file's failure; SIGPIPE too, so that a closed standard output is a
// write error the program reports.
void stopOnSignals();

// The signal that asked the run to stop (SIGINT or SIGTERM), 0 if none.
int stopSignal() noexcept;

// Ends the program with `status` once everything written is flushed; after a
// signal asked to stop, by that signal in its default action instead, so
// that the shell sees the program die of it (and a loop around it stops).
[[noreturn]] void endProgram(int status);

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
