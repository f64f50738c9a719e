/*
 * Drives the picture box, label and frame as real Qt widgets and checks what a caller can observe:
 * sizes, emitted signals and rendered pixels. Input goes in as Qt mouse events and comes back
 * through QSignalSpy, where only() turns a single emission into a MouseRecord. Painting is checked
 * by grabbing a widget into an image and reading single pixels, mostly through pixelOf(). The
 * picture box coordinates rest on a two-pixel border, so widget pixel p maps to (p - 2) /
 * unitPixels in scale units.
 */
#include "imaging/picture.h"
#include "imaging/setup.h"
#include "platform/controls.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace mozario::platform {
namespace {
using imaging::Picture;

// Rendering goes through grab(), so the widget need not be shown first. The OR sets alpha to 255
// so that the result compares equal to a qRgb() value. The point is in widget pixels, border
// included.
QRgb pixelOf(QWidget& widget, int x, int y)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(x, y) | 0xFF000000u;
}

QRgb rgbOf(ColorValue value)
{
    return mozario::imaging::rgbFromColorValue(value);
}

TEST(PictureBoxTest, SizesInPixelsAndScaleUnits)
{
    // The designed outer size is 32 units plus two border pixels on each side: 32 * 6 + 4 = 196 at
    // six pixels a unit. After a resize the scale size is what remains inside the border, so a
    // height of 190 gives (190 - 4) / 6 = 31, while a width of 200 gives 196 / 6, which is not
    // whole.
    const struct {
        int unitPixels;
        int outer; // designed outer size
        int newWidth;
        int newHeight;
        float scaleWidth; // after the new size
        float scaleHeight;
    } cases[] = {
        {1, 36, 40, 36, 36.0f, 32.0f},
        {1, 36, 36, 20, 32.0f, 16.0f},
        {6, 196, 200, 190, 196.0f / 6.0f, 31.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unitPixels << ", new size " << c.newWidth << "x"
                                        << c.newHeight);
        PictureBox box(32, c.unitPixels);
        EXPECT_EQ(box.Width(), c.outer);
        EXPECT_EQ(box.Height(), c.outer);
        EXPECT_FLOAT_EQ(box.ScaleWidth(), 32.0f);
        EXPECT_FLOAT_EQ(box.ScaleHeight(), 32.0f);
        box.setWidth(c.newWidth);
        box.setHeight(c.newHeight);
        EXPECT_EQ(box.Width(), c.newWidth);
        EXPECT_EQ(box.Height(), c.newHeight);
        EXPECT_FLOAT_EQ(box.ScaleWidth(), c.scaleWidth);
        EXPECT_FLOAT_EQ(box.ScaleHeight(), c.scaleHeight);
    }
}

struct MouseRecord {
    int button;
    int shift;
    float x;
    float y;
};

// Demands exactly one emission and takes it off the spy. With none it records a failure and
// returns -1 in each field, so that takeFirst() does not run on an empty list.
MouseRecord only(QSignalSpy& spy)
{
    EXPECT_EQ(spy.count(), 1);
    if (spy.count() < 1)
        return {-1, -1, -1.0f, -1.0f};
    const QList<QVariant> args = spy.takeFirst();
    return {args[0].toInt(), args[1].toInt(), args[2].toFloat(), args[3].toFloat()};
}

TEST(PictureBoxTest, MouseEventsReportButtonShiftAndScaleUnits)
{
    // At six pixels a unit, 33 pixels inside the border must read 33 / 6 = 5.5. Pixel 1 lies on
    // the border itself and gives (1 - 2) / 6, a negative coordinate that is reported, not
    // clamped. Buttons are left 1, right 2 and middle 4; modifiers add up from shift 1, ctrl 2 and
    // alt 4, so ctrl with alt is 6.
    PictureBox box(32, 6);
    box.show();
    ASSERT_TRUE(box.hasMouseTracking()); // moves without a button are reported too
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QPoint pixel;
        MouseRecord expected;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, {2 + 33, 2 + 191}, {1, 0, 5.5f, 191.0f / 6.0f}},
        {Qt::RightButton, Qt::ShiftModifier, {2, 2}, {2, 1, 0.0f, 0.0f}},
        {Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, {1, 14}, {4, 6, -1.0f / 6.0f, 2.0f}},
        {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {2 + 191, 2 + 3}, {1, 3, 191.0f / 6.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.pixel.x() << "," << c.pixel.y());
        // New spies for each case start at a count of zero, which only() relies on.
        QSignalSpy move(&box, &PictureBox::mouseMove);
        QSignalSpy up(&box, &PictureBox::mouseUp);
        QTest::mousePress(&box, c.button, c.modifiers, c.pixel);
        // A move while the button is held reports the held buttons.
        QMouseEvent held(QEvent::MouseMove, QPointF(c.pixel), box.mapToGlobal(QPointF(c.pixel)), Qt::NoButton, c.button,
                         c.modifiers);
        QApplication::sendEvent(&box, &held);
        QTest::mouseRelease(&box, c.button, c.modifiers, c.pixel);
        for (QSignalSpy* spy : {&move, &up}) {
            const MouseRecord got = only(*spy);
            EXPECT_EQ(got.button, c.expected.button);
            EXPECT_EQ(got.shift, c.expected.shift);
            EXPECT_FLOAT_EQ(got.x, c.expected.x);
            EXPECT_FLOAT_EQ(got.y, c.expected.y);
        }
    }

    // With no button held the move must still be emitted, now with button 0; pixel 8 gives (8 - 2)
    // / 6 = 1.
    QSignalSpy move(&box, &PictureBox::mouseMove);
    QMouseEvent free(QEvent::MouseMove, QPointF(8, 8), box.mapToGlobal(QPointF(8, 8)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&box, &free);
    const MouseRecord got = only(move);
    EXPECT_EQ(got.button, 0);
    EXPECT_FLOAT_EQ(got.x, 1.0f);
}

TEST(PictureBoxTest, PaintsSunkenBorderSurfaceAndBackColourBeyond)
{
    PictureBox box(32, 1);
    const ColorValue red = rgbColor(255, 0, 0);
    box.setBackColor(red);
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(qRgb(0, 0, 255));
    // The 8x8 image is stretched to 16x16 and so fills widget pixels 2 to 17 both ways. Pixel 18
    // is the first to show the back colour, and 33 (2 + 31) is the last one before the border.
    box.PaintPicture(Picture::fromImage(blue), 0, 0, 16, 16);

    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The coordinates below fit a 36x36 image, so a wrong size ends the test here.
    ASSERT_EQ(shot.size(), QSize(36, 36));
    EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(17, 17), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(18, 18), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(33, 33), qRgb(255, 0, 0));
    // A two-pixel sunken frame: dark at the top left, light at the bottom right.
    for (const int i : {0, 1}) {
        EXPECT_NE(shot.pixel(i, 10), qRgb(255, 0, 0));
        EXPECT_NE(shot.pixel(10, i), qRgb(255, 0, 0));
        EXPECT_NE(shot.pixel(35 - i, 10), qRgb(255, 0, 0));
        EXPECT_LT(qGray(shot.pixel(i, 10)), qGray(shot.pixel(35 - i, 10)));
    }

    // At width 50 the inside of the border runs to x = 47, while the designed 32 columns ended at
    // x = 33. Column 45 therefore tests the added strip, and column 10 tests that Cls() wiped the
    // blue picture.
    box.setWidth(50);
    box.Cls();
    EXPECT_EQ(pixelOf(box, 45, 10), qRgb(255, 0, 0)); // beyond the drawing area
    EXPECT_EQ(pixelOf(box, 10, 10), qRgb(255, 0, 0)); // cleared surface
}

TEST(PictureBoxTest, DefaultBackColourIsTheFaceColour)
{
    PictureBox box(32, 1);
    EXPECT_EQ(box.BackColor(), mozario::imaging::defaultFaceColor());
    EXPECT_EQ(pixelOf(box, 10, 10), rgbOf(mozario::imaging::defaultFaceColor()));
}

TEST(LabelTest, ClickNeedsALeftPressAndReleaseInside)
{
    const struct {
        const char* name;
        Qt::MouseButton button;
        bool press;
        QPoint releaseAt;
        int clicks;
    } cases[] = {
        {"left inside", Qt::LeftButton, true, {5, 5}, 1},
        {"left released outside", Qt::LeftButton, true, {40, 5}, 0},
        {"right inside", Qt::RightButton, true, {5, 5}, 0},
        {"release without press", Qt::LeftButton, false, {5, 5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        // The release at x = 40 falls outside this 25-pixel label, although the press at (3, 3)
        // was inside.
        label.resize(25, 25);
        label.show();
        QSignalSpy clicked(&label, &Label::clicked);
        if (c.press)
            QTest::mousePress(&label, c.button, Qt::NoModifier, QPoint(3, 3));
        QTest::mouseRelease(&label, c.button, Qt::NoModifier, c.releaseAt);
        EXPECT_EQ(clicked.count(), c.clicks);
    }
}

TEST(LabelTest, TransparentLabelShowsTheSwatchBeneath)
{
    QWidget window;
    window.resize(40, 40);
    auto* swatch = new Label(&window);
    swatch->setGeometry(4, 8, 17, 17);
    swatch->setSingleBorder(true);
    // With three equal bytes the grey reads the same whichever end of the value holds red.
    swatch->setBackColor(0x00C0C0C0);
    auto* mark = new Label(&window); // above the swatch
    mark->setGeometry(0, 4, 25, 25);
    mark->setForeColor(rgbColor(255, 0, 0));
    mark->setTransparentBackground(true);

    EXPECT_EQ(swatch->BackColor(), 0x00C0C0C0);
    EXPECT_EQ(pixelOf(window, 12, 16), qRgb(192, 192, 192));
    // The single border is drawn in the text colour of the swatch.
    EXPECT_EQ(pixelOf(window, 4, 16), qRgb(0, 0, 0));
    // One column further in, the back colour is already back, so the border is one pixel wide.
    EXPECT_EQ(pixelOf(window, 5, 16), qRgb(192, 192, 192));

    mark->setTransparentBackground(false); // now it covers the swatch
    EXPECT_EQ(pixelOf(window, 12, 16), rgbOf(mozario::imaging::defaultFaceColor()));
    mark->setBackColor(rgbColor(0, 128, 0));
    EXPECT_EQ(pixelOf(window, 12, 16), qRgb(0, 128, 0));
}

TEST(FrameTest, BackColourAndCaption)
{
    mozario::platform::Frame frame;
    frame.resize(97, 158);
    EXPECT_EQ(frame.BackColor(), mozario::imaging::defaultFaceColor());
    frame.setCaption("CheckArea");
    EXPECT_EQ(frame.Caption(), "CheckArea");
    frame.setBackColor(rgbColor(10, 20, 30));
    EXPECT_EQ(frame.BackColor(), rgbColor(10, 20, 30));
    EXPECT_EQ(pixelOf(frame, 48, 100), qRgb(10, 20, 30));
}

} // namespace
} // namespace mozario::platform
