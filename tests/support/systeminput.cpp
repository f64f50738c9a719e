/*
 * Both helpers find the top-level window that holds the target, map the target's centre into that
 * window's coordinates and hand events to Qt's platform layer, which then picks the receiving
 * widget itself. The click is left in the window system's queue for a later round of the event
 * loop. The drop is dispatched inside the call, so its data can live on the stack.
 */
#include "tests/support/systeminput.h"

#include <QList>
#include <QMimeData>
#include <QPointF>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

namespace mozario::test {

void queueClick(QWidget* target)
{
    QWidget* const top = target->window();
    QWindow* const window = top->windowHandle();
    // A failed fatal assertion leaves this helper alone: the calling test runs on with the failure
    // recorded and no event queued.
    ASSERT_NE(window, nullptr) << "the target's window is not shown";
    const QPointF local = target->mapTo(top, QPointF(target->rect().center()));
    const QPointF global = top->mapToGlobal(local);
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    // The buttons still held come before the button that changed, so a release reads NoButton,
    // then LeftButton.
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
}

void systemDrop(QWidget* target, const QStringList& paths)
{
    QWidget* const top = target->window();
    QWindow* const window = top->windowHandle();
    ASSERT_NE(window, nullptr) << "the target's window is not shown";
    const QPoint local = target->mapTo(top, target->rect().center());
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    QWindowSystemInterface::handleDrag(window, &mime, local, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier);
    QWindowSystemInterface::handleDrop(window, &mime, local, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier);
}

} // namespace mozario::test
