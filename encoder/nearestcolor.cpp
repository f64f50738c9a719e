/*
 * Builds the table at construction: squared distances are worked out for each channel's 8 steps,
 * then summed per cell to choose the entries it keeps. The kept indices are appended to
 * m_candidates while m_first notes where each cell's run begins, so the cells must be visited in
 * ascending order.
 */
#include "encoder/nearestcolor.h"

#include <algorithm>
#include <cassert>

namespace mozario {
namespace {

constexpr int kCellWidth = 1 << NearestColorTable::kCellShift;

// Per channel and cell step, each entry's least and greatest squared distance
// to the step's levels: the distances to a cell are their sums over the three
// channels.
struct AxisDistances {
    std::array<std::vector<int>, NearestColorTable::kCellsPerAxis> least;
    std::array<std::vector<int>, NearestColorTable::kCellsPerAxis> greatest;
};

AxisDistances axisDistances(std::span<const ColorValue> colors, int (*channel)(ColorValue) noexcept)
{
    AxisDistances a;
    for (int step = 0; step < NearestColorTable::kCellsPerAxis; ++step) {
        const int low = step * kCellWidth;
        const int high = low + kCellWidth - 1;
        auto& least = a.least[static_cast<std::size_t>(step)];
        auto& greatest = a.greatest[static_cast<std::size_t>(step)];
        least.reserve(colors.size());
        greatest.reserve(colors.size());
        for (const ColorValue c : colors) {
            const int v = channel(c);
            // Zero inside the step. For step 1 (levels 32..63) and v = 20 the gap is 12, so least
            // is 144, while greatest comes from the far end: 43 * 43 = 1849.
            const int gap = v < low ? low - v : v > high ? v - high : 0;
            least.push_back(gap * gap);
            greatest.push_back(std::max((v - low) * (v - low), (high - v) * (high - v)));
        }
    }
    return a;
}

} // namespace

NearestColorTable::NearestColorTable(std::span<const ColorValue> colors) : m_colors(colors.begin(), colors.end())
{
    // min_element needs at least one entry, and a byte can number no more than 256.
    assert(!colors.empty() && colors.size() <= 256);
    const AxisDistances red = axisDistances(colors, redOf);
    const AxisDistances green = axisDistances(colors, greenOf);
    const AxisDistances blue = axisDistances(colors, blueOf);
    const std::size_t n = colors.size();
    std::vector<int> greatest(n);
    std::vector<int> least(n);
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(kCells); ++cell) {
        // Red varies fastest: cell 74 is red step 2, green step 1, blue step 1.
        const std::size_t r = cell % kCellsPerAxis;
        const std::size_t g = (cell / kCellsPerAxis) % kCellsPerAxis;
        const std::size_t b = cell / (kCellsPerAxis * kCellsPerAxis);
        for (std::size_t k = 0; k < n; ++k) {
            greatest[k] = red.greatest[r][k] + green.greatest[g][k] + blue.greatest[b][k];
            least[k] = red.least[r][k] + green.least[g][k] + blue.least[b][k];
        }
        const int bound = *std::min_element(greatest.begin(), greatest.end());
        m_first[cell] = static_cast<std::uint16_t>(m_candidates.size());
        for (std::size_t k = 0; k < n; ++k) {
            // The entry that set the bound always passes, so no cell is left empty.
            if (least[k] <= bound)
                m_candidates.push_back(static_cast<std::uint8_t>(k));
        }
    }
    // End mark, so that the last cell's run has an end too.
    m_first[kCells] = static_cast<std::uint16_t>(m_candidates.size());
}

} // namespace mozario
