/*
 * Answers dialogs from a queue and keeps a record of what was asked, so that a test drives the
 * window without a modal loop. A dialog call first records its request; a file or colour dialog
 * then takes the front answer and checks its kind, while a message box is done after recording.
 * ScopedDialogs puts this backend in place of the current one and later swaps that one back, so
 * answers must be queued after it is built and before the dialog opens.
 */
#include "tests/support/scripteddialogs.h"

#include <gtest/gtest.h>

namespace mozario::test {

using mozario::platform::ColorDialogRequest;
using mozario::platform::FileDialogRequest;
using mozario::platform::MessageRequest;

void ScriptedDialogs::answerFile(const QString& path)
{
    m_answers.emplace_back(path);
}

void ScriptedDialogs::answerColor(ColorValue color)
{
    m_answers.emplace_back(color);
}

void ScriptedDialogs::answerCancel()
{
    m_answers.emplace_back(Cancel{});
}

namespace {

// Copies out the requests of one kind and skips the rest, so an index into the result counts
// within that kind, not in the whole record.
template <typename T> std::vector<T> requestsOf(const std::vector<ScriptedDialogs::Request>& requests)
{
    std::vector<T> result;
    for (const auto& request : requests) {
        if (const T* typed = std::get_if<T>(&request))
            result.push_back(*typed);
    }
    return result;
}

} // namespace

std::vector<FileDialogRequest> ScriptedDialogs::fileRequests() const
{
    return requestsOf<FileDialogRequest>(m_requests);
}

std::vector<ColorDialogRequest> ScriptedDialogs::colorRequests() const
{
    return requestsOf<ColorDialogRequest>(m_requests);
}

std::vector<MessageRequest> ScriptedDialogs::messages() const
{
    return requestsOf<MessageRequest>(m_requests);
}

ScriptedDialogs::Answer ScriptedDialogs::takeAnswer(const char* dialogKind)
{
    if (m_answers.empty()) {
        // ADD_FAILURE records the failure without leaving the function, so the code under test
        // still gets a Cancel and runs to its end.
        ADD_FAILURE() << "a " << dialogKind << " dialog was opened but no answer was scripted";
        return Cancel{};
    }
    // The answer is moved out first because pop_front destroys the element.
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::fileDialog(const FileDialogRequest& request, QWidget*)
{
    m_requests.emplace_back(request);
    const Answer answer = takeAnswer("file");
    if (std::holds_alternative<Cancel>(answer))
        return std::nullopt;
    if (const QString* path = std::get_if<QString>(&answer))
        return *path;
    ADD_FAILURE() << "a file dialog was opened but the scripted answer is a colour";
    return std::nullopt;
}

std::optional<ColorValue> ScriptedDialogs::colorDialog(const ColorDialogRequest& request, QWidget*)
{
    m_requests.emplace_back(request);
    const Answer answer = takeAnswer("colour");
    if (std::holds_alternative<Cancel>(answer))
        return std::nullopt;
    if (const ColorValue* color = std::get_if<ColorValue>(&answer))
        return *color;
    ADD_FAILURE() << "a colour dialog was opened but the scripted answer is a file path";
    return std::nullopt;
}

void ScriptedDialogs::messageBox(const MessageRequest& request, QWidget*)
{
    m_requests.emplace_back(request);
}

ScopedDialogs::ScopedDialogs()
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The raw pointer is taken before the move below, which leaves `dialogs` null.
    m_dialogs = dialogs.get();
    m_previous = mozario::platform::setDialogBackend(std::move(dialogs));
}

ScopedDialogs::~ScopedDialogs()
{
    // The count is read while the script is still installed; putting the old backend back ends the
    // object that m_dialogs points to.
    if (m_dialogs->pendingAnswers() != 0) {
        ADD_FAILURE() << m_dialogs->pendingAnswers() << " scripted dialog answer(s) were never used";
    }
    // Destroys the ScriptedDialogs installed by the constructor.
    mozario::platform::setDialogBackend(std::move(m_previous));
}

} // namespace mozario::test
