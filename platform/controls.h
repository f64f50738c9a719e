// The controls of the window beyond plain buttons: picture boxes, labels and
// the frame, with the properties the window's handlers read and write.
#pragma once

#include "encoder/color.h"
#include "imaging/picture.h"
#include "imaging/setup.h"
#include "imaging/surface.h"
#include "platform/pointer.h"

#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QMimeData;

namespace mozario::platform {

// The button face colour, the default background of the window and its
// controls: the application palette's Button colour after initApplication(),
// and kFusionFaceColor, the same value, in a program without widgets.

// Mouse buttons and shift keys as the mouse events report them.
inline constexpr int vbLeftButton = 1;
inline constexpr int vbRightButton = 2;
inline constexpr int vbMiddleButton = 4;
inline constexpr int vbShiftMask = 1;
inline constexpr int vbCtrlMask = 2;
inline constexpr int vbAltMask = 4;

// What a drop delivered. Files(i) is one-based, as the drop handlers expect;
// it throws Failure when the data holds no such file.
class DataObject {
public:
    DataObject() = default;
    explicit DataObject(QStringList files) : m_files(std::move(files)) {}
    static DataObject fromMimeData(const QMimeData* mime);

    int fileCount() const noexcept { return static_cast<int>(m_files.size()); }
    QString Files(int index) const;

private:
    QStringList m_files; // local paths only
};

// Accepts every drag over `target` (so that drops without files still reach
// the handler) and reports each drop with its position in the target's pixels.
class DropSite : public QObject {
    Q_OBJECT
public:
    explicit DropSite(QWidget* target);

signals:
    void dropped(const mozario::platform::DataObject& data, QPointF position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A picture box: a drawing area of `units` x `units` scale units of
// `unitPixels` pixels inside a 2-pixel border, backed by a persistent image.
// MousePointer and MouseIcon come with PointerSettings.
class PictureBox : public QWidget, public PointerSettings {
    Q_OBJECT
public:
    static constexpr int kBorder = 2;
    // The outer side, border included, of a box of `units` units of
    // `unitPixels` pixels.
    static constexpr int outerSide(int units, int unitPixels) noexcept { return units * unitPixels + 2 * kBorder; }

    PictureBox(int units, int unitPixels, QWidget* parent = nullptr);

    imaging::Surface& surface() noexcept { return m_surface; }
    const imaging::Surface& surface() const noexcept { return m_surface; }

    // The drawing surface's operations, in scale units.
    const imaging::Picture& Picture() const noexcept { return m_surface.Picture(); }
    void setPicture(const imaging::Picture& picture);
    void PaintPicture(const imaging::Picture& picture, float x, float y, float w, float h);
    void Cls();
    ColorValue Point(float x, float y) const noexcept { return m_surface.Point(x, y); }
    imaging::Picture Image() const { return m_surface.Image(); }
    ColorValue BackColor() const noexcept { return m_surface.BackColor(); }
    void setBackColor(ColorValue color);

    // Inner size in scale units, from the widget's current size.
    float ScaleWidth() const noexcept;
    float ScaleHeight() const noexcept;
    // Outer size in pixels of the container.
    int Width() const noexcept { return width(); }
    int Height() const noexcept { return height(); }
    void setWidth(int pixels);
    void setHeight(int pixels);

    // Drop mode manual: accepts drops and reports them through oleDragDrop.
    void setOleDropModeManual();

    // Widget pixels -> scale units (of the drawing area's origin).
    QPointF toScaleUnits(QPointF widgetPixels) const noexcept;

signals:
    void mouseMove(int button, int shift, float x, float y);
    void mouseUp(int button, int shift, float x, float y);
    void oleDragDrop(const mozario::platform::DataObject& data, int effect, int button, int shift, float x, float y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    imaging::Surface m_surface;
    DropSite* m_dropSite = nullptr;
};

// A label with a back colour (or a transparent background) and a Click.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString& caption) { setText(caption); }
    ColorValue BackColor() const noexcept { return m_backColor; }
    void setBackColor(ColorValue color);
    void setTransparentBackground(bool transparent);
    void setForeColor(ColorValue color);
    void setSingleBorder(bool border);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ColorValue m_backColor;
    bool m_pressed = false;
};

// A frame with a caption, a back colour and its own pointer.
class Frame : public QGroupBox, public PointerSettings {
    Q_OBJECT
public:
    explicit Frame(QWidget* parent = nullptr);

    QString Caption() const { return title(); }
    void setCaption(const QString& caption) { setTitle(caption); }
    ColorValue BackColor() const noexcept { return m_backColor; }
    void setBackColor(ColorValue color);

private:
    ColorValue m_backColor;
};

} // namespace mozario::platform
