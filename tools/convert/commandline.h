// What mozario-convert's command line asks for, as options.h reads it, and
// the exit statuses (GNU style: --help and --version on standard output with
// status 0, a wrong command line with status 2). Only data: the options, the
// output kinds and the batch all take it, and it takes none of them.
#pragma once

#include "encoder/color.h"
#include "making/choices.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mozario::convert {

using making::ColorCount;
using making::Fit;
using making::IconChoices;
using making::SourceView;

inline constexpr int kExitConverted = 0; // every picture converted
inline constexpr int kExitSomeFailed = 1; // at least one picture failed
inline constexpr int kExitUsage = 2; // the command line itself is wrong

inline constexpr char kProgramName[] = "mozario-convert";

// What is written for each picture: a Windows icon or cursor, a macOS icon
// file, or a folder (the Linux icon theme's hicolor set, the web's favicons,
// the app stores' Android res folder, iOS asset catalog and macOS .iconset),
// an X cursor or a Windows animated cursor. Each has its row in
// outputkinds.h.
enum class OutputFormat { Ico, Cur, Icns, Hicolor, Favicon, Android, Ios, Iconset, Xcursor, Ani, Msix, All };

struct CommandLine {
    IconChoices choices;
    OutputFormat format = OutputFormat::Ico; // --format, else from -o's extension
    bool icnsLegacy = false; // --icns-legacy
    std::optional<QString> name; // --name: the hicolor icon's and the manifest's name
    // --background: under the opaque icons of the favicon set, iOS and Android
    ColorValue background = rgbColor(0xFF, 0xFF, 0xFF);
    std::optional<QString> extract; // --extract DIR: the files named are icons to take apart
    std::optional<QString> output; // -o FILE
    std::optional<QString> preview; // --preview FILE.png
    bool check = false; // --check: the files named are icons to check
    bool force = false;
    bool quiet = false; // -q: nothing printed but the reasons of what failed
    bool help = false;
    bool version = false;
    int jobs = 0; // -j N: pictures converted at once; 0: one per core
    QStringList pictures;
    // --source N=PICTURE: the sizes drawn from pictures of their own, in
    // the order given.
    std::vector<std::pair<int, QString>> sources;
    // --frames A,B,...: the pictures of an animated cursor's frames, in
    // order (the first is also the one picture of `pictures`).
    QStringList frames;
    std::optional<int> delay; // --delay MS: every frame's time
    bool backgroundGiven = false; // --background was given (msix writes "transparent" without it)
};

// A command line that cannot be run; message() says why, in Japanese.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace mozario::convert
