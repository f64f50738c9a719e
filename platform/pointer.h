// The pointer settings shared by the window and its controls: MousePointer
// (0 = the default pointer, 99 = the control's own MouseIcon) and MouseIcon.
#pragma once

#include "imaging/picture.h"

class QWidget;

namespace mozario::platform {

inline constexpr int vbDefault = 0;
inline constexpr int vbCustom = 99;

class PointerSettings {
public:
    explicit PointerSettings(QWidget* widget) : m_widget(widget) {}

    int MousePointer() const noexcept { return m_mousePointer; }
    void setMousePointer(int kind);
    const imaging::Picture& MouseIcon() const noexcept { return m_mouseIcon; }
    void setMouseIcon(const imaging::Picture& icon);

private:
    void apply();

    QWidget* m_widget;
    int m_mousePointer = vbDefault;
    imaging::Picture m_mouseIcon;
};

} // namespace mozario::platform
