// mozario-convert --check: the icon and cursor files named are read, not
// written; each one's entries, defects and notes are listed
// (tools/convert/icocheck.h), and --preview draws their entries.
#pragma once

#include "tools/convert/options.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QTextStream;

namespace mozario::convert {

// The bytes of an icon file to be read (a folder, an unreadable or an
// oversized file refused); throws imaging::Failure.
QByteArray readIconFile(const QString& path);

// readIconFile() on a thread of its own, so that a signal (stopRequested(),
// pool.h) stops the wait for a file that never answers (on a mount that
// stopped): nothing then, and the reading thread, still held, ends with the
// program. Throws as readIconFile() does.
std::optional<QByteArray> readIconFileUnlessStopped(const QString& path);

// Checks every file of line.pictures: listings to `out`, files that cannot be
// read to `err`, then the summary. kExitSomeFailed if any file has a defect,
// cannot be read, or the preview cannot be written; else kExitConverted.
int runCheck(const CommandLine& line, QTextStream& out, QTextStream& err);

} // namespace mozario::convert
