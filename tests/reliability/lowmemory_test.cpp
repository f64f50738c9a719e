// A picture too large for the memory the program may use, through every way
// in of the window: memory running out while it is read is a failure like any
// other, with the way's own response (start-up must not end the program).
// The address space is limited, which the sanitizers' own reservations do not
// allow; their builds skip these tests.
#include "badfiles.h"
#include "windowdriver.h"

#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"
#include "tests/support/formcontrols.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <optional>

namespace mozario {
namespace {

using namespace test;

constexpr rlim_t kAddressSpace = rlim_t{640} << 20;
constexpr rlim_t kHeadroom = rlim_t{256} << 20;
constexpr qint64 kPictureFileBytes = qint64{768} << 20;   // more than the address space left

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

std::ostream& operator<<(std::ostream& out, const LowMemoryDoor& door) { return out << door.name; }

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
    ::testing::Values(
        LowMemoryDoor{"OpenPicture", false,
                      [](Form1& form, test::ScriptedDialogs& dialogs, const QString& path) {
                          dialogs.answerFile(path);
                          controls(form).Command6->click();
                      }},
        LowMemoryDoor{"DropOnTheWindow", true,
                      [](Form1& form, test::ScriptedDialogs&, const QString& path) {
                          dropFiles(&form, {path});
                      }},
        LowMemoryDoor{"DropOnTheZoomView", true,
                      [](Form1& form, test::ScriptedDialogs&, const QString& path) {
                          dropFiles(controls(form).Picture1, {path});
                      }}),
    [](const ::testing::TestParamInfo<LowMemoryDoor>& param) { return std::string(param.param.name); });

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
    EXPECT_FALSE(ended) << "the program ended at start-up (exit " << app.exitCode() << "): "
                        << errors.toStdString();
    app.kill();
    app.waitForFinished(5000);
}

} // namespace
} // namespace mozario
