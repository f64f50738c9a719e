#include "platform/pointer.h"

#include <QCursor>
#include <QPixmap>
#include <QWidget>

namespace mozario::platform {

using imaging::Picture;

void PointerSettings::setMousePointer(int kind)
{
    m_mousePointer = kind;
    apply();
}

void PointerSettings::setMouseIcon(const Picture& icon)
{
    m_mouseIcon = icon;
    apply();
}

// Kind 99 with a picture shows that picture, its hot spot at the centre (the
// dropper's tip, and the middle of a created icon). Everything else leaves the
// widget without a pointer of its own, so it shows its parent's: that is how
// the window's pick pointer stays visible over its controls.
void PointerSettings::apply()
{
    if (m_widget == nullptr)
        return;
    if (m_mousePointer == vbCustom && !m_mouseIcon.isEmpty()) {
        const QPixmap pixmap = QPixmap::fromImage(m_mouseIcon.image());
        m_widget->setCursor(QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2));
    } else {
        m_widget->unsetCursor();
    }
}

} // namespace mozario::platform
