// The pixels of the most common PNG layouts (8 or 16 bits a sample, grey, grey and alpha, RGB or
// RGBA, without interlacing or tRNS) inflated at once by libdeflate, which is about twice as fast
// as zlib's streaming inflate that libpng uses, and unfiltered a row at a time as they are asked
// for. libpng still reads the header and every other chunk, and reads the picture itself when
// anything here is amiss, so that a damaged file is reported as before.

#pragma once

#include "engine/core/TColor32.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tintavo::detail {

class FreshMemory;

struct PngLayout {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int BitDepth = 0;
    int ColourType = 0;
    bool Interlaced = false;
    bool Transparency = false; // a tRNS chunk
};

class DeflatedPng {
public:
    DeflatedPng();
    DeflatedPng(const DeflatedPng&) = delete;
    DeflatedPng& operator=(const DeflatedPng&) = delete;
    ~DeflatedPng();

    // True for the layouts read here.
    static bool Suits(const PngLayout& layout);
    // What reading here holds besides the file: the inflated rows and, when the data is split
    // over several chunks, the data joined.
    static std::uint64_t HeldBytes(const PngLayout& layout, std::uint64_t fileBytes);

    // Inflates the pixels' data, from the chunk starting at `firstChunk` (its length field) on.
    // False, holding nothing, when a chunk is cut short or its CRC is wrong, the stream is
    // damaged or gives other than the rows' size, or a row names an unknown filter.
    bool Inflate(std::span<const std::uint8_t> file, std::size_t firstChunk,
                 const PngLayout& layout);

    // The next `count` rows, unfiltered, as libpng's transforms give them: BGRA with straight
    // alpha (255 without alpha), grey as R = G = B.
    void ReadRows(TColor32* rows, std::uint32_t count);

private:
    PngLayout layout_;
    int channels_ = 0;
    int pixelBytes_ = 0;
    std::size_t stride_ = 0; // a row's filter byte and samples
    std::unique_ptr<FreshMemory> data_;
    std::unique_ptr<std::uint8_t[]> zeros_; // the row above the first
    std::uint32_t next_ = 0;
    std::vector<std::uint8_t> eight_; // a 16-bit row's samples rounded to 8 bits
};

} // namespace tintavo::detail
