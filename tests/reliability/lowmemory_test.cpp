// The program itself, started with a picture too large for the memory it may
// use: start-up must fail quietly and the window must open, not end the
// program. The address space of the child is limited, which the sanitizers'
// own reservations do not allow; their builds skip the test.
#include "badfiles.h"
#include "windowdriver.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

using namespace reliability;

constexpr rlim_t kAddressSpace = rlim_t{640} << 20;
constexpr qint64 kPictureFileBytes = qint64{768} << 20;   // more than the whole address space left

TEST(LowMemoryTest, StartUpWithAPictureTooLargeForMemoryStillOpensTheWindow)
{
#ifdef MOZARIO_RELIABILITY_SANITIZED
    GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
#endif
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A PSD header for 10000 x 10000 pixels, then a sparse stretch of zeros:
    // the loader must read the whole file before decoding it.
    const QString path = folder.filePath(QStringLiteral("大きな画像.psd"));
    QByteArray header = psdWithoutChannels(10000, 10000);
    header[13] = 3;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(header), header.size());
        ASSERT_TRUE(file.resize(kPictureFileBytes));
    }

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
