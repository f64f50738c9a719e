// The worker pipeline of banded reading: the decoding thread fills bands of
// rows, the workers filter each band across for every stretch and add the
// bands into the stretches' accumulators strictly in the order they were
// decoded, so that the sums (and so the pixels) are the same for any number
// of workers. With no workers the decoding thread does it all.
//
// The decoding thread only hands bands over and takes free ones back; no
// worker waits for another: a worker that has filtered a band leaves it for
// whichever worker is adding, or adds it itself (and any filtered bands that
// follow it) when none is.
#pragma once

#include "imaging/resample.h"

#include <QImage>
#include <QRgb>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mozario::imaging::detail {

// One stretch being made.
struct Stretch {
    std::unique_ptr<StretchPlan> plan;
    std::unique_ptr<QImage> target; // where the accumulator writes: it must not move
    std::unique_ptr<StretchAccumulator> accumulator;
};

// A band of decoded rows on its way through the stretches. Its memory is
// left uncleared, so that a band that is never needed (the workers keep up)
// costs no pages: every pixel and filtered sum read was written first.
struct Band {
    std::unique_ptr<QRgb[]> pixels;
    std::vector<std::unique_ptr<double[]>> filtered; // per stretch
    int rows = 0;
    int width = 0; // pixels in each row
    int firstRow = 0; // the source row of the band's first row
    int rowStep = 1;
    RowLayout layout;
    std::uint64_t sequence = 0;

    QRgb* row(int i) noexcept { return pixels.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width); }
};

class RowPipeline {
public:
    // Bands of `bandRows` rows of up to `rowWidth` pixels, for `stretches`,
    // with `workers` threads besides the decoding one. `prepare` runs on
    // each band before it is filtered, on whichever thread filters it (bands
    // may be prepared in any order).
    RowPipeline(std::vector<Stretch>& stretches, int rowWidth, int bandRows, int workers,
                std::function<void(Band&)> prepare);
    ~RowPipeline();

    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    int bandRows() const noexcept { return m_bandRows; }

    // A free band to fill; rethrows what went wrong in a worker.
    Band& take();

    // The band's rows are decoded: on to be prepared, filtered and added.
    void submit(Band& band);

    // Waits for every band and writes the stretches' last rows.
    void finish();

private:
    void filter(Band& band);
    void add(Band& band);
    void work();
    // With the lock held: `band` is filtered; adds it and the filtered bands
    // after it unless another worker is adding. Unlocks while adding.
    void addInOrder(std::unique_lock<std::mutex>& lock, Band* band);
    void failWith(std::exception_ptr failure);

    std::vector<Stretch>& m_stretches;
    std::function<void(Band&)> m_prepare;
    std::deque<Band> m_bands;
    int m_bandRows = 1;
    std::mutex m_mutex;
    std::condition_variable m_freed; // the decoding thread waits: a band is free, or all are added
    std::condition_variable m_queued; // the workers wait: a band to filter, or closing
    std::vector<Band*> m_free; // the most recently freed last: taken first, its pages in use
    std::deque<Band*> m_queue;
    std::vector<Band*> m_filtered; // filtered bands waiting to be added, by sequence modulo the bands
    std::uint64_t m_submitted = 0; // by the decoding thread only
    std::uint64_t m_added = 0;
    bool m_adding = false;
    bool m_closing = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_workers;
};

} // namespace mozario::imaging::detail
