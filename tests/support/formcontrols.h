// The window's controls as a user reaches them: found by their names
// (form1.h's table) among the window's children, not through its members.
#pragma once

#include "platform/controls.h"

#include <QPushButton>

#include <array>

namespace mozario {
class Form1;
}

namespace mozario::test {

// Every control of `form`; a control that is missing fails the test and
// throws, so that no test goes on with a null control.
struct FormControls {
    explicit FormControls(const Form1& form);

    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    std::array<QPushButton*, 2> Command4;
    std::array<QPushButton*, 2> Command5;
    QPushButton* Command6;
    platform::PictureBox* Picture1;
    std::array<platform::PictureBox*, 2> Picture2;
    platform::Label* Label1;
    platform::Label* Label2;
    platform::Frame* Frame1;
};

inline FormControls controls(const Form1& form)
{
    return FormControls(form);
}

} // namespace mozario::test
