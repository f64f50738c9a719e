// That a file is still the one a picture was read from: its device, inode,
// size, modification time and status change time (which a file changed in
// place has new even when its modification time is put back), taken when it
// is first looked at and compared once it has been read, and whenever a
// picture not held whole reads it again.
#pragma once

#include <QString>

#include <sys/stat.h>

#include <ctime>

namespace mozario::imaging::detail {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity of(const struct stat& info) noexcept;
    bool operator==(const FileIdentity& other) const noexcept;
};

// Throws Failure unless the file at `path` is still `identity`; a file
// that is gone or cannot be looked at has changed too.
void requireUnchanged(const QString& path, const FileIdentity& identity);

// The same once the file has been read: what was read is the file that was
// looked at before.
void requireUnchangedAfterRead(const QString& path, const FileIdentity& identity);

// For tests: a function called with the path of each file read, after its
// read and before it is looked at again, that may change the file as if
// another program wrote it meanwhile. None by default.
using AfterReadHook = void (*)(const QString& path);
void setAfterReadHook(AfterReadHook hook) noexcept;

} // namespace mozario::imaging::detail
