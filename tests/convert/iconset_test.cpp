// mozario-convert's true-colour, multi-size and cursor files: the options,
// the files themselves (read back by Qt's own icon reader and by ours), the
// 32x32 files unchanged, --check on hand-made bad files, --preview, and the
// failures of the new options.
#include "fixtures.h"

#include "encoder/bytereader.h"
#include "encoder/ico16.h"
#include "encoder/ico256.h"
#include "encoder/iconfile.h"
#include "imaging/bytes.h"
#include "making/iconset.h"
#include "tests/support/files.h"
#include "tools/convert/icocheck.h"
#include "tools/convert/options.h"
#include "tools/convert/outputs.h"

#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mozario::convert {
namespace {

using namespace test; // the converter's test fixtures (fixtures.h) and the shared file helpers

// Returns the widths in the order the check lists its entries, which is directory order. The
// expected lists below therefore test the order of the records as well as which sizes are there;
// heights are not looked at.
std::vector<int> sidesOf(const IconCheck& check)
{
    std::vector<int> sides;
    for (const CheckedEntry& e : check.entries)
        sides.push_back(e.width);
    return sides;
}

// ---------------------------------------------------------------- options

TEST(IconSetCommandLine, NewOptionsGiveTheChoices)
{
    // One command line and what parsing it must give. The optional fields tell "not given" from a
    // value: an empty `transparent` means no transparent colour, which is different from black
    // (0), and an empty `sizes` means that --sizes was absent.
    struct Case {
        const char* name;
        QStringList arguments;
        ColorCount colors;
        std::optional<ColorValue> transparent;
        std::vector<int> sizes;
        std::optional<QPoint> cursor;
        bool check;
        std::optional<QString> preview;
        QStringList pictures;
    };
    // The hot spot of a --cursor given without a point. Points are on the 32x32 grid, 0 to 31 each
    // way: "0,31" is accepted below, while "32,0" is a usage error in the next test.
    const std::optional<QPoint> centre = QPoint(16, 16);
    // Colours on the command line are RRGGBB, but a ColorValue keeps red in its low byte, so
    // "ff0000" is expected as 0x0000FF. C0C0C0 reads the same both ways, so only the red row would
    // show a swapped byte order.
    const std::vector<Case> cases = {
        {"rgba: no transparent colour",
         {"--colors", "rgba", "a.png"},
         ColorCount::Rgba,
         std::nullopt,
         {},
         {},
         false,
         {},
         {"a.png"}},
        {"rgba with a colour",
         {"--colors=rgba", "--transparent", "ff0000", "a.png"},
         ColorCount::Rgba,
         0x0000FF,
         {},
         {},
         false,
         {},
         {"a.png"}},
        {"rgba with a pick",
         {"--colors", "rgba", "--pick", "1,1", "a.png"},
         ColorCount::Rgba,
         std::nullopt,
         {},
         {},
         false,
         {},
         {"a.png"}},
        {"sizes in their order",
         {"--sizes", "48,16,256", "a.png"},
         ColorCount::Colors256,
         0xC0C0C0,
         {48, 16, 256},
         {},
         false,
         {},
         {"a.png"}},
        {"sizes with =", {"--sizes=20", "a.png"}, ColorCount::Colors256, 0xC0C0C0, {20}, {}, false, {}, {"a.png"}},
        {"cursor alone before a picture",
         {"--cursor", "a.png"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         centre,
         false,
         {},
         {"a.png"}},
        {"cursor alone at the end",
         {"a.png", "--cursor"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         centre,
         false,
         {},
         {"a.png"}},
        {"cursor X,Y",
         {"--cursor", "0,31", "a.png"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         QPoint(0, 31),
         false,
         {},
         {"a.png"}},
        {"cursor=X,Y",
         {"--cursor=7,9", "a.png"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         QPoint(7, 9),
         false,
         {},
         {"a.png"}},
        {"picture named like a hot spot after --",
         {"--cursor", "--", "3,4"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         centre,
         false,
         {},
         {"3,4"}},
        {"check", {"--check", "a.ico", "b.cur"}, ColorCount::Colors256, 0xC0C0C0, {}, {}, true, {}, {"a.ico", "b.cur"}},
        {"check with preview",
         {"--check", "a.ico", "--preview", "p.png"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         {},
         true,
         QString("p.png"),
         {"a.ico"}},
        {"preview while making",
         {"--preview=p.png", "a.png"},
         ColorCount::Colors256,
         0xC0C0C0,
         {},
         {},
         false,
         QString("p.png"),
         {"a.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names in the rows are plain words, and this test creates no such files, so the parse
        // has to succeed without the pictures being there.
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.choices.colors, c.colors);
        EXPECT_EQ(line.choices.transparent, c.transparent);
        // The parsed list keeps the order typed, 48, 16, 256. Sorting from the largest down shows
        // up later, in the directory of the written file.
        EXPECT_EQ(line.choices.sizes, c.sizes);
        EXPECT_EQ(line.choices.cursor, c.cursor);
        EXPECT_EQ(line.check, c.check);
        EXPECT_EQ(line.preview, c.preview);
        EXPECT_EQ(line.pictures, c.pictures);
    }
    // The second argument chooses the cursor extension; the folder and the base name of the
    // picture are kept.
    EXPECT_EQ(defaultOutputPath("dir/a.png", true), "dir/a.cur");
}

TEST(IconSetCommandLine, UsageErrorsOfTheNewOptions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A real, readable picture, so that a run can't fail for want of its input and the error has
    // to come from the options.
    const QString a = saveFixture(dir, "a.png", test::smallFixture());
    // `reason` is a part of the message, not the whole of it. Where it quotes a value, as in 「33」,
    // it also proves that the message names the offending item of the list.
    struct Case {
        const char* name;
        QStringList arguments;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"bad colours", {"--colors", "rgb", a}, "--colors には 256、16 か rgba"},
        {"size not in the list", {"--sizes", "16,33", a}, "--sizes の「33」"},
        {"size 512", {"--sizes", "512", a}, "--sizes の「512」"},
        {"repeated size", {"--sizes", "32,16,32", a}, "--sizes に 32 が2回あります"},
        {"empty size", {"--sizes", "16,,32", a}, "--sizes の「」"},
        {"size list not numbers", {"--sizes", "big", a}, "--sizes"},
        {"hot spot outside", {"--cursor", "32,0", a}, "--cursor"},
        {"hot spot fraction", {"--cursor=1.5,2", a}, "--cursor"},
        // Shaped like a point as the next argument: the hot spot meant, not
        // a picture's name.
        {"hot spot fraction as the next argument", {"--cursor", "5.5,3", a}, "--cursor には X,Y"},
        {"hot spot negative as the next argument", {"--cursor", "-1,3", a}, "--cursor には X,Y"},
        {"hot spot with blanks as the next argument", {"--cursor", "2, 40", a}, "--cursor には X,Y"},
        {"hot spot one number", {"--cursor=4", a}, "--cursor"},
        {"check with cursor", {"--check", "--cursor", a}, "--check と --cursor は同時に指定できません"},
        {"check with sizes", {"--sizes", "16", "--check", a}, "--check と --sizes は同時に指定できません"},
        {"check with colours", {"--check", "--colors", "16", a}, "--check と --colors"},
        {"check with output", {"--check", "-o", "x.ico", a}, "--check と -o"},
        {"check without files", {"--check"}, "確かめるアイコンファイルが指定されていません"},
        {"empty preview", {"--preview", "", a}, "--preview"},
        {"pick and transparent with rgba",
         {"--colors", "rgba", "--pick", "1,1", "--transparent", "none", a},
         "同時に指定できません"},
    };
    // Taken after a.png is saved, so it holds that one name. Comparing with it after each run
    // shows that a refused command left no new file in the folder, not even a temporary one.
    const QStringList before = entries(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectUsageError(runTool(c.arguments), c.reason);
        EXPECT_EQ(entries(dir), before);
    }
    // The help has to name the new options and carry the true-colour example word for word, so
    // rewording that example means changing it here too.
    const test::RunResult help = runTool({"--help"});
    for (const char* option :
         {"--sizes", "--cursor", "--check", "--preview", "rgba", "mozario-convert --colors rgba 画像.png"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(option))) << option;
}

// ------------------------------------------------------------------ files

// Every colour choice x sizes x icon/cursor: the directory as chosen, read
// back by Qt's own icon reader with the same sizes and pixels as ours, no
// defect, and true colour keeping partial alpha.
TEST(IconSetFiles, ReadBackByQtAndByOurReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The 40x40 picture has alpha 0 in columns 0 to 9, 100 to 240 in columns 10 to 24, and 255
    // after that, so the entries made from it have transparent, partial and opaque pixels to
    // compare.
    const QString picture = saveFixture(dir, "alpha.png", test::alphaFixture());
    // `expected` is the directory from the largest side down, whatever order `sizes` asks for:
    // "16,20,48,256" must come out as 256, 48, 20, 16. `depth` is the bits per pixel wanted of
    // every entry in the file.
    struct Case {
        const char* colors;
        QStringList sizes; // empty: the default
        std::vector<int> expected;
        int depth;
    };
    const std::vector<Case> cases = {
        {"256", {}, {32}, 8},
        {"256", {"--sizes", "16,20,48,256"}, {256, 48, 20, 16}, 8},
        {"16", {"--sizes", "40,24"}, {40, 24}, 4},
        {"rgba", {}, {256, 64, 48, 32, 24, 16}, 32},
        {"rgba", {"--sizes", "96,128,20"}, {128, 96, 20}, 32},
    };
    // Numbers the output files across both loops: f1.ico, f2.cur, f3.ico and so on. With no name
    // used twice, no run meets an existing file, which it would refuse to replace without --force.
    int n = 0;
    for (const Case& c : cases) {
        for (bool cursor : {false, true}) {
            SCOPED_TRACE(QStringLiteral("--colors %1 %2 %3")
                             .arg(c.colors, c.sizes.join(' '), cursor ? "cursor" : "icon")
                             .toStdString());
            const QString out = dir.filePath(QStringLiteral("f%1.%2").arg(++n).arg(cursor ? "cur" : "ico"));
            QStringList arguments = {"--colors", c.colors, "-o", out};
            // Appends the whole list, the option and its value as two arguments, or nothing for a
            // row that wants the default sizes.
            arguments << c.sizes;
            if (cursor)
                arguments << "--cursor"
                          << "8,24";
            arguments << picture;
            const test::RunResult run = runTool(arguments);
            ASSERT_EQ(run.status, kExitConverted) << text(run.err);
            const QByteArray bytes = readFile(out);
            const IconCheck check = checkIconFile(bytes);
            // Defects must be absent, but notes are only searched for the word for inverted
            // pixels. Other notes are legitimate here: a plain 256-colour icon, for one, is noted
            // for the 0 planes and depth in its record.
            EXPECT_TRUE(check.defects.isEmpty()) << text(check.defects.join('\n'));
            EXPECT_FALSE(check.notes.join('\n').contains("反転")) << text(check.notes.join('\n'));
            EXPECT_EQ(check.cursor, cursor);
            // Stops the test on a mismatch, because the loop below pairs our entries with those of
            // Qt's reader by position.
            ASSERT_EQ(sidesOf(check), c.expected);

            // The format is named outright instead of being left to detection, so a cursor is read
            // as "cur" and an icon as "ico".
            QImageReader reader(out, cursor ? "cur" : "ico");
            ASSERT_EQ(reader.imageCount(), static_cast<int>(c.expected.size())) << text(reader.errorString());
            for (const CheckedEntry& e : check.entries) {
                SCOPED_TRACE(e.width);
                EXPECT_EQ(e.bitDepth, c.depth);
                // PNG is expected for true-colour icon entries of 96 and up; cursors and palette
                // entries stay bitmaps at every size. In the default rgba icon that makes 256 a
                // PNG and 64 a bitmap; in the "96,128,20" one, 128 and 96 are PNGs and 20 is not.
                EXPECT_EQ(e.png, c.depth == 32 && e.width >= 96 && !cursor);
                if (cursor) {
                    // 8,24 of the grid at each side, by the centre of the
                    // grid's pixel: floor((8.5, 24.5) * side / 32).
                    static const std::map<int, QPoint> kHotSpots = {
                        {16, {4, 12}},  {20, {5, 15}},  {24, {6, 18}},  {32, {8, 24}},   {40, {10, 30}},
                        {48, {12, 36}}, {64, {17, 49}}, {96, {25, 73}}, {128, {34, 98}}, {256, {68, 196}},
                    };
                    // Side 96 shows the rounding: 8.5 * 3 = 25.5 and 24.5 * 3 = 73.5 give 25,73.
                    // At 32 the point comes back as 8,24. at() throws for a side missing from the
                    // table, so a new size in the rows above needs its hot spot added here.
                    EXPECT_EQ(e.hotSpot, kHotSpots.at(e.width));
                }
                // Our entry numbers start at 1 and Qt's image indexes at 0; both follow the
                // directory.
                ASSERT_TRUE(reader.jumpToImage(e.number - 1));
                // Brought to plain, not premultiplied, ARGB so that the colour channels can be
                // compared directly with ours.
                const QImage qt = reader.read().convertToFormat(QImage::Format_ARGB32);
                ASSERT_FALSE(qt.isNull()) << text(reader.errorString());
                const QImage ours = decodeEntry(bytes, e);
                // These two checks have to stop the test, since the pixel loops run to e.width
                // both ways on both images and would otherwise read outside a smaller one.
                ASSERT_EQ(qt.size(), QSize(e.width, e.width));
                ASSERT_EQ(ours.size(), qt.size());
                int partial = 0;
                for (int y = 0; y < e.width; ++y) {
                    for (int x = 0; x < e.width; ++x) {
                        const QRgb q = qt.pixel(x, y);
                        const QRgb o = ours.pixel(x, y);
                        ASSERT_EQ(qAlpha(q), qAlpha(o)) << x << "," << y;
                        // Qt's reader goes through premultiplied alpha: a
                        // partly transparent colour comes back within its
                        // precision, 255 / alpha + 1 steps.
                        const int slack = qAlpha(q) == 255 ? 0 : 255 / std::max(1, qAlpha(q)) + 1;
                        // The colour of a fully transparent pixel is lost in premultiplying, so
                        // only its alpha is compared. For the others the slack is small: alpha 100
                        // allows 255 / 100 + 1 = 3 steps, and an opaque pixel allows none.
                        if (qAlpha(q) != 0) {
                            ASSERT_LE(std::abs(qRed(q) - qRed(o)), slack) << x << "," << y;
                            ASSERT_LE(std::abs(qGreen(q) - qGreen(o)), slack) << x << "," << y;
                            ASSERT_LE(std::abs(qBlue(q) - qBlue(o)), slack) << x << "," << y;
                        }
                        // Counts the pixels strictly between transparent and opaque, afresh for
                        // every entry.
                        partial += qAlpha(q) != 0 && qAlpha(q) != 255;
                    }
                }
                // Works both ways: every 32-bit entry must keep some partial alpha, at every size,
                // and an 8- or 4-bit entry, which has just a one-bit mask, must have none.
                EXPECT_EQ(partial > 0, c.depth == 32);
            }
        }
    }
}

// The 256- and 16-colour files of the window stay byte for byte what they
// were, asked for as --sizes 32 or as one size among several (where the
// 256-colour record gives planes 1 and depth 8 instead of 0 and 0); a cursor
// of them differs only in its directory.
TEST(IconSetFiles, TodaysFilesAreTheThirtyTwoEntryOfEveryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One picture serves the four combinations of colours and view, so a changed byte can be
    // traced to the palette or to the view that made it.
    const QString picture = saveFixture(dir, "large.png", test::largeFixture());
    for (const char* colors : {"256", "16"}) {
        for (const char* view : {"crop", "shrink"}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(colors, view).toStdString());
            // Runs the tool with the options of this round plus `more` and returns the bytes
            // written. It uses EXPECT because a gtest ASSERT can't be used in a function that
            // returns a value; after a failed run the comparisons below fail as well.
            const auto make = [&](const QString& name, QStringList more) {
                const QString out = dir.filePath(name);
                QStringList arguments = {"--colors", colors, "--view", view, "-o", out};
                arguments << more << picture;
                const test::RunResult run = runTool(arguments);
                EXPECT_EQ(run.status, kExitConverted) << text(run.err);
                return readFile(out);
            };
            // Goes into every file name of this round, such as "256crop", so the rounds don't
            // collide on an existing output.
            const QString tag = QStringLiteral("%1%2").arg(colors, view);
            const QByteArray today = make(tag + "today.ico", {});
            // The sizes follow from the layout: 22 bytes of directory, 40 of header, the table,
            // the pixels and a 128-byte mask. For 256 colours that is 22 + 40 + 1024 + 1024 + 128
            // = 2238, and for 16 it is 22 + 40 + 64 + 512 + 128 = 766.
            ASSERT_EQ(today.size(), QString(colors) == "256" ? 2238 : 766);
            EXPECT_EQ(make(tag + "sized.ico", {"--sizes", "32"}), today);

            const QByteArray several = make(tag + "several.ico", {"--sizes", "16,32,48"});
            const IconCheck check = checkIconFile(several);
            ASSERT_EQ(sidesOf(check), (std::vector<int>{48, 32, 16}));
            // Index 1 is the 32 entry, as the assertion before it makes sure: 48 comes first.
            const CheckedEntry& e32 = check.entries.at(1);
            // The one-entry file has its image from byte 22 (6 of header and 16 of record) to its
            // end; the same bytes must sit inside the larger file.
            EXPECT_EQ(several.mid(e32.offset, e32.length), today.mid(22));
            QByteArray record = today.mid(6, 12); // the 32 record, less its offset
            // Only the 256-colour record is allowed to differ, so its zeros are confirmed first
            // and then replaced. The 16-colour record must match as it stands.
            if (QString(colors) == "256") {
                ASSERT_EQ(record.mid(4, 4), QByteArray(4, '\0'));
                // Only the low bytes are set; the high bytes at 5 and 7 are already 0 by the check
                // above.
                record[4] = 1; // wPlanes, little-endian
                record[6] = 8; // wBitCount
            }
            // The record of the 32 entry is the second, at 6 + 16. Twelve bytes leave out the
            // offset, which has to differ because the directory is longer and the 48 image comes
            // first.
            EXPECT_EQ(several.mid(6 + 16, 12), record);

            const QByteArray cursor = make(tag + "cursor.cur", {"--cursor", "3,4"});
            ASSERT_EQ(cursor.size(), today.size());
            // From byte 22 on, header, palette, pixels and mask are those of the icon; the checks
            // after this one cover what the directory changes.
            EXPECT_EQ(cursor.mid(22), today.mid(22));
            // Byte 2 holds the file type, 2 for a cursor. A cursor's record has the hot spot where
            // an icon's has planes and bit depth: x at 6 + 4 and y at 6 + 6. At side 32 the point
            // 3,4 is stored unscaled.
            EXPECT_EQ(mozario::detail::le16(reinterpret_cast<const unsigned char*>(cursor.constData()) + 2), 2u);
            EXPECT_EQ(mozario::detail::le16(reinterpret_cast<const unsigned char*>(cursor.constData()) + 10), 3u);
            EXPECT_EQ(mozario::detail::le16(reinterpret_cast<const unsigned char*>(cursor.constData()) + 12), 4u);
        }
    }
}

// ------------------------------------------------------------------ check

QByteArray soundFile()
{
    // Two true-colour entries given smallest first; the encoder writes 32 before 16, and the byte
    // offsets used by the tests below count on that order. The one transparent pixel gives the 16
    // entry something for its alpha and mask to say.
    std::vector<IconEntry> list;
    IconPixels a(16, 0x204080);
    a.alpha[0] = 0;
    list.push_back(IconEntry::rgba32(a));
    list.push_back(IconEntry::rgba32(IconPixels(32, 0x804020)));
    return imaging::toByteArray(encodeIconFile(list, IconFileType::Icon));
}

// A one-entry file of these PNG bytes, its directory saying `side`.
QByteArray pngFile(const QByteArray& png, int side)
{
    // `side` goes into the directory whatever the PNG itself measures, and the bytes are taken as
    // they are, so a damaged PNG can be wrapped too.
    const std::vector<IconEntry> list = {IconEntry::pngImage(side, std::vector<std::uint8_t>(png.begin(), png.end()))};
    return imaging::toByteArray(encodeIconFile(list, IconFileType::Icon));
}

// Overwrites two bytes in place, low byte first as in icon files; both must already exist, since
// the array is not grown.
void put16(QByteArray& b, int at, int v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The same for four bytes: 1000 (0x3E8) is stored as E8 03 00 00.
void put32(QByteArray& b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The 256-colour file of a grey grid.
QByteArray grey256()
{
    // The palette has to be built before the encoder uses it. No transparent colour is given, so
    // the file is the plain 2238-byte one with its single image at 22.
    Palette palette;
    buildPalette(palette);
    PixelGrid grid;
    grid.values.fill(0x808080);
    return imaging::toByteArray(encodeIco256(grid, std::nullopt, palette));
}

// A 256-colour file whose table is cut to 16 colours (the pixels after it
// moved up) while every pixel keeps index 200.
QByteArray indexPastTable()
{
    // The edits depend on each other: the file drops from 2238 to 1278 bytes when 240 entries of 4
    // bytes go, and the length in the record is then taken from the shortened file, 1278 - 22 =
    // 1256. A stale length would be reported as an entry past the end instead of as bad indexes.
    QByteArray b = grey256();
    const int header = 22;
    const int table = header + 40;
    put32(b, header + 32, 16); // biClrUsed
    b.remove(table + 16 * 4, 240 * 4);
    put32(b, 6 + 8, static_cast<std::uint32_t>(b.size() - header));
    b.replace(table + 16 * 4, 32 * 32, QByteArray(32 * 32, static_cast<char>(200)));
    return b;
}

// Starts from one sound file and breaks it in one way per row, so the offsets in the rows are
// positions in that file: header at 0, records at 6 and 22, images at 38 and `second`.
TEST(IconCheckTest, EachDefectOnASmallBadFile)
{
    // The sound file: 32 at 38 (1 + 2 records), then 16.
    const QByteArray sound = soundFile();
    const IconCheck soundCheck = checkIconFile(sound);
    // The base must give neither defects nor notes; otherwise a finding in a row could come from
    // the base and not from the damage done there.
    ASSERT_TRUE(soundCheck.defects.isEmpty()) << text(soundCheck.defects.join('\n'));
    ASSERT_TRUE(soundCheck.notes.isEmpty()) << text(soundCheck.notes.join('\n'));
    ASSERT_EQ(sidesOf(soundCheck), (std::vector<int>{32, 16}));
    // The 32 image takes 40 + 32 * 32 * 4 + 128 = 4264 bytes: header, colours, and a mask of 32
    // rows of 4 bytes. The 16 image after it takes 40 + 1024 + 64 = 1128 and ends the file.
    const int second = 38 + 4264; // the 16 entry's offset; 6 + 16 at entry 1

    QImage rgb(16, 16, QImage::Format_RGB888);
    rgb.fill(Qt::red);
    QImage rgba(16, 16, QImage::Format_RGBA8888);
    rgba.fill(Qt::blue);

    // `make` runs when its row is reached and works on a copy, so no row sees the damage of
    // another.
    struct Case {
        const char* name;
        std::function<QByteArray()> make;
        const char* defect; // part of the one defect expected
    };
    const std::vector<Case> cases = {
        {"too short", [&] { return sound.left(4); }, "ファイルが短すぎます"},
        {"not an icon",
         [&] {
             // Bytes 2 and 3 hold the type; 1 is an icon and 2 a cursor, so 3 is the nearest value
             // that is neither.
             QByteArray b = sound;
             put16(b, 2, 3);
             return b;
         },
         "ICO でも CUR でもありません"},
        {"no entry",
         [&] {
             // Just the six-byte header is kept and its count set to 0, which leaves nothing but
             // the missing entries to report.
             QByteArray b = sound.left(6);
             put16(b, 4, 0);
             return b;
         },
         "画像が1つもありません"},
        {"count past the end",
         [&] {
             // Three records need 6 + 48 = 54 bytes, and the file ends after two of them, at 38.
             QByteArray b = sound.left(6 + 32);
             put16(b, 4, 3);
             return b;
         },
         "ディレクトリ（画像 3 個"},
        {"entry past the end", [&] { return sound.left(sound.size() - 1); }, "画像 2: ファイルの終わりを越えています"},
        {"entry inside the directory",
         [&] {
             // Bytes 12 to 15 of a record are the image's offset. 10 points into the first record,
             // before the directory's end at 38.
             QByteArray b = sound;
             put32(b, 6 + 12, 10);
             return b;
         },
         "ディレクトリに重なっています"},
        {"overlapping entries",
         [&] {
             // Moves the second image to 138, inside the first one (38 to 4302) and well within
             // the file, so the overlap is not mixed up with running past the end.
             QByteArray b = sound;
             put32(b, 22 + 12, 38 + 100);
             return b;
         },
         "画像 1 と画像 2 が重なっています"},
        {"directory size differs",
         [&] {
             // The first two bytes of the second record are its width and height; the bitmap they
             // describe stays 16x16.
             QByteArray b = sound;
             b[22] = 20;
             b[23] = 20;
             return b;
         },
         "ディレクトリの大きさ 20×20 が画像の大きさ 16×16"},
        {"height not twice",
         [&] {
             // The height in an icon's bitmap header counts the colour rows and the mask rows
             // together, so a 16-pixel image must say 32. Here it says 16.
             QByteArray b = sound;
             put32(b, second + 8, 16);
             return b;
         },
         "高さ 16 が画像の高さ 16 の2倍ではありません"},
        {"bit depth differs",
         [&] {
             // Changes the depth in the second record alone; the bitmap's own header still says
             // 32.
             QByteArray b = sound;
             put16(b, 22 + 6, 8);
             return b;
         },
         "色深度 8 が画像の色深度 32 と違います"},
        // An 8-bit entry whose AND mask is cut short (a 32-bit one is drawn
        // by its alpha without it: below).
        {"short mask",
         [&] {
             // The length in the record is cut along with the file. Left alone, it would make this
             // an entry past the end and hide the mask that is short by one row of 4 bytes.
             QByteArray b = grey256();
             b.chop(4);
             put32(b, 6 + 8, static_cast<std::uint32_t>(b.size() - 22));
             return b;
         },
         "画像 1: AND マスクが足りません（128 バイト要るところ 124 バイト）"},
        {"short colour plane",
         [&] {
             // 500 bytes remain: 40 of header and 460 of the 1024 colour bytes, so the data runs
             // out before the mask is reached. The record is told the same 500, which keeps the
             // entry inside the file.
             QByteArray b = sound.left(second + 500);
             put32(b, 22 + 8, 500);
             return b;
         },
         "色のデータ"},
        {"bad bitmap header",
         [&] {
             // Offset 12 of the bitmap header is its plane count, which has to be 1.
             QByteArray b = sound;
             put16(b, second + 12, 0);
             return b;
         },
         "ビットマップが壊れています（幅 16、面数 0"},
        {"no bitmap header",
         [&] {
             // The first field of the header is its own size. 12 is too small for a
             // BITMAPINFOHEADER of 40 bytes.
             QByteArray b = sound;
             put32(b, second, 12);
             return b;
         },
         "BITMAPINFOHEADER がありません"},
        {"bad PNG",
         [&] {
             // 40 bytes keep the 8-byte signature and the whole 25-byte IHDR chunk, so the PNG is
             // recognised and its size can be read, but its picture data is cut off.
             QByteArray png = encoded(rgba, "png");
             png.truncate(40);
             return pngFile(png, 16);
         },
         "PNG が壊れていて読めません"},
        // A cursor whose hot spot lies past its entry's height: X makes no
        // cursor of it.
        {"hot spot outside",
         [&] {
             // Turning the type to 2 makes planes and depth read as a hot spot, so the first
             // record is cleared to 0,0 to keep it out of the result. The second gets 3,17: on a
             // 16-pixel image 16 would be just past the edge, which is a note, while 17 is a
             // defect.
             QByteArray b = sound;
             put16(b, 2, 2);
             put32(b, 6 + 4, 0);
             put16(b, 22 + 4, 3);
             put16(b, 22 + 6, 17);
             return b;
         },
         "画像 2: ホットスポット 3,17 が画像（16×16）の外にあります"},
        // An 8-bit entry of 16 colours whose pixels use index 200: readers
        // draw what lies past the table, or refuse it.
        {"index past the colour table", [&] { return indexPastTable(); },
         "画像 1: 1024 個の画素の色の番号（最大 200）が色の数 16 を越えています"},
        {"cursor named .ico",
         [&] {
             // Only the type changes, so planes 1 and depth 32 are now read as the hot spot 1,32,
             // which is outside the 16 entry. Further defects may therefore stand beside the
             // expected one.
             QByteArray b = sound;
             put16(b, 2, 2);
             return b;
         },
         "種類はカーソル（2）ですが、名前の拡張子は .ico です"},
        {"icon named .cur", [&] { return sound; }, "種類はアイコン（1）ですが、名前の拡張子は .cur です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // The checker compares the type with the extension of this name, so every row but the last
        // is given .ico and the last, an icon, is given .cur.
        const QString fileName = name == "icon named .cur" ? QStringLiteral("a.cur") : QStringLiteral("a.ico");
        const IconCheck check = checkIconFile(c.make(), fileName);
        ASSERT_FALSE(check.defects.isEmpty());
        // Looks for the text anywhere among the defects, so a row may cause more than one.
        EXPECT_TRUE(check.defects.join('\n').contains(QString::fromUtf8(c.defect))) << text(check.defects.join('\n'));
    }

    // The 16 x 16 entry of 32 bits with its mask cut short, and with none:
    // drawn by its alpha, a note that names the reader that refuses it.
    for (const int kept : {60, 0}) {
        SCOPED_TRACE(kept);
        // The mask of the 16 entry is the last 64 bytes of the file, 16 rows of 4 bytes, so
        // cutting the end takes away mask and nothing else. The record then says 1064 + kept: 40
        // of header, 1024 of colours, and what is left of the mask.
        QByteArray b = sound.left(sound.size() - 64 + kept);
        put32(b, 22 + 8, static_cast<std::uint32_t>(1064 + kept));
        const IconCheck check = checkIconFile(b);
        EXPECT_TRUE(check.defects.isEmpty()) << text(check.defects.join('\n'));
        const QString expected = kept == 0
            ? QStringLiteral(
                "画像 2: 32 ビットのビットマップに AND マスクがありません（アルファで描かれますが、icotool "
                "は読めません）")
            : QStringLiteral("画像 2: 32 ビットのビットマップの AND マスクが足りません（64 バイト要るところ 60 "
                             "バイト）（アルファで描かれますが、icotool は読めません）");
        // The whole list is compared here, so a second note, even a harmless one, fails the test.
        EXPECT_EQ(check.notes, QStringList{expected});
        // The pixels equal those of the intact file, which shows that the missing mask changes
        // nothing in what is drawn.
        EXPECT_EQ(decodeEntry(b, check.entries.at(1)), decodeEntry(sound, soundCheck.entries.at(1)));
    }
}

// A 16x8 32-bit entry, as Pillow and ImageMagick read it.
QByteArray nonSquare()
{
    // Builds the file by hand, field by field: a 40-byte bitmap header, 16 * 8 pixels of 4 bytes,
    // and a mask, 584 bytes in all, behind a 22-byte directory.
    constexpr int w = 16;
    constexpr int h = 8;
    QByteArray bitmap(40, '\0');
    put32(bitmap, 0, 40);
    put32(bitmap, 4, w);
    // Twice the height, as the mask rows count too; a plain 8 here would be the "height not twice"
    // defect.
    put32(bitmap, 8, 2 * h);
    put16(bitmap, 12, 1);
    put16(bitmap, 14, 32);
    for (int i = 0; i < w * h; ++i)
        bitmap.append(QByteArray("\x40\x80\x20\xFF", 4));
    // One mask row is 16 bits padded to 4 bytes, so 8 rows take 32 bytes. All zero means that no
    // pixel is masked.
    bitmap.append(QByteArray(4 * h, '\0')); // the mask, rows of 32 bits
    QByteArray b(22, '\0');
    put16(b, 2, 1);
    put16(b, 4, 1);
    b[6] = w;
    b[7] = h;
    put16(b, 10, 1);
    put16(b, 12, 32);
    // The record's last two fields: the length of the image, then its offset right after the one
    // record, 6 + 16 = 22.
    put32(b, 14, static_cast<std::uint32_t>(bitmap.size()));
    put32(b, 18, 22);
    return b + bitmap;
}

// The counterpart of the defects test: every file here must give its note and no defect at all,
// which fixes where the line between the two lies.
TEST(IconCheckTest, NotesDoNotFailTheFile)
{
    Palette palette;
    buildPalette(palette);
    QImage rgba(16, 16, QImage::Format_RGBA8888);
    rgba.fill(Qt::blue);
    std::vector<IconEntry> reversed;
    reversed.push_back(IconEntry::rgba32(IconPixels(16, 0)));
    reversed.push_back(IconEntry::rgba32(IconPixels(32, 0)));
    // The encoder puts 32 first, so the order has to be changed afterwards. A record carries the
    // absolute offset of its image, so the records can trade places while the image data, from
    // byte 38 on, stays where it is.
    QByteArray smallFirst = imaging::toByteArray(encodeIconFile(reversed, IconFileType::Icon));
    // Swap the two records so that the small entry comes first.
    smallFirst = smallFirst.left(6) + smallFirst.mid(22, 16) + smallFirst.mid(6, 16) + smallFirst.mid(38);

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* note;
    };
    // A 256-colour file of another writer, which keeps the colour under the
    // mask: 5 of its 1024 masked pixels are not black (white, index 255).
    PixelGrid white;
    // White is also the transparent colour given to the encoder, so all 1024 pixels are masked.
    // The loop then writes index 255 over five of them, 100 bytes apart and so within the 1024
    // bytes of pixels.
    white.values.fill(0xFFFFFF);
    QByteArray inverted256 = imaging::toByteArray(encodeIco256(white, 0xFFFFFF, palette));
    for (int i = 0; i < 5; ++i)
        inverted256[static_cast<int>(kIco256ColorPlaneOffset) + 100 * i] = static_cast<char>(255);
    // A 32-bit entry whose alpha is all 0 is drawn through its mask: one
    // masked pixel with blue in it is inverted.
    IconPixels none(16, 0);
    std::fill(none.alpha.begin(), none.alpha.end(), std::uint8_t{0});
    QByteArray inverted32
        = imaging::toByteArray(encodeIconFile(std::vector{IconEntry::rgba32(none)}, IconFileType::Icon));
    // The first byte after the directory (22) and the bitmap header (40) is the blue of the first
    // stored pixel. Its alpha stays 0, so the entry still has no alpha at all and its mask
    // decides.
    inverted32[22 + 40] = static_cast<char>(0xFF);
    QImage clear(96, 96, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    QImage rgb(64, 64, QImage::Format_RGB888);
    rgb.fill(Qt::red);
    // 16 bits per channel, which the PNG writer keeps, so the file comes out as colour type 6 with
    // bit depth 16.
    QImage rgba64(64, 64, QImage::Format_RGBA64);
    rgba64.fill(QColor(10, 200, 30, 128));
    // The two entries differ in colour, so the note rests on equal size and depth and not on equal
    // pictures.
    QByteArray sameTwice = imaging::toByteArray(encodeIconFile(
        std::vector{IconEntry::rgba32(IconPixels(16, 0x102030)), IconEntry::rgba32(IconPixels(16, 0x302010))},
        IconFileType::Icon));
    QByteArray reservedByte = imaging::toByteArray(
        encodeIconFile(std::vector{IconEntry::rgba32(IconPixels(16, 0x102030))}, IconFileType::Icon));
    // The fourth byte of the first record, after width, height and colour count.
    reservedByte[6 + 3] = 7;
    // A bitmap whose size field (biSizeImage) fits no rule: readers size the
    // bitmap by its width, height and depth (Pillow, icotool, ImageMagick
    // and gdk-pixbuf draw it as they draw the sound file).
    QByteArray sizeField = soundFile();
    // Offset 20 in the bitmap header of the 16 entry. The values that fit are 0, the 1024 bytes of
    // colours, and 1088, the colours with the 64-byte mask; 1000 is none of them.
    put32(sizeField, 38 + 4264 + 20, 1000);
    // A cursor whose hot spot is on the column just past its entry's last.
    QByteArray hotSpotOnEdge = imaging::toByteArray(
        encodeIconFile(std::vector{IconEntry::rgba32(IconPixels(16, 0x102030))}, IconFileType::Icon));
    put16(hotSpotOnEdge, 2, 2);
    // The last column is 15, so 16 is one past it and is only noted; the 17 of the defects test is
    // one further and fails the file.
    put16(hotSpotOnEdge, 6 + 4, 16);
    put16(hotSpotOnEdge, 6 + 6, 5);

    const std::vector<Case> cases = {
        {"0 planes and depth", imaging::toByteArray(encodeIco256(PixelGrid{}, std::nullopt, palette)),
         "面数と色深度が 0"},
        {"small PNG", pngFile(encoded(rgba, "png"), 16), "16×16 の PNG です"},
        {"small first", smallFirst, "大きい順に並んでいません"},
        {"colour under the mask, 8-bit", inverted256,
         "画像 1: マスクで透明になる 5 個の画素の色が黒ではありません（Windows はこれらの画素を反転して描きます）"},
        {"colour under the mask, 32-bit without alpha", inverted32,
         "画像 1: マスクで透明になる 1 個の画素の色が黒ではありません"},
        {"fully transparent PNG", pngFile(encoded(clear, "png"), 96),
         "画像 1: すべての画素が透明な PNG です（Windows はこれを不透明な黒い四角として描きます"},
        // What every reader opens: departures from convention, not defects.
        {"non-square entry", nonSquare(), "画像 1: 正方形ではありません（ディレクトリ 16×8）"},
        {"PNG in RGB", pngFile(encoded(rgb, "png"), 64),
         "画像 1: PNG が 8 ビット RGBA ではありません（色の種類 2、ビット深度 8）"},
        {"PNG in 16-bit RGBA", pngFile(encoded(rgba64, "png"), 64),
         "PNG が 8 ビット RGBA ではありません（色の種類 6、ビット深度 16）"},
        {"same size and depth twice", sameTwice, "画像 1 と画像 2 は大きさ（16×16）も色深度（32 ビット）も同じです"},
        {"reserved byte", reservedByte, "画像 1: ディレクトリの予約バイトが 0 ではありません（7）"},
        {"image size field", sizeField,
         "画像 2: 画像の大きさの欄 1000 がどの決まりにも合いません（0、1024、1088 "
         "のどれか。読み手はこの欄を使いません）"},
        {"hot spot just past the last column", hotSpotOnEdge,
         "画像 1: ホットスポット 16,5 が画像（16×16）の端のすぐ外にあります"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No file name is passed here, so the rows are judged by their bytes alone.
        const IconCheck check = checkIconFile(c.bytes);
        EXPECT_TRUE(check.defects.isEmpty()) << text(check.defects.join('\n'));
        EXPECT_TRUE(check.notes.join('\n').contains(QString::fromUtf8(c.note))) << text(check.notes.join('\n'));
    }

    // No note of inverted pixels where Windows draws none: our own files with
    // a mask, and a 32-bit entry with alpha (drawn by its alpha, not its mask)
    // whatever colour it has under a set mask bit.
    IconPixels someAlpha(16, 0x204080);
    someAlpha.alpha[0] = 0;
    QByteArray alphaFile
        = imaging::toByteArray(encodeIconFile(std::vector{IconEntry::rgba32(someAlpha)}, IconFileType::Icon));
    // Bitmap rows are stored from the bottom up, so the top row of 16 is the last: 15 rows of 64
    // bytes after the headers, at 1022. That is pixel 0,0, whose alpha was set to 0.
    const int firstPixelOfTopRow = 22 + 40 + 15 * 16 * 4;
    // Confirms the offset before it is used: the transparent pixel was written as four zero bytes,
    // while its neighbours carry colour and full alpha.
    ASSERT_EQ(alphaFile.mid(firstPixelOfTopRow, 4), QByteArray(4, '\0'));
    // Gives the pixel blue and leaves its alpha at 0. This is the same edit as in `inverted32`,
    // but here other pixels have alpha, so the mask is not used and no note is due.
    alphaFile[firstPixelOfTopRow] = static_cast<char>(0xFF);
    PixelMask mask{};
    mask.fill(true);
    for (const QByteArray& bytes : {imaging::toByteArray(encodeIco256(white, 0xFFFFFF, palette)),
                                    imaging::toByteArray(encodeIco16(white, mask)), alphaFile}) {
        const IconCheck check = checkIconFile(bytes);
        EXPECT_TRUE(check.defects.isEmpty()) << text(check.defects.join('\n'));
        EXPECT_FALSE(check.notes.join('\n').contains("反転")) << text(check.notes.join('\n'));
    }
}

TEST(IconCheckTest, ExitStatusAndReport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sound = writeBytes(dir, "sound.ico", soundFile());
    // 100 bytes keep the directory (38 bytes) but cut into the first image, so the file is
    // recognised as an icon and found defective.
    const QString bad = writeBytes(dir, "bad.ico", soundFile().left(100));
    const QString missing = dir.filePath("missing.ico");

    const test::RunResult good = runTool({"--check", sound});
    EXPECT_EQ(good.status, kExitConverted);
    // The exact beginning of the report: the path as given, the kind and the number of entries.
    EXPECT_TRUE(good.out.startsWith(sound + ": アイコン、画像 2 個\n")) << text(good.out);
    EXPECT_TRUE(good.out.contains("画像 1: 32×32、32 ビット、ビットマップ、位置 38、長さ 4264 バイト"))
        << text(good.out);
    EXPECT_TRUE(good.out.contains("結果: 欠陥はありません")) << text(good.out);

    // A defective file and one that can't be read must count the same: one of two failed, and the
    // sound file beside it doesn't change the status.
    for (const QString& failing : {bad, missing}) {
        const test::RunResult result = runTool({"--check", sound, failing});
        EXPECT_EQ(result.status, kExitSomeFailed);
        // The summary comes last on the error output and, by the next check, not on the standard
        // output, which keeps the reports there free of it.
        EXPECT_TRUE(result.err.endsWith("2 個のファイルのうち 1 個に欠陥があります。\n")) << text(result.err);
        EXPECT_FALSE(result.out.contains("個に欠陥があります。")) << text(result.out);
    }
    const test::RunResult unreadable = runTool({"--check", missing});
    EXPECT_EQ(unreadable.status, kExitSomeFailed);
    EXPECT_TRUE(unreadable.err.startsWith(missing + ": 読めませんでした: ")) << text(unreadable.err);
}

// ---------------------------------------------------------------- preview

TEST(IconSetPreview, SheetOfTheEntriesOverThreeBackgrounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One opaque colour, so scaling to any size leaves every pixel pure red and the count below
    // can be exact.
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(qRgba(255, 0, 0, 255));
    const QString picture = saveFixture(dir, "red.png", red);
    const QString sheet = dir.filePath("sheet.png");

    // No -o is given, so the icon goes to the default path beside the picture, where the --check
    // run further down finds it.
    const test::RunResult run = runTool({"--colors", "rgba", "--sizes", "16,48", "--preview", sheet, picture});
    ASSERT_EQ(run.status, kExitConverted) << text(run.err);
    EXPECT_TRUE(run.out.contains(sheet + "\n")) << text(run.out);
    const QImage image(sheet);
    ASSERT_FALSE(image.isNull());
    int redPixels = 0;
    bool light = false;
    bool dark = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison adds 1 for a pixel of exactly this red and 0 otherwise.
            redPixels += p == qRgb(255, 0, 0);
            light = light || p == qRgb(0xF2, 0xF2, 0xF2);
            dark = dark || p == qRgb(0x20, 0x24, 0x28);
        }
    }
    // Each entry three times at 1x and three times enlarged (16: x8, 48: x2).
    EXPECT_EQ(redPixels, 3 * (16 * 16 + 128 * 128 + 48 * 48 + 96 * 96));
    EXPECT_TRUE(light && dark);

    // --check makes the sheet of the files it reads.
    const QString checked = dir.filePath("checked.png");
    // Reads the icon written by the first run; a sheet of the same size means that both ways lay
    // out the same entries alike.
    const test::RunResult check = runTool({"--check", "--preview", checked, defaultOutputPath(picture)});
    EXPECT_EQ(check.status, kExitConverted) << text(check.err);
    EXPECT_EQ(QImage(checked).size(), image.size());
}

// ------------------------------------------------------------ reliability

TEST(IconSetReliability, BadPicturesFailingWritesAndExistingFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = saveFixture(dir, "good.png", test::alphaFixture());
    // The eight bytes of the PNG signature followed by text, 19 bytes in all, so the file passes
    // for a PNG at first sight and fails on reading.
    const QString bad = writeBytes(dir, "bad.png", QByteArray("\x89PNG\r\n\x1a\n not really", 19));
    const QString empty = writeBytes(dir, "empty.png", QByteArray());
    // Ends in --cursor without a point, so the argument added next must not look like X,Y, or it
    // would be taken as the hot spot. The paths and options added below don't.
    const QStringList modern = {"--colors", "rgba", "--sizes", "16,256", "--cursor"};

    // Bad pictures fail alone; the good one is written as a cursor.
    const test::RunResult mixed = runTool(QStringList(modern) << bad << good << empty);
    EXPECT_EQ(mixed.status, kExitSomeFailed);
    EXPECT_TRUE(checkIconFile(readFile(defaultOutputPath(good, true))).defects.isEmpty());
    const QStringList errors = mixed.err.split('\n', Qt::SkipEmptyParts);
    // Stops here if the count is off, as at(0) and at(1) need the lines to exist. The two reasons
    // follow the order of the inputs, with the good picture between them causing none.
    ASSERT_EQ(errors.size(), 3) << text(mixed.err); // the reasons, then the summary
    EXPECT_TRUE(errors.at(0).startsWith(bad + ": 変換できませんでした: ")) << text(errors.at(0));
    EXPECT_TRUE(errors.at(1).startsWith(empty + ": 変換できませんでした: ")) << text(errors.at(1));
    EXPECT_FALSE(QFileInfo::exists(defaultOutputPath(bad, true)));

    // An existing cursor and an existing preview stay unless --force.
    const QByteArray before = readFile(defaultOutputPath(good, true));
    // The old "sheet" is plain text, not a picture, so once --force is given, a file that loads as
    // an image proves that it was really replaced.
    const QString sheet = writeBytes(dir, "sheet.png", QByteArray("an older sheet"));
    const test::RunResult refused = runTool(QStringList(modern) << "--preview" << sheet << good);
    EXPECT_EQ(refused.status, kExitSomeFailed);
    // Both files are compared by content, since a rewritten file would still exist under the same
    // name.
    EXPECT_EQ(readFile(defaultOutputPath(good, true)), before);
    EXPECT_EQ(readFile(sheet), QByteArray("an older sheet"));
    EXPECT_TRUE(refused.err.contains("--force")) << text(refused.err);
    const test::RunResult forced = runTool(QStringList(modern) << "--force"
                                                               << "--preview" << sheet << good);
    EXPECT_EQ(forced.status, kExitConverted) << text(forced.err);
    EXPECT_FALSE(QImage(sheet).isNull());

    // Failing writes: a missing folder for the icon or for the preview; the
    // preview never replaces an input.
    const QString nowhere = dir.filePath("no such folder/x.ico");
    const test::RunResult noFolder = runTool({"--colors", "rgba", "-o", nowhere, good});
    EXPECT_EQ(noFolder.status, kExitSomeFailed);
    EXPECT_TRUE(noFolder.err.startsWith(good + ": 変換できませんでした: ")) << text(noFolder.err);
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    const QString icon = dir.filePath("icon.ico");
    const test::RunResult noSheet
        = runTool({"--colors", "rgba", "-o", icon, "--preview", dir.filePath("no such folder/p.png"), good});
    EXPECT_EQ(noSheet.status, kExitSomeFailed);
    EXPECT_TRUE(noSheet.err.contains("プレビューを書き出せませんでした")) << text(noSheet.err);
    // The icon is kept although the preview failed and the run reports failure. The last run below
    // uses this icon as its input.
    EXPECT_FALSE(readFile(icon).isEmpty());

    // The bytes before the run, to show that --force, which allows replacing outputs, does not
    // extend to a preview named like an input.
    const QByteArray picture = readFile(good);
    const test::RunResult overInput
        = runTool({"--force", "--colors", "rgba", "-o", dir.filePath("other.ico"), "--preview", good, good});
    EXPECT_EQ(overInput.status, kExitSomeFailed);
    EXPECT_EQ(readFile(good), picture);
    // The same rule for --check: the icon is both the file read and the place named for the sheet.
    // It must still be a sound icon afterwards.
    const test::RunResult overChecked = runTool({"--force", "--check", "--preview", icon, icon});
    EXPECT_EQ(overChecked.status, kExitSomeFailed);
    EXPECT_TRUE(checkIconFile(readFile(icon)).defects.isEmpty());
}

} // namespace
} // namespace mozario::convert
