#include "platform/loadpicture.h"

#include "imaging/loader.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace mozario::platform {

namespace {

// Files from this size on may take longer than a moment to read.
constexpr qint64 kBusyFileBytes = qint64{4} << 20;
// How long a read goes on before the pointer shows that the program is busy.
constexpr int kBusyPointerMs = 150;

} // namespace

imaging::Picture LoadPicture()
{
    return imaging::loadPicture();
}

imaging::Picture LoadPicture(const QString& path)
{
    // On the window's thread, a large file is read on a thread of its own
    // while the window goes on repainting; input waits (no other handler may
    // run in the middle of the one that loads), and the pointer shows that
    // the program is busy.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    struct stat info {};
    if (app == nullptr || QThread::currentThread() != app->thread()
        || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size < kBusyFileBytes)
        return imaging::loadPicture(path);

    std::packaged_task<imaging::Picture()> task([&path] { return imaging::loadPicture(path); });
    std::future<imaging::Picture> result = task.get_future();
    std::thread worker(std::move(task));
    QElapsedTimer timer;
    timer.start();
    bool busy = false;
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (!busy && timer.elapsed() >= kBusyPointerMs) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
            busy = true;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    worker.join();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    return result.get();
}

} // namespace mozario::platform
