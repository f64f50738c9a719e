/*
 * Whole-file access, in-memory encoding and folder snapshots for tests. Writing and encoding
 * report trouble as non-fatal test failures, so the caller runs on; reading reports nothing, and
 * its empty result looks the same as an empty file.
 */
#include "tests/support/files.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace mozario::test {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    EXPECT_TRUE(ok) << "cannot write " << path.toStdString();
    return ok;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the writer's own default in place.
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

std::map<QString, QByteArray> snapshot(const QString& root)
{
    std::map<QString, QByteArray> entries;
    // Without System, Qt would leave out broken links, sockets and FIFOs.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray content;
        // Links come first because isDir() and isFile() follow them to their target.
        if (info.isSymLink())
            content = "symlink:" + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            content = "folder";
        else if (info.isFile()) {
            QFile file(path);
            content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        } else
            content = "special";
        // Relative keys make snapshots of different roots comparable: /tmp/a/x/y.png below /tmp/a
        // becomes x/y.png.
        entries[QDir(root).relativeFilePath(path)] = content;
    }
    return entries;
}

} // namespace mozario::test
