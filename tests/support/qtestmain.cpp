// main() for the project's GoogleTest programs that need Qt: a QApplication
// set up like the program's own (initApplication), then every test.
#include "platform/application.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // ctest sets the platform; a test program started by hand runs offscreen
    // as well rather than aborting without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    mozario::platform::initApplication(app);
    return RUN_ALL_TESTS();
}
