/*
 * Passes bands of rows from one decoding thread through workers into accumulators that are fed in
 * the order of submission. The decoding thread repeats take, fill and submit, then calls finish;
 * the workers prepare and filter bands side by side, and addInOrder lets one of them at a time
 * add. While workers run, m_mutex guards the free list, the queue, the slots and m_added. A
 * worker's exception is kept in m_failure and rethrown by take or finish.
 */
#include "imaging/bands/pipeline.h"

#include "imaging/threads.h"

#include <utility>

namespace mozario::imaging::detail {

RowPipeline::RowPipeline(std::vector<Stretch>& stretches, int rowWidth, int bandRows, int workers,
                         std::function<void(Band&)> prepare)
    : m_stretches(stretches),
      m_prepare(std::move(prepare))
{
    // Enough bands that the decoding thread finds a free one while the
    // workers filter and add the others.
    const int bandCount = workers == 0 ? 1 : 2 * workers + 2;
    // Sized once, before any pointer is taken: the free list, the queue and the slots keep
    // pointers into it.
    m_bands.resize(static_cast<std::size_t>(bandCount));
    for (Band& band : m_bands) {
        band.pixels.reset(new QRgb[static_cast<std::size_t>(rowWidth) * static_cast<std::size_t>(bandRows)]);
        for (const Stretch& stretch : stretches)
            band.filtered.emplace_back(new double[stretch.plan->filteredSize() * static_cast<std::size_t>(bandRows)]);
        m_free.push_back(&band);
    }
    // As many slots as bands: the sequences not yet added span no more than that number, so no two
    // of them share a slot.
    m_filtered.assign(m_bands.size(), nullptr);
    m_bandRows = bandRows;
    // Fewer workers than asked for when the system refuses threads; with
    // none, the decoding thread does it all.
    startThreads(m_workers, workers, [this](int) { work(); });
}

RowPipeline::~RowPipeline()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, or a worker between its test and its sleep could miss the wake-up.
        // Bands still queued are worked off before the threads end, unless one has failed.
        m_closing = true;
    }
    m_queued.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

Band& RowPipeline::take()
{
    std::unique_lock lock(m_mutex);
    // With no workers nothing frees a band during this wait, so a band taken must be submitted
    // before the next take.
    m_freed.wait(lock, [this] { return !m_free.empty() || m_failure; });
    if (m_failure)
        std::rethrow_exception(m_failure);
    Band* band = m_free.back();
    m_free.pop_back();
    return *band;
}

void RowPipeline::submit(Band& band)
{
    band.sequence = m_submitted++;
    // An exception on this path goes straight to the caller, not through m_failure.
    if (m_workers.empty()) {
        m_prepare(band);
        filter(band);
        add(band);
        m_added = m_submitted;
        m_free.push_back(&band);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(&band);
    }
    m_queued.notify_one();
}

void RowPipeline::finish()
{
    {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [this] { return m_added == m_submitted || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
    }
    for (Stretch& stretch : m_stretches)
        stretch.accumulator->finish();
}

void RowPipeline::filter(Band& band)
{
    for (std::size_t s = 0; s < m_stretches.size(); ++s) {
        const StretchPlan& plan = *m_stretches[s].plan;
        const std::size_t size = plan.filteredSize();
        for (int i = 0; i < band.rows; ++i)
            plan.filterRow(band.row(i), band.filtered[s].get() + static_cast<std::size_t>(i) * size, band.layout);
    }
}

void RowPipeline::add(Band& band)
{
    // The accumulator is given source rows: with firstRow 8 and rowStep 2, the band's third row is
    // row 12.
    for (std::size_t s = 0; s < m_stretches.size(); ++s) {
        const std::size_t size = m_stretches[s].plan->filteredSize();
        for (int i = 0; i < band.rows; ++i)
            m_stretches[s].accumulator->addRow(band.firstRow + i * band.rowStep, band.row(i),
                                               band.filtered[s].get() + static_cast<std::size_t>(i) * size,
                                               band.layout);
    }
}

void RowPipeline::addInOrder(std::unique_lock<std::mutex>& lock, Band* band)
{
    const std::size_t slotCount = m_filtered.size();
    m_filtered[band->sequence % slotCount] = band;
    if (m_adding)
        return; // the worker that is adding takes it in its turn
    m_adding = true;
    for (;;) {
        // With m_added at 3, a worker bringing band 4 finds the slot of 3 empty and leaves; the
        // one bringing 3 then adds both.
        Band*& slot = m_filtered[m_added % slotCount];
        if (slot == nullptr || slot->sequence != m_added)
            break;
        Band* next = slot;
        slot = nullptr;
        lock.unlock();
        try {
            add(*next);
        } catch (...) {
            lock.lock();
            m_adding = false;
            throw;
        }
        lock.lock();
        ++m_added;
        m_free.push_back(next);
        m_freed.notify_one();
    }
    m_adding = false;
}

void RowPipeline::failWith(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = std::move(failure);
    }
    m_freed.notify_all();
    m_queued.notify_all();
}

void RowPipeline::work()
{
    for (;;) {
        Band* band = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing || m_failure; });
            if (m_failure || m_queue.empty())
                return;
            band = m_queue.front();
            m_queue.pop_front();
        }
        try {
            m_prepare(*band);
            filter(*band);
            std::unique_lock lock(m_mutex);
            if (m_failure)
                return;
            addInOrder(lock, band);
        } catch (...) {
            // The lock taken in the try block is released by now, as failWith takes it again. An
            // exception leaving the thread's function would end the program.
            failWith(std::current_exception());
            return;
        }
    }
}

} // namespace mozario::imaging::detail
