#include "platform/startupcommand.h"

namespace mozario::platform {

namespace {

QStringList& commandLineArguments()
{
    static QStringList arguments;
    return arguments;
}

} // namespace

QString commandLineFromArguments(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments)
        quoted.append(QLatin1Char('"') + argument + QLatin1Char('"'));
    return quoted.join(QLatin1Char(' '));
}

void setCommandLineArguments(const QStringList& arguments)
{
    commandLineArguments() = arguments;
}

QString Command()
{
    return commandLineFromArguments(commandLineArguments());
}

} // namespace mozario::platform
