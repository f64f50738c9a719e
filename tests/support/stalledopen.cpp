// A file whose reading never ends, as on a network mount that stopped
// answering: loaded with LD_PRELOAD into a program under test, it lets
// MOZARIO_STALL_PATH be opened MOZARIO_STALL_AFTER times (0 if unset) and
// then holds every later open of it for ever, after creating the file
// MOZARIO_STALL_MARK so that the test knows the program is held. Only the
// opening thread is held: signals are still handled (the wait resumes after
// each), so the program's own answer to a signal is what the test sees.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_opens{0};

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Holds the caller for ever if `path` is the stalled file and its free opens
// are used up.
void holdIfStalled(const char* path)
{
    const char* stalled = std::getenv("MOZARIO_STALL_PATH");
    if (path == nullptr || stalled == nullptr || std::strcmp(path, stalled) != 0)
        return;
    const char* after = std::getenv("MOZARIO_STALL_AFTER");
    if (g_opens.fetch_add(1) < (after != nullptr ? std::atoi(after) : 0))
        return;
    if (const char* mark = std::getenv("MOZARIO_STALL_MARK")) {
        using Open = int (*)(const char*, int, ...);
        static const Open realOpen = next<Open>("open");
        const int descriptor = realOpen(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            close(descriptor);
    }
    for (;;)
        pause();
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    holdIfStalled(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    holdIfStalled(path);
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    holdIfStalled(path);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    holdIfStalled(path);
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    return real(folder, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    holdIfStalled(path);
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    holdIfStalled(path);
    static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

} // extern "C"
