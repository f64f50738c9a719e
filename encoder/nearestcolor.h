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
// 2.6.
#pragma once

#include "encoder/color.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mozario {

class NearestColorTable {
public:
    static constexpr int kCellShift = 5;
    static constexpr int kCellsPerAxis = 256 >> kCellShift;
    static constexpr int kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

    // At most 256 colours (the entries are kept as bytes).
    explicit NearestColorTable(std::span<const ColorValue> colors);

    // The same index as nearestColorIndex(c, colors).
    std::size_t nearest(ColorValue c) const noexcept
    {
        const int red = redOf(c);
        const int green = greenOf(c);
        const int blue = blueOf(c);
        const auto cell = static_cast<std::size_t>((red >> kCellShift) + kCellsPerAxis * (green >> kCellShift)
                                                   + kCellsPerAxis * kCellsPerAxis * (blue >> kCellShift));
        std::size_t best = 0;
        int bestDistance = 0x7FFFFFFF;
        for (std::size_t i = m_first[cell]; i < m_first[cell + 1]; ++i) {
            const std::size_t k = m_candidates[i];
            const int db = blueOf(m_colors[k]) - blue;
            const int dg = greenOf(m_colors[k]) - green;
            const int dr = redOf(m_colors[k]) - red;
            const int d = db * db + dg * dg + dr * dr;
            if (d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        return best;
    }

private:
    std::vector<ColorValue> m_colors;
    std::array<std::uint16_t, kCells + 1> m_first{};
    std::vector<std::uint8_t> m_candidates;
};

} // namespace mozario
