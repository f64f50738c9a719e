// A snapshot of what the window shows and holds, for tests that a refused
// picture or a failed command leaves everything as it was.
#pragma once

#include "encoder/color.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <ostream>
#include <string>

namespace mozario {
class Form1;
}

namespace mozario::test {

struct WindowState {
    std::uintptr_t picture = 0; // the picture shown: the crop view's picture
    QImage crop;
    QImage shrunk;
    QImage zoom;
    std::uintptr_t icon = 0; // Frame1's icon
    ColorValue swatch = 0; // the transparent colour
    QString transparencySwitch; // Label2's caption
    int zoomPointer = 0;
    int windowPointer = 0;
    int frame1Pointer = 0;
    QSize cropViewSize;

    bool operator==(const WindowState& other) const = default;
};

WindowState windowState(const Form1& form);

// What differs between two states, or "" when nothing does.
std::string differences(const WindowState& before, const WindowState& after);

void PrintTo(const WindowState& state, std::ostream* os);

} // namespace mozario::test
