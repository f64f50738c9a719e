// Form1: the program's one window and the owner of all of its state.
//
// Every piece of behaviour is one of the handlers below (named after the
// control and event that raise it) or one of the two procedures showPicture
// and saveIco. The controls hold the user's choices themselves: the swatch
// Label1's BackColor is the transparent colour, Label2's Caption ("" or "×")
// is the transparency switch, Picture1's MousePointer (99 or 0) is pick mode,
// and Frame1's MouseIcon is the created icon.
//
// The controls, by their names (each widget's objectName is its name, an
// element of a control array written Name_index):
//
//   name          objectName     role
//   Command1      Command1       「PasteImage」: the clipboard's picture
//   Command2      Command2       「MaskColor」: arms pick mode
//   Command3      Command3       「背景の設定」: the check area's background, inside Frame1
//   Command4(0)   Command4_0     「256色で保存」
//   Command4(1)   Command4_1     「16色で保存」
//   Command5(0)   Command5_0     「作成」 beside the crop view
//   Command5(1)   Command5_1     「作成」 beside the shrunk view
//   Command6      Command6       「OpenPicture」: the open dialog
//   Picture1      Picture1       the zoom view; picks the transparent colour, takes drops
//   Picture2(0)   Picture2_0     the crop view: the picture's top-left 32x32 pixels
//   Picture2(1)   Picture2_1     the shrunk view: the whole picture in 32x32
//   Label1        Label1         the transparent-colour swatch
//   Label2        Label2         the "×" over the swatch: the transparency switch
//   Frame1        Frame1         「CheckArea」: the created icon as its pointer
//   CommonDialog1 (no widget)    the open, save and colour dialogs
//   ImageList1    (no widget)    makes the icon from a view
#pragma once

#include "encoder/palette.h"
#include "imaging/imagelist.h"
#include "imaging/picture.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/pointer.h"

#include <QPushButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

namespace mozario {

class Form1 : public QWidget {
    Q_OBJECT
public:
    // What the platform calls (construction, the Load event, the handlers
    // through connect()), the one public procedure saveIco, and the
    // window's pointer.
    static constexpr int kClientWidth = 417;
    static constexpr int kClientHeight = 209;

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // The Load event: run once, after construction and before the window is
    // first shown.
    void Form_Load();

    // Writes the 256-colour icon of Picture2(srcIndex) to `path`.
    void saveIco(const QString& path);

    // The window's pointer.
    int MousePointer() const noexcept { return m_pointer.MousePointer(); }
    void setMousePointer(int kind) { m_pointer.setMousePointer(kind); }
    const imaging::Picture& MouseIcon() const noexcept { return m_pointer.MouseIcon(); }
    void setMouseIcon(const imaging::Picture& icon) { m_pointer.setMouseIcon(icon); }

    // Handlers.
    void Form_OLEDragDrop(const platform::DataObject& data, int effect, int button, int shift, float x, float y);
    void Picture1_OLEDragDrop(const platform::DataObject& data, int effect, int button, int shift, float x, float y);
    void Command1_Click(); // PasteImage
    void Command6_Click(); // OpenPicture
    void Command2_Click(); // MaskColor
    void Label2_Click();
    void Picture1_MouseMove(int button, int shift, float x, float y);
    void Picture1_MouseUp(int button, int shift, float x, float y);
    void Command5_Click(int index); // 作成
    void Command3_Click(); // 背景の設定
    void Command4_Click(int index); // 256色で保存, 16色で保存

private:
    // Controls (see the table above).
    QPushButton* Command1 = nullptr; // "PasteImage"
    QPushButton* Command2 = nullptr; // "MaskColor"
    QPushButton* Command3 = nullptr; // "背景の設定", inside Frame1
    std::array<QPushButton*, 2> Command4{}; // "256色で保存", "16色で保存"
    std::array<QPushButton*, 2> Command5{}; // "作成" beside Picture2(0), Picture2(1)
    QPushButton* Command6 = nullptr; // "OpenPicture"
    platform::PictureBox* Picture1 = nullptr; // the zoom view
    std::array<platform::PictureBox*, 2> Picture2{}; // the crop view, the shrunk view
    platform::Label* Label1 = nullptr; // the transparent-colour swatch
    platform::Label* Label2 = nullptr; // the "×" over the swatch
    platform::Frame* Frame1 = nullptr; // "CheckArea"
    platform::CommonDialog CommonDialog1;
    imaging::ImageList ImageList1;

    // Form-level variables.
    imaging::Picture curPicture;
    Palette palette; // palColors, palQuads
    std::uint8_t srcIndex = 0;

    void createControls();
    void connectHandlers();
    void showPicture();
    void loadDroppedFile(const platform::DataObject& data);

    // Runs a handler so that no exception ever reaches Qt's event loop: a
    // failure that the handler does not trap itself is told to the user,
    // naming `what` (the command or event) and the reason.
    void guarded(const QString& what, const std::function<void()>& handler);
    void reportFailure(const QString& what, const QString& reason);

    platform::PointerSettings m_pointer;
    platform::DropSite* m_dropSite = nullptr;
};

} // namespace mozario
