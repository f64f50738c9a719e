/*
 * Checks that a widget shows a custom icon cursor when, and only when, the pointer kind is 99 and
 * an icon is present. PointerSettings is tested on plain widgets first, then through the frame and
 * picture box that carry the same settings. The parent window has a cross cursor, so a child
 * without a cursor of its own is recognised by inheriting the cross. The red column drawn by
 * iconPicture() shows that the cursor's image really is the icon.
 */
#include "imaging/picture.h"
#include "platform/controls.h"
#include "platform/pointer.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace mozario::platform {
namespace {
using imaging::Picture;

// A 32x32 icon picture: transparent except a red column at x = 3.
Picture iconPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        image.setPixel(3, y, qRgb(255, 0, 0));
    return Picture::fromImage(image, Picture::Type::Icon);
}

// Pointers are checked on child widgets of a window with a cross pointer: a
// child without a pointer of its own shows the cross (a top-level widget
// keeps WA_SetCursor even after unsetCursor()).
bool hasOwnCursor(const QWidget& widget)
{
    // Both conditions are needed: the attribute says that a cursor was set on this widget, and the
    // shape rules out one that merely repeats the parent's cross.
    return widget.testAttribute(Qt::WA_SetCursor) && widget.cursor().shape() != Qt::CrossCursor;
}

// Owns the children created on it through Qt's parent link, so the tests use new without a
// matching delete.
struct CrossWindow {
    CrossWindow() { window.setCursor(Qt::CrossCursor); }
    QWidget window;
};

TEST(Pointer, KindAndIconDecideTheCursor)
{
    const struct {
        int kind;
        bool withIcon;
        bool ownCursor;
    } cases[] = {
        {0, false, false},
        {0, true, false},
        {99, false, false},
        {99, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", icon " << c.withIcon);
        // Both orders of setting: the cursor follows whichever changes last.
        for (const bool kindFirst : {true, false}) {
            CrossWindow parent;
            QWidget& widget = *new QWidget(&parent.window);
            // Declared after the parent window, so it is destroyed before the widget it points to.
            PointerSettings pointer(&widget);
            const Picture icon = c.withIcon ? iconPicture() : Picture();
            if (kindFirst) {
                pointer.setMousePointer(c.kind);
                pointer.setMouseIcon(icon);
            } else {
                pointer.setMouseIcon(icon);
                pointer.setMousePointer(c.kind);
            }
            EXPECT_EQ(hasOwnCursor(widget), c.ownCursor);
            if (c.ownCursor) {
                const QCursor cursor = widget.cursor();
                EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
                // The hot spot is the centre of the 32x32 icon, not its top left corner.
                EXPECT_EQ(cursor.hotSpot(), QPoint(16, 16));
                const QImage shown = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
                ASSERT_EQ(shown.size(), QSize(32, 32));
                // The column at x = 3 must stay red and the rest see-through, which rules out a
                // blank, shifted or opaque cursor image.
                EXPECT_EQ(shown.pixel(3, 10), qRgb(255, 0, 0));
                EXPECT_EQ(qAlpha(shown.pixel(10, 10)), 0);
            }
        }
    }
}

TEST(Pointer, BackToDefaultInheritsTheParentsCursor)
{
    CrossWindow parent;
    auto* child = new QWidget(&parent.window);
    PointerSettings pointer(child);
    pointer.setMousePointer(99);
    pointer.setMouseIcon(iconPicture());
    ASSERT_TRUE(hasOwnCursor(*child));

    pointer.setMouseIcon(Picture()); // the icon emptied: no pointer of its own
    EXPECT_FALSE(hasOwnCursor(*child));
    EXPECT_EQ(child->cursor().shape(), Qt::CrossCursor);

    // Puts the icon back first; the kind is still 99, so the cursor has to disappear because of
    // the kind alone, with an icon present.
    pointer.setMouseIcon(iconPicture());
    pointer.setMousePointer(0);
    EXPECT_FALSE(hasOwnCursor(*child));
    EXPECT_EQ(child->cursor().shape(), Qt::CrossCursor);
}

TEST(Pointer, ControlsCarryTheirOwnPointer)
{
    CrossWindow parent;
    auto& frame = *new mozario::platform::Frame(&parent.window);
    auto& box = *new mozario::platform::PictureBox(32, 6, &parent.window);
    frame.setMouseIcon(iconPicture());
    frame.setMousePointer(99);
    box.setMouseIcon(iconPicture());
    box.setMousePointer(99);
    EXPECT_EQ(frame.cursor().hotSpot(), QPoint(16, 16));
    EXPECT_EQ(box.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(frame.MousePointer(), 99);
    EXPECT_FALSE(frame.MouseIcon().isEmpty());
    // Resetting one control must leave the other's cursor alone, as each holds its own settings.
    box.setMousePointer(0);
    EXPECT_FALSE(hasOwnCursor(box));
    EXPECT_TRUE(hasOwnCursor(frame));
}

} // namespace
} // namespace mozario::platform
