// mozario-convert's output kinds, one row a format: how --format spells it,
// one file or a folder, the suffix of its default name, the sizes it allows
// and those it writes by default, the options that belong to it, how its
// entries are made from a picture (through making/), and which files of a
// folder are its own for --force. The options (options.cpp), the output
// names (outputs.cpp) and the conversion of a picture (conversion.cpp) read
// the rows instead of asking which format it is: a new output is one unit of
// making/ (what it makes from a picture) and one row here.
#pragma once

#include "encoder/palette.h"
#include "imaging/picture.h"
#include "making/choices.h"
#include "making/platformsets.h"
#include "tools/convert/commandline.h"
#include "tools/convert/preview.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace mozario::convert {

// One picture as an output kind makes its output from it: loaded, with its
// --source pictures, the sides it writes (writtenSides) and the name of its
// icons (--name, else the picture's name less its extension).
struct Making {
    const CommandLine& line;
    const QString& picturePath;
    const imaging::Picture& picture;
    const making::OwnSources& sources;
    std::vector<int> sides;
    QString name;
    const Palette& palette;
};

// What an output kind made of one picture: a one-file kind's bytes or a
// folder kind's files (their paths relative to it); and, with --preview, what
// the sheet shows of it, each named relative to the output (empty: the file
// itself).
struct Made {
    QByteArray file;
    std::vector<making::SetFile> files;
    std::vector<PreviewFile> previews;
};

struct OutputKind {
    OutputFormat format;
    const char* name; // as --format spells it
    // A folder, built beside its target and put in its place whole; else one
    // file.
    bool folder;
    // What follows the picture's name less its extension in the default
    // output; a file's suffix is also the extension of -o that chooses it.
    const char* suffix;
    bool cursor = false; // a cursor: --cursor chooses it, and its entries have a hot spot
    bool trueColorOnly = false; // alpha and full colour alone: --colors takes rgba only
    bool fixedSides = false; // its sides are those of its files: --sizes is refused
    // The options that only this kind and its like take.
    bool legacyTypes = false; // --icns-legacy
    bool namedIcons = false; // --name
    bool background = false; // --background
    // --source is refused: every file is drawn at a side of none of its own.
    bool noOwnSources = false;
    bool animated = false; // --frames and --delay: a cursor of frames
    // The sides --sizes may name (with the legacy types when `legacy`).
    std::vector<int> (*allowedSides)(bool legacy) = nullptr;
    // The sides written when --sizes is not given.
    std::vector<int> (*defaultSides)(const IconChoices& choices, bool legacy) = nullptr;
    // A side drawn from each picture besides those written (0: none).
    int alsoDrawn = 0;
    // Makes the output of one picture; its notes (a size enlarged, an SVG not
    // copied) go to `notes`, where those of its --source pictures already
    // are. Throws imaging::Failure.
    Made (*make)(const Making& making, QStringList& notes) = nullptr;
    // A folder kind: every file (its path inside the output) it may write of
    // icons named `name`, whatever the sizes: what --force replaces or takes
    // away in a folder that is there, all else in it being kept.
    QStringList (*ownFiles)(const QString& name) = nullptr;
};

// Every output kind, the default (ico) first.
std::span<const OutputKind> outputKinds();

const OutputKind& outputKind(OutputFormat format);

// The kind --format spells as `name`, if any.
const OutputKind* outputKindNamed(const QString& name);

// The one-file kind whose suffix ends `path` (any case), if any.
const OutputKind* outputKindOfExtension(const QString& path);

// "ico", "cur", ... as --format spells it.
QString formatName(OutputFormat format);

// The sides the output of `line` writes: --sizes, else the kind's default.
std::vector<int> writtenSides(const OutputKind& kind, const CommandLine& line);

// The choices of `line` with the sides its output draws from each picture
// (those written and the kind's alsoDrawn): what the loader keeps.
IconChoices drawnChoices(const OutputKind& kind, const CommandLine& line);

} // namespace mozario::convert
