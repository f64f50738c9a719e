// The program's entry: the application, the window and its event loop.
// Closing the window ends the program.
#include "imaging/product.h"
#include "mozario_version.h"
#include "platform/application.h"
#include "platform/startupcommand.h"
#include "window/form1.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

const char* const kUsage = "使い方: mozario [画像ファイル]\n"
                           "\n"
                           "画像を 32×32 のアイコンファイル (.ico) にします。\n"
                           "画像ファイルを指定すると、起動時にその画像を開きます。\n"
                           "\n"
                           "  --help      この説明を表示して終了します\n"
                           "  --version   バージョンを表示して終了します\n";

} // namespace

int main(int argc, char** argv)
{
    // The two informational options need no display, so they are answered
    // before the GUI starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            print(QString::fromUtf8(kUsage));
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            print(QStringLiteral("%1 (mozario) %2\n").arg(mozario::kProductTitle, QStringLiteral(MOZARIO_VERSION)));
            return 0;
        }
    }

    QApplication app(argc, argv);
    mozario::platform::initApplication(app);

    // Qt has taken its own options out of argv; the rest are the system's
    // bytes, a file name among them whatever its encoding.
    mozario::platform::setCommandLineArguments(mozario::platform::argumentsFromNative(argc, argv));

    mozario::Form1 window;
    window.Form_Load();
    window.show();
    return QApplication::exec();
}
