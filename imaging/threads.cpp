#include "imaging/threads.h"

#include <system_error>

namespace mozario::imaging {

int startThreads(std::vector<std::thread>& threads, int count, const std::function<void(int)>& work)
{
    int started = 0;
    for (; started < count; ++started) {
        try {
            threads.emplace_back(work, started);
        } catch (const std::system_error&) {
            break;   // no more threads to be had: fewer do the work
        }
    }
    return started;
}

} // namespace mozario::imaging
