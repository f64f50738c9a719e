// The main window: its controls and their places, start-up, the three views
// after a picture comes in, and paste, open and drop. Dialogs are scripted;
// the clipboard is Qt's own.
#include "imaging/setup.h"
#include "tests/support/formcontrols.h"
#include "window/form1.h"

#include "encoder/ico256.h"
#include "encoder/palette.h"
#include "imaging/failure.h"
#include "imaging/nativepath.h"
#include "imaging/picture.h"
#include "making/iconmaking.h"
#include "platform/clipboard.h"
#include "platform/controls.h"
#include "platform/startupcommand.h"
#include "tests/support/drops.h"
#include "tests/support/encodertools.h"
#include "tests/support/files.h"
#include "tests/support/fixedpalette.h"
#include "tests/support/program.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/systeminput.h"
#include "tests/support/windowstate.h"

#include <QByteArray>
#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mozario {
namespace {

using test::controls;
using test::fixedPalette;
using test::FormControls;

using imaging::Picture;
using test::dropFiles;
using test::sendDrop;
using test::windowState;
using test::WindowState;

// rgb() yields 0 to 0xFFFFFF for channels in range, so -2 cannot be mistaken for a colour in a
// table. resolve() puts imaging::defaultFaceColor() in its place when a probe is checked.
constexpr ColorValue kFace = -2; // stands for the default face colour in tables
// The swatch colour that expectReset wants once a picture is in, and the colour that viewIco hands
// to the encoder for the files it compares.
constexpr ColorValue kLightGrey = 0xC0C0C0;
const QString kTitle = QStringLiteral("モザリオ");
const QString kBadFile = QStringLiteral("ファイルが不正です。");
const QString kNoBitmap = QStringLiteral("クリップボードにグラフィックデータがありませんよ。");
const QString kIconFilter = QStringLiteral("アイコン|*.ico|すべてのファイル|*.*");
// OpenTest compares this string whole with the request's filter, so a different order of the
// patterns fails as much as a missing one.
const QString kPictureFilter
    = QStringLiteral("画像ファイル|*.jpg;*.jpeg;*.jpe;*.bmp;*.gif;*.psd;*.png;*.ico|すべてのファイル|*.*");

// Packs red into the lowest byte, the reverse of QRgb: rgb(255, 128, 0) is 255 + 128 * 256 =
// 33023, or 0x0080FF. The channels must lie in 0 to 255, since nothing masks them and a larger one
// would spill into its neighbour. Pixels of a QImage therefore go through rgbFromColorValue or
// colorValueFromRgb before they meet a ColorValue.
constexpr ColorValue rgb(int r, int g, int b)
{
    return r | (g << 8) | (b << 16);
}
constexpr ColorValue kRed = rgb(255, 0, 0);
constexpr ColorValue kGreen = rgb(0, 255, 0);
constexpr ColorValue kBlue = rgb(0, 0, 255);
constexpr ColorValue kWhite = rgb(255, 255, 255);
constexpr ColorValue kOrange = rgb(255, 128, 0);
constexpr ColorValue kYellow = rgb(255, 255, 0);

// The colour table that the fixed palette gives a 256-colour file.
QByteArray builtColourTable()
{
    // Encodes a default-made grid and cuts the colour table out of the file. savedColourTable cuts
    // the same range, with the same offset and length, out of a file that the window saved, so the
    // two can be compared byte for byte.
    const Ico256File file = encodeIco256(PixelGrid{}, std::nullopt, fixedPalette());
    // This QByteArray constructor copies the bytes, so the result outlives `file`.
    return QByteArray(reinterpret_cast<const char*>(file.data()) + kIco256ColorTableOffset,
                      qsizetype(kPaletteSize * kRgbQuadBytes));
}

ColorValue resolve(ColorValue expected)
{
    return expected == kFace ? imaging::defaultFaceColor() : expected;
}

// An image whose pixel (x, y) is paint(x, y), alpha included.
QImage makeImage(int width, int height, const std::function<QRgb(int, int)>& paint)
{
    // ARGB32 keeps colours unmultiplied, so setPixel stores what paint returns, even the colour of
    // a fully clear pixel: qRgba(0, 255, 0, 0) keeps its green.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, paint(x, y));
    }
    return image;
}

QImage solid(int width, int height, ColorValue color)
{
    return makeImage(width, height, [color](int, int) { return imaging::rgbFromColorValue(color); });
}

// Left half blue, right half yellow: tells the file picture apart from others.
QImage filePicture()
{
    // Column 15 is the last blue one and column 16 the first yellow one. At 32 x 32 the picture
    // fits the views' scale of 32 units exactly, so the crop, shrunk and zoom views show the same
    // colour at the same coordinates.
    return makeImage(32, 32, [](int x, int) { return imaging::rgbFromColorValue(x < 16 ? kBlue : kYellow); });
}

// An icon in the check area, a picked colour, and pick mode on.
void makeDirty(Form1& f)
{
    // Each value set here differs from the one that expectReset asks for, so a load that forgets
    // to reset one of them is caught.
    controls(f).Frame1->setMouseIcon(Picture::fromImage(solid(32, 32, kGreen), Picture::Type::Icon));
    controls(f).Label1->setBackColor(rgb(1, 2, 3));
    controls(f).Label2->setCaption(QStringLiteral("×"));
    controls(f).Picture1->setMousePointer(platform::vbCustom);
    f.setMousePointer(platform::vbCustom);
}

void expectReset(const Form1& f)
{
    // This is the state after a picture came in, not the opening one: there the swatch has the
    // face colour and Label2 holds the "×", here the swatch is light grey and the caption is
    // empty.
    EXPECT_EQ(controls(f).Frame1->MouseIcon().Handle(), 0u);
    EXPECT_EQ(controls(f).Label1->BackColor(), kLightGrey);
    EXPECT_EQ(controls(f).Label2->Caption(), QString());
    EXPECT_EQ(controls(f).Picture1->MousePointer(), platform::vbDefault);
    EXPECT_EQ(f.MousePointer(), platform::vbDefault);
}

// The file picture in all three views.
void expectFilePictureShown(const Form1& f)
{
    EXPECT_EQ(controls(f).Picture2[0]->Point(0, 0), kBlue);
    EXPECT_EQ(controls(f).Picture2[0]->Point(31, 31), kYellow);
    EXPECT_EQ(controls(f).Picture2[1]->Point(0, 31), kBlue);
    EXPECT_EQ(controls(f).Picture2[1]->Point(31, 0), kYellow);
    // Point takes units, not pixels. 15.5 lies inside unit 15, still blue, although the zoom view
    // draws each unit six pixels wide; 16 is the first yellow unit, and 31.9 falls in the last
    // row.
    EXPECT_EQ(controls(f).Picture1->Point(15.5f, 0), kBlue);
    EXPECT_EQ(controls(f).Picture1->Point(16, 31.9f), kYellow);
}

// Delivers the event at once, past the event loop, unlike test::queueClick. `button` is the one
// that caused the event and `buttons` are those held down after it, so a release passes LeftButton
// with NoButton, and a plain move passes NoButton twice.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Gives each test a temporary folder for its pictures and a scripted dialog backend. GoogleTest
// builds a new fixture object per test, so neither files nor queued answers pass from one test to
// the next. m_dialogs is destroyed before m_dir, so the check for unused answers comes while the
// folder still exists.
class WindowTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The arguments and the clipboard belong to the whole process, and Form_Load looks at
        // both: a picture left there by another test would be loaded at start-up. TearDown empties
        // them again for whatever runs next.
        platform::setCommandLineArguments({});
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        platform::setCommandLineArguments({});
        QGuiApplication::clipboard()->clear();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString save(const QString& name, const QImage& image) const
    {
        const QString p = path(name);
        // QImage::save does not create folders, and StartupTest passes a name with a folder in it.
        QDir().mkpath(QFileInfo(p).absolutePath());
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which compiles only in
        // a void function.
        EXPECT_TRUE(image.save(p, "PNG")) << p.toStdString();
        return p;
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString p = path(name);
        // The result may be dropped, since writeFile fails the test by itself.
        test::writeFile(p, bytes);
        return p;
    }

    // The colour table of the 256-colour file that saveIco writes now.
    QByteArray savedColourTable(Form1& f) const
    {
        const QString p = path(QStringLiteral("palette.ico"));
        f.saveIco(p);
        // If the file is missing or too short, mid() gives an empty or shorter array instead of
        // reading past the end, and the comparison with builtColourTable then fails.
        return test::readFile(p).mid(qsizetype(kIco256ColorTableOffset), qsizetype(kPaletteSize * kRgbQuadBytes));
    }

    // A window after start-up with nothing on the clipboard and no argument.
    void startEmpty(Form1& f)
    {
        f.Form_Load();
        // An ASSERT in a helper leaves only the helper. The test that called it goes on, with the
        // failure recorded.
        ASSERT_TRUE(m_dialogs->requests().empty());
    }

    // A first picture shown (solid red), then an icon, a colour and pick mode.
    void startWithPicture(Form1& f)
    {
        startEmpty(f);
        // Calls the drop handler directly, without a Qt drop event, so that this starting state
        // does not depend on the event wiring that other tests check.
        f.Picture1_OLEDragDrop(platform::DataObject({save(QStringLiteral("first.png"), solid(32, 32, kRed))}), 1, 0, 0,
                               0, 0);
        // Red occurs in neither half of filePicture(), so a test can tell this first picture from
        // the one it loads next.
        ASSERT_EQ(controls(f).Picture2[0]->Point(0, 0), kRed);
        // Has to follow the load, which would reset what it sets.
        makeDirty(f);
    }

    QTemporaryDir m_dir;
    test::ScopedDialogs m_dialogs;
};

// ---------------------------------------------------------------------------
// The window and its controls

struct ControlRow {
    const char* name;
    // A lookup and not a pointer, because the table is made without a window and each test builds
    // its own Form1.
    std::function<QWidget*(Form1&)> control;
    // True when the parent is Frame1. The geometry is then relative to the frame, and the stacking
    // check leaves the row out.
    bool inFrame;
    QRect geometry;
    QString caption;
    int tabIndex; // -1: takes no focus
};

QString captionOf(QWidget* w)
{
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    if (auto* label = qobject_cast<platform::Label*>(w))
        return label->Caption();
    if (auto* frame = qobject_cast<platform::Frame*>(w))
        return frame->Caption();
    // A picture box matches none of the classes above. The null string returned for it equals the
    // empty caption in its table row.
    return QString();
}

// Stacking order from top to bottom.
std::vector<ControlRow> controlTable()
{
    // The order of the rows is itself tested: neighbours in this list must lie over one another in
    // the window, so moving a row changes what is demanded. The tab indexes run from 0 to 13
    // without 3, 4 and 7; the focus check sorts them and does not mind gaps.
    return {
        {"Command4(1)",
         [](Form1& f) -> QWidget* { return controls(f).Command4[1]; },
         false,
         {8, 150, 97, 18},
         QStringLiteral("16色で保存"),
         13},
        {"Command6",
         [](Form1& f) -> QWidget* { return controls(f).Command6; },
         false,
         {8, 32, 97, 25},
         QStringLiteral("OpenPicture"),
         12},
        {"Command5(1)",
         [](Form1& f) -> QWidget* { return controls(f).Command5[1]; },
         false,
         {48, 112, 57, 33},
         QStringLiteral("作成"),
         10},
        {"Command5(0)",
         [](Form1& f) -> QWidget* { return controls(f).Command5[0]; },
         false,
         {48, 64, 57, 33},
         QStringLiteral("作成"),
         9},
        {"Picture2(1)",
         [](Form1& f) -> QWidget* { return controls(f).Picture2[1]; },
         false,
         {8, 112, 36, 36},
         QString(),
         8},
        {"Frame1",
         [](Form1& f) -> QWidget* { return controls(f).Frame1; },
         false,
         {112, 48, 97, 158},
         QStringLiteral("CheckArea"),
         -1},
        {"Command3",
         [](Form1& f) -> QWidget* { return controls(f).Command3; },
         true,
         {8, 127, 81, 25},
         QStringLiteral("背景の設定"),
         11},
        {"Picture2(0)",
         [](Form1& f) -> QWidget* { return controls(f).Picture2[0]; },
         false,
         {8, 64, 36, 36},
         QString(),
         6},
        {"Command4(0)",
         [](Form1& f) -> QWidget* { return controls(f).Command4[0]; },
         false,
         {7, 170, 97, 37},
         QStringLiteral("256色で保存"),
         5},
        {"Command2",
         [](Form1& f) -> QWidget* { return controls(f).Command2; },
         false,
         {136, 8, 73, 33},
         QStringLiteral("MaskColor"),
         2},
        {"Command1",
         [](Form1& f) -> QWidget* { return controls(f).Command1; },
         false,
         {8, 8, 97, 25},
         QStringLiteral("PasteImage"),
         1},
        {"Picture1",
         [](Form1& f) -> QWidget* { return controls(f).Picture1; },
         false,
         {216, 8, 196, 196},
         QString(),
         0},
        {"Label2",
         [](Form1& f) -> QWidget* { return controls(f).Label2; },
         false,
         {108, 12, 25, 25},
         QStringLiteral("×"),
         -1},
        {"Label1", [](Form1& f) -> QWidget* { return controls(f).Label1; }, false, {112, 16, 17, 17}, QString(), -1},
    };
}

TEST_F(WindowTest, EveryControlHasItsPlaceCaptionAndFocus)
{
    // Form_Load is not called, so what is checked here is what the constructor alone sets up.
    Form1 f;
    const std::vector<ControlRow> table = controlTable();
    std::vector<std::pair<int, QWidget*>> focusable;
    for (const ControlRow& row : table) {
        SCOPED_TRACE(row.name);
        QWidget* w = row.control(f);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), row.inFrame ? static_cast<QWidget*>(controls(f).Frame1) : &f);
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(captionOf(w), row.caption);
        EXPECT_TRUE(w->isEnabled());
        // A label or the frame must refuse focus altogether, so its policy is compared whole. For
        // the others the Tab bit is enough, whether or not they take focus by a click as well.
        if (row.tabIndex < 0) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        } else {
            EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
            focusable.emplace_back(row.tabIndex, w);
        }
    }
    // Pairs sort by their first member. The tab indexes are all different, so the widget addresses
    // never decide the order.
    std::sort(focusable.begin(), focusable.end());

    // Tab from each control reaches the next by tab index, and the last wraps
    // round to the first.
    for (std::size_t i = 0; i < focusable.size(); ++i) {
        QWidget* from = focusable[i].second;
        // The modulo closes the ring: with 11 focusable controls, the last one, at i = 10, expects
        // index 0 again.
        QWidget* expected = focusable[(i + 1) % focusable.size()].second;
        QWidget* next = from->nextInFocusChain();
        // The chain also runs through widgets that Tab skips, such as the labels, the frame and
        // the window, so these are stepped over. The walk stops at the expected control, at
        // another one that takes Tab, or back where it began, which keeps it from circling for
        // ever; in the last two cases the comparison below fails.
        while (next != expected && next != from && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected) << "after tab index " << focusable[i].first;
    }

    // Siblings lie in the table's order, the first on top.
    std::vector<std::pair<qsizetype, const char*>> stack;
    for (const ControlRow& row : table) {
        // Command3 is a child of Frame1, so indexOf among the window's children would give -1 for
        // it.
        if (!row.inFrame)
            stack.emplace_back(f.children().indexOf(row.control(f)), row.name);
    }
    // Qt draws children in list order, later ones over earlier ones. The topmost control thus has
    // the highest index, and the indexes must fall from row to row.
    for (std::size_t i = 1; i < stack.size(); ++i)
        EXPECT_GT(stack[i - 1].first, stack[i].first) << stack[i - 1].second << " over " << stack[i].second;
    // A point on the swatch belongs to the "×" label above it.
    EXPECT_EQ(f.childAt(120, 24), controls(f).Label2);
}

TEST_F(WindowTest, WindowIsSizableWithoutMaximizeAndControlsStayOnResize)
{
    Form1 f;
    EXPECT_EQ(f.windowTitle(), kTitle);
    EXPECT_EQ(f.size(), QSize(417, 209));
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal limits would pin the window to one size, so their difference is what makes it sizable.
    EXPECT_NE(f.minimumSize(), f.maximumSize());

    f.show();
    // One size above the window's own 417 x 209 and one below it. At 200 x 100 the zoom view,
    // which starts at x = 216, lies wholly outside and must still keep its place.
    for (const QSize size : {QSize(600, 400), QSize(200, 100)}) {
        f.resize(size);
        // Lets pending resize and layout events run before the size and the places are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.size(), size);
        for (const ControlRow& row : controlTable())
            EXPECT_EQ(row.control(f)->geometry(), row.geometry) << row.name;
    }
}

TEST_F(WindowTest, OpeningStateAndLooks)
{
    Form1 f;
    const ColorValue face = imaging::defaultFaceColor();
    EXPECT_EQ(controls(f).Label2->Caption(), QStringLiteral("×"));
    EXPECT_EQ(controls(f).Label1->BackColor(), face);
    EXPECT_EQ(controls(f).Frame1->BackColor(), face);
    EXPECT_EQ(controls(f).Frame1->MouseIcon().Handle(), 0u);
    EXPECT_EQ(controls(f).Picture2[0]->Picture().Handle(), 0u);
    for (int kind : {f.MousePointer(), controls(f).Picture1->MousePointer(), controls(f).Frame1->MousePointer(),
                     controls(f).Picture2[0]->MousePointer(), controls(f).Picture2[1]->MousePointer()})
        EXPECT_EQ(kind, platform::vbDefault);
    for (const platform::PictureBox* view : {controls(f).Picture2[0], controls(f).Picture2[1], controls(f).Picture1}) {
        EXPECT_EQ(view->Picture().Handle(), 0u);
        // (0, 0) and (31, 31) are opposite corners of the 32-unit scale, so an empty view must
        // show the face colour right across.
        EXPECT_EQ(view->Point(0, 0), face);
        EXPECT_EQ(view->Point(31, 31), face);
        EXPECT_EQ(view->ScaleWidth(), 32.0f);
        EXPECT_EQ(view->ScaleHeight(), 32.0f);
    }
    // 32 units of six pixels are 192, which leaves 4 of the 196 pixels in the control table for
    // the border. The small views come out the same way: 32 units of one pixel in a width of 36.
    EXPECT_EQ(controls(f).Picture1->surface().unitPixels(), 6);
    EXPECT_EQ(controls(f).Picture2[0]->surface().unitPixels(), 1);

    const QFont mark = controls(f).Label2->font();
    // first() below must not be called on an empty list.
    ASSERT_FALSE(mark.families().isEmpty());
    // families() lists the fonts asked for, not the one found, so both checks hold on a machine
    // that has neither font.
    EXPECT_EQ(mark.families().first(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_TRUE(mark.families().contains(QStringLiteral("Noto Sans CJK JP")));
    EXPECT_EQ(mark.pointSize(), 18);
    EXPECT_TRUE(mark.bold());
    EXPECT_EQ(controls(f).Label2->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The label lies over the swatch, whose colour must stay visible around the "×"; a filled
    // background would cover it.
    EXPECT_FALSE(controls(f).Label2->autoFillBackground());
    EXPECT_EQ(controls(f).Label2->alignment(), Qt::AlignCenter);
    EXPECT_NE(controls(f).Label1->frameShape(), QFrame::NoFrame);

    // The dropper: an icon picture, 32 x 32, see-through around the drawing.
    const Picture& dropper = controls(f).Picture1->MouseIcon();
    ASSERT_NE(dropper.Handle(), 0u);
    EXPECT_EQ(dropper.type(), Picture::Type::Icon);
    EXPECT_EQ(dropper.image().size(), QSize(32, 32));
    // Only alpha 0 counts as clear, so a half-transparent pixel goes to the other counter. The
    // test asks that both kinds occur, not where they lie.
    int clear = 0;
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            (qAlpha(dropper.image().pixel(x, y)) == 0 ? clear : opaque)++;
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(opaque, 0);

    EXPECT_FALSE(f.windowIcon().isNull());
    EXPECT_TRUE(f.windowIcon().availableSizes().contains(QSize(32, 32)));
}

// ---------------------------------------------------------------------------
// Start-up

enum class Shown { Nothing, Clipboard, File };

// One command line for start-up. Each case runs twice in StartupTest, without and with a picture
// on the clipboard.
struct StartupCase {
    const char* name;
    // The program's arguments, given the good file (in a folder whose name has
    // blanks and Japanese characters), the same picture at a plain path, and
    // a path where nothing is.
    std::function<QStringList(const QString& spaced, const QString& plain, const QString& missing)> arguments;
    // Decides, together with the clipboard flag, which picture the test expects: a file that loads
    // wins over the clipboard.
    bool fileLoads;
};

void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

// モザ in Shift_JIS, then ".png".
constexpr const char* kShiftJisName = "\x83\x82\x83\x55.png";

const std::vector<StartupCase>& startupCases()
{
    // The cases hold functions and not finished paths, because the files lie in a temporary folder
    // that exists only once the test runs.
    static const std::vector<StartupCase> cases{
        {"NoArgument", [](auto&, auto&, auto&) { return QStringList(); }, false},
        {"PathWithBlanksAndJapanese", [](auto& spaced, auto&, auto&) { return QStringList{spaced}; }, true},
        // An argument as a shell hands it over, without quotes of its own: the
        // command line quotes each argument, so the path arrives whole.
        {"PlainPath", [](auto&, auto& plain, auto&) { return QStringList{plain}; }, true},
        // Everything between the first and the last quote is one path.
        {"TwoPaths",
         [](auto& spaced, auto& plain, auto&) {
             // Both files exist and hold a good picture, so start-up code that took the two paths
             // apart would load one of them and fail the case.
             return QStringList{plain, spaced};
         },
         false},
        {"MissingFile", [](auto&, auto&, auto& missing) { return QStringList{missing}; }, false},
        // A name that is no UTF-8 (Shift_JIS bytes beside the plain file), as
        // the program's entry takes it from the system.
        {"NameThatIsNoUtf8",
         [](auto&, auto& plain, auto&) {
             // Swaps the ASCII file name for the Shift_JIS bytes inside the native path. The
             // result names the hard link that the test makes beside the plain file, so both
             // replacements must stay alike.
             const QByteArray native = imaging::nativePath(plain).replace("plain.png", kShiftJisName);
             // argv points into the bytes of `native`, so that array has to live until
             // argumentsFromNative has returned.
             const char* const argv[] = {"mozario", native.constData()};
             return platform::argumentsFromNative(2, argv);
         },
         true},
        // A command line of two characters: an empty path.
        {"EmptyArgument", [](auto&, auto&, auto&) { return QStringList{QString()}; }, false},
    };
    return cases;
}

// Combine pairs the 7 command lines with both states of the clipboard, which makes 14 tests.
class StartupTest : public WindowTest, public ::testing::WithParamInterface<std::tuple<StartupCase, bool>> {};

TEST_P(StartupTest, ShowsTheLastPictureThatCameInAndStaysQuiet)
{
    const auto& [c, clipboard] = GetParam();
    const QString spaced = save(QStringLiteral("作業 フォルダ/画像 ファイル.png"), filePicture());
    const QString plain = save(QStringLiteral("plain.png"), filePicture());
    // Gives the good picture a second name that is not valid UTF-8. It goes to link() as raw
    // bytes, so that no conversion through QString can alter it.
    const QByteArray native = QFile::encodeName(plain).replace("plain.png", kShiftJisName);
    ASSERT_EQ(::link(QFile::encodeName(plain).constData(), native.constData()), 0);
    // Removes the link by its raw bytes as well. Folder clean-up that works on decoded names may
    // not find its way back to this one.
    const auto removeLink = qScopeGuard([&native] { ::unlink(native.constData()); });
    // Must come before Form_Load, which reads the arguments.
    platform::setCommandLineArguments(c.arguments(spaced, plain, path(QStringLiteral("ない.png"))));
    // The clipboard picture is green all over and the file is blue and yellow, so the probes below
    // tell which of the two came in last.
    if (clipboard)
        QGuiApplication::clipboard()->setImage(solid(32, 32, kGreen).convertToFormat(QImage::Format_RGB32));

    Form1 f;
    f.Form_Load();

    // An argument that cannot be loaded, as in MissingFile or TwoPaths, is passed over without a
    // message. A bad file dropped later does raise one; DropTest covers that.
    EXPECT_TRUE(m_dialogs->requests().empty());
    // No icon has been made yet. The colour table in the saved file shows that start-up built the
    // palette, whether or not a picture came in.
    EXPECT_EQ(savedColourTable(f), builtColourTable());

    // With both a good file and a clipboard picture, the file is expected. If the file does not
    // load, the clipboard's picture stays up, and with neither of them the window keeps its
    // opening state.
    const Shown shown = c.fileLoads ? Shown::File : clipboard ? Shown::Clipboard : Shown::Nothing;
    switch (shown) {
    case Shown::File:
        expectFilePictureShown(f);
        break;
    case Shown::Clipboard:
        for (const platform::PictureBox* view :
             {controls(f).Picture2[0], controls(f).Picture2[1], controls(f).Picture1}) {
            EXPECT_EQ(view->Point(0, 0), kGreen);
            EXPECT_EQ(view->Point(31, 31), kGreen);
        }
        break;
    case Shown::Nothing:
        EXPECT_EQ(controls(f).Picture2[0]->Picture().Handle(), 0u);
        for (const platform::PictureBox* view :
             {controls(f).Picture2[0], controls(f).Picture2[1], controls(f).Picture1})
            EXPECT_EQ(view->Point(0, 0), imaging::defaultFaceColor());
        EXPECT_EQ(controls(f).Label2->Caption(), QStringLiteral("×"));
        EXPECT_EQ(controls(f).Label1->BackColor(), imaging::defaultFaceColor());
        break;
    }
    if (shown != Shown::Nothing) {
        const std::uintptr_t picture = controls(f).Picture2[0]->Picture().Handle();
        EXPECT_NE(picture, 0u);
        EXPECT_EQ(controls(f).Picture2[1]->Picture().Handle(), picture);
        expectReset(f);
    }
    EXPECT_EQ(controls(f).Frame1->MouseIcon().Handle(), 0u);

    // The common dialog as start-up set it up: Cancel is an error (which the
    // colour command traps, so the check area keeps its colour), and an open
    // dialog asks with the default extension and the flags.
    const ColorValue back = controls(f).Frame1->BackColor();
    // The two clicks open a colour dialog and then a file dialog. Each answer is queued just
    // before its click, because takeAnswer fails the test when the queue is empty.
    m_dialogs->answerCancel();
    f.Command3_Click();
    EXPECT_EQ(controls(f).Frame1->BackColor(), back);
    m_dialogs->answerCancel();
    f.Command6_Click();
    const auto files = m_dialogs->fileRequests();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].defaultExt, QStringLiteral("ico"));
    EXPECT_EQ(files[0].flags, 2);
    ASSERT_EQ(m_dialogs->colorRequests().size(), 1u);
    EXPECT_EQ(m_dialogs->colorRequests()[0].flags, 2);
}

// The names join the case and the clipboard state, as in PlainPath_WithClipboardBitmap. GoogleTest
// takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Cases, StartupTest, ::testing::Combine(::testing::ValuesIn(startupCases()), ::testing::Bool()),
                         [](const auto& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name)
                                 + (std::get<1>(testInfo.param) ? "_WithClipboardBitmap" : "_EmptyClipboard");
                         });

// Image data on the clipboard that cannot be read as a picture.
void putUnreadableImage()
{
    // The format is the one Qt itself uses for images, but the bytes are no picture: the clipboard
    // claims to hold an image, and reading it then fails. setMimeData takes ownership of the
    // object, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-qt-image"), QByteArray("not an image"));
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Provokes the failure once outside the window to learn its reason, so the tests can look for that
// text in the message without spelling it out. The result is empty when GetData throws nothing;
// callers must check for that, because contains() is true for an empty string.
QString clipboardFailureReason()
{
    try {
        platform::Clipboard::GetData();
    } catch (const imaging::Failure& error) {
        return error.reason();
    }
    return QString();
}

TEST_F(WindowTest, UnreadableClipboardAtStartUpIsToldAndStartUpGoesOn)
{
    putUnreadableImage();
    // If this were false, the test would check an absent picture instead of one that cannot be
    // read.
    ASSERT_TRUE(platform::Clipboard::GetFormat(2));
    const QString reason = clipboardFailureReason();
    ASSERT_FALSE(reason.isEmpty());
    platform::setCommandLineArguments({save(QStringLiteral("cmd.png"), filePicture())});

    Form1 f;
    f.Form_Load();

    const auto messages = m_dialogs->messages();
    // Exactly one message is expected: the clipboard's failure is told, and the file from the
    // command line then loads without a word.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].style, 48);
    EXPECT_EQ(messages[0].title, kTitle);
    EXPECT_TRUE(messages[0].text.contains(reason)) << messages[0].text.toStdString();
    // The palette and the file picture come in despite the clipboard's failure, so the error must
    // be dealt with inside start-up and must not end it.
    EXPECT_EQ(savedColourTable(f), builtColourTable());
    expectFilePictureShown(f);
    expectReset(f);
}

// ---------------------------------------------------------------------------
// The display of a picture

enum class View { Crop, Shrunk, Zoom };

struct Probe {
    // Chooses the control to read: Crop is Picture2[0], Shrunk is Picture2[1] and Zoom is
    // Picture1.
    View view;
    // x and y are in the view's 32-unit scale. Fractions serve the zoom view, where a unit is six
    // pixels wide: 15.9 * 6 = 95.4, the last pixel before the boundary at 96.
    float x;
    float y;
    ColorValue expected; // kFace: the default face colour
};

struct DisplayCase {
    const char* name;
    std::function<QImage()> picture;
    std::vector<Probe> probes;
};

void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<DisplayCase>& displayCases()
{
    // The expected colours follow two rules. The crop view shows the top left 32 x 32 pixels
    // unscaled, with the face colour where the picture ends sooner. The shrunk and zoom views
    // stretch the whole picture over 32 x 32 units whatever its proportions: in NotSquare the
    // colour changes at column 32 of 64, so at unit 16, while its 32 rows keep their height.
    static const std::vector<DisplayCase> cases{
        {"Larger", // 64 x 64 in four quadrants
         [] {
             // The quadrants meet at column and row 32. For the crop view that is just past its
             // last unit, 31, so it is red throughout; halved for the other two views, the borders
             // fall at unit 16.
             return makeImage(64, 64, [](int x, int y) {
                 const ColorValue c = y < 32 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
                 return imaging::rgbFromColorValue(c);
             });
         },
         {{View::Crop, 0, 0, kRed},
          {View::Crop, 31, 31, kRed},
          {View::Shrunk, 0, 0, kRed},
          {View::Shrunk, 31, 0, kGreen},
          {View::Shrunk, 0, 31, kBlue},
          {View::Shrunk, 31, 31, kWhite},
          {View::Zoom, 15.9f, 15.9f, kRed},
          {View::Zoom, 16, 0, kGreen},
          {View::Zoom, 0, 16, kBlue},
          {View::Zoom, 31.9f, 31.9f, kWhite}}},
        {"Smaller", // 16 x 16 orange
         [] { return solid(16, 16, kOrange); },
         {{View::Crop, 0, 0, kOrange},
          {View::Crop, 15, 15, kOrange},
          {View::Crop, 16, 0, kFace},
          {View::Crop, 0, 16, kFace},
          {View::Crop, 31, 31, kFace},
          {View::Shrunk, 31, 31, kOrange},
          {View::Zoom, 31.9f, 31.9f, kOrange},
          {View::Zoom, 0, 0, kOrange}}},
        {"NotSquare", // 64 x 32: left half red, right half blue
         [] { return makeImage(64, 32, [](int x, int) { return imaging::rgbFromColorValue(x < 32 ? kRed : kBlue); }); },
         {{View::Crop, 31, 0, kRed},
          {View::Crop, 0, 31, kRed},
          {View::Shrunk, 15, 31, kRed},
          {View::Shrunk, 16, 0, kBlue},
          {View::Zoom, 15.9f, 0, kRed},
          {View::Zoom, 16, 31.9f, kBlue}}},
        // 16 x 16, the left half see-through, the right half blue. The shrunk
        // view draws over the picture at its own size, so its blue shows
        // through the stretched clear half; the zoom view shows its cleared
        // background there instead.
        {"WithAlpha",
         [] {
             // Blue fills columns 8 to 15, and stretched to twice the width it fills units 16 to
             // 31. In the shrunk view, unit 10 is blue from the unscaled picture beneath, unit 20
             // from the stretched one, and unit 4 is clear in both. The clear half carries green,
             // which would show in a view that ignored alpha.
             return makeImage(16, 16, [](int x, int) { return x < 8 ? qRgba(0, 255, 0, 0) : qRgba(0, 0, 255, 255); });
         },
         {{View::Crop, 4, 4, kFace},
          {View::Crop, 10, 4, kBlue},
          {View::Crop, 20, 4, kFace},
          {View::Shrunk, 4, 4, kFace},
          {View::Shrunk, 10, 4, kBlue},
          {View::Shrunk, 20, 4, kBlue},
          {View::Zoom, 10, 4, kFace},
          {View::Zoom, 20, 4, kBlue}}},
    };
    return cases;
}

class DisplayTest : public WindowTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTest, ViewsShowThePictureAndIconMakingStartsAfresh)
{
    const DisplayCase& c = GetParam();
    const QString file = save(QStringLiteral("picture.png"), c.picture());
    Form1 f;
    // Starts from a window with an icon, a picked colour and pick mode on, so that expectReset at
    // the end has something to find undone.
    startWithPicture(f);
    const std::uintptr_t first = controls(f).Picture2[0]->Picture().Handle();

    f.Picture1_OLEDragDrop(platform::DataObject({file}), 1, 0, 0, 0, 0);

    EXPECT_TRUE(m_dialogs->requests().empty());
    for (const Probe& p : c.probes) {
        const platform::PictureBox* view = p.view == View::Crop ? controls(f).Picture2[0]
            : p.view == View::Shrunk                            ? controls(f).Picture2[1]
                                                                : controls(f).Picture1;
        EXPECT_EQ(view->Point(p.x, p.y), resolve(p.expected))
            << "view " << static_cast<int>(p.view) << " at (" << p.x << ", " << p.y << ")";
    }
    const std::uintptr_t picture = controls(f).Picture2[0]->Picture().Handle();
    EXPECT_NE(picture, 0u);
    // The handle must differ from the first picture's: the old picture has to be replaced, not
    // merely painted over.
    EXPECT_NE(picture, first);
    EXPECT_EQ(controls(f).Picture2[1]->Picture().Handle(), picture);
    // The zoom view shows the colours probed above but holds no picture of its own, while the
    // other two views share one handle.
    EXPECT_EQ(controls(f).Picture1->Picture().Handle(), 0u);
    EXPECT_EQ(controls(f).Picture2[0]->size(), QSize(36, 36));
    expectReset(f);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DisplayTest, ::testing::ValuesIn(displayCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(WindowTest, OnlyAnOversizedCropViewIsSetBack)
{
    const QString file = save(QStringLiteral("p.png"), filePicture());
    struct Row {
        QSize before;
        QSize after;
    };
    // Width and height are capped separately, each at 36: 50 x 30 becomes 36 x 30 and 30 x 44
    // becomes 30 x 36. A view that is already smaller is not enlarged, so 30 x 30 stays. The
    // shrunk view gets the same starting size and must keep it in all four rows.
    for (const Row& row :
         {Row{{50, 44}, {36, 36}}, Row{{50, 30}, {36, 30}}, Row{{30, 44}, {30, 36}}, Row{{30, 30}, {30, 30}}}) {
        Form1 f;
        controls(f).Picture2[0]->resize(row.before);
        controls(f).Picture2[1]->resize(row.before);
        f.Picture1_OLEDragDrop(platform::DataObject({file}), 1, 0, 0, 0, 0);
        EXPECT_EQ(controls(f).Picture2[0]->size(), row.after) << row.before.width() << "x" << row.before.height();
        EXPECT_EQ(controls(f).Picture2[1]->size(), row.before);
    }
}

// ---------------------------------------------------------------------------
// Paste

struct PasteCase {
    const char* name;
    std::function<void()> fillClipboard;
    bool pastes;
};

void PrintTo(const PasteCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasteTest : public WindowTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PasteTest, PastesABitmapOrSaysThereIsNone)
{
    const PasteCase& c = GetParam();
    Form1 f;
    startWithPicture(f);
    // Taken after the icon, the picked colour and pick mode were set, so a refused paste must
    // leave these alone as well as the picture.
    const WindowState before = windowState(f);
    // Filled only now, because Form_Load would already have taken a picture that lay on the
    // clipboard at start-up.
    c.fillClipboard();

    // click() runs the handler before it returns, so the message and the views can be checked at
    // once.
    controls(f).Command1->click();

    const auto messages = m_dialogs->messages();
    if (c.pastes) {
        EXPECT_TRUE(messages.empty());
        EXPECT_NE(controls(f).Picture2[0]->Picture().Handle(), before.picture);
        expectFilePictureShown(f);
        expectReset(f);
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, kNoBitmap);
        EXPECT_EQ(messages[0].style, 48);
        EXPECT_EQ(messages[0].title, kTitle);
        // Compares the whole state, the pixels of the three views included, and not only the
        // picture's handle.
        EXPECT_EQ(windowState(f), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clipboard, PasteTest,
    ::testing::Values(PasteCase{"Bitmap", [] { QGuiApplication::clipboard()->setImage(filePicture()); }, true},
                      PasteCase{"Empty", [] { QGuiApplication::clipboard()->clear(); }, false},
                      PasteCase{"TextOnly", [] { QGuiApplication::clipboard()->setText(QStringLiteral("文字だけ")); },
                                false},
                      PasteCase{"FilesOnly",
                                [] {
                                    // A list of files is not a bitmap, even when it names a
                                    // picture, so it must be refused like an empty clipboard. The
                                    // file need not exist. The clipboard takes ownership of the
                                    // object.
                                    auto* mime = new QMimeData;
                                    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
                                    QGuiApplication::clipboard()->setMimeData(mime);
                                },
                                false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(WindowTest, AFailureNoHandlerTrapsIsToldAndGoesNoFurther)
{
    Form1 f;
    startWithPicture(f);
    const WindowState before = windowState(f);
    // The clipboard claims an image here, so the answer is not the "no bitmap" text of PasteTest:
    // the read itself fails, and the message must name the command by its caption, PasteImage,
    // together with the reason.
    putUnreadableImage();
    const QString reason = clipboardFailureReason();
    ASSERT_FALSE(reason.isEmpty());

    controls(f).Command1->click();

    const auto messages = m_dialogs->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].style, 48);
    EXPECT_EQ(messages[0].title, kTitle);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("PasteImage"))) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(reason)) << messages[0].text.toStdString();
    EXPECT_EQ(windowState(f), before);
}

// ---------------------------------------------------------------------------
// Open

struct OpenCase {
    const char* name;
    // Queues the dialog's answer; returns whether the picture then loads.
    std::function<bool(WindowTest&, test::ScriptedDialogs&)> answer;
};

void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenTest : public WindowTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, OpensQuietly)
{
    Form1 f;
    startWithPicture(f);
    const WindowState before = windowState(f);
    // The dialog opens inside the click below and takes its answer there, so the answer has to be
    // queued first.
    const bool loads = GetParam().answer(*this, *m_dialogs);

    controls(f).Command6->click();

    const auto files = m_dialogs->fileRequests();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].mode, platform::FileDialogRequest::Mode::Open);
    EXPECT_EQ(files[0].filter, kPictureFilter);
    EXPECT_EQ(files[0].defaultExt, QStringLiteral("ico"));
    // A file that cannot be read raises no message on this path, whereas the same kind of file
    // dropped on the window does.
    EXPECT_TRUE(m_dialogs->messages().empty());
    if (loads) {
        expectFilePictureShown(f);
        expectReset(f); // the icon that existed is gone
    } else {
        EXPECT_EQ(windowState(f), before); // the icon stays
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, OpenTest,
                         ::testing::Values(OpenCase{"Cancel",
                                                    [](WindowTest&, test::ScriptedDialogs& d) {
                                                        d.answerCancel();
                                                        return false;
                                                    }},
                                           OpenCase{"GoodFile",
                                                    [](WindowTest& test, test::ScriptedDialogs& d) {
                                                        d.answerFile(
                                                            test.save(QStringLiteral("good.png"), filePicture()));
                                                        return true;
                                                    }},
                                           OpenCase{"BadFile",
                                                    [](WindowTest& test, test::ScriptedDialogs& d) {
                                                        // The name says PNG and the contents do not, so the
                                                        // path is accepted from the dialog and the load
                                                        // fails when the bytes are read.
                                                        d.answerFile(
                                                            test.write(QStringLiteral("bad.png"), "no picture"));
                                                        return false;
                                                    }},
                                           OpenCase{"MissingFile",
                                                    [](WindowTest& test, test::ScriptedDialogs& d) {
                                                        // path() only puts the name together; nothing is
                                                        // written there, so the file does not exist.
                                                        d.answerFile(test.path(QStringLiteral("gone.png")));
                                                        return false;
                                                    }}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------
// Drops

enum class Target { Window, ZoomView };

void PrintTo(Target t, std::ostream* os)
{
    *os << (t == Target::Window ? "window" : "zoom view");
}

struct DropCase {
    const char* name;
    // Sends the drop to `target`; returns whether the picture then loads.
    std::function<bool(WindowTest&, QWidget* target)> drop;
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combine runs the 5 drops against both targets, which makes 10 tests.
class DropTest : public WindowTest, public ::testing::WithParamInterface<std::tuple<DropCase, Target>> {};

TEST_P(DropTest, LoadsTheFirstFileOrSaysItIsBad)
{
    Form1 f;
    startWithPicture(f);
    const WindowState before = windowState(f);
    const auto& [c, where] = GetParam();
    // The window and the zoom view take drops separately, so both must lead to the same result.
    // The cast gives the two branches one common type.
    QWidget* target = where == Target::Window ? static_cast<QWidget*>(&f) : controls(f).Picture1;

    // The results are read straight after this call, without a turn of the event loop, so the drop
    // must be fully handled when it returns.
    const bool loads = c.drop(*this, target);

    const auto messages = m_dialogs->messages();
    if (loads) {
        EXPECT_TRUE(messages.empty());
        expectFilePictureShown(f);
        expectReset(f);
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, kBadFile);
        // This message differs from the one for a failed paste: its style is 0 and it has no title
        // at all, which is not the same as an empty one.
        EXPECT_EQ(messages[0].style, 0);
        EXPECT_FALSE(messages[0].title.has_value());
        EXPECT_EQ(windowState(f), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTest,
    ::testing::Combine(
        ::testing::Values(DropCase{"GoodFile",
                                   [](WindowTest& test, QWidget* target) {
                                       dropFiles(target, {test.save(QStringLiteral("good.png"), filePicture())});
                                       return true;
                                   }},
                          DropCase{"BadFirstThenGood",
                                   [](WindowTest& test, QWidget* target) {
                                       // The good picture comes second on purpose of the case: the
                                       // first file decides alone, and the load must be refused,
                                       // not passed on to the next file.
                                       dropFiles(target,
                                                 {test.write(QStringLiteral("notes.txt"), "text"),
                                                  test.save(QStringLiteral("good.png"), filePicture())});
                                       return false;
                                   }},
                          DropCase{"NoFiles",
                                   [](WindowTest&, QWidget* target) {
                                       QMimeData mime;
                                       // Text and no URLs, so there is no first file; the drop is
                                       // answered in the same way as a bad file.
                                       mime.setText(QStringLiteral("ただの文字"));
                                       sendDrop(target, mime);
                                       return false;
                                   }},
                          DropCase{"Folder",
                                   [](WindowTest& test, QWidget* target) {
                                       // The path exists but cannot be read as a picture, which
                                       // makes this a different case from the missing file.
                                       QDir().mkpath(test.path(QStringLiteral("folder")));
                                       dropFiles(target, {test.path(QStringLiteral("folder"))});
                                       return false;
                                   }},
                          DropCase{
                              "MissingFile",
                              [](WindowTest& test, QWidget* target) {
                                  dropFiles(target, {test.path(QStringLiteral("gone.png"))});
                                  return false;
                              }}),
        ::testing::Values(Target::Window, Target::ZoomView)),
    [](const auto& testInfo) {
        return std::string(std::get<0>(testInfo.param).name)
            + (std::get<1>(testInfo.param) == Target::Window ? "_OnWindow" : "_OnZoomView");
    });

// ---------------------------------------------------------------------------
// A large picture loads while the window stays responsive

// Noise that no encoder can squeeze: a file of it stays large and takes its
// time to read.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels in every run. It must not be zero, since the xorshift
    // steps below would then yield zero for ever.
    std::uint32_t state = 0x9E3779B9u;
    for (int y = 0; y < height; ++y) {
        // QImage aligns its lines to 32 bits, so a line of this format can be written as whole
        // words, one to a pixel.
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One xorshift step; the arithmetic is unsigned, so bits shifted out at the top are
            // simply lost.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Takes the low 24 bits as the colour and sets the top byte, which RGB32 expects to be
            // 0xFF.
            line[x] = 0xFF000000u | (state & 0xFFFFFFu);
        }
    }
    return image;
}

// What happened while the drop that loads the picture was being handled.
class LoadWatch : public QObject {
public:
    // A filter on the application object sees an event before its receiver does, whichever object
    // of the thread that is, so one filter covers the window and all its controls.
    explicit LoadWatch(Form1& f) : m_form(f) { QCoreApplication::instance()->installEventFilter(this); }
    ~LoadWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;

    // Raised by the test just before the drop and lowered just after it, so events outside the
    // load are not counted.
    bool loading = false;
    int paints = 0; // paint events of the window or its controls
    int inputs = 0; // mouse and key events that reached any object

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!loading)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            // Only widgets whose top-level window is the watched form count; the paint of some
            // other window would say nothing about this one.
            if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr && widget->window() == &m_form)
                ++paints;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // One click may be counted more than once, because Qt hands it to the native window
            // object first and then to the widget. That does no harm, as the test asks only
            // whether the count is zero.
            ++inputs;
            break;
        default:
            break;
        }
        // False lets the event go on to its receiver, so watching does not change what happens.
        return false;
    }

private:
    Form1& m_form;
};

TEST_F(WindowTest, StaysResponsiveWhileALargePictureLoadsAndHoldsOffInput)
{
    // Of the load's ticks, those before the busy pointer may show and those
    // by which it shows (the loader checks its clock between rounds of events).
    constexpr qint64 kNotYetMs = 140;
    // Ticks from 140 up to 199 ms are not judged either way, which leaves room for the moment at
    // which the loader looks at its clock.
    constexpr qint64 kShownByMs = 200;
    constexpr int kTickMs = 20;

    Form1 f;
    startWithPicture(f);
    // A hidden window gets no paint events, and queueClick needs its target in a shown window.
    f.show();
    QCoreApplication::processEvents();
    const WindowState before = windowState(f);
    // Noise as a progressive JPEG of the best quality, of about 32 MB: every
    // scan of it goes over the whole picture again.
    const QString large = path(QStringLiteral("large.jpg"));
    {
        QImageWriter writer(large, "jpeg");
        writer.setQuality(100);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noise(4800, 4800))) << writer.errorString().toStdString();
    }
    // 4 << 20 is 4,194,304 bytes, a floor well below the size expected. A file under it would be
    // read too quickly for the timing below to mean anything.
    ASSERT_GE(QFileInfo(large).size(), qint64{4} << 20);
    // A pointer left over from earlier would make the first ticks look busy.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    int clicks = 0;
    int clicksWhileLoading = 0;
    LoadWatch watch(f);
    // Connected beside the window's own handler. It shows whether the button was really clicked,
    // while watch.inputs shows whether raw mouse or key events got through.
    QObject::connect(controls(f).Command5[1], &QPushButton::clicked, [&] {
        ++clicks;
        clicksWhileLoading += watch.loading ? 1 : 0;
    });
    struct Tick {
        qint64 ms;
        bool busy;
    };
    std::vector<Tick> ticks;
    QElapsedTimer clock;
    QTimer timer;
    timer.setInterval(kTickMs);
    // The drop is handled in one long call, so this slot can run only when the loader turns the
    // event loop in the middle of its work. Each recorded tick is proof of such a turn.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!watch.loading)
            return;
        // Null as long as no override pointer is set, hence the check before shape() is read.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        ticks.push_back({clock.elapsed(), cursor != nullptr && cursor->shape() == Qt::BusyCursor});
        // True on the first tick alone, so exactly one click is queued, at a moment when the load
        // is certainly under way.
        if (ticks.size() == 1)
            test::queueClick(controls(f).Command5[1]); // 「作成」 beside the shrunk view
        // Marks the window for repainting at each tick; otherwise there might be nothing to paint,
        // and watch.paints could stay zero in a window that responds well.
        f.update();
    });
    timer.start();

    watch.loading = true;
    // dropFiles returns when the load is over, so the clock measures the whole load, and each
    // tick's time counts from the start of the drop.
    clock.start();
    dropFiles(&f, {large});
    const qint64 loadMs = clock.elapsed();
    watch.loading = false;
    timer.stop();

    EXPECT_TRUE(m_dialogs->messages().empty());
    // 200 + 2 * 20 = 240 ms, which leaves time for ticks at or after 200 ms. A quicker load could
    // not show whether the busy pointer appears, so it fails here with a hint.
    ASSERT_GE(loadMs, kShownByMs + 2 * kTickMs) << "the picture read too fast to tell; make it larger";
    ASSERT_GE(ticks.size(), 3u) << "the timer's events did not come while the picture loaded";
    EXPECT_GT(watch.paints, 0) << "the window did not repaint while the picture loaded";
    int shownTicks = 0;
    for (const Tick& tick : ticks) {
        if (tick.ms < kNotYetMs) {
            EXPECT_FALSE(tick.busy) << "busy pointer at " << tick.ms << " ms";
        }
        if (tick.ms >= kShownByMs) {
            EXPECT_TRUE(tick.busy) << "no busy pointer at " << tick.ms << " ms";
            ++shownTicks;
        }
    }
    // Without this, a run that had no tick at or after 200 ms would pass without the busy pointer
    // ever having been checked.
    EXPECT_GT(shownTicks, 0);
    // The click waited: no handler ran in the middle of the one that loads.
    EXPECT_EQ(watch.inputs, 0);
    EXPECT_EQ(clicksWhileLoading, 0);
    EXPECT_EQ(clicks, 0);

    // The load ends as any other: the picture is shown, icon making starts
    // afresh, the pointers are the window's own again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    expectReset(f);
    // The crop view held solid red before, so noise in it means that the new picture arrived.
    EXPECT_NE(windowState(f).crop, before.crop);

    // Then the click that waited is handled, on the picture that came in: it
    // makes the icon of the new shrunk view.
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    // expectReset found no icon a few lines above, so this one can only come from the click that
    // waited.
    EXPECT_NE(controls(f).Frame1->MouseIcon().Handle(), 0u);
}

// A second picture dropped while a large one loads waits like a click: the
// load ends as if alone, and then the dropped picture is read and shown.
TEST_F(WindowTest, ADropWhileALargePictureLoadsWaitsForIt)
{
    Form1 f;
    startWithPicture(f);
    f.show();
    QCoreApplication::processEvents();
    const QString large = path(QStringLiteral("large.jpg"));
    {
        QImageWriter writer(large, "jpeg");
        writer.setQuality(100);
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noise(4800, 4800))) << writer.errorString().toStdString();
    }
    const QString second = path(QStringLiteral("second.png"));
    // No other picture in this test measures 40 x 30, so the size alone tells which one is shown.
    QImage secondImage(40, 30, QImage::Format_RGB32);
    secondImage.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(secondImage.save(second));

    bool loading = false;
    bool dropped = false;
    std::vector<QSize> shownWhileLoading;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!loading)
            return;
        if (!dropped) {
            // Set before the call, so that a tick arriving during systemDrop would not drop the
            // file a second time.
            dropped = true;
            test::systemDrop(&f, {second});
        }
        // The first entry is taken right after the drop was handed over, so a drop handled on the
        // spot would already show up in it as 40 x 30.
        shownWhileLoading.push_back(controls(f).Picture2[0]->Picture().image().size());
    });
    timer.start();
    loading = true;
    dropFiles(&f, {large});
    loading = false;
    timer.stop();

    ASSERT_TRUE(dropped) << "the timer's events did not come while the picture loaded";
    EXPECT_TRUE(m_dialogs->messages().empty());
    // Read before the event loop turns again, so the drop that waits has had no chance to run
    // since the load ended.
    EXPECT_EQ(controls(f).Picture2[0]->Picture().image().size(), QSize(4800, 4800))
        << "the drop was handled in the middle of the load";
    for (const QSize& size : shownWhileLoading)
        EXPECT_NE(size, secondImage.size()) << "the dropped picture was shown while the first loaded";

    // Then the drop that waited is handled: its picture is the one shown.
    QElapsedTimer waited;
    waited.start();
    // The waiting drop runs in some later turn of the loop. The wait ends as soon as the size
    // changes, or after 5 seconds, in which case the comparison below fails.
    while (controls(f).Picture2[0]->Picture().image().size() != secondImage.size() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // QImage's == also compares the format, and the loaded picture is ARGB32, hence the
    // conversion. PNG is lossless, so the pixels must match exactly.
    EXPECT_EQ(controls(f).Picture2[0]->Picture().image(), secondImage.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(m_dialogs->messages().empty());
}

// ---------------------------------------------------------------------------
// The program, from its command line

TEST(WindowProgram, PrintsNothingForPicturesThatLoad)
{
    // Pictures whose decoders have something to say, all of which load: a PNG
    // whose sRGB-sized profile libpng takes for an edited sRGB one, a TIFF
    // with a tag libtiff does not know, and a JPEG XL file.
    QTemporaryDir dir;
    // This test uses no fixture: the program runs in a process of its own, where the scripted
    // dialogs and the test's clipboard settings have no effect.
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("edited-srgb.png"));
    const QString tiff = dir.filePath(QStringLiteral("tag.tif"));
    QProcess pillow;
    // Python passes what follows the script as sys.argv[1] and sys.argv[2], so the order of the
    // last two arguments matters: first the TIFF, then the PNG.
    pillow.start(
        QStringLiteral(MOZARIO_PYTHON_PIL),
        {QStringLiteral("-c"),
         QStringLiteral("import struct, sys; from PIL import Image\n"
                        "i = Image.new('RGB', (40, 30), (200, 40, 30))\n"
                        "i.save(sys.argv[1], tiffinfo={65000: 'x'})\n"
                        // A matrix profile grown to the 3144 bytes of the common
                        // sRGB profile, with its rendering intent and no ID.
                        "p = bytearray(open('/usr/share/color/icc/compatibleWithAdobeRGB1998.icc', 'rb').read())\n"
                        "p += bytes(3144 - len(p)); p[0:4] = struct.pack('>I', 3144)\n"
                        "p[64:68] = bytes(4); p[84:100] = bytes(16)\n"
                        "i.save(sys.argv[2], icc_profile=bytes(p))\n"),
         tiff, png});
    // Also false when the interpreter could not be started or took longer than a minute.
    ASSERT_TRUE(pillow.waitForFinished(60000));
    // The script fails here as well when the colour profile it opens is not installed.
    ASSERT_EQ(pillow.exitCode(), 0) << pillow.readAllStandardError().toStdString();
    const QByteArray jxlBytes = test::jxlLossless(filePicture());
    // jxlLossless gives an empty array when the encoder failed.
    ASSERT_FALSE(jxlBytes.isEmpty());
    const QString jxl = dir.filePath(QStringLiteral("p.jxl"));
    ASSERT_TRUE(test::writeFile(jxl, jxlBytes));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Qt checks this folder and prints a warning when it is open to others than the owner, and
    // such a line would spoil the check for empty output.
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    const auto errorOutput = [&](const QString& picture, bool debug) {
        // Starts from the test's own environment and then fixes the variables that bear on the
        // output, so that the shell running the tests does not decide the result.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Inherited rules could switch on log messages of Qt that have nothing to do with the
        // decoders.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        // The variable is removed in the quiet case and not just left unset, since it may be
        // inherited.
        if (debug)
            environment.insert(QStringLiteral("MOZARIO_DEBUG_DECODERS"), QStringLiteral("1"));
        else
            environment.remove(QStringLiteral("MOZARIO_DEBUG_DECODERS"));
        const test::IdleRun run = test::runUntilIdle(QStringLiteral(MOZARIO_EXECUTABLE), {picture}, environment);
        // Empty output alone would prove little: a program that ended early may have printed
        // nothing either. Going idle shows that the window was still open with its work done.
        EXPECT_TRUE(run.wentIdle) << "the window ended by itself or never settled: " << run.errorOutput.toStdString();
        return run.errorOutput;
    };
    for (const QString& picture : {png, tiff, jxl}) {
        SCOPED_TRACE(picture.toStdString());
        const QString quiet = errorOutput(picture, false);
        EXPECT_TRUE(quiet.isEmpty()) << quiet.toStdString();
    }
    // The same program shows them when asked to.
    const QString pngLoud = errorOutput(png, true);
    // Together with the check for tiff, this shows that the quiet runs were silent because the
    // messages were held back, not because the two files gave the decoders nothing to say.
    EXPECT_TRUE(pngLoud.contains(QLatin1String("libpng warning: iCCP"))) << pngLoud.toStdString();
    const QString tiffLoud = errorOutput(tiff, true);
    EXPECT_TRUE(tiffLoud.contains(QLatin1String("libtiff"))) << tiffLoud.toStdString();
}

// ---------------------------------------------------------------------------
// Every event reaches its handler

struct WiringRow {
    // Each row acts on a control as a user would and then looks for an effect of its handler, so a
    // lost connection fails under the row's name.
    const char* name;
    std::function<void(Form1&, test::ScriptedDialogs&)> act;
    std::function<void(Form1&)> check;
};

TEST_F(WindowTest, EachControlEventRunsItsHandler)
{
    // The 256-colour file that saveIco writes now, and the one of view
    // `index`'s pixels with the light grey of a freshly shown picture.
    const QString probe = path(QStringLiteral("probe.ico"));
    const auto savedIco = [&probe](Form1& f) {
        f.saveIco(probe);
        return test::readFile(probe);
    };
    const auto viewIco = [](const Form1& f, std::size_t index) {
        // Builds the file to expect straight from the pixels of one view, without the window's own
        // icon state. Index 0 is the crop view and 1 the shrunk one.
        return making::ico256Bytes(making::readGrid(controls(f).Picture2[index]->surface()), kLightGrey,
                                   fixedPalette());
    };
    const QString saved256 = path(QStringLiteral("i256.ico"));
    const QString saved16 = path(QStringLiteral("i16.ico"));
    const std::vector<WiringRow> rows{
        {"Command2 arms pick mode", [](Form1& f, auto&) { controls(f).Command2->click(); },
         [](Form1& f) { EXPECT_EQ(controls(f).Picture1->MousePointer(), platform::vbCustom); }},
        {"a click on the swatch switches the transparency",
         [](Form1& f, auto&) {
             // The point lies in both labels: Label2 covers x 108 to 132 and y 12 to 36, Label1 x
             // 112 to 128 and y 16 to 32. childAt gives the topmost, so the click goes to Label2,
             // as it would under a real mouse.
             const QPoint at(120, 24);
             QWidget* hit = f.childAt(at);
             ASSERT_NE(hit, nullptr);
             // Mouse events carry positions within their receiver: (120, 24) in the window is (12,
             // 12) in Label2, which starts at (108, 12).
             const QPointF local = hit->mapFrom(&f, QPointF(at));
             // The picture just loaded left the caption empty, so a single press and release has
             // to bring the "×" back.
             sendMouse(hit, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
             sendMouse(hit, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
         },
         [](Form1& f) { EXPECT_EQ(controls(f).Label2->Caption(), QStringLiteral("×")); }},
        {"a move over the zoom view gives the window its default pointer",
         [](Form1& f, auto&) {
             // The pointer is already the default one after a load, so it is changed first;
             // otherwise the move would have no visible effect.
             f.setMousePointer(platform::vbCustom);
             sendMouse(controls(f).Picture1, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::NoButton);
         },
         [](Form1& f) { EXPECT_EQ(f.MousePointer(), platform::vbDefault); }},
        {"a release on the zoom view in pick mode picks the colour",
         [](Form1& f, auto&) {
             // Picking works only in pick mode, so Command2 comes first. At six pixels a unit,
             // (20, 20) lies around unit 3, far to the left of the change to yellow at unit 16.
             controls(f).Command2->click();
             sendMouse(controls(f).Picture1, QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
         },
         [](Form1& f) { EXPECT_EQ(controls(f).Label1->BackColor(), kBlue); }},
        {"Command5(1) makes the icon from the shrunk view", [](Form1& f, auto&) { controls(f).Command5[1]->click(); },
         [&](Form1& f) {
             // The saved bytes tell which view the icon was made from, since the loop below makes
             // sure that the two views give different files.
             EXPECT_EQ(savedIco(f), viewIco(f, 1));
             EXPECT_NE(controls(f).Frame1->MouseIcon().Handle(), 0u);
         }},
        {"Command5(0) makes the icon from the crop view",
         [](Form1& f, auto&) {
             // Makes the other icon first, so the second click has to replace it; an icon left
             // from the shrunk view would fail the comparison.
             controls(f).Command5[1]->click();
             controls(f).Command5[0]->click();
         },
         [&](Form1& f) {
             EXPECT_EQ(savedIco(f), viewIco(f, 0));
             EXPECT_NE(controls(f).Frame1->MouseIcon().Handle(), 0u);
         }},
        {"Command4(0) saves with 256 colours",
         [&](Form1& f, test::ScriptedDialogs& d) {
             // An icon is made first, and the path is queued before the click that opens the
             // dialog. The size checked afterwards adds up for a 32 x 32 icon: 22 bytes of
             // directory, 40 of bitmap header, 256 * 4 of colours, 32 * 32 of pixels and 32 * 4 of
             // mask make 2238.
             controls(f).Command5[0]->click();
             d.answerFile(saved256);
             controls(f).Command4[0]->click();
         },
         [&](Form1&) { EXPECT_EQ(QFileInfo(saved256).size(), 2238); }},
        {"Command4(1) saves with 16 colours",
         [&](Form1& f, test::ScriptedDialogs& d) {
             controls(f).Command5[0]->click();
             d.answerFile(saved16);
             controls(f).Command4[1]->click();
         },
         [&](Form1&) {
             // Needed beside the size check, because QFileInfo gives size 0 for a missing file,
             // and 0 also differs from 2238.
             EXPECT_TRUE(QFileInfo::exists(saved16));
             EXPECT_NE(QFileInfo(saved16).size(), 2238);
         }},
        {"Command3 asks for the check area's colour",
         [](Form1& f, test::ScriptedDialogs& d) {
             d.answerColor(kOrange);
             controls(f).Command3->click();
         },
         [](Form1& f) { EXPECT_EQ(controls(f).Frame1->BackColor(), kOrange); }},
    };
    // Left half blue, right half yellow, larger than the views: the crop
    // view is all blue, the shrunk view shows both halves.
    const QString file
        = save(QStringLiteral("p.png"),
               makeImage(64, 64, [](int x, int) { return imaging::rgbFromColorValue(x < 32 ? kBlue : kYellow); }));
    for (const WiringRow& row : rows) {
        SCOPED_TRACE(row.name);
        Form1 f;
        f.Form_Load();
        f.Picture1_OLEDragDrop(platform::DataObject({file}), 1, 0, 0, 0, 0);
        // If both views gave the same file, the two Command5 rows could not tell one from the
        // other.
        ASSERT_NE(viewIco(f, 0), viewIco(f, 1));
        row.act(f, *m_dialogs);
        row.check(f);
        // The rows share one script, so an answer left over here would be taken by a dialog of the
        // next row.
        EXPECT_EQ(m_dialogs->pendingAnswers(), 0);
        EXPECT_TRUE(m_dialogs->messages().empty());
        // The record is shared by the rows too; cleared here, it lets the message check above
        // speak for one row alone.
        m_dialogs->clearRequests();
    }
}

// ---------------------------------------------------------------------------
// What the window looks like

// A small landscape for the picture shown.
QImage landscape()
{
    // A new QImage holds undefined pixels. The sky fills rows 0 to 63 and the ground rows 64 to
    // 95, so together they cover all of it.
    QImage image(96, 96, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(40, 110, 220));
    sky.setColorAt(1, QColor(170, 210, 250));
    painter.fillRect(0, 0, 96, 64, sky);
    painter.fillRect(0, 64, 96, 32, QColor(60, 150, 60));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QPointF(66, 28), 14, 14);
    painter.setBrush(QColor(120, 80, 40));
    painter.drawRect(18, 44, 8, 24);
    painter.setBrush(QColor(30, 110, 40));
    painter.drawEllipse(QPointF(22, 38), 14, 12);
    // The painter has to let go of the image before the return, which may move the image away
    // while the painter still exists.
    painter.end();
    return image;
}

TEST_F(WindowTest, TheWindowPaintsWhatItsViewsHold)
{
    Form1 f;
    f.Form_Load();
    f.Picture1_OLEDragDrop(platform::DataObject({save(QStringLiteral("landscape.png"), landscape())}), 1, 0, 0, 0, 0);
    f.show();
    QCoreApplication::processEvents();

    const QImage shot = f.grab().toImage();
    ASSERT_EQ(shot.size() / shot.devicePixelRatio(), QSize(417, 209));
    // At a ratio of 1 a pixel of the shot is one unit of widget geometry, which the position
    // computed below relies on.
    ASSERT_EQ(shot.devicePixelRatio(), 1.0);
    for (const platform::PictureBox* view : {controls(f).Picture2[0], controls(f).Picture2[1], controls(f).Picture1}) {
        const int unit = view->surface().unitPixels();
        // Four cells spread over each view. In the zoom view, which starts at (216, 8), cell (5,
        // 20) lies 5 * 6 = 30 pixels right and 20 * 6 = 120 down from the inner corner of the
        // border; in the small views the same cell is 5 right and 20 down.
        for (const QPoint cell : {QPoint(0, 0), QPoint(5, 20), QPoint(31, 31), QPoint(16, 8)}) {
            // Point reads the first pixel of a unit.
            const QPoint at = view->geometry().topLeft()
                + QPoint(platform::PictureBox::kBorder, platform::PictureBox::kBorder) + cell * unit;
            // The shot gives a QRgb and Point a ColorValue, whose red and blue bytes are swapped,
            // so one must be converted. Equality shows that the paint event draws what the view's
            // surface holds.
            EXPECT_EQ(imaging::colorValueFromRgb(shot.pixel(at)),
                      view->Point(static_cast<float>(cell.x()), static_cast<float>(cell.y())))
                << "cell (" << cell.x() << ", " << cell.y() << ") of the view at " << view->x() << ", " << view->y();
        }
    }

    // When the variable names a file, the shot is also saved there as a PNG. Unset, qgetenv gives
    // an empty array and the test writes no screenshot.
    const QByteArray out = qgetenv("MOZARIO_WINDOW_SCREENSHOT");
    if (!out.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out), "PNG"));
    }
}

} // namespace
} // namespace mozario
