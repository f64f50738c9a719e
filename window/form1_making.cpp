// Icon making: the transparent colour (MaskColor, the "×" label, picks on the
// zoom view), the two "作成" buttons with the check area's background, and the
// two save commands with saveIco.
#include "window/form1.h"

#include "imaging/failure.h"
#include "imaging/files.h"
#include "imaging/icon16.h"
#include "imaging/loader.h"
#include "imaging/product.h"
#include "making/iconmaking.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mozario {

namespace {

// The file that a save could not write: its path and why, for the user.
void tellSaveFailed(QWidget* parent, const QString& path, const imaging::Failure& error)
{
    platform::MsgBox(QStringLiteral("アイコンを保存できませんでした。\r\n") + path + QStringLiteral("\r\n")
                         + error.reason(),
                     platform::vbExclamation, kProductTitle.toString(), parent);
}

} // namespace

// MaskColor: transparency on, and pick mode armed with the dropper as the
// window's pointer until the mouse moves over the zoom view.
void Form1::Command2_Click()
{
    Label2->setCaption(QString());
    setMouseIcon(Picture1->MouseIcon());
    setMousePointer(platform::vbCustom);
    Picture1->setMousePointer(platform::vbCustom);
}

// The "×" over the swatch switches transparency; switching it off forgets the
// picked colour.
void Form1::Label2_Click()
{
    if (!Label2->Caption().isEmpty()) {
        Label2->setCaption(QString());
    } else {
        Label2->setCaption(QStringLiteral("×"));
        Label1->setBackColor(kLightGrey);
    }
}

void Form1::Picture1_MouseMove(int /*button*/, int /*shift*/, float /*x*/, float /*y*/)
{
    setMousePointer(platform::vbDefault);
}

// A release of any button while pick mode is armed ends it and takes the
// colour under the pointer. A release outside the drawing area reads no
// colour; the swatch then keeps the colour it had.
void Form1::Picture1_MouseUp(int /*button*/, int /*shift*/, float x, float y)
{
    if (Picture1->MousePointer() != platform::vbCustom)
        return;
    Picture1->setMousePointer(platform::vbDefault);
    const ColorValue color = Picture1->Point(x, y);
    if (color != kNoColor)
        Label1->setBackColor(color);
}

// 作成: the icon of view `index` with the transparency choice of this moment
// becomes the pointer over the check area.
void Form1::Command5_Click(int index)
{
    platform::PictureBox* view = Picture2[static_cast<std::size_t>(index)];
    if (view->Picture().Handle() == 0) {
        platform::MsgBox(QStringLiteral("イメージが設定されていませんよ。\r\n"
                                        "画像ファイルを開くか、クリップボードからペーストしてね。"),
                         platform::vbExclamation, kProductTitle.toString(), this);
        return;
    }
    std::optional<ColorValue> transparent;
    if (Label2->Caption().isEmpty())
        transparent = Label1->BackColor();
    Frame1->setMouseIcon(making::makeIcon(ImageList1, view->Image(), transparent));
    srcIndex = static_cast<std::uint8_t>(index);
    Frame1->setMousePointer(platform::vbCustom);
    Picture1->setMousePointer(platform::vbDefault);
}

// 背景の設定: the check area's background from the colour dialog; Cancel or
// any failure of the dialog changes nothing.
void Form1::Command3_Click()
{
    try {
        CommonDialog1.ShowColor();
        Frame1->setBackColor(CommonDialog1.Color());
    } catch (const imaging::Failure&) {
        return;
    }
}

// 256色で保存 (index 0) and 16色で保存 (index 1).
void Form1::Command4_Click(int index)
{
    if (Frame1->MouseIcon().Handle() == 0) {
        platform::MsgBox(QStringLiteral("アイコンが作成されてませんよ。\r\n作成ボタンを押してね。"),
                         platform::vbExclamation, kProductTitle.toString(), this);
        return;
    }
    CommonDialog1.setFilter(kIconFilter.toString());
    CommonDialog1.setDefaultExt(QStringLiteral("ico"));
    CommonDialog1.setFileName(QStringLiteral("名称未設定"));
    try {
        CommonDialog1.ShowSave();
    } catch (const imaging::Failure&) {
        return;
    }
    if (index == 1) {
        const imaging::Picture icon = Frame1->MouseIcon();
        const QString path = CommonDialog1.FileName();
        try {
            imaging::SavePicture(icon, path);
        } catch (const imaging::Failure& error) {
            tellSaveFailed(this, path, error);
            return;
        }
        Picture1->setMousePointer(platform::vbDefault);
        setMousePointer(platform::vbDefault);
        return;
    }
    const QString path = CommonDialog1.FileName();
    try {
        saveIco(path);
    } catch (const imaging::Failure& error) {
        tellSaveFailed(this, path, error);
    }
}

// The 256-colour file: the pixels of the view the icon was made from and the
// transparency choice, both as they are now.
void Form1::saveIco(const QString& path)
{
    const PixelGrid grid = making::readGrid(Picture2[srcIndex]->surface());
    std::optional<ColorValue> transparent;
    if (Label2->Caption().isEmpty())
        transparent = Label1->BackColor();
    imaging::writeFileAtomically(path, making::ico256Bytes(grid, transparent, palette));
}

} // namespace mozario
