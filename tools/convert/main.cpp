// mozario-convert: the window's icon files, and those of the other platforms,
// from the command line.
#include "imaging/decodermessages.h"
#include "imaging/files.h"
#include "imaging/filesystem.h"
#include "imaging/nativepath.h"
#include "imaging/setup.h"
#include "tools/convert/batch.h"
#include "tools/convert/pool.h"
#include "tools/convert/run.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QtGlobal>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Qt's own notes and warnings (about the session, the runtime folder, colour
// profiles in a picture, ...) are not the tool's output; what went wrong with
// a picture is reported by the tool itself. Only critical and fatal messages
// still reach the error output, and the decoders' messages when
// MOZARIO_DEBUG_DECODERS asks for them.
void quietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg
        || (mozario::imaging::isDecoderMessage(context) && mozario::imaging::decoderMessagesShown()))
        qtDefaultHandler(type, context, message);
}

// True if a preview sheet is asked for (its captions are drawn with fonts)
// or any argument may name an SVG picture (by its name or its first bytes):
// Qt draws those with its GUI library's fonts, which need a QGuiApplication.
// Everything else runs on a QCoreApplication, which starts without a display
// connection, platform plugin or fonts.
bool mayNeedGui(const QStringList& arguments)
{
    QStringList candidates;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--preview") || argument.startsWith(QLatin1String("--preview=")))
            return true;
        // The pictures of a list are not known before it is read (standard
        // input only once): any of them may be an SVG.
        if (argument == QLatin1String("--files-from") || argument.startsWith(QLatin1String("--files-from=")))
            return true;
        candidates.append(argument);
        // --source N=PICTURE names its picture after the '='.
        const qsizetype equals
            = argument.indexOf(QLatin1Char('='), argument.startsWith(QLatin1String("--source=")) ? 9 : 0);
        if (equals >= 0)
            candidates.append(argument.mid(equals + 1));
    }
    for (const QString& argument : candidates) {
        const QString lower = argument.toLower();
        if (lower.endsWith(QLatin1String(".svg")) || lower.endsWith(QLatin1String(".svgz")))
            return true;
        // Only regular files are looked into: opening a FIFO would wait.
        struct stat info {};
        mozario::imaging::NativeFile file(argument);
        if (argument.startsWith(QLatin1Char('-')) || !mozario::imaging::statPath(argument, info)
            || !S_ISREG(info.st_mode) || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue;
        const QByteArray head = file.read(64).trimmed();
        if (head.startsWith('<') || head.startsWith("\xEF\xBB\xBF") || head.startsWith("\x1F\x8B"))
            return true;
    }
    return false;
}

// mayNeedGui() looked at on a thread of its own, so that a file that never
// answers (on a mount that stopped) keeps no signal from stopping the run:
// once one asks to stop, the answer is no (nothing will be drawn) and the
// run reports that it was stopped.
bool mayNeedGuiUnlessStopped(const QStringList& arguments)
{
    return mozario::convert::unlessStopped([arguments] { return mayNeedGui(arguments); }).value_or(false);
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments are ours alone: Qt is given none of them, so that no
    // picture name is ever taken for one of Qt's own options. They are taken
    // as the system's bytes, so that a name that is no UTF-8 still names its
    // file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(mozario::imaging::pathFromNative(argv[i]));

    qtDefaultHandler = qInstallMessageHandler(quietMessageHandler);

    // No display is needed: the views are drawn off screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    // From the first look at a picture on, a signal stops the run with its
    // summary.
    mozario::convert::stopOnSignals();
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (mayNeedGuiUnlessStopped(arguments))
        app = std::make_unique<QGuiApplication>(qtArgc, argv);
    else
        app = std::make_unique<QCoreApplication>(qtArgc, argv);
    mozario::imaging::initImaging(*app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = mozario::convert::runConvert(arguments, out, err);
    out.flush();
    // What the run printed is its output too: standard output that could not
    // take it (a full disk, a reader that went away) fails the run.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || out.status() != QTextStream::Ok) {
        const int error = errno;
        const QString detail = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : out.device()->errorString();
        err << mozario::convert::kProgramName << ": " << QStringLiteral("標準出力に書き出せませんでした: ")
            << (error == EPIPE || detail == QString::fromLocal8Bit(std::strerror(EPIPE))
                    ? QStringLiteral("読み手が閉じました")
                    : mozario::imaging::writeFailureReason(error, detail))
            << '\n';
        status = mozario::convert::kExitSomeFailed;
    }
    err.flush();
#if !defined(__SANITIZE_ADDRESS__)
    // Everything the run wrote is written and closed by now: the process ends
    // here, without the destructors of the application and of Qt's and its
    // libraries' global objects, which take longer than a small picture's
    // whole conversion. (The sanitizers' builds return, so that the leak
    // check runs at exit, unless a signal stopped the run.)
    mozario::convert::endProgram(status);
#else
    if (mozario::convert::stopSignal() != 0)
        mozario::convert::endProgram(status);
    return status;
#endif
}
