/*
 * Appends threads one by one until the count is reached or a std::system_error ends the run,
 * calling an atomically held hook ahead of each start.
 */
#include "imaging/threads.h"

#include <atomic>
#include <system_error>

namespace mozario::imaging {

namespace {

std::atomic<ThreadStartHook> threadStartHook{nullptr};

} // namespace

int startThreads(std::vector<std::thread>& threads, int count, const std::function<void(int)>& work)
{
    int started = 0;
    for (; started < count; ++started) {
        try {
            if (const ThreadStartHook hook = threadStartHook.load())
                hook(count);
            // The index is copied into the thread, so later increments do not reach it.
            threads.emplace_back(work, started);
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer do the work
        }
    }
    return started;
}

void setThreadStartHook(ThreadStartHook hook) noexcept
{
    threadStartHook.store(hook);
}

} // namespace mozario::imaging
