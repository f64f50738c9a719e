// Starting worker threads where the system may refuse them: under a low
// limit on processes or address space, std::thread throws std::system_error.
// Work is then done by the threads that did start, down to the caller's own.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace mozario::imaging {

// Starts up to `count` threads running work(0), work(1), ... and appends
// them to `threads`; stops at the first one the system refuses. Returns how
// many were started. The work of the others is the caller's to do.
int startThreads(std::vector<std::thread>& threads, int count, const std::function<void(int)>& work);

// For tests: a function called before each thread that startThreads starts,
// with the `count` it was asked for; it may throw std::system_error as the
// system does when it refuses a thread. None by default.
using ThreadStartHook = void (*)(int count);
void setThreadStartHook(ThreadStartHook hook) noexcept;

} // namespace mozario::imaging
