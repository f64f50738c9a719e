/*
 * Keeps the messages of image decoders off the error output unless an environment variable asks
 * for them. quietDecoders() puts a filter in front of Qt's message handler and sends libtiff's
 * text through the same logging category, so one test on the category decides for both.
 * QuietErrorOutput deals with text written straight to the descriptor, which it points at
 * /dev/null while an active object lives.
 */
#include "platform/decodermessages.h"

#include <QByteArray>
#include <QString>

#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mozario::platform {

Q_LOGGING_CATEGORY(lcDecoders, "mozario.decoders", QtWarningMsg)

const QLoggingCategory& decoderCategory()
{
    return lcDecoders();
}

bool decoderMessagesShown()
{
    // Read once per process: later changes to the variable have no effect. Unset, empty and "0"
    // hide the messages; "1" shows them.
    static const bool shown = [] {
        const QByteArray value = qgetenv("MOZARIO_DEBUG_DECODERS");
        return !value.isEmpty() && value != "0";
    }();
    return shown;
}

bool isDecoderMessage(const QMessageLogContext& context) noexcept
{
    if (context.category == nullptr)
        return false;
    // Qt's image readers and plugins (qt.gui.imageio, qt.gui.imageio.jpeg,
    // qt.imageformats.*), its ICC parser (qt.gui.icc) and ours.
    for (const char* prefix : {"qt.gui.imageio", "qt.gui.icc", "qt.imageformats", "mozario.decoders"}) {
        if (std::strncmp(context.category, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

namespace {

QtMessageHandler g_next = nullptr;

void filterDecoderMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A fatal message passes even from a decoder, since Qt ends the program after it and the
    // reason would be lost.
    if (type != QtFatalMsg && isDecoderMessage(context) && !decoderMessagesShown())
        return;
    if (g_next != nullptr)
        g_next(type, context, message);
}

void tiffMessage(const char* module, const char* format, va_list arguments)
{
    // Longer messages are cut to 1023 characters plus the terminator.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module != nullptr)
        qCWarning(lcDecoders, "libtiff: %s: %s", module, text);
    else
        qCWarning(lcDecoders, "libtiff: %s", text);
}

// Guards the two values below, which are process-wide because the descriptor is.
std::mutex g_errorOutputMutex;
int g_quietCount = 0;
int g_savedErrorOutput = -1;

} // namespace

QuietErrorOutput::QuietErrorOutput()
{
    if (decoderMessagesShown())
        return;
    const std::lock_guard lock(g_errorOutputMutex);
    // Only the first object redirects; nested ones just count, so 0, 1, 2, 1, 0 redirects once and
    // restores once.
    if (g_quietCount == 0) {
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            if (saved >= 0)
                ::close(saved);
            if (null >= 0)
                ::close(null);
            return;   // the messages stay visible; nothing else changes
        }
        ::close(null);
        g_savedErrorOutput = saved;
    }
    ++g_quietCount;
    m_active = true;
}

QuietErrorOutput::~QuietErrorOutput()
{
    if (!m_active)
        return;
    const std::lock_guard lock(g_errorOutputMutex);
    if (--g_quietCount == 0) {
        // Flushed before the descriptor is restored, so text buffered during the quiet time still
        // goes to /dev/null.
        std::fflush(stderr);
        ::dup2(g_savedErrorOutput, STDERR_FILENO);
        ::close(g_savedErrorOutput);
        g_savedErrorOutput = -1;
    }
}

void quietDecoders()
{
    // A second installation would return the filter itself as g_next, and it would then call
    // itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        g_next = qInstallMessageHandler(filterDecoderMessages);
        // libtiff writes to the error output by itself, past Qt's handler.
        TIFFSetWarningHandler(tiffMessage);
        TIFFSetErrorHandler(tiffMessage);
    });
}

} // namespace mozario::platform
