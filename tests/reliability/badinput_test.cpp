// Bad pictures through every way a picture comes in: start-up's command line,
// "OpenPicture", a drop on the window, a drop on the zoom view, and
// mozario-convert. For each input and each way: no crash, no hang, the way's
// own response (silence, "ファイルが不正です。", or the converter's error line
// and status 1), the window's picture, views and icon as they were, and the
// memory peak within a bound. A few odd but good paths must load everywhere.
#include "badfiles.h"
#include "windowdriver.h"

#include "encoder/ico256.h"
#include "imaging/picture.h"
#include "platform/dialogs.h"
#include "platform/startupcommand.h"
#include "tests/support/encodertools.h"
#include "tests/support/formcontrols.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mozario {
namespace {

using namespace test;

const QString kBadFileText = QStringLiteral("ファイルが不正です。");

// What the file at the path holds, for an input that must load.
struct Expected {
    QSize size;
    QImage image; // compared in full when set
};

struct BadInput {
    std::string name;
    // Makes the input in `folder` and returns the path given to every way in.
    std::function<QString(const QString& folder)> make;
    std::optional<Expected> loads; // none: every way in must refuse it
};

std::ostream& operator<<(std::ostream& out, const BadInput& input)
{
    return out << input.name;
}

// The bytes are made when the test runs, not when the tests are listed.
std::function<QString(const QString&)> fileWith(const QString& name, std::function<QByteArray()> bytes)
{
    return [name, bytes](const QString& folder) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, bytes())) << path.toStdString();
        return path;
    };
}

// Part `part` of format number `index`.
std::function<QByteArray()> formatPart(std::size_t index, QByteArray Format::*part)
{
    return [index, part] { return formats().at(index).*part; };
}

std::string capitalised(std::string word)
{
    if (!word.empty())
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

std::vector<BadInput> badInputs()
{
    std::vector<BadInput> inputs;
    const std::vector<Format>& all = formats();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const QString name = QStringLiteral("picture.") + QString::fromStdString(extensionOf(all[i]));
        const std::string stem = capitalised(all[i].name);
        inputs.push_back({stem + "Truncated", fileWith(name, formatPart(i, &Format::truncated)), std::nullopt});
        inputs.push_back({stem + "CorruptHeader", fileWith(name, formatPart(i, &Format::corrupted)), std::nullopt});
        inputs.push_back({stem + "ClaimsEnormousSize", fileWith(name, formatPart(i, &Format::bomb)), std::nullopt});
        const auto seed = static_cast<unsigned>(i + 1);
        inputs.push_back({stem + "RandomBytes", fileWith(name, [seed] { return noise(4096, seed); }), std::nullopt});
    }

    // 40 bytes that stb_image would decode into 196 million black pixels.
    inputs.push_back({"PsdWithoutChannels",
                      fileWith(QStringLiteral("nothing.psd"), [] { return psdWithoutChannels(14000, 14000); }),
                      std::nullopt});
    inputs.push_back({"EmptyFile", fileWith(QStringLiteral("empty.png"), [] { return QByteArray(); }), std::nullopt});
    inputs.push_back({"Folder",
                      [](const QString& folder) {
                          const QString path = folder + QStringLiteral("/folder.png");
                          EXPECT_TRUE(QDir().mkpath(path));
                          return path;
                      },
                      std::nullopt});
    inputs.push_back({"Fifo",
                      [](const QString& folder) {
                          const QString path = folder + QStringLiteral("/fifo.png");
                          EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                          return path;
                      },
                      std::nullopt});
    inputs.push_back({"DanglingSymlink",
                      [](const QString& folder) {
                          const QString path = folder + QStringLiteral("/dangling.png");
                          EXPECT_TRUE(QFile::link(folder + QStringLiteral("/gone.png"), path));
                          return path;
                      },
                      std::nullopt});
    inputs.push_back({"SymlinkLoop",
                      [](const QString& folder) {
                          const QString a = folder + QStringLiteral("/loop-a.png");
                          const QString b = folder + QStringLiteral("/loop-b.png");
                          EXPECT_TRUE(QFile::link(b, a));
                          EXPECT_TRUE(QFile::link(a, b));
                          return a;
                      },
                      std::nullopt});
    inputs.push_back({"CharacterDevice", [](const QString&) { return QStringLiteral("/dev/zero"); }, std::nullopt});
    inputs.push_back({"MissingFile", [](const QString& folder) { return folder + QStringLiteral("/nothing-here.png"); },
                      std::nullopt});
    inputs.push_back({"EmptyPath", [](const QString&) { return QString(); }, std::nullopt});
    inputs.push_back({"NameLongerThanAllowed",
                      [](const QString& folder) {
                          // 86 characters of 3 bytes each: past NAME_MAX in UTF-8.
                          const QString name = QString(86, QChar(u'画')) + QStringLiteral(".png");
                          EXPECT_GT(QFile::encodeName(name).size(), NAME_MAX);
                          return folder + QLatin1Char('/') + name;
                      },
                      std::nullopt});
    inputs.push_back({"TruncatedUnderBlanksAndJapanese",
                      fileWith(QStringLiteral("壊れた 画像 ファイル.png"), formatPart(0, &Format::truncated)),
                      std::nullopt});

    // Icon files that claim much work: 10,000 records overlapping one byte,
    // and 20 records on one PNG of 16000 x 16000 zeros.
    inputs.push_back(
        {"IconRecordsAllOverlapping",
         fileWith(QStringLiteral("overlap.ico"), [] { return iconRecordsOnOneImage(10000, QByteArray(1, '\0')); }),
         std::nullopt});
    inputs.push_back({"IconRecordsOnOnePngBomb",
                      fileWith(QStringLiteral("bomb.ico"),
                               [] {
                                   static const QByteArray bomb = iconRecordsOnOneImage(20, pngZeroBomb(16000, 16000));
                                   return bomb;
                               }),
                      std::nullopt});

    // Good pictures behind odd paths, and odd but good files: they load.
    const QImage blanks = testPicture(40, 36, 5);
    inputs.push_back({"BlanksInName",
                      fileWith(QStringLiteral("a picture  with blanks .png"), [blanks] { return pngBytes(blanks); }),
                      Expected{blanks.size(), blanks}});
    const QImage japanese = testPicture(33, 50, 6);
    inputs.push_back({"JapaneseName",
                      fileWith(QStringLiteral("日本語の名前の画像.png"), [japanese] { return pngBytes(japanese); }),
                      Expected{japanese.size(), japanese}});
    const QImage dash = testPicture(20, 20, 7);
    inputs.push_back({"LeadingDash", fileWith(QStringLiteral("-o --help.png"), [dash] { return pngBytes(dash); }),
                      Expected{dash.size(), dash}});
    // A real decompression bomb under the pixel limit: it is a picture, and
    // it must load and be shown within the memory bound.
    inputs.push_back({"PngZeroBomb", fileWith(QStringLiteral("bomb.png"), [] { return pngZeroBomb(10000, 10000); }),
                      Expected{QSize(10000, 10000), QImage()}});
    // Extreme shapes: stretching them into the views must not cost more
    // than their pixels do.
    inputs.push_back({"TallThinPicture", fileWith(QStringLiteral("tall.png"), [] { return pngZeroBomb(1, 1000000); }),
                      Expected{QSize(1, 1000000), QImage()}});
    inputs.push_back({"WideFlatPicture", fileWith(QStringLiteral("wide.png"), [] { return pngZeroBomb(1000000, 3); }),
                      Expected{QSize(1000000, 3), QImage()}});
    // The formats that Qt does not read, made by their encoders: lossless
    // AVIF and JPEG XL and the TGA without its footer give the picture
    // exactly; heif-enc's HEIC comes within a step of it.
    const QImage modern = testPicture(38, 30, 8);
    inputs.push_back({"AvifLoads",
                      fileWith(QStringLiteral("phone.avif"), [modern] { return mozario::test::avifLossless(modern); }),
                      Expected{modern.size(), modern}});
    inputs.push_back({"JxlLoads",
                      fileWith(QStringLiteral("web.jxl"), [modern] { return mozario::test::jxlLossless(modern); }),
                      Expected{modern.size(), modern}});
    inputs.push_back({"HeicLoads",
                      fileWith(QStringLiteral("phone.heic"), [modern] { return mozario::test::heicLossless(modern); }),
                      Expected{modern.size(), QImage()}});
    inputs.push_back({"TgaWithoutFooterLoads",
                      fileWith(QStringLiteral("old.tga"), [] { return formats().back().good; }),
                      Expected{QSize(48, 40), testPicture(48, 40, 3)}});
    // Colour values below the white matte that stb_image takes off.
    inputs.push_back({"PsdBelowWhiteMatte", fileWith(QStringLiteral("matte.psd"), [] { return psdBelowMatte(); }),
                      Expected{QSize(6, 4), QImage()}});
    // SVG pictures that name other files (drawn without them: the window
    // shows exactly what remains) or that bomb memory (refused).
    for (const HostileSvg& svg : hostileSvgs()) {
        inputs.push_back(
            {svg.name, svg.make, svg.loads ? std::optional(Expected{svg.shown.size(), svg.shown}) : std::nullopt});
    }
    return inputs;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_goodPath = m_folder.filePath(QStringLiteral("good.png"));
        ASSERT_TRUE(writeFile(m_goodPath, pngBytes(testPicture(45, 38, 9))));
        QGuiApplication::clipboard()->clear();
        mozario::platform::setCommandLineArguments({});
        m_input = GetParam().make(m_folder.path());
    }
    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        mozario::platform::setCommandLineArguments({});
    }

    // A window showing the good picture with an icon made from it.
    void prepare(Form1& form)
    {
        form.Form_Load();
        m_dialogs->answerFile(m_goodPath);
        controls(form).Command6->click();
        controls(form).Command5[1]->click();
        ASSERT_NE(controls(form).Frame1->MouseIcon().Handle(), 0u);
        ASSERT_TRUE(m_dialogs->messages().empty());
        m_dialogs->clearRequests();
    }

    // Runs one way in under the time bound and checks the memory peak.
    void bounded(const char* door, const std::function<void()>& run)
    {
        ASSERT_TRUE(resetPeakMemory());
        {
            Watchdog watchdog(GetParam().name + " through " + door, kCaseBound);
            run();
        }
        EXPECT_LT(peakMemoryKiB(), kPeakMemoryBoundKiB) << "memory peak through " << door;
    }

    void expectShown(const Form1& form)
    {
        const Expected& expected = *GetParam().loads;
        // The picture shown is the crop view's picture; the shrunk view
        // holds the same one.
        const FormControls c(form);
        const imaging::Picture& shown = c.Picture2[0]->Picture();
        ASSERT_NE(shown.Handle(), 0u);
        EXPECT_EQ(shown.image().size(), expected.size);
        if (!expected.image.isNull()) {
            EXPECT_EQ(shown.image(), expected.image.convertToFormat(QImage::Format_ARGB32));
        }
        EXPECT_EQ(c.Picture2[1]->Picture().Handle(), shown.Handle());
        EXPECT_EQ(controls(form).Frame1->MouseIcon().Handle(), 0u);
    }

    void expectRefusedOrShown(const Form1& form, const WindowState& before, bool dropped)
    {
        const auto messages = m_dialogs->messages();
        if (GetParam().loads) {
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
            expectShown(form);
            return;
        }
        EXPECT_EQ(differences(before, windowState(form)), "");
        if (!dropped) {
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
            return;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, kBadFileText);
        EXPECT_EQ(messages[0].style, mozario::platform::vbOKOnly);
        EXPECT_EQ(messages[0].title, std::nullopt);
    }

    QTemporaryDir m_folder;
    QString m_goodPath;
    QString m_input;
    ScopedDialogs m_dialogs;
};

TEST_P(BadInputTest, StartUpCommandLine)
{
    // The clipboard's bitmap is shown first; the command line comes after it.
    QGuiApplication::clipboard()->setImage(testPicture(36, 30, 11));
    Form1 reference;
    reference.Form_Load();
    ASSERT_NE(controls(reference).Picture2[0]->Picture().Handle(), 0u);

    Form1 form;
    mozario::platform::setCommandLineArguments({m_input});
    bounded("the command line", [&] { form.Form_Load(); });

    WindowState expected = windowState(reference);
    expected.picture = controls(form).Picture2[0]->Picture().Handle();
    if (GetParam().loads) {
        EXPECT_TRUE(m_dialogs->messages().empty());
        expectShown(form);
        return;
    }
    EXPECT_TRUE(m_dialogs->messages().empty());
    EXPECT_EQ(controls(form).Picture2[0]->Picture().image(), controls(reference).Picture2[0]->Picture().image());
    EXPECT_EQ(differences(expected, windowState(form)), "");
}

TEST_P(BadInputTest, OpenPicture)
{
    Form1 form;
    prepare(form);
    const WindowState before = windowState(form);
    m_dialogs->answerFile(m_input);
    bounded("OpenPicture", [&] { controls(form).Command6->click(); });
    EXPECT_EQ(m_dialogs->fileRequests().size(), 1u);
    expectRefusedOrShown(form, before, false);
}

TEST_P(BadInputTest, DropOnTheWindow)
{
    Form1 form;
    prepare(form);
    const WindowState before = windowState(form);
    bounded("a drop on the window", [&] { dropFiles(&form, {m_input}); });
    expectRefusedOrShown(form, before, true);
}

TEST_P(BadInputTest, DropOnTheZoomView)
{
    Form1 form;
    prepare(form);
    const WindowState before = windowState(form);
    bounded("a drop on the zoom view", [&] { dropFiles(controls(form).Picture1, {m_input}); });
    expectRefusedOrShown(form, before, true);
}

// The same through the converter's true-colour, multi-size cursor and its
// preview sheet: the same outcome, and on failure neither file.
TEST_P(BadInputTest, ConverterCursorAndPreview)
{
    const QString output = m_folder.filePath(QStringLiteral("out.cur"));
    const QString sheet = m_folder.filePath(QStringLiteral("sheet.png"));
    const ConvertRun run
        = runConverter({QStringLiteral("--colors"), QStringLiteral("rgba"), QStringLiteral("--sizes"),
                        QStringLiteral("16,256"), QStringLiteral("--cursor"), QStringLiteral("--preview"), sheet,
                        QStringLiteral("-o"), output, QStringLiteral("--"), m_input});
    ASSERT_TRUE(run.finished) << "mozario-convert did not finish in time";
    ASSERT_FALSE(run.crashed) << run.err.toStdString();
    if (GetParam().loads) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(readFile(output).left(6), QByteArray("\0\0\2\0\2\0", 6));
        EXPECT_FALSE(QImage(sheet).isNull());
        return;
    }
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(m_input + QStringLiteral(": 変換できませんでした"));
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(m_input + QStringLiteral(": 変換できませんでした: "))) << lines[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo::exists(sheet));
}

TEST_P(BadInputTest, Converter)
{
    const QString output = m_folder.filePath(QStringLiteral("out.ico"));
    const ConvertRun run = runConverter({QStringLiteral("-o"), output, QStringLiteral("--"), m_input});
    ASSERT_TRUE(run.finished) << "mozario-convert did not finish in time";
    ASSERT_FALSE(run.crashed) << run.err.toStdString();
    const long peak = childrenPeakMemoryKiB();
    EXPECT_GT(peak, 0) << "no memory figure for the converter";
    EXPECT_LT(peak, kPeakMemoryBoundKiB);

    if (GetParam().loads) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(readFile(output).size(), qsizetype(mozario::kIco256FileBytes));
        return;
    }
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // The tool's one line for the picture, and none of the decoders' own.
    EXPECT_FALSE(run.err.contains(QStringLiteral("libpng"))) << run.err.toStdString();
    const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(m_input + QStringLiteral(": 変換できませんでした"));
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    const QString prefix = m_input + QStringLiteral(": 変換できませんでした: ");
    EXPECT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), prefix.size()) << "no reason given";
    EXPECT_FALSE(QFileInfo::exists(output));
}

// --check names a symbolic link that leads back to itself as the picture
// ways in do.
TEST(CheckBadInput, SymlinkLoopIsNamed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString a = folder.filePath(QStringLiteral("a.ico"));
    const QString b = folder.filePath(QStringLiteral("b.ico"));
    ASSERT_TRUE(QFile::link(b, a));
    ASSERT_TRUE(QFile::link(a, b));
    const ConvertRun run = runConverter({QStringLiteral("--check"), a});
    ASSERT_TRUE(run.finished);
    ASSERT_FALSE(run.crashed) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(a + QStringLiteral(u": 読めませんでした: シンボリックリンクが循環しています")))
        << run.err.toStdString();
}

// The same through mozario-convert --check (and its preview): no file of
// these is a sound icon, and each is told about within the bounds.
TEST_P(BadInputTest, ConverterCheck)
{
    const QString sheet = m_folder.filePath(QStringLiteral("sheet.png"));
    const ConvertRun run
        = runConverter({QStringLiteral("--check"), QStringLiteral("--preview"), sheet, QStringLiteral("--"), m_input});
    ASSERT_TRUE(run.finished) << "mozario-convert --check did not finish in time";
    ASSERT_FALSE(run.crashed) << run.err.toStdString();
    EXPECT_LT(childrenPeakMemoryKiB(), kPeakMemoryBoundKiB);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, ::testing::ValuesIn(badInputs()),
                         [](const ::testing::TestParamInfo<BadInput>& param) { return param.param.name; });

} // namespace
} // namespace mozario
