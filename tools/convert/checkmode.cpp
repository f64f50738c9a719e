/*
 * Reads the named icon files whole into memory, lists what a check finds in each, and turns the
 * result into an exit status. Each path goes through readIconFileUnlessStopped() to
 * readIconFile(), which refuses what is not a regular file of bounded size. The bytes then go to
 * checkIconFile(), and both the listing and the bytes are kept for use: the one printed at once,
 * the other held for the preview sheet drawn after the last file. A file that cannot be read is
 * told on `err` and counted as defective, and the run goes on with the next.
 */
#include "tools/convert/checkmode.h"
#include "imaging/reasons.h"

#include "tools/convert/icocheck.h"
#include "tools/convert/outputs.h"
#include "tools/convert/preview.h"

#include "tools/convert/batch.h"

#include "imaging/filesystem.h"
#include "imaging/nativepath.h"

#include <QFile>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <vector>

namespace mozario::convert {

namespace {

// The largest icon file --check reads.
constexpr qint64 kMaxCheckedBytes = 256 * 1024 * 1024;

} // namespace

std::optional<QByteArray> readIconFileUnlessStopped(const QString& path)
{
    // The path is captured by value, so a reading thread that outlives this call still has its own
    // copy.
    return unlessStopped([path] { return readIconFile(path); });
}

QByteArray readIconFile(const QString& path)
{
    // Only a regular file is opened, and without waiting (a FIFO would wait
    // for a writer, a device never end): what the path names is looked at
    // before, and what was opened after.
    struct stat info {};
    // A failed look ends the matter here only for ELOOP, which has a reason of its own. Any other
    // errno, such as ENOENT, falls through to openPath(), whose own errno is then the one
    // reported.
    if (imaging::statPath(path, info)) {
        if (S_ISDIR(info.st_mode))
            throw imaging::Failure(QStringLiteral("フォルダーです"));
        if (!S_ISREG(info.st_mode))
            throw imaging::Failure(imaging::reasons::notRegularFile());
    } else if (errno == ELOOP) {
        throw imaging::Failure(imaging::reasons::symlinkLoop());
    }
    QFile file;
    const int descriptor = imaging::openPath(path, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0)
        throw imaging::Failure(QStringLiteral("開けません（%1）").arg(qt_error_string(errno)));
    // Once this open succeeds, AutoCloseHandle makes the QFile the owner of the descriptor, so the
    // throws below need no close. If it fails, the descriptor is still ours and is closed by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw imaging::Failure(QStringLiteral("開けません（%1）").arg(file.errorString()));
    }
    // Asks the descriptor and not the path, since another file may have taken the name between the
    // look and the open. `info` is filled afresh here, and the size test below relies on that.
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode))
        throw imaging::Failure(imaging::reasons::notRegularFile());
    if (info.st_size > kMaxCheckedBytes)
        throw imaging::Failure(QStringLiteral("大きすぎます（%1 バイト）").arg(info.st_size));
    // A file that grows while it is read is read up to the limit.
    QByteArray bytes = file.read(kMaxCheckedBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw imaging::Failure(QStringLiteral("読めません（%1）").arg(file.errorString()));
    // The read asked for one byte more than the limit, so 268435457 bytes in hand prove the file
    // too large without reading the rest, while a file of exactly 268435456 bytes passes.
    if (bytes.size() > kMaxCheckedBytes)
        throw imaging::Failure(QStringLiteral("大きすぎます（%1 バイトより大きい）").arg(kMaxCheckedBytes));
    return bytes;
}

int runCheck(const CommandLine& line, QTextStream& out, QTextStream& err)
{
    std::vector<PreviewFile> files;
    qsizetype defective = 0;
    qsizetype checked = 0;
    for (const QString& path : line.pictures) {
        if (stopRequested())
            break;
        ++checked;
        try {
            const std::optional<QByteArray> read = readIconFileUnlessStopped(path);
            if (!read) {
                // Takes back the count made above, so that `checked` stays below the total and the
                // summary tells of an interruption even when the last file was the one being read.
                --checked; // stopped while the file was being read
                break;
            }
            const QByteArray& bytes = *read;
            const IconCheck check = checkIconFile(bytes, path);
            out << imaging::displayPath(checkReport(path, check));
            if (!check.defects.isEmpty())
                ++defective;
            // Reached by defective files too, as long as they could be read; a file that threw has
            // no bytes to draw and is left out of the preview.
            files.push_back({path, bytes, {}, {}});
        } catch (const imaging::Failure& failure) {
            err << imaging::displayPath(path + QStringLiteral(": 読めませんでした: ") + failure.reason()) << '\n';
            err.flush();
            ++defective;
        } catch (const std::bad_alloc&) {
            err << imaging::displayPath(path) << QStringLiteral(": 読めませんでした: ")
                << imaging::reasons::outOfMemory() << '\n';
            err.flush();
            ++defective;
        }
        out.flush();
    }
    const qsizetype total = line.pictures.size();
    // Comes before the test of `quiet`, so an interrupted run is told even with -q.
    if (checked < total) {
        err << QStringLiteral("中断しました: %1 個のファイルのうち %2 個を確かめました（%3 個に欠陥があります）。")
                   .arg(total)
                   .arg(checked)
                   .arg(defective)
            << '\n';
    } else if (line.quiet) {
        // Told by the exit status alone.
    } else if (defective == 0) {
        err << QStringLiteral("%1 個のファイルに欠陥はありません。").arg(total) << '\n';
    } else {
        err << QStringLiteral("%1 個のファイルのうち %2 個に欠陥があります。").arg(total).arg(defective) << '\n';
    }
    err.flush();
    const bool previewWritten = !line.preview || writePreview(line, files, {}, out, err);
    // Success needs all three: no defect, no file left unchecked, and the preview written if one
    // was asked for.
    return defective == 0 && checked == total && previewWritten ? kExitConverted : kExitSomeFailed;
}

} // namespace mozario::convert
