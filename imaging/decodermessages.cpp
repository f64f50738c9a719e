#include "imaging/decodermessages.h"

#include <QByteArray>
#include <QString>

#include <tiffio.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace mozario::imaging {

Q_LOGGING_CATEGORY(lcDecoders, "mozario.decoders", QtWarningMsg)

const QLoggingCategory& decoderCategory()
{
    return lcDecoders();
}

bool decoderMessagesShown()
{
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
    if (type != QtFatalMsg && isDecoderMessage(context) && !decoderMessagesShown())
        return;
    if (g_next != nullptr)
        g_next(type, context, message);
}

void tiffMessage(const char* module, const char* format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module != nullptr)
        qCWarning(lcDecoders, "libtiff: %s: %s", module, text);
    else
        qCWarning(lcDecoders, "libtiff: %s", text);
}

std::mutex g_errorOutputMutex;
int g_quietCount = 0;
int g_savedErrorOutput = -1;

} // namespace

QuietErrorOutput::QuietErrorOutput()
{
    if (decoderMessagesShown())
        return;
    const std::lock_guard lock(g_errorOutputMutex);
    if (g_quietCount == 0) {
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            if (saved >= 0)
                ::close(saved);
            if (null >= 0)
                ::close(null);
            return; // the messages stay visible; nothing else changes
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
        std::fflush(stderr);
        ::dup2(g_savedErrorOutput, STDERR_FILENO);
        ::close(g_savedErrorOutput);
        g_savedErrorOutput = -1;
    }
}

void quietDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] { g_next = qInstallMessageHandler(filterDecoderMessages); });
}

void routeTiffMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The libtiff that Qt's TIFF reader uses; opened here (and so loaded
        // at this point if that reader has not loaded it yet) rather than
        // linked, so that a program that reads no TIFF never loads it.
        void* const library = ::dlopen(MOZARIO_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return; // its messages stay visible; nothing else changes
        void* const setWarning = ::dlsym(library, "TIFFSetWarningHandler");
        void* const setError = ::dlsym(library, "TIFFSetErrorHandler");
        if (setWarning == nullptr || setError == nullptr)
            return;
        using SetHandler = TIFFErrorHandler (*)(TIFFErrorHandler);
        static_assert(sizeof(SetHandler) == sizeof(void*));
        SetHandler setHandler = nullptr;
        // libtiff writes to the error output by itself, past Qt's handler.
        std::memcpy(&setHandler, &setWarning, sizeof setHandler);
        setHandler(tiffMessage);
        std::memcpy(&setHandler, &setError, sizeof setHandler);
        setHandler(tiffMessage);
    });
}

void routeTiffMessagesFor(const QByteArray& head)
{
    // Classic TIFF and BigTIFF, either byte order.
    for (const char* signature : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        if (head.startsWith(QByteArray::fromRawData(signature, 4))) {
            routeTiffMessages();
            return;
        }
    }
}

} // namespace mozario::imaging
