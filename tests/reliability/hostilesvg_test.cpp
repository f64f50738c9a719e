// SVG pictures that name other files or bomb memory (badfiles.h's
// hostileSvgs), through mozario-convert under the time bound and a limit on
// its address space (`ulimit -v`): every size is drawn from the same
// document without what it names, so the file's pixels show in none of
// them; the note names what was left out; and what would take more than a
// picture may is refused with its reason, writing nothing. (The same
// pictures go through every way into the window in badinput_test.cpp.)
#include "badfiles.h"
#include "windowdriver.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

namespace mozario::test {

// The row's name in gtest's messages.
void PrintTo(const HostileSvg& svg, std::ostream* out)
{
    *out << svg.name;
}

} // namespace mozario::test

namespace mozario {
namespace {

using namespace test;

// Well below what the bombs took before they were refused (3 to 6 GB).
constexpr rlim_t kAddressSpace = rlim_t{2} << 30;

// Two pixels alike, any colour under alpha 0 being the same.
bool alike(QRgb a, QRgb b)
{
    return (qAlpha(a) == 0 && qAlpha(b) == 0) || a == b;
}

int reddishPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            count += qAlpha(c) > 0 && qRed(c) > 128 && qGreen(c) < 100 && qBlue(c) < 100;
        }
    return count;
}

class HostileSvgTest : public ::testing::TestWithParam<HostileSvg> {};

TEST_P(HostileSvgTest, DrawnWithoutWhatItNamesOrRefused)
{
    const HostileSvg& svg = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = svg.make(folder.path());
    const QString target = folder.filePath(QStringLiteral("out"));
    const ConvertRun run = runConverter(
        {QStringLiteral("--format"), QStringLiteral("hicolor"), QStringLiteral("--sizes"), QStringLiteral("16,48,256"),
         QStringLiteral("--name"), QStringLiteral("icon"), QStringLiteral("-o"), target, QStringLiteral("--"), picture},
        [] {
#ifndef MOZARIO_RELIABILITY_SANITIZED
            const rlimit limit{kAddressSpace, kAddressSpace};
            setrlimit(RLIMIT_AS, &limit);
#endif
        });
    ASSERT_TRUE(run.finished) << "mozario-convert did not finish in time";
    ASSERT_FALSE(run.crashed) << run.err.toStdString();
    const QStringList notes = run.err.split(QLatin1Char('\n')).filter(picture + QStringLiteral(": 注意: "));
    // What went wrong is told in the program's words, never the decoders'.
    EXPECT_FALSE(run.err.contains(QStringLiteral("libpng"))) << run.err.toStdString();

    if (!svg.loads) {
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(picture + QStringLiteral(": 変換できませんでした: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(svg.told)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    if (svg.told.isEmpty()) {
        EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(notes.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(notes[0].contains(svg.told)) << notes[0].toStdString();
    }
    for (const int side : {16, 48, 256}) {
        SCOPED_TRACE(side);
        const QImage icon = QImage(target + QStringLiteral("/hicolor/%1x%1/apps/icon.png").arg(side))
                                .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(side, side));
        EXPECT_EQ(reddishPixels(icon), 0) << "the pixels of a file the picture names";
        // The middle of each quarter, as the picture shows it at its natural
        // size.
        for (const QPoint quarter : {QPoint(1, 1), QPoint(3, 1), QPoint(1, 3), QPoint(3, 3)}) {
            const QRgb drawn = icon.pixel(quarter.x() * side / 4, quarter.y() * side / 4);
            const QRgb shown = svg.shown.pixel(quarter.x() * 10, quarter.y() * 10);
            EXPECT_TRUE(alike(drawn, shown)) << std::hex << drawn << " where the picture shows " << shown;
        }
    }
    // The scalable icon is the user's own file, as it is.
    EXPECT_EQ(readFile(target + QStringLiteral("/hicolor/scalable/apps/icon.svg")), readFile(picture));
}

// A --source picture's notes come with the picture they are drawn for,
// naming the source.
TEST(HostileSvgSource, ItsNotesNameTheSource)
{
    const HostileSvg& absolute = hostileSvgs().front();
    ASSERT_EQ(absolute.name, "SvgNamingAnAbsoluteFile");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = absolute.make(folder.path());
    const QString picture = folder.filePath(QStringLiteral("main.png"));
    ASSERT_TRUE(writeFile(picture, pngBytes(testPicture(32, 32, 3))));
    const ConvertRun run
        = runConverter({QStringLiteral("--colors"), QStringLiteral("rgba"), QStringLiteral("--sizes"),
                        QStringLiteral("16,32"), QStringLiteral("--source"), QStringLiteral("16=") + source,
                        QStringLiteral("-o"), folder.filePath(QStringLiteral("out.ico")), picture});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(picture + QStringLiteral(": 注意: --source 16 の画像 ") + source
                                 + QStringLiteral(": SVG が参照している外部のファイルや URL は読まずに描きました（")))
        << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pictures, HostileSvgTest, ::testing::ValuesIn(hostileSvgs()),
                         [](const ::testing::TestParamInfo<HostileSvg>& param) { return param.param.name; });

} // namespace
} // namespace mozario
