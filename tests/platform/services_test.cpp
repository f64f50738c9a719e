// The clipboard's picture, the command line and the application set-up.
#include "imaging/failure.h"
#include "imaging/loader.h"
#include "imaging/picture.h"
#include "imaging/setup.h"
#include "platform/application.h"
#include "platform/clipboard.h"
#include "platform/controls.h"
#include "platform/startupcommand.h"
#include "tests/support/files.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QStyle>
#include <QTranslator>

#include <gtest/gtest.h>

namespace mozario::platform {
namespace {

TEST(Clipboard, OffersAnImageExactlyWhenOneIsThere)
{
    // This is the application's one shared clipboard, so the test replaces its content at each
    // step and empties it at the end.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("just text"));
    EXPECT_FALSE(Clipboard::GetFormat(Clipboard::vbCFBitmap));
    // Asking for a picture when there is none throws and does not return an empty one.
    EXPECT_THROW(Clipboard::GetData(), imaging::Failure);

    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgb(10, 20, 30));
    image.setPixel(2, 1, qRgb(200, 100, 0));
    clipboard->setImage(image);
    EXPECT_TRUE(Clipboard::GetFormat(Clipboard::vbCFBitmap));
    // Other format numbers are refused even while an image is present, so the answer depends on
    // the number asked for as well as on the content.
    EXPECT_FALSE(Clipboard::GetFormat(1));
    EXPECT_FALSE(Clipboard::GetFormat(8));
    const auto picture = Clipboard::GetData();
    ASSERT_NE(picture.Handle(), 0u);
    ASSERT_EQ(picture.image().size(), QSize(3, 2));
    // Two different pixels are compared, the second in the far corner, so a flipped or uniformly
    // filled picture would fail.
    EXPECT_EQ(picture.image().pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(picture.image().pixel(2, 1), qRgb(200, 100, 0));

    // Another program's PNG on the clipboard counts as well.
    auto* mime = new QMimeData;
    // Holds nothing but encoded PNG bytes, so the picture has to be decoded from them. The
    // clipboard takes ownership of the mime object when it is set.
    mime->setData(QStringLiteral("image/png"), test::encoded(image, "png"));
    clipboard->setMimeData(mime);
    EXPECT_TRUE(Clipboard::GetFormat(Clipboard::vbCFBitmap));
    EXPECT_EQ(Clipboard::GetData().image().pixel(2, 1), qRgb(200, 100, 0));

    clipboard->clear();
    EXPECT_FALSE(Clipboard::GetFormat(Clipboard::vbCFBitmap));
}

struct CommandCase {
    QStringList arguments;
    QString text;
};

// GoogleTest finds this by its name and parameter type and uses it to describe a failing case
// readably.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.arguments.join(QLatin1Char('|')).toStdString() << " -> " << c.text.toStdString();
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Checks the text twice: straight from the conversion, and through the stored arguments that
// Command() reads.
TEST_P(CommandLine, QuotesEachArgument)
{
    EXPECT_EQ(commandLineFromArguments(GetParam().arguments), GetParam().text);
    setCommandLineArguments(GetParam().arguments);
    EXPECT_EQ(Command(), GetParam().text);
    // The stored arguments outlive the test, so they are cleared for whatever runs next. The
    // checks above do not stop the test on failure, so this line is still reached.
    setCommandLineArguments({});
}

// Each argument gets its own pair of quotes, with one blank between them, whether or not it
// contains blanks itself. No arguments at all give an empty text, not a pair of quotes.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(CommandCase{{}, QString()}, CommandCase{{QStringLiteral("c.png")}, QStringLiteral("\"c.png\"")},
                      CommandCase{{QStringLiteral("/a b/c.png")}, QStringLiteral("\"/a b/c.png\"")},
                      CommandCase{{QStringLiteral("/a b/c.png"), QStringLiteral("d.png")},
                                  QStringLiteral("\"/a b/c.png\" \"d.png\"")}));

// Reads global state that the start of the program has already set, so it depends on the test
// program's own main() and changes nothing lasting itself.
TEST(Application, IsSetUpForLargePicturesFusionAndJapanese)
{
    // main() has run initApplication().
    EXPECT_EQ(QImageReader::allocationLimit(), mozario::imaging::kImageAllocationLimitMiB);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("mozario"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral(u"モザリオ"));
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // Compares with the style's standard palette, so a button colour taken from the desktop's
    // theme would be noticed.
    EXPECT_EQ(QApplication::palette().color(QPalette::Button),
              QApplication::style()->standardPalette().color(QPalette::Button));
    // A program without widgets (mozario-convert) draws on the same face.
    EXPECT_EQ(mozario::imaging::defaultFaceColor(), mozario::imaging::kFusionFaceColor);
    // Looks the text up by Qt's own context name, which shows that the translation is installed
    // without building a dialog.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral(u"キャンセル"));
    // A second installation changes nothing and still reports success.
    EXPECT_TRUE(mozario::imaging::installJapaneseTranslation(*QCoreApplication::instance()));
    // Counts the translators owned by the application: a repeated installation must not add a
    // second one.
    EXPECT_EQ(QCoreApplication::instance()->findChildren<QTranslator*>().size(), 1);
}

} // namespace
} // namespace mozario::platform
