// A stand-in for another program that files are dragged from: a small window
// that, when pressed, starts a drag of the files named on its command line.
//
//   mozario_e2e_dragsource [--at X,Y] FILE...
//
// The window is titled "mozario-dragsource" and shown at X,Y (default: the
// bottom-right corner of the screen). Every drop ends the drag; the program
// keeps running until it is closed or killed.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("mozario-dragsource"));
        setText(QStringLiteral("drag %1 file(s)").arg(m_urls.size()));
        setAlignment(Qt::AlignCenter);
        setFixedSize(160, 80);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        std::printf("drag ended: %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);

    QPoint at(-1, -1);
    if (args.size() >= 2 && args.first() == QLatin1String("--at")) {
        const QStringList xy = args.at(1).split(QLatin1Char(','));
        bool okX = false;
        bool okY = false;
        if (xy.size() == 2)
            at = QPoint(xy.at(0).toInt(&okX), xy.at(1).toInt(&okY));
        if (!okX || !okY) {
            std::fprintf(stderr, "mozario_e2e_dragsource: --at wants X,Y\n");
            return 2;
        }
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: mozario_e2e_dragsource [--at X,Y] FILE...\n");
        return 2;
    }

    QList<QUrl> urls;
    for (const QString& path : args)
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));

    DragSource source(urls);
    if (at.x() < 0) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        at = screen.bottomRight() - QPoint(source.width() + 20, source.height() + 20);
    }
    source.move(at);
    source.show();
    return QApplication::exec();
}
