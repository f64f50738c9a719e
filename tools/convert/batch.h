// mozario-convert's batch: every picture of the command line converted
// (conversion.h) by the pool (pool.h), side by side on as many threads as -j
// allows and as many at once as fit a memory budget (by the loader's own
// estimate, imaging/estimate.h); the pictures that write one file take
// turns; each picture's lines come out in the order of the arguments; then
// the summary and the preview sheet. SIGINT and SIGTERM stop it promptly
// (requestStop, pool.h).
#pragma once

#include "tools/convert/commandline.h"
#include "tools/convert/pool.h"

class QTextStream;

namespace mozario::convert {

// Converts every picture of line.pictures: written files to `out`, failures
// to `err`, then the summary and the preview sheet, if asked for.
// kExitConverted when every picture was converted (and the preview written),
// else kExitSomeFailed. When a stop left pictures still being read (a
// stalled read), it ends the program with that status once the summary and
// the preview are written.
int runBatch(const CommandLine& line, QTextStream& out, QTextStream& err);

} // namespace mozario::convert
