#include "platform/loadpicture.h"

#include "imaging/filesystem.h"
#include "imaging/loader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mozario::platform {

namespace {

// Files from this size on may take longer than a moment to read.
constexpr qint64 kBusyFileBytes = qint64{4} << 20;
// How long a read goes on before the pointer shows that the program is busy.
constexpr int kBusyPointerMs = 150;
// How often a drop that waited looks again whether a modal box has closed.
constexpr int kModalRetryMs = 50;

// A drop that came while a picture loaded, handed to its widget once the
// handler that loads has returned to the event loop: the drag enter and the
// drop again, as the platform gives them, with a copy of what was dropped
// (the platform's own data ends with the drop).
class HeldDrop : public QObject {
public:
    HeldDrop(QWidget* target, const QDropEvent& drop)
        : m_target(target),
          m_position(drop.position()),
          m_actions(drop.possibleActions()),
          m_buttons(drop.buttons()),
          m_modifiers(drop.modifiers())
    {
        if (const QMimeData* mime = drop.mimeData()) {
            for (const QString& format : mime->formats())
                m_mime.setData(format, mime->data(format));
        }
    }

    void deliverLater()
    {
        QTimer::singleShot(0, this, [this] { deliver(); });
    }

private:
    void deliver()
    {
        if (m_target == nullptr) {
            deleteLater();
            return;
        }
        // A message box of the load is still open: its window takes no drop.
        if (QApplication::activeModalWidget() != nullptr) {
            QTimer::singleShot(kModalRetryMs, this, [this] { deliver(); });
            return;
        }
        QDragEnterEvent enter(m_position.toPoint(), m_actions, &m_mime, m_buttons, m_modifiers);
        QCoreApplication::sendEvent(m_target, &enter);
        QDropEvent drop(m_position, m_actions, &m_mime, m_buttons, m_modifiers);
        if (m_target != nullptr)
            QCoreApplication::sendEvent(m_target, &drop);
        deleteLater();
    }

    QPointer<QWidget> m_target;
    QPointF m_position;
    Qt::DropActions m_actions;
    Qt::MouseButtons m_buttons;
    Qt::KeyboardModifiers m_modifiers;
    QMimeData m_mime;
};

// While a picture loads, drops wait as clicks do. The window system hands a
// drop over as soon as it comes (it is not input that the event loop holds
// off), so drops are taken here, told they were accepted, and handed to
// their widgets when the load is over.
class DropHold : public QObject {
public:
    DropHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~DropHold() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (HeldDrop* drop : m_held)
            drop->deliverLater();
    }
    DropHold(const DropHold&) = delete;
    DropHold& operator=(const DropHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Drop)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr)
            return false; // the window's own, which passes it on to the widget
        auto* drop = static_cast<QDropEvent*>(event);
        m_held.push_back(new HeldDrop(widget, *drop));
        drop->acceptProposedAction();
        return true;
    }

private:
    std::vector<HeldDrop*> m_held;
};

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
    if (app == nullptr || QThread::currentThread() != app->thread() || !imaging::statPath(path, info)
        || !S_ISREG(info.st_mode) || info.st_size < kBusyFileBytes)
        return imaging::loadPicture(path);

    std::packaged_task<imaging::Picture()> task([&path] { return imaging::loadPicture(path); });
    std::future<imaging::Picture> result = task.get_future();
    std::thread worker;
    try {
        worker = std::thread([&task] { task(); });
    } catch (const std::system_error&) {
        // No thread to be had: the window waits for the read instead.
        return imaging::loadPicture(path);
    }
    const DropHold drops;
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
