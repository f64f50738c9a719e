// Batches: pictures converted side by side report in argument order, give
// the files that one picture at a time gives, keep the rules against writing
// over a file, leave only whole files when the disk fills up, fails to put
// a file in place or a signal stops them; and a picture far larger than memory allows is converted
// without ever being held whole.
#include "fixtures.h"

#include "tests/support/filesizelimit.h"
#include "tools/convert/options.h"
#include "tools/convert/outputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <string_view>
#include <vector>

namespace mozario::convert {
namespace {

using test::readFile;
using test::runTool;
using test::writeBytes;

// A picture of its own for each seed; larger seeds are larger pictures, so
// that the first pictures of a batch finish last.
QImage batchPicture(int seed, int side)
{
    QImage image(side, side * 3 / 4, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x * (seed + 3)) & 255, (y * (seed + 7)) & 255, ((x ^ y) + seed * 40) & 255);
    }
    return image;
}

QString savePicture(const QTemporaryDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// `count` pictures, the first ones the largest; number `bad` (if any) is not
// a picture.
QStringList makeBatch(const QTemporaryDir& dir, int count, int bad = -1)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        if (i == bad) {
            paths << writeBytes(dir, name, "not a picture");
        } else {
            paths << savePicture(dir, name, batchPicture(i, 1200 - i * 60));
        }
    }
    return paths;
}

QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(ConvertBatch, ReportsInArgumentOrderWithABadPictureAmongGoodOnes)
{
    QTemporaryDir dir;
    const QStringList pictures = makeBatch(dir, 12, 5);
    const auto result = runTool(QStringList{QStringLiteral("-j"), QStringLiteral("8")} + pictures);
    EXPECT_EQ(result.status, kExitSomeFailed);
    QStringList expected;
    for (int i = 0; i < pictures.size(); ++i)
        if (i != 5)
            expected << defaultOutputPath(pictures[i]);
    expected << QString();
    EXPECT_EQ(result.out.split(QLatin1Char('\n')), expected);
    EXPECT_TRUE(result.err.startsWith(pictures[5] + QStringLiteral(": 変換できませんでした: ")))
        << result.err.toStdString();
    // The reason, then the summary.
    EXPECT_EQ(result.err.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(result.err.endsWith(
        QStringLiteral("\n12 個の画像のうち 11 個を変換しました（1 個は変換できませんでした）。\n")))
        << result.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(defaultOutputPath(pictures[5])));
}

TEST(ConvertBatch, OneJobAndEightJobsWriteTheSameFiles)
{
    QTemporaryDir one;
    QTemporaryDir eight;
    const QStringList first = makeBatch(one, 10);
    const QStringList second = makeBatch(eight, 10);
    for (const QString& colours : {QStringLiteral("256"), QStringLiteral("16")}) {
        SCOPED_TRACE(colours.toStdString());
        ASSERT_EQ(runTool(QStringList{"-f", "--colors", colours, "-j", "1"} + first).status, kExitConverted);
        ASSERT_EQ(runTool(QStringList{"-f", "--colors", colours, "-j", "8"} + second).status, kExitConverted);
        for (int i = 0; i < first.size(); ++i) {
            const QByteArray a = readFile(defaultOutputPath(first[i]));
            EXPECT_FALSE(a.isEmpty());
            EXPECT_EQ(a, readFile(defaultOutputPath(second[i]))) << i;
        }
    }
}

// Pictures large enough to be read in bands (a JPEG and a PNG with alpha)
// give the same bytes on one processor, on two and on all of them, one job
// or eight: the tool run under taskset, so that it sizes its threads by the
// processors it is given.
TEST(ConvertBatch, OneProcessorTwoAndAllWriteTheSameBytes)
{
    QTemporaryDir dir;
    QImage photo(2400, 1800, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            row[x] = qRgba((x * 7 + y) & 255, (y * 3) & 255, ((x ^ y) * 5) & 255, (x + 2 * y) % 256);
    }
    const QStringList pictures{savePicture(dir, QStringLiteral("large.jpg"), photo),
                               savePicture(dir, QStringLiteral("large-alpha.png"), photo)};
    auto convertOn = [&](const QString& processors, const QString& jobs) {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/taskset"),
                      QStringList{QStringLiteral("-c"), processors, QStringLiteral(MOZARIO_CONVERT_EXECUTABLE),
                                  QStringLiteral("-f"), QStringLiteral("-j"), jobs}
                          + pictures);
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), kExitConverted) << process.readAllStandardError().toStdString();
        std::vector<QByteArray> icons;
        for (const QString& picture : pictures)
            icons.push_back(readFile(defaultOutputPath(picture)));
        return icons;
    };
    // The processors this test may run on: all of them, the first, the
    // first two.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    QStringList cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus << QString::number(cpu);
    ASSERT_FALSE(cpus.isEmpty());
    const QString all = cpus.join(QLatin1Char(','));
    const QString one = cpus.first();
    const QString two = cpus.mid(0, 2).join(QLatin1Char(','));
    const std::vector<QByteArray> expected = convertOn(all, QStringLiteral("1"));
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0].size(), 2238);
    EXPECT_EQ(expected[1].size(), 2238);
    for (const auto& [processors, jobs] :
         {std::pair{one, "1"}, std::pair{two, "1"}, std::pair{two, "8"}, std::pair{all, "8"}}) {
        SCOPED_TRACE(processors.toStdString() + " -j " + jobs);
        EXPECT_EQ(convertOn(processors, QString::fromLatin1(jobs)), expected);
    }
}

TEST(ConvertBatch, PicturesWritingOneFileTakeTurnsInArgumentOrder)
{
    QTemporaryDir dir;
    const QString png = savePicture(dir, QStringLiteral("a.png"), batchPicture(1, 900));
    const QString bmp = savePicture(dir, QStringLiteral("a.bmp"), batchPicture(2, 60));
    const QString target = dir.filePath(QStringLiteral("a.ico"));
    auto result = runTool({QStringLiteral("-j"), QStringLiteral("4"), png, bmp});
    EXPECT_EQ(result.status, kExitSomeFailed);
    EXPECT_EQ(result.out.section(QLatin1Char('\n'), 0, 0), target);
    EXPECT_TRUE(result.err.contains(QStringLiteral("この実行で既に別の画像のアイコンを書き出しました")));
    const QByteArray fromPng = readFile(target);

    // The first one fails: the second one writes the file.
    ASSERT_TRUE(QFile::remove(target));
    writeBytes(dir, QStringLiteral("a.png"), "not a picture");
    result = runTool({QStringLiteral("-j"), QStringLiteral("4"), png, bmp});
    EXPECT_EQ(result.status, kExitSomeFailed);
    EXPECT_EQ(result.out.section(QLatin1Char('\n'), 0, 0), target);
    EXPECT_NE(readFile(target), fromPng);
}

TEST(ConvertBatch, AFullDiskLeavesNoPartOfAnyFile)
{
    QTemporaryDir dir;
    const QStringList pictures = makeBatch(dir, 8);
    const QStringList before = filesIn(dir);
    test::RunResult result;
    {
        const mozario::test::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.active());
        result = runTool(QStringList{QStringLiteral("-j"), QStringLiteral("8")} + pictures);
    }
    EXPECT_EQ(result.status, kExitSomeFailed);
    // A reason for each picture, and the summary.
    EXPECT_EQ(result.err.count(QLatin1Char('\n')), pictures.size() + 1);
    EXPECT_EQ(filesIn(dir), before);
}

TEST(ConvertBatch, ASignalMidwayLeavesOnlyWholeFiles)
{
    QTemporaryDir dir;
    QStringList pictures;
    for (int i = 0; i < 60; ++i)
        pictures << savePicture(dir, QStringLiteral("s%1.png").arg(i, 2, 10, QLatin1Char('0')), batchPicture(i, 1500));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        for (const QString& picture : pictures)
            QFile::remove(defaultOutputPath(picture));
        QProcess process;
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE),
                      QStringList{QStringLiteral("-j"), QStringLiteral("2")} + pictures);
        ASSERT_TRUE(process.waitForStarted(10000));
        // The first icon is written: the batch is under way.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        // The run ends by the signal itself, once its summary is printed.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), signal);

        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        const qsizetype converted = lines.size();
        EXPECT_GE(converted, 1);
        EXPECT_LT(converted, pictures.size());
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
                  QStringLiteral("中断しました: 60 個の画像のうち %1 個を変換しました。\n").arg(converted));
        // The pictures, the icons it reports, each of them whole, and nothing else.
        qsizetype icons = 0;
        for (const QString& name : filesIn(dir)) {
            if (name.endsWith(QLatin1String(".png")))
                continue;
            ++icons;
            EXPECT_TRUE(name.endsWith(QLatin1String(".ico"))) << name.toStdString();
            EXPECT_EQ(readFile(dir.filePath(name)).size(), 2238) << name.toStdString();
            EXPECT_TRUE(lines.contains(dir.filePath(name))) << name.toStdString();
        }
        EXPECT_EQ(icons, converted);
    }
}

// The environment of a converter run with the library `preload` preloaded
// and `variables` set.
QProcessEnvironment preloading(QProcessEnvironment environment, const char* preload,
                               const std::vector<std::pair<QString, QString>>& variables)
{
    const QString before = environment.value(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       before.isEmpty() ? QString::fromUtf8(preload)
                                        : before + QLatin1Char(' ') + QString::fromUtf8(preload));
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    // The preloaded library comes before the sanitizers' runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}

// Runs the converter with `arguments`, with every open of `held` after its
// first `freeOpens` held for ever (as on a mount that stopped answering),
// and sends `signal` once the file is held (and `ready`, if given, is true).
// False if the file was never held or the signal did not end the run within
// 15 s (the process is then killed); `stopping` is how long the run took to
// end after the signal. `environment` may preload more.
bool stopWhileHeld(QProcess& process, const QString& held, const char* freeOpens, int signal,
                   const QStringList& arguments, qint64& stopping,
                   QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                   const std::function<bool()>& ready = {})
{
    const QString mark = held + QStringLiteral(".held");
    environment = preloading(environment, MOZARIO_STALLED_OPEN_LIBRARY, {});
    environment.insert(QStringLiteral("MOZARIO_STALL_PATH"), held);
    environment.insert(QStringLiteral("MOZARIO_STALL_AFTER"), QString::fromLatin1(freeOpens));
    environment.insert(QStringLiteral("MOZARIO_STALL_MARK"), mark);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), arguments);
    if (!process.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(mark) && waited.elapsed() < 60000 && process.state() == QProcess::Running)
        process.waitForFinished(20);
    while (ready && !ready() && waited.elapsed() < 60000 && process.state() == QProcess::Running)
        process.waitForFinished(20);
    const bool wasHeld = QFile::remove(mark) && process.state() == QProcess::Running;
    EXPECT_TRUE(wasHeld) << "the file was never held";
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(process.processId()), signal);
    const bool finished = process.waitForFinished(15000);
    stopping = timer.elapsed();
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    EXPECT_TRUE(finished) << "the signal did not stop the run";
    return wasHeld && finished;
}

// A picture whose file never answers does not hold a signal: the run stops
// within the grace it gives the pictures under way, reports what it wrote,
// prints the summary and exits with 1; no temporary file and no part of an
// icon is left. Held at the first look at the pictures (on the calling
// thread, before any is converted) and in a worker's read.
TEST(ConvertBatch, ASignalStopsARunHeldByAFileThatNeverAnswers)
{
    struct Row {
        const char* name;
        const char* freeOpens; // opens of the held file before it holds
        int signal;
    };
    for (const Row& row : {Row{"at the first look", "0", SIGTERM}, Row{"in a worker's read", "1", SIGINT}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        QStringList pictures;
        for (int i = 0; i < 5; ++i)
            pictures << savePicture(dir, QStringLiteral("h%1.png").arg(i), batchPicture(i, 300));
        const QString held = pictures[2];
        QProcess process;
        qint64 stopping = 0;
        ASSERT_TRUE(stopWhileHeld(process, held, row.freeOpens, row.signal,
                                  QStringList{QStringLiteral("-j"), QStringLiteral("2")} + pictures, stopping));
        EXPECT_LT(stopping, 10000);
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), row.signal);

        const QStringList lines
            = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype converted = lines.size();
        if (std::string_view(row.freeOpens) == "0") {
            EXPECT_EQ(converted, 0);
        }
        EXPECT_FALSE(lines.contains(defaultOutputPath(held)));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
                  QStringLiteral("中断しました: 5 個の画像のうち %1 個を変換しました。\n").arg(converted));
        // The pictures and the icons it reports, each of them whole.
        QStringList expected;
        for (const QString& picture : pictures) {
            expected << QFileInfo(picture).fileName();
            if (lines.contains(defaultOutputPath(picture))) {
                expected << QFileInfo(defaultOutputPath(picture)).fileName();
                EXPECT_EQ(readFile(defaultOutputPath(picture)).size(), 2238);
            }
        }
        expected.sort();
        EXPECT_EQ(filesIn(dir), expected);
    }
}

// The files whose bytes are written but not yet in place when the run is
// abandoned are waited for: each of them is put in place whole and reported,
// and no temporary file is left. Every flush to the disk takes 1.2 s, so
// that the three icons written before the signal are still waiting when the
// grace given to the stalled picture runs out.
TEST(ConvertBatch, AnAbandonedRunPutsTheWrittenFilesInPlaceFirst)
{
    QTemporaryDir dir;
    QStringList pictures;
    for (int i = 0; i < 4; ++i)
        pictures << savePicture(dir, QStringLiteral("w%1.png").arg(i), batchPicture(i, 300));
    const QString held = pictures[3];
    const auto temporaries = [&] { return filesIn(dir).filter(QStringLiteral(".tmp")); };
    QProcess process;
    qint64 stopping = 0;
    ASSERT_TRUE(stopWhileHeld(process, held, "1", SIGINT,
                              QStringList{QStringLiteral("-j"), QStringLiteral("3")} + pictures, stopping,
                              preloading(QProcessEnvironment::systemEnvironment(), MOZARIO_FAULTY_COMMIT_LIBRARY,
                                         {{QStringLiteral("MOZARIO_SYNC_DELAY_MS"), QStringLiteral("1200")}}),
                              [&] { return temporaries().size() == 3; }));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGINT);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              QStringLiteral("中断しました: 4 個の画像のうち 3 個を変換しました。\n"));
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
        expected << defaultOutputPath(pictures[i]);
        EXPECT_EQ(readFile(defaultOutputPath(pictures[i])).size(), 2238) << i;
    }
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              expected);
    EXPECT_EQ(temporaries(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(defaultOutputPath(held)));
}

// --check and --extract stop as promptly on a file that never answers: the
// files before it done, the interrupted summary, exit 1.
TEST(ConvertBatch, ASignalStopsACheckOrAnExtractionHeldByAFile)
{
    QTemporaryDir dir;
    QStringList icons;
    for (int i = 0; i < 3; ++i) {
        const QString picture = savePicture(dir, QStringLiteral("i%1.png").arg(i), batchPicture(i, 64));
        icons << dir.filePath(QStringLiteral("i%1.ico").arg(i));
        ASSERT_EQ(runTool({QStringLiteral("-o"), icons.back(), picture}).status, kExitConverted);
    }
    const QString folder = dir.filePath(QStringLiteral("taken"));
    struct Row {
        const char* name;
        QStringList arguments;
        QString summary;
    };
    const std::vector<Row> rows = {
        {"--check", QStringList{QStringLiteral("--check")} + icons,
         QStringLiteral("中断しました: 3 個のファイルのうち 1 個を確かめました（0 個に欠陥があります）。")},
        {"--extract", QStringList{QStringLiteral("--extract"), folder} + icons,
         QStringLiteral("中断しました: 3 個のファイルのうち 1 個から 1 個の画像を取り出しました。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        qint64 stopping = 0;
        // The first open is the look for SVG pictures at start-up.
        ASSERT_TRUE(stopWhileHeld(process, icons[1], "1", SIGINT, row.arguments, stopping));
        EXPECT_LT(stopping, 5000);
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), SIGINT);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), row.summary + QLatin1Char('\n'));
        const QStringList lines
            = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(icons[1]));
    }
    // What was taken from the first file, whole, and nothing else.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

// Files that cannot be put in place (the flush to the disk or the rename
// fails) fail their pictures with the reason, in argument order, among
// pictures converted side by side; the old file of a failed one is kept and
// no temporary file is left. The same report one job at a time and eight.
TEST(ConvertBatch, FilesThatCannotBePutInPlaceFailTheirPicturesInOrder)
{
    QTemporaryDir dir;
    struct Row {
        const char* mark; // in the picture's name; empty: converted
        const char* reason;
    };
    const Row rows[] = {{"", ""},
                        {"-eio", "装置の入出力エラーです"},
                        {"", ""},
                        {"", ""},
                        {"-full", "ディスクの空き容量が足りません"},
                        {"", ""},
                        {"-eio", "装置の入出力エラーです"},
                        {"", ""},
                        {"-full", "ディスクの空き容量が足りません"},
                        {"", ""}};
    QStringList pictures;
    QStringList expectedOut;
    QStringList expectedErr;
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        const QString name = QStringLiteral("c%1%2.png").arg(i).arg(QString::fromUtf8(rows[i].mark));
        pictures << savePicture(dir, name, batchPicture(i, 600 - i * 40));
        if (*rows[i].reason == '\0')
            expectedOut << defaultOutputPath(pictures.back());
        else
            expectedErr << pictures.back() + QStringLiteral(": 変換できませんでした: ")
                    + QString::fromUtf8(rows[i].reason);
    }
    expectedErr << QStringLiteral("10 個の画像のうち 6 個を変換しました（4 個は変換できませんでした）。");
    const QString kept = defaultOutputPath(pictures[8]);
    ASSERT_TRUE(test::writeFile(kept, "the old icon"));
    const QStringList before = filesIn(dir);
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        QProcess process;
        process.setProcessEnvironment(
            preloading(QProcessEnvironment::systemEnvironment(), MOZARIO_FAULTY_COMMIT_LIBRARY,
                       {{QStringLiteral("MOZARIO_FAIL_SYNC"), QStringLiteral("-eio.ico")},
                        {QStringLiteral("MOZARIO_FAIL_RENAME"), QStringLiteral("-full.ico")}}));
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE),
                      QStringList{QStringLiteral("-f"), QStringLiteral("-j"), QString::fromLatin1(jobs)} + pictures);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), kExitSomeFailed);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  expectedOut);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  expectedErr);
        EXPECT_EQ(readFile(kept), "the old icon");
        QStringList expectedFiles = before;
        for (const QString& path : expectedOut)
            expectedFiles << QFileInfo(path).fileName();
        expectedFiles.sort();
        EXPECT_EQ(filesIn(dir), expectedFiles);
        for (const QString& path : expectedOut) {
            EXPECT_EQ(readFile(path).size(), 2238) << path.toStdString();
            QFile::remove(path);
        }
    }
}

// Past the file size limit (`ulimit -f`) every write fails as that
// picture's failure, with the summary, instead of SIGXFSZ ending the run.
TEST(ConvertBatch, TheFileSizeLimitFailsEachPictureWithTheSummary)
{
    QTemporaryDir dir;
    const QStringList pictures = makeBatch(dir, 4);
    QProcess process;
    process.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL); // as a shell gives it
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE),
                  QStringList{QStringLiteral("-j"), QStringLiteral("2")} + pictures);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), kExitSomeFailed);
    const QStringList errors
        = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), pictures.size() + 1);
    for (qsizetype i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(errors[i], pictures[i] + QStringLiteral(": 変換できませんでした: ファイルが大きすぎます"));
    EXPECT_EQ(errors.back(), QStringLiteral("4 個の画像のうち 0 個を変換しました（4 個は変換できませんでした）。"));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QString());
    EXPECT_EQ(filesIn(dir).filter(QStringLiteral(".ico")), QStringList());
}

// Workers that the system will not start (std::thread throws
// std::system_error) leave their pictures to the ones that did, down to the
// calling thread alone: every icon, the same bytes as one job, the whole
// summary. Each thread's stack is sized by the stack limit, so with a 1 GiB
// stack limit the address-space limit decides how many threads can start: at
// 768 MiB none, at 4 GiB a few of the eight.
TEST(ConvertBatch, WorkersTheSystemRefusesLeaveTheirPicturesToTheOthers)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#else
    QTemporaryDir reference;
    const QStringList plain = makeBatch(reference, 6);
    ASSERT_EQ(runTool(QStringList{QStringLiteral("-j"), QStringLiteral("1")} + plain).status, kExitConverted);
    for (const rlim_t limitMiB : {rlim_t{768}, rlim_t{4096}}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limitMiB * 1024));
        QTemporaryDir dir;
        const QStringList pictures = makeBatch(dir, 6);
        QProcess process;
        process.setChildProcessModifier([limitMiB] {
            const rlimit stack{rlim_t{1} << 30, rlim_t{1} << 30};
            setrlimit(RLIMIT_STACK, &stack);
            const rlimit space{limitMiB << 20, limitMiB << 20};
            setrlimit(RLIMIT_AS, &space);
        });
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE),
                      QStringList{QStringLiteral("-j"), QStringLiteral("8")} + pictures);
        ASSERT_TRUE(process.waitForFinished(120000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(process.exitCode(), kExitConverted) << err.toStdString();
        EXPECT_EQ(err, QStringLiteral("6 個の画像をすべて変換しました。\n"));
        QStringList expected;
        for (const QString& picture : pictures)
            expected << defaultOutputPath(picture);
        expected << QString();
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')), expected);
        for (int i = 0; i < pictures.size(); ++i) {
            const QByteArray icon = readFile(defaultOutputPath(pictures[i]));
            EXPECT_EQ(icon.size(), 2238) << i;
            EXPECT_EQ(icon, readFile(defaultOutputPath(plain[i]))) << i;
        }
    }
#endif
}

// A FIFO among the pictures is refused without being opened, beside others.
TEST(ConvertBatch, AFifoIsRefusedAndTheOthersConverted)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("f.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString good = savePicture(dir, QStringLiteral("ok.png"), batchPicture(3, 200));
    QProcess process;
    process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), {QStringLiteral("-j"), QStringLiteral("2"), fifo, good});
    const bool finished = process.waitForFinished(20000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished) << "a FIFO held the run";
    EXPECT_EQ(process.exitCode(), kExitSomeFailed);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              fifo + QStringLiteral(": 変換できませんでした: 通常のファイルではありません\n")
                  + QStringLiteral("2 個の画像のうち 1 個を変換しました（1 個は変換できませんでした）。\n"));
    EXPECT_EQ(readFile(defaultOutputPath(good)).size(), 2238);
}

TEST(ConvertProgram, ConvertsAPictureLargerThanItsAddressSpaceCouldHoldDecoded)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#else
    // 10000 x 10000: 381 MiB decoded at 4 bytes a pixel, more than the whole
    // address space the converter gets.
    constexpr rlim_t kAddressSpace = rlim_t{320} << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    {
        QImage image(10000, 10000, QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = qRgb((x / 37) & 255, (y / 41) & 255, ((x + y) / 53) & 255);
        }
        ASSERT_TRUE(image.save(path));
    }
    for (const auto& [name, limited] : {std::pair{"limited", true}, std::pair{"unlimited", false}}) {
        SCOPED_TRACE(name);
        QProcess process;
        if (limited) {
            process.setChildProcessModifier([] {
                rlimit limit{kAddressSpace, kAddressSpace};
                setrlimit(RLIMIT_AS, &limit);
            });
        }
        const QString out = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".ico"));
        process.start(QStringLiteral(MOZARIO_CONVERT_EXECUTABLE), {QStringLiteral("-o"), out, path});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), kExitConverted) << process.readAllStandardError().toStdString();
        EXPECT_EQ(readFile(out).size(), 2238);
    }
    // The same icon with and without the limit.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("limited.ico"))),
              readFile(dir.filePath(QStringLiteral("unlimited.ico"))));
#endif
}

} // namespace
} // namespace mozario::convert
