// Files opened, looked at, made and removed by the exact bytes of their names
// (imaging/nativepath.h: a name that is no UTF-8 reaches the very file it
// names), and the few operations on names that go with them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace mozario::imaging {

// ::open() on the exact bytes of `path`, close-on-exec; -1 and errno when it
// fails.
int openPath(const QString& path, int flags, mode_t mode = 0666);

// stat() and lstat() on the exact bytes; false and errno when they fail.
bool statPath(const QString& path, struct stat& info);
bool lstatPath(const QString& path, struct stat& info);

// The canonical path (links followed) of a file that is there; empty if there
// is none.
QString canonicalFilePath(const QString& path);

// `path` made absolute against the working folder and cleaned ("." and ".."
// taken out), with the file system not looked at.
QString absoluteFilePath(const QString& path);

// The folder part of `path` ("." for a bare name, "/" for one at the root).
QString folderOf(const QString& path);

// Makes the folder `path` and any of its parents that are missing; true if it
// is a folder afterwards.
bool makeFolders(const QString& path);

// The names in the folder `path` (without "." and ".."); nothing if it cannot
// be read.
std::optional<QStringList> folderEntries(const QString& path);

// Removes `path` and, if it is a folder, everything in it (links are removed,
// never followed).
void removeTree(const QString& path);

// A QFile for the file that `path` names, opened through the system on the
// name's exact bytes and handed to Qt as a descriptor. fileName() gives
// `path`, so that Qt's image reader still knows a picture by its suffix. Open
// modes: ReadOnly, or WriteOnly with Truncate (the default), Append or
// NewOnly; a folder is not opened.
class NativeFile : public QFile {
public:
    explicit NativeFile(const QString& path) : m_path(path) {}

    using QFile::open;
    bool open(OpenMode mode) override;
    QString fileName() const override { return m_path; }

private:
    QString m_path;
};

// Every byte of `bytes` to the open file `descriptor`, again after an
// interruption; false with errno set when a write fails.
bool writeAll(int descriptor, const QByteArray& bytes);

} // namespace mozario::imaging
