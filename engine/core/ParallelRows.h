#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tintavo {

// Rows are handed out in chunks of about this many pixels: small enough to share the picture
// evenly and move the progress often, large enough that claiming a chunk costs nothing.
inline constexpr std::size_t RowChunkPixels = 64 * 1024;

// How many threads beside the caller's are worth starting for `pixels` cut into `chunks`: none
// below a quarter of a megapixel, where a thread costs more to start than it saves.
unsigned RowWorkersFor(std::size_t pixels, std::int64_t chunks);

// Up to `count` threads running `work`; fewer when the system has none to spare, and then the
// threads started and the caller's share the rows.
std::vector<std::jthread> StartRowWorkers(unsigned count, const std::function<void()>& work);

// Shares rows 0..height-1 of a picture `width` pixels wide between the calling thread and up to
// hardware_concurrency() - 1 worker threads, in chunks of rows claimed in increasing order; a
// small picture is done on the calling thread alone. `work(first, last)` handles rows
// first..last-1 and must not throw (it runs on workers too). `onRow(y)` is called on the
// calling thread only, once per row and in row order, as the chunks are taken up. If `onRow`
// throws, the workers stop at their next chunk and are joined before the exception leaves.
void ForEachRowChunk(std::int32_t width, std::int32_t height,
                     const std::function<void(std::int32_t first, std::int32_t last)>& work,
                     const std::function<void(std::int32_t row)>& onRow = {});

// Bands of `bandRows` rows of a picture `height` rows high made in order by `make(first, count)`
// on a thread of its own, ahead of the caller, which takes each band once `WaitFor` says it is
// made. With no thread to spare, every band is made in the constructor. An exception from `make`
// ends the making and leaves through the next `WaitFor` that needs a band not made. The
// destructor stops the making at its next band and joins the thread.
class RowsAhead {
public:
    RowsAhead(std::int32_t height, std::int32_t bandRows,
              std::function<void(std::int32_t first, std::int32_t count)> make);
    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;
    ~RowsAhead();

    // True when the bands are made on a thread of their own.
    bool Ahead() const { return thread_.joinable(); }
    // Returns once rows 0..end-1 are made.
    void WaitFor(std::int32_t end);

private:
    void Make() noexcept;

    std::int32_t height_;
    std::int32_t bandRows_;
    std::function<void(std::int32_t, std::int32_t)> make_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t made_ = 0;
    bool failed_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::jthread thread_; // last: started once the rest is there
};

} // namespace tintavo
