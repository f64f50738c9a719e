// Icon making in the window, through its handlers and real mouse events: the
// transparent colour (MaskColor, the "×" label, picks on the zoom view), 作成
// and the check area, and the two save commands with their failures. Dialogs
// are scripted; the written files are read back with icotool and Pillow.
#include "imaging/setup.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/formcontrols.h"
#include "window/form1.h"

#include "encoder/ico16.h"
#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "imaging/picture.h"
#include "platform/controls.h"
#include "platform/startupcommand.h"
#include "tests/support/files.h"
#include "tests/support/fixedpalette.h"
#include "tests/support/scripteddialogs.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace mozario {
namespace {

using test::controls;
using test::fixedPalette;
using test::FormControls;

using test::FileSizeLimit;
using test::readFile;
using test::ScopedDialogs;
using test::snapshot;

// The swatch value the tables expect once a picture has been shown, and again after the "×" label
// switches transparency off. It also fills blocks of blockPicture, so the default choice makes
// some pixels transparent.
constexpr ColorValue kGrey = 0xC0C0C0;
constexpr ColorValue kTeal = rgbColor(0x00, 0x80, 0x80);
constexpr ColorValue kGradient10 = rgbColor(16, 0, 0x33); // block (1, 0) of blockPicture

const QString kOn; // Label2's caption: transparency on
const QString kOff = QStringLiteral("×"); // and off
// kArmed and kIdle are values of Picture1's pointer, kDropper and kPlain of the window's own
// pointer. The numbers are the same but the states are separate: a mouse move while armed gives
// kArmed together with kPlain.
constexpr int kArmed = 99;
constexpr int kIdle = 0;
constexpr int kDropper = 99;
constexpr int kPlain = 0;

const QString kTitle = QStringLiteral("モザリオ");
const QString kNoImageText
    = QStringLiteral("イメージが設定されていませんよ。\r\n画像ファイルを開くか、クリップボードからペーストしてね。");
const QString kNoIconText = QStringLiteral("アイコンが作成されてませんよ。\r\n作成ボタンを押してね。");
const QString kIconFilter = QStringLiteral("アイコン|*.ico|すべてのファイル|*.*");
const QString kProposedName = QStringLiteral("名称未設定");
const QString kSaveFailedText = QStringLiteral("アイコンを保存できませんでした。");

// Prints a colour for failure messages, without padding: 0x33 stays "0x33". Tests compare these
// strings instead of the raw values where a decimal number would be hard to read.
std::string hex(ColorValue c)
{
    std::ostringstream out;
    out << "0x" << std::hex << c;
    return out.str();
}

// 32x32 with a colour of its own in every pixel.
ColorValue gradientColor(int x, int y)
{
    // The largest coordinate gives 31 * 8 = 248, so both channels stay within a byte, and each (x,
    // y) pair has its own first two channels. A pick that is off by one cell therefore yields a
    // different colour.
    return rgbColor(x * 8, y * 8, 0x55);
}

QImage gradientPicture()
{
    QImage image(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image.setPixel(x, y, imaging::rgbFromColorValue(gradientColor(x, y)));
    return image;
}

// 64x64 of uniform 4x4 blocks: light grey and teal on alternate diagonals of an
// asymmetric pattern, a gradient elsewhere. The crop view shows blocks 0..7,
// the shrunk view all sixteen at two pixels each (every average is exact), the
// zoom view each block as 2x2 units.
ColorValue blockColor(int bx, int by)
{
    // The weight of 2 on by makes the pattern differ from its transpose: block (1, 0) gives 1, a
    // gradient colour, while block (0, 1) gives 2, teal. A view with x and y swapped would not
    // pass as correct. Block (1, 2) gives 5 % 5 = 0, grey.
    switch ((bx + 2 * by) % 5) {
    case 0:
        return kGrey;
    case 2:
        return kTeal;
    default:
        // With sixteen blocks a side the largest channel is 15 * 16 = 240. The fixed 0x33 keeps
        // gradient blocks distinct from grey (0xC0) and teal (0x80) in the third channel, so
        // comparing with the transparent colour cannot hit a gradient block.
        return rgbColor(bx * 16, by * 16, 0x33);
    }
}

QImage blockPicture()
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, imaging::rgbFromColorValue(blockColor(x / 4, y / 4)));
    return image;
}

// What the crop view (0) and the shrunk view (1) hold after blockPicture().
ColorValue viewColor(int index, int x, int y)
{
    // The two views differ in scale: pixel (31, 0) lies in block 7 of the crop view, which is teal
    // (7 % 5 = 2), but in block 15 of the shrunk view, which is grey (15 % 5 = 0). Mixing up the
    // indices therefore shows in the comparisons.
    return index == 0 ? blockColor(x / 4, y / 4) : blockColor(x / 2, y / 2);
}

// Builds the view from the colour formula and not from the window's controls, so a file encoded
// from this grid is an expectation independent of what the window drew.
PixelGrid viewGrid(int index)
{
    PixelGrid grid;
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            grid.at(x, y) = viewColor(index, x, y);
    return grid;
}

// Zoom-view points (scale units) inside blocks of blockPicture().
constexpr float kTealX = 5.2f, kTealY = 1.7f; // block (2, 0)
// With two units to a block, 3.5 / 2 falls in block 1 and 0.5 / 2 in block 0. The teal point works
// alike: 5.2 / 2 falls in block 2 and 1.7 / 2 in block 0. The fractions keep the picks off exact
// cell corners.
constexpr float kGradientX = 3.5f, kGradientY = 0.5f; // block (1, 0)

// Passes the length explicitly, because an icon file contains zero bytes and a string-style
// conversion would stop at the first one. The result is a copy and does not depend on the lifetime
// of file.
QByteArray bytesOf(const Ico256File& file)
{
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

// The colour a pixel should have after reduction to the 256-colour palette. It relies on
// nearestColorIndex itself, so comparisons built on it check placement and palette storage, not
// the rule for what counts as nearest.
ColorValue nearest256(ColorValue c)
{
    return fixedPalette().palColors[nearestColorIndex(c, fixedPalette().palColors)];
}

ColorValue nearest16(ColorValue c)
{
    return kIco16Palette[nearestColorIndex(c, kIco16Palette)];
}

// Hidden and System are needed for the use on /dev: without System, Qt leaves out device files and
// broken links on Unix. Only names are returned, since the content of devices cannot be compared
// like that of files.
QStringList entryNames(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// --- Outside readers -------------------------------------------------------

// The icon as Pillow decodes it, 32x32 ARGB; null (with a failure) otherwise.
QImage decodeWithPillow(const QString& path)
{
    // Image.open reads lazily, so load() is what forces the pixel data to be decoded and errors to
    // appear. sys.exit with a string writes it to stderr and exits with status 1, which the caller
    // reports. The pixels go through stdout.buffer as raw RGBA bytes, free of text encoding.
    static const char* const script = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
if im.size != (32, 32):
    sys.exit('size %r' % (im.size,))
sys.stdout.buffer.write(im.convert('RGBA').tobytes())
)";
    QProcess python;
    python.start(QStringLiteral(MOZARIO_PYTHON_PIL), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // waitForFinished also returns false when the interpreter cannot be started or runs past a
    // minute. The exit status is looked at before the exit code, because the code means nothing
    // after a crash.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "Pillow could not read " << path.toStdString() << ": "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    const QByteArray rgba = python.readAllStandardOutput();
    // The loop below indexes the buffer up to byte 32 * 32 * 4 - 1 = 4095 without further checks,
    // so a short or long output has to be turned away here.
    if (rgba.size() != 32 * 32 * 4) {
        ADD_FAILURE() << "Pillow gave " << rgba.size() << " bytes";
        return {};
    }
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Rows follow one another without padding: pixel (1, 2) starts at (2 * 32 + 1) * 4 =
            // 260. The cast to unsigned char keeps channel values above 127 from turning negative
            // where char is signed.
            const auto* p = reinterpret_cast<const unsigned char*>(rgba.constData()) + (y * 32 + x) * 4;
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
        }
    }
    return image;
}

// The icon as icotool extracts it (one PNG), 32x32 ARGB; null otherwise.
QImage decodeWithIcotool(const QString& path)
{
    // The folder is removed when the function returns, so the PNG has to be loaded before that. It
    // starts out empty, which lets the count of PNG files below stand for the number of images in
    // the icon.
    QTemporaryDir out;
    QProcess icotool;
    icotool.start(QStringLiteral(MOZARIO_ICOTOOL), {QStringLiteral("-x"), QStringLiteral("-o"), out.path(), path});
    if (!icotool.waitForFinished(60000) || icotool.exitStatus() != QProcess::NormalExit || icotool.exitCode() != 0) {
        ADD_FAILURE() << "icotool could not read " << path.toStdString() << ": "
                      << icotool.readAllStandardError().toStdString();
        return {};
    }
    const QStringList pngs = QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (pngs.size() != 1) {
        ADD_FAILURE() << "icotool extracted " << pngs.size() << " images";
        return {};
    }
    // The extracted PNG may use another pixel format, so it is brought to ARGB32 for the
    // comparison of alpha and colour. A PNG that fails to load gives a null image of size 0x0,
    // which the size check below catches.
    const QImage image = QImage(QDir(out.path()).filePath(pngs.front())).convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(32, 32)) {
        ADD_FAILURE() << "icotool extracted an image of " << image.width() << "x" << image.height();
        return {};
    }
    return image;
}

using Decoder = QImage (*)(const QString&);
struct NamedDecoder {
    const char* name;
    Decoder decode;
};
// Two unrelated programs read the same file, so a file that just one of them tolerates does not
// pass.
const NamedDecoder kDecoders[] = {{"icotool", decodeWithIcotool}, {"Pillow", decodeWithPillow}};

// Compares every pixel of a decoded icon with what is expected of it: either
// transparent (alpha 0), or opaque in the given colour. Empty when all agree.
std::string pixelMismatches(const QImage& decoded, const std::function<bool(int, int)>& transparentAt,
                            const std::function<ColorValue(int, int)>& colourAt)
{
    std::ostringstream out;
    int count = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb px = decoded.pixel(x, y);
            const bool transparent = transparentAt(x, y);
            // For a transparent pixel the colour underneath does not matter, only alpha 0. An
            // opaque one needs alpha exactly 255 and the exact colour, so a half-transparent pixel
            // fails either way.
            bool ok
                = transparent ? qAlpha(px) == 0 : qAlpha(px) == 255 && imaging::colorValueFromRgb(px) == colourAt(x, y);
            // The counter rises only for wrong pixels, because && stops at !ok. The first five are
            // described and the rest merely counted: a wholly wrong icon gives five descriptions
            // and then "1024 pixels differ".
            if (!ok && ++count <= 5) {
                out << "(" << x << "," << y << "): alpha " << qAlpha(px) << " colour "
                    << hex(imaging::colorValueFromRgb(px)) << ", expected "
                    << (transparent ? std::string("transparent") : hex(colourAt(x, y))) << "; ";
            }
        }
    }
    if (count > 0)
        out << count << " pixels differ";
    return out.str();
}

// --- The window ------------------------------------------------------------

struct MaskState {
    QString caption; // Label2
    ColorValue swatch; // Label1
    int zoomPointer; // Picture1: pick mode
    int windowPointer; // Form1
    // The defaulted comparison covers all four fields, so one EXPECT_EQ checks the whole state,
    // including the parts an event should leave alone.
    bool operator==(const MaskState&) const = default;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MaskState. Without it a failure would show the raw bytes of the object.
void PrintTo(const MaskState& s, std::ostream* os)
{
    *os << "{caption \"" << s.caption.toStdString() << "\", swatch " << hex(s.swatch) << ", zoom pointer "
        << s.zoomPointer << ", window pointer " << s.windowPointer << "}";
}

// Everything of the window that a save must leave alone.
struct WindowState {
    MaskState mask;
    // The handle of the check area's picture, compared as an identity and not pixel by pixel.
    std::uintptr_t icon;
    int checkAreaPointer;
    ColorValue checkAreaBack;
    QByteArray saved256; // what saveIco writes: the icon's view with the choice of now
    bool operator==(const WindowState&) const = default;
};

// Shows the saved file by its size only. Two states that differ merely in the bytes of that file
// therefore print alike even though the comparison fails.
void PrintTo(const WindowState& s, std::ostream* os)
{
    PrintTo(s.mask, os);
    *os << " icon " << s.icon << " check area pointer " << s.checkAreaPointer << " back " << hex(s.checkAreaBack)
        << " 256-colour file of " << s.saved256.size() << " bytes";
}

// Names parameterised cases after their table rows.
template <class Case> std::string caseName(const ::testing::TestParamInfo<Case>& param)
{
    // googletest accepts only letters, digits and underscores in these names and wants them unique
    // within a suite, so the name fields of the tables have to follow that rule.
    return param.param.name;
}

// Actions as plain values let a table row state its history as data. MakingTest::apply turns each
// value into the handler call behind it.
enum class Step { MaskColor, Move, Label, PickTeal, PickGradient, PickOutside, Create, Save256, Save16, Show };

class MakingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clipboard and the command-line arguments belong to the process, not to the window,
        // so contents left by another test could otherwise reach Form_Load. Both are emptied
        // before the window is created.
        QGuiApplication::clipboard()->clear();
        platform::setCommandLineArguments({});
        ASSERT_TRUE(m_dir.isValid());
        // This folder receives the tests' own saves, while dropped pictures and the probe file lie
        // beside it. A snapshot of it thus shows what a save command did and nothing else.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("out")));
        m_out = QDir(m_dir.filePath(QStringLiteral("out")));
        m_form = std::make_unique<Form1>();
        m_form->Form_Load();
        ASSERT_TRUE(m_dialogs->requests().empty());
    }

    Form1& form() { return *m_form; }

    // Brings a picture in by dropping its file on the window.
    void bringIn(const QImage& image)
    {
        // The counter gives each picture a file of its own, and PNG is lossless, so the window
        // receives exactly the colours of the image.
        const QString path = m_dir.filePath(QStringLiteral("picture%1.png").arg(++m_pictures));
        ASSERT_TRUE(image.save(path));
        // Earlier messages may still be in the log, so the drop is judged by the count not
        // growing. The ASSERT lines below end only this helper on failure, not the test that
        // called it.
        const std::size_t messages = m_dialogs->messages().size();
        form().Form_OLEDragDrop(platform::DataObject(QStringList{path}), 0, platform::vbLeftButton, 0, 0.f, 0.f);
        ASSERT_EQ(m_dialogs->messages().size(), messages) << m_dialogs->messages().back().text.toStdString();
        ASSERT_NE(controls(form()).Picture2[0]->Picture().Handle(), 0u);
    }

    // The name the dialog holds, as the open dialog proposes it; Cancel
    // there changes nothing.
    QString proposedOpenName()
    {
        // The answer has to be queued before the command, because the dialog is answered while the
        // handler runs. The call leaves one more file request in the log, which tests that count
        // requests have to allow for.
        m_dialogs->answerCancel();
        form().Command6_Click();
        const auto requests = m_dialogs->fileRequests();
        if (requests.empty() || requests.back().mode != platform::FileDialogRequest::Mode::Open) {
            ADD_FAILURE() << "OpenPicture asked for no file";
            return {};
        }
        return requests.back().fileName;
    }

    // Hands scale units straight to the release handler, without a widget event. The conversion
    // from real mouse positions is covered by PickWithMouseReleasesOnTheZoomView.
    void pick(float x, float y) { form().Picture1_MouseUp(platform::vbLeftButton, 0, x, y); }

    // One save through the dialog, answered with out/<name>.
    QString save(int index, const QString& name)
    {
        // Index 0 is the 256-colour command and index 1 the 16-colour one. The path is returned
        // whether or not a file was written, so callers check for the file or for messages
        // themselves.
        const QString path = m_out.filePath(name);
        m_dialogs->answerFile(path);
        form().Command4_Click(index);
        return path;
    }

    void apply(Step step)
    {
        switch (step) {
        case Step::MaskColor:
            form().Command2_Click();
            break;
        case Step::Move:
            form().Picture1_MouseMove(0, 0, 10.f, 10.f);
            break;
        case Step::Label:
            form().Label2_Click();
            break;
        case Step::PickTeal:
            pick(kTealX, kTealY);
            break;
        case Step::PickGradient:
            pick(kGradientX, kGradientY);
            break;
        case Step::PickOutside:
            // The drawing area is 32 units wide, so x = 40 lies to the right of it while y = 3 is
            // within its height.
            pick(40.f, 3.f);
            break;
        case Step::Create:
            form().Command5_Click(0);
            break;
        case Step::Save256:
        case Step::Save16: {
            // A new number for each save means that the file check below cannot be satisfied by a
            // file from an earlier step.
            const QString path = save(step == Step::Save256 ? 0 : 1, QStringLiteral("step%1.ico").arg(++m_saves));
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
            break;
        }
        case Step::Show:
            bringIn(blockPicture());
            break;
        }
    }

    MaskState maskState()
    {
        return {controls(form()).Label2->Caption(), controls(form()).Label1->BackColor(),
                controls(form()).Picture1->MousePointer(), form().MousePointer()};
    }

    WindowState windowState()
    {
        // Braced initialisers are evaluated from left to right, so the pointers, icon and colours
        // are read before saved256() calls into the window and cannot be affected by it.
        return {maskState(), controls(form()).Frame1->MouseIcon().Handle(), controls(form()).Frame1->MousePointer(),
                controls(form()).Frame1->BackColor(), saved256()};
    }

    // The 256-colour file that saveIco writes now, kept outside out/.
    QByteArray saved256()
    {
        const QString path = m_dir.filePath(QStringLiteral("probe.ico"));
        // Calling saveIco directly opens no dialog and so adds nothing to the request log. That is
        // why tests can take a windowState() between saves and still count requests exactly.
        form().saveIco(path);
        return readFile(path);
    }

    ScopedDialogs m_dialogs;
    QTemporaryDir m_dir;
    QDir m_out;
    // Members are destroyed in reverse order of declaration, so the window goes first, while the
    // scripted dialogs and the temporary folder still exist. Moving this above m_dialogs would
    // leave the window alive without them.
    std::unique_ptr<Form1> m_form;
    int m_pictures = 0;
    int m_saves = 0;
};

// --- The transparent colour --------------------------------------------------

struct MaskRow {
    const char* name;
    std::vector<Step> given; // from a freshly shown blockPicture()
    Step event;
    MaskState expected;
};

void PrintTo(const MaskRow& row, std::ostream* os)
{
    *os << row.name;
}

class MaskStateTable : public MakingTest, public ::testing::WithParamInterface<MaskRow> {};

TEST_P(MaskStateTable, EventFromState)
{
    const MaskRow& row = GetParam();
    bringIn(blockPicture());
    for (const Step step : row.given)
        apply(step);
    apply(row.event);

    EXPECT_EQ(maskState(), row.expected);
    // The pointer value alone does not say which picture is shown. When the window claims the
    // dropper, its picture must therefore be the very one that the zoom view has.
    if (form().MousePointer() == kDropper) {
        EXPECT_NE(controls(form()).Picture1->MouseIcon().Handle(), 0u);
        EXPECT_EQ(form().MouseIcon().Handle(), controls(form()).Picture1->MouseIcon().Handle())
            << "the window's pointer picture is not the dropper";
    }
    EXPECT_TRUE(m_dialogs->messages().empty());
}

using S = Step;
// Expected values read {caption, swatch, zoom pointer, window pointer}. MaskColor switches
// transparency on and arms both pointers but keeps the swatch. A release changes the swatch only
// while the zoom view is armed, and ends the pick without touching the window pointer, which Move,
// Show and a 16-colour save reset. For example, MaskColor, Label, PickTeal goes from {on, grey,
// 99, 99} through {off, grey, 99, 99} to {off, teal, 0, 99}. Switching off while on returns the
// swatch to grey; switching on keeps it.
INSTANTIATE_TEST_SUITE_P(
    Events, MaskStateTable,
    ::testing::Values(
        MaskRow{
            "ShowAfterPickWithCrossOn", {S::MaskColor, S::Label, S::PickTeal}, S::Show, {kOn, kGrey, kIdle, kPlain}},
        MaskRow{"ShowWhileArmed", {S::MaskColor}, S::Show, {kOn, kGrey, kIdle, kPlain}},
        MaskRow{"MaskColorWhileOffKeepsSwatch",
                {S::MaskColor, S::Label, S::PickTeal, S::Move},
                S::MaskColor,
                {kOn, kTeal, kArmed, kDropper}},
        MaskRow{"MaskColorWhileArmedAfterMove", {S::MaskColor, S::Move}, S::MaskColor, {kOn, kGrey, kArmed, kDropper}},
        MaskRow{"MoveWhileArmed", {S::MaskColor}, S::Move, {kOn, kGrey, kArmed, kPlain}},
        MaskRow{"MoveWhileIdle", {}, S::Move, {kOn, kGrey, kIdle, kPlain}},
        MaskRow{"ReleaseWhileArmed", {S::MaskColor}, S::PickTeal, {kOn, kTeal, kIdle, kDropper}},
        MaskRow{
            "ReleaseWhileArmedAfterMove", {S::MaskColor, S::Move}, S::PickGradient, {kOn, kGradient10, kIdle, kPlain}},
        MaskRow{"ReleaseWhileArmedAndOff", {S::MaskColor, S::Label}, S::PickTeal, {kOff, kTeal, kIdle, kDropper}},
        MaskRow{"ReleaseWhileIdle", {}, S::PickTeal, {kOn, kGrey, kIdle, kPlain}},
        MaskRow{
            "ReleaseAfterThePickEnded", {S::MaskColor, S::PickTeal}, S::PickGradient, {kOn, kTeal, kIdle, kDropper}},
        MaskRow{"MaskColorTwiceGivesOnePick",
                {S::MaskColor, S::MaskColor, S::PickTeal},
                S::PickGradient,
                {kOn, kTeal, kIdle, kDropper}},
        MaskRow{"ReleaseOutsideTheDrawingArea",
                {S::MaskColor, S::PickTeal, S::MaskColor},
                S::PickOutside,
                {kOn, kTeal, kIdle, kDropper}},
        MaskRow{"LabelWhileOff", {S::MaskColor, S::Label, S::PickTeal}, S::Label, {kOn, kTeal, kIdle, kDropper}},
        MaskRow{"LabelWhileOnForgetsTheColour",
                {S::MaskColor, S::PickTeal, S::Move},
                S::Label,
                {kOff, kGrey, kIdle, kPlain}},
        MaskRow{"LabelTwiceFromOn", {S::Label}, S::Label, {kOn, kGrey, kIdle, kPlain}},
        MaskRow{"LabelWhileArmed", {S::MaskColor}, S::Label, {kOff, kGrey, kArmed, kDropper}},
        MaskRow{"CreateWhileArmed", {S::MaskColor}, S::Create, {kOn, kGrey, kIdle, kDropper}},
        MaskRow{"Save16WhileArmed", {S::Create, S::MaskColor}, S::Save16, {kOn, kGrey, kIdle, kPlain}},
        MaskRow{"Save16WhileArmedAndOff", {S::Create, S::MaskColor, S::Label}, S::Save16, {kOff, kGrey, kIdle, kPlain}},
        MaskRow{"Save256WhileArmed", {S::Create, S::MaskColor}, S::Save256, {kOn, kGrey, kArmed, kDropper}}),
    caseName<MaskRow>);

// Real releases on the zoom view, at fractional positions, with every button.
TEST_F(MakingTest, PickWithMouseReleasesOnTheZoomView)
{
    bringIn(gradientPicture());
    form().show();
    // Mouse events with real positions need the window laid out and on screen, so the test waits
    // for that before reading positions.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    platform::PictureBox* zoom = controls(form()).Picture1;
    const int border = platform::PictureBox::kBorder;

    struct Case {
        const char* what;
        Qt::MouseButton button;
        bool armed;
        QPoint pixel; // in the zoom view's widget
        std::optional<QPoint> cell; // the grid cell picked, if any
    };
    // Widget pixels count from outside the border, and six of them make one unit: 33 / 6 = 5.5
    // picks column 5, and 191 / 6 = 31.83 picks row 31. Pixel 192 gives exactly 32, the first
    // position past the last column, so it picks nothing.
    const Case cases[] = {
        {"left at (0, 0)", Qt::LeftButton, true, {border, border}, QPoint(0, 0)},
        {"right at (5.5, 31.83)", Qt::RightButton, true, {border + 33, border + 191}, QPoint(5, 31)},
        {"middle at (31.83, 0.83)", Qt::MiddleButton, true, {border + 191, border + 5}, QPoint(31, 0)},
        {"left at (16.67, 16.83)", Qt::LeftButton, true, {border + 100, border + 101}, QPoint(16, 16)},
        {"right while idle", Qt::RightButton, false, {border + 60, border + 60}, std::nullopt},
        {"left right of the drawing area", Qt::LeftButton, true, {border + 250, border + 40}, std::nullopt},
        {"right above it", Qt::RightButton, true, {border + 40, -8}, std::nullopt},
        {"middle on the border", Qt::MiddleButton, true, {1, border + 100}, std::nullopt},
        {"left just past its last column", Qt::LeftButton, true, {border + 192, border + 40}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.armed)
            form().Command2_Click();
        // The swatch carries over from case to case, as the window is not reset. Releases that
        // pick nothing are therefore compared with the value just before them, not with a fixed
        // colour.
        const ColorValue before = controls(form()).Label1->BackColor();
        // Cases without a picked cell press at (96, 96), which is unit (16, 16) inside the view,
        // and release elsewhere, like a drag. A handler that took the press position instead of
        // the release would change the swatch and be noticed.
        const QPoint press = c.cell ? c.pixel : QPoint(border + 96, border + 96);
        QTest::mousePress(zoom, c.button, {}, press);
        QTest::mouseRelease(zoom, c.button, {}, c.pixel);
        const ColorValue expected = c.cell ? gradientColor(c.cell->x(), c.cell->y()) : before;
        EXPECT_EQ(hex(controls(form()).Label1->BackColor()), hex(expected));
        // Holds for releases outside the drawing area as well: they take no colour but still end
        // the pick.
        EXPECT_EQ(controls(form()).Picture1->MousePointer(), kIdle);
        EXPECT_EQ(controls(form()).Label2->Caption(), kOn);
    }
}

// Arming works without a picture, and the pick then reads the face colour of the empty view.
// Showing a picture afterwards has to replace that swatch with grey and put the window pointer
// back.
TEST_F(MakingTest, PickBeforeAnyPictureTakesTheEmptyZoomView)
{
    form().Command2_Click();
    pick(3.f, 3.f);
    EXPECT_EQ(hex(controls(form()).Label1->BackColor()), hex(imaging::defaultFaceColor()));
    EXPECT_EQ(controls(form()).Picture1->MousePointer(), kIdle);
    bringIn(blockPicture());
    EXPECT_EQ(maskState(), (MaskState{kOn, kGrey, kIdle, kPlain}));
}

// --- 作成 and the check area -------------------------------------------------

enum class Choice { GreyOn, TealOn, Off };

struct CreateCase {
    const char* name;
    // 0 makes the icon from the crop view and 1 from the shrunk view, the same numbering as in
    // viewColor and viewGrid.
    int index;
    Choice choice;
};

void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CreateFromView : public MakingTest, public ::testing::WithParamInterface<CreateCase> {};

// The icon is the view's pixels, transparent exactly at the chosen colour;
// a 作成 on the other view first shows that the second replaces it.
TEST_P(CreateFromView, IconIsTheViewWithItsTransparentColour)
{
    const CreateCase& c = GetParam();
    bringIn(blockPicture());
    // Follows the window's choice through the steps below: grey right after a picture is shown,
    // teal after the pick, and empty once transparency is off.
    std::optional<ColorValue> transparent = kGrey;
    if (c.choice == Choice::TealOn) {
        form().Command2_Click();
        pick(kTealX, kTealY);
        transparent = kTeal;
    } else if (c.choice == Choice::Off) {
        form().Label2_Click();
        transparent.reset();
    }
    form().Command5_Click(1 - c.index);
    // Arming again leaves the swatch as it is, so in the teal cases teal stays the transparent
    // colour although no second pick follows.
    form().Command2_Click(); // armed: 作成 ends it
    if (c.choice == Choice::Off)
        form().Label2_Click(); // MaskColor switched it on again
    form().Command5_Click(c.index);

    ASSERT_TRUE(m_dialogs->messages().empty());
    // Compares whole files. The expected one comes from the same encoder but from a computed grid,
    // so this checks which pixels and which colour the window hands over, not the encoding itself.
    EXPECT_EQ(saved256(), bytesOf(encodeIco256(viewGrid(c.index), transparent, fixedPalette())));
    EXPECT_EQ(controls(form()).Frame1->MousePointer(), 99);
    EXPECT_EQ(controls(form()).Picture1->MousePointer(), kIdle);
    EXPECT_EQ(form().MousePointer(), kDropper);

    const imaging::Picture icon = controls(form()).Frame1->MouseIcon();
    ASSERT_NE(icon.Handle(), 0u);
    ASSERT_EQ(icon.width(), 32);
    ASSERT_EQ(icon.height(), 32);
    // Counts where transparency is expected. If the view held no such pixel, the alpha checks
    // below would succeed even for an icon that ignores the transparent colour.
    int transparentPixels = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            transparentPixels += transparent && viewColor(c.index, x, y) == *transparent ? 1 : 0;
    if (transparent) {
        ASSERT_GT(transparentPixels, 0) << "the fixture must hold the transparent colour";
    }

    // The test for a value comes first, so the optional is not dereferenced when transparency is
    // off and the answer is then false for each pixel.
    const auto isTransparent = [&](int x, int y) { return transparent && viewColor(c.index, x, y) == *transparent; };
    std::string wrong;
    for (int y = 0; y < 32 && wrong.empty(); ++y) {
        for (int x = 0; x < 32 && wrong.empty(); ++x) {
            // Checks the chain in three links: the view against the formula, the icon's colour
            // against the view, and alpha against the transparent colour. Unlike pixelMismatches,
            // it wants the colour kept under transparent pixels too. The loops stop at the first
            // mismatch.
            const ColorValue view
                = controls(form()).Picture2[static_cast<std::size_t>(c.index)]->Point(float(x), float(y));
            const QRgb px = icon.image().pixel(x, y);
            if (view != viewColor(c.index, x, y) || imaging::colorValueFromRgb(px) != view
                || (qAlpha(px) == 0) != isTransparent(x, y) || (qAlpha(px) != 0 && qAlpha(px) != 255)) {
                wrong = "(" + std::to_string(x) + "," + std::to_string(y) + "): view " + hex(view) + " icon "
                    + hex(imaging::colorValueFromRgb(px)) + " alpha " + std::to_string(qAlpha(px));
            }
        }
    }
    EXPECT_EQ(wrong, "");

    // The 16-colour file holds this icon.
    const QString path = save(1, QStringLiteral("icon16.ico"));
    ASSERT_TRUE(m_dialogs->messages().empty());
    const QImage decoded = decodeWithIcotool(path);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(
        pixelMismatches(decoded, isTransparent, [&](int x, int y) { return nearest16(viewColor(c.index, x, y)); }), "");
}

INSTANTIATE_TEST_SUITE_P(
    Views, CreateFromView,
    ::testing::Values(CreateCase{"CropGreyOn", 0, Choice::GreyOn}, CreateCase{"CropTealOn", 0, Choice::TealOn},
                      CreateCase{"CropOff", 0, Choice::Off}, CreateCase{"ShrunkGreyOn", 1, Choice::GreyOn},
                      CreateCase{"ShrunkTealOn", 1, Choice::TealOn}, CreateCase{"ShrunkOff", 1, Choice::Off}),
    caseName<CreateCase>);

TEST_F(MakingTest, CreateBeforeAnyPictureOnlyWarns)
{
    // Arming beforehand makes the last check of the loop meaningful: a 作成 that is refused must not
    // end the pick.
    form().Command2_Click();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        // Empties the log so that each button is shown to cause exactly one request of its own,
        // the warning.
        m_dialogs->clearRequests();
        form().Command5_Click(index);
        ASSERT_EQ(m_dialogs->requests().size(), 1u);
        const auto messages = m_dialogs->messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, kNoImageText);
        EXPECT_EQ(messages[0].style, 48);
        EXPECT_EQ(messages[0].title, std::optional<QString>(kTitle));
        EXPECT_EQ(controls(form()).Frame1->MouseIcon().Handle(), 0u);
        EXPECT_EQ(controls(form()).Frame1->MousePointer(), 0);
        EXPECT_EQ(controls(form()).Picture1->MousePointer(), kArmed);
    }
    // The icon's view is still the crop view.
    bringIn(blockPicture());
    // The last refused click asked for view 1. Had it switched the icon's view despite the
    // warning, the file would hold the shrunk view instead of grid 0. No icon exists here: saveIco
    // works from the view.
    EXPECT_EQ(saved256(), bytesOf(encodeIco256(viewGrid(0), kGrey, fixedPalette())));
}

TEST_F(MakingTest, ChoiceChangedAfterCreateLeavesTheIcon)
{
    bringIn(blockPicture());
    form().Command5_Click(0);
    const imaging::Picture icon = controls(form()).Frame1->MouseIcon();
    // QImage shares its pixels between copies, so a deep copy is needed as the reference.
    // Otherwise an icon changed in place could change the expectation along with it.
    const QImage pixels = icon.image().copy();

    form().Command2_Click();
    pick(kTealX, kTealY);
    // The first click switches transparency off and drops the teal, the second switches it on with
    // grey. The choice thus passes through several values while the icon has to stay the same.
    form().Label2_Click();
    form().Label2_Click();
    m_dialogs->answerColor(0x204060);
    form().Command3_Click();

    EXPECT_EQ(controls(form()).Frame1->MouseIcon().Handle(), icon.Handle());
    EXPECT_EQ(controls(form()).Frame1->MouseIcon().image(), pixels);
    EXPECT_EQ(controls(form()).Label1->BackColor(), kGrey); // the "×" switched off and on again
}

TEST_F(MakingTest, BackgroundOfTheCheckArea)
{
    const ColorValue before = controls(form()).Frame1->BackColor();
    m_dialogs->answerCancel();
    form().Command3_Click();
    EXPECT_EQ(controls(form()).Frame1->BackColor(), before);

    m_dialogs->answerColor(0x336699);
    form().Command3_Click();
    EXPECT_EQ(controls(form()).Frame1->BackColor(), 0x336699);

    const auto requests = m_dialogs->colorRequests();
    // The cancelled dialog is logged too, so the accepted one is entry 1.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].flags, 2);
    EXPECT_TRUE(m_dialogs->messages().empty());
}

// --- The saves -----------------------------------------------------------------

TEST_F(MakingTest, SaveWithoutIconOnlyWarns)
{
    struct Situation {
        const char* what;
        std::function<void()> prepare;
    };
    // The situations run in this order on one window. The second makes an icon and then shows
    // another picture, so it checks that a new picture discards the old icon.
    const Situation situations[] = {
        {"right after opening", [] {}},
        {"after a new picture",
         [this] {
             bringIn(blockPicture());
             form().Command5_Click(1);
             bringIn(gradientPicture());
         }},
    };
    for (const Situation& s : situations) {
        s.prepare();
        for (int index : {0, 1}) {
            SCOPED_TRACE(std::string(s.what) + ", button " + std::to_string(index));
            // The open dialog leaves the name chosen there in the dialog,
            // also when no picture loads from it.
            const QString before = m_dir.filePath(QStringLiteral("before.png"));
            // This file does not exist, but its name stays in the dialog as a marker. If the
            // refused save had put its own proposal there, the last check of the loop would find
            // that name instead.
            m_dialogs->answerFile(before);
            form().Command6_Click();
            // Removes the request of the open dialog, and whatever followed from the missing
            // picture, so that what remains in the log comes from the save command.
            m_dialogs->clearRequests();
            form().Command4_Click(index);
            ASSERT_EQ(m_dialogs->requests().size(), 1u) << "a dialog opened";
            const auto messages = m_dialogs->messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, kNoIconText);
            EXPECT_EQ(messages[0].style, 48);
            EXPECT_EQ(messages[0].title, std::optional<QString>(kTitle));
            // Has to come after the counts above, because asking for the name opens another dialog
            // and adds to the log.
            EXPECT_EQ(proposedOpenName(), before);
        }
    }
    EXPECT_TRUE(snapshot(m_out.path()).empty());
}

TEST_F(MakingTest, CancelledSaveChangesNothing)
{
    bringIn(blockPicture());
    form().Command5_Click(1);
    // Arms the pick, which a completed 16-colour save would end. The comparison with before thus
    // shows that cancelling stops ahead of that step.
    form().Command2_Click();
    const WindowState before = windowState();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        m_dialogs->answerCancel();
        form().Command4_Click(index);
        EXPECT_EQ(windowState(), before);
    }
    EXPECT_TRUE(snapshot(m_out.path()).empty());
    EXPECT_TRUE(m_dialogs->messages().empty());
    EXPECT_EQ(m_dialogs->fileRequests().size(), 2u);
}

// Both proposals are 名称未設定 with the icon filter, whichever buttons.
TEST_F(MakingTest, TwoSavesInARow)
{
    bringIn(blockPicture());
    form().Command5_Click(0);
    // The four orders of the two buttons. The pair is part of the file names, as in a01.ico and
    // b01.ico, so no save overwrites an earlier one.
    const std::pair<int, int> pairs[] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
        m_dialogs->clearRequests();
        const QString a = save(first, QStringLiteral("a%1%2.ico").arg(first).arg(second));
        // The saved name stays in the dialog that both commands share. This makes the check on the
        // second save a real one: it must put the default proposal back instead of offering a.
        EXPECT_EQ(proposedOpenName(), a);
        const QString b = save(second, QStringLiteral("b%1%2.ico").arg(first).arg(second));
        const auto requests = m_dialogs->fileRequests();
        ASSERT_EQ(requests.size(), 3u); // the first save, the open dialog, the second save
        // Entry 1 is the open dialog used to read the name, so it is skipped.
        for (const auto& request : {requests[0], requests[2]}) {
            EXPECT_EQ(request.mode, platform::FileDialogRequest::Mode::Save);
            EXPECT_EQ(request.fileName, kProposedName);
            EXPECT_EQ(request.filter, kIconFilter);
            EXPECT_EQ(request.defaultExt, QStringLiteral("ico"));
            EXPECT_EQ(request.flags, 2);
        }
        EXPECT_TRUE(m_dialogs->messages().empty());
        ASSERT_TRUE(QFileInfo(a).isFile());
        ASSERT_TRUE(QFileInfo(b).isFile());
        // The same button twice must give the same bytes, which shows that the first save changed
        // nothing the second depends on.
        if (first == second) {
            EXPECT_EQ(readFile(a), readFile(b));
        }
    }
}

// Right after a picture is shown and 作成, the 256-colour file marks exactly
// the light grey pixels of the view the icon came from.
TEST_F(MakingTest, Save256RightAfterCreate)
{
    bringIn(blockPicture());
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        form().Command5_Click(index);
        const QString path = save(0, QStringLiteral("icon256_%1.ico").arg(index));
        ASSERT_TRUE(m_dialogs->messages().empty());
        const QByteArray bytes = readFile(path);
        EXPECT_EQ(bytes, bytesOf(encodeIco256(viewGrid(index), kGrey, fixedPalette())));

        // Equal bytes show only that the encoder received the right input. Decoding with an
        // outside reader shows that the result is also a readable icon with the intended pixels.
        const QImage decoded = decodeWithPillow(path);
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(pixelMismatches(
                      decoded, [&](int x, int y) { return viewColor(index, x, y) == kGrey; },
                      [&](int x, int y) { return nearest256(viewColor(index, x, y)); }),
                  "");
    }
}

// The 256-colour file follows the choice at save time; the 16-colour file
// keeps the icon that 作成 made.
TEST_F(MakingTest, ChoiceChangedAfterCreateReachesOnly256)
{
    struct Change {
        const char* what;
        std::function<void()> apply;
        std::optional<ColorValue> transparent;
    };
    const Change changes[] = {
        {"teal picked",
         [this] {
             form().Command2_Click();
             pick(kTealX, kTealY);
         },
         kTeal},
        {"transparency off", [this] { form().Label2_Click(); }, std::nullopt},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Showing the picture again brings the choice back to grey and on, so the second change
        // does not start from the teal of the first. The change itself comes after 作成 on purpose.
        bringIn(blockPicture());
        form().Command5_Click(1);
        change.apply();
        const QString file256 = save(0, QStringLiteral("%1.256.ico").arg(++m_saves));
        const QString file16 = save(1, QStringLiteral("%1.16.ico").arg(++m_saves));
        ASSERT_TRUE(m_dialogs->messages().empty());

        for (const NamedDecoder& decoder : kDecoders) {
            SCOPED_TRACE(decoder.name);
            const QImage icon256 = decoder.decode(file256);
            const QImage icon16 = decoder.decode(file16);
            ASSERT_FALSE(icon256.isNull());
            ASSERT_FALSE(icon16.isNull());
            // Comparing an empty optional with a colour is false, so with transparency off each
            // pixel is expected to be opaque. The 16-colour check below keeps to grey in both
            // cases, because that was the choice when the icon was made.
            EXPECT_EQ(pixelMismatches(
                          icon256, [&](int x, int y) { return change.transparent == viewColor(1, x, y); },
                          [&](int x, int y) { return nearest256(viewColor(1, x, y)); }),
                      "");
            EXPECT_EQ(pixelMismatches(
                          icon16, [&](int x, int y) { return viewColor(1, x, y) == kGrey; },
                          [&](int x, int y) { return nearest16(viewColor(1, x, y)); }),
                      "");
        }
    }
}

// --- Failing saves -----------------------------------------------------------

enum class Failure { MissingFolder, ParentIsAFile, FullDevice, DiskFullOverExistingFile };
// FullDevice: the chosen name is a link to /dev/full, which takes no byte.

struct FailureCase {
    const char* name;
    Failure failure;
    int index;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailingSave : public MakingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingSave, TellsTheUserAndChangesNothing)
{
    const FailureCase& c = GetParam();
    bringIn(blockPicture());
    form().Command5_Click(0);
    form().Command2_Click(); // armed, so that a 16-colour save would end it

    QString target;
    switch (c.failure) {
    case Failure::MissingFolder:
        target = m_out.filePath(QStringLiteral("missing/icon.ico"));
        break;
    case Failure::ParentIsAFile: {
        QFile plain(m_out.filePath(QStringLiteral("plain.txt")));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
        plain.close();
        // The path runs through a regular file as if it were a folder, so the target cannot be
        // opened although something exists at its parent's place.
        target = m_out.filePath(QStringLiteral("plain.txt/icon.ico"));
        break;
    }
    case Failure::FullDevice:
        target = m_out.filePath(QStringLiteral("full.ico"));
        // Opening this target succeeds and the failure comes only when data is written out, so it
        // covers errors that a check of the open call alone would miss.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), target));
        break;
    case Failure::DiskFullOverExistingFile: {
        QFile existing(m_out.filePath(QStringLiteral("existing.ico")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write(QByteArray(3000, 'x')); // larger than either new file
        existing.close();
        target = existing.fileName();
        break;
    }
    }

    // The states are taken after the files above were set up, so those files belong to the
    // baseline and have to survive the save unchanged, including the 3000 old bytes.
    const WindowState before = windowState();
    const auto outBefore = snapshot(m_out.path());
    // The link leads into /dev, so a save that follows it could leave a stray file there or
    // replace the device. The names are compared again afterwards, together with the type of
    // /dev/full.
    const QStringList devBefore = entryNames(QStringLiteral("/dev"));
    {
        // The limit exists only for the disk-full case and ends with this block. It must be gone
        // before windowState() below, which writes a probe file of its own.
        std::optional<FileSizeLimit> limit;
        if (c.failure == Failure::DiskFullOverExistingFile) {
            limit.emplace(64);
            ASSERT_TRUE(limit->active());
        }
        m_dialogs->answerFile(target);
        form().Command4_Click(c.index);
    }

    const auto messages = m_dialogs->messages();
    ASSERT_EQ(messages.size(), 1u);
    // The message has to consist of a fixed sentence, the full path and a reason. The reason is
    // only required not to be blank, since its wording may depend on the system.
    const QStringList lines = messages[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << messages[0].text.toStdString();
    EXPECT_EQ(lines[0], kSaveFailedText);
    EXPECT_EQ(lines[1], target);
    EXPECT_FALSE(lines[2].trimmed().isEmpty()) << "no reason given";
    EXPECT_EQ(messages[0].style, 48);
    EXPECT_EQ(messages[0].title, std::optional<QString>(kTitle));

    // The saved state has the pick armed, so a failed 16-colour save must not end it, although a
    // successful one does.
    EXPECT_EQ(windowState(), before);
    EXPECT_EQ(snapshot(m_out.path()), outBefore);
    EXPECT_EQ(entryNames(QStringLiteral("/dev")), devBefore);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));

    // The failed name stays in the dialog, just as after a successful save.
    EXPECT_EQ(proposedOpenName(), target);

    // The window goes on working.
    m_dialogs->clearRequests();
    const QString good = save(c.index, QStringLiteral("good.ico"));
    EXPECT_TRUE(m_dialogs->messages().empty());
    if (c.index == 0) {
        EXPECT_EQ(readFile(good).size(), qsizetype(kIco256FileBytes));
    } else {
        EXPECT_FALSE(decodeWithIcotool(good).isNull());
    }
    // This time the save succeeds, so the usual difference returns: the 16-colour command ends the
    // pick armed at the start, and the 256-colour command leaves it running.
    EXPECT_EQ(controls(form()).Picture1->MousePointer(), c.index == 1 ? kIdle : kArmed);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FailingSave,
    ::testing::Values(FailureCase{"MissingFolder256", Failure::MissingFolder, 0},
                      FailureCase{"MissingFolder16", Failure::MissingFolder, 1},
                      FailureCase{"ParentIsAFile256", Failure::ParentIsAFile, 0},
                      FailureCase{"ParentIsAFile16", Failure::ParentIsAFile, 1},
                      FailureCase{"FullDevice256", Failure::FullDevice, 0},
                      FailureCase{"FullDevice16", Failure::FullDevice, 1},
                      FailureCase{"DiskFullOverExistingFile256", Failure::DiskFullOverExistingFile, 0},
                      FailureCase{"DiskFullOverExistingFile16", Failure::DiskFullOverExistingFile, 1}),
    caseName<FailureCase>);

} // namespace
} // namespace mozario
