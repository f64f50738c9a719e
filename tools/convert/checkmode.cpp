#include "tools/convert/checkmode.h"
#include "imaging/reasons.h"

#include "tools/convert/icocheck.h"
#include "tools/convert/outputs.h"
#include "tools/convert/preview.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <new>
#include <vector>

namespace mozario::convert {

namespace {

// The largest icon file --check reads.
constexpr qint64 kMaxCheckedBytes = 256 * 1024 * 1024;

} // namespace

QByteArray readIconFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw ConvertFailure(QStringLiteral("フォルダーです"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConvertFailure(QStringLiteral("開けません（%1）").arg(file.errorString()));
    if (file.size() > kMaxCheckedBytes)
        throw ConvertFailure(QStringLiteral("大きすぎます（%1 バイト）").arg(file.size()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ConvertFailure(QStringLiteral("読めません（%1）").arg(file.errorString()));
    return bytes;
}

int runCheck(const CommandLine& line, QTextStream& out, QTextStream& err)
{
    std::vector<PreviewFile> files;
    qsizetype defective = 0;
    for (const QString& path : line.pictures) {
        try {
            const QByteArray bytes = readIconFile(path);
            const IconCheck check = checkIconFile(bytes);
            out << checkReport(path, check);
            if (!check.defects.isEmpty())
                ++defective;
            files.push_back({path, bytes, {}, {}});
        } catch (const ConvertFailure& failure) {
            err << path << QStringLiteral(": 読めませんでした: ") << failure.reason() << '\n';
            err.flush();
            ++defective;
        } catch (const std::bad_alloc&) {
            err << path << QStringLiteral(": 読めませんでした: ") << imaging::reasons::outOfMemory() << '\n';
            err.flush();
            ++defective;
        }
        out.flush();
    }
    if (defective == 0) {
        out << QStringLiteral("%1 個のファイルに欠陥はありません。").arg(line.pictures.size()) << '\n';
    } else {
        out << QStringLiteral("%1 個のファイルのうち %2 個に欠陥があります。").arg(line.pictures.size()).arg(defective)
            << '\n';
    }
    out.flush();
    const bool previewWritten = !line.preview || writePreview(line, files, {}, out, err);
    return defective == 0 && previewWritten ? kExitConverted : kExitSomeFailed;
}

} // namespace mozario::convert
