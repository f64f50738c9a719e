#include "tests/support/windowstate.h"

#include "platform/controls.h"
#include "window/form1.h"

#include <sstream>

namespace mozario::test {

WindowState windowState(const Form1& form)
{
    return WindowState{form.curPicture.Handle(),
                       form.Picture2[0]->surface().persistentImage(),
                       form.Picture2[1]->surface().persistentImage(),
                       form.Picture1->surface().persistentImage(),
                       form.Frame1->MouseIcon().Handle(),
                       form.Label1->BackColor(),
                       form.Label2->Caption(),
                       form.Picture1->MousePointer(),
                       form.MousePointer(),
                       form.Frame1->MousePointer(),
                       form.Picture2[0]->size()};
}

std::string differences(const WindowState& before, const WindowState& after)
{
    std::ostringstream out;
    if (before.picture != after.picture)
        out << "curPicture changed; ";
    if (before.crop != after.crop)
        out << "the crop view changed; ";
    if (before.shrunk != after.shrunk)
        out << "the shrunk view changed; ";
    if (before.zoom != after.zoom)
        out << "the zoom view changed; ";
    if (before.icon != after.icon)
        out << "Frame1's icon changed; ";
    if (before.swatch != after.swatch)
        out << "the transparent colour changed; ";
    if (before.transparencySwitch != after.transparencySwitch)
        out << "the transparency switch changed; ";
    if (before.zoomPointer != after.zoomPointer || before.windowPointer != after.windowPointer
        || before.frame1Pointer != after.frame1Pointer)
        out << "a pointer kind changed; ";
    if (before.cropViewSize != after.cropViewSize)
        out << "the crop view's size changed; ";
    return out.str();
}

void PrintTo(const WindowState& s, std::ostream* os)
{
    *os << "{picture " << s.picture << ", icon " << s.icon << ", swatch " << s.swatch << ", mark \""
        << s.transparencySwitch.toStdString() << "\", pointers " << s.zoomPointer << "/" << s.windowPointer << "/"
        << s.frame1Pointer << ", crop view " << s.cropViewSize.width() << "x" << s.cropViewSize.height() << "}";
}

} // namespace mozario::test
