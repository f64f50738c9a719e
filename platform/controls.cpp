#include "platform/controls.h"

#include "imaging/setup.h"

#include "imaging/failure.h"
#include "imaging/nativepath.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QUrl>
#include <qdrawutil.h>

#include <initializer_list>
#include <utility>

namespace mozario::platform {

using imaging::defaultFaceColor;
using imaging::Failure;
using imaging::rgbFromColorValue;

namespace {

// Qt's flags as the sum of the values the mouse events report for them.
template <class Flags, class Flag> int reportedValue(Flags flags, std::initializer_list<std::pair<Flag, int>> values)
{
    int value = 0;
    for (const auto& [flag, reported] : values) {
        if (flags & flag)
            value |= reported;
    }
    return value;
}

int buttonValue(Qt::MouseButtons buttons)
{
    return reportedValue(buttons,
                         {std::pair{Qt::LeftButton, vbLeftButton}, std::pair{Qt::RightButton, vbRightButton},
                          std::pair{Qt::MiddleButton, vbMiddleButton}});
}

int shiftValue(Qt::KeyboardModifiers modifiers)
{
    return reportedValue(modifiers,
                         {std::pair{Qt::ShiftModifier, vbShiftMask}, std::pair{Qt::ControlModifier, vbCtrlMask},
                          std::pair{Qt::AltModifier, vbAltMask}});
}

void setBackgroundColor(QWidget& widget, ColorValue color)
{
    // Changes the Window role alone and keeps the rest of the palette. The colour shows only while
    // the widget fills its background, which Label and Frame switch on in their constructors.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(rgbFromColorValue(color)));
    widget.setPalette(palette);
}

// Notes the buttons and keys of a drop before the widget's DropSite reports
// it, so that the picture box can pass them on with the drop.
class DropKeysRecorder : public QObject {
public:
    explicit DropKeysRecorder(QObject* parent) : QObject(parent) {}

    int button() const noexcept { return m_button; }
    int shift() const noexcept { return m_shift; }

protected:
    // Only looks on: the base class returns false, so the drop goes on to the DropSite after the
    // values are noted.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Drop) {
            const auto* drop = static_cast<QDropEvent*>(event);
            m_button = buttonValue(drop->buttons());
            m_shift = shiftValue(drop->modifiers());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Both values stay until the next drop, so they must be read while the drop they belong to is
    // being reported.
    int m_button = 0;
    int m_shift = 0;
};

// The file a local URL names, by the very bytes of its path: a name that is
// no UTF-8 comes percent-encoded byte by byte, which toLocalFile() would
// decode to U+FFFD.
QString localFileOf(const QUrl& url)
{
    const QString local = url.toLocalFile();
    const QString decoded = url.path(QUrl::FullyDecoded);
    const QString exact
        = imaging::pathFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    if (exact == decoded || !local.endsWith(decoded))
        return local;
    return local.chopped(decoded.size()) + exact;
}

} // namespace

// --- DataObject ---------------------------------------------------------

DataObject DataObject::fromMimeData(const QMimeData* mime)
{
    // No data, or data without URLs, gives an object with no files, not an error.
    QStringList files;
    if (mime != nullptr && mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            // Web addresses are skipped, so the count and the indexes cover local files alone.
            if (url.isLocalFile())
                files.append(localFileOf(url));
        }
    }
    return DataObject(std::move(files));
}

QString DataObject::Files(int index) const
{
    if (index < 1 || index > fileCount())
        throw Failure(QStringLiteral("ファイルがありません"));
    return m_files.at(index - 1);
}

// --- DropSite -----------------------------------------------------------

DropSite::DropSite(QWidget* target) : QObject(target)
{
    // The target owns this object through the QObject parent, so the filter lives as long as the
    // widget. Without accepting drops, the widget would get no drag events to filter.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool DropSite::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. An enter that is not
    // accepted would bring no drop.
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Every drag is welcome, files or not: the handler decides.
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Always a copy, even if the source proposed a move, so that the source has no reason to
        // remove its files afterwards.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The mime data is valid only during the event; the DataObject holds its own list of
        // paths, so a receiver may keep it. The position is in the widget's pixels.
        emit dropped(DataObject::fromMimeData(drop->mimeData()), drop->position());
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

// --- PictureBox ---------------------------------------------------------

PictureBox::PictureBox(int units, int unitPixels, QWidget* parent)
    : QWidget(parent),
      PointerSettings(this),
      m_surface(units, unitPixels, defaultFaceColor())
{
    const int side = m_surface.pixelWidth() + 2 * kBorder;
    resize(side, side);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setPicture(const mozario::imaging::Picture& picture)
{
    m_surface.setPicture(picture);
    update();
}

void PictureBox::PaintPicture(const mozario::imaging::Picture& picture, float x, float y, float w, float h)
{
    m_surface.PaintPicture(picture, x, y, w, h);
    update();
}

void PictureBox::Cls()
{
    m_surface.Cls();
    update();
}

void PictureBox::setBackColor(ColorValue color)
{
    m_surface.setBackColor(color);
    update();
}

float PictureBox::ScaleWidth() const noexcept
{
    // Measured from the widget's present size, not from the surface, so it follows setWidth: 160
    // inner pixels at 10 pixels a unit give 16.
    return static_cast<float>(width() - 2 * kBorder) / static_cast<float>(m_surface.unitPixels());
}

float PictureBox::ScaleHeight() const noexcept
{
    return static_cast<float>(height() - 2 * kBorder) / static_cast<float>(m_surface.unitPixels());
}

void PictureBox::setWidth(int pixels)
{
    // The width counts the border. The surface keeps its size: a smaller box shows less of it, a
    // larger one shows back colour beside it.
    resize(pixels, height());
}

void PictureBox::setHeight(int pixels)
{
    resize(width(), pixels);
}

void PictureBox::setOleDropModeManual()
{
    if (m_dropSite != nullptr)
        return;
    m_dropSite = new DropSite(this);
    // Installed after the drop site, so it sees each drop first.
    auto* keys = new DropKeysRecorder(m_dropSite);
    installEventFilter(keys);
    connect(m_dropSite, &DropSite::dropped, this, [this, keys](const DataObject& files, QPointF position) {
        const QPointF units = toScaleUnits(position);
        emit oleDragDrop(files, 1, keys->button(), keys->shift(), static_cast<float>(units.x()),
                         static_cast<float>(units.y()));
    });
}

QPointF PictureBox::toScaleUnits(QPointF widgetPixels) const noexcept
{
    const double unit = m_surface.unitPixels();
    // At 10 pixels a unit, a point 15 pixels inside the border gives 1.5. Points on the left or
    // top border give negative values, which receivers must expect.
    return {(widgetPixels.x() - kBorder) / unit, (widgetPixels.y() - kBorder) / unit};
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), true);
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    // A box no larger than its border has nothing to draw inside it.
    if (inner.isEmpty())
        return;
    // Keeps an image larger than the box from painting over the border.
    painter.setClipRect(inner);
    const QImage& image = m_surface.persistentImage();
    const QRect drawn(inner.topLeft(), image.size());
    if (!drawn.contains(inner)) {
        // The box is larger than its drawing area: the rest shows the back colour.
        painter.fillRect(inner, QColor::fromRgb(rgbFromColorValue(m_surface.BackColor())));
    }
    painter.drawImage(inner.topLeft(), image);
}

// The press is taken (so that the release comes back to this box) but not
// reported: nothing handles it.
void PictureBox::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF units = toScaleUnits(event->position());
    emit mouseMove(buttonValue(event->buttons()), shiftValue(event->modifiers()), static_cast<float>(units.x()),
                   static_cast<float>(units.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF units = toScaleUnits(event->position());
    emit mouseUp(buttonValue(event->button()), shiftValue(event->modifiers()), static_cast<float>(units.x()),
                 static_cast<float>(units.y()));
}

// --- Label --------------------------------------------------------------

Label::Label(QWidget* parent) : QLabel(parent), m_backColor(defaultFaceColor())
{
    // Needed for the back colour to show, since a plain label does not paint its own background.
    setAutoFillBackground(true);
    setBackgroundColor(*this, m_backColor);
}

void Label::setBackColor(ColorValue color)
{
    m_backColor = color;
    setBackgroundColor(*this, color);
}

void Label::setTransparentBackground(bool transparent)
{
    // Without a fill, a child label paints only its text and frame over
    // whatever lies beneath it.
    setAutoFillBackground(!transparent);
    update();
}

void Label::setForeColor(ColorValue color)
{
    QPalette p = palette();
    // WindowText is the role that a label's text is drawn in, and a plain frame's line takes it
    // too.
    p.setColor(QPalette::WindowText, QColor::fromRgb(rgbFromColorValue(color)));
    setPalette(p);
}

void Label::setSingleBorder(bool border)
{
    if (border) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

void Label::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept(); // keep the release coming to this label
        return;
    }
    QLabel::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Letting go outside the label cancels the click, as with a button.
        const bool click = m_pressed && rect().contains(event->position().toPoint());
        // Cleared before the signal, so a handler that opens a dialog does not leave the label
        // pressed.
        m_pressed = false;
        if (click)
            emit clicked();
    }
    // Still runs after clicked(), so a handler must not delete the label directly; deleteLater()
    // is the way.
    QLabel::mouseReleaseEvent(event);
}

// --- Frame --------------------------------------------------------------

Frame::Frame(QWidget* parent) : QGroupBox(parent), PointerSettings(this), m_backColor(defaultFaceColor())
{
    // As in Label, the fill makes the palette's Window colour visible behind the group's contents.
    setAutoFillBackground(true);
    setBackgroundColor(*this, m_backColor);
}

void Frame::setBackColor(ColorValue color)
{
    // Kept beside the palette so that the colour can be held in its own ColorValue form; both must
    // change together.
    m_backColor = color;
    setBackgroundColor(*this, color);
}

} // namespace mozario::platform
