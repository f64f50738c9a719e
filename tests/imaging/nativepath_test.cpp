// File names that are no UTF-8: the map from a name's bytes to a QString and
// back loses nothing and confuses no two names, names are shown readably, and
// the loader and the atomic writer reach the file of the exact bytes.
#include "fixtures.h"

#include "imaging/failure.h"
#include "imaging/estimate.h"
#include "imaging/files.h"
#include "imaging/loader.h"
#include "imaging/nativepath.h"

#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

namespace mozario::imaging {
namespace {

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Every byte value alone, and every pair of byte values, between valid text:
// the bytes come back exactly, and no two byte strings share a QString.
TEST(NativePath, EveryByteAndEveryPairComesBackExactly)
{
    QSet<QString> seen;
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            QByteArray bytes = QByteArray("a/") + static_cast<char>(first);
            if (second >= 0)
                bytes.append(static_cast<char>(second));
            bytes.append("\xE5\x90\x8D"); // 名
            const QString path = pathFromNative(bytes);
            ASSERT_EQ(nativePath(path), bytes) << first << " " << second;
            seen.insert(path);
        }
    }
    EXPECT_EQ(seen.size(), 256 * 257);
}

// Valid UTF-8 is decoded as Qt decodes it (so that every ordinary name, and
// every message that names one, stays as it was); each byte of a sequence
// that does not decode is a lone U+DC00 + byte, and shown as \xHH.
TEST(NativePath, DecodesValidUtf8AsQtAndKeepsEveryOtherByte)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* shown; // UTF-8
    };
    const Case cases[] = {
        {"ascii", "pic.png", "pic.png"},
        {"japanese", "\xE7\x94\xBB\xE5\x83\x8F.png", "画像.png"},
        // U+1F480 is D83D DC80 in UTF-16: its low surrogate is no kept byte.
        {"astral", "\xF0\x9F\x92\x80.png", "\xF0\x9F\x92\x80.png"},
        {"shiftJis", bytesOf({0x83, 0x82, 0x83, 0x55}) + ".png", "\\x83\\x82\\x83U.png"},
        {"loneFF", bytesOf({0xFF}), "\\xff"},
        {"mixed", "\xE6\x97\xA5" + bytesOf({0x96, 0x7B}) + "\xE8\xAA\x9E", "日\\x96{語"},
        {"cutSequence", bytesOf({0xE3, 0x81}) + "A", "\\xe3\\x81A"},
        {"overlong", bytesOf({0xC0, 0xAF}), "\\xc0\\xaf"},
        {"encodedSurrogate", bytesOf({0xED, 0xB2, 0x80}), "\\xed\\xb2\\x80"},
        {"pastUnicode", bytesOf({0xF4, 0x90, 0x80, 0x80}), "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pathFromNative(c.bytes);
        EXPECT_EQ(nativePath(path), c.bytes);
        EXPECT_EQ(displayPath(path), QString::fromUtf8(c.shown));
        if (!QByteArrayView(c.shown).contains("\\x")) {
            EXPECT_EQ(path, QString::fromLocal8Bit(c.bytes));
        }
    }
}

// The names in `folder` as the system lists them.
std::set<std::string> listed(const QString& folder)
{
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.toUtf8().constData());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// A picture under such a name loads, and an icon written under such a name
// (new, over an old one, and through a link of such a name) lands in the file
// of the exact bytes and nowhere else.
TEST(NativePath, LoaderAndAtomicWriterUseTheExactBytes)
{
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toUtf8() + '/';
    const QByteArray picture = bytesOf({0x83, 0x82, 0x83, 0x55}) + ".png";
    const QByteArray icon = bytesOf({0x83, 0x82, 0x83, 0x56}) + ".ico";
    const QByteArray link = bytesOf({0xFF}) + ".ico";
    const QByteArray png = test::encoded(test::filled(40, 30, qRgb(200, 20, 30)), "png");
    // QTemporaryDir removes only what Qt's decoding of the names reaches.
    const auto removeNames = qScopeGuard([&] {
        for (const QByteArray& name : {picture, icon, link})
            ::unlink((folder + name).constData());
    });
    std::FILE* file = std::fopen((folder + picture).constData(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(png.constData(), 1, static_cast<std::size_t>(png.size()), file),
              static_cast<std::size_t>(png.size()));
    ASSERT_EQ(std::fclose(file), 0);

    const Picture loaded = loadPicture(pathFromNative(folder + picture));
    EXPECT_EQ(loaded.width(), 40);
    EXPECT_EQ(loaded.image().pixel(5, 5), qRgb(200, 20, 30));
    // Read in bands (the banded reader, the colour chunks, the file's
    // identity, the whole read later) and estimated by its header.
    LoadOptions banded;
    banded.streamAbovePixels = 100;
    const Picture inBands = loadPicture(pathFromNative(folder + picture), banded);
    EXPECT_FALSE(inBands.isWhole());
    EXPECT_EQ(inBands.image().size(), QSize(40, 30));
    EXPECT_EQ(inBands.image().pixel(39, 29), qRgb(200, 20, 30));
    const PeakEstimate estimate = estimatePeak(pathFromNative(folder + picture), banded);
    EXPECT_EQ(estimate.size, QSize(40, 30));
    EXPECT_TRUE(estimate.banded);
    // The same name as Qt decodes it names no file.
    EXPECT_THROW(loadPicture(QString::fromLocal8Bit(folder + picture)), Failure);

    writeFileAtomically(pathFromNative(folder + icon), "first");
    ASSERT_EQ(::chmod((folder + icon).constData(), 0640), 0);
    ASSERT_EQ(::symlink(icon.constData(), (folder + link).constData()), 0);
    writeFileAtomically(pathFromNative(folder + link), "second");

    EXPECT_EQ(listed(dir.path()),
              (std::set<std::string>{picture.toStdString(), icon.toStdString(), link.toStdString()}));
    struct stat info {};
    ASSERT_EQ(::lstat((folder + link).constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat((folder + icon).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_size, 6);
}

} // namespace
} // namespace mozario::imaging
