// Start-up, the display of the current picture, and every way a picture
// comes in: the clipboard, the open dialog, drops and the command line. Also
// the boundary that keeps a failure of any handler out of Qt's event loop.
#include "imaging/reasons.h"
#include "window/form1.h"

#include "imaging/failure.h"
#include "imaging/product.h"
#include "making/iconmaking.h"
#include "platform/clipboard.h"
#include "platform/loadpicture.h"
#include "platform/startupcommand.h"

#include <QString>

#include <exception>
#include <new>

namespace mozario {

namespace {

// The crop view's side when its picture is larger than the view.
constexpr int kViewOuterSide = platform::PictureBox::outerSide(kIconSide, kIconUnitPixels);

} // namespace

void Form1::Form_Load()
{
    CommonDialog1.setFilter(kIconFilter.toString());
    CommonDialog1.setCancelError(true);
    CommonDialog1.setDefaultExt(QStringLiteral("ico"));
    CommonDialog1.setFlags(platform::cdlOFNOverwritePrompt);

    // A bitmap on the clipboard is shown at once. A failure while taking it is
    // told, and start-up goes on.
    guarded(QStringLiteral("起動時のクリップボードの読み込み"), [this] {
        if (platform::Clipboard::GetFormat(platform::Clipboard::vbCFBitmap)) {
            curPicture = platform::Clipboard::GetData();
            showPicture();
        }
    });

    buildPalette(palette);

    // The command line is one path in double quotes: the text less its first
    // and last character. Any failure from here on ends start-up quietly.
    try {
        const QString command = platform::Command();
        if (command.size() < 2)
            throw imaging::Failure(QStringLiteral("コマンドラインにファイル名がありません。"));
        curPicture = platform::LoadPicture(command.mid(1, command.size() - 2));
        showPicture();
    } catch (const imaging::Failure&) {
        return;
    }
}

// Shows curPicture in the three views and puts icon making back to its
// starting state: no icon, transparency on with light grey, no pick mode.
void Form1::showPicture()
{
    for (platform::PictureBox* view : Picture2)
        view->setPicture(curPicture);
    Picture2[1]->PaintPicture(curPicture, 0.0f, 0.0f, kViewUnits, kViewUnits);
    if (Picture2[0]->ScaleWidth() > kViewUnits)
        Picture2[0]->setWidth(kViewOuterSide);
    if (Picture2[0]->ScaleHeight() > kViewUnits)
        Picture2[0]->setHeight(kViewOuterSide);
    Picture1->Cls();
    Picture1->PaintPicture(curPicture, 0.0f, 0.0f, kViewUnits, kViewUnits);
    Frame1->setMouseIcon(platform::LoadPicture());
    Label1->setBackColor(kLightGrey);
    Label2->setCaption(QString());
    Picture1->setMousePointer(platform::vbDefault);
    setMousePointer(platform::vbDefault);
}

// PasteImage
void Form1::Command1_Click()
{
    if (platform::Clipboard::GetFormat(platform::Clipboard::vbCFBitmap)) {
        curPicture = platform::Clipboard::GetData();
        showPicture();
        return;
    }
    platform::MsgBox(QStringLiteral("クリップボードにグラフィックデータがありませんよ。"), platform::vbExclamation,
                     kProductTitle.toString(), this);
}

// OpenPicture: Cancel or a file that does not load ends it without a word.
void Form1::Command6_Click()
{
    try {
        CommonDialog1.setFilter(kPictureFilter.toString());
        CommonDialog1.ShowOpen();
        curPicture = platform::LoadPicture(CommonDialog1.FileName());
        showPicture();
    } catch (const imaging::Failure&) {
        return;
    }
}

void Form1::Form_OLEDragDrop(const platform::DataObject& dropped, int /*effect*/, int /*button*/, int /*shift*/,
                             float /*x*/, float /*y*/)
{
    loadDroppedFile(dropped);
}

void Form1::Picture1_OLEDragDrop(const platform::DataObject& dropped, int /*effect*/, int /*button*/, int /*shift*/,
                                 float /*x*/, float /*y*/)
{
    loadDroppedFile(dropped);
}

// Only the first dropped file is tried; anything that goes wrong with it is
// the one message, which carries no title of its own.
void Form1::loadDroppedFile(const platform::DataObject& dropped)
{
    try {
        curPicture = platform::LoadPicture(dropped.Files(1));
        showPicture();
    } catch (const imaging::Failure&) {
        platform::MsgBox(QStringLiteral("ファイルが不正です。"), platform::vbOKOnly, std::nullopt, this);
    }
}

void Form1::guarded(const QString& what, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const imaging::Failure& error) {
        reportFailure(what, error.reason());
    } catch (const std::bad_alloc&) {
        reportFailure(what, imaging::reasons::outOfMemory() + QStringLiteral("。"));
    } catch (const std::exception& error) {
        reportFailure(what,
                      QStringLiteral("予期しないエラーが起きました（%1）。").arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        reportFailure(what, QStringLiteral("原因のわからないエラーが起きました。"));
    }
}

void Form1::reportFailure(const QString& what, const QString& reason)
{
    const QString text = QStringLiteral("「%1」を最後まで実行できませんでした。\n%2").arg(what, reason);
    try {
        platform::MsgBox(text, platform::vbExclamation, kProductTitle.toString(), this);
    } catch (...) {
        // The message itself could not be shown; the window keeps running.
        return;
    }
}

} // namespace mozario
