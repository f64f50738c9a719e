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
// 2.6. The table is built by the compiler (makeNearestColorTable): a program
// that makes one small icon would otherwise spend about 1.2 M instructions, as
// much as the rest of the icon's making, building it at its first use.
#pragma once

#include "encoder/color.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace mozario {

namespace detail {

constexpr int kCellShift = 5;
constexpr std::size_t kCellsPerAxis = 256 >> kCellShift;
constexpr std::size_t kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

// Every cell's kept entries, in cell order and within a cell in index order,
// with room for all entries in every cell: worked out once by the compiler and
// copied into a table of the size it needs.
template <std::size_t kColors> struct KeptEntries {
    std::size_t count = 0;
    std::uint16_t first[kCells + 1]{};
    std::uint8_t entries[kCells * kColors]{};
};

template <std::size_t kColors> constexpr KeptEntries<kColors> keptEntries(const std::array<ColorValue, kColors>& colors)
{
    constexpr int width = 1 << kCellShift;
    // Per channel and cell step, each entry's least and greatest squared
    // distance to the step's levels; a cell's are their sums.
    int least[3][kCellsPerAxis][kColors]{};
    int greatest[3][kCellsPerAxis][kColors]{};
    for (std::size_t k = 0; k < kColors; ++k) {
        const int channel[3] = {redOf(colors[k]), greenOf(colors[k]), blueOf(colors[k])};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            for (std::size_t step = 0; step < kCellsPerAxis; ++step) {
                const int low = static_cast<int>(step) * width;
                const int high = low + width - 1;
                const int v = channel[axis];
                const int gap = v < low ? low - v : v > high ? v - high : 0;
                least[axis][step][k] = gap * gap;
                const int below = (v - low) * (v - low);
                const int above = (high - v) * (high - v);
                greatest[axis][step][k] = below > above ? below : above;
            }
        }
    }
    KeptEntries<kColors> kept;
    for (std::size_t cell = 0; cell < kCells; ++cell) {
        const int* leastR = least[0][cell % kCellsPerAxis];
        const int* leastG = least[1][(cell / kCellsPerAxis) % kCellsPerAxis];
        const int* leastB = least[2][cell / (kCellsPerAxis * kCellsPerAxis)];
        const int* greatestR = greatest[0][cell % kCellsPerAxis];
        const int* greatestG = greatest[1][(cell / kCellsPerAxis) % kCellsPerAxis];
        const int* greatestB = greatest[2][cell / (kCellsPerAxis * kCellsPerAxis)];
        int bound = 0x7FFFFFFF;
        for (std::size_t k = 0; k < kColors; ++k) {
            const int d = greatestR[k] + greatestG[k] + greatestB[k];
            bound = d < bound ? d : bound;
        }
        kept.first[cell] = static_cast<std::uint16_t>(kept.count);
        for (std::size_t k = 0; k < kColors; ++k) {
            if (leastR[k] + leastG[k] + leastB[k] <= bound)
                kept.entries[kept.count++] = static_cast<std::uint8_t>(k);
        }
    }
    kept.first[kCells] = static_cast<std::uint16_t>(kept.count);
    return kept;
}

} // namespace detail

// kKept is the number of kept entries: makeNearestColorTable works it out.
template <std::size_t kColors, std::size_t kKept> class NearestColorTable {
    static_assert(kColors >= 1 && kColors <= 256, "the entries are kept as bytes");
    static_assert(kKept < 0x10000, "the cells' first entries are kept in 16 bits");

public:
    static constexpr int kCellShift = detail::kCellShift;
    static constexpr std::size_t kCellsPerAxis = detail::kCellsPerAxis;
    static constexpr std::size_t kCells = detail::kCells;

    constexpr NearestColorTable(const std::array<ColorValue, kColors>& colors, const detail::KeptEntries<kColors>& kept)
    {
        for (std::size_t k = 0; k < kColors; ++k) {
            m_red[k] = redOf(colors[k]);
            m_green[k] = greenOf(colors[k]);
            m_blue[k] = blueOf(colors[k]);
        }
        for (std::size_t cell = 0; cell <= kCells; ++cell)
            m_first[cell] = kept.first[cell];
        for (std::size_t i = 0; i < kKept; ++i)
            m_candidates[i] = kept.entries[i];
    }

    // The same index as nearestColorIndex(c, colors).
    constexpr std::size_t nearest(ColorValue c) const noexcept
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
    std::array<std::uint8_t, kKept> m_candidates{};
};

// The table of a list known to the compiler, e.g.
//   static constexpr auto kTable = makeNearestColorTable<kList>();
template <const auto& colors> constexpr auto makeNearestColorTable()
{
    constexpr std::size_t kColors = std::tuple_size_v<std::remove_cvref_t<decltype(colors)>>;
    constexpr detail::KeptEntries<kColors> kept = detail::keptEntries(colors);
    return NearestColorTable<kColors, kept.count>(colors, kept);
}

} // namespace mozario
