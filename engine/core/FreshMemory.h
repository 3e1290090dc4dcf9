// A large buffer about to be written from its start on, such as a picture inflated at once: a
// second thread takes the system's pages for it ahead of the writer. Taking a page costs about as
// much as writing it, and the other core is idle while a single stream is inflated.

#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

namespace tintavo::detail {

class FreshMemory {
public:
    // Throws EngineError when the memory is not there. `fromData`: what the buffer will be
    // made from; pages are taken ahead only when it is large enough that the writer will
    // certainly fill them (a damaged or hostile file's claim costs no memory).
    FreshMemory(std::size_t bytes, std::size_t fromData);
    FreshMemory(const FreshMemory&) = delete;
    FreshMemory& operator=(const FreshMemory&) = delete;
    ~FreshMemory();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::jthread taker_;
};

} // namespace tintavo::detail
