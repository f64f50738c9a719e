// What the reliability tests share beyond tests/support: time and memory
// bounds for one way in, running mozario-convert with a time bound,
// and reading the process's memory use.
#pragma once

#include "imaging/picture.h"
#include "platform/controls.h"
#include "tests/support/drops.h"
#include "tests/support/files.h"
#include "tests/support/windowstate.h"
#include "window/form1.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define MOZARIO_RELIABILITY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOZARIO_RELIABILITY_SANITIZED 1
#endif
#endif

namespace mozario::test {

// Time allowed for one input through one way in. The sanitizers make the
// unoptimised build several times slower.
#ifdef MOZARIO_RELIABILITY_SANITIZED
inline constexpr std::chrono::seconds kCaseBound{50};
#else
inline constexpr std::chrono::seconds kCaseBound{10};
#endif

// Peak memory allowed while one input goes through one way in.
inline constexpr long kPeakMemoryBoundKiB = 1536L * 1024;

// Ends the process with a message if it is still alive after `bound`: a hang
// would otherwise hold the test until ctest's own, much later, timeout.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds bound) : m_what(std::move(what))
    {
        m_thread = std::thread([this, bound] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, bound, [this] { return m_finished; })) {
                std::fprintf(stderr, "HANG: %s took longer than %lld s\n", m_what.c_str(),
                             static_cast<long long>(bound.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// --- memory -------------------------------------------------------------------

inline long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Starts a new peak for VmHWM; false if the kernel does not allow it.
inline bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return !clear.fail();
}

inline long peakMemoryKiB()
{
    return statusKiB("VmHWM");
}
inline long residentMemoryKiB()
{
    return statusKiB("VmRSS");
}

// The largest peak of any finished child process, in KiB.
inline long childrenPeakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// --- mozario-convert --------------------------------------------------------------

struct ConvertRun {
    bool finished = false; // within the bound
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

inline ConvertRun runConverter(const QStringList& arguments, const std::function<void()>& inChild = {})
{
    QProcess process;
    process.setProgram(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE));
    process.setArguments(arguments);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start();
    ConvertRun run;
    if (!process.waitForStarted(10000))
        return run;
    run.finished = process.waitForFinished(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kCaseBound).count()));
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace mozario::test
