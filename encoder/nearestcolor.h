// The nearest colour of a fixed list, looked up instead of searched.
//
// The colour cube is cut into 8 x 8 x 8 cells of 32 levels a channel. For each
// cell the table keeps, in index order, the entries that can be the nearest for
// some colour of the cell: entry k is kept when its least distance to the cell
// is no more than the smallest, over all entries, of the greatest distance to
// the cell. Any colour's nearest entry is at most that far from it, so it is
// always kept, as is every entry equally near; searching the kept entries with
// the distance and tie rule of nearestColorIndex (palette.h), lowest index
// first, gives the same index as searching them all. For the fixed palette a
// cell keeps 20 of the 256 entries on average (at most 30), for the 16 colours
// 2.6. The table is built at its first use (about 1.2 M instructions for the
// fixed palette).
#pragma once

#include "encoder/color.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mozario {

template <std::size_t kColors>
class NearestColorTable {
    static_assert(kColors >= 8 && kColors <= 256, "the entries are kept as bytes");
    static_assert(kColors % 8 == 0, "the flags are read eight at a time");

public:
    static constexpr int kCellShift = 5;
    static constexpr std::size_t kCellsPerAxis = 256 >> kCellShift;
    static constexpr std::size_t kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

    explicit NearestColorTable(const std::array<ColorValue, kColors>& colors)
    {
        constexpr int width = 1 << kCellShift;
        // Per channel and cell step, each entry's least and greatest squared
        // distance to the step's levels; a cell's are their sums.
        using Row = std::array<int, kColors>;
        std::array<std::array<Row, kCellsPerAxis>, 3> least{};
        std::array<std::array<Row, kCellsPerAxis>, 3> greatest{};
        for (std::size_t k = 0; k < kColors; ++k) {
            m_red[k] = redOf(colors[k]);
            m_green[k] = greenOf(colors[k]);
            m_blue[k] = blueOf(colors[k]);
            const int channel[3] = {m_red[k], m_green[k], m_blue[k]};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                for (std::size_t step = 0; step < kCellsPerAxis; ++step) {
                    const int low = static_cast<int>(step) * width;
                    const int high = low + width - 1;
                    const int v = channel[axis];
                    const int gap = v < low ? low - v : v > high ? v - high : 0;
                    least[axis][step][k] = gap * gap;
                    greatest[axis][step][k] = std::max((v - low) * (v - low), (high - v) * (high - v));
                }
            }
        }
        m_candidates.reserve(kCells * 24);
        // Few entries are kept in a cell: their flags are set in one pass that
        // the compiler vectorises, then read eight at a time.
        std::array<std::uint8_t, kColors> isKept{};
        std::array<std::uint8_t, kColors> kept{};
        for (std::size_t cell = 0; cell < kCells; ++cell) {
            const std::size_t r = cell % kCellsPerAxis;
            const std::size_t g = (cell / kCellsPerAxis) % kCellsPerAxis;
            const std::size_t b = cell / (kCellsPerAxis * kCellsPerAxis);
            int bound = 0x7FFFFFFF;
            for (std::size_t k = 0; k < kColors; ++k)
                bound = std::min(bound, greatest[0][r][k] + greatest[1][g][k] + greatest[2][b][k]);
            for (std::size_t k = 0; k < kColors; ++k)
                isKept[k] = least[0][r][k] + least[1][g][k] + least[2][b][k] <= bound ? 1 : 0;
            std::size_t count = 0;
            for (std::size_t k0 = 0; k0 < kColors; k0 += 8) {
                std::uint64_t eight = 0;
                std::memcpy(&eight, isKept.data() + k0, sizeof eight);
                if (eight == 0)
                    continue;
                for (std::size_t k = k0; k < k0 + 8; ++k) {
                    if (isKept[k] != 0)
                        kept[count++] = static_cast<std::uint8_t>(k);
                }
            }
            m_first[cell] = static_cast<std::uint16_t>(m_candidates.size());
            m_candidates.insert(m_candidates.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count));
        }
        m_first[kCells] = static_cast<std::uint16_t>(m_candidates.size());
    }

    // The same index as nearestColorIndex(c, colors).
    std::size_t nearest(ColorValue c) const noexcept
    {
        const int red = redOf(c);
        const int green = greenOf(c);
        const int blue = blueOf(c);
        const auto cell = static_cast<std::size_t>(red >> kCellShift)
                          + kCellsPerAxis * static_cast<std::size_t>(green >> kCellShift)
                          + kCellsPerAxis * kCellsPerAxis * static_cast<std::size_t>(blue >> kCellShift);
        std::size_t best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (std::size_t i = m_first[cell]; i < m_first[cell + 1]; ++i) {
            const std::size_t k = m_candidates[i];
            const int db = m_blue[k] - blue;
            const int dg = m_green[k] - green;
            const int dr = m_red[k] - red;
            const int d = db * db + dg * dg + dr * dr;
            if (d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        return best;
    }

private:
    std::array<int, kColors> m_red{};
    std::array<int, kColors> m_green{};
    std::array<int, kColors> m_blue{};
    std::array<std::uint16_t, kCells + 1> m_first{};
    std::vector<std::uint8_t> m_candidates;
};

} // namespace mozario
