// SavePicture, writeFileAtomically and its two steps (prepareWrite and
// commit): a 16-colour icon that other programs read back, writes that fail
// without leaving anything behind, and the names of the temporary files,
// read back exactly so that only a dead process's are ever taken away.
#include "fixtures.h"
#include "tests/support/filesizelimit.h"

#include "encoder/ico16.h"
#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/icon16.h"
#include "imaging/picture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

namespace mozario::imaging {
namespace {

using test::FileSizeLimit;

// Quarters of red, blue, an off-palette red and white; the 4x4 corner at the
// top-left is transparent (its colour bits are green).
Picture testIcon()
{
    // The image stays non-premultiplied: a premultiplied format would have to zero the colour of a
    // pixel with alpha 0, and the transparent corner could no longer carry its green.
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The lower left is (250, 10, 10) on purpose. A 16-colour icon can't hold that value,
            // so (5, 20) must come back as pure red (255, 0, 0).
            QRgb c = x < 16 ? (y < 16 ? qRgb(255, 0, 0) : qRgb(250, 10, 10))
                            : (y < 16 ? qRgb(0, 0, 255) : qRgb(255, 255, 255));
            if (x < 4 && y < 4)
                c = qRgba(0, 255, 0, 0);
            image.setPixel(x, y, c);
        }
    return Picture::fromImage(image, Picture::Type::Icon);
}

// What a decoder must see at a few pixels: (x, y, RGBA, with RGB ignored for
// transparent pixels).
struct Expected {
    int x;
    int y;
    QRgb rgba;
};
// (3, 3) is the last transparent pixel, and (4, 0) and (0, 4) are the first opaque ones beside it,
// so a mask shifted by one pixel fails. A picture saved upside down fails too: (20, 5) would then
// show row 26, which is white and not blue.
const Expected kExpected[] = {
    {0, 0, qRgba(0, 0, 0, 0)}, {3, 3, qRgba(0, 0, 0, 0)},     {4, 0, qRgb(255, 0, 0)}, {20, 5, qRgb(0, 0, 255)},
    {5, 20, qRgb(255, 0, 0)},  {31, 31, qRgb(255, 255, 255)}, {0, 4, qRgb(255, 0, 0)},
};

::testing::AssertionResult matches(int x, int y, int r, int g, int b, int a, QRgb expected)
{
    // The conditional covers the whole comparison. For an expected alpha of 0 only the alpha is
    // tested, as a decoder may return any colour there; otherwise alpha must be exactly 255 and
    // all three channels equal.
    if (qAlpha(expected) == 0 ? a == 0
                              : (a == 255 && r == qRed(expected) && g == qGreen(expected) && b == qBlue(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << r << " " << g << " " << b << " "
                                         << a;
}

// Every path under `dir`, for comparing before and after.
QStringList everything(const QString& dir)
{
    QStringList paths;
    // Hidden and System are both needed. Without them names starting with a dot, dangling links
    // and special files would be passed over, and a leftover of that kind would go unnoticed.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // The iterator promises no order. Sorting makes two calls comparable, and means that a list
    // written by hand in a test has to be in sorted order as well.
    paths.sort();
    return paths;
}

TEST(SavePicture, WritesThe16ColourIcon)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.ico"));
    SavePicture(testIcon(), path);
    const QByteArray bytes = test::readFile(path);
    // The size is checked apart from the contents, so a change to the format's constant and a
    // change to the encoder's output show up as different failures.
    EXPECT_EQ(bytes.size(), static_cast<qsizetype>(mozario::kIco16FileBytes));
    EXPECT_EQ(bytes, ico16Bytes(testIcon()));
    EXPECT_EQ(everything(dir.path()), QStringList{path}); // no temporary file left
}

TEST(SavePicture, IcotoolExtractsTheColoursAndTheMask)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.ico"));
    SavePicture(testIcon(), path);
    const QString out = dir.filePath(QStringLiteral("out"));
    // The images go to a folder of their own, so that the count of PNG files below covers just
    // what was extracted.
    ASSERT_TRUE(QDir().mkpath(out));
    QString errors;
    const QByteArray list = test::run(QStringLiteral("icotool"), {QStringLiteral("-l"), path}, &errors);
    // Null, not empty, is the sign of failure: run() returns a non-null empty array for a program
    // that succeeds without printing. The extraction below relies on the same distinction.
    ASSERT_FALSE(list.isNull()) << errors.toStdString();
    EXPECT_TRUE(list.contains("--width=32 --height=32 --bit-depth=4 --palette-size=16")) << list.toStdString();
    ASSERT_FALSE(
        test::run(QStringLiteral("icotool"), {QStringLiteral("-x"), QStringLiteral("-o"), out, path}, &errors).isNull())
        << errors.toStdString();
    const QStringList pngs = QDir(out).entryList({QStringLiteral("*.png")});
    ASSERT_EQ(pngs.size(), 1);
    const QImage image = QImage(QDir(out).filePath(pngs.first())).convertToFormat(QImage::Format_ARGB32);
    // A PNG that can't be read gives a null image of size 0x0, which stops the test here, before
    // pixel() is asked for coordinates outside the image.
    ASSERT_EQ(image.size(), QSize(32, 32));
    for (const Expected& e : kExpected) {
        const QRgb p = image.pixel(e.x, e.y);
        EXPECT_TRUE(matches(e.x, e.y, qRed(p), qGreen(p), qBlue(p), qAlpha(p), e.rgba));
    }
}

TEST(SavePicture, PillowReadsTheColoursAndTheMask)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.ico"));
    SavePicture(testIcon(), path);
    const QString script = QStringLiteral("import sys\n"
                                          "from PIL import Image\n"
                                          "im = Image.open(sys.argv[1])\n"
                                          "print(im.format, im.size[0], im.size[1])\n"
                                          "im = im.convert('RGBA')\n"
                                          "for a in sys.argv[2:]:\n"
                                          "    x, y = map(int, a.split(','))\n"
                                          "    print(*im.getpixel((x, y)))\n");
    // With -c, Python puts "-c" in sys.argv[0], so the path is sys.argv[1] and the coordinates
    // start at sys.argv[2], each pair one argument such as "20,5".
    QStringList arguments{QStringLiteral("-c"), script, path};
    for (const Expected& e : kExpected)
        arguments.append(QStringLiteral("%1,%2").arg(e.x).arg(e.y));
    QString errors;
    const QByteArray output = test::run(QStringLiteral(MOZARIO_PYTHON_PIL), arguments, &errors);
    ASSERT_FALSE(output.isNull()) << errors.toStdString();
    // Without trimmed() the newline after the last pixel would give one more, empty, element and
    // the count below would be off by one.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    // One line for format and size, then one for each of the seven pixels, makes eight. This has
    // to be an ASSERT, since the loop below indexes the lines by position.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(kExpected)) + 1) << output.toStdString();
    EXPECT_EQ(lines[0], "ICO 32 32");
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        const QList<QByteArray> v = lines[static_cast<qsizetype>(i) + 1].split(' ');
        ASSERT_EQ(v.size(), 4);
        const Expected& e = kExpected[i];
        EXPECT_TRUE(matches(e.x, e.y, v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), e.rgba));
    }
}

TEST(SavePicture, RefusesPicturesThatAreNot32x32)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.ico"));
    // A default-made picture stands for having no image at all, the next one for a valid image of
    // the wrong size. Both must be refused before anything is created in the folder.
    EXPECT_THROW(SavePicture(Picture(), path), Failure);
    EXPECT_THROW(SavePicture(Picture::fromImage(test::filled(16, 16, qRgb(0, 0, 0))), path), Failure);
    EXPECT_TRUE(everything(dir.path()).isEmpty());
}

// One path that SavePicture() can't write to. The path is made by a function because most cases
// lie in a temporary folder that exists only once the test runs.
struct BadTarget {
    const char* name;
    // Runs before the test lists the folder, so what it creates there counts as present from the
    // start and must survive the failed write.
    std::function<QString(const QTemporaryDir&)> make; // prepares and returns the path
    const char* reason; // expected reason, or empty: any
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadTarget. Without it a failing case would be printed as raw bytes of the object.
void PrintTo(const BadTarget& c, std::ostream* os)
{
    *os << c.name;
}

class WriteFails : public ::testing::TestWithParam<BadTarget> {};

// For the target /dev/full a temporary file would land in /dev, outside the folder that
// everything() lists. The pattern takes in the device and any name that begins with it; System is
// needed for device nodes to be listed.
QStringList devFullEntries()
{
    return QDir(QStringLiteral("/dev")).entryList({QStringLiteral("full*")}, QDir::AllEntries | QDir::System);
}

TEST_P(WriteFails, AndLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = GetParam().make(dir);
    const QStringList before = everything(dir.path());
    const QStringList devBefore = devFullEntries();
    try {
        SavePicture(testIcon(), path);
        // Records the failure without leaving the test, so the checks for leftovers below run even
        // when the write went through unexpectedly.
        ADD_FAILURE() << GetParam().name << ": no failure";
    } catch (const Failure& e) {
        // An empty reason in the table asks only that some text is given, for the cases whose
        // wording is not pinned down.
        if (*GetParam().reason != '\0')
            EXPECT_EQ(e.reason(), QString::fromUtf8(GetParam().reason));
        else
            EXPECT_FALSE(e.reason().isEmpty());
    }
    EXPECT_EQ(everything(dir.path()), before);
    EXPECT_EQ(devFullEntries(), devBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WriteFails,
    ::testing::Values(BadTarget{"missing_folder",
                                [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("none/icon.ico")); },
                                "フォルダーが見つかりません"},
                      BadTarget{"parent_is_a_file",
                                [](const QTemporaryDir& d) {
                                    // An ordinary file where a folder should be. It is expected to
                                    // be reported just like a folder that is missing.
                                    test::writeFile(d.filePath(QStringLiteral("plain")), "x");
                                    return d.filePath(QStringLiteral("plain/icon.ico"));
                                },
                                "フォルダーが見つかりません"},
                      BadTarget{"target_is_a_folder",
                                [](const QTemporaryDir& d) {
                                    QDir(d.path()).mkdir(QStringLiteral("icon.ico"));
                                    return d.filePath(QStringLiteral("icon.ico"));
                                },
                                ""},
                      BadTarget{"dev_full", [](const QTemporaryDir&) { return QStringLiteral("/dev/full"); },
                                "ディスクの空き容量が足りません"},
                      BadTarget{"empty_path", [](const QTemporaryDir&) { return QString(); }, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Here the write starts and then breaks off, unlike the bad targets above. The old contents must
// stay whole, and the partly written temporary must go.
TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.ico"));
    const QByteArray old("the icon that was here before");
    ASSERT_TRUE(test::writeFile(path, old));
    {
        // Root ignores permissions; a file size limit stops the write
        // half-way through instead.
        FileSizeLimit limit(300);
        // If the limit were not in force the save would succeed, and the test would blame
        // SavePicture() for it. At 300 bytes the icon can't fit: 32 x 32 pixels at 4 bits take 512
        // bytes alone.
        ASSERT_TRUE(limit.active());
        EXPECT_THROW(SavePicture(testIcon(), path), Failure);
    }
    EXPECT_EQ(test::readFile(path), old);
    EXPECT_EQ(everything(dir.path()), QStringList{path});
}

TEST(WriteFileAtomically, ReplacesAnExistingFileKeepingItsPermissionsAndLinks)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.ico"));
    const QString link = dir.filePath(QStringLiteral("link.ico"));
    ASSERT_TRUE(test::writeFile(real, "old"));
    // 0640 is neither the 0644 a new file gets under the usual umask nor the 0600 common for
    // temporary files, so finding it afterwards means that it was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));

    writeFileAtomically(link, "new contents");
    // Renaming a temporary onto the link's own path would turn the link into a plain file and
    // leave real.ico old. The link must therefore be resolved first, which this check and the next
    // one pin down together.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::readFile(real), "new contents");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &status), 0);
    // st_mode also holds the file type, 0100640 for a regular file; the mask leaves just the
    // permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(everything(dir.path()), (QStringList{link, real}));
}

// A prepared write that is never committed takes its temporary file with it
// and leaves the target as it was, when moved or replaced as well.
TEST(PreparedWrite, OneDroppedWithoutItsCommitLeavesNothing)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.ico"));
    const QString kept = dir.filePath(QStringLiteral("kept.ico"));
    ASSERT_TRUE(test::writeFile(kept, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    {
        PreparedWrite first = prepareWrite(fresh, "new");
        PreparedWrite second = prepareWrite(kept, "new");
        EXPECT_EQ(everything(dir.path()).size(), 3); // the old file and a temporary beside each target
        // The temporary now belongs to `moved`. The commit on `second` must neither throw nor
        // touch kept.ico, which is read back as "old" further down.
        PreparedWrite moved = std::move(second);
        second.commit(); // nothing left in it
        // The right side runs first, so two temporaries for the same target exist for a moment and
        // need different names. The assignment then drops the older one, which brings the count
        // back to three.
        first = prepareWrite(fresh, "newer"); // the first temporary dropped
        EXPECT_EQ(everything(dir.path()).size(), 3);
    }
    EXPECT_EQ(everything(dir.path()), QStringList{kept});
    EXPECT_EQ(test::readFile(kept), "old");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    PreparedWrite write = prepareWrite(fresh, "committed");
    write.commit();
    // The second call must do nothing: its temporary has already become the target, and trying to
    // move it again would fail.
    write.commit(); // once only
    EXPECT_EQ(test::readFile(fresh), "committed");
    EXPECT_EQ(everything(dir.path()), (QStringList{fresh, kept}));
}

// What changes between the two steps makes the commit fail with the reason
// writeFileAtomically() gives, and no temporary file is left.
struct ChangedBeforeCommit {
    const char* name;
    const char* target; // under the test's folder
    std::function<void(const QTemporaryDir&)> change; // done between prepare and commit
    // Relative to the test's folder, and in the order everything() sorts them, parents before
    // their contents, because the two lists are compared element by element.
    QStringList left; // what is there afterwards
    const char* reason;
};

void PrintTo(const ChangedBeforeCommit& c, std::ostream* os)
{
    *os << c.name;
}

class CommitFails : public ::testing::TestWithParam<ChangedBeforeCommit> {};

TEST_P(CommitFails, WithTheReasonAndNoTemporary)
{
    QTemporaryDir dir;
    // The target gets a folder of its own, so a case can remove or replace it while the temporary
    // folder around it stays.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("in")));
    PreparedWrite write = prepareWrite(dir.filePath(QString::fromUtf8(GetParam().target)), "new");
    // The temporary lies beside the target, so a case that removes "in" takes the temporary away
    // as well. The commit must still end in a Failure with the right reason.
    GetParam().change(dir);
    try {
        write.commit();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
        EXPECT_EQ(e.reason(), QString::fromUtf8(GetParam().reason));
    }
    QStringList left;
    for (const QString& name : GetParam().left)
        left << dir.filePath(name);
    EXPECT_EQ(everything(dir.path()), left);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CommitFails,
    ::testing::Values(
        ChangedBeforeCommit{"target_made_a_folder",
                            "in/icon.ico",
                            [](const QTemporaryDir& d) { QDir(d.path()).mkdir(QStringLiteral("in/icon.ico")); },
                            {QStringLiteral("in"), QStringLiteral("in/icon.ico")},
                            "フォルダーには書き込めません"},
        ChangedBeforeCommit{"target_made_a_folder_with_files",
                            "in/icon.ico",
                            [](const QTemporaryDir& d) { QDir(d.path()).mkpath(QStringLiteral("in/icon.ico/sub")); },
                            {QStringLiteral("in"), QStringLiteral("in/icon.ico"), QStringLiteral("in/icon.ico/sub")},
                            "フォルダーには書き込めません"},
        ChangedBeforeCommit{"folder_removed",
                            "in/icon.ico",
                            [](const QTemporaryDir& d) { QDir(d.filePath(QStringLiteral("in"))).removeRecursively(); },
                            {},
                            "フォルダーが見つかりません"},
        ChangedBeforeCommit{"folder_made_a_file",
                            "in/icon.ico",
                            [](const QTemporaryDir& d) {
                                // Both steps are needed in this order: a file can't be created
                                // under the name "in" while the folder still has it.
                                QDir(d.filePath(QStringLiteral("in"))).removeRecursively();
                                test::writeFile(d.filePath(QStringLiteral("in")), "x");
                            },
                            {QStringLiteral("in")},
                            "フォルダーでないものがパスの途中にあります"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WriteFileAtomically, WritesToACharacterDeviceInPlace)
{
    // A rename would put a regular file in place of the device node, so a device has to be opened
    // and written directly, with no temporary beside it.
    EXPECT_NO_THROW(writeFileAtomically(QStringLiteral("/dev/null"), "discarded"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/null")).exists());
}

// A name temporaryName() makes is read back as it was made; every other
// name, however close, is no temporary's.
TEST(TemporaryNames, OnlyTheExactPatternIsRead)
{
    // The dots and the dash in this target are also separators in the pattern, so the name must be
    // read from its end. Splitting at the first dot would give the target "a".
    const QString own = temporaryName(QStringLiteral("a.b-c.ico"), 41);
    const std::optional<TemporaryName> parts = temporaryNameParts(own);
    ASSERT_TRUE(parts) << own.toStdString();
    EXPECT_EQ(parts->target.toStdString(), "a.b-c.ico");
    EXPECT_EQ(parts->process, qint64{::getpid()});
    // This very process is running, so it must not count as gone; otherwise its temporaries could
    // be removed while still in use.
    EXPECT_FALSE(processGone(parts->process));

    // The rows fix the limits. The process runs from 1 to 2147483647 and the second number from 0
    // to 4294967295, and one more than either maximum is refused. A leading zero is refused too
    // ("0123", "00"), as is an empty target or an upper-case ending, so each accepted name has a
    // single spelling.
    const struct {
        const char* name;
        const char* target; // empty: none
        qint64 process;
    } rows[] = {
        {"red.ico.123-0.tmp", "red.ico", 123},
        {".red-favicon.9-17.tmp", ".red-favicon", 9},
        {"x.2147483647-4294967295.tmp", "x", 2147483647},
        {"red.ico.123-0.tmp.bak", "", 0},
        {"red.ico.0123-0.tmp", "", 0},
        {"red.ico.123-00.tmp", "", 0},
        {"red.ico.0-0.tmp", "", 0},
        {"red.ico.-1-0.tmp", "", 0},
        {"red.ico.12a-0.tmp", "", 0},
        {"red.ico.123-x.tmp", "", 0},
        {"red.ico.123.tmp", "", 0},
        {"red.ico.123-.tmp", "", 0},
        {".123-0.tmp", "", 0},
        {"red.ico.2147483648-0.tmp", "", 0},
        {"red.ico.1-4294967296.tmp", "", 0},
        {"red.ico.123-0.TMP", "", 0},
    };
    for (const auto& row : rows) {
        // Adds the name to every failure in this pass; without it a failed check would not tell
        // which row it came from.
        SCOPED_TRACE(row.name);
        const std::optional<TemporaryName> read = temporaryNameParts(QString::fromLatin1(row.name));
        // Stops at a mismatch, so that the checks below run only for a row that expects a target
        // and got one.
        ASSERT_EQ(read.has_value(), *row.target != '\0');
        if (read) {
            EXPECT_EQ(read->target.toStdString(), row.target);
            EXPECT_EQ(read->process, row.process);
        }
    }
}

} // namespace
} // namespace mozario::imaging
