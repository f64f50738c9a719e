/*
 * Parses the arguments once, then lets exactly one mode answer them, and that mode's result
 * becomes the exit status; arguments that do not parse end in kExitUsage before any mode starts.
 */
#include "tools/convert/run.h"

#include "tools/convert/batch.h"
#include "tools/convert/checkmode.h"
#include "tools/convert/extract.h"
#include "tools/convert/options.h"

#include "imaging/nativepath.h"

#include <QTextStream>

namespace mozario::convert {

int runConvert(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString program = QString::fromLatin1(kProgramName);
    CommandLine line;
    try {
        line = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        err << program << ": " << imaging::displayPath(error.message()) << '\n'
            << QStringLiteral("使い方は %1 --help で表示できます。").arg(program) << '\n';
        err.flush();
        return kExitUsage;
    }
    // The order of the tests is the precedence: with help and version both set, only the help is
    // printed.
    if (line.help) {
        out << helpText();
        out.flush();
        return kExitConverted;
    }
    if (line.version) {
        out << versionText();
        out.flush();
        return kExitConverted;
    }
    if (line.extract)
        return runExtract(line, out, err);
    return line.check ? runCheck(line, out, err) : runBatch(line, out, err);
}

} // namespace mozario::convert
