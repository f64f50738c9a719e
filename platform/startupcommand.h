// The process's command line, in the form the window's start-up reads it.
#pragma once

#include <QString>
#include <QStringList>

namespace mozario::platform {

// The command line as a Windows-style launcher would pass it: each argument in
// double quotes, joined by one blank; empty without arguments.
QString commandLineFromArguments(const QStringList& arguments);
// What Command() returns; set once by the program's entry (and by tests).
void setCommandLineArguments(const QStringList& arguments);
QString Command();

} // namespace mozario::platform
