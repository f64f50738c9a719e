#include "tools/convert/options.h"

#include "mozario_version.h"

#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "making/platformsets.h"

#include <QDir>
#include <QPoint>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mozario::convert {

namespace {

const QString kProgram = QString::fromLatin1(kProgramName);

constexpr int kMaxJobs = 1024;

// Options that take a value, in their long and short spellings.
enum class ValueOption {
    View,
    Colors,
    Transparent,
    Pick,
    Output,
    Sizes,
    Cursor,
    Preview,
    Jobs,
    Fit,
    Padding,
    Source,
    Format,
    Name,
    Background,
    Extract
};

std::optional<ValueOption> valueOption(const QString& name)
{
    static constexpr std::pair<const char*, ValueOption> kSpellings[] = {
        {"--view", ValueOption::View},
        {"--colors", ValueOption::Colors},
        {"--transparent", ValueOption::Transparent},
        {"--pick", ValueOption::Pick},
        {"-o", ValueOption::Output},
        {"--output", ValueOption::Output},
        {"--sizes", ValueOption::Sizes},
        {"--cursor", ValueOption::Cursor},
        {"--preview", ValueOption::Preview},
        {"-j", ValueOption::Jobs},
        {"--jobs", ValueOption::Jobs},
        {"--fit", ValueOption::Fit},
        {"--padding", ValueOption::Padding},
        {"--source", ValueOption::Source},
        {"--format", ValueOption::Format},
        {"--name", ValueOption::Name},
        {"--background", ValueOption::Background},
        {"--extract", ValueOption::Extract},
    };
    for (const auto& [spelling, option] : kSpellings) {
        if (name == QLatin1String(spelling))
            return option;
    }
    return std::nullopt;
}

SourceView parseView(const QString& value)
{
    if (value == QLatin1String("crop"))
        return SourceView::Crop;
    if (value == QLatin1String("shrink"))
        return SourceView::Shrink;
    throw UsageError(QStringLiteral("--view には crop か shrink を指定してください（指定: %1）").arg(value));
}

ColorCount parseColor(const QString& value)
{
    if (value == QLatin1String("256"))
        return ColorCount::Colors256;
    if (value == QLatin1String("16"))
        return ColorCount::Colors16;
    if (value == QLatin1String("rgba"))
        return ColorCount::Rgba;
    throw UsageError(
        QStringLiteral("--colors には 256、16 か rgba を（いくつかならコンマで区切って）指定してください（指定: %1）")
            .arg(value));
}

// "rgba,256,16": one depth or several, each once.
std::vector<ColorCount> parseColors(const QString& value)
{
    std::vector<ColorCount> depths;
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
    if (value == QLatin1String("contain"))
        return Fit::Contain;
    if (value == QLatin1String("cover"))
        return Fit::Cover;
    if (value == QLatin1String("squeeze"))
        return Fit::Squeeze;
    throw UsageError(QStringLiteral("--fit には contain、cover か squeeze を指定してください（指定: %1）").arg(value));
}

// "12.5" or "12.5%": the share of each side left empty, 0 <= PCT < 50.
double parsePadding(const QString& value)
{
    QString number = value.trimmed();
    if (number.endsWith(QLatin1Char('%')))
        number.chop(1);
    bool ok = false;
    const double percent = number.toDouble(&ok);
    if (!ok || !std::isfinite(percent) || percent < 0.0 || percent >= making::kMaxPaddingPercent) {
        throw UsageError(QStringLiteral("--padding には 0 以上 %1 未満の百分率を指定してください（指定: %2）")
                             .arg(making::kMaxPaddingPercent)
                             .arg(value));
    }
    return percent;
}

// The sides that --sizes may name for a format (for favicon, the sides of
// its files, which --sizes does not change).
std::vector<int> sidesOf(OutputFormat format, bool legacy)
{
    switch (format) {
    case OutputFormat::Icns:
        return making::defaultIcnsSides(legacy);
    case OutputFormat::Hicolor:
        return {making::kHicolorSides.begin(), making::kHicolorSides.end()};
    case OutputFormat::Favicon:
        return making::faviconSides();
    case OutputFormat::Ico:
    case OutputFormat::Cur:
        break;
    }
    return {making::kEntrySides.begin(), making::kEntrySides.end()};
}

// The sides that some output can have.
std::vector<int> everySide()
{
    std::vector<int> sides;
    for (OutputFormat format : {OutputFormat::Ico, OutputFormat::Icns, OutputFormat::Hicolor, OutputFormat::Favicon}) {
        for (int side : sidesOf(format, true)) {
            if (std::find(sides.begin(), sides.end(), side) == sides.end())
                sides.push_back(side);
        }
    }
    std::sort(sides.begin(), sides.end());
    return sides;
}

QString sidesList(const std::vector<int>& allowed = {making::kEntrySides.begin(), making::kEntrySides.end()})
{
    QStringList sides;
    for (int side : allowed)
        sides.append(QString::number(side));
    return sides.join(QStringLiteral(", "));
}

// "16,32,48": sizes from the sides of the format, each once.
std::vector<int> parseSizes(const QString& value, OutputFormat format, bool legacy)
{
    const std::vector<int> allowed = sidesOf(format, legacy);
    std::vector<int> sizes;
    for (const QString& part : value.split(QLatin1Char(','))) {
        bool ok = false;
        const int side = part.trimmed().toInt(&ok);
        if (!ok || std::find(allowed.begin(), allowed.end(), side) == allowed.end()) {
            throw UsageError(
                QStringLiteral("--sizes の「%1」は作れる大きさではありません（%2 から選び、コンマで区切ってください）")
                    .arg(part, sidesList(allowed)));
        }
        if (std::find(sizes.begin(), sizes.end(), side) != sizes.end())
            throw UsageError(QStringLiteral("--sizes に %1 が2回あります").arg(side));
        sizes.push_back(side);
    }
    return sizes;
}

// "N=PICTURE": size N drawn from PICTURE.
std::pair<int, QString> parseSource(const QString& value)
{
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    bool ok = false;
    const int side = equals > 0 ? value.left(equals).trimmed().toInt(&ok) : 0;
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
    return {side, value.mid(equals + 1)};
}

// The shape of a point, two numbers with a comma between them ("5,3",
// "5.5,3", "-1,40"): what --cursor takes as its value when it comes as the
// next argument; parseHotSpot() then refuses one that is not a hot spot.
bool looksLikeHotSpot(const QString& value)
{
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
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    double coordinates[2] = {0.0, 0.0};
    for (qsizetype i = 0; i < 2; ++i) {
        bool ok = false;
        const QString part = parts.at(i).trimmed();
        coordinates[i] = whole ? part.toInt(&ok) : part.toDouble(&ok);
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
    return point->toPoint();
}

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
    const QString digits = value.startsWith(QLatin1Char('#')) ? value.mid(1) : value;
    int channels[3] = {0, 0, 0};
    bool valid = digits.size() == 6;
    for (int i = 0; valid && i < 6; ++i) {
        const int d = hexDigit(digits.at(i));
        valid = d >= 0;
        channels[i / 2] = channels[i / 2] * 16 + d;
    }
    if (!valid)
        return std::nullopt;
    return rgbColor(channels[0], channels[1], channels[2]);
}

// "RRGGBB" or "none".
std::optional<ColorValue> parseTransparent(const QString& value)
{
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
    const std::optional<ColorValue> color = hexColor(value);
    if (!color) {
        throw UsageError(
            QStringLiteral("--background には RRGGBB（16進数6桁、例 ffffff）を指定してください（指定: %1）")
                .arg(value));
    }
    return *color;
}

constexpr std::pair<const char*, OutputFormat> kFormatNames[] = {
    {"ico", OutputFormat::Ico},         {"cur", OutputFormat::Cur},         {"icns", OutputFormat::Icns},
    {"hicolor", OutputFormat::Hicolor}, {"favicon", OutputFormat::Favicon},
};

OutputFormat parseFormat(const QString& value)
{
    for (const auto& [spelling, format] : kFormatNames) {
        if (value == QLatin1String(spelling))
            return format;
    }
    throw UsageError(
        QStringLiteral("--format には ico、cur、icns、hicolor か favicon を指定してください（指定: %1）").arg(value));
}

// The format that -o's extension names (.ico, .cur, .icns), if any.
std::optional<OutputFormat> formatOfExtension(const QString& path)
{
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".cur")))
        return OutputFormat::Cur;
    if (lower.endsWith(QLatin1String(".icns")))
        return OutputFormat::Icns;
    if (lower.endsWith(QLatin1String(".ico")))
        return OutputFormat::Ico;
    return std::nullopt;
}

// A name for the icon files: a file name without a folder.
QString parseName(const QString& value)
{
    if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..")
        || value.contains(QLatin1Char('/')) || value.contains(QChar(u'\0')) || value.startsWith(QLatin1Char('-')))
        throw UsageError(QStringLiteral("--name には / を含まないファイル名を指定してください（指定: %1）").arg(value));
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

} // namespace

QString formatName(OutputFormat format)
{
    for (const auto& [spelling, named] : kFormatNames) {
        if (named == format)
            return QString::fromLatin1(spelling);
    }
    return {};
}

bool isFolderFormat(OutputFormat format) noexcept
{
    return format == OutputFormat::Hicolor || format == OutputFormat::Favicon;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool transparentGiven = false;
    bool optionsEnded = false;
    bool cursorGiven = false;
    std::optional<OutputFormat> format;
    std::optional<QString> sizes;
    std::optional<QString> colors;
    bool backgroundGiven = false;
    // The options given that --check cannot go with, as they were spelt.
    QStringList makingOptions;
    // The options that lay the shrunk view's picture, which the crop view
    // does not take.
    QStringList shapeOptions;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            line.pictures.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            line.help = true;
            continue;
        }
        if (argument == QLatin1String("-V") || argument == QLatin1String("--version")) {
            line.version = true;
            continue;
        }
        if (argument == QLatin1String("-f") || argument == QLatin1String("--force")) {
            line.force = true;
            continue;
        }
        if (argument == QLatin1String("--check")) {
            line.check = true;
            continue;
        }
        if (argument == QLatin1String("--icns-legacy")) {
            line.icnsLegacy = true;
            makingOptions.append(argument);
            continue;
        }
        if (argument == QLatin1String("--trim")) {
            line.choices.trim = true;
            makingOptions.append(argument);
            shapeOptions.append(argument);
            continue;
        }
        if (argument == QLatin1String("--sharpen")) {
            line.choices.sharpen = true;
            makingOptions.append(argument);
            shapeOptions.append(argument);
            continue;
        }
        // --cursor alone: the hot spot at the centre. Its value comes as the
        // next argument only when that has the form X,Y.
        if (argument == QLatin1String("--cursor")
            && (i + 1 >= arguments.size() || !looksLikeHotSpot(arguments.at(i + 1)))) {
            line.choices.cursor = making::kDefaultHotSpot;
            cursorGiven = true;
            makingOptions.append(argument);
            continue;
        }

        QString name = argument;
        std::optional<QString> value;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && equals > 2) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        const std::optional<ValueOption> option = valueOption(name);
        if (!option)
            throw UsageError(QStringLiteral("不明なオプションです: %1").arg(argument));
        if (!value) {
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("%1 には値が必要です").arg(name));
            value = arguments.at(++i);
        }
        if (*option != ValueOption::Preview && *option != ValueOption::Extract)
            makingOptions.append(name);

        switch (*option) {
        case ValueOption::View:
            line.choices.view = parseView(*value);
            break;
        case ValueOption::Colors: {
            std::vector<ColorCount> depths = parseColors(*value);
            line.choices.colors = depths.front();
            line.choices.depths = depths.size() > 1 ? std::move(depths) : std::vector<ColorCount>{};
            colors = *value;
            break;
        }
        case ValueOption::Fit:
            line.choices.fit = parseFit(*value);
            shapeOptions.append(name);
            break;
        case ValueOption::Padding:
            line.choices.padding = parsePadding(*value);
            shapeOptions.append(name);
            break;
        case ValueOption::Source: {
            const std::pair<int, QString> source = parseSource(*value);
            for (const auto& [side, picture] : line.sources) {
                if (side == source.first)
                    throw UsageError(QStringLiteral("--source に大きさ %1 が2回あります").arg(side));
            }
            line.sources.push_back(source);
            shapeOptions.append(name);
            break;
        }
        case ValueOption::Transparent:
            line.choices.transparent = parseTransparent(*value);
            transparentGiven = true;
            break;
        case ValueOption::Pick:
            line.choices.pick = parsePick(*value);
            break;
        case ValueOption::Jobs: {
            bool ok = false;
            line.jobs = value->toInt(&ok);
            if (!ok || line.jobs < 1 || line.jobs > kMaxJobs)
                throw UsageError(QStringLiteral("%1 には 1 以上 %2 以下の数を指定してください（指定: %3）")
                                     .arg(name)
                                     .arg(kMaxJobs)
                                     .arg(*value));
            break;
        }
        case ValueOption::Output:
            if (value->isEmpty())
                throw UsageError(QStringLiteral("%1 には出力ファイルの名前が必要です").arg(name));
            line.output = *value;
            break;
        case ValueOption::Sizes:
            sizes = *value;
            break;
        case ValueOption::Cursor:
            line.choices.cursor = parseHotSpot(*value);
            cursorGiven = true;
            break;
        case ValueOption::Format:
            format = parseFormat(*value);
            break;
        case ValueOption::Name:
            line.name = parseName(*value);
            break;
        case ValueOption::Background:
            line.background = parseBackground(*value);
            backgroundGiven = true;
            break;
        case ValueOption::Extract:
            if (value->isEmpty())
                throw UsageError(QStringLiteral("%1 には書き出すフォルダーの名前が必要です").arg(name));
            line.extract = *value;
            break;
        case ValueOption::Preview:
            if (value->isEmpty())
                throw UsageError(QStringLiteral("%1 にはプレビューの PNG ファイルの名前が必要です").arg(name));
            line.preview = *value;
            break;
        }
    }

    if (line.help || line.version)
        return line;
    if (line.check && line.extract)
        throw UsageError(QStringLiteral("--check と --extract は同時に指定できません"));
    if (line.extract) {
        if (!makingOptions.isEmpty())
            throw UsageError(QStringLiteral("--extract と %1 は同時に指定できません").arg(makingOptions.first()));
        if (line.preview)
            throw UsageError(QStringLiteral("--extract と --preview は同時に指定できません"));
        if (line.pictures.isEmpty())
            throw UsageError(QStringLiteral("取り出すアイコンファイルが指定されていません"));
        return line;
    }
    if (line.check) {
        if (!makingOptions.isEmpty())
            throw UsageError(QStringLiteral("--check と %1 は同時に指定できません").arg(makingOptions.first()));
        if (line.pictures.isEmpty())
            throw UsageError(QStringLiteral("確かめるアイコンファイルが指定されていません"));
        return line;
    }
    if (transparentGiven && line.choices.pick)
        throw UsageError(QStringLiteral("--transparent と --pick は同時に指定できません"));
    // The format: --format, else --cursor, else -o's extension, else ico.
    if (format) {
        if (cursorGiven && *format != OutputFormat::Cur)
            throw UsageError(QStringLiteral("--cursor と --format %1 は同時に指定できません").arg(formatName(*format)));
        line.format = *format;
    } else if (cursorGiven) {
        line.format = OutputFormat::Cur;
    } else if (line.output) {
        line.format = formatOfExtension(*line.output).value_or(OutputFormat::Ico);
    }
    if (line.format == OutputFormat::Cur && !line.choices.cursor)
        line.choices.cursor = making::kDefaultHotSpot;
    const bool windowsFormat = line.format == OutputFormat::Ico || line.format == OutputFormat::Cur;
    const QString formatOption = QStringLiteral("--format %1").arg(formatName(line.format));
    if (line.icnsLegacy && line.format != OutputFormat::Icns)
        throw UsageError(QStringLiteral("--icns-legacy は --format icns のときだけ使えます"));
    if (line.name && !isFolderFormat(line.format))
        throw UsageError(QStringLiteral("--name は --format hicolor か favicon のときだけ使えます"));
    if (backgroundGiven && line.format != OutputFormat::Favicon)
        throw UsageError(QStringLiteral("--background は --format favicon のときだけ使えます"));
    if (!windowsFormat) {
        // The other platforms' icons are true colour with alpha.
        if (colors && (line.choices.colors != ColorCount::Rgba || !line.choices.depths.empty()))
            throw UsageError(QStringLiteral("%1 はアルファ付きのフルカラーだけです（--colors %2 は使えません）")
                                 .arg(formatOption, *colors));
        line.choices.colors = ColorCount::Rgba;
    }
    // A folder named with a trailing slash is the same folder.
    if (line.output && isFolderFormat(line.format))
        line.output = QDir::cleanPath(*line.output);
    if (sizes) {
        if (line.format == OutputFormat::Favicon)
            throw UsageError(
                QStringLiteral("--sizes は %1 では使えません（大きさは決まっています）").arg(formatOption));
        line.choices.sizes = parseSizes(*sizes, line.format, line.icnsLegacy);
    }
    // True colour keeps the picture's own alpha unless a colour is chosen;
    // beside 256 or 16 colours it keeps the colour they take.
    if (line.choices.colors == ColorCount::Rgba && line.choices.depths.empty() && !transparentGiven)
        line.choices.transparent = std::nullopt;
    line.choices.rgbaKeepsAlpha = !line.choices.depths.empty() && !transparentGiven && !line.choices.pick;
    if (line.choices.view == SourceView::Crop && !shapeOptions.isEmpty())
        throw UsageError(QStringLiteral("--view crop と %1 は同時に指定できません").arg(shapeOptions.first()));
    const std::vector<int> sides = line.format == OutputFormat::Ico || line.format == OutputFormat::Cur
        ? making::sidesOf(line.choices)
        : line.choices.sizes.empty() ? sidesOf(line.format, line.icnsLegacy)
                                     : line.choices.sizes;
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
    if (line.pictures.isEmpty())
        throw UsageError(QStringLiteral("画像ファイルが指定されていません"));
    if (!line.sources.empty() && line.pictures.size() > 1) {
        throw UsageError(QStringLiteral("--source は画像ファイルが1つのときだけ使えます（画像ファイル %1 個）")
                             .arg(line.pictures.size()));
    }
    if (line.output && line.pictures.size() > 1) {
        throw UsageError(
            QStringLiteral("-o は画像ファイルが1つのときだけ使えます（画像ファイル %1 個）").arg(line.pictures.size()));
    }
    return line;
}

QString helpText()
{
    return QStringLiteral(
               "使い方: %1 [オプション] 画像ファイル...\n"
               "        %1 --check [--preview 見本.png] アイコンファイル...\n"
               "        %1 --extract フォルダー アイコンファイル...\n"
               "\n"
               "画像ファイルごとに、モザリオのウィンドウで同じ選択をして保存したのと同じ\n"
               "32×32 のアイコンファイルを作ります。出力先は画像ファイルの名前から拡張子を\n"
               "除き .ico（カーソルは .cur、macOS のアイコンは .icns）を付けたもので、\n"
               "フォルダーに書き出す形式では -hicolor か -favicon を付けたフォルダーです。\n"
               "どれも画像ファイルと同じフォルダーに書き出します。\n"
               "\n"
               "例: %1 --colors rgba 画像.png\n"
               "    （16、24、32、48、64、256 の大きさとアルファを持つアイコン 画像.ico を作る）\n"
               "    %1 --format icns 画像.png（macOS のアイコン 画像.icns を作る）\n"
               "    %1 --format hicolor 画像.png（Linux のアイコンテーマのフォルダー 画像-hicolor を作る）\n"
               "    %1 --format favicon 画像.png（ウェブの favicon 一式のフォルダー 画像-favicon を作る）\n"
               "\n"
               "画像ファイル: PNG, JPEG, GIF, BMP, ICO, CUR, WebP, TIFF, TGA, SVG, PSD,\n"
               "HEIC/HEIF, AVIF, JPEG XL（色のプロファイルがあれば sRGB に変換して読みます）。\n"
               "SVG は、rgba の画像や --fit などで収める画像を大きさごとにその大きさで描きます\n"
               "\n"
               "オプション:\n"
               "  --format ico|cur|icns|hicolor|favicon\n"
               "                           出力の形式: ico は Windows のアイコン、cur はカーソル、icns は macOS の\n"
               "                           アイコン、hicolor は Linux "
               "のアイコンテーマのフォルダー（NxN/apps/名前.png）、\n"
               "                           favicon はウェブの favicon.ico、PNG、site.webmanifest、favicon.html "
               "のフォルダー\n"
               "                           （既定: -o の拡張子 .ico、.cur、.icns から。なければ "
               "ico）。icns、hicolor、\n"
               "                           favicon "
               "はアルファ付きのフルカラーで、画像より大きい大きさは拡大して注意を表示する\n"
               "  --view crop|shrink       アイコンにする表示: crop は左上をそのまま、\n"
               "                           shrink は画像全体を縮小したもの（既定: shrink）\n"
               "  --colors 256|16|rgba     色数: 256 色、16 色、rgba はアルファ付きのフルカラー（既定: 256）。\n"
               "                           コンマで区切って並べると、どの大きさもそのすべての色数で書き出す\n"
               "                           （例 --colors rgba,256,16。大きい順、同じ大きさでは色の多い順）\n"
               "  --fit contain|cover|squeeze\n"
               "                           画像の収め方: contain は縦横比を保って収め、残りは透明に。cover は\n"
               "                           縦横比を保ってすき間なく埋め、はみ出しを切る。squeeze は正方形に縮める\n"
               "                           （既定: rgba は contain、256 色と 16 色は squeeze。例 --fit cover）\n"
               "  --trim                   画像の透明な縁（なければ四隅と同じ色の縁）を切ってから収める\n"
               "                           （例 --trim）\n"
               "  --padding PCT            どの大きさでも、その PCT% を上下左右に空ける（0 以上 50 未満。\n"
               "                           例 --padding 10）\n"
               "  --source N=PICTURE       大きさ N だけ別の画像から作る（何度でも。N×N の画像はそのまま、\n"
               "                           ほかは同じように収める。例 --source 16=小さい絵.png）\n"
               "  --sharpen                rgba の 48 以下の大きさを、縮小の後で少しくっきりさせる（例 --sharpen）\n"
               "  --sizes 大きさ,...        書き出す大きさ: 16, 20, 24, 32, 40, 48, 64, 96, 128, 256 から\n"
               "                           （既定: 256 色と 16 色は 32、rgba は 16,24,32,48,64,256。\n"
               "                           rgba のアイコンの 96 以上は PNG "
               "で書き出す。カーソルはすべてビットマップ）。\n"
               "                           icns は 16, 32, 64, 128, 256, 512, 1024 から（既定: すべて。--icns-legacy\n"
               "                           では 48 も）、hicolor は 16, 22, 24, 32, 48, 64, 128, 256, 512 から（既定: "
               "すべて）\n"
               "  --icns-legacy            icns に macOS 11 より前の種類（is32/s8mk、il32/l8mk、ih32/h8mk、\n"
               "                           it32/t8mk）も入れる\n"
               "  --name 名前               hicolor のアイコンと favicon の site.webmanifest の名前\n"
               "                           （既定: 画像ファイルの名前から拡張子を除いたもの）\n"
               "  --background RRGGBB      favicon の apple-touch-icon.png と icon-maskable-512.png の背景の色\n"
               "                           （既定: ffffff の白）\n"
               "  --transparent RRGGBB|none\n"
               "                           透明にする色を赤緑青の16進数6桁で指定、none で透明なし\n"
               "                           （既定: 256 色と 16 色は c0c0c0、rgba は none で画像のアルファのみ）\n"
               "  --pick X,Y               透明にする色をズーム表示のマス目 (X,Y) からスポイトで\n"
               "                           取る（0 以上 32 未満、小数も可。--transparent とは併用不可）\n"
               "  --cursor [X,Y]           アイコンの代わりにカーソル（.cur）を作る。ホットスポットは\n"
               "                           32×32 のマス目 (X,Y)（0 以上 32 未満の整数、既定: 16,16 の中央）で、\n"
               "                           大きさごとに比例させる\n"
               "  --check                  画像を作らず、指定した ICO・CUR・ICNS ファイルを読んで、画像の一覧、\n"
               "                           欠陥、注意を表示する（欠陥があれば終了コード 1）\n"
               "  --extract DIR            画像を作らず、指定した ICO・CUR・ICNS ファイルのすべての画像を、\n"
               "                           フォルダー DIR に PNG（アルファ付き）で書き出す。名前はファイル名、\n"
               "                           大きさ、色深度、種類から付け、カーソルのホットスポットは PNG の\n"
               "                           hotspot に X,Y で入れる\n"
               "  --preview FILE.png       書き出した（--check では指定した）ファイルの画像を、等倍と拡大で\n"
               "                           明るい背景・暗い背景・市松模様の上に並べた PNG を書き出す\n"
               "  -o, --output FILE        出力先のファイル（hicolor と favicon ではフォルダー。画像ファイルが\n"
               "                           1つのときだけ）\n"
               "  -f, --force              既にあるファイルやフォルダーを置き換える（指定しなければ置き換えない）\n"
               "  -j, --jobs N             同時に変換する画像の数（既定: CPU のコア数。大きな画像は\n"
               "                           メモリーに収まる数だけ同時に変換する）\n"
               "  -h, --help               この説明を表示する\n"
               "  -V, --version            バージョンを表示する\n"
               "\n"
               "書き出したファイルの名前を1行ずつ標準出力に、変換できなかった画像は\n"
               "その理由を標準エラー出力に表示し、最後に結果をまとめて表示します。\n"
               "フォルダーは、そばに作ってから名前を変えるので、すべて書き出すか何も書き出さないかのどちらかです。\n"
               "終了コード: 0 すべて変換した（--check: 欠陥なし）、1 変換できなかった画像がある\n"
               "（--check: 欠陥のあるファイルがある。--extract: 取り出せなかった画像がある）、2 指定の誤り\n")
        .arg(kProgram);
}

QString versionText()
{
    return QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(MOZARIO_VERSION));
}

} // namespace mozario::convert
