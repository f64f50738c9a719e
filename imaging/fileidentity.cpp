/*
 * Takes a snapshot of a file's stat fields and throws when a later look at the same path gives
 * different ones or fails.
 */
#include "imaging/fileidentity.h"

#include "imaging/failure.h"

#include "imaging/filesystem.h"

#include <atomic>

namespace mozario::imaging::detail {

FileIdentity FileIdentity::of(const struct stat& info) noexcept
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool FileIdentity::operator==(const FileIdentity& other) const noexcept
{
    // Both parts of each time are compared, since a second write within the same second differs
    // only in the nanoseconds.
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
        && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

namespace {

std::atomic<AfterReadHook> afterReadHook{nullptr};

} // namespace

void requireUnchanged(const QString& path, const FileIdentity& identity)
{
    struct stat info {};
    if (!statPath(path, info) || !(FileIdentity::of(info) == identity))
        fail(QStringLiteral(u"画像ファイルが読み込んだ後で変わりました"));
}

void requireUnchangedAfterRead(const QString& path, const FileIdentity& identity)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces the
    // hook meanwhile.
    if (const AfterReadHook hook = afterReadHook.load())
        hook(path);
    requireUnchanged(path, identity);
}

void setAfterReadHook(AfterReadHook hook) noexcept
{
    afterReadHook.store(hook);
}

} // namespace mozario::imaging::detail
