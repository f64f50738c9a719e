// The converter writes the very bytes that the window saves for the same
// picture and choices: the picture dropped on the window, the transparency
// chosen there, 作成 beside a view and a save with the dialog answering a
// path, against the command line with the matching options; both with
// palette index 0 under every set mask bit of the 256-colour file.
#include "fixtures.h"

#include "encoder/ico256.h"
#include "imaging/picture.h"
#include "platform/controls.h"
#include "platform/startupcommand.h"
#include "tests/support/formcontrols.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mozario::convert {
namespace {

using test::controls;
using test::FormControls;

using test::readFile;
using test::saveFixture;

QString hexOf(ColorValue color)
{
    return QStringLiteral("%1%2%3")
        .arg(redOf(color), 2, 16, QLatin1Char('0'))
        .arg(greenOf(color), 2, 16, QLatin1Char('0'))
        .arg(blueOf(color), 2, 16, QLatin1Char('0'));
}

// A transparency choice, made in the window and spelt as options.
struct Choice {
    const char* name;
    std::function<void(Form1&)> inWindow;
    QStringList options;
    std::optional<QPointF> pick;
};

void pickAt(Form1& window, QPointF position)
{
    window.Command2_Click();
    window.Picture1_MouseUp(platform::vbLeftButton, 0, static_cast<float>(position.x()),
                            static_cast<float>(position.y()));
}

TEST(ConvertWindowParity, SameBytesAsTheWindowSaves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::pair<const char*, QString>> fixtures = {
        {"large", saveFixture(dir, "large.png", test::largeFixture())},
        {"small", saveFixture(dir, "small.png", test::smallFixture())},
        {"alpha", saveFixture(dir, "alpha.png", test::alphaFixture())},
    };
    const std::vector<Choice> choices = {
        {"light grey", [](Form1&) {}, {}, {}},
        {"none", [](Form1& w) { w.Label2_Click(); }, {"--transparent", "none"}, {}},
        {"pick near the corner",
         [](Form1& w) {
             pickAt(w, {1.5, 2.25});
         },
         {"--pick", "1.5,2.25"},
         QPointF(1.5, 2.25)},
        // The cell's top-left pixel is background; the point itself is on the
        // red rectangle of the large picture.
        {"pick across an edge",
         [](Form1& w) {
             pickAt(w, {8, 3.9});
         },
         {"--pick", "8,3.9"},
         QPointF(8, 3.9)},
    };
    struct View {
        const char* option;
        int index;
    };
    const std::vector<View> views = {{"crop", 0}, {"shrink", 1}};
    struct Colors {
        const char* option;
        int saveIndex; // Command4
    };
    const std::vector<Colors> colorCounts = {{"256", 0}, {"16", 1}};

    platform::setCommandLineArguments({});
    test::ScopedDialogs dialogs;
    Form1 window;
    window.Form_Load();

    int saved = 0;
    int maskedPixels = 0;
    for (const auto& [fixtureName, picture] : fixtures) {
        for (const Choice& choice : choices) {
            for (const View& view : views) {
                for (const Colors& colors : colorCounts) {
                    SCOPED_TRACE(QStringLiteral("%1, %2, --view %3, --colors %4")
                                     .arg(fixtureName, choice.name, view.option, colors.option)
                                     .toStdString());
                    ++saved;
                    const QString fromWindow = dir.filePath(QStringLiteral("window%1.ico").arg(saved));
                    const QString fromTool = dir.filePath(QStringLiteral("tool%1.ico").arg(saved));

                    window.Form_OLEDragDrop(platform::DataObject({picture}), 0, platform::vbLeftButton, 0, 0, 0);
                    choice.inWindow(window);
                    window.Command5_Click(view.index);
                    dialogs->answerFile(fromWindow);
                    window.Command4_Click(colors.saveIndex);
                    ASSERT_TRUE(dialogs->messages().empty()) << dialogs->messages().front().text.toStdString();
                    const QByteArray windowBytes = readFile(fromWindow);
                    ASSERT_FALSE(windowBytes.isEmpty());
                    if (colors.saveIndex == 0) {
                        ASSERT_EQ(windowBytes.size(), static_cast<qsizetype>(kIco256FileBytes));
                        // Index 0 (black) under every set mask bit.
                        for (std::size_t i = 0; i < kIconPixels; ++i) {
                            const auto maskByte = static_cast<unsigned char>(
                                windowBytes[static_cast<qsizetype>(kIco256MaskOffset + i / 8)]);
                            if ((maskByte >> (7 - i % 8)) & 1) {
                                ++maskedPixels;
                                ASSERT_EQ(windowBytes[static_cast<qsizetype>(kIco256ColorPlaneOffset + i)], 0)
                                    << "pixel " << i % 32 << " of file row " << i / 32;
                            }
                        }
                    }

                    QStringList arguments = {"--view", view.option, "--colors", colors.option, "-o", fromTool};
                    arguments << choice.options << picture;
                    const test::RunResult run = test::runTool(arguments);
                    ASSERT_EQ(run.status, kExitConverted) << run.err.toStdString();
                    EXPECT_EQ(readFile(fromTool), windowBytes);

                    // The colour the dropper took, written red-green-blue,
                    // gives the same file as the pick itself.
                    if (choice.pick) {
                        const QString byColour = dir.filePath(QStringLiteral("colour%1.ico").arg(saved));
                        const test::RunResult again
                            = test::runTool({"--view", view.option, "--colors", colors.option, "--transparent",
                                             hexOf(controls(window).Label1->BackColor()), "-o", byColour, picture});
                        ASSERT_EQ(again.status, kExitConverted) << again.err.toStdString();
                        EXPECT_EQ(readFile(byColour), windowBytes);
                    }
                }
            }
        }
    }
    EXPECT_GT(maskedPixels, 0);
}

} // namespace
} // namespace mozario::convert
