#include "engine/formats/DeflateEnd.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tintavo::detail {
namespace {

std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t>& bytes) {
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> packer(
        libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    std::vector<std::uint8_t> stream(libdeflate_deflate_compress_bound(packer.get(), bytes.size()));
    stream.resize(libdeflate_deflate_compress(packer.get(), bytes.data(), bytes.size(),
                                              stream.data(), stream.size()));
    return stream;
}

// The padding as zlib finds it: the block marked not final, inflating stops at the block's end
// and tells the bits left unread in the last byte. -1 when it does not stop there.
int InflatedPadding(std::vector<std::uint8_t> stream, std::size_t size) {
    stream[0] &= 0xFEu;
    std::vector<std::uint8_t> out(size);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return -1;
    }
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int result = Z_OK;
    do {
        result = inflate(&z, Z_BLOCK);
    } while (result == Z_OK && (z.data_type & 128) == 0);
    inflateEnd(&z);
    return result == Z_OK && z.avail_in == 0 && z.avail_out == 0 ? (z.data_type & 7) : -1;
}

TEST(DeflatePaddingBits, IsWhatInflatingFindsOrUnknown) {
    // Bytes like a filtered photograph's (dynamic codes), noise (a stored block) and a short
    // flat run (fixed codes, whose end the header cannot place).
    std::vector<std::vector<std::uint8_t>> inputs;
    std::uint32_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t>& bytes = inputs.emplace_back(6000 + 700 * i);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(next() % (3 + i % 5));
        }
    }
    std::vector<std::uint8_t>& noise = inputs.emplace_back(5000);
    for (std::uint8_t& byte : noise) {
        byte = static_cast<std::uint8_t>(next());
    }
    inputs.emplace_back(1900, 0);

    std::array<int, 8> seen{};
    int unknown = 0;
    for (const std::vector<std::uint8_t>& bytes : inputs) {
        SCOPED_TRACE(bytes.size());
        const std::vector<std::uint8_t> stream = Pack(bytes);
        const int inflated = InflatedPadding(stream, bytes.size());
        ASSERT_GE(inflated, 0);
        const int found = DeflatePaddingBits(stream);
        if (found < 0) {
            ++unknown;
            continue;
        }
        EXPECT_EQ(found, inflated);
        ++seen[static_cast<std::size_t>(found)];
    }
    EXPECT_EQ(unknown, 1); // the flat run
    for (const int count : seen) {
        EXPECT_GT(count, 0); // every padding came up
    }
    // A stream whose first block is not its last, or whose header is cut short.
    EXPECT_EQ(DeflatePaddingBits(std::vector<std::uint8_t>{0x04, 0x00}), -1);
    std::vector<std::uint8_t> cut = Pack(inputs.front());
    cut.resize(8);
    EXPECT_EQ(DeflatePaddingBits(cut), -1);
}

} // namespace
} // namespace tintavo::detail
