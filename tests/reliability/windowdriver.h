// What the reliability tests share: driving the window through its real ways
// in (buttons, drops, start-up) with scripted dialogs, snapshots of the state
// that a failure must leave alone, running mozario-convert with a time bound,
// and reading the process's memory use.
#pragma once

#include "platform/controls.h"
#include "platform/picture.h"
#include "window/form1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define MOZARIO_RELIABILITY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOZARIO_RELIABILITY_SANITIZED 1
#endif
#endif

namespace reliability {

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

inline long peakMemoryKiB() { return statusKiB("VmHWM"); }
inline long residentMemoryKiB() { return statusKiB("VmRSS"); }

// The largest peak of any finished child process, in KiB.
inline long childrenPeakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// --- the window -----------------------------------------------------------------

// Everything that a refused picture must leave as it was.
struct WindowState {
    std::uintptr_t picture = 0;
    QImage crop;
    QImage shrunk;
    QImage zoom;
    std::uintptr_t icon = 0;
    mozario::ColorValue swatch = 0;
    QString transparencySwitch;
    int zoomPointer = 0;
    int windowPointer = 0;
    int frame1Pointer = 0;
    QSize cropViewSize;
};

inline WindowState windowState(const mozario::Form1& form)
{
    return WindowState{form.curPicture.Handle(),
                       form.Picture2[0]->surface().persistentImage(),
                       form.Picture2[1]->surface().persistentImage(),
                       form.Picture1->surface().persistentImage(),
                       form.Frame1->MouseIcon().Handle(),
                       form.Label1->BackColor(),
                       form.Label2->Caption(),
                       form.Picture1->MousePointer(),
                       form.MousePointer(),
                       form.Frame1->MousePointer(),
                       form.Picture2[0]->size()};
}

// What differs between two states, or "" when nothing does.
inline std::string differences(const WindowState& before, const WindowState& after)
{
    std::ostringstream out;
    if (before.picture != after.picture)
        out << "curPicture changed; ";
    if (before.crop != after.crop)
        out << "the crop view changed; ";
    if (before.shrunk != after.shrunk)
        out << "the shrunk view changed; ";
    if (before.zoom != after.zoom)
        out << "the zoom view changed; ";
    if (before.icon != after.icon)
        out << "Frame1's icon changed; ";
    if (before.swatch != after.swatch)
        out << "the transparent colour changed; ";
    if (before.transparencySwitch != after.transparencySwitch)
        out << "the transparency switch changed; ";
    if (before.zoomPointer != after.zoomPointer || before.windowPointer != after.windowPointer
        || before.frame1Pointer != after.frame1Pointer)
        out << "a pointer kind changed; ";
    if (before.cropViewSize != after.cropViewSize)
        out << "the crop view's size changed; ";
    return out.str();
}

// A drag entering the target and the drop of `paths` there, as the platform
// delivers them.
inline void dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// --- mozario-convert --------------------------------------------------------------

struct ConvertRun {
    bool finished = false;   // within the bound
    bool crashed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

inline ConvertRun runConverter(const QStringList& arguments,
                               const std::function<void()>& inChild = {})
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
    run.finished = process.waitForFinished(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kCaseBound).count()));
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

// --- files -----------------------------------------------------------------------

// Every entry below `root` (names, kinds and contents), to tell that nothing
// was added, removed or changed there.
inline std::map<QString, QByteArray> snapshot(const QString& root)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray content;
        if (info.isSymLink())
            content = "symlink:" + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            content = "folder";
        else if (info.isFile()) {
            QFile file(path);
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        } else
            content = "special";
        entries[QDir(root).relativeFilePath(path)] = content;
    }
    return entries;
}

} // namespace reliability
