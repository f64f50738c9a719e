// mozario-convert as a whole: the command line read, then the help, the
// version, the check mode or the batch.
#pragma once

#include <QStringList>

class QTextStream;

namespace mozario::convert {

// Runs the whole command: results to `out`, errors to `err`, a picture's lines
// in the order of the arguments whatever order the pictures are converted in.
// Returns the exit status (kExitConverted, kExitSomeFailed or kExitUsage).
int runConvert(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace mozario::convert
