// Input as the platform delivers it: queued by the window system and handed
// to the widgets by the event loop, so that code which runs the loop while it
// holds off input (QEventLoop::ExcludeUserInputEvents) keeps it waiting.
// QCoreApplication::postEvent does not: posted events reach their target
// whatever the loop's flags.
#pragma once

class QWidget;

namespace mozario::test {

// Queues a press and a release of the left button at the centre of `target`,
// which must be in a shown window.
void queueClick(QWidget* target);

} // namespace mozario::test
