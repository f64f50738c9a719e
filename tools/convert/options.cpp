/*
 * Turns the program's arguments into a CommandLine, and writes the help from the same table that
 * drives the reading. The arguments are walked once, each option's table row storing its value in
 * an OptionReading, and whatever depends on several options waits until that walk is over, so
 * options may come in any order. Then the --files-from lists are put among the pictures, and the
 * line is held either to the rules of --check and --extract or to those of a conversion, which
 * also settles the output format first because the later rules look it up. A value or combination
 * that is refused leaves as a UsageError carrying its message.
 */
#include "tools/convert/options.h"

#include "mozario_version.h"

#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "imaging/filesystem.h"
#include "imaging/frames.h"
#include "imaging/nativepath.h"
#include "imaging/reasons.h"
#include "making/platformsets.h"
#include "tools/convert/outputs.h"

#include <QDir>
#include <QPoint>
#include <QPointF>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace mozario::convert {

// The command line as it is being read: what the options chose so far, and
// what the rules after the last argument look at.
struct OptionReading {
    // The part that parseCommandLine() hands back; the other members serve only the reading and
    // are dropped with it. Some of its values are provisional until settleConversion() has run,
    // the format and the transparent colour among them.
    CommandLine line;
    // Empty when the option was not given, which is what lets --cursor or the extension of -o
    // decide instead; line.format alone could not tell a default from a choice.
    std::optional<OutputFormat> format; // --format
    // Kept as text because the sides allowed depend on the output kind and on --icns-legacy,
    // either of which may follow it on the line. A second --sizes replaces the first.
    std::optional<QString> sizes; // --sizes, read once the format is known
    // Being set also tells that --colors was given at all, so that an output in true colour alone
    // can refuse 256 but quietly change the default.
    std::optional<QString> colors; // --colors as given, for the message that refuses it
    // The options given, each once, in the table's order.
    std::vector<const Option*> given;
    // The options given that --check and --extract cannot go with, as they
    // were spelt.
    QStringList makingOptions;
    // The options that lay the shrunk view's picture, which the crop view
    // does not take.
    QStringList shapeOptions;
    // --files-from: each list ('-' for standard input) with the number of
    // pictures named before it, where its paths go; read once the
    // separator (--null) is known.
    std::vector<std::pair<qsizetype, QString>> fileLists;
    // Holds for every list on the line, also for those named before it, since no list is read
    // until all arguments have been.
    bool nullSeparated = false; // --null

    // True if the option was given in either spelling: the rows are compared by their long name,
    // so "--output" finds a -o too, while asking for "-o" finds nothing. It is needed where the
    // stored value cannot tell, as with --transparent none, which leaves an empty optional.
    bool wasGiven(const char* longName) const
    {
        // The string_view makes this a comparison of the text; two plain char pointers would be
        // compared by address.
        return std::any_of(given.begin(), given.end(),
                           [longName](const Option* option) { return option->longName == std::string_view(longName); });
    }
};

namespace {

const QString kProgram = QString::fromLatin1(kProgramName);

constexpr int kMaxJobs = 1024;

// The frames that --frames may name, as many as an animated picture may
// have, and the longest --delay (a minute).
constexpr int kMaxFrames = imaging::FrameLimits{}.maxFrames;
constexpr int kMaxDelayMs = 60'000;

// The column at which the help of every option starts; a head that leaves
// less than two spaces before it has the help on the next line.
constexpr int kHelpColumn = 27;

// "a、b か c": values as the messages list them.
QString choiceList(const QStringList& values)
{
    // value(0) gives an empty string for an empty list, where first() would need an element.
    if (values.size() < 2)
        return values.value(0);
    // The last value is set apart by its own word: 256, 16 and rgba become "256、16 か rgba", and
    // crop and shrink become "crop か shrink" with no comma.
    return values.mid(0, values.size() - 1).join(QStringLiteral("、")) + QStringLiteral(" か ") + values.last();
}

// Spellings with the values they stand for, in the order in which the help and the messages list
// them. N has to match the number of pairs written: a larger one would add a pair whose spelling
// is null.
template <typename T, std::size_t N> using Spellings = std::array<std::pair<const char*, T>, N>;

// The help's value lists and the messages both come from here, so a spelling added to one of the
// tables below shows up in both without further work.
template <typename T, std::size_t N> QStringList spellingsOf(const Spellings<T, N>& spellings)
{
    QStringList names;
    for (const auto& [spelling, value] : spellings)
        names.append(QString::fromLatin1(spelling));
    return names;
}

// The value must match a spelling exactly, case included: "rgba" is found and "RGBA" is not.
// Nothing is thrown here; the callers turn an empty result into a message that names their option.
template <typename T, std::size_t N> std::optional<T> spelt(const Spellings<T, N>& spellings, const QString& value)
{
    for (const auto& [spelling, named] : spellings) {
        if (value == QLatin1String(spelling))
            return named;
    }
    return std::nullopt;
}

// These three tables are the one place where the spellings of --view, --colors and --fit are
// written down: spelt() reads them for parsing, spellingsOf() for the help and the messages.
constexpr Spellings<SourceView, 2> kViews = {{{"crop", SourceView::Crop}, {"shrink", SourceView::Shrink}}};
constexpr Spellings<ColorCount, 3> kColors
    = {{{"256", ColorCount::Colors256}, {"16", ColorCount::Colors16}, {"rgba", ColorCount::Rgba}}};
constexpr Spellings<Fit, 3> kFits = {{{"contain", Fit::Contain}, {"cover", Fit::Cover}, {"squeeze", Fit::Squeeze}}};

// The names in the order of outputKinds(). The --format row holds this function rather than a
// list, so the help and the refusal of an unknown format follow the output kinds as they are.
QStringList formatNames()
{
    QStringList names;
    for (const OutputKind& kind : outputKinds())
        names.append(QString::fromLatin1(kind.name));
    return names;
}

// A misspelt view is refused rather than replaced by the default, and the message shows the
// choices with what was typed. parseFit() works the same way.
SourceView parseView(const QString& value)
{
    if (const std::optional<SourceView> view = spelt(kViews, value))
        return *view;
    throw UsageError(
        QStringLiteral("--view には %1 を指定してください（指定: %2）").arg(choiceList(spellingsOf(kViews)), value));
}

// Reads a single depth. Its message speaks of commas all the same, because parseColors() calls it
// for each part of the list.
ColorCount parseColor(const QString& value)
{
    if (const std::optional<ColorCount> depth = spelt(kColors, value))
        return *depth;
    throw UsageError(QStringLiteral("--colors には %1 を（いくつかならコンマで区切って）指定してください（指定: %2）")
                         .arg(choiceList(spellingsOf(kColors)), value));
}

// "rgba,256,16": one depth or several, each once.
std::vector<ColorCount> parseColors(const QString& value)
{
    // Never returned empty: splitting even an empty text gives one part, which parseColor()
    // refuses, and the --colors row relies on that when it takes the first depth. The order is
    // kept as given.
    std::vector<ColorCount> depths;
    // Empty parts are kept by the split, so "256," is refused for its empty second part instead of
    // passing as 256. Spaces around a part are dropped, so "rgba, 256" is taken.
    for (const QString& part : value.split(QLatin1Char(','))) {
        const ColorCount depth = parseColor(part.trimmed());
        if (std::find(depths.begin(), depths.end(), depth) != depths.end())
            throw UsageError(QStringLiteral("--colors に %1 が2回あります").arg(part.trimmed()));
        depths.push_back(depth);
    }
    return depths;
}

Fit parseFit(const QString& value)
{
    if (const std::optional<Fit> fit = spelt(kFits, value))
        return *fit;
    throw UsageError(
        QStringLiteral("--fit には %1 を指定してください（指定: %2）").arg(choiceList(spellingsOf(kFits)), value));
}

// "12.5" or "12.5%": the share of each side left empty, 0 <= PCT < 50.
double parsePadding(const QString& value)
{
    // One percent sign at the end is dropped, so "12.5" and "12.5%" give the same 12.5; with
    // "12.5%%" one sign is left over and the number is refused.
    QString number = value.trimmed();
    if (number.endsWith(QLatin1Char('%')))
        number.chop(1);
    bool ok = false;
    const double percent = number.toDouble(&ok);
    // isfinite() is needed beside the range: NaN is neither below zero nor at or above the limit,
    // so the two comparisons alone would let it pass. Zero is taken, the limit itself is not.
    if (!ok || !std::isfinite(percent) || percent < 0.0 || percent >= making::kMaxPaddingPercent) {
        throw UsageError(QStringLiteral("--padding には 0 以上 %1 未満の百分率を指定してください（指定: %2）")
                             .arg(making::kMaxPaddingPercent)
                             .arg(value));
    }
    return percent;
}

// The sides that some output can have (that --source may name).
std::vector<int> everySide()
{
    // A wide first test for --source, made while the arguments are still being read and the format
    // may be unknown. settleConversion() later holds each source to the sides that are really
    // written.
    std::vector<int> sides;
    for (const OutputKind& kind : outputKinds()) {
        // Kinds that draw every size from the picture itself add no sides, since a source for one
        // of theirs could not be used.
        if (kind.noOwnSources)
            continue;
        // Asked with the legacy sizes included, because --icns-legacy may still follow on the
        // line; without them a --source for a legacy size would depend on the order of the
        // options.
        for (int side : kind.allowedSides(true)) {
            if (std::find(sides.begin(), sides.end(), side) == sides.end())
                sides.push_back(side);
        }
    }
    // The kinds bring their sides in their own order and overlap one another, so the union is
    // sorted for the message that lists it.
    std::sort(sides.begin(), sides.end());
    return sides;
}

// Joins the sides for the messages of parseSizes() and parseSource(), in the order it is handed
// them.
QString sidesList(const std::vector<int>& allowed)
{
    QStringList sides;
    for (int side : allowed)
        sides.append(QString::number(side));
    return sides.join(QStringLiteral(", "));
}

// "16,32,48": sizes from the sides `allowed`, each once.
std::vector<int> parseSizes(const QString& value, const std::vector<int>& allowed)
{
    // Filled in the order given on the command line, without sorting.
    std::vector<int> sizes;
    for (const QString& part : value.split(QLatin1Char(','))) {
        bool ok = false;
        const int side = part.trimmed().toInt(&ok);
        // An empty part, a word and a number too large for an int all leave ok false, so they get
        // the same message as a number that is not on offer.
        if (!ok || std::find(allowed.begin(), allowed.end(), side) == allowed.end()) {
            throw UsageError(
                QStringLiteral("--sizes の「%1」は作れる大きさではありません（%2 から選び、コンマで区切ってください）")
                    .arg(part, sidesList(allowed)));
        }
        // Compared as numbers, not as text: "16,016" is refused as 16 given twice.
        if (std::find(sizes.begin(), sizes.end(), side) != sizes.end())
            throw UsageError(QStringLiteral("--sizes に %1 が2回あります").arg(side));
        sizes.push_back(side);
    }
    return sizes;
}

// "N=PICTURE": size N drawn from PICTURE.
std::pair<int, QString> parseSource(const QString& value)
{
    // Split at the first '=', so a picture's name may hold more of them: "16=a=b.png" draws size
    // 16 from "a=b.png".
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    bool ok = false;
    // ok stays false unless something stands before the '=', so a value without one (-1) and
    // "=a.png" (0) are both refused below along with a size that is no number.
    const int side = equals > 0 ? value.left(equals).trimmed().toInt(&ok) : 0;
    // The second test refuses "16=", which has a size but no picture after it.
    if (!ok || equals + 1 >= value.size()) {
        throw UsageError(
            QStringLiteral("--source には 大きさ=画像ファイル（例 16=小さい絵.png）を指定してください（指定: %1）")
                .arg(value));
    }
    const std::vector<int> sides = everySide();
    if (std::find(sides.begin(), sides.end(), side) == sides.end()) {
        throw UsageError(QStringLiteral("--source の大きさ %1 は作れる大きさではありません（%2 から選んでください）")
                             .arg(side)
                             .arg(sidesList(sides)));
    }
    // The picture's name is kept character for character, spaces included, and is not looked up
    // here; only the size was trimmed.
    return {side, value.mid(equals + 1)};
}

// The shape of a point, two numbers with a comma between them ("5,3",
// "5.5,3", "-1,40"): what --cursor takes as its value when it comes as the
// next argument; parseHotSpot() then refuses one that is not a hot spot.
bool looksLikeHotSpot(const QString& value)
{
    // Deliberately wider than parseHotSpot(): "-1,40" is taken as the value so that it is refused
    // with the hot spot's own message, not as an unknown option. "a.png" has one part and
    // "a,b.png" has parts that are no numbers, so both stay pictures. A picture really named "5,3"
    // can be given as "./5,3" or after "--".
    const QStringList parts = value.split(QLatin1Char(','));
    return parts.size() == 2 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
               bool number = false;
               part.trimmed().toDouble(&number);
               return number;
           });
}

// "X,Y" with 0 <= X, Y < 32 (whole numbers alone when `whole`), or nothing.
std::optional<QPointF> gridPoint(const QString& value, bool whole)
{
    // Shared by --cursor and --pick, which differ only in `whole`. An empty result means any
    // failure (wrong count, no number, out of range); each caller has its own message for it.
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    double coordinates[2] = {0.0, 0.0};
    for (qsizetype i = 0; i < 2; ++i) {
        bool ok = false;
        const QString part = parts.at(i).trimmed();
        coordinates[i] = whole ? part.toInt(&ok) : part.toDouble(&ok);
        // The upper end is excluded: on a side of 32, 31.9 is inside and 32 is not. As with
        // --padding, isfinite() keeps out NaN, which both comparisons would let through.
        if (!ok || !std::isfinite(coordinates[i]) || coordinates[i] < 0.0
            || coordinates[i] >= static_cast<double>(kIconSide))
            return std::nullopt;
    }
    return QPointF(coordinates[0], coordinates[1]);
}

// "X,Y": a point of the 32x32 grid, whole numbers 0 <= X, Y < 32.
QPoint parseHotSpot(const QString& value)
{
    const std::optional<QPointF> point = gridPoint(value, true);
    if (!point) {
        throw UsageError(QStringLiteral("--cursor には X,Y（ホットスポットの 32×32 のマス目、それぞれ 0 以上 %1 "
                                        "未満の整数）を指定してください（指定: %2）")
                             .arg(kIconSide)
                             .arg(value));
    }
    // toPoint() rounds to the nearest whole number, which changes nothing here because gridPoint()
    // took whole numbers alone. A fraction such as 31.5 would become 32 and fall off the grid.
    return point->toPoint();
}

// Gives 0 to 15, or -1 for anything else. Only the ASCII digits and letters count, so full-width
// digits, which Unicode also classes as digits, are refused.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "RRGGBB" (optionally after '#'), written red-green-blue.
std::optional<ColorValue> hexColor(const QString& value)
{
    // A single '#' is dropped, then exactly six digits must remain: the three-digit short form and
    // "##c0c0c0" are both refused.
    const QString digits = value.startsWith(QLatin1Char('#')) ? value.mid(1) : value;
    int channels[3] = {0, 0, 0};
    bool valid = digits.size() == 6;
    for (int i = 0; valid && i < 6; ++i) {
        const int d = hexDigit(digits.at(i));
        valid = d >= 0;
        // Two digits go to each channel: for "c0" the first gives 12 and the second 12 * 16 + 0 =
        // 192. A character that is no digit adds its -1 too, but it ends the loop, and the
        // channels are then thrown away.
        channels[i / 2] = channels[i / 2] * 16 + d;
    }
    if (!valid)
        return std::nullopt;
    return rgbColor(channels[0], channels[1], channels[2]);
}

// "RRGGBB" or "none".
std::optional<ColorValue> parseTransparent(const QString& value)
{
    // An empty result is a valid choice here, no transparency, and not a failure, which throws
    // instead. So settleConversion() asks wasGiven() whether the option was used, not the value.
    if (value == QLatin1String("none"))
        return std::nullopt;
    const std::optional<ColorValue> color = hexColor(value);
    if (!color) {
        throw UsageError(
            QStringLiteral("--transparent には RRGGBB（16進数6桁、例 c0c0c0）か none を指定してください（指定: %1）")
                .arg(value));
    }
    return color;
}

ColorValue parseBackground(const QString& value)
{
    // Unlike --transparent, "none" is no value here: it is no colour in hex digits, so it is
    // refused with the rest.
    const std::optional<ColorValue> color = hexColor(value);
    if (!color) {
        throw UsageError(
            QStringLiteral("--background には RRGGBB（16進数6桁、例 ffffff）を指定してください（指定: %1）")
                .arg(value));
    }
    return *color;
}

OutputFormat parseFormat(const QString& value)
{
    // The lookup gives null for an unknown name. A known one is stored in OptionReading rather
    // than in the line, because --cursor and -o still have to be weighed against it.
    if (const OutputKind* kind = outputKindNamed(value))
        return kind->format;
    throw UsageError(
        QStringLiteral("--format には %1 を指定してください（指定: %2）").arg(choiceList(formatNames()), value));
}

// A name for the icon files: a file name without a folder. (How long it may
// be depends on the format, which is looked at once it is known.)
QString parseName(const QString& value)
{
    if (value.isEmpty())
        throw UsageError(QStringLiteral("--name には空でない名前を指定してください"));
    // These two would pass every other test and yet name a folder, not a file in it.
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw UsageError(
            QStringLiteral("--name には . と .. のほかの名前を指定してください（フォルダーを指す名前です）"));
    if (value.contains(QLatin1Char('/')))
        throw UsageError(QStringLiteral("--name には / を含まないファイル名を指定してください（指定: %1）").arg(value));
    // A path handed to the system ends at its first NUL, so a name with one would stand for a
    // shorter name than it shows.
    if (value.contains(QChar(u'\0')))
        throw UsageError(QStringLiteral("--name には NUL 文字を含まない名前を指定してください"));
    if (value.startsWith(QLatin1Char('-')))
        throw UsageError(
            QStringLiteral("--name には - で始まらない名前を指定してください（オプションと紛れます。指定: %1）")
                .arg(value));
    return value;
}

// "X,Y": a position in the zoom view's scale units, 0 <= X, Y < 32.
QPointF parsePick(const QString& value)
{
    const std::optional<QPointF> point = gridPoint(value, false);
    if (!point) {
        throw UsageError(
            QStringLiteral(
                "--pick には X,Y（ズーム表示のマス目、それぞれ 0 以上 %1 未満）を指定してください（指定: %2）")
                .arg(kIconSide)
                .arg(value));
    }
    return *point;
}

// A file or folder to write: not empty.
QString parsePath(const QString& spelling, const QString& value, const char* what)
{
    // `spelling` is the option as typed, so the message says -o or --output as the user did. An
    // empty value can reach this point through "--output=" or an empty argument. Whether the path
    // exists or can be written is not looked at here.
    if (value.isEmpty())
        throw UsageError(QStringLiteral("%1 には%2が必要です").arg(spelling, QString::fromUtf8(what)));
    return value;
}

int parseJobs(const QString& spelling, const QString& value)
{
    bool ok = false;
    // A fraction, a trailing letter or a number too large for an int leaves ok false, so none of
    // them is cut down to a count that seems valid.
    const int jobs = value.toInt(&ok);
    if (!ok || jobs < 1 || jobs > kMaxJobs)
        throw UsageError(QStringLiteral("%1 には 1 以上 %2 以下の数を指定してください（指定: %3）")
                             .arg(spelling)
                             .arg(kMaxJobs)
                             .arg(value));
    return jobs;
}

// "A.png,B.png,...": the frames' pictures, in order.
QStringList parseFrames(const QString& value)
{
    // The comma alone separates, with no way to escape it, so a picture with a comma in its name
    // cannot be a frame. Unlike with --sizes and --colors the parts are not trimmed: a space after
    // a comma belongs to the name.
    const QStringList frames = value.split(QLatin1Char(','));
    // Catches an empty value, a doubled comma and a comma at either end, each of which leaves an
    // empty part.
    if (std::any_of(frames.begin(), frames.end(), [](const QString& frame) { return frame.isEmpty(); })) {
        throw UsageError(
            QStringLiteral("--frames には画像ファイルをコンマで区切って並べてください（指定: %1）").arg(value));
    }
    if (frames.size() > kMaxFrames)
        throw UsageError(QStringLiteral("--frames のコマが多すぎます（%1 コマまで、指定: %2 コマ）")
                             .arg(kMaxFrames)
                             .arg(frames.size()));
    return frames;
}

int parseDelay(const QString& value)
{
    bool ok = false;
    const int delay = value.toInt(&ok);
    if (!ok || delay < 1 || delay > kMaxDelayMs)
        throw UsageError(QStringLiteral("--delay には 1 以上 %1 以下のミリ秒を指定してください（指定: %2）")
                             .arg(kMaxDelayMs)
                             .arg(value));
    return delay;
}

// The paths of the list `list` ('-': standard input), one a line or, when
// `nullSeparated`, each ended by a NUL; empty ones are skipped.
QStringList readFileList(const QString& list, bool nullSeparated)
{
    QByteArray bytes;
    // Here '-' is standard input, whereas a lone '-' among the arguments is kept as a picture's
    // name.
    if (list == QLatin1String("-")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("--files-from: 標準入力を読めませんでした"));
        // Reads until the end of the input. insertFileLists() goes from the last list to the
        // first, so if several lists are '-', the one named last gets a pipe's whole content.
        // Closing a QFile opened on stdin leaves stdin itself open.
        bytes = input.readAll();
    } else {
        struct stat info {};
        imaging::NativeFile file(list);
        // The path is looked up before it is opened so that a missing list, a folder and a file
        // that cannot be opened each get their own reason. Only a folder is refused for its type;
        // a named pipe may serve as a list.
        if (!imaging::statPath(list, info))
            throw UsageError(QStringLiteral("--files-from %1: %2").arg(list, imaging::reasons::notFound()));
        if (S_ISDIR(info.st_mode))
            throw UsageError(QStringLiteral("--files-from %1: フォルダーはファイルの一覧ではありません").arg(list));
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("--files-from %1: %2").arg(list, imaging::reasons::cannotOpen()));
        bytes = file.readAll();
    }
    QStringList paths;
    // A list that ends with its separator, as "a.png\nb.png\n" does, gives an empty last part,
    // which is skipped. Nothing is trimmed: spaces at the ends of a line belong to the name.
    for (const QByteArray& path : bytes.split(nullSeparated ? '\0' : '\n')) {
        if (!path.isEmpty())
            paths.append(imaging::pathFromNative(path));
    }
    return paths;
}

using Takes = Option::Takes;

// One row per option, read by readArguments(), settleConversion() and the help, which lists them
// in this order. `making` bars a row from --check and --extract, `shaping` from --view crop, and
// `onlyFor` points at the OutputKind flag that a format needs. A row that takes a value may use *v
// unchecked, because readArguments() never applies it without one. A repeated option is applied
// again, so the later value wins, except for --source and --files-from, which add up.
constexpr Option kOptions[] = {
    {
        .longName = "--format",
        .takes = Takes::Value,
        .values = formatNames,
        .making = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.format = parseFormat(*v); },
        .help = "出力の形式: ico は Windows のアイコン、cur はカーソル、icns は macOS の\n"
                "アイコン、hicolor は Linux のアイコンテーマのフォルダー（NxN/apps/名前.png）、\n"
                "favicon はウェブの favicon.ico、PNG、site.webmanifest、favicon.html のフォルダー、\n"
                "android は Android のランチャーアイコンの res フォルダー（アダプティブアイコンの\n"
                "前景・モノクロ・XML と丸・四角の従来のアイコン、Play ストアの 512 の PNG）、\n"
                "ios は iOS の AppIcon.appiconset（Contents.json とアルファなしの PNG）、\n"
                "iconset は macOS の 名前.iconset フォルダー（icns と同じ絵の icon_NxN.png）、\n"
                "xcursor は X カーソル（動く画像はそのコマも）、\n"
                "ani は Windows のアニメーションカーソル（.ani、コマごとに .cur）、\n"
                "msix は Windows のアプリパッケージの Images フォルダー（各ロゴの scale-100〜400\n"
                "と targetsize の PNG）と VisualElements.txt、\n"
                "all はそのすべてを 名前-icons フォルダーに（windows、macos、linux、web、android、\n"
                "ios、msix。それぞれの形式だけで作ったのと同じファイル）\n"
                "（既定: -o の拡張子 .ico、.cur、.icns、.ani から。なければ ico）。ico、cur、ani\n"
                "のほかはアルファ付きのフルカラーで、画像より大きい大きさは拡大して注意を表示する",
    },
    {
        .longName = "--view",
        .takes = Takes::Value,
        .values = [] { return spellingsOf(kViews); },
        .making = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.choices.view = parseView(*v); },
        .help = "アイコンにする表示: crop は左上をそのまま、\n"
                "shrink は画像全体を縮小したもの（既定: shrink）",
    },
    {
        .longName = "--colors",
        .takes = Takes::Value,
        .values = [] { return spellingsOf(kColors); },
        .making = true,
        .apply =
            [](OptionReading& r, const QString&, const OptionValue& v) {
                // A single depth leaves `depths` empty, and settleConversion() reads that as "one
                // depth only": "rgba,256" gives colors = Rgba with both depths listed, "16" gives
                // Colors16 and an empty list. The empty list also clears what an earlier --colors
                // left.
                std::vector<ColorCount> depths = parseColors(*v);
                // The first depth is copied out before the next line moves the vector away.
                r.line.choices.colors = depths.front();
                r.line.choices.depths = depths.size() > 1 ? std::move(depths) : std::vector<ColorCount>{};
                r.colors = *v;
            },
        .help = "色数: 256 色、16 色、rgba はアルファ付きのフルカラー（既定: 256）。\n"
                "コンマで区切って並べると、どの大きさもそのすべての色数で書き出す\n"
                "（例 --colors rgba,256,16。大きい順、同じ大きさでは色の多い順）",
    },
    {
        .longName = "--fit",
        .takes = Takes::Value,
        .values = [] { return spellingsOf(kFits); },
        .making = true,
        .shaping = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.choices.fit = parseFit(*v); },
        .help = "画像の収め方: contain は縦横比を保って収め、残りは透明に。cover は\n"
                "縦横比を保ってすき間なく埋め、はみ出しを切る。squeeze は正方形に縮める\n"
                "（既定: rgba は contain、256 色と 16 色は squeeze。例 --fit cover）",
    },
    {
        .longName = "--trim",
        .making = true,
        .shaping = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.choices.trim = true; },
        .help = "画像の透明な縁（なければ四隅と同じ色の縁）を切ってから収める\n"
                "（例 --trim）",
    },
    {
        .longName = "--padding",
        .takes = Takes::Value,
        .valueForm = "PCT",
        .making = true,
        .shaping = true,
        .apply
        = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.choices.padding = parsePadding(*v); },
        .help = "どの大きさでも、その PCT% を上下左右に空ける（0 以上 50 未満。\n"
                "例 --padding 10）",
    },
    {
        .longName = "--source",
        .takes = Takes::Value,
        .valueForm = "N=PICTURE",
        .making = true,
        .shaping = true,
        .apply =
            [](OptionReading& r, const QString&, const OptionValue& v) {
                // The sources pile up over several --source options, so the check for a size given
                // twice has to be made here against those already read; parseSource() sees one
                // value alone.
                const std::pair<int, QString> source = parseSource(*v);
                for (const auto& [side, picture] : r.line.sources) {
                    if (side == source.first)
                        throw UsageError(QStringLiteral("--source に大きさ %1 が2回あります").arg(side));
                }
                r.line.sources.push_back(source);
            },
        .help = "大きさ N だけ別の画像から作る（何度でも。N×N の画像はそのまま、\n"
                "ほかは同じように収める。例 --source 16=小さい絵.png）",
    },
    {
        .longName = "--sharpen",
        .making = true,
        .shaping = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.choices.sharpen = true; },
        .help = "rgba の 48 以下の大きさを、縮小の後で少しくっきりさせる（例 --sharpen）",
    },
    {
        .longName = "--sizes",
        .takes = Takes::Value,
        .valueForm = "大きさ,...",
        .making = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.sizes = *v; },
        .help = "書き出す大きさ: 16, 20, 24, 32, 40, 48, 64, 96, 128, 256 から\n"
                "（既定: 256 色と 16 色は 32、rgba は 16,24,32,48,64,256。\n"
                "rgba のアイコンの 96 以上は PNG で書き出す。カーソルはすべてビットマップ）。\n"
                "icns は 16, 32, 64, 128, 256, 512, 1024 から（既定: すべて。--icns-legacy\n"
                "では 48 も）、hicolor は 16, 22, 24, 32, 48, 64, 128, 256, 512 から（既定: すべて）。\n"
                "xcursor は 16 から 256 の上の大きさから（既定: 24,32,48,64,96）",
        .extraGap = 1,
    },
    {
        .longName = "--icns-legacy",
        .making = true,
        .onlyFor = &OutputKind::legacyTypes,
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.icnsLegacy = true; },
        .help = "icns に macOS 11 より前の種類（is32/s8mk、il32/l8mk、ih32/h8mk、\n"
                "it32/t8mk）も入れる",
    },
    {
        .longName = "--name",
        .takes = Takes::Value,
        .valueForm = "名前",
        .making = true,
        .onlyFor = &OutputKind::namedIcons,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.name = parseName(*v); },
        .help = "hicolor のアイコンと favicon の site.webmanifest、msix の DisplayName、all のファイルの名前\n"
                "（既定: 画像ファイルの名前から拡張子を除いたもの）",
        .extraGap = 1,
    },
    {
        .longName = "--background",
        .takes = Takes::Value,
        .valueForm = "RRGGBB",
        .making = true,
        .onlyFor = &OutputKind::background,
        .apply =
            [](OptionReading& r, const QString&, const OptionValue& v) {
                // The colour alone could not tell a given ffffff from the default white, and by
                // the help the msix output writes "transparent" only when no colour was given;
                // hence the flag beside it.
                r.line.background = parseBackground(*v);
                r.line.backgroundGiven = true;
            },
        .help = "favicon の apple-touch-icon.png と icon-maskable-512.png、ios の PNG、\n"
                "android のアダプティブアイコンと従来のアイコンの背景の色（既定: ffffff の白）。\n"
                "msix では VisualElements.txt の BackgroundColor（既定: transparent）。all はそのすべて",
    },
    {
        .longName = "--transparent",
        .takes = Takes::Value,
        .valueForm = "RRGGBB|none",
        .making = true,
        .apply = [](OptionReading& r, const QString&,
                    const OptionValue& v) { r.line.choices.transparent = parseTransparent(*v); },
        .help = "透明にする色を赤緑青の16進数6桁で指定、none で透明なし\n"
                "（既定: 256 色と 16 色は c0c0c0、rgba は none で画像のアルファのみ）",
    },
    {
        .longName = "--pick",
        .takes = Takes::Value,
        .valueForm = "X,Y",
        .making = true,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.choices.pick = parsePick(*v); },
        .help = "透明にする色をズーム表示のマス目 (X,Y) からスポイトで\n"
                "取る（0 以上 32 未満、小数も可。--transparent とは併用不可）",
    },
    {
        // The hot spot is optional: a picture may follow at once.
        .longName = "--cursor",
        .takes = Takes::OptionalValue,
        .valueForm = "[X,Y]",
        .isValue = looksLikeHotSpot,
        .making = true,
        .apply = [](OptionReading& r, const QString&,
                    const OptionValue& v) { r.line.choices.cursor = v ? parseHotSpot(*v) : making::kDefaultHotSpot; },
        .help = "アイコンの代わりにカーソル（.cur）を作る。ホットスポットは\n"
                "32×32 のマス目 (X,Y)（0 以上 32 未満の整数、既定: 16,16 の中央）で、\n"
                "大きさごとに比例させる",
    },
    {
        .longName = "--frames",
        .takes = Takes::Value,
        .valueForm = "画像,...",
        .making = true,
        .onlyFor = &OutputKind::animated,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.frames = parseFrames(*v); },
        .help = "xcursor と ani のコマを、コンマで区切った画像ファイルから順に作る\n"
                "（画像ファイルの代わり。既定: 動く GIF・APNG・WebP はそのコマ）",
        .extraGap = 1,
    },
    {
        .longName = "--delay",
        .takes = Takes::Value,
        .valueForm = "MS",
        .making = true,
        .onlyFor = &OutputKind::animated,
        .apply = [](OptionReading& r, const QString&, const OptionValue& v) { r.line.delay = parseDelay(*v); },
        .help = "xcursor と ani のどのコマも MS ミリ秒ずつ表示する（既定: 動く画像は\n"
                "そのコマの時間、--frames は 100。ani は 1/60 秒単位に丸める）",
    },
    {
        .longName = "--check",
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.check = true; },
        .help = "画像を作らず、指定した ICO・CUR・ICNS ファイルを読んで、画像の一覧、\n"
                "欠陥、注意を表示する（欠陥があれば終了コード 1）",
    },
    {
        .longName = "--extract",
        .takes = Takes::Value,
        .valueForm = "DIR",
        .apply = [](OptionReading& r, const QString& spelling,
                    const OptionValue& v) { r.line.extract = parsePath(spelling, *v, "書き出すフォルダーの名前"); },
        .help = "画像を作らず、指定した ICO・CUR・ICNS ファイルのすべての画像を、\n"
                "フォルダー DIR に PNG（アルファ付き）で書き出す。名前はファイル名、\n"
                "大きさ、色深度、種類から付け、カーソルのホットスポットは PNG の\n"
                "hotspot に X,Y で入れる",
    },
    {
        .longName = "--preview",
        .takes = Takes::Value,
        .valueForm = "FILE.png",
        .apply
        = [](OptionReading& r, const QString& spelling,
             const OptionValue& v) { r.line.preview = parsePath(spelling, *v, "プレビューの PNG ファイルの名前"); },
        .help = "書き出した（--check では指定した）ファイルの画像を、等倍と拡大で\n"
                "明るい背景・暗い背景・市松模様の上に並べた PNG を書き出す",
    },
    {
        .longName = "--output",
        .shortName = "-o",
        .takes = Takes::Value,
        .valueForm = "FILE",
        .making = true,
        .apply = [](OptionReading& r, const QString& spelling,
                    const OptionValue& v) { r.line.output = parsePath(spelling, *v, "出力ファイルの名前"); },
        .help = "出力先のファイル（hicolor、favicon、android、ios、iconset、msix、all ではフォルダー。\n"
                "画像ファイルが1つのときだけ）",
    },
    {
        .longName = "--force",
        .shortName = "-f",
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.force = true; },
        .help = "既にあるファイルを置き換える（指定しなければ置き換えない）。既にある\n"
                "フォルダーでは、その形式のファイルだけを置き換え、ほかのファイルは残す",
    },
    {
        .longName = "--files-from",
        .takes = Takes::Value,
        .valueForm = "FILE",
        .apply =
            [](OptionReading& r, const QString& spelling, const OptionValue& v) {
                // The number of pictures so far marks where the list's paths belong: in "a.png
                // --files-from list b.png" it is 1, between the two. Reading waits because --null
                // may come later.
                r.fileLists.emplace_back(r.line.pictures.size(), parsePath(spelling, *v, "ファイルの一覧の名前"));
            },
        .help = "画像ファイル（--check と --extract ではアイコンファイル）の名前を、FILE\n"
                "から1行に1つずつ読んで、コマンドラインのものに順に加える（- は標準入力、\n"
                "空の行は飛ばす）",
    },
    {
        .longName = "--null",
        .shortName = "-0",
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.nullSeparated = true; },
        .help = "--files-from の名前を行ではなく NUL 文字で区切る（find -print0 の出力）",
    },
    {
        .longName = "--quiet",
        .shortName = "-q",
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.quiet = true; },
        .help = "うまくいったときは何も表示しない（変換できなかったものの理由だけを\n"
                "標準エラー出力に表示する）",
    },
    {
        .longName = "--jobs",
        .shortName = "-j",
        .takes = Takes::Value,
        .valueForm = "N",
        .making = true,
        .apply = [](OptionReading& r, const QString& spelling,
                    const OptionValue& v) { r.line.jobs = parseJobs(spelling, *v); },
        .help = "同時に変換する画像の数（既定: CPU のコア数。大きな画像は\n"
                "メモリーに収まる数だけ同時に変換する）",
    },
    {
        .longName = "--help",
        .shortName = "-h",
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.help = true; },
        .help = "この説明を表示する",
    },
    {
        .longName = "--version",
        .shortName = "-V",
        .apply = [](OptionReading& r, const QString&, const OptionValue&) { r.line.version = true; },
        .help = "バージョンを表示する",
    },
};

// The option spelt `name` (its long or its short spelling), if any.
const Option* optionNamed(const QString& name)
{
    // Whole spellings only, so a shortened "--out" is not found. The result points into the static
    // table, which is why readArguments() may keep such pointers and compare them to find repeats.
    for (const Option& option : kOptions) {
        if (name == QLatin1String(option.longName) || (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    }
    return nullptr;
}

// The columns a head takes on a terminal, a Japanese character two.
int columnsOf(const QString& text)
{
    // Counting characters would misplace the help after a Japanese head: "  --name 名前" has 11
    // characters but fills 13 columns. Everything from the limit on is counted as wide, which is
    // enough for the heads in the table.
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return columns;
}

// The option's lines of the help: the head, and the help at its column.
QString helpOf(const Option& option)
{
    const QString indent(kHelpColumn, QLatin1Char(' '));
    const QString head = QStringLiteral("  ") + optionHead(option);
    const int columns = columnsOf(head);
    QString text = head;
    // "  -f, --force" takes 13 columns, so 14 spaces bring its help to column 27. "  --transparent
    // RRGGBB|none" already takes 27 and leaves no gap, so its help starts on the next line.
    // extraGap moves only the first line of a help that stands beside its head.
    if (columns + 2 <= kHelpColumn)
        text += QString(kHelpColumn - columns + option.extraGap, QLatin1Char(' '));
    else
        text += QLatin1Char('\n') + indent;
    // Each line break inside a help text gets the indent after it, so the table's texts hold no
    // leading spaces and need no change when kHelpColumn does.
    text += QString::fromUtf8(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    return text + QLatin1Char('\n');
}

} // namespace

// The span views a static array, so it and pointers into it stay valid for the whole run.
std::span<const Option> optionTable()
{
    return kOptions;
}

// The spellings with what the option takes: "-o, --output FILE", or "--view crop|shrink" where the
// values are a fixed set. A row's value list goes before its valueForm if it has both. helpOf()
// measures this text to place the help.
QString optionHead(const Option& option)
{
    QString head = option.shortName ? QString::fromLatin1(option.shortName) + QStringLiteral(", ") : QString();
    head += QString::fromLatin1(option.longName);
    if (option.values)
        head += QLatin1Char(' ') + option.values().join(QLatin1Char('|'));
    else if (option.valueForm)
        head += QLatin1Char(' ') + QString::fromUtf8(option.valueForm);
    return head;
}

namespace {

// The arguments read over the option table, in their order: each option
// applied, the pictures kept in theirs.
OptionReading readArguments(const QStringList& arguments)
{
    // Applying a row may throw, and then the whole reading is given up; no half-read line reaches
    // a caller.
    OptionReading reading;
    CommandLine& line = reading.line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // After "--" everything is a picture, a second "--" included. That, or a leading "./", is
        // how to name a picture that starts with '-'.
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            line.pictures.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // An option is spelt as one argument with its value in the next, or,
        // in its long spelling, with the value after '='.
        QString name = argument;
        OptionValue value;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // Only the first '=' splits, so "--source=16=a.png" has the value "16=a.png". More than
        // two characters must precede it, which leaves "--=x" whole and unknown; so is "-o=x",
        // since short spellings take their value from the next argument alone. "--output=" gives a
        // value that is present but empty, for the option's parser to refuse.
        if (argument.startsWith(QLatin1String("--")) && equals > 2) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        const Option* option = optionNamed(name);
        // An option without a value refuses one, so "--trim=yes" is an error and not read as plain
        // --trim. The message shows the argument as typed, value included.
        if (!option || (option->takes == Takes::Nothing && value))
            throw UsageError(QStringLiteral("不明なオプションです: %1").arg(argument));
        if (option->takes == Takes::Value && !value) {
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("%1 には値が必要です").arg(name));
            // The next argument is taken whatever it looks like, which "--files-from -" needs. It
            // also means that "-o --force" names an output called "--force". Advancing i keeps the
            // value from being read again as an argument.
            value = arguments.at(++i);
        } else if (option->takes == Takes::OptionalValue && !value && i + 1 < arguments.size()
                   && option->isValue(arguments.at(i + 1))) {
            // Taken only if the row's own test accepts it: "--cursor 5,3 a.png" uses up "5,3",
            // while "--cursor a.png" leaves the picture for the next round and `value` empty,
            // which selects the default hot spot.
            value = arguments.at(++i);
        }
        option->apply(reading, name, value);
        // A repeated option is entered only at its first appearance, though it was applied each
        // time.
        if (std::find(reading.given.begin(), reading.given.end(), option) == reading.given.end())
            reading.given.push_back(option);
        // The spelling without its value is kept, so a later refusal can name -o or --output just
        // as the user wrote it.
        if (option->making)
            reading.makingOptions.append(name);
        if (option->shaping)
            reading.shapeOptions.append(name);
    }

    return reading;
}

// The paths of the --files-from lists put among the pictures.
void insertFileLists(OptionReading& reading)
{
    CommandLine& line = reading.line;
    // The lists' paths, each list's where it was given; from the last, so
    // that the positions before it still hold.
    for (auto list = reading.fileLists.rbegin(); list != reading.fileLists.rend(); ++list) {
        // Pictures a.png and b.png with a list of x and y at position 1 become a.png, x, y, b.png.
        // Two lists at the same position also keep their order, because the later one is put in
        // first and the earlier one then goes before it. An unreadable list throws and ends the
        // whole run's reading.
        const QStringList paths = readFileList(list->second, reading.nullSeparated);
        for (qsizetype i = 0; i < paths.size(); ++i)
            line.pictures.insert(list->first + i, paths.at(i));
    }
}

// --check and --extract: their rules; true when the line asks for one of
// them.
bool readsIconFiles(const OptionReading& reading)
{
    // True means that the line is complete and settleConversion() must not run on it; its rules
    // are about making files. For these two modes the pictures are the icon files to read, those
    // from --files-from included.
    const CommandLine& line = reading.line;
    if (line.check && line.extract)
        throw UsageError(QStringLiteral("--check と --extract は同時に指定できません"));
    if (line.extract) {
        // Every row marked `making` is noted in makingOptions, so a new making option is refused
        // here without a change. The first one given is named in the message. --force, --quiet and
        // the list options are not marked and may go with both modes.
        if (!reading.makingOptions.isEmpty())
            throw UsageError(
                QStringLiteral("--extract と %1 は同時に指定できません").arg(reading.makingOptions.first()));
        if (line.preview)
            throw UsageError(QStringLiteral("--extract と --preview は同時に指定できません"));
        if (line.pictures.isEmpty())
            throw UsageError(QStringLiteral("取り出すアイコンファイルが指定されていません"));
        return true;
    }
    // --preview is refused with --extract above but not here: with --check it shows the images of
    // the files that were read.
    if (line.check) {
        if (!reading.makingOptions.isEmpty())
            throw UsageError(QStringLiteral("--check と %1 は同時に指定できません").arg(reading.makingOptions.first()));
        if (line.pictures.isEmpty())
            throw UsageError(QStringLiteral("確かめるアイコンファイルが指定されていません"));
        return true;
    }
    return false;
}

// A conversion: the output kind settled, and the options held to it and to
// each other.
void settleConversion(OptionReading& reading)
{
    // The order of the steps counts: the format comes first because `kind` decides most rules, the
    // colours come before the transparency that depends on them, and the sizes and colours come
    // before writtenSides() looks at them.
    CommandLine& line = reading.line;
    // Asked of the options given, since "--transparent none" leaves the same empty value as a line
    // that never chose a colour.
    const bool transparentGiven = reading.wasGiven("--transparent");
    const bool cursorGiven = reading.wasGiven("--cursor");
    if (transparentGiven && line.choices.pick)
        throw UsageError(QStringLiteral("--transparent と --pick は同時に指定できません"));
    // The format: --format, else --cursor, else -o's extension, else ico.
    if (reading.format) {
        // --cursor goes with any format whose kind is marked as a cursor and is refused with the
        // rest, so a hot spot is never silently ignored.
        if (cursorGiven && !outputKind(*reading.format).cursor)
            throw UsageError(
                QStringLiteral("--cursor と --format %1 は同時に指定できません").arg(formatName(*reading.format)));
        line.format = *reading.format;
    } else if (cursorGiven) {
        // --cursor alone means the first kind marked as a cursor, so the order of outputKinds()
        // decides which. At least one kind must carry the mark, since the result is dereferenced
        // at once.
        const auto kinds = outputKinds();
        line.format
            = std::find_if(kinds.begin(), kinds.end(), [](const OutputKind& kind) { return kind.cursor; })->format;
    } else if (line.output) {
        // An extension that belongs to no format leaves line.format at its default and is no
        // error.
        if (const OutputKind* named = outputKindOfExtension(*line.output))
            line.format = named->format;
    }
    // -o may not name another format's file than --format's.
    if (reading.format && line.output) {
        // "--format icns -o a.ico" is refused, while "-o a.bin" passes, because its extension
        // names no format that could disagree.
        const OutputKind* named = outputKindOfExtension(*line.output);
        if (named && named->format != *reading.format) {
            throw UsageError(
                QStringLiteral("-o %1 の拡張子は --format %2 のものなので、--format %3 とは同時に指定できません")
                    .arg(*line.output, formatName(named->format), formatName(*reading.format)));
        }
    }
    const OutputKind& kind = outputKind(line.format);
    // A cursor format chosen by --format or by the extension of -o has no hot spot yet; from here
    // on a cursor kind always has one.
    if (kind.cursor && !line.choices.cursor)
        line.choices.cursor = making::kDefaultHotSpot;
    const QString formatOption = QStringLiteral("--format %1").arg(formatName(line.format));
    // The options that belong to some output kinds alone.
    for (const Option& option : kOptions) {
        // onlyFor is a pointer to a flag of OutputKind, so kind.*option.onlyFor asks whether the
        // settled format takes this option: "--delay 50" with ico is refused. The owners named in
        // the message are found through the same flag and so cannot drift from the rule.
        if (!option.onlyFor || kind.*option.onlyFor || !reading.wasGiven(option.longName))
            continue;
        QStringList owners;
        for (const OutputKind& owner : outputKinds()) {
            if (owner.*option.onlyFor)
                owners.append(QString::fromLatin1(owner.name));
        }
        throw UsageError(QStringLiteral("%1 は --format %2 のときだけ使えます")
                             .arg(QString::fromLatin1(option.longName), choiceList(owners)));
    }
    // The name of a folder's files fits the system's limit.
    if (line.name && kind.ownFiles) {
        // Measured in bytes and over the files the format would really write, since the limit
        // counts bytes: 100 kanji take 300 in UTF-8, more than Linux's 255. Refusing it here comes
        // before any file is made.
        const qsizetype longest = longestNameBytes(kind.ownFiles(*line.name));
        if (longest > NAME_MAX) {
            throw UsageError(QStringLiteral("--name: %1（%2 バイトのファイル名になります。%3 バイトまでです）")
                                 .arg(imaging::reasons::nameTooLong())
                                 .arg(longest)
                                 .arg(NAME_MAX));
        }
    }
    // The second half of the test matters for a list: "rgba,256" has Rgba as its first depth and
    // is still refused because `depths` is not empty. "--colors rgba" alone passes.
    if (kind.trueColorOnly) {
        // The other platforms' icons are true colour with alpha.
        if (reading.colors && (line.choices.colors != ColorCount::Rgba || !line.choices.depths.empty()))
            throw UsageError(QStringLiteral("%1 はアルファ付きのフルカラーだけです（--colors %2 は使えません）")
                                 .arg(formatOption, *reading.colors));
        // With no --colors given, this replaces the default depth. It has to come before the
        // transparency rule below, which would otherwise not see these formats as true colour.
        line.choices.colors = ColorCount::Rgba;
    }
    // A folder named with a trailing slash is the same folder.
    if (line.output && kind.folder)
        line.output = QDir::cleanPath(*line.output);
    if (reading.sizes) {
        if (kind.fixedSides)
            throw UsageError(
                QStringLiteral("--sizes は %1 では使えません（大きさは決まっています）").arg(formatOption));
        // Only now are both the format and --icns-legacy known: by the help, 48 is a size of icns
        // with that option and is refused without it.
        line.choices.sizes = parseSizes(*reading.sizes, kind.allowedSides(line.icnsLegacy));
    }
    // True colour keeps the picture's own alpha unless a colour is chosen;
    // beside 256 or 16 colours it keeps the colour they take.
    if (line.choices.colors == ColorCount::Rgba && line.choices.depths.empty() && !transparentGiven)
        line.choices.transparent = std::nullopt;
    // Tells the true colour images of a mixed icon to use the picture's own alpha. With "rgba,256"
    // it is true, and the 256-colour images still take the transparent colour. With --transparent
    // or --pick it is false, since the chosen colour is then meant for all depths. For rgba alone
    // it is false too; the colour was cleared just above instead.
    line.choices.rgbaKeepsAlpha = !line.choices.depths.empty() && !transparentGiven && !line.choices.pick;
    if (line.choices.view == SourceView::Crop && !reading.shapeOptions.isEmpty())
        throw UsageError(QStringLiteral("--view crop と %1 は同時に指定できません").arg(reading.shapeOptions.first()));
    if (kind.noOwnSources && !line.sources.empty())
        throw UsageError(
            QStringLiteral("--source は %1 では使えません（どの大きさも画像から収めて描きます）").arg(formatOption));
    // The narrow test for the sources, after everySide() in parseSource(). By the help's defaults
    // a 256-colour icon has the size 32 alone, so "--source 16=a.png" passes the first test and is
    // refused here, instead of being a picture that no size uses.
    const std::vector<int> sides = writtenSides(kind, line);
    for (const auto& [side, picture] : line.sources) {
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) {
            QStringList written;
            for (int s : sides)
                written.append(QString::number(s));
            throw UsageError(QStringLiteral("--source の大きさ %1 は書き出す大きさ（%2）にありません")
                                 .arg(side)
                                 .arg(written.join(QStringLiteral(","))));
        }
    }
    // The frames stand in for the picture arguments. The first of them becomes the line's only
    // picture, so that the tests below see one picture instead of none; this therefore has to come
    // before them. That the format is animated was settled by the onlyFor rule.
    if (!line.frames.isEmpty()) {
        if (!line.pictures.isEmpty())
            throw UsageError(QStringLiteral("--frames と画像ファイルは同時に指定できません（コマはすべて --frames に"
                                            "並べてください）"));
        line.pictures = QStringList{line.frames.first()};
    }
    if (line.preview && kind.animated)
        throw UsageError(QStringLiteral("--preview は %1 では使えません").arg(formatOption));
    // Reached too when every --files-from list was empty, as the lists are already among the
    // pictures.
    if (line.pictures.isEmpty())
        throw UsageError(QStringLiteral("画像ファイルが指定されていません"));
    // The count includes the pictures from the lists, so one list of two paths is enough to refuse
    // --source, and likewise -o below.
    if (!line.sources.empty() && line.pictures.size() > 1) {
        throw UsageError(QStringLiteral("--source は画像ファイルが1つのときだけ使えます（画像ファイル %1 個）")
                             .arg(line.pictures.size()));
    }
    if (line.output && line.pictures.size() > 1) {
        throw UsageError(
            QStringLiteral("-o は画像ファイルが1つのときだけ使えます（画像ファイル %1 個）").arg(line.pictures.size()));
    }
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    OptionReading reading = readArguments(arguments);
    // Ends before any list is read or any rule across options is applied, so --help works beside a
    // combination that would be refused. An unknown option or a bad value still throws first, as
    // readArguments() meets it on the way.
    if (reading.line.help || reading.line.version)
        return reading.line;
    // Has to come before both sets of rules, because each of them looks at whether there are
    // pictures and how many.
    insertFileLists(reading);
    if (!readsIconFiles(reading))
        settleConversion(reading);
    return reading.line;
}

QString helpText()
{
    // arg() replaces every %1 in the text with the program's name. The options' texts are added
    // after that, so a percent sign in one of them is never taken for a place marker.
    QString text
        = QStringLiteral("使い方: %1 [オプション] 画像ファイル...\n"
                         "        %1 --check [--preview 見本.png] アイコンファイル...\n"
                         "        %1 --extract フォルダー アイコンファイル...\n"
                         "\n"
                         "画像ファイルごとに、モザリオのウィンドウで同じ選択をして保存したのと同じ\n"
                         "32×32 のアイコンファイルを作ります。出力先は画像ファイルの名前から拡張子を\n"
                         "除き .ico（カーソルは .cur、macOS のアイコンは .icns）を付けたもので、\n"
                         "フォルダーに書き出す形式では -hicolor、-favicon、-android、-ios、-msix、\n"
                         "-icons か .iconset を付けたフォルダーです。\n"
                         "どれも画像ファイルと同じフォルダーに書き出します。\n"
                         "\n"
                         "例: %1 --colors rgba 画像.png\n"
                         "    （16、24、32、48、64、256 の大きさとアルファを持つアイコン 画像.ico を作る）\n"
                         "    %1 --format icns 画像.png（macOS のアイコン 画像.icns を作る）\n"
                         "    %1 --format hicolor 画像.png（Linux のアイコンテーマのフォルダー 画像-hicolor を作る）\n"
                         "    %1 --format favicon 画像.png（ウェブの favicon 一式のフォルダー 画像-favicon を作る）\n"
                         "    %1 --format android 画像.png（Android の res フォルダーを入れた 画像-android を作る）\n"
                         "    %1 --format ios 画像.png（iOS の AppIcon.appiconset を入れた 画像-ios を作る）\n"
                         "    %1 --format iconset 画像.png（macOS の 画像.iconset フォルダーを作る）\n"
                         "    %1 --format msix 画像.png（Windows アプリの Images を入れた 画像-msix を作る）\n"
                         "    %1 --format all 画像.png（すべての形式を入れた 画像-icons を作る）\n"
                         "\n"
                         "画像ファイル: PNG, JPEG, GIF, BMP, ICO, CUR, WebP, TIFF, TGA, SVG, PSD,\n"
                         "HEIC/HEIF, AVIF, JPEG XL（色のプロファイルがあれば sRGB に変換して読みます）。\n"
                         "SVG は、rgba の画像や --fit などで収める画像を大きさごとにその大きさで描きます\n"
                         "\n"
                         "オプション:\n")
              .arg(kProgram);
    // The rows in the order of the table, which is thus the order the user sees.
    for (const Option& option : kOptions)
        text += helpOf(option);
    text += QStringLiteral(
        "\n"
        "書き出したファイルの名前を1行ずつ標準出力に、変換できなかった画像は\n"
        "その理由を標準エラー出力に表示し、最後に結果をまとめて標準エラー出力に表示します。\n"
        "新しいフォルダーは、そばに作ってから名前を変えるので、すべて書き出すか何も書き出さないかのどちらかです。\n"
        "終了コード: 0 すべて変換した（--check: 欠陥なし）、1 変換できなかった画像がある\n"
        "（--check: 欠陥のあるファイルがある。--extract: 取り出せなかった画像がある。標準出力に\n"
        "書き出せなかった）、2 指定の誤り。SIGINT か SIGTERM で止めると、書き出し中のファイルを\n"
        "終えて結果を表示してから、そのシグナルで終わります\n");
    return text;
}

QString versionText()
{
    // QStringLiteral builds its text at compile time, so MOZARIO_VERSION has to be a string
    // literal and not a variable.
    return QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(MOZARIO_VERSION));
}

} // namespace mozario::convert
