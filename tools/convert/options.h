// mozario-convert's options: one table of them (optionTable), from which the
// command line is read (parseCommandLine loops over it) and the help is made
// (helpText); and the version text. What the command line asks for and the
// exit statuses are in commandline.h.
#pragma once

#include "making/iconmaking.h"
#include "making/iconset.h"
#include "tools/convert/commandline.h"
#include "tools/convert/outputkinds.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace mozario::convert {

// The command line as it is being read (options.cpp).
struct OptionReading;

// An option's value as given; none for a flag, or an optional value left out.
using OptionValue = std::optional<QString>;

// One option: how it is spelt, what value it takes, the output kinds it
// belongs to, its help, and how it is applied to the command line being read.
// The manual page and the shell completion are held to this table by the
// tests.
struct Option {
    enum class Takes {
        Nothing, // a flag
        Value, // in the next argument, or after '=' in the long spelling
        OptionalValue, // the same, the next argument only when isValue() says so
    };

    const char* longName;
    const char* shortName = nullptr;
    Takes takes = Takes::Nothing;
    // The value's form in the help ("FILE", "[X,Y]"); none when its values are
    // fixed (values), which the help then lists ("crop|shrink").
    const char* valueForm = nullptr;
    // The values it takes, when they are fixed.
    QStringList (*values)() = nullptr;
    // For an optional value: true if `argument` (the next one) is its value.
    bool (*isValue)(const QString& argument) = nullptr;
    bool making = false; // makes icons: refused with --check and --extract
    bool shaping = false; // lays the shrunk view's picture: refused with --view crop
    // Taken only by the output kinds with this flag (OutputKind::legacyTypes ...).
    bool OutputKind::*onlyFor = nullptr;
    // Applies the option as spelt (`spelling`) with its value, if any, to the
    // command line being read. Throws UsageError for a value it does not take.
    void (*apply)(OptionReading& reading, const QString& spelling, const OptionValue& value) = nullptr;
    // The help, its lines separated by '\n'.
    const char* help = nullptr;
    // Spaces between the head and the help beyond those that bring the help to
    // its column: the heads with a Japanese value form have one more.
    int extraGap = 0;
};

// Every option, in the order of the help.
std::span<const Option> optionTable();

// The option as the help names it: "-o, --output FILE", "--view crop|shrink".
QString optionHead(const Option& option);

// Parses the arguments that follow the program's name. Throws UsageError.
CommandLine parseCommandLine(const QStringList& arguments);

QString helpText();
QString versionText();

} // namespace mozario::convert
