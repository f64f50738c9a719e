// The common dialog control (open, save and colour dialogs) and message boxes.
//
// Both go through a DialogBackend: the program uses Qt's own dialogs; tests
// install a scripted backend that answers and records every request, so that
// no test ever opens a real modal dialog.
#pragma once

#include "encoder/color.h"

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace mozario::platform {

// Flags
inline constexpr int cdlOFNOverwritePrompt = 2; // save: ask before replacing
inline constexpr int cdlCCFullOpen = 2; // colour: custom colours shown

// Message box styles.
inline constexpr int vbOKOnly = 0;
inline constexpr int vbExclamation = 48;

// The application title shown on a message box that has none of its own.
QString applicationTitle();

struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QString filter; // "desc|patterns|desc|patterns"
    QString defaultExt;
    QString fileName; // proposed name (may be empty)
    int flags = 0;
};

struct ColorDialogRequest {
    ColorValue color = 0;
    int flags = 0;
};

struct MessageRequest {
    QString text;
    int style = vbOKOnly;
    std::optional<QString> title; // none: the application title
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // The chosen path, or nothing on Cancel.
    virtual std::optional<QString> fileDialog(const FileDialogRequest& request, QWidget* parent) = 0;
    // The chosen colour, or nothing on Cancel.
    virtual std::optional<ColorValue> colorDialog(const ColorDialogRequest& request, QWidget* parent) = 0;
    virtual void messageBox(const MessageRequest& request, QWidget* parent) = 0;
};

// The Qt dialogs. Installed unless a test replaces it.
std::unique_ptr<DialogBackend> makeQtDialogBackend();

// The backend in use. setDialogBackend returns the previous one.
DialogBackend& dialogBackend();
std::unique_ptr<DialogBackend> setDialogBackend(std::unique_ptr<DialogBackend> backend);

// Name filters for Qt from a "desc|patterns|..." filter string, e.g.
// "アイコン (*.ico)". A malformed filter gives what can be read of it.
QStringList nameFiltersFromFilter(const QString& filter);

// Appends ".ext" to a file name whose last component has no extension.
QString withDefaultExtension(const QString& path, const QString& defaultExt);

class CommonDialog {
public:
    explicit CommonDialog(QWidget* owner = nullptr) : m_owner(owner) {}

    const QString& Filter() const noexcept { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    const QString& DefaultExt() const noexcept { return m_defaultExt; }
    void setDefaultExt(const QString& ext) { m_defaultExt = ext; }
    const QString& FileName() const noexcept { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }
    int Flags() const noexcept { return m_flags; }
    void setFlags(int flags) noexcept { m_flags = flags; }
    bool CancelError() const noexcept { return m_cancelError; }
    void setCancelError(bool on) noexcept { m_cancelError = on; }
    ColorValue Color() const noexcept { return m_color; }
    void setColor(ColorValue color) noexcept { m_color = color; }

    // Modal. On a choice FileName (or Color) holds it. On Cancel: with
    // CancelError a Failure of kind Cancelled is thrown, else nothing
    // changes.
    void ShowOpen();
    void ShowSave();
    void ShowColor();

private:
    void showFile(FileDialogRequest::Mode mode);

    QWidget* m_owner;
    QString m_filter;
    QString m_defaultExt;
    QString m_fileName;
    int m_flags = 0;
    bool m_cancelError = false;
    ColorValue m_color = 0;
};

// MsgBox(text, style, title): modal; the button pressed is not reported.
void MsgBox(const QString& text, int style = vbOKOnly, std::optional<QString> title = std::nullopt,
            QWidget* parent = nullptr);

} // namespace mozario::platform
