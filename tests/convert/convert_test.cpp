// The converter's command line: options, per-picture failures, overwriting,
// usage errors, and the program itself run without a display.
#include "fixtures.h"

#include "encoder/ico256.h"
#include "tests/support/encodertools.h"
#include "tools/convert/options.h"
#include "tools/convert/outputs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace mozario::convert {
namespace {

using test::entries;
using test::readFile;
using test::runTool;
using test::saveFixture;
using test::text;
using test::writeBytes;

// Checks the container, not the pixels: the exact size of a 256-colour icon file, then the first
// four bytes of an ICO header (reserved word 0, type word 1, both little-endian). The length 4
// must be passed because the literal holds NUL bytes. Without it the QByteArray would end at the
// first NUL, be empty, and every array of the right size would pass.
bool isIco256(const QByteArray& bytes)
{
    return bytes.size() == static_cast<qsizetype>(kIco256FileBytes) && bytes.startsWith(QByteArray("\0\0\1\0", 4));
}

// ---------------------------------------------------------------- options

struct OptionCase {
    // Shown through SCOPED_TRACE when a check of this row fails, so it should tell the rows apart.
    const char* name;
    QStringList arguments;
    SourceView view;
    ColorCount colors;
    // Empty stands for "--transparent none". A row that gives no such option expects the default
    // 0xC0C0C0 here, not an empty value.
    std::optional<ColorValue> transparent;
    // Empty when the row has no --pick. The numbers may be fractions, as in "0.5,31.75".
    std::optional<QPointF> pick;
    bool force;
    // Empty when no output was named, in which case the icon's path is derived from the picture's.
    std::optional<QString> output;
    QStringList pictures;
};

// Parses each row's arguments without running the tool and compares every field of the result, so
// a row also proves that an option leaves the other choices at their defaults.
TEST(ConvertCommandLine, OptionsGiveTheChoices)
{
    // The rows cover both spellings of a value ("--view crop" and "--view=shrink"), options after
    // the picture, and repeats, where the last value counts. After "--" nothing is an option any
    // more: "--view" and "-o" in that row come out as two picture names. A new field in OptionCase
    // needs a value in each row, in the order of the declaration.
    const std::vector<OptionCase> cases = {
        {"defaults", {"a.png"}, SourceView::Shrink, ColorCount::Colors256, 0xC0C0C0, {}, false, {}, {"a.png"}},
        {"crop",
         {"--view", "crop", "a.png"},
         SourceView::Crop,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         false,
         {},
         {"a.png"}},
        {"shrink with =",
         {"--view=shrink", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         false,
         {},
         {"a.png"}},
        {"16 colours",
         {"a.png", "--colors", "16"},
         SourceView::Shrink,
         ColorCount::Colors16,
         0xC0C0C0,
         {},
         false,
         {},
         {"a.png"}},
        {"256 colours with =",
         {"--colors=256", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         false,
         {},
         {"a.png"}},
        // Written red-green-blue, held as 0x00BBGGRR.
        {"transparent rgb",
         {"--transparent", "ff8000", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0x0080FF,
         {},
         false,
         {},
         {"a.png"}},
        {"transparent # mixed case",
         {"--transparent=#0A0b0C", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0x0C0B0A,
         {},
         false,
         {},
         {"a.png"}},
        {"transparent none",
         {"--transparent", "none", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         std::nullopt,
         {},
         false,
         {},
         {"a.png"}},
        {"pick",
         {"--pick", "3,4", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         QPointF(3, 4),
         false,
         {},
         {"a.png"}},
        {"pick fractions",
         {"--pick=0.5,31.75", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         QPointF(0.5, 31.75),
         false,
         {},
         {"a.png"}},
        {"output",
         {"-o", "out.ico", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         false,
         QString("out.ico"),
         {"a.png"}},
        {"long output with =",
         {"a.png", "--output=x/y.ico"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         false,
         QString("x/y.ico"),
         {"a.png"}},
        {"force and several",
         {"-f", "a.png", "b.jpg", "--force"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         true,
         {},
         {"a.png", "b.jpg"}},
        {"after --",
         {"--colors", "16", "--", "--view", "-o"},
         SourceView::Shrink,
         ColorCount::Colors16,
         0xC0C0C0,
         {},
         false,
         {},
         {"--view", "-o"}},
        {"last one wins",
         {"--view", "crop", "--view", "shrink", "a.png"},
         SourceView::Shrink,
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         false,
         {},
         {"a.png"}},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.choices.view, c.view);
        EXPECT_EQ(line.choices.colors, c.colors);
        EXPECT_EQ(line.choices.transparent, c.transparent);
        // Presence is compared first and the points only when both sides have one, so a missing
        // pick is reported as a failure instead of an empty optional being dereferenced.
        EXPECT_EQ(line.choices.pick.has_value(), c.pick.has_value());
        if (line.choices.pick && c.pick) {
            EXPECT_EQ(*line.choices.pick, *c.pick);
        }
        EXPECT_EQ(line.force, c.force);
        EXPECT_EQ(line.output, c.output);
        EXPECT_EQ(line.pictures, c.pictures);
    }
}

// Covers the choices that depend on each other: the way of fitting and the sharpening are settled
// per colour depth by framingFor, and the sizes follow from the depths asked for.
TEST(ConvertCommandLine, FramingAndDepthOptionsGiveTheChoices)
{
    // Without --fit the choice stays unset instead of holding a default, because the default
    // differs by depth: 256 colours squeeze the picture, true colour contains it. Storing one
    // fixed value at parse time would break one of the two.
    const CommandLine plain = parseCommandLine({"a.png"});
    EXPECT_FALSE(plain.choices.fit.has_value());
    EXPECT_EQ(making::framingFor(plain.choices, ColorCount::Colors256).fit, making::Fit::Squeeze);
    EXPECT_EQ(making::framingFor(plain.choices, ColorCount::Rgba).fit, making::Fit::Contain);

    // The depths are written out of order on purpose: "16,rgba,256" must come back from depthsOf
    // as true colour, 256, 16. The padding carries a percent sign, which the parser has to accept.
    // In "--source=256=b.svg" the first "=" ends the option's name and the second parts the size
    // from the path.
    const CommandLine line = parseCommandLine({"--colors", "16,rgba,256", "--fit=cover", "--trim", "--padding", "12.5%",
                                               "--sharpen", "--source", "16=s.png", "--source=256=b.svg", "a.png"});
    EXPECT_EQ(making::depthsOf(line.choices),
              (std::vector<ColorCount>{ColorCount::Rgba, ColorCount::Colors256, ColorCount::Colors16}));
    EXPECT_EQ(line.choices.fit, making::Fit::Cover);
    EXPECT_TRUE(line.choices.trim);
    EXPECT_DOUBLE_EQ(line.choices.padding, 12.5);
    EXPECT_TRUE(line.choices.sharpen);
    // True colour among several depths keeps the picture's alpha; 256 and
    // 16 colours keep their transparent colour.
    EXPECT_TRUE(line.choices.rgbaKeepsAlpha);
    EXPECT_EQ(line.choices.transparent, kLightGrey);
    // The two --source sizes, 16 and 256, have to be in this list, since a source for a size that
    // is not written is a usage error.
    EXPECT_EQ(making::sidesOf(line.choices), (std::vector<int>{16, 24, 32, 48, 64, 256}));
    EXPECT_EQ(line.sources, (std::vector<std::pair<int, QString>>{{16, "s.png"}, {256, "b.svg"}}));
    // Sharpening is the true-colour entries' alone.
    EXPECT_TRUE(making::framingFor(line.choices, ColorCount::Rgba).sharpen);
    EXPECT_FALSE(making::framingFor(line.choices, ColorCount::Colors16).sharpen);
}

// Just the last extension of the file name is replaced: "archive.tar.png" keeps ".tar". A dot in a
// folder name does not count, and neither does the leading dot of ".hidden", so both of those
// names get ".ico" added. "icon.ico" maps to itself, which is why a run needs its own guard
// against writing over its input.
TEST(ConvertCommandLine, DefaultOutputIsBesideThePictureLessItsExtension)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"a.png", "a.ico"},
        {"dir/photo.JPG", "dir/photo.ico"},
        {"/abs/archive.tar.png", "/abs/archive.tar.ico"},
        {"noextension", "noextension.ico"},
        {"folder.v2/noextension", "folder.v2/noextension.ico"},
        {"dir/.hidden", "dir/.hidden.ico"},
        {"icon.ico", "icon.ico"},
    };
    for (const auto& [picture, expected] : cases)
        EXPECT_EQ(defaultOutputPath(picture), expected) << text(picture);
}

// ------------------------------------------------------------ usage errors

TEST(ConvertCommandLine, UsageErrorsExitWithTwoAndWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both pictures are real and readable, so a refusal in the table below comes from the
    // arguments and not from a file that failed to load.
    const QString a = saveFixture(dir, "a.png", test::smallFixture());
    const QString b = saveFixture(dir, "b.png", test::largeFixture());

    struct UsageCase {
        const char* name;
        QStringList arguments;
        // Matched as a part of the message, so a row can give the whole sentence or no more than
        // the option's name.
        const char* reason; // part of the message
    };
    // Several rows mark the edge of a range. A pick of 32 is refused while 31.75 is accepted in
    // the options test, so the upper end is exclusive; padding stops short of 50 in the same way.
    // A --source size can fail in two ways: 17 is no size that can be made, whereas 16 can be made
    // but is not written when the default 256 colours give a single entry of 32, or when --sizes
    // lists 32 and 48.
    const std::vector<UsageCase> cases = {
        {"no picture", {}, "画像ファイルが指定されていません"},
        {"only options", {"--colors", "16"}, "画像ファイルが指定されていません"},
        {"unknown option", {"--bogus", a}, "不明なオプションです: --bogus"},
        {"unknown short option", {"-x", a}, "不明なオプションです: -x"},
        {"bad view", {"--view", "zoom", a}, "--view"},
        {"missing value", {a, "--view"}, "--view には値が必要です"},
        {"bad colours", {"--colors", "8", a}, "--colors"},
        {"short colour", {"--transparent", "c0c0c", a}, "--transparent"},
        {"not hex", {"--transparent", "gg0000", a}, "--transparent"},
        {"0x prefix", {"--transparent", "0xc0c0c0", a}, "--transparent"},
        {"pick outside", {"--pick", "32,0", a}, "--pick"},
        {"pick negative", {"--pick", "-1,0", a}, "--pick"},
        {"pick one number", {"--pick", "3", a}, "--pick"},
        {"pick not numbers", {"--pick", "a,b", a}, "--pick"},
        {"pick nan", {"--pick", "nan,1", a}, "--pick"},
        {"pick and transparent", {"--transparent", "00ff00", "--pick", "1,1", a}, "同時に指定できません"},
        {"-o with two pictures", {"-o", dir.filePath("out.ico"), a, b}, "-o は画像ファイルが1つのときだけ"},
        {"empty -o", {"-o", "", a}, "-o"},
        {"bad fit", {"--fit", "stretch", a}, "--fit には contain、cover か squeeze"},
        {"colour listed twice", {"--colors", "rgba,256,rgba", a}, "--colors に rgba が2回あります"},
        {"bad colour in a list", {"--colors", "rgba,8", a}, "--colors"},
        {"padding of half", {"--padding", "50", a}, "--padding には 0 以上 50 未満"},
        {"negative padding", {"--padding", "-1", a}, "--padding"},
        {"padding not a number", {"--padding", "ten", a}, "--padding"},
        {"source without a size", {"--source", b, a}, "--source には 大きさ=画像ファイル"},
        {"source without a picture", {"--source", "16=", a}, "--source には 大きさ=画像ファイル"},
        {"source of no entry size",
         {"--colors", "rgba", "--source", "17=" + b, a},
         "--source の大きさ 17 は作れる大きさではありません"},
        {"source size twice",
         {"--colors", "rgba", "--source", "16=" + b, "--source=16=" + a, a},
         "--source に大きさ 16 が2回あります"},
        {"source size not written",
         {"--source", "16=" + b, a},
         "--source の大きさ 16 は書き出す大きさ（32）にありません"},
        {"source size not among --sizes",
         {"--colors", "rgba", "--sizes", "32,48", "--source", "16=" + b, a},
         "書き出す大きさ（32,48）にありません"},
        {"source with two pictures",
         {"--colors", "rgba", "--source", "16=" + b, a, b},
         "--source は画像ファイルが1つのときだけ"},
        {"crop and fit", {"--view", "crop", "--fit", "cover", a}, "--view crop と --fit は同時に指定できません"},
        {"crop and trim", {"--trim", "--view", "crop", a}, "--view crop と --trim は同時に指定できません"},
        {"check and sharpen", {"--check", "--sharpen", a}, "--check と --sharpen は同時に指定できません"},
    };
    // Taken after the fixtures are saved and compared after each row, so a stray icon or temporary
    // file is blamed on the row that left it behind.
    const QStringList before = entries(dir);
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectUsageError(runTool(c.arguments), c.reason);
        EXPECT_EQ(entries(dir), before);
    }
}

TEST(ConvertCommandLine, HelpAndVersionExitWithZero)
{
    // No picture is given here, which would otherwise be a usage error; --help has to win over
    // that and over the options before it.
    const test::RunResult help = runTool({"--view", "crop", "--help"});
    EXPECT_EQ(help.status, kExitConverted);
    EXPECT_TRUE(help.out.contains("使い方: mozario-convert")) << text(help.out);
    // Keeps the help text in step with the parser for these options: dropping one of them from the
    // text fails here by name.
    for (const char* option : {"--view", "--colors", "--transparent", "--pick", "--output", "--force", "--version"})
        EXPECT_TRUE(help.out.contains(option)) << option;

    const test::RunResult version = runTool({"--version"});
    EXPECT_EQ(version.status, kExitConverted);
    EXPECT_TRUE(version.out.startsWith("mozario-convert ")) << text(version.out);
    EXPECT_TRUE(version.err.isEmpty());
}

// ------------------------------------------------------------- conversions

TEST(ConvertRun, BadPicturesFailAloneTheOthersAreWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good1 = saveFixture(dir, "good1.png", test::largeFixture());
    // Three different ways to fail: a file whose bytes are no picture, a path that does not exist,
    // and a folder with a picture's name.
    const QString bad = writeBytes(dir, "bad.png", QByteArray("this is no picture"));
    const QString missing = dir.filePath("missing.png");
    const QString good2 = saveFixture(dir, "good2.bmp", test::smallFixture());
    const QString folder = dir.filePath("folder.png");
    ASSERT_TRUE(QDir().mkdir(folder));

    // The failing inputs stand between the two good ones, so good2 is converted only if the run
    // carries on after a failure.
    const test::RunResult result = runTool({good1, bad, missing, folder, good2});
    EXPECT_EQ(result.status, kExitSomeFailed);

    for (const QString& good : {good1, good2}) {
        const QString ico = defaultOutputPath(good);
        EXPECT_TRUE(isIco256(readFile(ico))) << text(ico);
        EXPECT_TRUE(result.out.contains(ico + "\n")) << text(result.out);
    }
    // The output ends with a line break, which would give an empty last part; SkipEmptyParts drops
    // it so that the count is of real lines.
    const QStringList errorLines = result.err.split('\n', Qt::SkipEmptyParts);
    // An ASSERT, because the lines are indexed up to 3 below and a shorter list would be read past
    // its end.
    ASSERT_EQ(errorLines.size(), 4) << text(result.err); // the reasons, then the summary
    const QStringList failed = {bad, missing, folder};
    // The reasons must come in the order of the arguments. The length check after the prefix makes
    // sure that some reason follows the colon, whatever its wording.
    for (qsizetype i = 0; i < failed.size(); ++i) {
        EXPECT_TRUE(errorLines.at(i).startsWith(failed.at(i) + ": 変換できませんでした: ")) << text(errorLines.at(i));
        EXPECT_GT(errorLines.at(i).size(), (failed.at(i) + ": 変換できませんでした: ").size());
        EXPECT_FALSE(QFileInfo::exists(defaultOutputPath(failed.at(i))));
    }
    EXPECT_EQ(errorLines.at(3), "5 個の画像のうち 2 個を変換しました（3 個は変換できませんでした）。")
        << text(result.err);
    // The summary belongs to stderr; stdout carries the paths of the written icons, so a script
    // can read it line by line.
    EXPECT_FALSE(result.out.contains("変換しました")) << text(result.out);
}

TEST(ConvertRun, AllConvertedExitsWithZeroAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = saveFixture(dir, "a.png", test::largeFixture());
    const QString b = saveFixture(dir, "b.png", test::alphaFixture());
    const QString out = dir.filePath("chosen name.ico");

    const test::RunResult two = runTool({a, b});
    EXPECT_EQ(two.status, kExitConverted);
    // Compared as a whole: one path per line in the order of the arguments, and nothing else.
    EXPECT_EQ(two.out, defaultOutputPath(a) + "\n" + defaultOutputPath(b) + "\n");
    EXPECT_EQ(two.err, "2 個の画像をすべて変換しました。\n") << text(two.err);

    // -o writes exactly there and nothing beside the picture.
    ASSERT_TRUE(QFile::remove(defaultOutputPath(a)));
    // The icon of the first run was removed just before. If it exists again after this run, -o has
    // also written beside the picture. The target's name has a space in it, which must survive as
    // part of one path.
    const test::RunResult one = runTool({"-o", out, a});
    EXPECT_EQ(one.status, kExitConverted);
    EXPECT_TRUE(isIco256(readFile(out)));
    EXPECT_FALSE(QFileInfo::exists(defaultOutputPath(a)));
}

// Each case runs the same arguments twice, first without and then with --force. The refused run
// has to come first, since it must find the older file still in place and leave it as it was.
TEST(ConvertRun, ExistingFilesAreReplacedOnlyWithForce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = saveFixture(dir, "p.png", test::largeFixture());
    // Recognisable bytes that are no icon, so an untouched target can be told from a rewritten one
    // by its content.
    const QByteArray old("an older file");
    const QString beside = writeBytes(dir, "p.ico", old);
    const QString chosen = writeBytes(dir, "chosen.ico", old);

    struct Case {
        const char* name;
        QStringList arguments;
        QString target;
    };
    const std::vector<Case> cases = {
        {"beside the picture", {picture}, beside},
        {"with -o", {"-o", chosen, picture}, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult refused = runTool(c.arguments);
        EXPECT_EQ(refused.status, kExitSomeFailed);
        EXPECT_EQ(readFile(c.target), old);
        // The message has to name the picture, the file in the way and the option that would
        // replace it.
        EXPECT_TRUE(refused.err.startsWith(picture + ": ")) << text(refused.err);
        EXPECT_TRUE(refused.err.contains(c.target)) << text(refused.err);
        EXPECT_TRUE(refused.err.contains("--force")) << text(refused.err);

        // A copy, with --force put before the rest so that it cannot be taken for the value of -o.
        QStringList forced = c.arguments;
        forced.prepend("--force");
        const test::RunResult replaced = runTool(forced);
        EXPECT_EQ(replaced.status, kExitConverted) << text(replaced.err);
        EXPECT_TRUE(isIco256(readFile(c.target)));
    }
}

// Two collisions in one run, both with --force given. same.png and same.bmp lead to the same
// same.ico, and icon.ico leads to itself. --force permits replacing older files, but neither of
// these.
TEST(ConvertRun, NeverOverwritesItsInputOrItsOwnOutputOfThisRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = saveFixture(dir, "same.png", test::largeFixture());
    const QString bmp = saveFixture(dir, "same.bmp", test::smallFixture());
    const QString icon = saveFixture(dir, "icon.ico", test::smallFixture());
    const QByteArray iconBefore = readFile(icon);
    ASSERT_FALSE(iconBefore.isEmpty());

    // Order matters: the PNG comes first and so gets same.ico, and the BMP is the one refused.
    const test::RunResult result = runTool({"--force", png, bmp, icon});
    EXPECT_EQ(result.status, kExitSomeFailed);
    // The first picture's icon stays; the second would have replaced it.
    EXPECT_EQ(result.out.split('\n', Qt::SkipEmptyParts).first(), dir.filePath("same.ico"));
    const QStringList errorLines = result.err.split('\n', Qt::SkipEmptyParts);
    // One reason for the BMP, one for the icon, and the summary.
    ASSERT_EQ(errorLines.size(), 3) << text(result.err); // the reasons, then the summary
    EXPECT_TRUE(errorLines.at(0).startsWith(bmp + ": ")) << text(errorLines.at(0));
    EXPECT_TRUE(errorLines.at(1).startsWith(icon + ": ")) << text(errorLines.at(1));
    EXPECT_EQ(readFile(icon), iconBefore);

    // The surviving icon is the PNG's: converting it alone gives the same bytes.
    const QByteArray kept = readFile(dir.filePath("same.ico"));
    // The two pictures differ, so equal bytes show whose icon was kept. This relies on the
    // converter giving the same bytes for the same picture each time. The output goes to another
    // name because same.ico is taken.
    const test::RunResult alone = runTool({"-o", dir.filePath("alone.ico"), png});
    ASSERT_EQ(alone.status, kExitConverted);
    EXPECT_EQ(readFile(dir.filePath("alone.ico")), kept);
}

// An input of the run is never a target, --force or not: x.png's icon would
// be x.ico, which the same run reads.
TEST(ConvertRun, NeverWritesOverAnotherInputOfTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = saveFixture(dir, "x.png", test::largeFixture());
    const QString ico = saveFixture(dir, "x.ico", test::smallFixture());
    const QByteArray before = readFile(ico);
    // Both orders are tried, since the clash must be found whether the icon is read before or
    // after the PNG's turn. The third list leaves out -f: there the message must still give the
    // clash with an input as the reason, not merely that the file exists.
    for (const QStringList& arguments :
         {QStringList{"-f", png, ico}, QStringList{"-f", ico, png}, QStringList{png, ico}}) {
        SCOPED_TRACE(text(arguments.join(' ')));
        const test::RunResult result = runTool(arguments);
        EXPECT_EQ(result.status, kExitSomeFailed);
        EXPECT_EQ(readFile(ico), before);
        EXPECT_TRUE(result.err.contains(png + ": 変換できませんでした: 出力先 " + ico
                                        + " はこの実行で読む別の画像ファイルです"))
            << text(result.err);
    }
}

TEST(ConvertRun, AWriteFailureNamesThePicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = saveFixture(dir, "p.png", test::smallFixture());
    // The folder is missing and the converter is not expected to create it, so the picture loads
    // but its icon cannot be written.
    const QString target = dir.filePath("no such folder/p.ico");
    const test::RunResult result = runTool({"-o", target, picture});
    EXPECT_EQ(result.status, kExitSomeFailed);
    EXPECT_TRUE(result.err.startsWith(picture + ": 変換できませんでした: ")) << text(result.err);
    EXPECT_FALSE(QFileInfo::exists(target));
}

// ------------------------------------------------------------ the program

TEST(ConvertProgram, RunsWithoutADisplay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = saveFixture(dir, "p.png", test::largeFixture());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test may itself run in a desktop session or with a platform plugin chosen. These are
    // removed so that the child process cannot lean on either.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);

    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        // Empty when nothing may be printed to stdout, as for a usage error.
        QString firstLine; // of stdout
        // An empty string is contained in any text, so the rows that leave it empty check nothing
        // about stderr.
        QString errorPart; // of stderr
    };
    const std::vector<Case> cases = {
        {"converts", {"--colors", "16", picture}, kExitConverted, defaultOutputPath(picture), ""},
        {"usage error", {"--colors", "15", picture}, kExitUsage, "", "--colors"},
        {"help", {"--help"}, kExitConverted, "使い方: mozario-convert [オプション] 画像ファイル...", ""},
        // Qt's own options are not taken from the command line.
        {"qt option", {"-reverse", picture}, kExitUsage, "", "不明なオプションです: -reverse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), c.arguments);
        // Also false when the program could not be started. ASSERT then ends the test before an
        // exit code is read from a process that never ran.
        ASSERT_TRUE(process.waitForFinished(60000));
        // A crashed process has no meaningful exit code, so the kind of exit is checked along with
        // it.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), c.status) << text(err);
        // The section before the first line break; for empty output that is the empty string,
        // which matches the usage-error rows.
        EXPECT_EQ(out.section('\n', 0, 0), c.firstLine);
        EXPECT_TRUE(err.contains(c.errorPart)) << text(err);
    }
    // The first case left this icon behind, which shows that the program wrote a file and did not
    // just print its path.
    EXPECT_FALSE(readFile(defaultOutputPath(picture)).isEmpty());
}

TEST(ConvertProgram, LoadsOnlyTheDecodersThatItsPicturesNeed)
{
    // The dynamic loader's own record (LD_DEBUG=files) of every library the
    // converter loads: libheif and libjxl with their codecs, and libopenjp2
    // for the JPEG 2000 images of an old .icns file, come in with the first
    // such picture (each with none of the others), and a PNG is
    // read without Qt's image plugins (nor the libtiff of its TIFF reader),
    // nor is a JPEG read in bands, and Qt SVG with the drawing module only
    // for an SVG.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = saveFixture(dir, "p.png", test::smallFixture());
    // Large enough to be read in bands: its header is read without Qt's
    // JPEG reader too.
    QImage photo(2100, 2000, QImage::Format_RGB32);
    photo.fill(qRgb(180, 90, 40));
    const QString jpeg = saveFixture(dir, "large.jpg", photo);
    const QString heic = writeBytes(dir, QStringLiteral("p.heic"), test::heicLossless(test::smallFixture()));
    const QString jxl = writeBytes(dir, QStringLiteral("p.jxl"), test::jxlLossless(test::smallFixture()));
    const QString svg
        = writeBytes(dir, QStringLiteral("p.svg"),
                     QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
                                       "<rect width=\"40\" height=\"30\" fill=\"#c83\"/></svg>"));
    // png2icns writes a picture of 256 pixels as JPEG 2000 ('ic08').
    const QByteArray oldIcns
        = test::encodeWith(QStringLiteral("png2icns"), {QStringLiteral("{out}"), QStringLiteral("{in}")},
                           test::largeFixture().scaled(256, 256), QStringLiteral("old.icns"));
    // An .icns file starts with an 8-byte file header and an 8-byte element header, so the first
    // element's data begins at byte 16. The eight bytes compared there are the start of the JPEG
    // 2000 signature box: length 12, then "jP" and two spaces. Should png2icns store the picture
    // another way, the test stops here instead of failing later over libopenjp2.
    ASSERT_EQ(oldIcns.mid(16, 8), QByteArray("\0\0\0\x0CjP  ", 8)) << "no JPEG 2000 element";
    const QString icns = writeBytes(dir, QStringLiteral("old.icns"), oldIcns);

    struct Case {
        const char* name;
        QString picture;
        // Parts of library names or paths that must occur in the loader's record; notLoaded lists
        // those that must not.
        QStringList loaded;
        QStringList notLoaded;
        QStringList options;
    };
    // Each case starts a fresh process, because a library once loaded would stay in the record and
    // blur the cases that follow.
    const std::vector<Case> cases = {
        {"png",
         png,
         {},
         {"libheif", "libde265", "libjxl", "libopenjp2", "libtiff", "/imageformats/", "libQt6Svg", "libmozario-svg"},
         {}},
        {"jpeg_read_in_bands", jpeg, {}, {"/imageformats/", "libheif", "libjxl", "libopenjp2"}, {}},
        // Every size of the icon drawn from the document itself.
        {"svg", svg, {"libQt6Svg", "libmozario-svg"}, {"libheif", "libjxl", "libopenjp2"}, {"--colors", "rgba"}},
        {"heic", heic, {"libheif", "libde265"}, {"libjxl", "libopenjp2"}, {}},
        {"jxl", jxl, {"libjxl"}, {"libheif", "libopenjp2"}, {}},
        {"icns_of_jpeg2000", icns, {"libopenjp2"}, {"libheif", "libjxl"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The loader writes its record to stderr, mixed with the converter's own messages, so the
        // checks below search for parts of the text and do not compare lines.
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        process.setProcessEnvironment(environment);
        // --force is needed because p.png, p.svg, p.heic and p.jxl lead to the same p.ico; without
        // it the second of them would be refused and exit with a failure.
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE),
                      c.options + QStringList{QStringLiteral("--force"), c.picture});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), kExitConverted) << text(err);
        // Qt's GUI library is expected in each record. Without this check an empty record, as from
        // a loader that ignores LD_DEBUG, would pass all the notLoaded checks.
        ASSERT_TRUE(err.contains(QLatin1String("libQt6Gui"))) << "no loader record";
        for (const QString& library : c.loaded)
            EXPECT_TRUE(err.contains(library)) << library.toStdString();
        for (const QString& library : c.notLoaded)
            EXPECT_FALSE(err.contains(library)) << library.toStdString();
    }
}

TEST(ConvertProgram, DecoderWarningsOnlyWhenAskedFor)
{
    // libtiff complains about an unknown tag by itself, libpng (through Qt)
    // about a Lab profile in a PNG; both pictures load. libjxl writes notes
    // on a damaged file.
    QTemporaryDir dir;
    const QString tiff = dir.filePath(QStringLiteral("tag.tif"));
    const QString png = dir.filePath(QStringLiteral("lab.png"));
    QProcess pillow;
    // With -c, Python puts "-c" in argv[0], so argv[1] is the TIFF and argv[2] the PNG. The script
    // also reads a Lab profile from the system's colour folder; if that is absent it exits with an
    // error and the check of the exit code stops the test.
    pillow.start(
        QStringLiteral(MOZARIO_PYTHON_PIL),
        {QStringLiteral("-c"),
         QStringLiteral("import sys; from PIL import Image; i = Image.new('RGB', (40, 30), (200, 40, 30)); "
                        "i.save(sys.argv[1], tiffinfo={65000: 'x'}); "
                        "i.save(sys.argv[2], icc_profile=open('/usr/share/color/icc/ITULab.icc', 'rb').read())"),
         tiff, png});
    ASSERT_TRUE(pillow.waitForFinished(60000));
    ASSERT_EQ(pillow.exitCode(), 0) << pillow.readAllStandardError().toStdString();
    QByteArray jxl = test::jxlLossless(test::largeFixture());
    ASSERT_FALSE(jxl.isEmpty());
    // Flips bits in every fifth byte from offset 20 on: 20, 25, 30 and so forth. XOR with a value
    // other than zero is sure to change each byte it touches, and the first 20 bytes stay as they
    // were.
    for (qsizetype i = 20; i < jxl.size(); i += 5)
        jxl[i] = static_cast<char>(jxl[i] ^ 0x5a);
    const QString damaged = writeBytes(dir, QStringLiteral("damaged.jxl"), jxl);

    // Runs the converter on the same three pictures with the variable set or removed and returns
    // its stderr. The checks inside are EXPECT, since ASSERT returns without a value and cannot be
    // used in a function that returns one.
    auto errorOutput = [&](bool debug) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (debug)
            environment.insert(QStringLiteral("MOZARIO_DEBUG_DECODERS"), QStringLiteral("1"));
        else
            environment.remove(QStringLiteral("MOZARIO_DEBUG_DECODERS"));
        process.setProcessEnvironment(environment);
        // The first run leaves icons for the TIFF and the PNG, so the second would refuse both
        // without --force.
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), {QStringLiteral("--force"), tiff, png, damaged});
        EXPECT_TRUE(process.waitForFinished(60000));
        // The damaged file fails in both runs, while the warnings on the other two do not count as
        // failures.
        EXPECT_EQ(process.exitCode(), 1);
        return QString::fromUtf8(process.readAllStandardError());
    };
    const QString quiet = errorOutput(false);
    const QStringList lines = quiet.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The exact count is the real check for silence: a single line from any decoder would make it
    // three.
    ASSERT_EQ(lines.size(), 2) << text(quiet); // the reason, then the summary
    EXPECT_TRUE(lines[0].startsWith(damaged + QStringLiteral(": 変換できませんでした: "))) << text(quiet);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("変換しました（1 個は変換できませんでした）。"))) << text(quiet);
    // The same pictures again, now with one trace from each of the three decoders. This also shows
    // that the quiet run had something to hold back.
    const QString loud = errorOutput(true);
    EXPECT_TRUE(loud.contains(QLatin1String("libtiff"))) << text(loud);
    EXPECT_TRUE(loud.contains(QLatin1String("libpng warning"))) << text(loud);
    EXPECT_TRUE(loud.contains(QLatin1String("jxl"))) << text(loud);
}

} // namespace
} // namespace mozario::convert
