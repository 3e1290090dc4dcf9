/*
 * Runs the making side on a second thread while the calling thread drains, and passes the end of
 * the making, the writing side's stop and the making's error between the two under one lock.
 */
#include "engine/stream/BandQueue.h"

#include <system_error>
#include <thread>
#include <utility>

namespace tintavo::detail {

bool BandHandOver::RunApart(const std::function<void()>& startMaker,
                            const std::function<void()>& make, const std::function<void()>& drain) {
    std::jthread maker;
    try {
        maker = std::jthread([&]() noexcept {
            if (startMaker) {
                startMaker();
            }
            try {
                make();
                // Closing wakes the drain's wait, so it ends once every handed band is taken; a
                // throwing make closes with its error instead.
                Close(nullptr);
            } catch (...) {
                Close(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        drain();
    } catch (...) {
        Stop();
        throw; // the maker is joined on the way out
    }
    // Joined before error_ is read, so the maker's Close has already run.
    maker.join();
    const std::lock_guard lock(mutex_);
    if (error_) {
        std::rethrow_exception(error_);
    }
    return true;
}

void BandHandOver::Close(std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    error_ = std::move(error);
    changed_.notify_all();
}

void BandHandOver::Stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

} // namespace tintavo::detail
