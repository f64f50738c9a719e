// The other platforms' outputs: the format from -o's extension, the .icns
// writer with and without the legacy types, enlargement notes, folder outputs
// written whole or not at all, --check on broken .icns files and on the old
// types (JPEG 2000 and 1-bit elements, read as icns2png reads them), and
// --extract round trips (what it writes, the converter reads back to the same
// entries) and names.
#include "fixtures.h"

#include "encoder/iconfile.h"
#include "imaging/bytes.h"
#include "tools/convert/extract.h"
#include "tools/convert/icocheck.h"
#include "tools/convert/outputs.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace mozario::convert {
namespace {

using test::readFile;
using test::runTool;
using test::saveFixture;
using test::text;
using test::writeBytes;

// Every file under `folder`, relative to it, in order.
QStringList filesUnder(const QString& folder)
{
    // Hidden files are listed too, so a stray dot file left in an output folder shows up in the
    // comparisons. Directories themselves are not listed, so an empty folder goes unnoticed.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // QDirIterator promises no order, so the sort is what lets callers compare two folders, or a
    // folder and a written list, with plain equality. It goes by character code: expected lists
    // must be written in that order, with capitals before small letters.
    files.sort();
    return files;
}

// Walks the elements of an .icns file from offset 8, past the file header, and gathers their
// four-letter types in file order. An element's stored length counts its own 8-byte header, so
// adding it to the offset lands on the next element: 20 bytes of data are stored as 28. The walk
// trusts those lengths, so it is meant for files that a writer has just made, not for the damaged
// ones built further down.
QStringList elementTypes(const QByteArray& icns)
{
    QStringList types;
    for (qsizetype at = 8; at + 8 <= icns.size();) {
        types.append(QString::fromLatin1(icns.mid(at, 4)));
        // Read as unsigned, or a length byte of 0x80 or more would be sign-extended and spoil the
        // sum. The bytes are widened to qsizetype before the shifts for the same reason: a high
        // first byte shifted by 24 would not fit an int.
        const auto* p = reinterpret_cast<const unsigned char*>(icns.constData() + at + 4);
        at += (qsizetype{p[0]} << 24) | (qsizetype{p[1]} << 16) | (qsizetype{p[2]} << 8) | qsizetype{p[3]};
    }
    return types;
}

// ---------------------------------------------------------------- formats

TEST(PlatformCommandLine, FormatFromTheOptionOrTheOutputsExtension)
{
    // `cursor` says whether choices.cursor holds a value after parsing. It is set for the Cur
    // format however that was chosen: by extension, by --format or by --cursor.
    struct Case {
        QStringList arguments;
        OutputFormat format;
        bool cursor;
    };
    // The rows cover how the two sources of the format meet. The extension is matched in any case
    // (x.CUR), an extension of no kind (x.png, x.theme) decides nothing and does not clash with
    // --format, and --cursor turns even an output named x.ico into a cursor. x.iconset stays Ico
    // because a folder kind is not chosen by its name.
    const std::vector<Case> cases = {
        {{"a.png"}, OutputFormat::Ico, false},
        {{"-o", "x.ico", "a.png"}, OutputFormat::Ico, false},
        {{"-o", "x.CUR", "a.png"}, OutputFormat::Cur, true},
        {{"-o", "x.icns", "a.png"}, OutputFormat::Icns, false},
        {{"-o", "x.png", "a.png"}, OutputFormat::Ico, false},
        {{"--cursor", "-o", "x.ico", "a.png"}, OutputFormat::Cur, true},
        {{"--format", "cur", "a.png"}, OutputFormat::Cur, true},
        {{"--format=icns", "-o", "x.icns", "a.png"}, OutputFormat::Icns, false},
        {{"--format", "ico", "-o", "x.png", "a.png"}, OutputFormat::Ico, false},
        {{"--format", "hicolor", "-o", "x.theme", "a.png"}, OutputFormat::Hicolor, false},
        {{"--format", "hicolor", "a.png"}, OutputFormat::Hicolor, false},
        {{"--format", "favicon", "-o", "site", "a.png"}, OutputFormat::Favicon, false},
        {{"--format", "android", "a.png"}, OutputFormat::Android, false},
        {{"--format", "ios", "-o", "AppIcon", "a.png"}, OutputFormat::Ios, false},
        {{"--format", "iconset", "a.png"}, OutputFormat::Iconset, false},
        {{"-o", "x.iconset", "a.png"}, OutputFormat::Ico, false},
        {{"--format", "msix", "-o", "Package", "a.png"}, OutputFormat::Msix, false},
        {{"--format", "all", "a.png"}, OutputFormat::All, false},
    };
    // Trailing slashes are taken off the output's name: "out/theme//" comes back as "out/theme".
    EXPECT_EQ(text(*parseCommandLine({"--format", "hicolor", "-o", "out/theme//", "a.png"}).output), "out/theme");
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.format, c.format) << text(c.arguments.join(' '));
        EXPECT_EQ(line.choices.cursor.has_value(), c.cursor) << text(c.arguments.join(' '));
        // The other platforms' icons are true colour.
        if (c.format != OutputFormat::Ico && c.format != OutputFormat::Cur) {
            // No row passes --colors, so this shows that the formats other than ico and cur set
            // true colour by themselves.
            EXPECT_EQ(line.choices.colors, ColorCount::Rgba) << text(c.arguments.join(' '));
        }
    }
    // 48 is a side of the legacy types alone: the same --sizes 48 without --icns-legacy is a usage
    // error in the next test. 1024 belongs to the current types, so the two sets are allowed
    // together.
    EXPECT_EQ(parseCommandLine({"--format", "icns", "--icns-legacy", "--sizes", "48,1024", "a.png"}).choices.sizes,
              (std::vector<int>{48, 1024}));

    // Just the last extension is replaced, so a.b.png keeps its "a.b". One-file kinds and the
    // iconset add an extension, the other folder kinds a hyphen and a word.
    EXPECT_EQ(text(defaultOutputPath("/p/a.b.png", OutputFormat::Icns)), "/p/a.b.icns");
    EXPECT_EQ(text(defaultOutputPath("/p/a.png", OutputFormat::Hicolor)), "/p/a-hicolor");
    // A name with nothing before its dot is kept whole, since taking ".png" away would leave only
    // the suffix as the folder's name.
    EXPECT_EQ(text(defaultOutputPath("/p/.png", OutputFormat::Favicon)), "/p/.png-favicon");
    EXPECT_EQ(text(defaultOutputPath("/p/a.png", OutputFormat::Android)), "/p/a-android");
    EXPECT_EQ(text(defaultOutputPath("/p/a.png", OutputFormat::Ios)), "/p/a-ios");
    EXPECT_EQ(text(defaultOutputPath("/p/a.b.png", OutputFormat::Iconset)), "/p/a.b.iconset");
    EXPECT_EQ(text(defaultOutputPath("/p/a.b.png", OutputFormat::Msix)), "/p/a.b-msix");
    EXPECT_EQ(text(defaultOutputPath("/p/a.png", OutputFormat::All)), "/p/a-icons");
    EXPECT_EQ(text(pictureStem("/p/logo.svg")), "logo");
}

// Runs the whole tool for each row rather than the parser alone, so that what is compared is the
// message a user gets. Where several rules could speak, the reason pins down which one does.
TEST(PlatformCommandLine, UsageErrorsOfTheFormatOptions)
{
    struct Case {
        QStringList arguments;
        const char* reason;
    };
    // Some rows need their exact spelling. The joined forms --name=-x and --name= hand over a
    // value that starts with a dash and an empty one. The name with a NUL is built with its
    // length, 3, because a plain C string would end after "a". The name of 252 letters is too long
    // by its extension: 252 and the 4 bytes of ".png" or ".svg" make the 256 that the message
    // gives.
    const std::vector<Case> cases = {
        {{"--format", "png", "a.png"},
         "--format には ico、cur、icns、hicolor、favicon、android、ios、iconset、xcursor、ani、msix か all"},
        {{"--format", "icns", "--cursor", "a.png"}, "--cursor と --format icns は同時に指定できません"},
        {{"--icns-legacy", "a.png"}, "--icns-legacy は --format icns のときだけ"},
        {{"--format", "icns", "--sizes", "48", "a.png"}, "--sizes の「48」は作れる大きさではありません"},
        {{"--format", "icns", "--sizes", "20", "--icns-legacy", "a.png"}, "--sizes の「20」"},
        {{"--sizes", "1024", "a.png"}, "--sizes の「1024」"},
        {{"--format", "hicolor", "--sizes", "20", "a.png"}, "16, 22, 24, 32, 48, 64, 128, 256, 512 から"},
        {{"--format", "favicon", "--sizes", "16", "a.png"}, "--sizes は --format favicon では使えません"},
        {{"--format", "icns", "--colors", "256", "a.png"}, "--format icns はアルファ付きのフルカラーだけです"},
        {{"--name", "x", "a.png"}, "--name は --format hicolor、favicon、msix か all のときだけ"},
        {{"--format", "hicolor", "--name", "a/b", "a.png"}, "--name には / を含まないファイル名"},
        {{"--format", "hicolor", "--name", "..", "a.png"}, "--name には . と .. のほかの名前"},
        {{"--format", "hicolor", "--name", ".", "a.png"}, "--name には . と .. のほかの名前"},
        {{"--format", "hicolor", "--name=-x", "a.png"}, "--name には - で始まらない名前"},
        {{"--format", "hicolor", "--name=", "a.png"}, "--name には空でない名前"},
        {{"--format", "hicolor", "--name", QString::fromUtf8("a\0b", 3), "a.png"},
         "--name には NUL 文字を含まない名前"},
        {{"--format", "hicolor", "--name", QString(252, 'n'), "a.png"}, "--name: ファイル名が長すぎます（256 バイト"},
        {{"--format", "favicon", "-o", "x.ico", "a.png"},
         "-o x.ico の拡張子は --format ico のものなので、--format favicon とは同時に指定できません"},
        {{"--format", "icns", "-o", "x.ICO", "a.png"}, "-o x.ICO の拡張子は --format ico のもの"},
        {{"--format", "cur", "-o", "x.icns", "a.png"}, "-o x.icns の拡張子は --format icns のもの"},
        {{"--background", "ffffff", "a.png"}, "--background は --format favicon、android、ios、msix か all のときだけ"},
        {{"--format", "iconset", "--background", "ffffff", "a.png"}, "--background は --format favicon、android"},
        {{"--format", "android", "--sizes", "48", "a.png"}, "--sizes は --format android では使えません"},
        {{"--format", "ios", "--sizes", "1024", "a.png"}, "--sizes は --format ios では使えません"},
        {{"--format", "iconset", "--sizes", "16", "a.png"}, "--sizes は --format iconset では使えません"},
        {{"--format", "ios", "--colors", "256", "a.png"}, "--format ios はアルファ付きのフルカラーだけです"},
        {{"--format", "iconset", "--source", "87=b.png", "a.png"}, "--source の大きさ 87 は書き出す大きさ"},
        {{"--source", "108=b.png", "a.png"}, "--source の大きさ 108 は作れる大きさではありません"},
        {{"--format", "android", "--name", "x", "a.png"},
         "--name は --format hicolor、favicon、msix か all のときだけ"},
        {{"--format", "all", "--sizes", "16", "a.png"}, "--sizes は --format all では使えません"},
        {{"--format", "all", "--colors", "256", "a.png"}, "--format all はアルファ付きのフルカラーだけです"},
        {{"--format", "all", "--source", "48=b.png", "a.png"}, "--source は --format all では使えません"},
        {{"--format", "all", "--icns-legacy", "a.png"}, "--icns-legacy は --format icns のときだけ"},
        {{"--format", "msix", "--sizes", "44", "a.png"}, "--sizes は --format msix では使えません"},
        {{"--format", "msix", "--colors", "16", "a.png"}, "--format msix はアルファ付きのフルカラーだけです"},
        {{"--format", "msix", "--source", "29=b.png", "a.png"}, "--source の大きさ 29 は書き出す大きさ"},
        {{"--format", "favicon", "--background", "white", "a.png"}, "--background には RRGGBB"},
        {{"--extract", "out", "--colors", "rgba", "a.ico"}, "--extract と --colors は同時に指定できません"},
        {{"--extract", "out", "--check", "a.ico"}, "--check と --extract は同時に指定できません"},
        {{"--extract", "out"}, "取り出すアイコンファイルが指定されていません"},
    };
    for (const Case& c : cases)
        test::expectUsageError(runTool(c.arguments), c.reason);
}

// ---------------------------------------------------------------- .icns

TEST(IcnsFiles, TheCurrentSetAndTheLegacyTypesReadBackAsTheViews)
{
    QTemporaryDir dir;
    const QString picture = saveFixture(dir, "alpha.png", test::alphaFixture());
    // The reference for the whole test: a true-colour .ico of the same picture. Its five sides are
    // those up to 128 that occur in the .icns files below, 48 for ih32 and 64 for ic12 among them.
    const QString views = dir.filePath("views.ico");
    ASSERT_EQ(runTool({"--colors", "rgba", "--sizes", "16,32,48,64,128", "-o", views, picture}).status, 0);
    const QByteArray viewBytes = readFile(views);
    const IconCheck viewCheck = checkIconFile(viewBytes);
    // Finds the reference picture by side. A side that views.ico lacks gives a null image, which
    // compares unequal to the decoded entry and so fails the test rather than passing quietly.
    auto view = [&](int side) {
        for (const CheckedEntry& e : viewCheck.entries) {
            if (e.width == side)
                return decodeEntry(viewBytes, e);
        }
        return QImage();
    };

    struct Case {
        QStringList extra;
        QStringList types;
    };
    // The order matters, as the elements are compared as a list: the table of contents first, then
    // the images in the writer's order. The legacy rows put their types between the two, which is
    // why mid(1) takes "TOC " off this list before it is appended.
    const QStringList current
        = {"TOC ", "ic04", "ic05", "ic11", "ic12", "ic07", "ic08", "ic13", "ic09", "ic14", "ic10"};
    // With --sizes 16,48,128 each side keeps just the types that hold it: 48 has ih32 and its mask
    // but no current type, and ic05 and ic11 go because both are 32 pixels wide.
    const std::vector<Case> cases = {
        {{}, current},
        {{"--icns-legacy"},
         QStringList{"TOC ", "is32", "s8mk", "il32", "l8mk", "ih32", "h8mk", "it32", "t8mk"} + current.mid(1)},
        {{"--icns-legacy", "--sizes", "16,48,128"},
         {"TOC ", "is32", "s8mk", "ih32", "h8mk", "it32", "t8mk", "ic04", "ic07"}},
    };
    for (const Case& c : cases) {
        const QString out = dir.filePath("out.icns");
        // --force is needed because every round writes to the same out.icns.
        const test::RunResult run = runTool(QStringList{"--format", "icns", "--force", "-o", out, picture} + c.extra);
        ASSERT_EQ(run.status, 0) << text(run.err);
        const QByteArray bytes = readFile(out);
        EXPECT_EQ(elementTypes(bytes), c.types) << text(c.extra.join(' '));
        const IconCheck check = checkIconFile(bytes);
        EXPECT_TRUE(check.defects.isEmpty()) << text(checkReport(out, check));
        EXPECT_TRUE(check.notes.isEmpty()) << text(checkReport(out, check));
        for (const CheckedEntry& e : check.entries) {
            // A mask element is no picture of its own; it is read together with its RGB element.
            // Sides over 128 are passed over because views.ico has nothing to compare them with.
            if (e.kind == IcnsKind::Mask || e.width > 128)
                continue;
            // Every kind of entry (ARGB, PNG, legacy RGB with its mask) gives the view.
            const QImage image = decodeEntry(bytes, e);
            ASSERT_FALSE(image.isNull()) << text(e.type);
            // QImage's equality also looks at the pixel format, so the reference is brought to the
            // format of the decoded entry first and the pixels alone decide.
            EXPECT_EQ(image, view(e.width).convertToFormat(image.format())) << text(e.type);
        }
    }
}

// The fitting options reach every platform's sizes: each is the true-colour
// ICO entry of that side, for every fit (contain by default).
TEST(PlatformOutputs, EverySizeIsTheTrueColourIcoEntry)
{
    QTemporaryDir dir;
    // Twice as wide as high, so that contain, cover and squeeze each give a different drawing. The
    // factors keep the channels in range (59 * 4 = 236, 29 * 8 = 232), and the six clear columns
    // at the left bring alpha into the comparison.
    QImage wide(60, 30, QImage::Format_ARGB32);
    for (int y = 0; y < wide.height(); ++y) {
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgba(x * 4, y * 8, 200, x < 6 ? 0 : 255));
    }
    const QString picture = saveFixture(dir, "wide.png", wide);
    // Decodes a whole file into a map keyed by width and type. The width alone would not do: ic05
    // and ic11 are both 32 pixels wide and one would replace the other. Entries of an .ico are
    // looked up with an empty type.
    auto entries = [](const QByteArray& bytes) {
        std::map<std::pair<int, QString>, QImage> images;
        const IconCheck check = checkIconFile(bytes);
        for (const CheckedEntry& e : check.entries)
            images[{e.width, e.type}] = decodeEntry(bytes, e);
        return images;
    };
    // The empty list stands for the default fit. The later rounds write to the same names, hence
    // the -f in every command below.
    for (const QStringList& fit : {QStringList{}, QStringList{"--fit", "cover"}, QStringList{"--fit", "squeeze"},
                                   QStringList{"--padding", "10"}}) {
        const QString ico = dir.filePath("views.ico");
        ASSERT_EQ(
            runTool(fit + QStringList{"--colors", "rgba", "--sizes", "16,32,48,128", "-f", "-o", ico, picture}).status,
            0);
        // Holds 48 as well, which the .icns and the theme below do not use; it is there for
        // favicon.ico.
        const auto views = entries(readFile(ico));
        const QString icns = dir.filePath("out.icns");
        ASSERT_EQ(
            runTool(fit + QStringList{"--format", "icns", "--sizes", "16,32,128", "-f", "-o", icns, picture}).status,
            0);
        const auto mac = entries(readFile(icns));
        // at() throws when an entry is not there, which ends the test, where operator[] would put
        // in a null image and compare that.
        for (const auto& [type, side] : {std::pair{"ic04", 16}, {"ic05", 32}, {"ic11", 32}, {"ic07", 128}})
            EXPECT_EQ(mac.at({side, type}), views.at({side, QString()})) << type << " " << text(fit.join(' '));
        const QString theme = dir.filePath("theme");
        ASSERT_EQ(
            runTool(fit + QStringList{"--format", "hicolor", "--sizes", "16,128", "-f", "-o", theme, picture}).status,
            0);
        for (int side : {16, 128}) {
            // Both %2 markers are filled by the one arg(side), giving for example
            // hicolor/16x16/apps/wide.png. The file takes its name from the picture, since no
            // --name is given.
            const QImage png(QStringLiteral("%1/hicolor/%2x%2/apps/wide.png").arg(theme).arg(side));
            EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), views.at({side, QString()})) << side;
        }
        const QString site = dir.filePath("site");
        ASSERT_EQ(runTool(fit + QStringList{"--format", "favicon", "-f", "-o", site, picture}).status, 0);
        const auto favicon = entries(readFile(site + "/favicon.ico"));
        for (int side : {16, 32, 48})
            EXPECT_EQ(favicon.at({side, QString()}), views.at({side, QString()})) << side;
        const QString iconset = dir.filePath("app.iconset");
        ASSERT_EQ(runTool(fit + QStringList{"--format", "iconset", "-f", "-o", iconset, picture}).status, 0);
        for (const auto& [name, side] : {std::pair{"icon_16x16.png", 16},
                                         {"icon_16x16@2x.png", 32},
                                         {"icon_32x32.png", 32},
                                         {"icon_128x128.png", 128}}) {
            const QImage png(iconset + "/" + name);
            EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), views.at({side, QString()}))
                << name << " " << text(fit.join(' '));
        }
    }
}

// The sound 16-pixel legacy set and 32-pixel PNG pair, taken apart into
// elements, so that each broken file is one change to a sound one.
struct Element {
    // The four letters as they stand in the file. `data` is the content alone; the 8-byte header
    // of type and length is put before it by icnsOf.
    QByteArray type;
    QByteArray data;
};

// Writes a number as four bytes, highest first, the order .icns files use. 280 is 0x118 and
// becomes 00 00 01 18: the shifts are 24, 16, 8 and 0.
QByteArray be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// Puts an .icns file together: header, table of contents, then the elements in the order given.
// Every length counts the 8 bytes of its own header. For two elements the table holds two entries
// of 8 bytes and so states 24, and the file's length is that of everything after the header plus
// 8. Nothing is checked, so a caller can pass data that does not suit its type.
QByteArray icnsOf(const std::vector<Element>& elements, bool toc = true, std::optional<std::uint32_t> length = {})
{
    QByteArray body;
    if (toc) {
        QByteArray entries;
        for (const Element& e : elements)
            entries += e.type + be32(static_cast<std::uint32_t>(e.data.size() + 8));
        body += "TOC " + be32(static_cast<std::uint32_t>(entries.size() + 8)) + entries;
    }
    for (const Element& e : elements)
        body += e.type + be32(static_cast<std::uint32_t>(e.data.size() + 8)) + e.data;
    return "icns" + be32(length.value_or(static_cast<std::uint32_t>(body.size() + 8))) + body;
}

// A PNG of one opaque green, of any side. The side is free so that a test can put a picture of the
// wrong size into an element, such as 16 pixels into ic11.
QByteArray pngOfSide(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Extracts `file` into a fresh folder: {file name: image}.
std::map<QString, QImage> extracted(const QTemporaryDir& dir, const QString& file, const QString& folder)
{
    // The check on the status is an EXPECT because the ASSERT macros return without a value and
    // cannot be used in a function that returns one. After a failed run the map therefore holds
    // whatever was written. The folder must be new, as every file found in it is taken for an
    // extracted image.
    const test::RunResult run = runTool({"--extract", dir.filePath(folder), file});
    EXPECT_EQ(run.status, 0) << text(run.err);
    std::map<QString, QImage> images;
    for (const QString& name : QDir(dir.filePath(folder)).entryList(QDir::Files)) {
        QImageReader reader(dir.filePath(folder) + "/" + name);
        // The hot spot of a cursor travels as a text of the PNG under the key "hotspot". It is put
        // on the image again so that callers can read it from the map without opening the file.
        const QString hotSpot = reader.text("hotspot");
        QImage image = reader.read();
        if (!hotSpot.isEmpty())
            image.setText("hotspot", hotSpot);
        images.emplace(name, image);
    }
    return images;
}

TEST(IcnsCheck, ATableOfBrokenFiles)
{
    // 16 x 16: red, a run of 256 in each channel, coded as runs of 130 + 126.
    const QByteArray rgb16
        = QByteArray("\xFF\xFF\xFB\xFF", 4) + QByteArray("\xFF\x00\xFB\x00", 4) + QByteArray("\xFF\x00\xFB\x00", 4);
    // An ARGB element is the word "ARGB" and then four coded channels, alpha first. A run byte of
    // 0x80 or more repeats the next byte that value minus 125 times: 0xFF gives 130 and 0xFB gives
    // 126, together the 256 pixels of a 16 x 16 channel. Alpha and red are 0xFF throughout, green
    // and blue 0, so the picture is opaque red.
    const QByteArray argb16 = "ARGB" + QByteArray("\xFF\xFF\xFB\xFF", 4) + rgb16;
    // A legacy mask is not run-length coded: one byte for each of the 16 x 16 pixels, here all
    // opaque.
    const QByteArray mask16(256, '\xFF');
    const Element is32{"is32", rgb16};
    const Element s8mk{"s8mk", mask16};
    const Element ic04{"ic04", argb16};
    const Element ic05{"ic05", pngOfSide(32)};
    const Element ic11{"ic11", pngOfSide(32)};
    // ICN#: 32 x 32 bits of image, then of mask.
    const Element icnH{"ICN#", QByteArray(128, '\x0F') + QByteArray(128, '\xFF')};

    // `defect` chooses the list in which the finding must stand. It also states whether the file
    // may have defects at all, so a row that expects a note fails if the checker calls the same
    // thing a defect.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* finding; // in the defects, or with "注意:" in the notes
        bool defect;
    };
    // Ten bytes off the end leave the header's length, and the last element's, pointing past the
    // end of the file.
    QByteArray cutOff = icnsOf({ic04, ic11});
    cutOff.chop(10);
    QByteArray badToc = icnsOf({ic04, ic11});
    // The index counts the file's header (8), the table's own header (8), the entry of ic04 (8)
    // and then 7 more to the last byte of the length in the entry of ic11. The element itself
    // keeps its true length, so only the two disagree.
    badToc[8 + 8 + 8 + 7] = 0x10; // the TOC's length of ic11
    // Each row is wrong in one respect. The element of length 4 sits in a file whose stated 24
    // bytes are right: 8 of header, 8 of element header, 8 of zeros. The run past its channel is
    // two runs of 130, 260 pixels where 256 fit. The broken ARGB stream loses its last two bytes,
    // the final run, so blue stops at 130. The short files are built with explicit lengths because
    // they contain NUL bytes.
    const std::vector<Case> cases = {
        {"short", QByteArray("icns\0\0", 6), "ファイルが短すぎます（6 バイト。ヘッダーには 8 バイト要ります）", true},
        {"the header alone", QByteArray("icns\0\0\0\x08", 8),
         "ファイルが短すぎます（8 バイト。ヘッダーと要素の見出しには 16 バイト要ります）", true},
        {"length past the end", cutOff, "を越えています", true},
        {"an element shorter than its header", "icns" + be32(24) + "ic04" + be32(4) + QByteArray(8, '\0'),
         "の長さ 4 が 8 より小さいです", true},
        {"a TOC that disagrees", badToc, "TOC が中身と合いません", true},
        {"a PNG of the wrong size", icnsOf({ic04, {"ic11", pngOfSide(16)}}),
         "PNG の大きさ 16×16 がこの種類の大きさ 32×32", true},
        {"a broken RLE stream", icnsOf({{"ic04", argb16.left(argb16.size() - 2)}}),
         "ARGB のランレングス符号が壊れています", true},
        {"a run past its channel", icnsOf({{"is32", QByteArray("\xFF\x01\xFF\x01", 4) + rgb16}, s8mk}),
         "RGB のランレングス符号が壊れています", true},
        {"a short mask", icnsOf({is32, {"s8mk", mask16.left(100)}}),
         "マスクの長さ 100 バイトが 256 バイトではありません", true},
        {"one type twice", icnsOf({ic04, ic04}), "種類 'ic04' が2回あります", true},
        {"a 1-bit image and mask of the wrong length", icnsOf({ic04, {"ICN#", icnH.data.left(200)}}),
         "画像 2（ICN#）: 1 ビットの画像とマスクの長さ 200 バイトが 256 バイトではありません", true},
        {"JPEG 2000 without its codestream", icnsOf({ic04, {"ic08", QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)}}),
         "画像 2（ic08）: JPEG 2000 が壊れています（コードストリームの大きさが読めません）", true},
        {"no image", icnsOf({{"icnV", QByteArray(4, '\0')}}), "画像が1つもありません", true},
        {"PNG in icp4", icnsOf({ic04, {"icp4", pngOfSide(16)}}), "'icp4' に PNG があります", false},
        {"a @2x without its 1x", icnsOf({ic11}), "16 の @2x ですが、16×16 の 1 倍の画像がありません", false},
        {"only legacy types", icnsOf({is32, s8mk}), "macOS 11 より前の種類", false},
        {"a legacy image without its mask", icnsOf({ic04, is32}), "マスクがありません", false},
        {"bytes past the header's length", icnsOf({ic04}) + "junk", "ヘッダーの長さの外", false},
    };
    for (const Case& c : cases) {
        const IconCheck check = checkIconFile(c.bytes);
        const QString report = checkReport(QStringLiteral("t.icns"), check);
        EXPECT_TRUE(check.icns) << c.name;
        // Tested in both directions: a defect row must have a defect, and a note row must have
        // none.
        EXPECT_EQ(!check.defects.isEmpty(), c.defect) << c.name << "\n" << text(report);
        const QStringList& findings = c.defect ? check.defects : check.notes;
        EXPECT_TRUE(findings.join('\n').contains(QString::fromUtf8(c.finding))) << c.name << "\n" << text(report);
        // Whatever the file claims, every entry decodes or gives a null image.
        for (const CheckedEntry& e : check.entries) {
            // decodeEntry is called for damaged entries as well. It has to return in every case,
            // either with a null image or with one in ARGB32, the format that the pixel
            // comparisons elsewhere rely on.
            const QImage image = decodeEntry(c.bytes, e);
            EXPECT_TRUE(image.isNull() || image.format() == QImage::Format_ARGB32) << c.name;
        }
    }
    // The sound ones: none of these findings.
    for (const QByteArray& sound : {icnsOf({ic04, ic05, ic11}), icnsOf({is32, s8mk, ic04}), icnsOf({ic04, icnH})}) {
        const IconCheck check = checkIconFile(sound);
        EXPECT_TRUE(check.defects.isEmpty() && check.notes.isEmpty()) << text(checkReport("sound.icns", check));
        // The first entry of each of the three files is the red 16 x 16 picture, once as is32 and
        // twice as ic04. For is32 the alpha of 255 comes from the s8mk element beside it.
        EXPECT_EQ(decodeEntry(sound, check.entries.at(0)).pixel(3, 3), qRgba(255, 0, 0, 255));
    }
    // ICN#: a 1-bit image (1 black, 0 white) through its mask.
    const QByteArray old = icnsOf({ic04, icnH});
    const IconCheck oldCheck = checkIconFile(old);
    // Two entries and not three: the image and the mask of ICN# share one element and count as one
    // picture.
    ASSERT_EQ(oldCheck.entries.size(), 2u);
    EXPECT_TRUE(checkReport("old.icns", oldCheck).contains("画像 2: ICN# 32×32、1 ビット、1 ビットとマスク（旧形式）"))
        << text(checkReport("old.icns", oldCheck));
    // Every image byte is 0x0F, four 0 bits and then four 1 bits, so in each row pixels 0 to 3 are
    // white and 4 to 7 black. The two pixels tested below stand on either side of that change. The
    // mask is all ones, so both are opaque.
    const QImage oneBit = decodeEntry(old, oldCheck.entries[1]);
    EXPECT_EQ(oneBit.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(oneBit.pixel(4, 0), qRgb(0, 0, 0));

    // A file named .icns too short to say what it is: an .icns file cut short.
    for (const QByteArray& shortFile : {QByteArray(), QByteArray("icn")}) {
        // With fewer than four bytes there is no "icns" to recognise, so the file name passed
        // along is what makes this an .icns check.
        const IconCheck check = checkIconFile(shortFile, QStringLiteral("cut.icns"));
        EXPECT_TRUE(check.icns);
        // The whole list is compared: a file this short gets the one defect and no others that
        // follow from it.
        EXPECT_EQ(check.defects,
                  QStringList{QStringLiteral("ファイルが短すぎます（%1 バイト。ヘッダーには 8 バイト要ります）")
                                  .arg(shortFile.size())});
    }
}

// The old types as icns2png (libicns, which reads JPEG 2000 through
// libopenjp2) reads them: png2icns's own file, whose 256 and 512 pixel images
// are JPEG 2000, and the 1-bit images with their masks. --check finds nothing
// wrong with them, --extract writes the pixels icns2png writes (a fully
// transparent pixel as any other fully transparent one), the sheet draws
// them, and the picture of the file is its largest image.
TEST(IcnsCheck, OldTypesReadAsIcns2pngReadsThem)
{
    QTemporaryDir dir;
    // The picture has different values in all channels, a fully transparent corner of 24 x 24,
    // alpha that rises with x in the left part and an opaque right part. An error in a single
    // channel or in the handling of alpha therefore changes pixels.
    QImage art(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x)
            art.setPixel(x, y, qRgba(x, y, (x * y) % 256, x < 24 && y < 24 ? 0 : (x > 128 ? 255 : 2 * x)));
    }
    const QString p256 = saveFixture(dir, "a256.png", art);
    const QString p512 = saveFixture(dir, "a512.png", art.scaled(512, 512));
    const QString jpeg2000 = dir.filePath("j.icns");
    QProcess png2icns;
    // The test needs the programs png2icns and icns2png on the path. If one cannot be started,
    // waitForFinished returns false and the test fails there. The limit is a minute.
    png2icns.start("png2icns", {jpeg2000, p256, p512});
    ASSERT_TRUE(png2icns.waitForFinished(60000));
    ASSERT_EQ(png2icns.exitCode(), 0) << png2icns.readAllStandardError().toStdString();
    // Makes sure of the input before anything is concluded from it: exactly the two large types,
    // and no table of contents.
    ASSERT_EQ(elementTypes(readFile(jpeg2000)), (QStringList{"ic08", "ic09"}));
    // Offset 16 is past the file header and the first element header, 8 bytes each. The bytes
    // sought are the signature box that opens a JPEG 2000 file. Were the element a PNG instead,
    // the rest of the test could pass without having read any JPEG 2000.
    ASSERT_EQ(readFile(jpeg2000).mid(16, 8), QByteArray("\0\0\0\x0CjP  ", 8)) << "no JPEG 2000 to read";

    // ics#, ICN#, ich#: stripes of black and white, and a mask that leaves
    // out a corner.
    auto bits = [](int side, const std::function<bool(int, int)>& set) {
        // One bit for each pixel, rows from the top and the highest bit leftmost. With side 16,
        // pixel (10, 1) is number 26: byte 3, bit 0x80 >> 2. Taking the bit from x alone works
        // because the sides used, 16, 32 and 48, are multiples of 8, so every row starts on a
        // byte.
        QByteArray b(side * side / 8, '\0');
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (set(x, y))
                    b[(y * side + x) / 8] = static_cast<char>(b[(y * side + x) / 8] | (0x80 >> (x % 8)));
        return b;
    };
    std::vector<Element> oneBit;
    for (const auto& [type, side] : {std::pair{"ics#", 16}, {"ICN#", 32}, {"ich#", 48}}) {
        // A plain copy, because before C++20 a lambda may not capture a name from a structured
        // binding, and the mask's lambda needs the side.
        const int s = side;
        // Image bits first, then mask bits, as in one element of these types. The image has
        // diagonal stripes, one pixel in three. The mask leaves out the top right corner, 3 pixels
        // wide and 5 high, so a mask that is read mirrored or upside down shows as a difference.
        oneBit.push_back({type, bits(s, [](int x, int y) { return (x + y) % 3 == 0; }) + bits(s, [s](int x, int y) {
                                    return x < s - 3 || y > 4;
                                })});
    }
    const QString old = writeBytes(dir, "o.icns", icnsOf(oneBit));

    for (const QString& file : {jpeg2000, old}) {
        SCOPED_TRACE(text(file));
        const test::RunResult check = runTool({"--check", file});
        EXPECT_EQ(check.status, 0) << text(check.out);
        EXPECT_FALSE(check.out.contains("欠陥:")) << text(check.out);
        const QString theirs = dir.filePath(QFileInfo(file).baseName() + "-icns2png");
        // The folder is made before icns2png is told to write into it.
        ASSERT_TRUE(QDir().mkpath(theirs));
        QProcess icns2png;
        icns2png.start("icns2png", {"-x", "-o", theirs, file});
        ASSERT_TRUE(icns2png.waitForFinished(60000));
        ASSERT_EQ(icns2png.exitCode(), 0) << icns2png.readAllStandardOutput().toStdString();
        const std::map<QString, QImage> ours = extracted(dir, file, QFileInfo(file).baseName() + "-ours");
        QStringList theirNames = QDir(theirs).entryList(QDir::Files);
        // Equal counts, together with the lookup of each name below, make sure that neither
        // program extracted an image that the other left out.
        ASSERT_EQ(ours.size(), std::size_t(theirNames.size())) << text(theirNames.join(' '));
        for (const auto& [name, image] : ours) {
            SCOPED_TRACE(text(name));
            // Ours: NAME-WxH-Dbit-TYPE.png; icns2png's: NAME_WxHxD.png.
            const QStringList parts = name.split('-');
            // Builds the other program's name from ours. "j-256x256-32bit-..." splits at the
            // hyphens into "j", "256x256" and "32bit"; chopping three letters off the last leaves
            // "32", and the result is j_256x256x32.png. The split relies on base names without a
            // hyphen, which j and o are.
            const QString their = QFileInfo(file).baseName() + "_" + parts[1] + "x" + parts[2].chopped(3) + ".png";
            ASSERT_TRUE(theirNames.contains(their)) << text(theirNames.join(' '));
            const QImage a = image.convertToFormat(QImage::Format_ARGB32);
            const QImage b = QImage(theirs + "/" + their).convertToFormat(QImage::Format_ARGB32);
            // Stops here if the sizes differ, because the loop below reads both images at the
            // coordinates of the first.
            ASSERT_EQ(a.size(), b.size());
            int differ = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y);
                    const QRgb q = b.pixel(x, y);
                    // Where our pixel is fully transparent, the other must be too, but its colour
                    // is not compared, since an invisible colour may be stored as anything. All
                    // other pixels must be equal in all four channels. The result counts the
                    // pixels that differ.
                    differ += qAlpha(p) == 0 ? qAlpha(q) != 0 : p != q;
                }
            }
            EXPECT_EQ(differ, 0);
        }
        const QString sheet = dir.filePath(QFileInfo(file).baseName() + "-sheet.png");
        EXPECT_EQ(runTool({"--check", "--preview", sheet, file}).status, 0);
        EXPECT_FALSE(QImage(sheet).isNull());
    }
    // The picture of the file is its largest image, the 512 pixels of ic09.
    const test::RunResult run = runTool({"--colors", "rgba", "--sizes", "256", "-o", dir.filePath("p.ico"), jpeg2000});
    ASSERT_EQ(run.status, 0) << text(run.err);
    EXPECT_TRUE(runTool({"--check", dir.filePath("p.ico")}).out.contains("画像 1: 256×256、32 ビット、PNG"));
}

// A PNG entry cut short, in an .icns file and in an .ico file: the defect on
// the listing, and nothing of libpng's own on the error output (it writes
// its errors there by itself).
TEST(IcnsCheck, ABrokenPngGivesTheDefectAndNoDecoderWords)
{
    QTemporaryDir dir;
    // The first 60 bytes keep the PNG signature (8 bytes) and the whole IHDR chunk (25), so the
    // size of 32 x 32 can still be read while the picture data is cut off.
    const QByteArray cut = pngOfSide(32).left(60);
    // The header of an icon file by hand: reserved 0, type 1, one image. Then the directory entry:
    // 32 x 32, no palette, one plane, 32 bits, the data's length and its offset. The length is
    // written as one byte and three zeros, which suits the 60 bytes here, and the offset 0x16 is
    // 22: 6 bytes of header and 16 of directory.
    QByteArray ico = QByteArray("\0\0\1\0\1\0", 6) + QByteArray("\x20\x20\0\0\1\0\x20\0", 8);
    ico += QByteArray(1, static_cast<char>(cut.size())) + QByteArray(3, '\0') + QByteArray("\x16\0\0\0", 4) + cut;
    const QStringList files = {writeBytes(dir, QStringLiteral("cut.icns"), icnsOf({{"ic11", cut}})),
                               writeBytes(dir, QStringLiteral("cut.ico"), ico)};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // The built program is run as a process of its own, so that its standard error holds
        // everything written there, including what a library prints directly.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Taken out of the environment so that a setting on the tester's machine cannot change
        // what the program prints. The rest is passed on unchanged.
        environment.remove(QStringLiteral("MOZARIO_DEBUG_DECODERS"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), {QStringLiteral("--check"), file});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), kExitSomeFailed);
        const QString listing = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(listing.contains(QStringLiteral("欠陥: 画像 1"))
                    && listing.contains(QStringLiteral("PNG が壊れていて読めません")))
            << listing.toStdString();
        // Compared whole and not searched: the summary must be all there is, so any further line
        // on the error output fails the test.
        EXPECT_EQ(process.readAllStandardError(),
                  QStringLiteral("1 個のファイルのうち 1 個に欠陥があります。\n").toUtf8());
    }
}

// ---------------------------------------------------------------- notes, folders

TEST(PlatformOutputs, EnlargementIsANoteAndNotAFailure)
{
    QTemporaryDir dir;
    const QString picture = saveFixture(dir, "small.png", test::alphaFixture()); // 40 x 40
    struct Case {
        QStringList arguments;
        const char* note; // empty: none
    };
    // The picture is 40 x 40, so 32 gives no note and 48 does. The sizes are named once each and
    // in rising order, also where several files share one: favicon has two files of 512. With
    // --view crop no note is expected at any size, and the row for msix gives just the start of
    // its long list.
    const std::vector<Case> cases = {
        {{"--format", "icns", "--sizes", "16,32,64,1024"}, "画像（40×40）より大きい 64、1024 は拡大して作りました"},
        {{"--format", "icns", "--sizes", "16,32"}, ""},
        {{"--format", "icns", "--sizes", "64", "--view", "crop"}, ""},
        {{"--format", "hicolor", "--sizes", "32,48"}, "より大きい 48 は拡大して"},
        {{"--format", "favicon"}, "より大きい 48、180、192、512 は拡大して"},
        {{"--format", "iconset"}, "より大きい 64、128、256、512、1024 は拡大して"},
        {{"--format", "ios"}, "より大きい 58、60、76、80、87、120、152、167、180、1024 は拡大して"},
        {{"--format", "android"}, "の絵は拡大して作りました"},
        {{"--format", "android", "--view", "crop"}, ""},
        {{"--format", "msix"}, "より大きい 44、48、50、55、63、66、71、75、88、89、100、107、142、150、176、188、"},
        {{"--colors", "rgba", "--sizes", "256"}, ""}, // .ico is as it was
    };
    for (const Case& c : cases) {
        // The extension .x belongs to no kind, so the same output name goes with every --format
        // without a clash.
        const test::RunResult run = runTool(c.arguments + QStringList{"--force", "-o", dir.filePath("out.x"), picture});
        EXPECT_EQ(run.status, 0) << text(run.err);
        if (*c.note == '\0') {
            // Without a note the error output is exactly the closing line, so an unexpected
            // warning fails the row too.
            EXPECT_EQ(run.err, "1 個の画像をすべて変換しました。\n") << text(run.err);
        } else {
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.note)) && run.err.contains("注意")) << text(run.err);
        }
        // out.x is a folder for some formats and a file for others. Both removals are tried, and
        // the one that does not apply does nothing.
        QDir(dir.filePath("out.x")).removeRecursively();
        QFile::remove(dir.filePath("out.x"));
    }
}

TEST(StoreOutputs, NamedBesideThePictureRefusedWholeAndOnlyTheirOwnFilesReplaced)
{
    QTemporaryDir dir;
    const QString picture = saveFixture(dir, "logo.png", test::alphaFixture());
    // `usersFile` is chosen to look like one of the set's names without being one, such as
    // icon_64x64.png in an iconset or scale-300 among the msix scales. A rule that went by pattern
    // or by folder would take it for the tool's own.
    struct Case {
        const char* format;
        const char* folder;
        const char* someFile;
        const char* usersFile; // in one of its folders, but none of its own
    };
    const Case cases[] = {
        {"android", "logo-android", "res/mipmap-hdpi/ic_launcher_round.png", "res/mipmap-hdpi/splash.png"},
        {"ios", "logo-ios", "AppIcon.appiconset/Icon-83.5@2x.png", "AppIcon.appiconset/Icon-60@1x.png"},
        {"iconset", "logo.iconset", "icon_512x512@2x.png", "icon_64x64.png"},
        {"msix", "logo-msix", "Images/SplashScreen.scale-400.png", "Images/SplashScreen.scale-300.png"},
        {"all", "logo-icons", "macos/logo.iconset/icon_16x16.png", "windows/logo-old.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QString folder = dir.filePath(c.folder);
        test::RunResult run = runTool({"--format", c.format, picture});
        ASSERT_EQ(run.status, 0) << text(run.err);
        EXPECT_TRUE(QFile::exists(folder + "/" + c.someFile));
        // One file is removed before the refused run. If that run wrote anything before it
        // refused, the file would be back, and the check after it would show that.
        QFile::remove(folder + "/" + c.someFile);
        run = runTool({"--format", c.format, picture});
        EXPECT_EQ(run.status, kExitSomeFailed);
        EXPECT_TRUE(run.err.contains("--force")) << text(run.err);
        EXPECT_FALSE(QFile::exists(folder + "/" + c.someFile));
        ASSERT_EQ(runTool({"--format", c.format, "--force", picture}).status, 0);
        EXPECT_TRUE(QFile::exists(folder + "/" + c.someFile));
        // A file of the user's among the set's: --force replaces the set's
        // own files and keeps it.
        writeBytes(dir, QStringLiteral("%1/%2").arg(c.folder, c.usersFile), "mine");
        // Text that is no picture in place of one of the set's own files. The checks below want it
        // gone and a readable image there instead.
        writeBytes(dir, QStringLiteral("%1/%2").arg(c.folder, c.someFile), "stale");
        run = runTool({"--format", c.format, "--force", picture});
        EXPECT_EQ(run.status, 0) << text(run.err);
        EXPECT_EQ(readFile(folder + "/" + c.usersFile), QByteArray("mine"));
        EXPECT_NE(readFile(folder + "/" + c.someFile), QByteArray("stale"));
        EXPECT_FALSE(QImage(folder + "/" + c.someFile).isNull());
    }

    // The Android layers are drawn to fit the safe circle, at sides of no
    // file's own: a size's own picture is refused.
    QImage blue(40, 40, QImage::Format_ARGB32);
    blue.fill(qRgba(0, 0, 255, 255));
    const QString own = saveFixture(dir, "blue.png", blue);
    // 40 is no launcher icon size and 48 is one, yet both get the same message: the option is
    // refused for the format as a whole, before its size is looked at.
    for (const char* side : {"40", "48"}) {
        const test::RunResult run = runTool({"--format", "android", "--source", QStringLiteral("%1=%2").arg(side, own),
                                             "-o", dir.filePath("src-android"), picture});
        test::expectUsageError(run, "--source は --format android では使えません");
        // A usage error must come before anything is written, so not even the folder exists.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("src-android")));
    }
    // iOS takes one for a pixel size of its own, in every file of that size.
    ASSERT_EQ(runTool({"--format", "ios", "--source", "40=" + own, "-o", dir.filePath("src-ios"), picture}).status, 0);
    // Both files are 40 pixels wide, 20 points at twice the scale and 40 at once, so both must
    // show the blue picture. The 29-pixel file after them must still come from the main one.
    for (const char* name : {"Icon-20@2x.png", "Icon-40@1x.png"})
        EXPECT_EQ(QImage(dir.filePath("src-ios/AppIcon.appiconset/") + name).pixel(20, 20), qRgb(0, 0, 255)) << name;
    EXPECT_NE(QImage(dir.filePath("src-ios/AppIcon.appiconset/Icon-29@1x.png")).pixel(14, 14), qRgb(0, 0, 255));
}

TEST(MsixOutputs, EveryAssetAtItsScaleAndTheWideOnesCentredWithTheirShapeKept)
{
    QTemporaryDir dir;
    // Wide, so that the square drawing has empty bands above and below.
    QImage wide(90, 40, QImage::Format_ARGB32);
    // One opaque colour, with a short line of other, partly transparent pixels in row 10. The line
    // makes the drawing unsymmetrical, so a shifted or mirrored copy would not compare equal.
    wide.fill(qRgba(20, 140, 60, 255));
    for (int x = 0; x < 30; ++x)
        wide.setPixel(x, 10, qRgba(250, 250, 0, 200));
    const QString picture = saveFixture(dir, "wide.png", wide);
    const QString folder = dir.filePath("wide-msix");
    ASSERT_EQ(runTool({"--format", "msix", picture}).status, 0);

    // The logos' sizes at scale 100 and their pixels at each scale, from
    // Microsoft's "App icons and logos" and "Tailor your resources for
    // language, scale, high contrast, and other qualifiers" (a half pixel
    // rounded up, as Visual Studio's asset generator writes them).
    struct Size {
        const char* file;
        int width;
        int height;
    };
    // The rows with a half are the telling ones: 150 at 125 % is 187.5 and becomes 188, 310 gives
    // 387.5 and 388, 50 gives 62.5 and 63, and 71 at 150 % gives 106.5 and 107.
    const Size sizes[] = {
        {"Square44x44Logo.scale-100.png", 44, 44},
        {"Square44x44Logo.scale-125.png", 55, 55},
        {"Square44x44Logo.scale-150.png", 66, 66},
        {"Square44x44Logo.scale-200.png", 88, 88},
        {"Square44x44Logo.scale-400.png", 176, 176},
        {"Square150x150Logo.scale-125.png", 188, 188},
        {"Square150x150Logo.scale-400.png", 600, 600},
        {"Wide310x150Logo.scale-100.png", 310, 150},
        {"Wide310x150Logo.scale-125.png", 388, 188},
        {"Wide310x150Logo.scale-150.png", 465, 225},
        {"LargeTile.scale-125.png", 388, 388},
        {"LargeTile.scale-400.png", 1240, 1240},
        {"SmallTile.scale-100.png", 71, 71},
        {"SmallTile.scale-125.png", 89, 89},
        {"SmallTile.scale-150.png", 107, 107},
        {"StoreLogo.scale-125.png", 63, 63},
        {"StoreLogo.scale-150.png", 75, 75},
        {"SplashScreen.scale-100.png", 620, 300},
        {"SplashScreen.scale-125.png", 775, 375},
        {"SplashScreen.scale-400.png", 2480, 1200},
        {"Square44x44Logo.targetsize-16.png", 16, 16},
        {"Square44x44Logo.targetsize-256.png", 256, 256},
        {"Square44x44Logo.targetsize-24_altform-unplated.png", 24, 24},
    };
    for (const Size& size : sizes)
        EXPECT_EQ(QImage(folder + "/Images/" + size.file).size(), QSize(size.width, size.height)) << size.file;
    // Seven logos at five scales, five target sizes both plain and unplated, and
    // VisualElements.txt: 46 files and no more.
    EXPECT_EQ(filesUnder(folder).size(), 7 * 5 + 2 * 5 + 1);

    // The square assets are the true-colour drawing of their side: the
    // .iconset's of the same side.
    ASSERT_EQ(runTool({"--format", "iconset", "-o", dir.filePath("twin.iconset"), picture}).status, 0);
    const QImage square256(folder + "/Images/Square44x44Logo.targetsize-256.png");
    EXPECT_EQ(square256.convertToFormat(QImage::Format_ARGB32),
              QImage(dir.filePath("twin.iconset/icon_256x256.png")).convertToFormat(QImage::Format_ARGB32));
    // At 256 the picture of 90 x 40 is drawn about 114 pixels high, which leaves about 71 empty
    // rows above it. Row 10 lies well inside them.
    EXPECT_EQ(qAlpha(square256.pixel(128, 10)), 0); // the band above the wide picture
    // The unplated file is the same drawing under another name, compared byte for byte.
    EXPECT_EQ(readFile(folder + "/Images/Square44x44Logo.targetsize-32.png"),
              readFile(folder + "/Images/Square44x44Logo.targetsize-32_altform-unplated.png"));

    // A wide asset: the square of its height in the middle, nothing beside.
    struct Centred {
        const char* wide;
        const char* square;
    };
    // Each wide image is paired with the square logo whose side is its height: 150 at scale 100,
    // 300 for the splash screen, which is the 150 logo at scale 200, and 600 at scale 400.
    const Centred centred[] = {
        {"Wide310x150Logo.scale-100.png", "Square150x150Logo.scale-100.png"},
        {"SplashScreen.scale-100.png", "Square150x150Logo.scale-200.png"},
        {"Wide310x150Logo.scale-400.png", "Square150x150Logo.scale-400.png"},
    };
    for (const Centred& c : centred) {
        const QImage image = QImage(folder + "/Images/" + c.wide).convertToFormat(QImage::Format_ARGB32);
        const QImage square = QImage(folder + "/Images/" + c.square).convertToFormat(QImage::Format_ARGB32);
        // The margin at each side: (310 - 150) / 2 = 80, and 160 for the splash screen. The
        // columns from here on, as many as the image is high, must equal the square logo; all the
        // others must be fully transparent.
        const int left = (image.width() - image.height()) / 2;
        EXPECT_EQ(image.copy(left, 0, image.height(), image.height()), square) << c.wide;
        bool besideEmpty = true;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((x < left || x >= left + image.height()) && qAlpha(image.pixel(x, y)) != 0)
                    besideEmpty = false;
            }
        }
        EXPECT_TRUE(besideEmpty) << c.wide;
    }

    // The manifest's lines: the picture's name and a transparent tile, or
    // --name and --background.
    const QByteArray plain = readFile(folder + "/VisualElements.txt");
    EXPECT_TRUE(plain.contains("DisplayName=\"wide\"")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("BackgroundColor=\"transparent\"")) << plain.toStdString();
    // The line names the file without its scale. The package has LargeTile.scale-100.png and so
    // on, and Windows picks the one that suits the display.
    EXPECT_TRUE(plain.contains("Square310x310Logo=\"Images\\LargeTile.png\"")) << plain.toStdString();
    // The name goes into an attribute, so its angle brackets and ampersand must come out escaped,
    // and the colour is written with # and capitals. -f is needed because the folder is there from
    // the first run.
    ASSERT_EQ(runTool({"--format", "msix", "--name", "<Tom & Jerry>", "--background", "00a0ff", "-f", picture}).status,
              0);
    const QByteArray named = readFile(folder + "/VisualElements.txt");
    EXPECT_TRUE(named.contains("DisplayName=\"&lt;Tom &amp; Jerry&gt;\"")) << named.toStdString();
    EXPECT_TRUE(named.contains("BackgroundColor=\"#00A0FF\"")) << named.toStdString();
    // The file names are the package's, whatever the name.
    EXPECT_TRUE(QFile::exists(folder + "/Images/StoreLogo.scale-100.png"));
}

TEST(EveryPlatform, EachPartIsTheVeryFilesOfItsFormatAlone)
{
    QTemporaryDir dir;
    const QString picture = saveFixture(dir, "pic.png", test::alphaFixture());
    // The options given to --format all. The single runs below repeat whichever of them their own
    // format accepts, since the others would be usage errors there.
    const QStringList shared{"--name", "app", "--background", "203040", "--padding", "5"};
    const QString all = dir.filePath("pic-icons");
    test::RunResult run = runTool(QStringList{"--format", "all"} + shared + QStringList{picture});
    ASSERT_EQ(run.status, 0) << text(run.err);
    struct Part {
        QStringList arguments; // of the format alone; favicon, android, ios and msix take --background
        const char* alone; // its output
        const char* inAll; // where it is in the folder of every platform
    };
    // Where a format refuses --name, the -o name carries "app" instead, as for the .ico, the .icns
    // and the iconset. The .ico needs --colors rgba because --format all is true colour
    // throughout. The padding is given to every part, because all of them draw the picture.
    const Part parts[] = {
        {{"--colors", "rgba", "--padding", "5"}, "app.ico", "windows/app.ico"},
        {{"--format", "icns", "--padding", "5"}, "app.icns", "macos/app.icns"},
        {{"--format", "iconset", "--padding", "5"}, "app.iconset", "macos/app.iconset"},
        {{"--format", "hicolor", "--name", "app", "--padding", "5"}, "linux", "linux"},
        {QStringList{"--format", "favicon"} + shared, "web", "web"},
        {{"--format", "android", "--background", "203040", "--padding", "5"}, "android", "android"},
        {{"--format", "ios", "--background", "203040", "--padding", "5"}, "ios", "ios"},
        {QStringList{"--format", "msix"} + shared, "msix", "msix"},
    };
    QStringList covered;
    for (const Part& part : parts) {
        SCOPED_TRACE(part.alone);
        const QString alone = dir.filePath(QStringLiteral("alone/%1").arg(part.alone));
        QDir().mkpath(dir.filePath("alone"));
        run = runTool(part.arguments + QStringList{"-o", alone, picture});
        ASSERT_EQ(run.status, 0) << text(run.err);
        const QString inAll = all + "/" + part.inAll;
        // One-file formats are compared directly and listed under their own path. Folder formats
        // go on below, file by file.
        if (QFileInfo(alone).isFile()) {
            EXPECT_EQ(readFile(inAll), readFile(alone));
            covered.append(part.inAll);
            continue;
        }
        const QStringList files = filesUnder(alone);
        // The lists of names are compared first, so that a file found on one side alone is
        // reported and not just differences in content.
        EXPECT_EQ(filesUnder(inAll), files);
        for (const QString& file : files) {
            EXPECT_EQ(readFile(inAll + "/" + file), readFile(alone + "/" + file)) << text(file);
            covered.append(QStringLiteral("%1/%2").arg(part.inAll, file));
        }
    }
    // Nothing else, and every file is one --force replaces.
    covered.sort();
    EXPECT_EQ(filesUnder(all), covered);
    // The names are asked for with "app", the --name of the run. A path that ownFiles left out
    // would be taken for the user's file, and a second run with --force could not replace it.
    for (const QString& file : covered)
        EXPECT_TRUE(outputKind(OutputFormat::All).ownFiles("app").contains(file)) << text(file);
}

TEST(PlatformOutputs, FoldersAreWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString picture = saveFixture(dir, "logo.png", test::alphaFixture());
    const QString site = dir.filePath("logo-favicon");

    // Beside the picture by default, every file of the set.
    test::RunResult run = runTool({"--format", "favicon", picture});
    ASSERT_EQ(run.status, 0) << text(run.err);
    EXPECT_EQ(filesUnder(site),
              (QStringList{"apple-touch-icon.png", "favicon.html", "favicon.ico", "icon-192.png", "icon-512.png",
                           "icon-maskable-512.png", "site.webmanifest"}));
    const QByteArray manifest = readFile(site + "/site.webmanifest");
    EXPECT_TRUE(manifest.contains("\"name\": \"logo\"")) << manifest.toStdString();
    // The web app starts at the site's root, its id: without a start URL
    // browsers do not offer to install it.
    EXPECT_TRUE(manifest.contains("\"start_url\": \"/\"")) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("\"id\": \"/\"")) << manifest.toStdString();

    // An existing folder is refused without --force and left as it was.
    QFile::remove(site + "/icon-192.png");
    // icon-192.png was removed first as a marker: it stays away only if the refused run writes
    // nothing at all into the folder.
    run = runTool({"--format", "favicon", picture});
    EXPECT_EQ(run.status, kExitSomeFailed);
    EXPECT_TRUE(run.err.contains("--force")) << text(run.err);
    EXPECT_FALSE(QFile::exists(site + "/icon-192.png"));
    // With --force its files are replaced, and a file of the user's beside
    // them is kept.
    run = runTool({"--format", "favicon", "--force", picture});
    EXPECT_EQ(run.status, 0) << text(run.err);
    EXPECT_TRUE(QFile::exists(site + "/icon-192.png"));
    // Two files are planted: one that is not in the set and must survive, and one under a name of
    // the set, with useless content, that must be replaced.
    writeBytes(dir, "logo-favicon/index.html", "<p>mine</p>");
    writeBytes(dir, "logo-favicon/icon-512.png", "an old one");
    run = runTool({"--format", "favicon", "--force", picture});
    EXPECT_EQ(run.status, 0) << text(run.err);
    EXPECT_EQ(readFile(site + "/index.html"), QByteArray("<p>mine</p>"));
    EXPECT_EQ(QImage(site + "/icon-512.png").size(), QSize(512, 512));

    // A failure midway (the second file cannot go where the first is) leaves
    // neither the target nor anything beside it.
    const QString target = dir.filePath("theme");
    // The second path needs a folder named a.png where the first has just put a file. That fails
    // on any file system and for any user, without depending on permissions or a full disk.
    const std::vector<making::SetFile> files
        = {{"hicolor/16x16/apps/a.png", "png"}, {"hicolor/16x16/apps/a.png/b.png", "png"}};
    // Hidden entries are included, so a half-written working folder left beside the target would
    // show in the comparison after the failure, even under a name that starts with a dot.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_THROW(writeFolderWhole(target, files, OutputFormat::Hicolor, "a", false, {}), imaging::Failure);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // hicolor: the theme's layout, named by --name; the SVG copied as it is.
    const QString svg = writeBytes(dir, "shape.svg",
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                   "<rect width=\"20\" height=\"10\" fill=\"#f00\"/></svg>");
    // The same target as in the failed write, and without --force: it is accepted because that
    // failure left nothing there.
    run = runTool({"--format", "hicolor", "--sizes", "16,512", "--name", "jp.example.App", "-o", target, svg});
    ASSERT_EQ(run.status, 0) << text(run.err);
    // Two sizes give three files: as the picture is an SVG, it also goes into the theme's scalable
    // folder under the same name.
    EXPECT_EQ(filesUnder(target),
              (QStringList{"hicolor/16x16/apps/jp.example.App.png", "hicolor/512x512/apps/jp.example.App.png",
                           "hicolor/scalable/apps/jp.example.App.svg"}));
    EXPECT_EQ(readFile(target + "/hicolor/scalable/apps/jp.example.App.svg"), readFile(svg));
    EXPECT_EQ(QImage(target + "/hicolor/512x512/apps/jp.example.App.png").size(), QSize(512, 512));
}

// ---------------------------------------------------------------- --extract

// Every file given gets names of its own, whatever their names: a name
// taken gets the next number of its own ("-2", "-3" ...), in the order the
// files and their entries come.
TEST(Extract, FilesOfOneNameGetNamesOfTheirOwn)
{
    QTemporaryDir dir;
    QStringList files;
    for (const char* folder : {"a", "b", "c"}) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
        QImage plain(16, 16, QImage::Format_ARGB32);
        // The red value tells the three pictures apart: 'a' is 97, and 970 % 256 is 202; 'b' gives
        // 212 and 'c' 222. The loop at the end of the test uses the same sum to see that each
        // number went to the right file.
        plain.fill(qRgba(10 * folder[0] % 256, 40, 90, 255));
        const QString picture = saveFixture(dir, QString(folder) + "/x.png", plain);
        files.append(dir.filePath(QString(folder) + "/x.ico"));
        ASSERT_EQ(runTool({"--colors", "rgba", "--sizes", "16", "-o", files.back(), picture}).status, 0);
    }
    // And a file whose second and third entries are of one size and kind
    // after one of another: the third takes the next number, not its own.
    const std::vector<IconEntry> list
        = {IconEntry::rgba32(IconPixels(16, 0xC8C8FA)), IconEntry::rgba32(IconPixels(32, 0x102030)),
           IconEntry::rgba32(IconPixels(16, 0x30C030))};
    // A file of another name, so its numbers start afresh. Its entries come out as 32, 16 and 16,
    // and the last gets "-2" because it is the second of its name, though the third in the file.
    const QString two = writeBytes(dir, "c/y.ico", imaging::toByteArray(encodeIconFile(list, IconFileType::Icon)));
    const test::RunResult run = runTool(QStringList{"--extract", dir.filePath("out")} + files + QStringList{two});
    EXPECT_EQ(run.status, 0) << text(run.err);
    // (The encoder writes the larger entry first.)
    EXPECT_EQ(text(run.out),
              text(QStringList{dir.filePath("out/x-16x16-32bit-bmp.png"), dir.filePath("out/x-16x16-32bit-bmp-2.png"),
                               dir.filePath("out/x-16x16-32bit-bmp-3.png"), dir.filePath("out/y-32x32-32bit-bmp.png"),
                               dir.filePath("out/y-16x16-32bit-bmp.png"), dir.filePath("out/y-16x16-32bit-bmp-2.png"), ""}
                       .join('\n')))
        << text(run.err);
    // Three files with one image each and one file with three make the 6 images.
    EXPECT_TRUE(run.err.contains("4 個のファイルから 6 個の画像を取り出しました。")) << text(run.err);
    // The printed names alone would not show which picture is behind which. The colour does: x.ico
    // from folder a has the plain name, b has "-2" and c "-3".
    for (int i = 0; i < 3; ++i) {
        const QString name = i == 0 ? "x-16x16-32bit-bmp.png" : QStringLiteral("x-16x16-32bit-bmp-%1.png").arg(i + 1);
        EXPECT_EQ(QImage(dir.filePath("out/" + name)).pixel(3, 3), qRgba(10 * "abc"[i] % 256, 40, 90, 255))
            << text(name);
    }
}

TEST(Extract, RoundTripsOfEveryKindOfEntry)
{
    QTemporaryDir dir;
    const QString picture = saveFixture(dir, "art.png", test::alphaFixture());
    // `making` produces the file, and `names` are the PNG files that --extract must then write.
    // They are listed in sorted order because they are compared with the keys of a map, so 128x128
    // comes before 16x16.
    struct Case {
        QStringList making;
        QString file;
        QStringList names;
        // The converter's options that make each entry again from its PNG
        // (the picture at the entry's own size is drawn one to one). None for
        // 16 colours: an opaque pixel that snapped to the transparent colour's
        // own colour (silver) is transparent when made again.
        QStringList again;
    };
    // The rows bring in each way an entry is stored: bitmaps of 32, 8 and 4 bits, a PNG at 256,
    // cursors with a hot spot, and the .icns kinds. For the .icns no name appears for a mask, as
    // it is part of the picture of its RGB element.
    const std::vector<Case> cases = {
        {{"--colors", "rgba", "--sizes", "16,256"},
         "rgba.ico",
         {"rgba-16x16-32bit-bmp.png", "rgba-256x256-32bit-png.png"},
         {"--colors", "rgba"}},
        {{"--colors", "256", "--sizes", "16,32"},
         "pal.ico",
         {"pal-16x16-8bit-bmp.png", "pal-32x32-8bit-bmp.png"},
         {"--colors", "256"}},
        {{"--colors", "16", "--sizes", "16"}, "four.ico", {"four-16x16-4bit-bmp.png"}, {}},
        {{"--cursor", "5,27", "--colors", "rgba", "--sizes", "16,32"},
         "arrow.cur",
         {"arrow-16x16-32bit-cur.png", "arrow-32x32-32bit-cur.png"},
         {"--colors", "rgba", "--cursor", "5,27"}},
        {{"--format", "icns", "--sizes", "16,32,128", "--icns-legacy"},
         "mac.icns",
         {"mac-128x128-24bit-it32.png", "mac-128x128-32bit-ic07.png", "mac-16x16-24bit-is32.png",
          "mac-16x16-32bit-ic04.png", "mac-32x32-24bit-il32.png", "mac-32x32-32bit-ic05.png",
          "mac-32x32-32bit-ic11.png"},
         {"--format", "icns", "--icns-legacy"}},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(c.file);
        ASSERT_EQ(runTool(c.making + QStringList{"-o", file, picture}).status, 0) << text(c.file);
        const QByteArray bytes = readFile(file);
        const IconCheck check = checkIconFile(bytes);
        const std::map<QString, QImage> images = extracted(dir, file, c.file + "-out");
        QStringList names;
        for (const auto& [name, image] : images)
            names.append(name);
        EXPECT_EQ(names, c.names) << text(c.file);

        for (const CheckedEntry& e : check.entries) {
            if (e.kind == IcnsKind::Mask)
                continue;
            const QImage decoded = decodeEntry(bytes, e);
            // The name is worked out by the same function as in the tool and must be among the
            // files written. No entry here needs a number, since size, depth and kind differ
            // within each file.
            const QString name = extractedName(file, check, e, decoded);
            ASSERT_TRUE(images.count(name)) << text(name);
            const QImage& image = images.at(name);
            // Straight alpha, the converter's own reading of the entry.
            EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), decoded) << text(name);
            // Only cursor entries have a hot spot. It must have come through the PNG as "x,y", for
            // instance "5,27" where the entry holds those numbers.
            if (e.hotSpot) {
                EXPECT_EQ(text(image.text("hotspot")),
                          text(QStringLiteral("%1,%2").arg(e.hotSpot->x()).arg(e.hotSpot->y())));
            }

            // Read back by the converter, the entry is made again the same.
            if (c.again.isEmpty())
                continue;
            // The name ends in .png, which belongs to no output kind, so the options in `again`
            // alone decide what is made.
            const QString again = dir.filePath("again-" + name);
            const QString png = dir.filePath(c.file + "-out/" + name);
            // The size asked for is the width of the extracted PNG itself, so nothing is scaled
            // and the pixels reach the encoder unchanged.
            QStringList arguments = c.again + QStringList{"--sizes", QString::number(e.width), "-o", again, png};
            ASSERT_EQ(runTool(arguments).status, 0) << text(arguments.join(' '));
            const QByteArray againBytes = readFile(again);
            const IconCheck againCheck = checkIconFile(againBytes);
            bool found = false;
            for (const CheckedEntry& a : againCheck.entries) {
                // One side can give several entries: at 32 the .icns has il32, ic05 and ic11. Type
                // and width together pick the counterpart.
                if (a.type != e.type || a.width != e.width)
                    continue;
                found = true;
                // The stored bytes are compared, not the decoded pixels, so the palette, the
                // compression and the masks inside an entry must come out the same as well.
                EXPECT_EQ(againBytes.mid(a.offset, a.length), bytes.mid(e.offset, e.length)) << text(name);
                EXPECT_EQ(a.hotSpot, e.hotSpot) << text(name);
            }
            // Without this, a file that lacks the entry altogether would pass, because the loop
            // above would have compared nothing.
            EXPECT_TRUE(found) << text(name);
        }
    }

    // A directory that lies about an entry's size: --check says so, and the
    // entry is taken by its own header.
    QByteArray lying = readFile(dir.filePath("rgba.ico"));
    // The directory starts after 6 bytes of header and has 16 bytes for each entry, so the second
    // entry begins at 22 with its width, and its height follows. The larger image is written
    // first, which makes the second the 16-pixel one.
    lying[22] = 32; // the 16 x 16 entry's width and height, second in the directory
    lying[23] = 32;
    const QString lie = writeBytes(dir, "lie.ico", lying);
    EXPECT_TRUE(
        checkReport(lie, checkIconFile(lying)).contains("ディレクトリの大きさ 32×32 が画像の大きさ 16×16 と違います"));
    // Both the file name and the picture must say 16 x 16: extraction goes by the image's own
    // header and not by the altered directory.
    const std::map<QString, QImage> fromLie = extracted(dir, lie, "lie-out");
    ASSERT_TRUE(fromLie.count("lie-16x16-32bit-bmp.png"));
    EXPECT_EQ(fromLie.at("lie-16x16-32bit-bmp.png").size(), QSize(16, 16));

    // A file that is not there and an entry that cannot be decoded are
    // reported; the rest is written, and nothing is written over.
    const test::RunResult run
        = runTool({"--extract", dir.filePath("rgba.ico-out"), dir.filePath("rgba.ico"), dir.filePath("missing.ico")});
    // The output folder is the one that the loop above filled for rgba.ico, so its names are taken
    // and the run, lacking --force, must refuse them. One command thus reports two different
    // failures, and each must be named on the error output.
    EXPECT_EQ(run.status, kExitSomeFailed);
    EXPECT_TRUE(run.err.contains("missing.ico")) << text(run.err);
    EXPECT_TRUE(run.err.contains("--force")) << text(run.err);
}

} // namespace
} // namespace mozario::convert
