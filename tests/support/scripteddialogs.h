// Scripted dialogs for tests: no test may open a real modal dialog (under the
// offscreen platform it would block forever), so tests replace the dialog
// backend with one that answers from a queue and records what was asked.
//
// Usage:
//
//     mozario::test::ScopedDialogs dialogs;      // installs a ScriptedDialogs
//     dialogs->answerFile("/tmp/x/a.png");          // next file dialog: this path
//     dialogs->answerCancel();                      // the one after: Cancel
//     window.Command2_Click();                      // code under test opens dialogs
//     ASSERT_EQ(dialogs->fileRequests().size(), 2u);
//     EXPECT_EQ(dialogs->fileRequests()[0].filter, "...");
//     EXPECT_EQ(dialogs->messages().at(0).text, "...");
//
// Rules of the script:
// - Each file or colour dialog takes the next answer from the queue. A file
//   dialog accepts answerFile or answerCancel, a colour dialog answerColor or
//   answerCancel; a mismatched answer fails the test (ADD_FAILURE), is used up
//   and the dialog answers Cancel.
// - A dialog asked for while the queue is empty fails the test and answers
//   Cancel.
// - Message boxes take no answer; they are only recorded.
// - Every request (file, colour and message) is recorded in the order asked.
// - ScopedDialogs restores the previous backend when it goes out of scope and
//   fails the test if answers were left unused.
#pragma once

#include "encoder/color.h"
#include "platform/dialogs.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace mozario::test {

class ScriptedDialogs : public mozario::platform::DialogBackend {
public:
    using Request = std::variant<mozario::platform::FileDialogRequest, mozario::platform::ColorDialogRequest,
                                 mozario::platform::MessageRequest>;

    // Queue the answer of the next dialog.
    void answerFile(const QString& path);
    void answerColor(ColorValue color);
    void answerCancel();

    // Answers still waiting in the queue.
    int pendingAnswers() const noexcept { return static_cast<int>(m_answers.size()); }

    // Every request, in the order asked.
    const std::vector<Request>& requests() const noexcept { return m_requests; }
    // The requests of one kind, in the order asked.
    std::vector<mozario::platform::FileDialogRequest> fileRequests() const;
    std::vector<mozario::platform::ColorDialogRequest> colorRequests() const;
    std::vector<mozario::platform::MessageRequest> messages() const;
    // Forgets the recorded requests (the queue stays).
    void clearRequests() { m_requests.clear(); }

    // DialogBackend
    std::optional<QString> fileDialog(const mozario::platform::FileDialogRequest& request, QWidget* parent) override;
    std::optional<ColorValue> colorDialog(const mozario::platform::ColorDialogRequest& request,
                                          QWidget* parent) override;
    void messageBox(const mozario::platform::MessageRequest& request, QWidget* parent) override;

private:
    struct Cancel {};
    using Answer = std::variant<QString, ColorValue, Cancel>;

    Answer takeAnswer(const char* dialogKind);

    std::deque<Answer> m_answers;
    std::vector<Request> m_requests;
};

// Installs a fresh ScriptedDialogs for its lifetime, then puts the previous
// backend back. Access the script with -> or dialogs().
class ScopedDialogs {
public:
    ScopedDialogs();
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

    ScriptedDialogs& dialogs() noexcept { return *m_dialogs; }
    ScriptedDialogs* operator->() noexcept { return m_dialogs; }
    ScriptedDialogs& operator*() noexcept { return *m_dialogs; }

private:
    ScriptedDialogs* m_dialogs; // owned by the platform while installed
    std::unique_ptr<mozario::platform::DialogBackend> m_previous;
};

} // namespace mozario::test
