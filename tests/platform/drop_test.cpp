/*
 * Checks how dropped files travel from Qt's mime data to a handler. DataObject picks the local
 * files out of the mime data, DropSite turns drag and drop events on a widget into a signal, and
 * PictureBox adds button, shift state and scale units to it. The tests send the events straight to
 * the widget, with dragAndDrop() supplying the enter that has to come before each drop. Events are
 * set to ignored before sending, where acceptance is checked, so that it must come from the code
 * under test.
 */
#include "imaging/failure.h"
#include "imaging/nativepath.h"
#include "platform/controls.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace mozario::platform {
namespace {
using imaging::Failure;

// Files() counts from 1 to fileCount() inclusive, hence the unusual loop bounds.
QStringList filesOf(const DataObject& data)
{
    QStringList files;
    for (int i = 1; i <= data.fileCount(); ++i)
        files.append(data.Files(i));
    return files;
}

// What the platform delivers for a drop: a drag entering at the point, then
// the drop there (without the enter, Qt delivers no drop to the widget).
void dragAndDrop(QWidget& target, const QMimeData& mime, QPointF at, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers, bool* dropAccepted = nullptr, Qt::DropAction* action = nullptr)
{
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, buttons, modifiers);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, buttons, modifiers);
    // Clears the accepted flag first, so that isAccepted() afterwards reflects what the receiver
    // did.
    drop.ignore();
    QApplication::sendEvent(&target, &drop);
    if (dropAccepted != nullptr)
        *dropAccepted = drop.isAccepted();
    if (action != nullptr)
        *action = drop.dropAction();
}

// Text is not taken as a path even when it looks like one, and a web address among the URLs is
// passed over while the local file beside it is kept.
TEST(DataObjectTest, LocalFilesFromTheUrlsInOrder)
{
    const struct {
        const char* name;
        QList<QUrl> urls;
        QString text;
        QStringList files;
    } cases[] = {
        {"files",
         {QUrl::fromLocalFile("/tmp/b c.png"), QUrl::fromLocalFile("/tmp/画像/a.jpg")},
         {},
         {"/tmp/b c.png", "/tmp/画像/a.jpg"}},
        {"text only", {}, "/tmp/a.png", {}},
        {"mixed", {QUrl("https://example.org/a.png"), QUrl::fromLocalFile("/tmp/x.ico")}, "some text", {"/tmp/x.ico"}},
        // A name that is no UTF-8 (Shift_JIS bytes) arrives percent-encoded
        // byte by byte and keeps its bytes.
        {"not utf-8",
         {QUrl("file:///tmp/%83%82%83U.png"), QUrl("file:///tmp/%E7%94%BB.png")},
         {},
         {imaging::pathFromNative("/tmp/\x83\x82\x83U.png"), "/tmp/画.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        // Unset formats stay absent from the mime data, so the text case has no URL list at all
        // instead of an empty one.
        if (!c.urls.isEmpty())
            mime.setUrls(c.urls);
        if (!c.text.isEmpty())
            mime.setText(c.text);
        const DataObject data = DataObject::fromMimeData(&mime);
        EXPECT_EQ(filesOf(data), c.files);
        // The indices just below and just above the valid range must throw; for an empty object
        // these are 0 and 1.
        EXPECT_THROW(data.Files(0), Failure);
        EXPECT_THROW(data.Files(data.fileCount() + 1), Failure);
    }
    // A null pointer is accepted and gives an object without files.
    EXPECT_EQ(DataObject::fromMimeData(nullptr).fileCount(), 0);
}

TEST(DropSiteTest, AcceptsEveryDragAndReportsTheDrop)
{
    QWidget target;
    target.resize(100, 100);
    DropSite site(&target);
    EXPECT_TRUE(target.acceptDrops());
    QSignalSpy dropped(&site, &DropSite::dropped);

    QMimeData text;
    text.setText("not a file");
    // The drag carries plain text: a drag is accepted whatever it holds, and finding no files is
    // left to the drop handler.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(&target, &move);
    EXPECT_TRUE(move.isAccepted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
    dragAndDrop(target, files, QPointF(10, 12), Qt::LeftButton, Qt::NoModifier, &accepted, &action);
    EXPECT_TRUE(accepted);
    // The drag offers both copy and move, so this shows that the receiver settled on copy and the
    // source is not asked to move its file.
    EXPECT_EQ(action, Qt::CopyAction);
    ASSERT_EQ(dropped.count(), 1);
    const auto args = dropped.takeFirst();
    EXPECT_EQ(filesOf(args[0].value<DataObject>()), QStringList{"/tmp/a.png"});
    EXPECT_EQ(args[1].toPointF(), QPointF(10, 12));

    // A drop of text reaches the handler too, with no files.
    dragAndDrop(target, text, QPointF(1, 1), Qt::LeftButton, Qt::NoModifier);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.takeFirst()[0].value<DataObject>().fileCount(), 0);
}

TEST(DropSiteTest, PictureBoxReportsDropsInScaleUnits)
{
    PictureBox box(32, 6);
    // Drops are off until the mode is set, so setOleDropModeManual() has to be called before any
    // drop can arrive.
    EXPECT_FALSE(box.acceptDrops());
    box.setOleDropModeManual();
    EXPECT_TRUE(box.acceptDrops());
    QSignalSpy dropped(&box, &PictureBox::oleDragDrop);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.png")});
    // Past the two-pixel border the drop lies at 12 and 33 pixels, which at six pixels a unit must
    // arrive as 12 / 6 = 2 and 33 / 6 = 5.5.
    dragAndDrop(box, files, QPointF(2 + 12, 2 + 33), Qt::RightButton, Qt::ControlModifier);
    ASSERT_EQ(dropped.count(), 1);
    const auto args = dropped.takeFirst();
    EXPECT_EQ(filesOf(args[0].value<DataObject>()), (QStringList{"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_EQ(args[1].toInt(), 1); // copy
    EXPECT_EQ(args[2].toInt(), 2); // right button
    EXPECT_EQ(args[3].toInt(), 2); // ctrl
    EXPECT_FLOAT_EQ(args[4].toFloat(), 2.0f);
    EXPECT_FLOAT_EQ(args[5].toFloat(), 5.5f);
}

} // namespace
} // namespace mozario::platform
