// The process's command line, in the form the window's start-up reads it.
#pragma once

#include <QString>
#include <QStringList>

namespace mozario::platform {

// The command line as a Windows-style launcher would pass it: each argument in
// double quotes, joined by one blank; empty without arguments.
QString commandLineFromArguments(const QStringList& arguments);
// The arguments after the program's name, taken from the system's bytes so
// that a file name that is no UTF-8 still names its file
// (imaging::pathFromNative()).
QStringList argumentsFromNative(int argc, const char* const* argv);
// What Command() returns; set once by the program's entry (and by tests).
void setCommandLineArguments(const QStringList& arguments);
QString Command();

} // namespace mozario::platform
