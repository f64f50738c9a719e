#include "tests/support/systeminput.h"

#include <QPointF>
#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

namespace mozario::test {

void queueClick(QWidget* target)
{
    QWidget* const top = target->window();
    QWindow* const window = top->windowHandle();
    ASSERT_NE(window, nullptr) << "the target's window is not shown";
    const QPointF local = target->mapTo(top, QPointF(target->rect().center()));
    const QPointF global = top->mapToGlobal(local);
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
}

} // namespace mozario::test
