// The number of threads the machine runs at once, for every pool of workers
// that sizes itself by the machine (the stretch, banded reading, the
// converter's batch).
#pragma once

namespace mozario::imaging {

// std::thread::hardware_concurrency(), or 1 where it is not known.
int coreCount() noexcept;

} // namespace mozario::imaging
