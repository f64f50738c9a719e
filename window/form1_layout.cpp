// The window itself: its controls with their places, captions, focus order
// and stacking, the window icon and pointers, and the wiring of every event to
// its handler.
#include "imaging/setup.h"
#include "window/form1.h"

#include "imaging/picture.h"
#include "imaging/product.h"
#include "making/iconmaking.h"
#include "platform/controls.h"
#include "platform/loadpicture.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// The embedded pictures live in this static library; their registration must
// be pulled in explicitly (once), and from outside any namespace.
static void initWindowResources()
{
    // A function-local static is initialised on the first call only, so constructing another Form1
    // does not register the resources again.
    static const bool registered = [] {
        Q_INIT_RESOURCE(mozario_window_resources);
        return true;
    }();
    // The variable exists only for the sake of its initialiser; this keeps the compiler from
    // warning that it is never read.
    Q_UNUSED(registered);
}

namespace mozario {

namespace {

// A ColorValue keeps red in its lowest byte, the reverse of a QRgb, where 0x0000FF would be blue.
constexpr ColorValue kRed = 0x0000FF;

QPushButton* makeButton(QWidget* parent, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    // Set explicitly so that a button takes focus by Tab as well as by click whatever the
    // platform's style prefers.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The dropper: 16-colour pixel art whose "None" pixels are the transparent
// ones, used as an icon-type picture so that they stay see-through.
imaging::Picture dropperPicture()
{
    const QImage art(QStringLiteral(":/mozario/dropper.xpm"));
    // The image is null when the resource is missing or cannot be decoded. The pointer then gets
    // the empty picture that showPicture also uses to clear Frame1's icon, and construction goes
    // on.
    if (art.isNull())
        return platform::LoadPicture();
    return imaging::Picture::fromImage(art, imaging::Picture::Type::Icon);
}

} // namespace

// CustomizeWindowHint switches off the default title bar hints, so only those listed apply: title,
// system menu, minimise and close, with no maximise button.
Form1::Form1(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      CommonDialog1(this),
      m_pointer(this)
{
    // Must come before the first use of a ":/mozario/" path: the window icon just below, and the
    // dropper that createControls loads.
    initWindowResources();
    setWindowTitle(kProductTitle.toString());
    setWindowIcon(QIcon(QStringLiteral(":/mozario/mozario.ico")));

    // Starts from a copy of the present palette so that only the Window role changes. The face
    // colour is a ColorValue and has to be converted before QColor can take it.
    QPalette face = QWidget::palette();
    face.setColor(QPalette::Window, QColor(imaging::rgbFromColorValue(imaging::defaultFaceColor())));
    setPalette(face);
    setAutoFillBackground(true);

    // Sizable: the client area starts at its designed size, and since nothing
    // lays the controls out they keep their places when it changes.
    resize(kClientWidth, kClientHeight);

    createControls();

    m_dropSite = new platform::DropSite(this);
    // Comes last because it connects signals of the controls and of m_dropSite, so all of them
    // must exist by now.
    connectHandlers();
}

Form1::~Form1() = default;

// Builds the controls, then names, places, stacks and chains them for Tab, and finally sets their
// looks. The order of creation matters only for parents: Frame1 has to exist before Command3 is
// put inside it. Stacking and Tab order are set afterwards from the placement table.
void Form1::createControls()
{
    Command4[1] = makeButton(this, QStringLiteral("16色で保存"));
    Command6 = makeButton(this, QStringLiteral("OpenPicture"));
    Command5[1] = makeButton(this, QStringLiteral("作成"));
    Command5[0] = makeButton(this, QStringLiteral("作成"));
    Picture2[1] = new platform::PictureBox(kIconSide, kIconUnitPixels, this);
    Frame1 = new platform::Frame(this);
    Frame1->setCaption(QStringLiteral("CheckArea"));
    Command3 = makeButton(Frame1, QStringLiteral("背景の設定"));
    Picture2[0] = new platform::PictureBox(kIconSide, kIconUnitPixels, this);
    Command4[0] = makeButton(this, QStringLiteral("256色で保存"));
    Command2 = makeButton(this, QStringLiteral("MaskColor"));
    Command1 = makeButton(this, QStringLiteral("PasteImage"));
    Picture1 = new platform::PictureBox(kIconSide, kZoomUnitPixels, this);
    Label2 = new platform::Label(this);
    // The window starts with the transparency switch off; showPicture clears the caption, which
    // turns it on with each new picture.
    Label2->setCaption(QStringLiteral("×"));
    Label1 = new platform::Label(this);
    Label1->setCaption(QString());

    // Each control answers to its name (form1.h).
    const std::vector<std::pair<QWidget*, const char*>> names{
        {Command1, "Command1"},      {Command2, "Command2"},      {Command3, "Command3"},
        {Command4[0], "Command4_0"}, {Command4[1], "Command4_1"}, {Command5[0], "Command5_0"},
        {Command5[1], "Command5_1"}, {Command6, "Command6"},      {Picture1, "Picture1"},
        {Picture2[0], "Picture2_0"}, {Picture2[1], "Picture2_1"}, {Label1, "Label1"},
        {Label2, "Label2"},          {Frame1, "Frame1"},
    };
    for (const auto& [control, name] : names)
        control->setObjectName(QString::fromLatin1(name));

    struct Placement {
        QWidget* control;
        QRect geometry; // in the parent's pixels
        int tabIndex; // -1: takes no focus
    };
    // The same side that showPicture gives back to Picture2[0] after a larger picture has
    // stretched it, so the two must stay equal.
    constexpr int view = platform::PictureBox::outerSide(kIconSide, kIconUnitPixels);
    constexpr int zoom = platform::PictureBox::outerSide(kIconSide, kZoomUnitPixels);
    // Stacking order from top to bottom.
    const std::vector<Placement> controls{
        {Command4[1], {8, 150, 97, 18}, 13},    {Command6, {8, 32, 97, 25}, 12},
        {Command5[1], {48, 112, 57, 33}, 10},   {Command5[0], {48, 64, 57, 33}, 9},
        {Picture2[1], {8, 112, view, view}, 8}, {Frame1, {112, 48, 97, 158}, -1},
        {Command3, {8, 127, 81, 25}, 11},       {Picture2[0], {8, 64, view, view}, 6},
        {Command4[0], {7, 170, 97, 37}, 5},     {Command2, {136, 8, 73, 33}, 2},
        {Command1, {8, 8, 97, 25}, 1},          {Picture1, {216, 8, zoom, zoom}, 0},
        {Label2, {108, 12, 25, 25}, -1},        {Label1, {112, 16, 17, 17}, -1},
    };

    // Places are relative to the parent: Command3 at (8, 127) inside Frame1 at (112, 48) appears
    // at (120, 175) in the window.
    for (const Placement& p : controls) {
        p.control->setGeometry(p.geometry);
        // A control with a tab index gets StrongFocus only if it had no focus policy at all; one
        // that already has a policy keeps it.
        if (p.tabIndex < 0)
            p.control->setFocusPolicy(Qt::NoFocus);
        else if (p.control->focusPolicy() == Qt::NoFocus)
            p.control->setFocusPolicy(Qt::StrongFocus);
    }
    // The later a sibling is raised, the higher it lies.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        it->control->raise();

    std::vector<Placement> focusOrder;
    std::copy_if(controls.begin(), controls.end(), std::back_inserter(focusOrder),
                 [](const Placement& p) { return p.tabIndex >= 0; });
    // Only the order of the indices counts, so the gaps at 3, 4 and 7 do no harm. They must stay
    // distinct, since std::sort does not keep equal elements in their listed order.
    std::sort(focusOrder.begin(), focusOrder.end(),
              [](const Placement& a, const Placement& b) { return a.tabIndex < b.tabIndex; });
    // Each call puts the second control right after the first, so the pairs must be linked in
    // ascending order: Picture1 (0), Command1 (1), Command2 (2), Command4[0] (5) and so on.
    for (std::size_t i = 1; i < focusOrder.size(); ++i)
        setTabOrder(focusOrder[i - 1].control, focusOrder[i].control);

    // The "×" over the swatch: red, on a see-through background, so that the
    // swatch colour shows around it.
    QFont mark = Label2->font();
    mark.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("Noto Sans CJK JP"),
                      QStringLiteral("Noto Sans JP"), QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic")});
    // Guides the choice of a substitute when none of the listed families is installed.
    mark.setStyleHint(QFont::SansSerif);
    mark.setPointSize(18);
    mark.setBold(true);
    Label2->setFont(mark);
    Label2->setForeColor(kRed);
    Label2->setTransparentBackground(true);
    Label2->setAlignment(Qt::AlignCenter);

    Label1->setSingleBorder(true);
    // Shown until the first picture arrives; showPicture then makes the swatch light grey.
    Label1->setBackColor(imaging::defaultFaceColor());
    Frame1->setBackColor(imaging::defaultFaceColor());

    Picture1->setOleDropModeManual();
    // Only stores the dropper; showPicture puts MousePointer back to the default without removing
    // it, so it need not be loaded again.
    Picture1->setMouseIcon(dropperPicture());
}

void Form1::connectHandlers()
{
    // The caption is read at the moment of the click, so a failure message names the button as the
    // user sees it.
    connect(Command1, &QPushButton::clicked, this, [this] { guarded(Command1->text(), [this] { Command1_Click(); }); });
    connect(Command6, &QPushButton::clicked, this, [this] { guarded(Command6->text(), [this] { Command6_Click(); }); });
    connect(Command2, &QPushButton::clicked, this, [this] { guarded(Command2->text(), [this] { Command2_Click(); }); });
    connect(Command3, &QPushButton::clicked, this, [this] { guarded(Command3->text(), [this] { Command3_Click(); }); });
    for (int index = 0; index < 2; ++index) {
        // Both forms of the number are captured by value, because the lambdas run long after the
        // loop has ended.
        const auto slot = static_cast<std::size_t>(index);
        connect(Command5[slot], &QPushButton::clicked, this,
                [this, index, slot] { guarded(Command5[slot]->text(), [this, index] { Command5_Click(index); }); });
        connect(Command4[slot], &QPushButton::clicked, this,
                [this, index, slot] { guarded(Command4[slot]->text(), [this, index] { Command4_Click(index); }); });
    }
    // Label2 spans 108 to 133 across and 12 to 37 down, covering the whole of Label1 and lying
    // above it, so a click on the swatch arrives here.
    connect(Label2, &platform::Label::clicked, this,
            [this] { guarded(QStringLiteral("透明色の切り替え"), [this] { Label2_Click(); }); });
    connect(Picture1, &platform::PictureBox::mouseMove, this, [this](int button, int shift, float x, float y) {
        // Capturing by reference is sound here because guarded runs the handler before it returns,
        // while the signal's arguments still exist.
        guarded(QStringLiteral("ズーム表示でのマウス移動"), [&] { Picture1_MouseMove(button, shift, x, y); });
    });
    connect(Picture1, &platform::PictureBox::mouseUp, this, [this](int button, int shift, float x, float y) {
        guarded(QStringLiteral("透明色の選択"), [&] { Picture1_MouseUp(button, shift, x, y); });
    });
    connect(Picture1, &platform::PictureBox::oleDragDrop, this,
            [this](const platform::DataObject& dropped, int effect, int button, int shift, float x, float y) {
                guarded(QStringLiteral("ファイルのドロップ"),
                        [&] { Picture1_OLEDragDrop(dropped, effect, button, shift, x, y); });
            });
    connect(
        m_dropSite, &platform::DropSite::dropped, this, [this](const platform::DataObject& dropped, QPointF position) {
            guarded(QStringLiteral("ファイルのドロップ"), [&] {
                // The signal carries only the data and the position, so the effect, button and
                // shift are fixed values; Form_OLEDragDrop ignores them and passes on the data
                // alone.
                Form_OLEDragDrop(dropped, 1, 0, 0, static_cast<float>(position.x()), static_cast<float>(position.y()));
            });
        });
}

} // namespace mozario
