// The core of the stretch's row filter (StretchPlan::filterRow,
// imaging/resample.h): the tables of linear light, the map of taps that
// resample.cpp makes for each axis, and the passes that add a row's taps
// four columns at a time: in the baseline instructions, in AVX registers, and
// on x86-64 with the run of an opaque row's four columns written by hand;
// and the question to the processor whether it has AVX (resample.cpp asks it
// once). Every pass gives the doubles of the pixel-by-pixel pass, bit for
// bit; like resample.cpp, this is compiled with no multiply-adds fused
// (imaging/CMakeLists.txt).
#pragma once

#include <QRgb>

#include <array>
#include <cstddef>
#include <vector>

namespace mozario::imaging::detail {

// sRGB bytes in linear light, and alpha bytes as fractions.
struct LinearTables {
    std::array<double, 256> toLinear{}; // sRGB byte -> linear light
    std::array<double, 255> midpoints{}; // halfway between consecutive entries
    std::array<double, 256> alpha{}; // alpha byte -> 0..1
};

// The tables, made at their first use.
const LinearTables& linearTables();

// The tables of toLinear[i] * weight for the weights that most taps share
// (in the middle of a destination pixel every source pixel is covered
// whole, so that all of them have the same weight): a product looked up is
// the very product the filter would compute.
using WeightedTable = std::array<double, 256>;
constexpr std::size_t kMaxWeightedTables = 8;

// Columns that the filter takes at once (four independent chains of
// additions in flight).
constexpr int kFilterGroup = 4;

// For each destination index along one axis, the source indices it reads and
// their weights (which sum to 1).
struct AxisMap {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<double> weights;
    int end = 0; // the source indices read lie below this (set by withEnd)
    // The filter's maps (set by withRuns), for opaque rows: the columns in
    // groups of kFilterGroup, each group's columns stepping together through
    // the same number of taps: `prefix` taps (pixel index and weight, in
    // `edgePixel` and `edgeWeight`), then the group's run of taps that share
    // one weight per column (its products looked up in that weight's table),
    // then `suffix` taps. A column with fewer taps before or after its run
    // is padded with taps of weight 0, which add +0 to sums that are never
    // -0 (every term is at least +0) and so change no bit.
    struct RunGroup {
        bool weighted = false; // false: the group's columns take the plain taps
        int length = 0; // taps in the run
        std::array<int, kFilterGroup> start{}; // each column's run: its first pixel
        std::array<int, kFilterGroup> table{}; // and the table of its weight
        // Each column's alpha sum in an opaque row: its taps' weights added
        // in their order, as the filter would add them.
        std::array<double, kFilterGroup> alpha{};
    };
    std::vector<RunGroup> groups;
    int prefix = 0;
    int suffix = 0;
    std::vector<int> edgePixel; // per group: the prefix's taps, then the suffix's, a group's columns side by side
    std::vector<double> edgeWeight;
};

// One row for the passes: its pixels, the taps of its layout, the opaque
// mask, the weighted tables, and where the accumulator columns' four sums go.
struct FilterArguments {
    const AxisMap* taps;
    int columns;
    const QRgb* row;
    QRgb alphaMask;
    const WeightedTable* weighted;
    const double* weightedWeights;
    double* out;
};

// The pass in the architecture's baseline instructions; `withAlpha`: some
// pixel that the taps read is not opaque.
void filterGeneric(const FilterArguments& f, bool withAlpha);

#if defined(__x86_64__) || defined(__i386__)
// The same pass with the four lanes in one AVX register.
[[gnu::target("avx")]] void filterAvx(const FilterArguments& f, bool withAlpha);

// True if the processor has AVX and the system saves its registers.
bool processorHasAvx() noexcept;
#endif

} // namespace mozario::imaging::detail
