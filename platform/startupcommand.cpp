/*
 * Keeps one process-wide list of arguments, which setCommandLineArguments() replaces and Command()
 * quotes and joins afresh on every call, giving an empty string until it is set.
 */
#include "platform/startupcommand.h"

#include "imaging/nativepath.h"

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

QStringList argumentsFromNative(int argc, const char* const* argv)
{
    QStringList arguments;
    // Skips argv[0], the program's name; an argc of 0 or 1 gives an empty list.
    for (int i = 1; i < argc; ++i)
        arguments.append(imaging::pathFromNative(argv[i]));
    return arguments;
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
