// The number of threads the machine runs at once, for every pool of workers
// that sizes itself by the machine (the stretch, banded reading, the
// converter's batch).
#pragma once

namespace mozario::imaging {

// The processors that this process may run on (its CPU affinity), or
// std::thread::hardware_concurrency() where that is not known; at least 1.
int coreCount() noexcept;

} // namespace mozario::imaging
