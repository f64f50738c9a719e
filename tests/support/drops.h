// Drags and drops as the platform delivers them: a drag entering the target
// and the drop at the same point (Qt passes on no drop without the enter
// before it).
#pragma once

#include <QStringList>

class QMimeData;
class QWidget;

namespace mozario::test {

// Sends the drag enter and the drop of `mime` to `target`.
void sendDrop(QWidget* target, QMimeData& mime);
// The same for a drag of the local files `paths`.
void dropFiles(QWidget* target, const QStringList& paths);

} // namespace mozario::test
