// mozario-convert's outputs under hostile use: --force over folders that
// other programs share (an icon theme, a web site), something not ours where
// one of our files goes, a link out of the target, a step that fails midway,
// the file size limit, names too long for the system, signals while a slow
// disk writes, leftovers of a killed run, --trim that leaves nothing, and an
// -o that names another format. Each row lays out a folder of its own (the
// pictures drawn here, nothing stored), runs the converter there within the
// time bound and an address-space limit, and checks the status, the lines,
// and what is on the disk: only our files replaced, nothing written outside
// the target, no temporary file left, and every reason in Japanese.
#include "badfiles.h"
#include "windowdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mozario {
namespace {

using namespace test;

// The address space each run gets (ulimit -v): far more than these small
// pictures take.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;

// How a run is stopped midway: `signal` once `when` holds of its folder,
// every flush to the disk taking `syncDelayMs` meanwhile.
struct Interruption {
    int signal = 0;
    int syncDelayMs = 0;
    std::function<bool(const QString& folder)> when;
};

struct HostileOutput {
    std::string name;
    // Lays out `folder` (the pictures, what lies at the target) and gives
    // the arguments, run in `folder`.
    std::function<QStringList(const QString& folder)> make;
    int exitCode = 0;
    // What the standard output is exactly (unless empty: not looked at).
    QString out;
    // What the error output holds, each of them.
    QStringList err;
    // The summary that ends the error output (unless empty: not looked at),
    // never on the standard output.
    QString summary;
    // The folder exactly as `make` left it afterwards.
    bool unchanged = false;
    // What else must hold of the folder and the run afterwards.
    std::function<void(const QString& folder, const ConvertRun& run)> check;
    Interruption interruption;
    // Variables for the faulty disk (tests/support/faultycommit.cpp).
    std::vector<std::pair<QString, QString>> disk;
    rlim_t fileSizeLimit = 0; // ulimit -f, in bytes; 0: none
};

std::ostream& operator<<(std::ostream& out, const HostileOutput& row)
{
    return out << row.name;
}

// --- the folder ---------------------------------------------------------------

void put(const QString& folder, const QString& relative, const QByteArray& bytes)
{
    const QString path = folder + QLatin1Char('/') + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    ASSERT_TRUE(writeFile(path, bytes)) << path.toStdString();
}

void makeFolder(const QString& folder, const QString& relative)
{
    ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + relative)) << relative.toStdString();
}

// 64 x 64, transparent but for an opaque red square of 32 x 32 in the middle.
QByteArray redPicture()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(16, 16, 32, 32), QColor(200, 30, 40));
    painter.end();
    return pngBytes(image);
}

QByteArray uniformPicture(QRgb colour)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(colour);
    return pngBytes(image);
}

QSize pngSize(const QString& path)
{
    QImage image;
    return image.load(path, "PNG") ? image.size() : QSize();
}

// Every entry under `folder` whose name holds ".tmp", relative to it.
QStringList temporariesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().contains(QLatin1String(".tmp")))
            found.append(QDir(folder).relativeFilePath(path));
    }
    return found;
}

// The names of the top of `folder`, hidden ones too.
QStringList namesIn(const QString& folder, const QString& nameFilter = QString())
{
    return QDir(folder).entryList(nameFilter.isEmpty() ? QStringList() : QStringList{nameFilter},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A process id that no process has: a process started, ended and reaped.
qint64 deadProcessId()
{
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    EXPECT_TRUE(gone.waitForStarted(10000));
    const qint64 id = gone.processId(); // 0 once it has ended
    EXPECT_TRUE(gone.waitForFinished(10000));
    EXPECT_GT(id, 0);
    return id;
}

// The system's own English texts, which no reason may show.
QStringList systemTexts()
{
    QStringList texts{QStringLiteral("Unknown error"), QStringLiteral("未知のエラー")};
    for (int error : {ENAMETOOLONG, EFBIG, ENOSPC, EEXIST, ENOTDIR, EISDIR, EXDEV, ENOENT, EINVAL, ELOOP})
        texts.append(QString::fromLocal8Bit(std::strerror(error)));
    return texts;
}

// --- the run ------------------------------------------------------------------

QProcessEnvironment environmentFor(const HostileOutput& row)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::pair<QString, QString>> variables = row.disk;
    if (row.interruption.syncDelayMs > 0)
        variables.emplace_back(QStringLiteral("MOZARIO_SYNC_DELAY_MS"), QString::number(row.interruption.syncDelayMs));
    if (variables.empty())
        return environment;
    const QString before = environment.value(QStringLiteral("LD_PRELOAD"));
    const QString library = QStringLiteral(MOZARIO_FAULTY_COMMIT_LIBRARY);
    environment.insert(QStringLiteral("LD_PRELOAD"), before.isEmpty() ? library : before + QLatin1Char(' ') + library);
    // The preloaded library comes before the sanitizers' runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    return environment;
}

// Runs the converter in `folder` within kCaseBound and the address-space
// limit (and the row's file size limit), stopped as the row says when
// `interrupted`.
ConvertRun runInFolder(const HostileOutput& row, const QString& folder, const QStringList& arguments, bool interrupted)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environmentFor(row));
    const rlim_t fileSize = row.fileSizeLimit;
    process.setChildProcessModifier([fileSize] {
#ifndef MOZARIO_RELIABILITY_SANITIZED
        const rlimit space{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &space);
#endif
        if (fileSize > 0) {
            std::signal(SIGXFSZ, SIG_DFL); // as a shell gives it
            const rlimit size{fileSize, fileSize};
            setrlimit(RLIMIT_FSIZE, &size);
        }
    });
    process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), arguments);
    ConvertRun run;
    if (!process.waitForStarted(10000))
        return run;
    const qint64 bound = std::chrono::duration_cast<std::chrono::milliseconds>(kCaseBound).count();
    QElapsedTimer timer;
    timer.start();
    if (interrupted && row.interruption.signal != 0) {
        while (process.state() == QProcess::Running && !row.interruption.when(folder) && timer.elapsed() < bound)
            process.waitForFinished(5);
        EXPECT_EQ(process.state(), QProcess::Running) << "the run ended before it could be stopped";
        EXPECT_TRUE(row.interruption.when(folder)) << "the moment to stop the run never came";
        ::kill(static_cast<pid_t>(process.processId()), row.interruption.signal);
    }
    run.finished = process.waitForFinished(static_cast<int>(std::max<qint64>(1, bound - timer.elapsed())));
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.crashed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class HostileOutputTest : public ::testing::TestWithParam<HostileOutput> {};

TEST_P(HostileOutputTest, OnlyOurFilesAndEveryReasonInJapanese)
{
    const HostileOutput& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QStringList arguments = row.make(folder);
    const auto before = snapshot(folder);

    const ConvertRun run = runInFolder(row, folder, arguments, true);
    ASSERT_TRUE(run.finished) << "mozario-convert did not finish in time";
    if (row.interruption.signal == SIGINT || row.interruption.signal == SIGTERM) {
        // The file under way is finished, then the run ends by the signal.
        EXPECT_TRUE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, row.interruption.signal) << run.err.toStdString();
    } else if (row.interruption.signal != SIGKILL) {
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    }
    if (row.interruption.signal != SIGKILL) {
        EXPECT_TRUE(temporariesUnder(folder).isEmpty()) << temporariesUnder(folder).join(' ').toStdString();
    }
    if (!row.out.isEmpty()) {
        EXPECT_EQ(run.out.toStdString(), row.out.toStdString()) << run.err.toStdString();
    }
    if (!row.summary.isEmpty()) {
        EXPECT_TRUE(run.err.endsWith(row.summary)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(row.summary)) << run.out.toStdString();
    }
    for (const QString& part : row.err)
        EXPECT_TRUE(run.err.contains(part)) << "no «" << part.toStdString() << "» in:\n" << run.err.toStdString();
    for (const QString& english : systemTexts())
        EXPECT_FALSE(run.err.contains(english)) << run.err.toStdString();
    if (row.unchanged) {
        EXPECT_EQ(snapshot(folder), before);
    }
    if (row.check)
        row.check(folder, run);
}

// --- the rows -----------------------------------------------------------------

const QByteArray kTheirs = "their icon";
const QByteArray kOldOurs = "our old icon";

// An icon theme shared with other applications, where an earlier run put
// red's 48 and 512.
void sharedTheme(const QString& folder)
{
    put(folder, QStringLiteral("red.png"), redPicture());
    put(folder, QStringLiteral("icons/hicolor/index.theme"), "[Icon Theme]\nName=Hicolor\n");
    put(folder, QStringLiteral("icons/hicolor/48x48/apps/otherapp.png"), kTheirs);
    put(folder, QStringLiteral("icons/hicolor/scalable/apps/otherapp.svg"), kTheirs);
    put(folder, QStringLiteral("icons/hicolor/48x48/apps/red.png"), kOldOurs);
    put(folder, QStringLiteral("icons/hicolor/512x512/apps/red.png"), kOldOurs);
}

const QStringList kHicolorRun
    = {QStringLiteral("--format"), QStringLiteral("hicolor"), QStringLiteral("--sizes"), QStringLiteral("16,48"),
       QStringLiteral("-f"),       QStringLiteral("-o"),      QStringLiteral("icons"),   QStringLiteral("red.png")};

QString longName(int bytes, char letter)
{
    return QString(bytes, QLatin1Char(letter));
}

// The moment a temporary file (or the hidden folder) holds its first bytes.
std::function<bool(const QString&)> whenWriting(const QString& pattern)
{
    return [pattern](const QString& folder) {
        for (const QString& name : namesIn(folder, pattern)) {
            const QFileInfo info(folder + QLatin1Char('/') + name);
            if (info.isFile() && info.size() > 0)
                return true;
            if (info.isDir() && !namesIn(info.filePath()).isEmpty())
                return true;
        }
        return false;
    };
}

// Leftovers that a run must not take for its own: a live process's, names
// that are not exactly ours, and one of ours of the other kind (a folder
// named as a file's temporary, a file named as the hidden folder).
struct Decoy {
    QString name;
    bool folder;
};

std::vector<Decoy> decoysOf(const QString& target, bool isFolder)
{
    const QString live = QString::number(QCoreApplication::applicationPid());
    const QString gone = QString::number(deadProcessId());
    const QString prefix = isFolder ? QStringLiteral(".") + target : target;
    return {
        {prefix + QStringLiteral(".") + live + QStringLiteral("-0.tmp"), isFolder},
        {prefix + QStringLiteral(".") + gone + QStringLiteral("-0.tmp.bak"), isFolder},
        {prefix + QStringLiteral(".") + gone + QStringLiteral("-x.tmp"), isFolder},
        {prefix + QStringLiteral(".0") + gone + QStringLiteral("-0.tmp"), isFolder},
        {prefix + QStringLiteral(".") + gone + QStringLiteral(".tmp"), isFolder},
        {QStringLiteral("x") + prefix + QStringLiteral(".") + gone + QStringLiteral("-0.tmp"), isFolder},
        {prefix + QStringLiteral(".") + gone + QStringLiteral("-1.tmp"), !isFolder},
    };
}

// After a run killed while it wrote `target`: its leftover is there; the next
// run that writes the target removes it and nothing else, and writes the
// target whole.
void nextRunRemovesTheLeftover(const HostileOutput& row, const QString& folder, const QStringList& arguments,
                               const QString& target, bool isFolder)
{
    const QStringList leftovers
        = namesIn(folder, (isFolder ? QStringLiteral(".") : QString()) + target + QStringLiteral(".*.tmp"));
    ASSERT_EQ(leftovers.size(), 1) << namesIn(folder).join(' ').toStdString();
    EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + leftovers.front()).isDir(), isFolder);
    const std::vector<Decoy> decoys = decoysOf(target, isFolder);
    for (const Decoy& decoy : decoys) {
        if (decoy.folder)
            makeFolder(folder, decoy.name + QStringLiteral("/inside"));
        else
            put(folder, decoy.name, "not ours");
    }
    HostileOutput again = row;
    again.interruption = {};
    const ConvertRun run = runInFolder(again, folder, arguments, false);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + leftovers.front())) << "the leftover is still there";
    for (const Decoy& decoy : decoys) {
        const QFileInfo info(folder + QLatin1Char('/') + decoy.name);
        EXPECT_TRUE(info.exists() && info.isDir() == decoy.folder) << decoy.name.toStdString() << " was removed";
    }
    EXPECT_EQ(QFileInfo(folder + QLatin1Char('/') + target).isDir(), isFolder);
}

std::vector<HostileOutput> hostileOutputs()
{
    std::vector<HostileOutput> rows;

    // --force over a shared folder replaces our files, removes the ones of
    // ours it no longer writes, and keeps everything else; the same where
    // the file system can neither exchange two files nor refuse to replace.
    for (const bool exchange : {true, false}) {
        HostileOutput row;
        row.name = exchange ? "ForceOverASharedThemeKeepsTheOtherIcons"
                            : "ForceOverASharedThemeKeepsTheOtherIconsWithoutExchange";
        if (!exchange)
            row.disk = {{QStringLiteral("MOZARIO_NO_RENAMEAT2"), QStringLiteral("1")}};
        row.make = [](const QString& folder) {
            sharedTheme(folder);
            return kHicolorRun;
        };
        row.out = QStringLiteral("icons\n");
        row.summary = QStringLiteral("1 個の画像をすべて変換しました。\n");
        row.check = [](const QString& folder, const ConvertRun&) {
            const QString theme = folder + QStringLiteral("/icons/hicolor");
            EXPECT_EQ(readFile(theme + "/48x48/apps/otherapp.png"), kTheirs);
            EXPECT_EQ(readFile(theme + "/scalable/apps/otherapp.svg"), kTheirs);
            EXPECT_EQ(readFile(theme + "/index.theme"), QByteArray("[Icon Theme]\nName=Hicolor\n"));
            EXPECT_EQ(pngSize(theme + "/16x16/apps/red.png"), QSize(16, 16));
            EXPECT_EQ(pngSize(theme + "/48x48/apps/red.png"), QSize(48, 48));
            // Ours, not written this time: gone, with the folders it leaves empty.
            EXPECT_FALSE(QFileInfo::exists(theme + "/512x512"));
            EXPECT_EQ(namesIn(folder), (QStringList{"icons", "red.png"}));
        };
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "ForceOverASiteKeepsItsOwnPages";
        row.make = [](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            put(folder, QStringLiteral("site/index.html"), "<p>mine</p>");
            put(folder, QStringLiteral("site/css/site.css"), "p {}");
            put(folder, QStringLiteral("site/favicon.ico"), kOldOurs);
            put(folder, QStringLiteral("site/icon.svg"), kOldOurs); // an earlier SVG's
            return QStringList{"--format", "favicon", "-f", "-o", "site", "red.png"};
        };
        row.out = QStringLiteral("site\n");
        row.summary = QStringLiteral("1 個の画像をすべて変換しました。\n");
        row.check = [](const QString& folder, const ConvertRun&) {
            const QString site = folder + QStringLiteral("/site");
            EXPECT_EQ(readFile(site + "/index.html"), QByteArray("<p>mine</p>"));
            EXPECT_EQ(readFile(site + "/css/site.css"), QByteArray("p {}"));
            EXPECT_EQ(readFile(site + "/favicon.ico").left(4), QByteArray("\0\0\1\0", 4));
            EXPECT_EQ(namesIn(site),
                      (QStringList{"apple-touch-icon.png", "css", "favicon.html", "favicon.ico", "icon-192.png",
                                   "icon-512.png", "icon-maskable-512.png", "index.html", "site.webmanifest"}));
        };
        rows.push_back(row);
    }
    // Something not ours where one of our files or folders goes: refused,
    // nothing changed.
    {
        HostileOutput row;
        row.name = "ForceRefusesAFolderWhereAnIconGoes";
        row.make = [](const QString& folder) {
            sharedTheme(folder);
            QFile::remove(folder + QStringLiteral("/icons/hicolor/48x48/apps/red.png"));
            put(folder, QStringLiteral("icons/hicolor/48x48/apps/red.png/keep.txt"), kTheirs);
            return kHicolorRun;
        };
        row.exitCode = 1;
        row.err = {
            QStringLiteral("icons/hicolor/48x48/apps/red.png は hicolor の出力のファイルではないので置き換えません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "ForceRefusesAFileWhereAFolderGoes";
        row.make = [](const QString& folder) {
            sharedTheme(folder);
            put(folder, QStringLiteral("icons/hicolor/16x16"), kTheirs);
            return kHicolorRun;
        };
        row.exitCode = 1;
        row.err = {QStringLiteral("icons/hicolor/16x16 はフォルダーではないので、その中には書き込みません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "ForceWritesNothingThroughALink";
        row.make = [](const QString& folder) {
            sharedTheme(folder);
            put(folder, QStringLiteral("elsewhere/apps/red.png"), kTheirs);
            EXPECT_TRUE(
                QFile::link(folder + QStringLiteral("/elsewhere"), folder + QStringLiteral("/icons/hicolor/16x16")));
            return kHicolorRun;
        };
        row.exitCode = 1;
        row.err = {QStringLiteral("icons/hicolor/16x16 はシンボリックリンクなので、その先には書き込みません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "ForceRefusesToReplaceAPictureItReads";
        row.make = [](const QString& folder) {
            sharedTheme(folder);
            put(folder, QStringLiteral("icons/hicolor/48x48/apps/red.png"), redPicture());
            return QStringList{"--format", "hicolor", "--sizes", "16,48", "--name",
                               "red",      "-f",      "-o",      "icons", "icons/hicolor/48x48/apps/red.png"};
        };
        row.exitCode = 1;
        row.err = {QStringLiteral("icons/hicolor/48x48/apps/red.png は元のファイルなので置き換えません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    // A step that fails midway (the last icon cannot be put in place, in a
    // size folder made for it) puts back everything that was there.
    for (const bool exchange : {true, false}) {
        HostileOutput row;
        row.name = exchange ? "AFailedStepPutsBackWhatWasThere" : "AFailedStepPutsBackWhatWasThereWithoutExchange";
        row.make = [](const QString& folder) {
            sharedTheme(folder);
            put(folder, QStringLiteral("icons/hicolor/16x16/apps/red.png"), kOldOurs);
            return QStringList{"--format", "hicolor", "--sizes", "16,48,128", "-f", "-o", "icons", "red.png"};
        };
        row.disk = {{QStringLiteral("MOZARIO_FAIL_RENAME"), QStringLiteral("icons/hicolor/128x128/apps/red.png")}};
        if (!exchange)
            row.disk.emplace_back(QStringLiteral("MOZARIO_NO_RENAMEAT2"), QStringLiteral("1"));
        row.exitCode = 1;
        row.err = {QStringLiteral("red.png: 変換できませんでした: "), QStringLiteral("ディスクの空き容量が足りません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    // The file size limit gives a folder the reason it gives a file.
    for (const bool folderOutput : {true, false}) {
        HostileOutput row;
        row.name = folderOutput ? "TheFileSizeLimitInAFolder" : "TheFileSizeLimitInAFile";
        row.make = [folderOutput](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return folderOutput ? QStringList{"--format", "favicon", "red.png"}
                                : QStringList{"--colors", "rgba", "red.png"};
        };
        row.fileSizeLimit = 1000;
        row.exitCode = 1;
        row.err = {QStringLiteral("ファイルが大きすぎます\n")};
        row.check
            = [](const QString& folder, const ConvertRun&) { EXPECT_EQ(namesIn(folder), QStringList{"red.png"}); };
        rows.push_back(row);
    }
    // Names longer than the system allows, told before anything is drawn:
    // the picture's one line and no note of its enlargement.
    {
        HostileOutput row;
        row.name = "APictureNameTooLongForTheHiddenFolder";
        // red…-favicon fits in 255 bytes; the hidden folder beside it cannot.
        const QString picture = longName(245, 'r') + QStringLiteral(".png");
        row.make = [picture](const QString& folder) {
            put(folder, picture, redPicture());
            return QStringList{"--format", "favicon", picture};
        };
        row.exitCode = 1;
        row.err = {
            QStringLiteral("\n").prepend(picture + QStringLiteral(": 変換できませんでした: ファイル名が長すぎます"))};
        row.unchanged = true;
        row.check = [picture](const QString&, const ConvertRun& run) {
            EXPECT_EQ(run.err.toStdString(),
                      (picture + QStringLiteral(": 変換できませんでした: ファイル名が長すぎます\n")
                       + QStringLiteral("1 個の画像のうち 0 個を変換しました（1 個は変換できませんでした）。\n"))
                          .toStdString());
        };
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "APictureNameTooLongForItsThemeIcon";
        // No extension: the theme's icon is the whole name and ".png", 257 bytes.
        const QString picture = longName(253, 'r');
        row.make = [picture](const QString& folder) {
            put(folder, picture, redPicture());
            return QStringList{"--format", "hicolor", "-o", "theme", picture};
        };
        row.exitCode = 1;
        row.unchanged = true;
        row.check = [picture](const QString&, const ConvertRun& run) {
            EXPECT_EQ(run.err.toStdString(),
                      (picture + QStringLiteral(": 変換できませんでした: ファイル名が長すぎます\n")
                       + QStringLiteral("1 個の画像のうち 0 個を変換しました（1 個は変換できませんでした）。\n"))
                          .toStdString());
        };
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "ANameOf300BytesIsAUsageError";
        row.make = [](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return QStringList{"--format", "hicolor", "--name", longName(300, 'n'), "-o", "theme", "red.png"};
        };
        row.exitCode = 2;
        row.out = QString();
        row.err = {QStringLiteral("--name: ファイル名が長すぎます"), QStringLiteral("mozario-convert --help")};
        row.unchanged = true;
        rows.push_back(row);
    }
    {
        // The favicon set's name is text in its manifest, not a file's name.
        HostileOutput row;
        row.name = "ANameOf300BytesNamesAWebApp";
        row.make = [](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return QStringList{"--format", "favicon", "--name", longName(300, 'n'), "-o", "site", "red.png"};
        };
        row.out = QStringLiteral("site\n");
        row.summary = QStringLiteral("1 個の画像をすべて変換しました。\n");
        row.check = [](const QString& folder, const ConvertRun&) {
            EXPECT_TRUE(
                readFile(folder + QStringLiteral("/site/site.webmanifest")).contains(longName(300, 'n').toUtf8()));
        };
        rows.push_back(row);
    }
    // Signals while a slow disk writes: what was written is reported.
    {
        HostileOutput row;
        row.name = "SigintWhileAFileIsWritten";
        row.make = [](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return QStringList{"red.png"};
        };
        row.interruption = {SIGINT, 3000, whenWriting(QStringLiteral("red.ico.*.tmp"))};
        row.out = QStringLiteral("red.ico\n");
        row.summary = QStringLiteral("1 個の画像をすべて変換しました。\n");
        row.check = [](const QString& folder, const ConvertRun&) {
            EXPECT_EQ(readFile(folder + QStringLiteral("/red.ico")).size(), 2238);
        };
        rows.push_back(row);
    }
    {
        HostileOutput row;
        row.name = "SigtermWhileAFolderIsWritten";
        row.make = [](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return QStringList{"--format", "favicon", "red.png"};
        };
        row.interruption = {SIGTERM, 700, whenWriting(QStringLiteral(".red-favicon.*.tmp"))};
        row.out = QStringLiteral("red-favicon\n");
        row.summary = QStringLiteral("1 個の画像をすべて変換しました。\n");
        row.check = [](const QString& folder, const ConvertRun&) {
            EXPECT_EQ(namesIn(folder + QStringLiteral("/red-favicon")).size(), 7);
        };
        rows.push_back(row);
    }
    // A run killed while it writes leaves its temporary file or hidden
    // folder; the next run that writes the target removes it.
    for (const bool folderOutput : {false, true}) {
        HostileOutput row;
        row.name = folderOutput ? "SigkillLeavesAHiddenFolderTheNextRunRemoves"
                                : "SigkillLeavesATemporaryFileTheNextRunRemoves";
        const QStringList arguments
            = folderOutput ? QStringList{"--format", "favicon", "red.png"} : QStringList{"red.png"};
        const QString target = folderOutput ? QStringLiteral("red-favicon") : QStringLiteral("red.ico");
        row.make = [arguments](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return arguments;
        };
        row.interruption
            = {SIGKILL, folderOutput ? 700 : 3000,
               whenWriting((folderOutput ? QStringLiteral(".") : QString()) + target + QStringLiteral(".*.tmp"))};
        row.check = [row, arguments, target, folderOutput](const QString& folder, const ConvertRun& run) {
            EXPECT_TRUE(run.crashed);
            nextRunRemovesTheLeftover(row, folder, arguments, target, folderOutput);
        };
        rows.push_back(row);
    }
    // --trim that leaves nothing is refused; the enlargement note names the
    // trimmed size.
    for (const auto& [name, colour] : {std::pair{"TrimOfAUniformPictureIsRefused", qRgb(10, 200, 30)},
                                       std::pair{"TrimOfATransparentPictureIsRefused", qRgba(10, 200, 30, 0)}}) {
        HostileOutput row;
        row.name = name;
        const QRgb fill = colour;
        row.make = [fill](const QString& folder) {
            put(folder, QStringLiteral("flat.png"), uniformPicture(fill));
            return QStringList{"--trim", "--colors", "rgba", "-o", "out.ico", "flat.png"};
        };
        row.exitCode = 1;
        row.err = {QStringLiteral("flat.png: 変換できませんでした: 余白を切り取ると何も残りません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    for (const auto& [name, format] : {std::pair{"TheTrimmedSizeInTheNoteOfAThemeFolder", "hicolor"},
                                       std::pair{"TheTrimmedSizeInTheNoteOfAnIcon", "ico"}}) {
        HostileOutput row;
        row.name = name;
        const QString kind = QString::fromLatin1(format);
        row.make = [kind](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return QStringList{"--format", kind,    "--colors", "rgba", "--trim",
                               "--sizes",  "16,48", "-o",       "out",  "red.png"};
        };
        row.err = {QStringLiteral("red.png: 注意: 余白を切り取った画像（32×32）より大きい 48 は拡大して作りました\n")};
        row.check = [](const QString&, const ConvertRun& run) {
            EXPECT_FALSE(run.err.contains(QStringLiteral("64×64"))) << run.err.toStdString();
        };
        rows.push_back(row);
    }
    // -o named as another format's file.
    {
        HostileOutput row;
        row.name = "AnOutputNamedAsAnotherFormatsFile";
        row.make = [](const QString& folder) {
            put(folder, QStringLiteral("red.png"), redPicture());
            return QStringList{"--format", "favicon", "-o", "x.ico", "red.png"};
        };
        row.exitCode = 2;
        row.err = {
            QStringLiteral("-o x.ico の拡張子は --format ico のものなので、--format favicon とは同時に指定できません")};
        row.unchanged = true;
        rows.push_back(row);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Outputs, HostileOutputTest, ::testing::ValuesIn(hostileOutputs()),
                         [](const ::testing::TestParamInfo<HostileOutput>& param) { return param.param.name; });

} // namespace
} // namespace mozario
