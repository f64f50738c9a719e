// The stretch that every view draws with: shrinking averages, per axis, the
// source area that each destination pixel covers (a box filter with
// fractional coverage at its edges) in linear light with premultiplied alpha;
// enlarging repeats the nearest source pixel.
//
// The stretch is made of source rows as they come: each source row is
// filtered across (StretchPlan::filterRow, any thread) and then added, in
// row order, into the destination rows it covers (StretchAccumulator::addRow).
// stretchImage feeds a whole image that way; the streaming loader feeds the
// rows of a file as they are decoded, so that the picture is never held
// whole. Both give the same pixels, bit for bit, for the same rows.
#pragma once

#include <QImage>

#include <memory>
#include <vector>

namespace mozario::imaging {

// Where a row's pixels lie across the full source row: pixel k of the row is
// source column first + k * step. Whole rows have {0, 1}; the rows of an
// interlaced PNG pass have the pass's start column and spacing.
struct RowLayout {
    int first = 0;
    int step = 1;
    friend bool operator==(const RowLayout&, const RowLayout&) = default;
};

// Axes along which the rows given are the mirror image of the picture whose
// stretch is wanted (a picture stored flipped or turned): the maps are made
// for the picture as shown and mirrored, so that every destination pixel
// reads the very source pixels and weights that it reads in the picture as
// shown.
struct Mirror {
    bool across = false;
    bool down = false;
};

// How the rows given hold their pixels: ARGB32 (QRgb), or, on a machine
// that stores the low byte first, the bytes red, green, blue, alpha
// (QImage::Format_RGBA8888, as a PNG decoder gives them), whose alpha lies
// where ARGB32's does and whose red and blue lie in each other's place. The
// filter sums the bytes where they lie; the accumulator puts the colours
// back in place, so that both orders give the same pixels, bit for bit.
enum class PixelOrder { Argb32, Rgba8888 };

// How a source of sourceWidth x sourceHeight maps onto width x height. Made
// once; its const functions may be used from several threads at once.
class StretchPlan {
public:
    // `opaque`: the source's alpha bytes are to be read as 255 (Format_RGB32).
    // `layouts`: the row layouts that filterRow will be given besides {0, 1}.
    // `order`: how the rows hold their pixels (Rgba8888 only where the low
    // byte comes first).
    StretchPlan(int sourceWidth, int sourceHeight, int width, int height, bool opaque,
                const std::vector<RowLayout>& layouts = {}, Mirror mirror = {}, PixelOrder order = PixelOrder::Argb32);
    ~StretchPlan();
    StretchPlan(const StretchPlan&) = delete;
    StretchPlan& operator=(const StretchPlan&) = delete;

    int sourceWidth() const noexcept;
    int sourceHeight() const noexcept;
    int width() const noexcept;
    int height() const noexcept;

    // Doubles that filterRow writes for one row (0 when the stretch only
    // copies pixels, which it does when it enlarges both ways).
    std::size_t filteredSize() const noexcept;

    // The horizontal pass of one source row of pixels (in the plan's order) laid out as
    // `layout` says (a layout given to the constructor, or {0, 1}): several
    // columns at a time in vector registers, each column's sums taken in the
    // same order and with the same roundings as the pixel-by-pixel pass
    // below, so that both give the same doubles, bit for bit, on every
    // machine.
    void filterRow(const QRgb* row, double* filtered, RowLayout layout = {}) const;

    // The same pass pixel by pixel from the row's pixels: the
    // reference that the pass above is checked against.
    void filterRowByPixel(const QRgb* row, double* filtered, RowLayout layout = {}) const;

    // The source rows that destination rows [rowBegin, rowEnd) read.
    int firstSourceRow(int rowBegin) const noexcept;
    int endSourceRow(int rowEnd) const noexcept;

    struct Maps;
    const Maps& maps() const noexcept { return *m_maps; }

private:
    std::unique_ptr<Maps> m_maps;
};

// The destination rows [rowBegin, rowEnd) of a plan's stretch, written into
// `target` (width x height, Format_ARGB32). Rows given in increasing order
// are finished as soon as they are complete, so that only the few rows in
// progress are held; with `rowsInOrder` false (the passes of an interlaced
// file) every row is held until finish().
class StretchAccumulator {
public:
    StretchAccumulator(const StretchPlan& plan, QImage& target, int rowBegin, int rowEnd, bool rowsInOrder = true);
    ~StretchAccumulator();
    StretchAccumulator(const StretchAccumulator&) = delete;
    StretchAccumulator& operator=(const StretchAccumulator&) = delete;

    // Adds source row `sourceRow`: its pixels `row` (laid out as `layout`)
    // and what plan.filterRow made of them (the pixels are read only by a
    // plan that enlarges both ways, whose filterRow makes nothing).
    void addRow(int sourceRow, const QRgb* row, const double* filtered, RowLayout layout = {});

    // Writes the rows still held.
    void finish();

private:
    void finishRow(int row);

    const StretchPlan& m_plan;
    QImage& m_target;
    int m_rowBegin;
    int m_rowEnd;
    bool m_rowsInOrder;
    std::vector<std::vector<double>> m_rows; // by destination row - rowBegin
    std::vector<std::vector<double>> m_spare; // finished rows' buffers, for reuse
};

// The path the filter takes: the widest registers the processor has (the
// default), or the baseline instructions of the architecture. Both give the
// same doubles; the choice exists so that tests can run both.
enum class FilterPath { Widest, Baseline };
void forceFilterPath(FilterPath path) noexcept;

// The whole of `source` resampled to width x height (straight-alpha ARGB32
// result); a null image for an empty source or size, or when memory runs out.
QImage stretchImage(const QImage& source, int width, int height);

} // namespace mozario::imaging
