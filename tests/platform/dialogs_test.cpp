/*
 * Checks the dialog layer without opening a dialog for the user: the filter and extension helpers,
 * CommonDialog, MsgBox and the scripted backend that stands in for real dialogs. ScopedDialogs
 * installs that backend for its lifetime; a test queues answers first, then shows dialogs, then
 * reads back the recorded requests. Further tests turn to the scripted backend itself, whose own
 * failures are caught with EXPECT_NONFATAL_FAILURE. The last test builds Qt's own dialog widgets
 * to read their translated button texts.
 */
#include "imaging/failure.h"
#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace mozario::platform {
namespace {
using imaging::Failure;

using test::ScopedDialogs;
using test::ScriptedDialogs;

// Filter strings alternate description and patterns, separated by bars; several patterns within
// one part are separated by semicolons.
const QString kIconFilter = QStringLiteral("アイコン|*.ico|すべてのファイル|*.*");
const QString kPictureFilter
    = QStringLiteral("画像ファイル|*.jpg;*.jpeg;*.jpe;*.bmp;*.gif;*.psd;*.png;*.ico|すべてのファイル|*.*");

// Parts are taken in pairs, and a pair without patterns yields no entry. In the row with blanks,
// the first pair has an empty pattern part and vanishes, while the second is trimmed to one clean
// entry. Empty patterns between or after semicolons are skipped, and an empty description is
// replaced by the pattern text.
TEST(NameFilters, FromFilterStrings)
{
    const struct {
        QString filter;
        QStringList expected;
    } cases[] = {
        {kIconFilter, {"アイコン (*.ico)", "すべてのファイル (*.*)"}},
        {kPictureFilter, {"画像ファイル (*.jpg *.jpeg *.jpe *.bmp *.gif *.psd *.png *.ico)", "すべてのファイル (*.*)"}},
        {"", {}},
        {"画像|*.png;;*.gif;", {"画像 (*.png *.gif)"}},
        {"画像|*.png|残り", {"画像 (*.png)"}}, // a description without patterns
        {"空|| 名無し | *.bmp ", {"名無し (*.bmp)"}},
        {"|*.ico", {"*.ico (*.ico)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mozario::platform::nameFiltersFromFilter(c.filter), c.expected) << c.filter.toStdString();
}

// Only the last path component decides: the dot in "dir.x/a" belongs to the folder, so the name
// still gets its extension. The extension may come with or without its dot and yields a single one
// either way. An empty path and a path ending in a slash have no name to extend and stay as they
// are.
TEST(DefaultExtension, AppendedOnlyToANameWithoutExtension)
{
    const struct {
        QString path;
        QString ext;
        QString expected;
    } cases[] = {
        {"a", "ico", "a.ico"},
        {"a.png", "ico", "a.png"},
        {"dir.x/a", "ico", "dir.x/a.ico"},
        {"/tmp/dir.x/名称未設定", "ico", "/tmp/dir.x/名称未設定.ico"},
        {"/tmp/a.b.c", "ico", "/tmp/a.b.c"},
        {"a", ".ico", "a.ico"},
        {"a", "", "a"},
        {"", "ico", ""},
        {"/tmp/dir/", "ico", "/tmp/dir/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mozario::platform::withDefaultExtension(c.path, c.ext), c.expected)
            << c.path.toStdString() << " + " << c.ext.toStdString();
    }
}

TEST(CommonDialogTest, RequestsCarryThePropertiesAndChoicesLandInThem)
{
    ScopedDialogs dialogs;
    CommonDialog dialog;
    dialog.setFilter(kIconFilter);
    dialog.setDefaultExt("ico");
    dialog.setFlags(mozario::platform::cdlOFNOverwritePrompt);
    dialog.setFileName("名称未設定");
    // The scripted answer has no extension, so the ".ico" expected below must come from the
    // default extension set above.
    dialogs->answerFile("/tmp/out/名称未設定");
    dialog.ShowSave();
    EXPECT_EQ(dialog.FileName(), "/tmp/out/名称未設定.ico");

    dialog.setFilter(kPictureFilter);
    dialogs->answerFile("/tmp/in/photo.jpg");
    dialog.ShowOpen();
    EXPECT_EQ(dialog.FileName(), "/tmp/in/photo.jpg");

    const auto requests = dialogs->fileRequests();
    // The elements are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].mode, FileDialogRequest::Mode::Save);
    EXPECT_EQ(requests[0].filter, kIconFilter);
    EXPECT_EQ(requests[0].defaultExt, "ico");
    EXPECT_EQ(requests[0].fileName, "名称未設定");
    EXPECT_EQ(requests[0].flags, 2);
    EXPECT_EQ(requests[1].mode, FileDialogRequest::Mode::Open);
    EXPECT_EQ(requests[1].filter, kPictureFilter);
    // The name proposed to the open dialog is the path chosen before.
    EXPECT_EQ(requests[1].fileName, "/tmp/out/名称未設定.ico");
}

TEST(CommonDialogTest, ChosenColourLandsInColor)
{
    ScopedDialogs dialogs;
    CommonDialog dialog;
    dialog.setFlags(mozario::platform::cdlCCFullOpen);
    // The colour set beforehand travels in the request as the starting colour, and the answer then
    // replaces it in the property. Two different values keep the directions apart.
    dialog.setColor(0x00C0C0C0);
    dialogs->answerColor(0x00123456);
    dialog.ShowColor();
    EXPECT_EQ(dialog.Color(), 0x00123456);
    const auto requests = dialogs->colorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].color, 0x00C0C0C0);
    EXPECT_EQ(requests[0].flags, 2);
}

TEST(CommonDialogTest, CancelFailsOnlyWithCancelError)
{
    enum class Show { Open, Save, Color };
    // Runs all six combinations of the error setting and the kind of dialog. Each gets its own
    // backend and dialog, so that no answer or property carries over from the one before.
    for (const bool cancelError : {true, false}) {
        for (const Show show : {Show::Open, Show::Save, Show::Color}) {
            SCOPED_TRACE(testing::Message() << "CancelError " << cancelError << ", dialog " << static_cast<int>(show));
            ScopedDialogs dialogs;
            CommonDialog dialog;
            dialog.setCancelError(cancelError);
            dialog.setDefaultExt("ico");
            dialog.setFileName("before");
            dialog.setColor(0x00010203);
            dialogs->answerCancel();
            // Stays false unless a Failure arrives, so one comparison after the switch covers both
            // settings: a cancel must throw with CancelError on and return quietly with it off.
            bool cancelled = false;
            try {
                switch (show) {
                case Show::Open:
                    dialog.ShowOpen();
                    break;
                case Show::Save:
                    dialog.ShowSave();
                    break;
                case Show::Color:
                    dialog.ShowColor();
                    break;
                }
            } catch (const Failure& error) {
                cancelled = error.cancelled();
                EXPECT_FALSE(error.reason().isEmpty());
            }
            EXPECT_EQ(cancelled, cancelError);
            // Cancelling leaves the properties untouched. The default extension is set as well, so
            // this also shows that "before" does not become "before.ico".
            EXPECT_EQ(dialog.FileName(), "before");
            EXPECT_EQ(dialog.Color(), 0x00010203);
        }
    }
}

TEST(MsgBoxTest, RecordsTextStyleAndTitle)
{
    ScopedDialogs dialogs;
    const QString text = QStringLiteral("アイコンが作成されてませんよ。\r\n作成ボタンを押してね。");
    mozario::platform::MsgBox(text, mozario::platform::vbExclamation, QStringLiteral("モザリオ"));
    mozario::platform::MsgBox(QStringLiteral("ファイルが不正です。"));
    // The first call passes a style and a title, the second relies on the defaults. The record
    // keeps an omitted title as an empty optional, distinct from a given one, and the line break
    // in the text arrives unchanged.
    const auto messages = dialogs->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, text);
    EXPECT_EQ(messages[0].style, 48);
    EXPECT_EQ(messages[0].title, std::optional<QString>(QStringLiteral("モザリオ")));
    EXPECT_EQ(messages[1].text, "ファイルが不正です。");
    EXPECT_EQ(messages[1].style, 0);
    EXPECT_FALSE(messages[1].title.has_value());
    EXPECT_EQ(mozario::platform::applicationTitle(), "モザリオ");
}

TEST(ScriptedDialogsTest, KeepsTheOrderOfAllRequests)
{
    ScopedDialogs dialogs;
    CommonDialog dialog;
    // Answers are used up in the order they are queued, so the colour has to come first to match
    // ShowColor(). The message box between the two dialogs takes no answer from the queue but is
    // still recorded in its place.
    dialogs->answerColor(1);
    dialogs->answerFile("/a");
    dialog.ShowColor();
    mozario::platform::MsgBox("m");
    dialog.ShowSave();
    const auto& requests = dialogs->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ColorDialogRequest>(requests[0]));
    EXPECT_TRUE(std::holds_alternative<MessageRequest>(requests[1]));
    EXPECT_TRUE(std::holds_alternative<FileDialogRequest>(requests[2]));
}

TEST(ScriptedDialogsTest, UnscriptedOrMismatchedDialogsFailAndCancel)
{
    // This backend is called directly and is not installed, so the test controls each call and can
    // look at the queue afterwards.
    ScriptedDialogs dialogs;
    // Starts with a value, so that an empty optional afterwards proves the call returned a cancel.
    std::optional<QString> file = QString("unset");
    EXPECT_NONFATAL_FAILURE(file = dialogs.fileDialog({}, nullptr), "no answer was scripted");
    EXPECT_FALSE(file.has_value());

    // An answer of the wrong kind is consumed by the mismatched call, not kept for a later one.
    // That is why nothing is pending at the end, while all three calls are still recorded as
    // requests.
    dialogs.answerColor(5);
    EXPECT_NONFATAL_FAILURE(file = dialogs.fileDialog({}, nullptr), "answer is a colour");
    EXPECT_FALSE(file.has_value());

    dialogs.answerFile("/a");
    std::optional<mozario::ColorValue> color = 7;
    EXPECT_NONFATAL_FAILURE(color = dialogs.colorDialog({}, nullptr), "answer is a file path");
    EXPECT_FALSE(color.has_value());
    EXPECT_EQ(dialogs.pendingAnswers(), 0);
    EXPECT_EQ(dialogs.requests().size(), 3u);
}

TEST(ScriptedDialogsTest, ScopeRestoresThePreviousBackendAndReportsUnusedAnswers)
{
    mozario::platform::DialogBackend* before = &mozario::platform::dialogBackend();
    // The scope has to end inside the macro, because the unused answer is reported when
    // ScopedDialogs is destroyed. The macro expects exactly one failure, so a failing EXPECT_NE in
    // the block would be noticed too.
    EXPECT_NONFATAL_FAILURE(
        {
            ScopedDialogs dialogs;
            EXPECT_NE(&mozario::platform::dialogBackend(), before);
            dialogs->answerCancel();
        },
        "never used");
    EXPECT_EQ(&mozario::platform::dialogBackend(), before);
}

// The translation installed at start puts Qt's own dialogs into Japanese.
QString withoutMnemonic(QString text)
{
    // Japanese button texts carry the shortcut as a suffix, so "保存(&S)" becomes "保存". The
    // bracketed form must go first: with the ampersand already removed, the pattern would no
    // longer match and "(S)" would remain.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(u'&');
    return text;
}

TEST(JapaneseDialogs, ButtonsOfQtDialogsReadJapanese)
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Cancel)->text()), "キャンセル");

    QFileDialog fileDialog;
    // A native dialog has no Qt child widgets, so without this option findChild() could not be
    // relied on to find the button box. The save mode below is what gives the box its Save button.
    fileDialog.setOption(QFileDialog::DontUseNativeDialog, true);
    fileDialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* buttons = fileDialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Save), nullptr);
    EXPECT_EQ(withoutMnemonic(buttons->button(QDialogButtonBox::Save)->text()), "保存");
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(withoutMnemonic(buttons->button(QDialogButtonBox::Cancel)->text()), "キャンセル");
}

} // namespace
} // namespace mozario::platform
