#include "imaging/cores.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace mozario::imaging {

int coreCount() noexcept
{
    // The processors this process may run on (taskset, a container's CPU
    // set), which may be fewer than the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0)
            return allowed;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace mozario::imaging
