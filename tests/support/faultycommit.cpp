// A disk that is slow or fails when a written file is put in place: loaded
// with LD_PRELOAD into a program under test, it makes every fsync() wait
// MOZARIO_SYNC_DELAY_MS milliseconds (none if unset), fails the fsync() of a
// file whose path contains MOZARIO_FAIL_SYNC with EIO, and fails a rename()
// or renameat2() (a move that must not replace, or an exchange) onto a path
// that contains MOZARIO_FAIL_RENAME with ENOSPC; with MOZARIO_NO_RENAMEAT2
// set, renameat2() with any flag fails with EINVAL, as on a file system that
// has neither move. The bytes themselves are written as usual.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether `path` contains the value of the environment variable `name`.
bool named(const char* path, const char* name)
{
    const char* part = std::getenv(name);
    return path != nullptr && part != nullptr && *part != '\0' && std::strstr(path, part) != nullptr;
}

// The path of the file open as `descriptor`; empty if unknown.
std::string pathOf(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char path[PATH_MAX];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

extern "C" {

int fsync(int descriptor)
{
    if (const char* delay = std::getenv("MOZARIO_SYNC_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    if (named(pathOf(descriptor).c_str(), "MOZARIO_FAIL_SYNC")) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int)>("fsync");
    return real(descriptor);
}

int rename(const char* from, const char* to)
{
    if (named(to, "MOZARIO_FAIL_RENAME")) {
        errno = ENOSPC;
        return -1;
    }
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    if (flags != 0 && std::getenv("MOZARIO_NO_RENAMEAT2") != nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (named(to, "MOZARIO_FAIL_RENAME")) {
        errno = ENOSPC;
        return -1;
    }
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

} // extern "C"
