#include "tools/convert/pool.h"

#include "imaging/failure.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"
#include "imaging/reasons.h"

#include <QFile>
#include <QScopeGuard>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace mozario::convert {

namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// How often a wait looks whether a signal asked to stop.
constexpr std::chrono::milliseconds kStopPoll{50};
// How long the items under way are given to finish once a signal asks to
// stop; an item whose file is being written is always waited for.
constexpr std::chrono::seconds kStopGrace{2};

void reportFailure(QTextStream& err, const QString& name, const QString& reason)
{
    err << imaging::displayPath(name + QStringLiteral(": 変換できませんでした: ") + reason) << '\n';
    err.flush();
}

// The memory that items run at the same time may take: half of what the
// system has free, at least 512 MiB.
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

    bool active() const noexcept { return m_total > 0; }

    // The share of `bytes`, taken once it fits; 0 (nothing taken) when a
    // stop was asked for meanwhile.
    qint64 take(qint64 bytes)
    {
        if (bytes <= 0 || m_total <= 0)
            return 0;
        std::unique_lock lock(m_mutex);
        // A signal cannot wake the wait: it is looked at now and then.
        while (m_used != 0 && m_used + bytes > m_total) {
            if (g_stopRequested.load())
                return 0;
            m_changed.wait_for(lock, kStopPoll);
        }
        m_used += bytes;
        return bytes;
    }

    void give(qint64 bytes)
    {
        if (bytes <= 0 || m_total <= 0)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_used -= bytes;
        }
        m_changed.notify_all();
    }

private:
    qint64 m_total;
    qint64 m_used = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// SIGINT and SIGTERM: the items under way are finished, no other is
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
    g_stopSignal.store(signal);
    requestStop();
}

} // namespace

namespace detail {

class PoolState {
public:
    PoolState(const QStringList& names, const std::vector<std::vector<qsizetype>>& groups, int jobs,
              const ItemWork& work, QTextStream& out, QTextStream& err, bool showNotes)
        : m_names(names),
          m_groups(groups),
          m_jobs(jobs),
          m_work(work),
          m_out(out),
          m_err(err),
          m_showNotes(showNotes),
          m_outcomes(static_cast<std::size_t>(names.size())),
          m_budget(jobs > 1 ? memoryBudgetBytes() : 0)
    {}

    PoolRun run();

    qint64 reserve(const std::function<qint64()>& bytes) { return m_budget.active() ? m_budget.take(bytes()) : 0; }
    void release(qint64 bytes) { m_budget.give(bytes); }

    bool beginWrite()
    {
        const std::lock_guard lock(m_mutex);
        if (m_abandoned)
            return false;
        ++m_writing;
        return true;
    }

    void endWrite()
    {
        {
            const std::lock_guard lock(m_mutex);
            --m_writing;
        }
        m_changed.notify_all();
    }

    bool handOn(qsizetype index, imaging::PreparedWrite& write, Outcome& outcome)
    {
        {
            // Each waiting file holds a descriptor: past one for each worker,
            // the worker puts its own in place.
            const std::lock_guard lock(m_mutex);
            if (!m_committing || m_commits.size() >= static_cast<std::size_t>(m_jobs))
                return false;
            m_commits.push_back({index, std::move(write), std::move(outcome)});
        }
        m_commitsChanged.notify_one();
        return true;
    }

private:
    void printReady();
    void work();
    // Keeps the outcome of the item `index` and prints what is ready; false
    // when the run was abandoned and the worker is to stop. After that, only
    // an item that `wrote` (its write still counted) keeps its outcome.
    bool store(qsizetype index, Outcome outcome, bool wrote);
    void commitAll();

    const QStringList& m_names;
    const std::vector<std::vector<qsizetype>>& m_groups;
    const int m_jobs;
    const ItemWork& m_work;
    QTextStream& m_out;
    QTextStream& m_err;
    const bool m_showNotes;

    // Under m_mutex: the outcomes, the next group to start and the next
    // outcome to print; how many workers are still running, how many files
    // are being written (those waiting for the committer among them), and
    // whether the run has stopped waiting for them (after a signal, when the
    // items under way did not finish in kStopGrace: they then write nothing
    // and report nothing).
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Outcome> m_outcomes;
    std::size_t m_nextGroup = 0;
    qsizetype m_nextToPrint = 0;
    int m_running = 0;
    int m_writing = 0;
    bool m_abandoned = false;

    // The writes handed on, waiting to be put in place: a worker goes on to
    // its next item while the committer waits for the disk. Under m_mutex;
    // m_committing while the committer takes them.
    struct Commit {
        qsizetype index;
        imaging::PreparedWrite write;
        Outcome outcome;
    };
    std::deque<Commit> m_commits;
    std::condition_variable m_commitsChanged;
    bool m_committing = false;
    bool m_closing = false;

    MemoryBudget m_budget;
};

// Prints the outcomes that are next in the items' order (the caller holds
// the lock).
void PoolState::printReady()
{
    const qsizetype total = m_names.size();
    while (m_nextToPrint < total && m_outcomes[static_cast<std::size_t>(m_nextToPrint)].finished) {
        const Outcome& outcome = m_outcomes[static_cast<std::size_t>(m_nextToPrint)];
        for (const QString& note : m_showNotes ? outcome.notes : QStringList{})
            m_err << imaging::displayPath(m_names.at(m_nextToPrint) + QStringLiteral(": 注意: ") + note) << '\n';
        m_err.flush();
        if (outcome.converted) {
            m_out << imaging::displayPath(outcome.output) << '\n';
            m_out.flush();
        } else if (!outcome.reason.isEmpty()) {
            reportFailure(m_err, m_names.at(m_nextToPrint), outcome.reason);
        }
        ++m_nextToPrint;
    }
}

void PoolState::work()
{
    const auto done = qScopeGuard([this] {
        {
            const std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_changed.notify_all();
    });
    for (;;) {
        std::vector<qsizetype> group;
        {
            const std::lock_guard lock(m_mutex);
            if (m_nextGroup >= m_groups.size() || m_abandoned)
                return;
            group = m_groups[m_nextGroup++];
        }
        QSet<QString> writtenThisRun;
        for (const qsizetype index : group) {
            if (g_stopRequested.load()) {
                if (!store(index, Outcome{}, false))
                    return;
                continue;
            }
            // The outcome is stored while the turn still counts its write:
            // an abandoned run waits for the writes, and so takes the
            // outcome of a file put in place, to report it.
            Turn turn(*this, index, group.size() == 1, writtenThisRun);
            std::optional<Outcome> result = m_work(turn);
            if (!result)
                continue; // the committer reports it
            if (!store(index, std::move(*result), turn.m_writing))
                return;
        }
    }
}

bool PoolState::store(qsizetype index, Outcome outcome, bool wrote)
{
    outcome.finished = true;
    const std::lock_guard lock(m_mutex);
    if (m_abandoned && !wrote)
        return false;
    m_outcomes[static_cast<std::size_t>(index)] = std::move(outcome);
    if (m_abandoned)
        return false;
    printReady();
    return true;
}

// Puts the handed-on writes in place in the order they came, sets their
// outcomes and prints what is ready. It goes on after the run is abandoned:
// no temporary file is left, and what it put in place is reported.
void PoolState::commitAll()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_commitsChanged.wait(lock, [this] { return !m_commits.empty() || m_closing; });
        if (m_commits.empty())
            return;
        Commit commit = std::move(m_commits.front());
        m_commits.pop_front();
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
        m_outcomes[static_cast<std::size_t>(commit.index)] = std::move(outcome);
        if (!m_abandoned)
            printReady();
        --m_writing;
        m_changed.notify_all();
    }
}

PoolRun PoolState::run()
{
    // The items run on worker threads even one at a time, so that this
    // thread sees a signal while an item is under way. The workers that the
    // system refuses (a low limit on address space or processes) leave their
    // items to those that started; when none did, this thread runs them all,
    // and a signal stops the run between two items.
    std::vector<std::thread> workers;
    {
        const std::lock_guard lock(m_mutex);
        m_running = m_jobs;
    }
    const int started = imaging::startThreads(workers, m_jobs, [this](int) { work(); });
    {
        const std::lock_guard lock(m_mutex);
        m_running -= m_jobs - started;
        if (started == 0)
            m_running = 1; // this thread's own, given back when work() ends
    }
    // The committer, when there is more than one worker to keep busy; if
    // the system refuses it, each worker puts its own files in place.
    std::vector<std::thread> committer;
    if (started > 1 && imaging::startThreads(committer, 1, [this](int) { commitAll(); }) == 1) {
        const std::lock_guard lock(m_mutex);
        m_committing = true;
    }
    const auto stopCommitting = [&] {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_commitsChanged.notify_all();
        for (std::thread& thread : committer)
            thread.join();
    };
    if (started == 0)
        work();
    PoolRun result;
    {
        std::unique_lock lock(m_mutex);
        std::optional<std::chrono::steady_clock::time_point> deadline;
        while (m_running > 0) {
            if (!deadline && g_stopRequested.load())
                deadline = std::chrono::steady_clock::now() + kStopGrace;
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                m_abandoned = true;
                m_changed.wait(lock, [this] { return m_writing == 0; });
                break;
            }
            m_changed.wait_for(lock, kStopPoll);
        }
        // The writes handed to the committer are put in place (and
        // reported) before the summary.
        lock.unlock();
        stopCommitting();
        lock.lock();
        if (m_abandoned) {
            // What finished is reported in the items' order; the items still
            // under way are not converted.
            for (; m_nextToPrint < m_names.size(); ++m_nextToPrint) {
                const Outcome& outcome = m_outcomes[static_cast<std::size_t>(m_nextToPrint)];
                if (outcome.converted) {
                    m_out << imaging::displayPath(outcome.output) << '\n';
                } else if (outcome.finished && !outcome.reason.isEmpty()) {
                    reportFailure(m_err, m_names.at(m_nextToPrint), outcome.reason);
                }
            }
            m_out.flush();
        }
        result.outcomes = std::move(m_outcomes);
        result.abandoned = m_abandoned;
    }
    for (std::thread& worker : workers) {
        if (result.abandoned)
            worker.detach();
        else
            worker.join();
    }
    return result;
}

} // namespace detail

Turn::~Turn()
{
    if (m_writing && !m_handedOn)
        m_pool.endWrite(); // a handed-on write is the committer's to count down
    m_pool.release(m_reserved);
}

bool Turn::reserve(const std::function<qint64()>& bytes)
{
    m_reserved = m_pool.reserve(bytes);
    return !g_stopRequested.load();
}

bool Turn::beginWrite()
{
    m_writing = m_pool.beginWrite();
    return m_writing;
}

bool Turn::handOn(imaging::PreparedWrite& write, Outcome& outcome)
{
    m_handedOn = m_alone && m_pool.handOn(m_index, write, outcome);
    return m_handedOn;
}

PoolRun runPool(const QStringList& names, const std::vector<std::vector<qsizetype>>& groups, int jobs,
                const ItemWork& work, QTextStream& out, QTextStream& err, bool showNotes)
{
    // After an abandoned run the threads still under way use the pool until
    // the program ends: it is never freed then.
    auto pool = std::make_unique<detail::PoolState>(names, groups, jobs, work, out, err, showNotes);
    PoolRun result = pool->run();
    if (result.abandoned)
        static_cast<void>(pool.release());
    return result;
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
    std::signal(SIGPIPE, SIG_IGN);
}

int stopSignal() noexcept
{
    return g_stopSignal.load();
}

void endProgram(int status)
{
    std::fflush(nullptr);
    if (const int signal = stopSignal()) {
        std::signal(signal, SIG_DFL);
        sigset_t pending;
        sigemptyset(&pending);
        sigaddset(&pending, signal);
        pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
        std::raise(signal);
    }
    std::_Exit(status);
}

} // namespace mozario::convert
