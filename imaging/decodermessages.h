// The picture decoders' own messages (libpng's and libjpeg's warnings through
// Qt's image readers, Qt's notes on colour profiles, libtiff's warnings and
// errors, libheif's and libjxl's reasons) are not the program's output: what
// went wrong with a picture is reported by the program itself. They are kept
// off the terminal unless MOZARIO_DEBUG_DECODERS is set to a non-empty value
// other than 0.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QtGlobal>

namespace mozario::imaging {

// The category of the decoders' messages that come through this program
// (libtiff's, libheif's and libjxl's), "mozario.decoders".
const QLoggingCategory& decoderCategory();

// True if MOZARIO_DEBUG_DECODERS asks for the decoders' messages.
bool decoderMessagesShown();

// True for a message of one of the decoders' categories.
bool isDecoderMessage(const QMessageLogContext& context) noexcept;

// While one lives, the process's error output is sent to /dev/null, for the
// decoders that write to it directly (libjxl's failure notes), unless
// MOZARIO_DEBUG_DECODERS asks for them. Guards may overlap, in one thread or
// several: the output comes back when the last one ends.
class QuietErrorOutput {
public:
    QuietErrorOutput();
    ~QuietErrorOutput();
    QuietErrorOutput(const QuietErrorOutput&) = delete;
    QuietErrorOutput& operator=(const QuietErrorOutput&) = delete;

private:
    bool m_active = false;
};

// Installs, once per process, the filter that drops the decoders' messages
// (unless they are asked for) in front of the message handler in place.
void quietDecoders();

// Routes libtiff's warnings and errors into decoderCategory(), once per
// process. Called before a TIFF is read (and by the window at start-up, for
// the pictures that Qt decodes by itself, such as the clipboard's).
void routeTiffMessages();

// routeTiffMessages() if `head`, the first bytes of a file, is a TIFF header:
// called before Qt's TIFF reader first looks at the file.
void routeTiffMessagesFor(const QByteArray& head);

} // namespace mozario::imaging
