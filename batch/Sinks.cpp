/*
 * Start, WriteRows and Finish each go through Guard, which skips the call once Stopped holds and
 * sends what the wrapped sink throws to Failed; NamedSink's Failed rethrows that as FileError.
 */
#include "Sinks.h"

#include "engine/core/EngineError.h"

#include <new>

namespace tintavo::cli {

template <typename Call> void GuardedSink::Guard(const Call& call) {
    if (Stopped()) {
        return;
    }
    try {
        call();
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, of which bad_alloc is a kind, so running out of memory
        // reaches Failed with this fixed text rather than its own.
        Failed(EngineError("Can't allocate the DIB handle"));
    } catch (const std::exception& error) {
        Failed(error);
    }
}

void GuardedSink::Start(std::int32_t width, std::int32_t height) {
    Guard([&] { sink_.Start(width, height); });
}

void GuardedSink::WriteRows(const TColor32* rows, std::int32_t count) {
    Guard([&] { sink_.WriteRows(rows, count); });
}

void GuardedSink::Finish() {
    Guard([&] { sink_.Finish(); });
}

void NamedSink::Failed(const std::exception& error) {
    throw FileError(name_ + ": " + error.what());
}

} // namespace tintavo::cli
