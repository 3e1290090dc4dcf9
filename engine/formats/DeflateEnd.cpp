#include "engine/formats/DeflateEnd.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tintavo::detail {

namespace {

constexpr unsigned StoredBlock = 0;
constexpr unsigned DynamicBlock = 2;
constexpr int EndOfBlock = 256;
constexpr int MaxCodeBits = 15;
// The header's own code, for the code lengths: 19 symbols of up to 7 bits, their lengths given
// in this order.
constexpr int LengthSymbols = 19;
constexpr int MaxLengthCodeBits = 7;
constexpr std::array<std::uint8_t, LengthSymbols> LengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads a deflate stream's bits in the order they were packed: each byte from its lowest bit.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next `count` bits (at most 25) as a number, the first of them its lowest bit; false
    // past the end.
    bool Take(int count, unsigned& value) {
        if (at_ + static_cast<std::size_t>(count) > bytes_.size() * 8) {
            return false;
        }
        const std::size_t first = at_ / 8;
        const std::size_t last = (at_ + static_cast<std::size_t>(count) + 7) / 8;
        std::uint32_t window = 0;
        for (std::size_t i = first; i < last; ++i) {
            window |= static_cast<std::uint32_t>(bytes_[i]) << (8 * (i - first));
        }
        value = (window >> (at_ % 8)) & ((1u << count) - 1);
        at_ += static_cast<std::size_t>(count);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The code of the code lengths, canonical: how many codes there are of each length, and the
// symbols in the order of their codes.
struct LengthCode {
    std::array<int, MaxLengthCodeBits + 1> counts{};
    std::array<int, LengthSymbols> symbols{};
};

// One symbol of `code`, its bits read one at a time (first bit the code's highest).
bool DecodeSymbol(BitReader& bits, const LengthCode& code, int& symbol) {
    int value = 0;
    int first = 0; // the first code of the current length
    int index = 0; // the first symbol of the current length
    for (int length = 1; length <= MaxLengthCodeBits; ++length) {
        unsigned bit = 0;
        if (!bits.Take(1, bit)) {
            return false;
        }
        value |= static_cast<int>(bit);
        const int count = code.counts[length];
        if (value - first < count) {
            symbol = code.symbols[index + value - first];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return false;
}

// Reads the code of the code lengths, after the block's counts of codes.
bool ReadLengthCode(BitReader& bits, unsigned lengthCount, LengthCode& code) {
    std::array<unsigned, LengthSymbols> lengths{};
    for (unsigned i = 0; i < lengthCount; ++i) {
        if (!bits.Take(3, lengths[LengthOrder[i]])) {
            return false;
        }
    }
    int next = 0;
    for (int length = 1; length <= MaxLengthCodeBits; ++length) {
        for (int symbol = 0; symbol < LengthSymbols; ++symbol) {
            if (lengths[symbol] == static_cast<unsigned>(length)) {
                ++code.counts[length];
                code.symbols[next++] = symbol;
            }
        }
    }
    return true;
}

// A dynamic block's code lengths for its literals, lengths and end: up to 288, with room for a
// run of repeats that goes on into the distances' lengths, which are not wanted.
struct LiteralLengths {
    std::array<std::uint8_t, 288 + 138> lengths{};
    std::size_t count = 0;
};

// Reads the literals' code lengths from the block's header, after its type.
bool ReadLiteralLengths(BitReader& bits, LiteralLengths& out) {
    unsigned literals = 0;
    unsigned distances = 0;
    unsigned lengthCount = 0;
    LengthCode code;
    if (!bits.Take(5, literals) || !bits.Take(5, distances) || !bits.Take(4, lengthCount) ||
        !ReadLengthCode(bits, lengthCount + 4, code)) {
        return false;
    }
    const std::size_t wanted = literals + 257;
    while (out.count < wanted) {
        int symbol = 0;
        if (!DecodeSymbol(bits, code, symbol)) {
            return false;
        }
        if (symbol < 16) {
            out.lengths[out.count++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        // 16 repeats the length before 3 to 6 times; 17 and 18 give 3 to 10 or 11 to 138 zeros.
        unsigned extra = 0;
        const int extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if ((symbol == 16 && out.count == 0) || !bits.Take(extraBits, extra)) {
            return false;
        }
        const std::uint8_t value = symbol == 16 ? out.lengths[out.count - 1] : 0;
        const std::size_t run = (symbol == 18 ? 11 : 3) + extra;
        std::fill_n(out.lengths.begin() + static_cast<std::ptrdiff_t>(out.count), run, value);
        out.count += run;
    }
    out.count = wanted;
    return true;
}

// The canonical code of the end-of-block symbol, its length `length`.
unsigned EndCode(const LiteralLengths& literals, int length) {
    std::array<unsigned, MaxCodeBits + 1> counts{};
    for (std::size_t symbol = 0; symbol < literals.count; ++symbol) {
        ++counts[literals.lengths[symbol]];
    }
    counts[0] = 0;
    unsigned code = 0;
    for (int bits = 1; bits <= length; ++bits) {
        code = (code + counts[bits - 1]) << 1;
    }
    for (int symbol = 0; symbol < EndOfBlock; ++symbol) {
        code += literals.lengths[symbol] == length ? 1u : 0u;
    }
    return code;
}

// True when the `length` bits of `code` (first its highest) end just before the last `padding`
// bits of `stream`.
bool CodeEndsAt(std::span<const std::uint8_t> stream, unsigned code, int length, int padding) {
    const std::size_t end = stream.size() * 8 - static_cast<std::size_t>(padding);
    for (int i = 0; i < length; ++i) {
        const std::size_t at = end - static_cast<std::size_t>(length - i);
        if (((stream[at / 8] >> (at % 8)) & 1u) != ((code >> (length - 1 - i)) & 1u)) {
            return false;
        }
    }
    return true;
}

} // namespace

int DeflatePaddingBits(std::span<const std::uint8_t> stream) {
    BitReader bits(stream);
    unsigned last = 0;
    unsigned type = 0;
    if (!bits.Take(1, last) || !bits.Take(2, type) || last == 0) {
        return -1;
    }
    if (type == StoredBlock) {
        return 0; // its bytes follow the header from a byte's start, and end the stream
    }
    LiteralLengths literals;
    if (type != DynamicBlock || !ReadLiteralLengths(bits, literals) ||
        literals.lengths[EndOfBlock] == 0) {
        return -1;
    }
    const int length = literals.lengths[EndOfBlock];
    const unsigned code = EndCode(literals, length);
    // The header takes 17 bits at least; the code cannot reach into it.
    constexpr std::size_t HeaderBits = 17;
    int found = -1;
    for (int padding = 0; padding < 8 && (stream.back() >> (8 - padding)) == 0; ++padding) {
        if (stream.size() * 8 < HeaderBits + static_cast<std::size_t>(length + padding)) {
            break;
        }
        if (CodeEndsAt(stream, code, length, padding)) {
            if (found >= 0) {
                return -1;
            }
            found = padding;
        }
    }
    return found;
}

} // namespace tintavo::detail
