// Build-time tool: writes the window icon (a 32×32 .ico) as the PNG that
// desktop icon themes want.
//
//   mozario_icon2png <in.ico> <out.png>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "mozario_icon2png: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: mozario_icon2png <in.ico> <out.png>"));

    QImageReader reader(args.at(1));
    const QImage icon = reader.read();
    if (icon.isNull())
        return fail(QStringLiteral("cannot read %1: %2").arg(args.at(1), reader.errorString()));
    if (icon.size() != QSize(32, 32))
        return fail(QStringLiteral("%1 is %2×%3, not 32×32")
                        .arg(args.at(1))
                        .arg(icon.width())
                        .arg(icon.height()));

    if (!icon.convertToFormat(QImage::Format_ARGB32).save(args.at(2), "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(args.at(2)));
    return 0;
}
