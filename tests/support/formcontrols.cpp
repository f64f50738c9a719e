/*
 * Fills each FormControls pointer through one typed, recursive findChild on the control's object
 * name, where an element of a control array carries its index as a suffix, so Command4[1] is
 * looked up as "Command4_1".
 */
#include "tests/support/formcontrols.h"

#include "window/form1.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mozario::test {

namespace {

template <typename Control> Control* find(const Form1& form, const char* name)
{
    auto* control = form.findChild<Control*>(QString::fromLatin1(name));
    // findChild also gives null when the name fits but the class does not, so a control that
    // changed its type ends here too. The throw leaves the FormControls constructor before a null
    // pointer can be stored.
    if (control == nullptr) {
        ADD_FAILURE() << "the window has no control named " << name;
        throw std::runtime_error(std::string("no control named ") + name);
    }
    return control;
}

} // namespace

FormControls::FormControls(const Form1& form)
    : Command1(find<QPushButton>(form, "Command1")),
      Command2(find<QPushButton>(form, "Command2")),
      Command3(find<QPushButton>(form, "Command3")),
      Command4{find<QPushButton>(form, "Command4_0"), find<QPushButton>(form, "Command4_1")},
      Command5{find<QPushButton>(form, "Command5_0"), find<QPushButton>(form, "Command5_1")},
      Command6(find<QPushButton>(form, "Command6")),
      Picture1(find<platform::PictureBox>(form, "Picture1")),
      Picture2{find<platform::PictureBox>(form, "Picture2_0"), find<platform::PictureBox>(form, "Picture2_1")},
      Label1(find<platform::Label>(form, "Label1")),
      Label2(find<platform::Label>(form, "Label2")),
      Frame1(find<platform::Frame>(form, "Frame1"))
{}

} // namespace mozario::test
