/*
 * Delivers a drag enter and then a drop to a widget by direct event calls; the file variant packs
 * the paths as URLs into MIME data first.
 */
#include "tests/support/drops.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace mozario::test {

void sendDrop(QWidget* target, QMimeData& mime)
{
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

void dropFiles(QWidget* target, const QStringList& paths)
{
    // Can live on the stack, since sendEvent() returns only after the target has handled the
    // event.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    sendDrop(target, mime);
}

} // namespace mozario::test
