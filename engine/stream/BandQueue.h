#pragma once

// Bands of rows handed from the thread that makes them (decodes, rules, refines, composes) to the
// thread that writes them, and back once written: a few bands go round, so that neither side
// waits long for the other and the memory is that of a few bands. Besides its own bands, the
// making side may hand on things that hold none (rows a source lends until it is given them
// back): a `Handed` is either, and the writing side tells which.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tintavo {

namespace detail {

// The two sides' meeting point, whatever they hand each other: the lock, the end of the making,
// the writing side giving up, and the making side's error.
class BandHandOver {
public:
    BandHandOver() = default;
    BandHandOver(const BandHandOver&) = delete;
    BandHandOver& operator=(const BandHandOver&) = delete;

protected:
    ~BandHandOver() = default;

    // Runs `make` on a second thread (`startMaker` first on it) and `drain` on this one, which
    // takes what is handed on until the making closes. The first error (drain's, else make's)
    // leaves once both have stopped. False, with nothing run, when no thread can be started.
    bool RunApart(const std::function<void()>& startMaker, const std::function<void()>& make,
                  const std::function<void()>& drain);
    // No band comes after this; `error` is why, when the making failed.
    void Close(std::exception_ptr error);
    // The writing side failed: the making side stops at its next band.
    void Stop();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool stopped_ = false;

private:
    std::exception_ptr error_;
};

} // namespace detail

template <typename Band, typename Handed = Band*> class BandQueue final : detail::BandHandOver {
public:
    // `count` bands, each made ready by `prepare(band)`; they stay where they are.
    template <typename Prepare>
    BandQueue(std::size_t count, const Prepare& prepare) : bands_(count) {
        for (Band& band : bands_) {
            prepare(band);
            free_.push_back(&band);
        }
    }

    // Runs `make()` on a second thread, handing its bands on through this queue, while this
    // one calls `write(handed)` for each, in order; `write` gives bands back. With no thread to
    // spare, each is written as soon as it is handed on, on the making thread, and `startMaker`
    // is not called. The first error, the making's or the writing's, is raised once both have
    // stopped.
    template <typename Make, typename Write>
    void Run(const Make& make, const Write& write, const std::function<void()>& startMaker = {}) {
        const auto drain = [&] {
            for (std::optional<Handed> handed = TakeFull(); handed; handed = TakeFull()) {
                write(*handed);
            }
        };
        if (!RunApart(startMaker, make, drain)) {
            direct_ = write;
            make();
        }
    }

    // ---- The making side.

    // A band to fill; nullptr once the writing side has given up.
    Band* TakeFree() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || !free_.empty(); });
        if (stopped_) {
            return nullptr;
        }
        Band* band = free_.back();
        free_.pop_back();
        return band;
    }
    // False once the writing side has given up.
    bool Push(Handed handed) {
        if (direct_) {
            direct_(handed);
            return true;
        }
        const std::lock_guard lock(mutex_);
        if (stopped_) {
            return false;
        }
        full_.push_back(handed);
        changed_.notify_all();
        return true;
    }
    // True while handed bands wait for the writing side.
    bool Behind() {
        const std::lock_guard lock(mutex_);
        return !full_.empty();
    }

    // ---- The writing side.

    void GiveBack(Band* band) {
        const std::lock_guard lock(mutex_);
        free_.push_back(band);
        changed_.notify_all();
    }

private:
    // The next thing handed on, in order; nothing once the making closed and all was taken.
    std::optional<Handed> TakeFull() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
        if (full_.empty()) {
            return std::nullopt;
        }
        Handed handed = full_.front();
        full_.pop_front();
        return handed;
    }

    std::vector<Band> bands_;
    std::vector<Band*> free_;
    std::deque<Handed> full_;
    std::function<void(Handed)> direct_;
};

} // namespace tintavo
