// A soak: one window loads pictures (open dialog, drops, paste), makes icons
// and saves both kinds of file several hundred times. Its resident memory
// after the loop may exceed that after a warm-up by a small bound only, and
// every round must have worked.
#include "badfiles.h"
#include "windowdriver.h"

#include "encoder/ico256.h"
#include "tests/support/formcontrols.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#ifdef MOZARIO_RELIABILITY_SANITIZED
// AddressSanitizer holds freed memory back for a while (256 MiB by default),
// which would read as growth; a small quarantine keeps the measure about our
// allocations. Leaks proper are LeakSanitizer's to find.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=8";
}
#endif

namespace mozario {
namespace {

using namespace test;

constexpr int kWarmUpRounds = 30;
constexpr int kRounds = 300;
constexpr long kGrowthBoundKiB = 20 * 1024;

TEST(SoakTest, ManyLoadsIconsAndSavesKeepMemoryFlat)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString png = folder.filePath(QStringLiteral("photo.png"));
    const QString jpeg = folder.filePath(QStringLiteral("写真 その2.jpg"));
    ASSERT_TRUE(writeFile(png, pngBytes(testPicture(200, 150, 1))));
    {
        QImageWriter writer(jpeg, "jpg");
        ASSERT_TRUE(writer.write(testPicture(320, 240, 2)));
    }
    const QImage pasted = testPicture(90, 70, 3);
    const QString icon256 = folder.filePath(QStringLiteral("icon256.ico"));
    const QString icon16 = folder.filePath(QStringLiteral("icon16.ico"));

    ScopedDialogs dialogs;
    Form1 form;
    form.Form_Load();

    int failures = 0;
    const auto round = [&](int i) {
        switch (i % 3) {
        case 0:
            dialogs->answerFile(png);
            controls(form).Command6->click();
            break;
        case 1:
            dropFiles(i % 2 == 0 ? static_cast<QWidget*>(&form) : controls(form).Picture1, {jpeg});
            break;
        default:
            QGuiApplication::clipboard()->setImage(pasted);
            controls(form).Command1->click();
            break;
        }
        const std::uintptr_t picture = controls(form).Picture2[0]->Picture().Handle();
        controls(form).Command5[static_cast<std::size_t>(i % 2)]->click();
        dialogs->answerFile(icon256);
        controls(form).Command4[0]->click();
        dialogs->answerFile(icon16);
        controls(form).Command4[1]->click();
        if (!dialogs->messages().empty() || picture == 0 || controls(form).Frame1->MouseIcon().Handle() == 0
            || readFile(icon256).size() != qsizetype(mozario::kIco256FileBytes) || readFile(icon16).isEmpty())
            ++failures;
        dialogs->clearRequests();
    };

    for (int i = 0; i < kWarmUpRounds; ++i)
        round(i);
    const long warm = residentMemoryKiB();
    ASSERT_GT(warm, 0);
    for (int i = kWarmUpRounds; i < kWarmUpRounds + kRounds; ++i)
        round(i);
    const long end = residentMemoryKiB();

    RecordProperty("ResidentGrowthKiB", std::to_string(end - warm));
    EXPECT_EQ(failures, 0) << "rounds that did not load, make and save";
    EXPECT_LT(end - warm, kGrowthBoundKiB) << "resident memory grew from " << warm << " KiB to " << end << " KiB";
    QGuiApplication::clipboard()->clear();
}

} // namespace
} // namespace mozario
