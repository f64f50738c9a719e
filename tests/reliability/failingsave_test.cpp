// Saves that cannot be written, through both save buttons and through
// mozario-convert: a missing folder, a folder that is a file, a name longer
// than the system allows, a full device, and an existing file that a failed
// write must leave byte for byte (the temporary file's name is too long, or
// the disk is full). Tests run as root, so permission bits are not used.
// Each: the window's message or the converter's error line, nothing written
// or left behind, and the next good save works.
#include "badfiles.h"
#include "tests/support/filesizelimit.h"
#include "windowdriver.h"

#include "encoder/ico256.h"
#include "platform/dialogs.h"
#include "tests/support/formcontrols.h"
#include "tests/support/scripteddialogs.h"
#include "window/form1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <optional>
#include <string>

namespace mozario {
namespace {

using namespace test;

const QString kTitle = QStringLiteral("モザリオ");
const QString kSaveFailedText = QStringLiteral("アイコンを保存できませんでした。");
const QByteArray kOldContent(3000, 'x'); // larger than either icon file

// ConvertCursor: a true-colour cursor of several sizes, the largest entries
// far past the file-size limit.
enum class Door { Save256, Save16, Convert256, Convert16, ConvertCursor };
enum class Target {
    MissingFolder,
    ParentIsAFile,
    NameTooLong,
    FullDevice,
    ExistingNoRoomForTemporaryName,
    ExistingDiskFull
};

struct SaveCase {
    const char* name;
    Target target;
    Door door;
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c)
{
    return out << c.name;
}

// Every write of a regular file past `bytes` fails as on a full disk.
// (Root ignores permission bits, not this limit.)
constexpr rlim_t kDiskFullAfter = 64;

void limitFileSize()
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = kDiskFullAfter;
    setrlimit(RLIMIT_FSIZE, &limit);
}

class FailingSaveTest : public ::testing::TestWithParam<SaveCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_in.isValid());
        ASSERT_TRUE(m_out.isValid());
        m_picture = m_in.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(writeFile(m_picture, pngBytes(testPicture(50, 40, 2))));
        m_target = makeTarget(GetParam().target);
    }

    QString makeTarget(Target target)
    {
        switch (target) {
        case Target::MissingFolder:
            return m_out.filePath(QStringLiteral("missing/icon.ico"));
        case Target::ParentIsAFile:
            EXPECT_TRUE(writeFile(m_out.filePath(QStringLiteral("plain.txt")), "not a folder"));
            return m_out.filePath(QStringLiteral("plain.txt/icon.ico"));
        case Target::NameTooLong: {
            const QString name = QString(90, QChar(u'名')) + QStringLiteral(".ico");
            EXPECT_GT(QFile::encodeName(name).size(), NAME_MAX);
            return m_out.filePath(name);
        }
        case Target::FullDevice:
            return QStringLiteral("/dev/full");
        case Target::ExistingNoRoomForTemporaryName: {
            // The name itself fits; the same name with any suffix does not.
            const QString name = QString(NAME_MAX - 4, QLatin1Char('e')) + QStringLiteral(".ico");
            EXPECT_EQ(QFile::encodeName(name).size(), NAME_MAX);
            const QString path = m_out.filePath(name);
            EXPECT_TRUE(writeFile(path, kOldContent));
            return path;
        }
        case Target::ExistingDiskFull: {
            const QString path = m_out.filePath(QStringLiteral("existing.ico"));
            EXPECT_TRUE(writeFile(path, kOldContent));
            return path;
        }
        }
        return {};
    }

    // What the reason must say, where the cause is known exactly.
    QString expectedReason() const
    {
        switch (GetParam().target) {
        case Target::NameTooLong:
        case Target::ExistingNoRoomForTemporaryName:
            return QStringLiteral("ファイル名が長すぎます");
        case Target::FullDevice:
            // The save dialog makes it "/dev/full.ico", which is refused
            // before anything is written; the converter writes the device.
            return window() ? QString() : QStringLiteral("ディスクの空き容量が足りません");
        default:
            return {};
        }
    }

    bool window() const { return GetParam().door == Door::Save256 || GetParam().door == Door::Save16; }
    int saveIndex() const { return GetParam().door == Door::Save256 ? 0 : 1; }
    QStringList convertArguments(const QString& output) const
    {
        if (GetParam().door == Door::ConvertCursor) {
            return {QStringLiteral("--force"),   QStringLiteral("--colors"),
                    QStringLiteral("rgba"),      QStringLiteral("--sizes"),
                    QStringLiteral("16,48,256"), QStringLiteral("--cursor"),
                    QStringLiteral("-o"),        output,
                    QStringLiteral("--"),        m_picture};
        }
        const QString colours = GetParam().door == Door::Convert16 ? QStringLiteral("16") : QStringLiteral("256");
        return {QStringLiteral("--force"),
                QStringLiteral("--colors"),
                colours,
                QStringLiteral("-o"),
                output,
                QStringLiteral("--"),
                m_picture};
    }

    void expectValidIcon(const QString& path)
    {
        const QByteArray bytes = readFile(path);
        ASSERT_GE(bytes.size(), 22) << path.toStdString();
        if (GetParam().door == Door::ConvertCursor) {
            EXPECT_EQ(bytes.left(6), QByteArray("\0\0\2\0\3\0", 6));
            return;
        }
        EXPECT_EQ(bytes.left(4), QByteArray("\0\0\1\0", 4));
        if (GetParam().door == Door::Save256 || GetParam().door == Door::Convert256) {
            EXPECT_EQ(bytes.size(), qsizetype(mozario::kIco256FileBytes));
        }
    }

    QTemporaryDir m_in;
    QTemporaryDir m_out;
    QString m_picture;
    QString m_target;
};

// The names in /dev itself: what a save aimed at /dev/full could leave there
// (its own name with an extension, a temporary file beside it). Its folders
// (pts, shm, ...) are left out: other programs on the machine change them.
QStringList devNames()
{
    return QDir(QStringLiteral("/dev"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_P(FailingSaveTest, FailsCleanlyAndTheNextSaveWorks)
{
    const auto before = snapshot(m_out.path());
    const QStringList devBefore = devNames();
    const bool diskFull = GetParam().target == Target::ExistingDiskFull;

    if (!window()) {
        const ConvertRun run
            = runConverter(convertArguments(m_target), diskFull ? std::function<void()>(limitFileSize) : nullptr);
        ASSERT_TRUE(run.finished);
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The reason, then the summary.
        ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("1 個の画像のうち 0 個を変換しました（1 個は変換できませんでした）。"));
        const QString prefix = m_picture + QStringLiteral(": 変換できませんでした: ");
        EXPECT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
        EXPECT_GT(lines[0].size(), prefix.size()) << "no reason given";
        EXPECT_TRUE(lines[0].endsWith(expectedReason())) << lines[0].toStdString();
        EXPECT_EQ(snapshot(m_out.path()), before);
        EXPECT_EQ(devNames(), devBefore);

        const QString good = m_out.filePath(QStringLiteral("good.ico"));
        const ConvertRun again = runConverter(convertArguments(good));
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        expectValidIcon(good);
        return;
    }

    ScopedDialogs dialogs;
    Form1 form;
    form.Form_Load();
    dialogs->answerFile(m_picture);
    controls(form).Command6->click();
    controls(form).Command5[1]->click();
    controls(form).Command2->click(); // pick mode armed: only a 16-colour save that succeeds ends it
    ASSERT_NE(controls(form).Frame1->MouseIcon().Handle(), 0u);
    ASSERT_TRUE(dialogs->messages().empty());
    const WindowState state = windowState(form);

    {
        std::optional<FileSizeLimit> limit;
        if (diskFull) {
            limit.emplace(kDiskFullAfter);
            ASSERT_TRUE(limit->active());
        }
        dialogs->answerFile(m_target);
        controls(form).Command4[static_cast<std::size_t>(saveIndex())]->click();
    }

    const auto messages = dialogs->messages();
    ASSERT_EQ(messages.size(), 1u);
    const QStringList lines = messages[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << messages[0].text.toStdString();
    EXPECT_EQ(lines[0], kSaveFailedText);
    // The dialog gives a name without an extension the default one
    // ("/dev/full" becomes "/dev/full.ico", which must not appear in /dev).
    EXPECT_EQ(lines[1], mozario::platform::withDefaultExtension(m_target, QStringLiteral("ico")));
    EXPECT_FALSE(lines[2].trimmed().isEmpty()) << "no reason given";
    EXPECT_TRUE(lines[2].endsWith(expectedReason())) << lines[2].toStdString();
    EXPECT_EQ(messages[0].style, mozario::platform::vbExclamation);
    EXPECT_EQ(messages[0].title, std::optional<QString>(kTitle));
    EXPECT_EQ(differences(state, windowState(form)), "");
    EXPECT_EQ(snapshot(m_out.path()), before);
    EXPECT_EQ(devNames(), devBefore);

    // Still usable: the same icon saves where it can be written.
    dialogs->clearRequests();
    const QString good = m_out.filePath(QStringLiteral("good.ico"));
    dialogs->answerFile(good);
    controls(form).Command4[static_cast<std::size_t>(saveIndex())]->click();
    EXPECT_TRUE(dialogs->messages().empty());
    expectValidIcon(good);
    EXPECT_EQ(controls(form).Picture1->MousePointer(),
              saveIndex() == 1 ? mozario::platform::vbDefault : mozario::platform::vbCustom);
}

std::vector<SaveCase> saveCases()
{
    struct TargetName {
        Target target;
        const char* name;
    };
    struct DoorName {
        Door door;
        const char* name;
    };
    static const TargetName targets[] = {
        {Target::MissingFolder, "MissingFolder"},
        {Target::ParentIsAFile, "ParentIsAFile"},
        {Target::NameTooLong, "NameTooLong"},
        {Target::FullDevice, "FullDevice"},
        {Target::ExistingNoRoomForTemporaryName, "ExistingNoRoomForTemporaryName"},
        {Target::ExistingDiskFull, "ExistingDiskFull"},
    };
    static const DoorName doors[] = {
        {Door::Save256, "Save256"},
        {Door::Save16, "Save16"},
        {Door::Convert256, "Convert256"},
        {Door::Convert16, "Convert16"},
        {Door::ConvertCursor, "ConvertCursor"},
    };
    static std::vector<std::string> names;
    std::vector<SaveCase> cases;
    names.reserve(std::size(targets) * std::size(doors));
    for (const TargetName& t : targets) {
        for (const DoorName& d : doors) {
            names.push_back(std::string(t.name) + "_" + d.name);
            cases.push_back({names.back().c_str(), t.target, d.door});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Saves, FailingSaveTest, ::testing::ValuesIn(saveCases()),
                         [](const ::testing::TestParamInfo<SaveCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace mozario
