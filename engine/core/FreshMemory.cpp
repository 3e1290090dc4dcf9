#include "engine/core/FreshMemory.h"

#include "engine/core/EngineError.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

namespace tintavo::detail {

namespace {

// What is taken at a time, so that the pages near the start come first.
constexpr std::size_t Step = 4 << 20;

} // namespace

FreshMemory::FreshMemory(std::size_t bytes, std::size_t fromData) : size_(bytes) {
    void* mapping = mmap(nullptr, std::max<std::size_t>(bytes, 1), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw EngineError("Can't allocate the DIB handle");
    }
    data_ = static_cast<std::uint8_t*>(mapping);
#if defined(MADV_POPULATE_WRITE)
    if (bytes < 2 * Step || fromData < bytes / 16) {
        // Small enough that the writer takes its pages faster than a thread starts, or made
        // from so little that it may never be written.
        return;
    }
    try {
        taker_ = std::jthread([this](std::stop_token stop) {
            // In steps from the start, where the writer begins: ahead of it, not behind.
            for (std::size_t at = 0; at < size_ && !stop.stop_requested(); at += Step) {
                if (madvise(data_ + at, std::min(Step, size_ - at), MADV_POPULATE_WRITE) != 0) {
                    return; // an older system: the writer takes them as it goes
                }
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the writer takes the pages itself.
    }
#endif
}

FreshMemory::~FreshMemory() {
    if (taker_.joinable()) {
        taker_.request_stop();
        taker_.join();
    }
    munmap(data_, std::max<std::size_t>(size_, 1));
}

} // namespace tintavo::detail
