#include "tools/convert/run.h"

#include "tools/convert/batch.h"
#include "tools/convert/checkmode.h"
#include "tools/convert/extract.h"
#include "tools/convert/options.h"

#include "imaging/nativepath.h"

#include <QFile>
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
    // Quiet: the output (the paths written, the listing of --check) goes
    // nowhere; the reasons of what failed still reach the error output.
    QFile nowhere(QStringLiteral("/dev/null"));
    QString dropped;
    QTextStream silent(&nowhere);
    if (line.quiet && !nowhere.open(QIODevice::WriteOnly))
        silent.setString(&dropped); // no /dev/null: kept here and dropped
    QTextStream& output = line.quiet ? silent : out;
    if (line.extract)
        return runExtract(line, output, err);
    return line.check ? runCheck(line, output, err) : runBatch(line, output, err);
}

} // namespace mozario::convert
