// A picture too large for the memory the program may use, through every way
// in of the window: memory running out while it is read is a failure like any
// other, with the way's own response (start-up must not end the program).
// The address space is limited, which the sanitizers' own reservations do not
// allow; their builds skip these tests.
#include "badfiles.h"
#include "windowdriver.h"

#include "platform/dialogs.h"
#include "tests/support/encodertools.h"
#include "tests/support/formcontrols.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mozario {
namespace {

using namespace test;

constexpr rlim_t kAddressSpace = rlim_t{640} << 20;
constexpr rlim_t kHeadroom = rlim_t{256} << 20;
constexpr qint64 kPictureFileBytes = qint64{768} << 20; // more than the address space left

// A PSD header for 10000 x 10000 pixels, then a sparse stretch of zeros: the
// loader reads the whole file before decoding it.
QString writeHugePsd(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("大きな画像.psd"));
    QByteArray header = psdWithoutChannels(10000, 10000);
    header[13] = 3;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(header), header.size());
    EXPECT_TRUE(file.resize(kPictureFileBytes));
    return path;
}

// Limits this process's address space to what it uses now plus `headroom`.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom)
    {
        getrlimit(RLIMIT_AS, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = static_cast<rlim_t>(statusKiB("VmSize")) * 1024 + headroom;
        m_active = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_old); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool active() const noexcept { return m_active; }

private:
    rlimit m_old{};
    bool m_active = false;
};

struct LowMemoryDoor {
    const char* name;
    bool dropped;
    std::function<void(Form1&, test::ScriptedDialogs&, const QString&)> run;
};

std::ostream& operator<<(std::ostream& out, const LowMemoryDoor& door)
{
    return out << door.name;
}

class LowMemoryWindowTest : public ::testing::TestWithParam<LowMemoryDoor> {};

TEST_P(LowMemoryWindowTest, RefusesThePictureAndKeepsTheWindow)
{
#ifdef MOZARIO_RELIABILITY_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#endif
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString huge = writeHugePsd(folder);
    const QString good = folder.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(writeFile(good, pngBytes(testPicture(40, 30, 4))));

    ScopedDialogs dialogs;
    Form1 form;
    form.Form_Load();
    dialogs->answerFile(good);
    controls(form).Command6->click();
    controls(form).Command5[0]->click();
    ASSERT_NE(controls(form).Frame1->MouseIcon().Handle(), 0u);
    dialogs->clearRequests();
    const WindowState before = windowState(form);
    {
        AddressSpaceLimit limit(kHeadroom);
        ASSERT_TRUE(limit.active());
        GetParam().run(form, *dialogs, huge);
    }

    EXPECT_EQ(differences(before, windowState(form)), "");
    const auto messages = dialogs->messages();
    if (!GetParam().dropped) {
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("ファイルが不正です。"));
    EXPECT_EQ(messages[0].style, mozario::platform::vbOKOnly);
    EXPECT_EQ(messages[0].title, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Doors, LowMemoryWindowTest,
    ::testing::Values(LowMemoryDoor{"OpenPicture", false,
                                    [](Form1& form, test::ScriptedDialogs& dialogs, const QString& path) {
                                        dialogs.answerFile(path);
                                        controls(form).Command6->click();
                                    }},
                      LowMemoryDoor{
                          "DropOnTheWindow", true,
                          [](Form1& form, test::ScriptedDialogs&, const QString& path) { dropFiles(&form, {path}); }},
                      LowMemoryDoor{"DropOnTheZoomView", true,
                                    [](Form1& form, test::ScriptedDialogs&, const QString& path) {
                                        dropFiles(controls(form).Picture1, {path});
                                    }}),
    [](const ::testing::TestParamInfo<LowMemoryDoor>& param) { return std::string(param.param.name); });

// The converter under address-space limits from tight to ample: a picture
// that it cannot have the memory or the threads for is its failure, with a
// reason, and never a signal. A large BMP, whose stretch wants threads that
// the system refuses; a 36-megapixel JPEG XL of a few kilobytes (libjxl ends
// the program when its own allocations fail).
struct LimitCase {
    const char* name;
    const char* fileName;
    std::function<QByteArray()> bytes;
    std::vector<rlim_t> limitsKiB;
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c)
{
    return out << c.name;
}

class ConverterUnderLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ConverterUnderLimit, ConvertsOrFailsWithAReason)
{
#ifdef MOZARIO_RELIABILITY_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#endif
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = folder.filePath(QString::fromLatin1(GetParam().fileName));
    const QByteArray bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.isEmpty());
    ASSERT_TRUE(writeFile(input, bytes));
    const QString output = folder.filePath(QStringLiteral("out.ico"));
    int failures = 0;
    for (const rlim_t limitKiB : GetParam().limitsKiB) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limitKiB));
        const ConvertRun run = runConverter({QStringLiteral("-f"), QStringLiteral("-o"), output, input}, [limitKiB] {
            const rlimit limit{limitKiB * 1024, limitKiB * 1024};
            setrlimit(RLIMIT_AS, &limit);
        });
        ASSERT_TRUE(run.finished);
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        if (run.exitCode == 0)
            continue;
        ++failures;
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(
            run.err.contains(input + QStringLiteral(u": 変換できませんでした: 画像のためのメモリーが足りません"))
            || run.err.contains(input + QStringLiteral(u": 変換できませんでした: メモリーが足りません")))
            << run.err.toStdString();
    }
    EXPECT_LT(failures, static_cast<int>(GetParam().limitsKiB.size())) << "not converted under the largest limit";
}

QByteArray bmpNoise(int side)
{
    QImage image = testPicture(side, side, 12);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ConverterUnderLimit,
    ::testing::Values(LimitCase{"LargeBmpStretch",
                                "large.bmp",
                                [] { return bmpNoise(3000); },
                                {150000, 175000, 200000, 225000, 250000, 280000, 300000, 350000, 2000000}},
                      LimitCase{"JxlOf36Megapixels",
                                "flat.jxl",
                                [] {
                                    QImage flat(6000, 6000, QImage::Format_RGB32);
                                    flat.fill(qRgb(10, 200, 30));
                                    return mozario::test::encodeWith(QStringLiteral("cjxl"),
                                                                     {QStringLiteral("{in}"), QStringLiteral("{out}"),
                                                                      QStringLiteral("-d"), QStringLiteral("1"),
                                                                      QStringLiteral("-e"), QStringLiteral("1")},
                                                                     flat, QStringLiteral("flat.jxl"));
                                },
                                {500000, 700000, 900000, 4000000}}),
    [](const ::testing::TestParamInfo<LimitCase>& param) { return std::string(param.param.name); });

// The program itself, started with the picture on its command line.
TEST(LowMemoryTest, StartUpWithAPictureTooLargeForMemoryStillOpensTheWindow)
{
#ifdef MOZARIO_RELIABILITY_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#endif
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = writeHugePsd(folder);

    QProcess app;
    app.setProgram(QStringLiteral(MOZARIO_APP_EXECUTABLE));
    app.setArguments({path});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    app.setChildProcessModifier([] {
        rlimit limit{kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
    });
    app.start();
    ASSERT_TRUE(app.waitForStarted(10000));
    // Start-up is over well within this time; the window then waits for the
    // user until it is closed.
    const bool ended = app.waitForFinished(5000);
    const QString errors = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_FALSE(ended) << "the program ended at start-up (exit " << app.exitCode() << "): " << errors.toStdString();
    app.kill();
    app.waitForFinished(5000);
}

} // namespace
} // namespace mozario
