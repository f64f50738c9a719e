// Input as the platform delivers it: queued by the window system and handed
// to the widgets by the event loop, so that code which runs the loop while it
// holds off input (QEventLoop::ExcludeUserInputEvents) keeps it waiting.
// QCoreApplication::postEvent does not: posted events reach their target
// whatever the loop's flags.
#pragma once

#include <QStringList>

class QWidget;

namespace mozario::test {

// Queues a press and a release of the left button at the centre of `target`,
// which must be in a shown window.
void queueClick(QWidget* target);

// Drops the local files `paths` at the centre of `target`, in a shown
// window, as the window system hands a drop over: the drag's enter and the
// drop given to the window straight away (not queued: a drop is not input
// that the event loop can hold off).
void systemDrop(QWidget* target, const QStringList& paths);

} // namespace mozario::test
