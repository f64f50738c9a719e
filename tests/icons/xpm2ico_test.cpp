// The icon tool run as the build runs it: XPM files written here, the .ico
// compared with the writer's own output, malformed files refused.
#include "encoder/color.h"
#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "encoder/pixelgrid.h"
#include "tools/xpm2ico/xpmkey.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mozario {
namespace {

struct ToolRun {
    int exitCode = -1;
    std::string errors;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QString::fromUtf8(MOZARIO_XPM2ICO), arguments);
    ToolRun run;
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished();
        run.errors = "the tool did not finish";
        return run;
    }
    if (tool.exitStatus() == QProcess::NormalExit)
        run.exitCode = tool.exitCode();
    run.errors = tool.readAllStandardError().toStdString();
    return run;
}

// XPM source as the tool reads it: the mark, the string literals, and any
// raw text after them.
struct XpmSource {
    std::string mark = "/* XPM */";
    std::vector<std::string> strings;
    std::string between; // put between consecutive strings
    std::string tail;

    std::string text() const
    {
        std::string out = mark + "\nstatic const char *const test_xpm[] = {\n";
        for (std::size_t i = 0; i < strings.size(); ++i) {
            if (i > 0)
                out += "," + between + "\n";
            out += "\"" + strings[i] + "\"";
        }
        return out + "\n};\n" + tail;
    }
};

// The test picture: five colours (one of them "None") laid out so that no
// row, column or mirror image repeats another.
struct TestColor {
    const char* key1; // key with one character per pixel
    const char* key2; // key with two characters per pixel
    const char* written; // colour as written in the file
    std::optional<ColorValue> value;
};

const std::array<TestColor, 5> kColors = {{
    {".", "  ", "None", std::nullopt},
    {"#", "a#", "#000000", 0x000000},
    {"r", "rr", "#FF0000", mozario::rgbColor(0xFF, 0x00, 0x00)},
    {"q", "q.", "#123456", mozario::rgbColor(0x12, 0x34, 0x56)},
    {"l", ".l", "#C0C0C0", 0xC0C0C0},
}};

std::size_t colorIndexAt(int x, int y)
{
    return static_cast<std::size_t>((x * 7 + y * 3 + x * y) % 5);
}

mozario::PixelGrid expectedGrid()
{
    mozario::PixelGrid grid;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            grid.at(x, y) = kColors[colorIndexAt(x, y)].value.value_or(mozario::kXpmTransparentKey);
    }
    return grid;
}

XpmSource oneCharSource()
{
    XpmSource source;
    source.strings.push_back("32 32 5 1");
    for (const TestColor& c : kColors)
        source.strings.push_back(std::string(c.key1) + " c " + c.written);
    for (int y = 0; y < 32; ++y) {
        std::string row;
        for (int x = 0; x < 32; ++x)
            row += kColors[colorIndexAt(x, y)].key1;
        source.strings.push_back(row);
    }
    return source;
}

// Two characters per pixel (one key holds a blank), a hot spot in the values
// line, other colour contexts before and after "c", "none" in lower case, and
// comments between the strings.
XpmSource twoCharSource()
{
    XpmSource source;
    source.strings.push_back("32 32 5 2 16 16");
    for (const TestColor& c : kColors) {
        const std::string colour = std::string(c.written) == "None" ? "none" : c.written;
        source.strings.push_back(std::string(c.key2) + "\ts mark m black c " + colour + " g4 white");
    }
    for (int y = 0; y < 32; ++y) {
        std::string row;
        for (int x = 0; x < 32; ++x)
            row += kColors[colorIndexAt(x, y)].key2;
        source.strings.push_back(row);
    }
    source.between = " /* next */ // line comment";
    return source;
}

class XpmToIco : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString write(const std::string& text, const QString& name = QStringLiteral("art.xpm"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(text));
        return path;
    }

    QString output() const { return m_dir.filePath(QStringLiteral("out.ico")); }

    QTemporaryDir m_dir;
};

struct GoodCase {
    const char* name;
    XpmSource (*source)();
};

class XpmToIcoGood : public XpmToIco, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(XpmToIcoGood, WritesTheWriterOutputWithNoneAsTheTransparentColour)
{
    const QString input = write(GetParam().source().text());
    const ToolRun run = runTool({input, output()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    mozario::Palette palette;
    mozario::buildPalette(palette);
    const mozario::Ico256File expected = mozario::encodeIco256(expectedGrid(), mozario::kXpmTransparentKey, palette);
    QFile written(output());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    ASSERT_EQ(static_cast<std::size_t>(bytes.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<qsizetype>(i)]), expected[i])
            << "first difference at byte " << i;
    }
    // The "None" pixels, and only they, are set in the mask: pixel (0, 0) has
    // colour 0 ("None"), pixel (1, 0) colour 2.
    EXPECT_EQ(bytes[2234] & 0x80, 0x80);
    EXPECT_EQ(bytes[2234] & 0x40, 0);
}

// Qt's reader takes the colour names and short forms of X11 as well.
XpmSource namedColourSource()
{
    XpmSource source = oneCharSource();
    source.strings[2] = "# c black";
    source.strings[3] = "r c #F00";
    return source;
}

INSTANTIATE_TEST_SUITE_P(Sources, XpmToIcoGood,
                         ::testing::Values(GoodCase{"OneCharPerPixel", oneCharSource},
                                           GoodCase{"TwoCharsHotSpotContextsComments", twoCharSource},
                                           GoodCase{"NamedAndShortColours", namedColourSource}),
                         [](const auto& test) { return std::string(test.param.name); });

struct BadCase {
    const char* name;
    std::function<void(XpmSource&)> spoil;
    const char* message; // part of what the tool must say
};

class XpmToIcoBad : public XpmToIco, public ::testing::WithParamInterface<BadCase> {};

TEST_P(XpmToIcoBad, RefusesWithAMessageAndWritesNothing)
{
    XpmSource source = oneCharSource();
    GetParam().spoil(source);
    const QString input = write(source.text());
    const ToolRun run = runTool({input, output()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(input.toStdString()), std::string::npos) << run.errors;
    EXPECT_FALSE(QFile::exists(output()));
}

// Strings: 0 the values line, 1..5 the colours (".", "#", "r", "q", "l"),
// 6..37 the rows.
const BadCase kBadCases[] = {
    {"NoXpmMark", [](XpmSource& s) { s.mark = "/* XBM */"; }, "/* XPM */"},
    {"NotThirtyTwoSquare",
     [](XpmSource& s) {
         s.strings[0] = "32 31 5 1";
         s.strings.pop_back();
     },
     "32 × 32"},
    {"ArtUsesTheKeyColour", [](XpmSource& s) { s.strings[3] = "r c #ff00FF"; }, "透明色の目印"},
    {"NoStrings", [](XpmSource& s) { s.strings.clear(); }, "XPM として読めません"},
    {"ValuesLineOnly", [](XpmSource& s) { s.strings.resize(1); }, "XPM として読めません"},
    {"NoColourLines", [](XpmSource& s) { s.strings.erase(s.strings.begin() + 1, s.strings.begin() + 6); },
     "XPM として読めません"},
};
INSTANTIATE_TEST_SUITE_P(Files, XpmToIcoBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(XpmToIco, MissingInputAndWrongArgumentsFail)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.xpm"));
    const ToolRun run = runTool({missing, output()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("開けません"), std::string::npos) << run.errors;
    EXPECT_FALSE(QFile::exists(output()));

    const ToolRun usage = runTool({missing});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.errors.find("使い方"), std::string::npos) << usage.errors;
}

TEST_F(XpmToIco, UnwritableOutputFails)
{
    const QString input = write(oneCharSource().text());
    const ToolRun run = runTool({input, m_dir.filePath(QStringLiteral("no-such-dir/out.ico"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("書き込めません"), std::string::npos) << run.errors;
}

} // namespace
} // namespace mozario
