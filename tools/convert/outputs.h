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

// Writes the folder output `target` with `files` (paths relative to it) of
// `format`'s kind, its icons named `name`. A new folder is written whole or
// not at all: built beside the target under a hidden name and renamed to it
// once every file is down. With `replace`, a folder already at `target` keeps
// everything that is not its kind's own (OutputKind::ownFiles: other
// applications' icons, a site's pages): the files of `files` take the places
// of the same files of ours, those of ours that `files` no longer has are
// removed, and if any step fails what was there is put back. Refused (and
// nothing changed) when one of our files would take the place of something
// that is not one (a folder, a link), a folder on the way is a link or no
// folder, or a file to replace is one of `inputs`. Throws imaging::Failure.
void writeFolderWhole(const QString& target, const std::vector<making::SetFile>& files, OutputFormat format,
                      const QString& name, bool replace, const QStringList& inputs);

// The longest name (one part of a path, in the bytes the system sees) of
// `paths`.
qsizetype longestNameBytes(const QStringList& paths);

// Refuses (imaging::Failure: the name is too long) an output at `target` of
// `format`'s kind, its icons named `name`, whose names the system would not
// take: the target's own, that of its temporary file or hidden folder, or
// one of a folder's files. Looked at before the picture is read.
void checkNames(const QString& target, OutputFormat format, const QString& name);

// Removes beside `targets` (the outputs of one run, all of `format`'s kind)
// the temporary files or hidden folders that runs killed while they wrote
// them left: those whose names are exactly the ones such a run makes and
// whose process is no longer running. Nothing else is touched.
void removeLeftovers(const std::vector<QString>& targets, OutputFormat format);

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
