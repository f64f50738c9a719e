// Where mozario-convert writes, and what it will not write over: the name of
// a picture's output, one key for one file however its path is spelt, the
// rules that keep a run from replacing an input, a file it wrote itself, or,
// without --force, any file that is there, folders written whole or not at
// all, and the preview sheet written under the same rules.
#pragma once

#include "imaging/failure.h"
#include "making/platformsets.h"
#include "tools/convert/commandline.h"
#include "tools/convert/preview.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

class QTextStream;

namespace mozario::convert {

// Where a picture's icon goes without -o: beside it, the picture's name less
// its extension, plus ".ico" (".cur" for a cursor).
QString defaultOutputPath(const QString& picturePath, bool cursor = false);

// Where a picture's output goes without -o: as above with the suffix of the
// format's output kind (outputkinds.h): ".icns" for the macOS icon, and for
// the folders "-hicolor" or "-favicon".
QString defaultOutputPath(const QString& picturePath, OutputFormat format);

// The picture's file name without its folder and extension ("icon" if that
// leaves nothing).
QString pictureStem(const QString& picturePath);

// Writes the folder `target` with `files` (paths relative to it) whole or not
// at all: the folder is built beside the target under a hidden name and
// renamed to it once every file is down. With `replace`, a folder already at
// `target` is swapped out and removed; it must hold nothing but what
// `format` writes (its output kind's owns(), so that a user's own files are
// never taken with it) and none of `inputs`. Throws imaging::Failure.
void writeFolderWhole(const QString& target, const std::vector<making::SetFile>& files, OutputFormat format,
                      bool replace, const QStringList& inputs);

// The canonical path of a file that is there; empty if there is none.
QString canonicalPath(const QString& path);

// True if there is a file or a link (even a dangling one) at `path`.
bool pathExists(const QString& path);

// One file whatever the spelling of its path: the canonical path of a file
// that exists, else that of its folder with the name.
QString outputKey(const QString& path);

// The canonical paths of those of `paths` that are there.
QSet<QString> existingFiles(const QStringList& paths);

// Every file the run reads: the pictures, the --source pictures and the
// --frames pictures.
QStringList runInputs(const CommandLine& line);

// Refuses (imaging::Failure, whose reason names the target as `what`) a target
// that would replace `source` (the file it is made from; may be empty) or any
// other input of the run (`inputs`, canonical paths: existingFiles()), an
// output of this run, or, without `force`, any file that is there.
void checkTarget(const QString& target, const QString& source, const QSet<QString>& inputs,
                 const QSet<QString>& writtenThisRun, bool force, const QString& what);

// Writes the preview sheet of `files` to line.preview under the rules above;
// false (and the reason reported) when it cannot be written.
bool writePreview(const CommandLine& line, const std::vector<PreviewFile>& files, const QSet<QString>& writtenThisRun,
                  QTextStream& out, QTextStream& err);

} // namespace mozario::convert
