/*
 * Turns common-dialog and message-box calls into request structs, hands each to the installed
 * backend, and writes an accepted answer back into the calling object. The built-in backend builds
 * a fresh Qt dialog on the stack for every request, runs it modally and reports a dismissal as an
 * empty optional. What a dismissal means is decided one level up, where it either throws or leaves
 * the stored value alone. The backend sits in one process-wide slot that is filled on first use,
 * so a replacement affects every later call.
 */
#include "platform/dialogs.h"

#include "imaging/failure.h"
#include "imaging/picture.h"
#include "imaging/product.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace mozario::platform {

using imaging::colorValueFromRgb;
using imaging::Failure;
using imaging::rgbFromColorValue;

QString applicationTitle()
{
    return kProductTitle.toString();
}

// For example, "Icons|*.ico; *.cur" splits into a description and one pattern list and gives
// "Icons (*.ico *.cur)". An empty filter splits into a single part, so the loop never runs and the
// result is empty.
QStringList nameFiltersFromFilter(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Descriptions and pattern lists in turn; a description without its
    // pattern list (a malformed tail) is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        // Skipping empty parts in the split misses entries made of blanks, which become empty only
        // after trimming.
        patterns.removeAll(QString());
        if (patterns.isEmpty())
            continue;
        const QString joined = patterns.join(u' ');
        QString description = parts.at(i).trimmed();
        if (description.isEmpty())
            description = joined;
        // The two-argument arg() substitutes both places in one pass, so a "%2" inside the
        // description stays as text.
        result.append(QStringLiteral("%1 (%2)").arg(description, joined));
    }
    return result;
}

namespace {

// Reduces ".ico", "..ico" and " ico " to "ico"; a lone "." gives an empty string, which callers
// treat as no default extension.
QString bareExtension(const QString& defaultExt)
{
    QString ext = defaultExt.trimmed();
    while (ext.startsWith(u'.'))
        ext.remove(0, 1);
    return ext;
}

} // namespace

// With ".ico", "dir.x/a" becomes "dir.x/a.ico", while "a.png", "a." and ".a" come back unchanged.
QString withDefaultExtension(const QString& path, const QString& defaultExt)
{
    const QString ext = bareExtension(defaultExt);
    if (ext.isEmpty() || path.isEmpty() || path.endsWith(u'/'))
        return path;
    // Only the last component counts: "dir.x/a" has no extension. A name with
    // any dot keeps it as typed, as Qt's own file dialog does.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (name.contains(u'.'))
        return path;
    return path + u'.' + ext;
}

// --- the backend in use -------------------------------------------------

namespace {

// Returns the slot itself by reference so that setDialogBackend can replace its content.
std::unique_ptr<DialogBackend>& currentBackend()
{
    static std::unique_ptr<DialogBackend> backend = makeQtDialogBackend();
    return backend;
}

} // namespace

DialogBackend& dialogBackend()
{
    return *currentBackend();
}

// A null argument reinstalls the Qt backend, so the slot is never left empty. The result owns the
// old backend: dropping it destroys that object and invalidates references obtained earlier from
// dialogBackend().
std::unique_ptr<DialogBackend> setDialogBackend(std::unique_ptr<DialogBackend> backend)
{
    if (!backend)
        backend = makeQtDialogBackend();
    std::unique_ptr<DialogBackend> previous = std::move(currentBackend());
    currentBackend() = std::move(backend);
    return previous;
}

// --- Qt's dialogs -------------------------------------------------------

namespace {

class QtDialogBackend : public DialogBackend {
public:
    std::optional<QString> fileDialog(const FileDialogRequest& request, QWidget* parent) override
    {
        QFileDialog dialog(parent);
        // Qt's own dialog on every desktop, the same one everywhere.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        const bool save = request.mode == FileDialogRequest::Mode::Save;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // Qt's option is the negative of the flag: flags 2 gives false and Qt asks before
        // replacing, flags 0 gives true and it doesn't.
        if (save)
            dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & cdlOFNOverwritePrompt) == 0);
        const QStringList filters = nameFiltersFromFilter(request.filter);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        const QString ext = bareExtension(request.defaultExt);
        if (!ext.isEmpty())
            dialog.setDefaultSuffix(ext);
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);

        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.first();
    }

    std::optional<ColorValue> colorDialog(const ColorDialogRequest& request, QWidget* parent) override
    {
        // Qt's colour dialog always shows its custom colours, so Flags has
        // nothing more to open.
        QColorDialog dialog(QColor::fromRgb(rgbFromColorValue(request.color)), parent);
        dialog.setOption(QColorDialog::DontUseNativeDialog, true);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return colorValueFromRgb(dialog.selectedColor().rgb());
    }

    void messageBox(const MessageRequest& request, QWidget* parent) override
    {
        QMessageBox box(parent);
        box.setIcon(iconOf(request.style));
        // Plain text keeps Qt from detecting markup and rendering a message that contains tags as
        // rich text.
        box.setTextFormat(Qt::PlainText);
        QString text = request.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        box.setText(text);
        const bool hasTitle = request.title.has_value() && !request.title->isEmpty();
        box.setWindowTitle(hasTitle ? *request.title : applicationTitle());
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }

private:
    static QMessageBox::Icon iconOf(int style)
    {
        // vbExclamation is 48, two bits (32 + 16), so the whole mask is compared: 16 or 32 alone
        // gives no icon.
        return (style & vbExclamation) == vbExclamation ? QMessageBox::Warning : QMessageBox::NoIcon;
    }
};

} // namespace

std::unique_ptr<DialogBackend> makeQtDialogBackend()
{
    return std::make_unique<QtDialogBackend>();
}

// --- the common dialog --------------------------------------------------

namespace {

[[noreturn]] void throwCancelled()
{
    throw Failure(QStringLiteral("キャンセルされました。"), Failure::Kind::Cancelled);
}

} // namespace

void CommonDialog::showFile(FileDialogRequest::Mode mode)
{
    FileDialogRequest request;
    request.mode = mode;
    request.filter = m_filter;
    request.defaultExt = m_defaultExt;
    request.fileName = m_fileName;
    request.flags = m_flags;
    const std::optional<QString> chosen = dialogBackend().fileDialog(request, m_owner);
    // An empty path counts as a cancel too. Both exits come before the assignment, so the earlier
    // file name survives.
    if (!chosen || chosen->isEmpty()) {
        if (m_cancelError)
            throwCancelled();
        return;
    }
    // Applied here as well as in the Qt dialog, so the extension doesn't depend on which backend
    // answered.
    m_fileName = withDefaultExtension(*chosen, m_defaultExt);
}

void CommonDialog::ShowOpen()
{
    showFile(FileDialogRequest::Mode::Open);
}

void CommonDialog::ShowSave()
{
    showFile(FileDialogRequest::Mode::Save);
}

void CommonDialog::ShowColor()
{
    ColorDialogRequest request;
    request.color = m_color;
    request.flags = m_flags;
    const std::optional<ColorValue> chosen = dialogBackend().colorDialog(request, m_owner);
    // Tests for presence, not value: colour 0 is a valid choice and is stored.
    if (!chosen) {
        if (m_cancelError)
            throwCancelled();
        return;
    }
    m_color = *chosen;
}

void MsgBox(const QString& text, int style, std::optional<QString> title, QWidget* parent)
{
    MessageRequest request;
    request.text = text;
    request.style = style;
    request.title = std::move(title);
    dialogBackend().messageBox(request, parent);
}

} // namespace mozario::platform
