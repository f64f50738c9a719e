// What one picture gives in mozario-convert's batch: the picture and its
// --source pictures loaded (keeping what its output draws), the output of
// its kind made (outputkinds.h), written under the rules of outputs.h, and
// its notes. The pool (pool.h) runs it for every picture of the command
// line; convertPicture() is the same way to an icon file, for the tests and
// the benchmark.
#pragma once

#include "encoder/palette.h"
#include "imaging/loader.h"
#include "making/choices.h"
#include "tools/convert/commandline.h"
#include "tools/convert/outputkinds.h"
#include "tools/convert/pool.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace mozario::convert {

// The icon file of one picture: the picture loaded (keeping what the chosen
// views draw) and made with `choices`; `palette` is the fixed palette
// (buildPalette), `threads` the cores its decoding and stretching may use
// (0: all). Throws imaging::Failure. It keeps no state between calls
// and shares none, so pictures may be converted on several threads at once.
QByteArray convertPicture(const QString& picturePath, const IconChoices& choices, const Palette& palette,
                          int threads = 0);

// The same with the sizes of `sources` (--source) drawn from their own
// pictures; `notes` gets a line for each source that is not of its size and
// is fitted. A source that cannot be read fails the picture
// (imaging::Failure naming the source).
QByteArray convertPicture(const QString& picturePath, const IconChoices& choices,
                          const std::vector<std::pair<int, QString>>& sources, const Palette& palette, int threads,
                          QStringList* notes = nullptr);

// The pictures of one command line, converted one a call, on any thread.
class PictureConversion {
public:
    // `outputs`: each picture's output path; `inputs`: the canonical paths of
    // every file the run reads (never a target); `threads`: the cores each
    // picture may use for its own decoding and stretching.
    PictureConversion(const CommandLine& line, const std::vector<QString>& outputs, const QSet<QString>& inputs,
                      const Palette& palette, int threads);

    // Converts the picture turn.index(): its outcome, or nothing when its
    // file was handed on to the committer.
    std::optional<Outcome> operator()(Turn& turn) const;

private:
    // The output of one picture, its icons named `name`, its notes added to
    // `notes`.
    Made make(const QString& picturePath, const QString& name, QStringList& notes) const;

    const CommandLine& m_line;
    const OutputKind& m_kind;
    const std::vector<QString>& m_outputs;
    const QSet<QString>& m_inputs;
    const Palette& m_palette;
    const int m_threads;
    const std::vector<int> m_sides; // what the output writes
    const IconChoices m_drawn; // the choices with every side drawn
    // What the loader keeps of each picture, and so what it reads in bands.
    const imaging::LoadOptions m_loadOptions;
};

} // namespace mozario::convert
