/*
 * Reads the parts of the window that a refused command must leave alone into plain values, and
 * turns a mismatch between two such readings into text. A test calls windowState before and after
 * the action; the comparison itself is the struct's own ==, and differences and PrintTo only
 * explain its result. The control lookup goes through FormControls, which throws when a control is
 * missing.
 */
#include "tests/support/windowstate.h"

#include "platform/controls.h"
#include "tests/support/formcontrols.h"
#include "window/form1.h"

#include <sstream>

namespace mozario::test {

WindowState windowState(const Form1& form)
{
    const FormControls c(form);
    // The values go in by position, so their order must stay that of WindowState's members. The
    // three pointer kinds are all int: two of them swapped would still compile.
    return WindowState{c.Picture2[0]->Picture().Handle(),
                       c.Picture2[0]->surface().persistentImage(),
                       c.Picture2[1]->surface().persistentImage(),
                       c.Picture1->surface().persistentImage(),
                       c.Frame1->MouseIcon().Handle(),
                       c.Label1->BackColor(),
                       c.Label2->Caption(),
                       c.Picture1->MousePointer(),
                       form.MousePointer(),
                       c.Frame1->MousePointer(),
                       c.Picture2[0]->size()};
}

std::string differences(const WindowState& before, const WindowState& after)
{
    std::ostringstream out;
    if (before.picture != after.picture)
        out << "the picture shown changed; ";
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
    // One text covers three pointers; PrintTo tells them apart, in the order zoom view, window,
    // Frame1.
    if (before.zoomPointer != after.zoomPointer || before.windowPointer != after.windowPointer
        || before.frame1Pointer != after.frame1Pointer)
        out << "a pointer kind changed; ";
    if (before.cropViewSize != after.cropViewSize)
        out << "the crop view's size changed; ";
    return out.str();
}

// GoogleTest finds this function by its argument type when an assertion on two states fails. The
// images are not printed, so states that read alike may still differ in their pixels.
void PrintTo(const WindowState& s, std::ostream* os)
{
    *os << "{picture " << s.picture << ", icon " << s.icon << ", swatch " << s.swatch << ", mark \""
        << s.transparencySwitch.toStdString() << "\", pointers " << s.zoomPointer << "/" << s.windowPointer << "/"
        << s.frame1Pointer << ", crop view " << s.cropViewSize.width() << "x" << s.cropViewSize.height() << "}";
}

} // namespace mozario::test
