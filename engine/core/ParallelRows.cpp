/*
 * Shares row work between threads in two ways. ForEachRowChunk hands out chunk indices from one
 * atomic counter to the caller's thread and to the workers that RowWorkersFor and StartRowWorkers
 * start, and only the caller reports rows. RowsAhead makes bands in order on a thread of its own.
 * It publishes how far it has got in made_, under mutex_ and changed_, and WaitFor blocks on that.
 * A failure is kept as an exception_ptr and rethrown to the waiting caller.
 */
#include "engine/core/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace tintavo {

namespace {

// Below this many pixels a second thread costs more to start than it saves.
constexpr std::size_t ThreadedPixelCount = 256 * 1024;

} // namespace

unsigned RowWorkersFor(std::size_t pixels, std::int64_t chunks) {
    if (pixels < ThreadedPixelCount) {
        return 0;
    }
    const unsigned hardware = std::max(std::thread::hardware_concurrency(), 1u);
    // The caller takes chunks too, so one core and one chunk are left out. With 8 cores and 3
    // chunks this gives min(7, 2) = 2 workers.
    return static_cast<unsigned>(std::min<std::int64_t>(hardware - 1, chunks - 1));
}

std::vector<std::jthread> StartRowWorkers(unsigned count, const std::function<void()>& work) {
    std::vector<std::jthread> workers;
    try {
        // reserve and the jthread constructor can throw; the catch keeps the threads already
        // started.
        workers.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            workers.emplace_back(work);
        }
    } catch (const std::exception&) {
        // No thread to spare.
    }
    return workers;
}

void ForEachRowChunk(std::int32_t width, std::int32_t height,
                     const std::function<void(std::int32_t first, std::int32_t last)>& work,
                     const std::function<void(std::int32_t row)>& onRow) {
    if (width <= 0 || height <= 0) {
        return;
    }
    const auto rowWidth = static_cast<std::size_t>(width);
    // With width 1000: 65536 / 1000 = 65 rows a chunk. A row wider than RowChunkPixels gives 0 and
    // is clamped to 1 row.
    const auto chunkRows = static_cast<std::int32_t>(
        std::clamp<std::size_t>(RowChunkPixels / rowWidth, 1, static_cast<std::size_t>(height)));
    // Chunks are counted in 64 bits: with a height near 2^31 the sums below and the claims past
    // the last chunk would not fit in 32.
    const std::int64_t chunks = (std::int64_t{height} + chunkRows - 1) / chunkRows;
    // Relaxed order is enough: the counter only hands out distinct indices, and joining the
    // jthreads orders the workers' writes before the return.
    std::atomic<std::int64_t> nextChunk{0};
    const auto endOf = [&](std::int64_t chunk) {
        return static_cast<std::int32_t>(std::min((chunk + 1) * chunkRows, std::int64_t{height}));
    };
    const auto runChunk = [&](std::int64_t chunk) {
        work(static_cast<std::int32_t>(chunk * chunkRows), endOf(chunk));
    };
    const auto worker = [&]() noexcept {
        for (std::int64_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
             chunk = nextChunk.fetch_add(1, std::memory_order_relaxed)) {
            runChunk(chunk);
        }
    };

    // Declared after everything the workers use, so that leaving by any path joins them first.
    const std::vector<std::jthread> workers =
        StartRowWorkers(RowWorkersFor(rowWidth * static_cast<std::size_t>(height), chunks), worker);

    std::int32_t reported = 0;
    const auto reportUpTo = [&](std::int32_t end) {
        for (; reported < end; ++reported) {
            onRow(reported);
        }
    };
    try {
        for (std::int64_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
             chunk = nextChunk.fetch_add(1, std::memory_order_relaxed)) {
            // The rows of a chunk are reported when the caller claims it, before running it.
            // reportUpTo also covers the lower rows that workers claimed.
            if (onRow) {
                reportUpTo(endOf(chunk));
            }
            runChunk(chunk);
        }
        if (onRow) {
            // This reports rows that workers may still be handling; the join comes only when
            // workers is destroyed.
            reportUpTo(height);
        }
    } catch (...) {
        // Each worker's next fetch_add now returns at least chunks, so its loop ends and the join
        // at scope exit returns.
        nextChunk.store(chunks, std::memory_order_relaxed);
        throw;
    }
}

RowsAhead::RowsAhead(std::int32_t height, std::int32_t bandRows,
                     std::function<void(std::int32_t, std::int32_t)> make)
    : height_(height), bandRows_(bandRows), make_(std::move(make)) {
    try {
        // Started in the body, after every member is built; thread_ is declared last for the same
        // reason.
        thread_ = std::jthread([this] { Make(); });
    } catch (const std::system_error&) {
        // Every band is made here, so a later WaitFor finds made_ at height_ or failed_ set and
        // never waits.
        Make(); // no thread to spare: every band first, then the caller takes them
    }
}

RowsAhead::~RowsAhead() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so Make sees it after its current band.
        stop_ = true;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RowsAhead::Make() noexcept {
    try {
        // With height 10 and bandRows 4 the bands are (0, 4), (4, 4) and (8, 2).
        for (std::int32_t y = 0, count = 0; y < height_; y += count) {
            count = std::min(bandRows_, height_ - y);
            make_(y, count);
            const std::lock_guard lock(mutex_);
            made_ = y + count;
            changed_.notify_all();
            if (stop_) {
                return;
            }
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        error_ = std::current_exception();
        failed_ = true;
        changed_.notify_all();
    }
}

void RowsAhead::WaitFor(std::int32_t end) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || made_ >= end; });
    // Only a failure ends the wait with rows short. A failure after row end was made returns
    // normally.
    if (made_ < end) {
        std::rethrow_exception(error_);
    }
}

} // namespace tintavo
