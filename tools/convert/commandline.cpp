/*
 * Turns the program's arguments into a checked CommandLine and converts the pictures it names, one
 * after another, into icon files. parseCommandLine() splits off the options and hands their values
 * to small parsing functions, which throw UsageError; runConvert() catches that before a picture
 * is touched and returns kExitUsage. From then on a failure belongs to one picture: it is reported
 * to `err` and the loop goes on with the next. The set of paths written in this run is the state
 * shared between pictures, and keeps one picture from replacing another's icon.
 */
#include "tools/convert/commandline.h"

#include "mozario_version.h"

#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/loader.h"

#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <new>

namespace mozario::convert {

namespace {

const QString kProgram = QString::fromLatin1(kProgramName);

// Options that take a value, in their long and short spellings.
enum class ValueOption { View, Colors, Transparent, Pick, Output };

// Compares whole names only, so an abbreviation such as "--col" gives nothing, which
// parseCommandLine() turns into a UsageError. Only the output option has a short spelling here;
// options without a value are handled before this is called.
std::optional<ValueOption> valueOption(const QString& name)
{
    if (name == QLatin1String("--view"))
        return ValueOption::View;
    if (name == QLatin1String("--colors"))
        return ValueOption::Colors;
    if (name == QLatin1String("--transparent"))
        return ValueOption::Transparent;
    if (name == QLatin1String("--pick"))
        return ValueOption::Pick;
    if (name == QLatin1String("-o") || name == QLatin1String("--output"))
        return ValueOption::Output;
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

ColorCount parseColors(const QString& value)
{
    if (value == QLatin1String("256"))
        return ColorCount::Colors256;
    if (value == QLatin1String("16"))
        return ColorCount::Colors16;
    throw UsageError(QStringLiteral("--colors には 256 か 16 を指定してください（指定: %1）").arg(value));
}

// The value 0 to 15 of an ASCII hexadecimal digit in either case, or -1. Comparing code units
// keeps out the full-width and other Unicode digits that a general digit test would let through.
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

// "RRGGBB" (optionally after '#'), written red-green-blue, or "none".
std::optional<ColorValue> parseTransparent(const QString& value)
{
    // Nothing means that no colour is to be transparent; a malformed value is never reported this
    // way but throws below.
    if (value == QLatin1String("none"))
        return std::nullopt;
    const QString digits = value.startsWith(QLatin1Char('#')) ? value.mid(1) : value;
    int channels[3] = {0, 0, 0};
    // The length is tested first, so that digits.at(i) in the loop stays within the string.
    bool valid = digits.size() == 6;
    for (int i = 0; valid && i < 6; ++i) {
        const int d = hexDigit(digits.at(i));
        valid = d >= 0;
        // Two digits make one channel, i / 2 picking it: in "c0c0c0" the first pair gives 12, then
        // 12 * 16 + 0 = 192. A bad digit puts a wrong number here as well, but the loop ends with
        // it and the throw below discards the channels.
        channels[i / 2] = channels[i / 2] * 16 + d;
    }
    if (!valid) {
        throw UsageError(
            QStringLiteral("--transparent には RRGGBB（16進数6桁、例 c0c0c0）か none を指定してください（指定: %1）")
                .arg(value));
    }
    return rgbColor(channels[0], channels[1], channels[2]);
}

// "X,Y": a position in the zoom view's scale units, 0 <= X, Y < 32.
QPointF parsePick(const QString& value)
{
    // Empty parts are kept by split(), so "1,2,3" fails on the count and "1," on its empty second
    // number.
    const QStringList parts = value.split(QLatin1Char(','));
    bool valid = parts.size() == 2;
    double coordinates[2] = {0.0, 0.0};
    for (qsizetype i = 0; valid && i < 2; ++i) {
        bool ok = false;
        coordinates[i] = parts.at(i).trimmed().toDouble(&ok);
        valid = ok && std::isfinite(coordinates[i]) && coordinates[i] >= 0.0
                && coordinates[i] < static_cast<double>(kIconSide);
    }
    if (!valid) {
        throw UsageError(
            QStringLiteral("--pick には X,Y（ズーム表示のマス目、それぞれ 0 以上 %1 未満）を指定してください（指定: %2）")
                .arg(kIconSide)
                .arg(value));
    }
    return {coordinates[0], coordinates[1]};
}

// Why a picture could not be converted (besides the platform's own failures).
class ConvertFailure : public std::runtime_error {
public:
    // The base class gets a UTF-8 copy for what(); the QString is kept beside it so that the
    // reason can be written to a QTextStream without converting it back.
    explicit ConvertFailure(const QString& reason) : std::runtime_error(reason.toStdString()), m_reason(reason) {}
    const QString& reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};

// The absolute path with links, "." and ".." resolved, so that two spellings of one file compare
// equal. It is empty when nothing exists at the path, so an empty result must not be taken as a
// match.
QString canonicalPath(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Flushed at once, so that a failure appears when it happens and not after the remaining pictures.
void reportFailure(QTextStream& err, const QString& picturePath, const QString& reason)
{
    err << picturePath << QStringLiteral(": 変換できませんでした: ") << reason << '\n';
    err.flush();
}

// exists() follows a symbolic link and is false when its target is gone; isSymLink() makes such a
// dangling link count as a taken name too.
bool pathExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// Goes through the arguments once, then tests the rules that concern several options together. An
// option given twice keeps its last value. Values are parsed as they are met, so a bad one throws
// even when --help is also given.
CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool transparentGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" is a picture name like any other, and after "--" so is everything else, which
        // lets a picture be called "-f".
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

        QString name = argument;
        std::optional<QString> value;
        // Only long options take "=VALUE": "--view=crop" splits into "--view" and "crop", while
        // "-o=x" stays whole and is unknown. Requiring equals > 2 leaves "--=x" whole too, as
        // there is no name before its sign.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && equals > 2) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        const std::optional<ValueOption> option = valueOption(name);
        if (!option)
            throw UsageError(QStringLiteral("不明なオプションです: %1").arg(argument));
        if (!value) {
            // The next argument is taken as the value whatever it looks like, so "--view --force"
            // fails on the value "--force" and does not switch force on. The increment keeps the
            // value from being read again as a picture.
            if (i + 1 >= arguments.size())
                throw UsageError(QStringLiteral("%1 には値が必要です").arg(name));
            value = arguments.at(++i);
        }

        switch (*option) {
        case ValueOption::View:
            line.choices.view = parseView(*value);
            break;
        case ValueOption::Colors:
            line.choices.colors = parseColors(*value);
            break;
        case ValueOption::Transparent:
            line.choices.transparent = parseTransparent(*value);
            // Needed for the test against --pick: the colour alone cannot show that the option was
            // given, since "none" leaves it empty.
            transparentGiven = true;
            break;
        case ValueOption::Pick:
            line.choices.pick = parsePick(*value);
            break;
        case ValueOption::Output:
            // "--output=" and an empty argument both arrive here as a value that is present but
            // empty.
            if (value->isEmpty())
                throw UsageError(QStringLiteral("%1 には出力ファイルの名前が必要です").arg(name));
            line.output = *value;
            break;
        }
    }

    // Comes before the rules below, so that --help works without a picture being named.
    if (line.help || line.version)
        return line;
    if (transparentGiven && line.choices.pick)
        throw UsageError(QStringLiteral("--transparent と --pick は同時に指定できません"));
    if (line.pictures.isEmpty())
        throw UsageError(QStringLiteral("画像ファイルが指定されていません"));
    // With one output name, a second picture could only replace the icon of the first.
    if (line.output && line.pictures.size() > 1) {
        throw UsageError(QStringLiteral("-o は画像ファイルが1つのときだけ使えます（画像ファイル %1 個）")
                             .arg(line.pictures.size()));
    }
    return line;
}

// Only the last dot counts: "a/cat.tar.png" gives "a/cat.tar.ico". In "a.b/cat" the dot stands
// before the name, so the result is "a.b/cat.ico"; without a slash nameStart is 0.
QString defaultOutputPath(const QString& picturePath)
{
    const qsizetype slash = picturePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = picturePath.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".png") or lies in a folder name is no
    // extension.
    const QString stem = dot > nameStart ? picturePath.left(dot) : picturePath;
    return stem + QStringLiteral(".ico");
}

QString helpText()
{
    // The text goes through arg() as a whole, so a percent sign followed by a digit, if added to
    // it, would be read as a place to fill.
    return QStringLiteral(
               "使い方: %1 [オプション] 画像ファイル...\n"
               "\n"
               "画像ファイルごとに、モザリオのウィンドウで同じ選択をして保存したのと同じ\n"
               "32×32 のアイコンファイルを作ります。出力先は画像ファイルの名前から拡張子を\n"
               "除き .ico を付けたもので、画像ファイルと同じフォルダーに書き出します。\n"
               "\n"
               "画像ファイル: PNG, JPEG, GIF, BMP, ICO, CUR, WebP, TIFF, TGA, SVG, PSD,\n"
               "HEIC/HEIF, AVIF, JPEG XL（色のプロファイルがあれば sRGB に変換して読みます）\n"
               "\n"
               "オプション:\n"
               "  --view crop|shrink       アイコンにする表示: crop は左上の 32×32 をそのまま、\n"
               "                           shrink は画像全体を縮小したもの（既定: shrink）\n"
               "  --colors 256|16          色数（既定: 256）\n"
               "  --transparent RRGGBB|none\n"
               "                           透明にする色を赤緑青の16進数6桁で指定、none で透明なし\n"
               "                           （既定: c0c0c0）\n"
               "  --pick X,Y               透明にする色をズーム表示のマス目 (X,Y) からスポイトで\n"
               "                           取る（0 以上 32 未満、小数も可。--transparent とは併用不可）\n"
               "  -o, --output FILE        出力先のファイル（画像ファイルが1つのときだけ）\n"
               "  -f, --force              既にあるファイルを置き換える（指定しなければ置き換えない）\n"
               "  -h, --help               この説明を表示する\n"
               "  -V, --version            バージョンを表示する\n"
               "\n"
               "書き出したファイルの名前を1行ずつ標準出力に、変換できなかった画像は\n"
               "その理由を標準エラー出力に表示し、最後に結果をまとめて表示します。\n"
               "終了コード: 0 すべて変換した、1 変換できなかった画像がある、2 指定の誤り\n")
        .arg(kProgram);
}

QString versionText()
{
    return QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(MOZARIO_VERSION));
}

// Returns kExitUsage before anything is written when the arguments are wrong. Help comes before
// the version if both are asked for, and neither builds the palette nor reads a picture.
int runConvert(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    CommandLine line;
    try {
        line = parseCommandLine(arguments);
    } catch (const UsageError& error) {
        err << kProgram << ": " << error.message() << '\n'
            << QStringLiteral("使い方は %1 --help で表示できます。").arg(kProgram) << '\n';
        err.flush();
        return kExitUsage;
    }
    if (line.help) {
        out << helpText();
        out.flush();
        return kExitConverted;
    }
    if (line.version) {
        out << versionText();
        out.flush();
        return kExitConverted;
    }

    Palette palette;
    buildPalette(palette);

    QSet<QString> writtenThisRun;
    qsizetype converted = 0;
    for (const QString& picturePath : std::as_const(line.pictures)) {
        const QString outputPath = line.output.value_or(defaultOutputPath(picturePath));
        try {
            // The tests run from what --force cannot override to what it can. They come before the
            // picture is loaded, so a refused picture costs no decoding.
            if (pathExists(outputPath)) {
                const QString existing = canonicalPath(outputPath);
                // Converting "cat.ico" without -o leads back to "cat.ico" itself, and the source
                // would be lost. A dangling link has an empty canonical path and is no match.
                if (!existing.isEmpty() && existing == canonicalPath(picturePath))
                    throw ConvertFailure(QStringLiteral("出力先 %1 が元の画像と同じファイルです").arg(outputPath));
                // "cat.png" and "cat.jpg" both lead to "cat.ico"; the second is refused even with
                // --force, which is meant for files that were there before the run.
                if (writtenThisRun.contains(existing)) {
                    throw ConvertFailure(
                        QStringLiteral("出力先 %1 にはこの実行で既に別の画像のアイコンを書き出しました").arg(outputPath));
                }
                if (!line.force) {
                    throw ConvertFailure(
                        QStringLiteral("出力先 %1 は既にあります（置き換えるには --force を指定してください）")
                            .arg(outputPath));
                }
            }
            const QByteArray bytes = making::makeIconFile(platform::LoadPicture(picturePath), line.choices, palette);
            platform::writeFileAtomically(outputPath, bytes);
            // Recorded only after the write, because the canonical path of a file that does not
            // exist yet is empty.
            writtenThisRun.insert(canonicalPath(outputPath));
            ++converted;
            out << outputPath << '\n';
            out.flush();
        } catch (const ConvertFailure& failure) {
            reportFailure(err, picturePath, failure.reason());
        } catch (const platform::PlatformError& error) {
            reportFailure(err, picturePath, error.reason());
        } catch (const std::bad_alloc&) {
            // Running out of memory on one picture fails that picture only; the loop goes on to
            // the next.
            reportFailure(err, picturePath, QStringLiteral("メモリーが足りません"));
        }
    }

    // Whatever was not counted as converted has failed, so each catch above needs no counter of
    // its own. The list is not empty here, as parseCommandLine() refuses that.
    const qsizetype failed = line.pictures.size() - converted;
    if (failed == 0) {
        out << QStringLiteral("%1 個の画像をすべて変換しました。").arg(converted) << '\n';
    } else {
        out << QStringLiteral("%1 個の画像のうち %2 個を変換しました（%3 個は変換できませんでした）。")
                   .arg(line.pictures.size())
                   .arg(converted)
                   .arg(failed)
            << '\n';
    }
    out.flush();
    return failed == 0 ? kExitConverted : kExitSomeFailed;
}

} // namespace mozario::convert
