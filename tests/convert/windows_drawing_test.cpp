// Every icon the project writes, drawn the way Windows draws icons: the screen
// ANDed with the entry's mask and then XORed with its colour plane; a 32-bit
// entry with any alpha other than 0 blended by its alpha instead, and so is a
// PNG entry, which has no mask (one whose every pixel is transparent comes out
// as the black of its colour plane). Drawn over white and over black, a pixel
// that the file makes transparent must show the background exactly, and the
// window's files must show what the check area shows for the same icon.
#include "fixtures.h"

#include "encoder/ico16.h"
#include "encoder/palette.h"
#include "imaging/picture.h"
#include "platform/controls.h"
#include "platform/startupcommand.h"
#include "tests/support/formcontrols.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"

#include <QImageReader>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mozario::convert {
namespace {

using namespace test;

constexpr QRgb kWhite = 0xFFFFFFu;
constexpr QRgb kBlack = 0x000000u;

std::uint32_t le(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

struct DirectoryEntry {
    int side = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

std::vector<DirectoryEntry> directoryOf(const QByteArray& file)
{
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    std::vector<DirectoryEntry> list;
    const int count = file.size() >= 6 ? static_cast<int>(le(p + 4, 2)) : 0;
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
        const unsigned char* r = p + 6 + 16 * i;
        list.push_back({r[0] == 0 ? 256 : r[0], le(r + 12, 4), le(r + 8, 4)});
    }
    return list;
}

QRgb blend(QRgb colour, QRgb background)
{
    const int a = qAlpha(colour);
    const auto mix = [a](int c, int b) { return (c * a + b * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(colour), qRed(background)), mix(qGreen(colour), qGreen(background)),
                mix(qBlue(colour), qBlue(background)));
}

// The entry drawn over a screen of `background`, as RGB32; a null image when
// the entry is not one that this drawing reads (the test then fails).
QImage drawnLikeWindows(const QByteArray& file, const DirectoryEntry& e, QRgb background)
{
    const auto size = static_cast<std::size_t>(file.size());
    if (e.offset > size || e.length > size - e.offset || e.length < 40)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData()) + e.offset;
    QImage out(e.side, e.side, QImage::Format_RGB32);
    if (QByteArray(reinterpret_cast<const char*>(p), 4) == QByteArray("\x89PNG", 4)) {
        const QImage png
            = QImage::fromData(p, static_cast<int>(e.length), "PNG").convertToFormat(QImage::Format_ARGB32);
        if (png.size() != out.size())
            return {};
        bool anyAlpha = false;
        for (int y = 0; y < e.side; ++y)
            for (int x = 0; x < e.side; ++x)
                anyAlpha = anyAlpha || qAlpha(png.pixel(x, y)) != 0;
        for (int y = 0; y < e.side; ++y)
            for (int x = 0; x < e.side; ++x)
                out.setPixel(x, y, anyAlpha ? blend(png.pixel(x, y), background) : (png.pixel(x, y) & RGB_MASK));
        return out;
    }
    const std::size_t header = le(p, 4);
    const int width = static_cast<int>(le(p + 4, 4));
    const int bits = static_cast<int>(le(p + 14, 2));
    const std::size_t used = le(p + 32, 4);
    if (width != e.side || (bits != 4 && bits != 8 && bits != 32))
        return {};
    const std::size_t table = bits == 32 ? 0 : (used != 0 ? used : std::size_t{1} << bits);
    const auto side = static_cast<std::size_t>(e.side);
    const std::size_t planeRow = (side * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    const std::size_t maskRow = (side + 31) / 32 * 4;
    const unsigned char* plane = p + header + 4 * table;
    const unsigned char* mask = plane + planeRow * side;
    if (header + 4 * table + (planeRow + maskRow) * side > e.length)
        return {};
    const auto colourAt = [&](int x, int y) -> QRgb {
        const unsigned char* row = plane + planeRow * (side - 1 - static_cast<std::size_t>(y));
        if (bits == 32)
            return qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
        const std::size_t index = bits == 8 ? row[x] : (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        const unsigned char* q = p + header + 4 * std::min(index, table - 1);
        return qRgb(q[2], q[1], q[0]);
    };
    bool anyAlpha = false;
    for (int y = 0; bits == 32 && y < e.side; ++y)
        for (int x = 0; x < e.side; ++x)
            anyAlpha = anyAlpha || qAlpha(colourAt(x, y)) != 0;
    for (int y = 0; y < e.side; ++y) {
        const unsigned char* maskRowAt = mask + maskRow * (side - 1 - static_cast<std::size_t>(y));
        for (int x = 0; x < e.side; ++x) {
            const QRgb colour = colourAt(x, y);
            if (anyAlpha) {
                out.setPixel(x, y, blend(colour, background));
            } else {
                const bool masked = (maskRowAt[x / 8] >> (7 - x % 8)) & 1;
                out.setPixel(x, y, ((masked ? background : 0u) ^ colour) & RGB_MASK);
            }
        }
    }
    return out;
}

// Every entry of `file` over white and black, against the same entry as Qt's
// icon or cursor reader gives it: where Qt reads alpha 0 the background
// exactly, where it reads alpha 255 its colour over both.
void expectDrawnAsRead(const QByteArray& file, const QString& path, bool cursor, int* transparentSeen)
{
    const std::vector<DirectoryEntry> entries = directoryOf(file);
    ASSERT_FALSE(entries.empty());
    QImageReader reader(path, cursor ? "cur" : "ico");
    ASSERT_EQ(reader.imageCount(), static_cast<int>(entries.size())) << text(reader.errorString());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirectoryEntry& e = entries[i];
        SCOPED_TRACE(::testing::Message() << "entry " << i << ", " << e.side << "x" << e.side);
        ASSERT_TRUE(reader.jumpToImage(static_cast<int>(i)));
        const QImage read = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(read.size(), QSize(e.side, e.side)) << text(reader.errorString());
        const QImage overWhite = drawnLikeWindows(file, e, kWhite);
        const QImage overBlack = drawnLikeWindows(file, e, kBlack);
        ASSERT_FALSE(overWhite.isNull() || overBlack.isNull());
        for (int y = 0; y < e.side; ++y) {
            for (int x = 0; x < e.side; ++x) {
                const QRgb r = read.pixel(x, y);
                const QRgb w = overWhite.pixel(x, y) & RGB_MASK;
                const QRgb b = overBlack.pixel(x, y) & RGB_MASK;
                if (qAlpha(r) == 0) {
                    ASSERT_EQ(w, kWhite) << "(" << x << ", " << y << ") over white";
                    ASSERT_EQ(b, kBlack) << "(" << x << ", " << y << ") over black";
                    ++*transparentSeen;
                } else if (qAlpha(r) == 255) {
                    ASSERT_EQ(w, r & RGB_MASK) << "(" << x << ", " << y << ") over white";
                    ASSERT_EQ(b, r & RGB_MASK) << "(" << x << ", " << y << ") over black";
                }
            }
        }
    }
}

void pickAt(Form1& window, QPointF position)
{
    window.Command2_Click();
    window.Picture1_MouseUp(platform::vbLeftButton, 0, static_cast<float>(position.x()),
                            static_cast<float>(position.y()));
}

struct Choice {
    const char* name;
    std::function<void(Form1&)> inWindow;
    QStringList options;
};

const std::vector<Choice>& choices()
{
    static const std::vector<Choice> list = {
        {"light grey", [](Form1&) {}, {}},
        {"none", [](Form1& w) { w.Label2_Click(); }, {"--transparent", "none"}},
        {"pick near the corner",
         [](Form1& w) {
             pickAt(w, {1.5, 2.25});
         },
         {"--pick", "1.5,2.25"}},
    };
    return list;
}

std::vector<std::pair<const char*, QString>> fixtures(const QTemporaryDir& dir)
{
    return {
        {"large", saveFixture(dir, "large.png", largeFixture())},
        {"small", saveFixture(dir, "small.png", smallFixture())},
        {"alpha", saveFixture(dir, "alpha.png", alphaFixture())},
    };
}

// The window's 256- and 16-colour files over white and black show what the
// check area shows of the icon they were saved after: its transparent pixels
// as the background exactly, every other one as the nearest colour of the
// file's palette to the check area's pixel, the same over both.
TEST(WindowsDrawing, TheWindowsFilesShowWhatTheCheckAreaShows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Palette palette;
    buildPalette(palette);

    platform::setCommandLineArguments({});
    ScopedDialogs dialogs;
    Form1 window;
    window.Form_Load();

    int saved = 0;
    int transparentSeen = 0;
    for (const auto& [fixtureName, picture] : fixtures(dir)) {
        for (const Choice& choice : choices()) {
            for (int view : {0, 1}) {
                window.Form_OLEDragDrop(platform::DataObject({picture}), 0, platform::vbLeftButton, 0, 0, 0);
                choice.inWindow(window);
                window.Command5_Click(view);
                const QImage checkArea
                    = controls(window).Frame1->MouseIcon().image().convertToFormat(QImage::Format_ARGB32);
                ASSERT_EQ(checkArea.size(), QSize(32, 32));
                for (int saveIndex : {0, 1}) {
                    SCOPED_TRACE(QStringLiteral("%1, %2, view %3, %4 colours")
                                     .arg(fixtureName, choice.name)
                                     .arg(view)
                                     .arg(saveIndex == 0 ? 256 : 16)
                                     .toStdString());
                    const QString path = dir.filePath(QStringLiteral("window%1.ico").arg(++saved));
                    dialogs->answerFile(path);
                    window.Command4_Click(saveIndex);
                    ASSERT_TRUE(dialogs->messages().empty());
                    const QByteArray file = readFile(path);
                    const std::vector<DirectoryEntry> entries = directoryOf(file);
                    ASSERT_EQ(entries.size(), 1u);
                    const QImage overWhite = drawnLikeWindows(file, entries[0], kWhite);
                    const QImage overBlack = drawnLikeWindows(file, entries[0], kBlack);
                    ASSERT_FALSE(overWhite.isNull() || overBlack.isNull());
                    for (int y = 0; y < 32; ++y) {
                        for (int x = 0; x < 32; ++x) {
                            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
                            const QRgb shown = checkArea.pixel(x, y);
                            const QRgb w = overWhite.pixel(x, y) & RGB_MASK;
                            const QRgb b = overBlack.pixel(x, y) & RGB_MASK;
                            if (qAlpha(shown) == 0) {
                                ASSERT_EQ(w, kWhite);
                                ASSERT_EQ(b, kBlack);
                                ++transparentSeen;
                                continue;
                            }
                            const ColorValue c = imaging::colorValueFromRgb(shown & RGB_MASK);
                            const ColorValue nearest = saveIndex == 0
                                ? palette.palColors[nearestColorIndex(c, palette.palColors)]
                                : kIco16Palette[nearestColorIndex(c, kIco16Palette)];
                            const QRgb expected = qRgb(redOf(nearest), greenOf(nearest), blueOf(nearest)) & RGB_MASK;
                            ASSERT_EQ(w, expected);
                            ASSERT_EQ(b, expected);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(transparentSeen, 0);
}

// mozario-convert's files of every colour choice and size, icons and cursors,
// and the files of a picture with nothing to show: each entry over white and
// black as Qt's icon reader reads it.
TEST(WindowsDrawing, ConvertersFilesShowTheirTransparentPixelsAsTheBackground)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Rows that need padding (20, and 24 at 4 bits), the largest true-colour
    // bitmap of an icon (64) and the PNG sizes of the ends (96, 256).
    const QStringList sides = {"--sizes", "16,20,24,32,64,96,256"};
    QImage clear(300, 300, QImage::Format_ARGB32);
    clear.fill(qRgba(10, 200, 30, 0));
    const QString nothing = saveFixture(dir, "nothing.png", clear);
    QImage flat(300, 300, QImage::Format_RGB32);
    flat.fill(qRgb(0x12, 0x34, 0x56));
    const QString oneColour = saveFixture(dir, "flat.png", flat);

    struct Run {
        QString name;
        QStringList arguments;
    };
    std::vector<Run> runs;
    for (const auto& [fixtureName, picture] : fixtures(dir)) {
        for (const Choice& choice : choices()) {
            for (const char* colors : {"256", "16", "rgba"}) {
                for (const char* view : {"crop", "shrink"}) {
                    QStringList arguments = {"--colors", colors, "--view", view};
                    arguments << sides << choice.options << picture;
                    runs.push_back(
                        {QStringLiteral("%1, %2, %3, %4").arg(fixtureName, choice.name, colors, view), arguments});
                }
            }
        }
    }
    // Fully transparent at every size: a picture of alpha 0, and one colour
    // that is the transparent colour; both crop and shrink.
    for (const char* view : {"crop", "shrink"}) {
        runs.push_back({QStringLiteral("alpha 0, %1").arg(view),
                        QStringList{"--colors", "rgba", "--view", view} << sides << nothing});
        runs.push_back(
            {QStringLiteral("all of the transparent colour, %1").arg(view),
             QStringList{"--colors", "rgba", "--transparent", "123456", "--view", view} << sides << oneColour});
        runs.push_back(
            {QStringLiteral("256 colours, all of the transparent colour, %1").arg(view),
             QStringList{"--colors", "256", "--transparent", "123456", "--view", view} << sides << oneColour});
    }

    int n = 0;
    for (const Run& run : runs) {
        // A cursor differs from the icon in its directory alone, but for the
        // true-colour entries of 96 and more, which are bitmaps in a cursor.
        for (bool cursor : {false, true}) {
            if (cursor && !run.arguments.contains("rgba"))
                continue;
            SCOPED_TRACE(text(run.name + (cursor ? ", cursor" : ", icon")));
            const QString out = dir.filePath(QStringLiteral("f%1.%2").arg(++n).arg(cursor ? "cur" : "ico"));
            QStringList arguments = {"-o", out};
            if (cursor)
                arguments << "--cursor";
            arguments << run.arguments;
            const RunResult result = runTool(arguments);
            ASSERT_EQ(result.status, kExitConverted) << text(result.err);
            const QByteArray file = readFile(out);
            int transparentSeen = 0;
            expectDrawnAsRead(file, out, cursor, &transparentSeen);
            if (run.name.startsWith("alpha 0") || run.name.contains("all of the transparent colour")) {
                int pixels = 0;
                for (const DirectoryEntry& e : directoryOf(file))
                    pixels += e.side * e.side;
                EXPECT_EQ(transparentSeen, pixels);
            }
        }
    }
}

} // namespace
} // namespace mozario::convert
