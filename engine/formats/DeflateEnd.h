// Where a deflate stream of one block ends inside its last byte, read from the block's own
// header rather than by inflating it: the PNG writer joins pieces that libdeflate packs on
// different threads, and the way one piece is joined to the next depends on how many bits of its
// last byte are padding.

#pragma once

#include <cstdint>
#include <span>

namespace tintavo::detail {

// The number of zero bits (0 to 7) that fill the last byte of `stream`, a deflate stream that is
// a single block (dynamic or stored) padded with zero bits to a byte's end, as libdeflate writes
// it. -1 when the block is of another kind, its header cannot be read, or the end-of-block code
// could end at more than one place in the last byte: the caller then finds out otherwise.
//
// The last symbol of a dynamic block is its end-of-block code, which the block's header gives;
// the padding is the one count of zero bits that leaves that code just before it.
int DeflatePaddingBits(std::span<const std::uint8_t> stream);

} // namespace tintavo::detail
