// mozario-convert's command line: the options, the conversion of each picture
// named on it, and what is reported.
#pragma once

#include "making/iconmaking.h"
#include "making/iconset.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class QTextStream;

namespace mozario::convert {

using making::ColorCount;
using making::IconChoices;
using making::SourceView;

inline constexpr int kExitConverted = 0;   // every picture converted
inline constexpr int kExitSomeFailed = 1;  // at least one picture failed
inline constexpr int kExitUsage = 2;       // the command line itself is wrong

inline constexpr char kProgramName[] = "mozario-convert";

struct CommandLine {
    IconChoices choices;
    std::optional<QString> output;   // -o FILE
    std::optional<QString> preview;  // --preview FILE.png
    bool check = false;              // --check: the files named are icons to check
    bool force = false;
    bool help = false;
    bool version = false;
    int jobs = 0;   // -j N: pictures converted at once; 0: one per core
    QStringList pictures;
};

// A command line that cannot be run; message() says why, in Japanese.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Parses the arguments that follow the program's name. Throws UsageError.
CommandLine parseCommandLine(const QStringList& arguments);

// Where a picture's icon goes without -o: beside it, the picture's name less
// its extension, plus ".ico" (".cur" for a cursor).
QString defaultOutputPath(const QString& picturePath, bool cursor = false);

// The icon file of one picture: the picture loaded (keeping what the chosen
// views draw) and made with `choices`; `palette` is the fixed palette
// (buildPalette), `threads` the cores its decoding and stretching may use
// (0: all). Throws imaging::PlatformError. It keeps no state between calls
// and shares none, so pictures may be converted on several threads at once.
QByteArray convertPicture(const QString& picturePath, const IconChoices& choices, const Palette& palette,
                          int threads = 0);

QString helpText();
QString versionText();

// Runs the whole command: results to `out`, errors to `err`, a picture's lines
// in the order of the arguments whatever order the pictures are converted in.
// Returns the exit status (kExitConverted, kExitSomeFailed or kExitUsage).
int runConvert(const QStringList& arguments, QTextStream& out, QTextStream& err);

// Asks a running runConvert() to start no further picture: the pictures
// under way are finished (their files are whole or not there), the rest are
// left, and the summary says how many were converted. Safe to call from a
// signal handler.
void requestStop() noexcept;

} // namespace mozario::convert
