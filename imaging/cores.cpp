#include "imaging/cores.h"

#include <algorithm>
#include <thread>

namespace mozario::imaging {

int coreCount() noexcept
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace mozario::imaging
