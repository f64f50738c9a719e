// The output kinds' rows as the options and the outputs read them, for every
// row: --format spells it, -o's extension chooses a one-file kind, its
// default output has its suffix, --sizes takes its sides and no other, the
// options of other kinds are refused; and a folder kind owns every file it
// writes, so that --force replaces its own output and nothing of the user's.
#include "fixtures.h"

#include "tools/convert/outputkinds.h"
#include "tools/convert/outputs.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

namespace mozario::convert {
namespace {

using test::runTool;
using test::saveFixture;
using test::text;
using test::writeBytes;

bool parses(const QStringList& arguments)
{
    try {
        parseCommandLine(arguments);
        return true;
    } catch (const UsageError&) {
        return false;
    }
}

TEST(OutputKinds, EveryRowIsReadByTheOptionsAndTheOutputNames)
{
    ASSERT_EQ(outputKinds().front().format, OutputFormat::Ico); // the default
    for (const OutputKind& kind : outputKinds()) {
        const QString name = QString::fromLatin1(kind.name);
        const QString suffix = QString::fromLatin1(kind.suffix);
        SCOPED_TRACE(kind.name);
        const QStringList format = {"--format", name};
        const CommandLine line = parseCommandLine(format + QStringList{"a.png"});
        EXPECT_EQ(line.format, kind.format);
        EXPECT_EQ(formatName(kind.format), name);
        EXPECT_EQ(text(defaultOutputPath("/p/a.b.png", kind.format)), text("/p/a.b" + suffix));
        EXPECT_EQ(line.choices.cursor.has_value(), kind.cursor);
        if (kind.trueColorOnly) {
            EXPECT_EQ(line.choices.colors, ColorCount::Rgba);
            EXPECT_FALSE(parses(format + QStringList{"--colors", "256", "a.png"}));
        }
        // -o's extension, in any case, chooses a one-file kind; a folder's
        // name says nothing.
        const CommandLine named = parseCommandLine({"-o", "x" + suffix.toUpper(), "a.png"});
        EXPECT_EQ(named.format, kind.folder ? OutputFormat::Ico : kind.format);
        // Its sides, and none of another.
        const std::vector<int> allowed = kind.allowedSides(kind.legacyTypes);
        for (int side : allowed) {
            QStringList sizes = format + QStringList{"--sizes", QString::number(side), "a.png"};
            if (kind.legacyTypes)
                sizes.prepend("--icns-legacy");
            EXPECT_EQ(parses(sizes), !kind.fixedSides) << side;
        }
        EXPECT_FALSE(parses(format + QStringList{"--sizes", "17", "a.png"}));
        // The options of some kinds alone.
        EXPECT_EQ(parses(format + QStringList{"--icns-legacy", "a.png"}), kind.legacyTypes);
        EXPECT_EQ(parses(format + QStringList{"--name", "app", "a.png"}), kind.namedIcons);
        EXPECT_EQ(parses(format + QStringList{"--background", "102030", "a.png"}), kind.background);
        EXPECT_EQ(parses(format + QStringList{"--cursor", "a.png"}), kind.cursor);
    }
}

TEST(OutputKinds, AFolderKindOwnsEveryFileItWritesAndNoneOfTheUsers)
{
    QTemporaryDir dir;
    const QString png = saveFixture(dir, "logo.png", test::alphaFixture());
    const QString svg = writeBytes(dir, "shape.svg",
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                   "<rect width=\"20\" height=\"10\" fill=\"#f00\"/></svg>");
    int folders = 0;
    for (const OutputKind& kind : outputKinds()) {
        if (!kind.folder)
            continue;
        ++folders;
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(kind.ownFiles);
        for (const QString& picture : {png, svg}) {
            const QString name = QFileInfo(picture).completeBaseName();
            const QStringList own = kind.ownFiles(name);
            const QString target = dir.filePath(QStringLiteral("out-%1-%2").arg(kind.name, name));
            const test::RunResult run
                = runTool({"--format", QString::fromLatin1(kind.name), "-f", "-o", target, picture});
            ASSERT_EQ(run.status, kExitConverted) << text(run.err);
            int files = 0;
            for (QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
                const QString relative = QDir(target).relativeFilePath(it.next());
                EXPECT_TRUE(own.contains(relative)) << text(relative);
                ++files;
            }
            EXPECT_GT(files, 1);
            // Written again over itself with --force: all of it is its own.
            ASSERT_EQ(runTool({"--format", QString::fromLatin1(kind.name), "-f", "-o", target, picture}).status,
                      kExitConverted);
            // Nothing of another name's, nor any other file.
            for (const QString& path : own) {
                EXPECT_FALSE(kind.ownFiles(QStringLiteral("otherapp")).contains(path) && path.contains(name))
                    << text(path);
            }
            EXPECT_FALSE(own.contains("notes.txt"));
            EXPECT_FALSE(own.contains("hicolor/48x48/apps/otherapp.png"));
            EXPECT_FALSE(own.contains("hicolor/index.theme"));
        }
    }
    EXPECT_EQ(folders, 7);
}

} // namespace
} // namespace mozario::convert
