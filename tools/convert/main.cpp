// mozario-convert: the window's icon files from the command line.
#include "platform/application.h"
#include "platform/decodermessages.h"
#include "tools/convert/commandline.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QtGlobal>

#include <cstdio>

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Qt's own notes and warnings (about the session, the runtime folder, colour
// profiles in a picture, ...) are not the tool's output; what went wrong with
// a picture is reported by the tool itself. Only critical and fatal messages
// still reach the error output, and the decoders' messages when
// MOZARIO_DEBUG_DECODERS asks for them.
void quietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg ||
        (mozario::platform::isDecoderMessage(context) && mozario::platform::decoderMessagesShown()))
        qtDefaultHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments are ours alone: Qt is given none of them, so that no
    // picture name is ever taken for one of Qt's own options.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    qtDefaultHandler = qInstallMessageHandler(quietMessageHandler);

    // No display is needed: the views are drawn off screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    mozario::platform::initApplication(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    return mozario::convert::runConvert(arguments, out, err);
}
