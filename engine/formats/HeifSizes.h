#pragma once

// Internal to the HEIF reader: the sizes libheif will really decode for an item, read from the
// file's own boxes before any decoder runs. libheif checks the size a picture's header gives
// (ispe) against its limits, then allocates what the coded picture or the grid says, which a
// hostile file makes far larger.

#include <cstdint>
#include <span>

namespace tintavo::detail {

struct HeifDecodeSizes {
    // The picture libheif assembles: a grid's or an overlay's output size, a coded picture's
    // size (before the cropping to the header's size); 0 when the boxes do not tell.
    std::int64_t width = 0;
    std::int64_t height = 0;
    // For a grid or overlay: the number of pictures it is made of, and the largest coded size
    // among them; 0 for a picture coded on its own.
    std::uint64_t tiles = 0;
    std::int64_t tileWidth = 0;
    std::int64_t tileHeight = 0;
    // The pixels of the auxiliary pictures (alpha, depth) coded for it, which libheif decodes
    // beside it.
    std::uint64_t auxiliaryPixels = 0;
    // Whether every size agrees with the one its item's header (ispe) gives: a grid's or an
    // overlay's no larger, a coded picture's larger by the codec's rounding at most.
    bool sizesAgree = true;
};

// The sizes for item `id` of the HEIF or AVIF file in `bytes`. Boxes it cannot read give zero
// sizes: libheif then reports the damage itself.
HeifDecodeSizes ReadHeifDecodeSizes(std::span<const std::uint8_t> bytes, std::uint32_t id);

} // namespace tintavo::detail
