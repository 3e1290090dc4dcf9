#include "engine/formats/DeflatedPng.h"

#include "engine/core/FreshMemory.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/ReaderSupport.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tintavo::detail {

namespace {

int Channels(int colourType) {
    switch (colourType) {
    case 0: // grey
        return 1;
    case 4: // grey and alpha
        return 2;
    case 2: // RGB
        return 3;
    case 6: // RGBA
        return 4;
    default:
        return 0;
    }
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

int PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

#if defined(__SSE2__)
// Paeth a pixel of 3 to 8 bytes at a time in 16-bit lanes: each pixel depends on the one before,
// so the bytes across a pixel are the parallel work. Pixels move as whole words of 4 or 8 bytes
// (a pixel's word may hold the next pixel's first bytes, still as stored, written back as they
// were) except the last, which moves by its own size.
template <int Bpp> void PaethPixels(std::uint8_t* row, const std::uint8_t* up, std::size_t n) {
    constexpr std::size_t Word = Bpp > 4 ? 8 : 4;
    const __m128i zero = _mm_setzero_si128();
    const auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    const auto load = [](const std::uint8_t* p, std::size_t size) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, size);
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
    };
    // The lanes of this pixel's bytes; the next pixel's bytes get no prediction added.
    const __m128i own = _mm_set_epi16(Bpp > 7 ? -1 : 0, Bpp > 6 ? -1 : 0, Bpp > 5 ? -1 : 0,
                                      Bpp > 4 ? -1 : 0, Bpp > 3 ? -1 : 0, -1, -1, -1);
    __m128i a = zero; // the pixel to the left, unfiltered
    __m128i c = zero; // the one above it
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        // Sizes known when compiled, so that each copy is one move.
        const bool whole = i + Word <= n;
        const __m128i above = whole ? load(up + i, Word) : load(up + i, Bpp);
        const __m128i stored = whole ? load(row + i, Word) : load(row + i, Bpp);
        const __m128i b = _mm_unpacklo_epi8(above, zero);
        const __m128i pa = absolute(_mm_sub_epi16(b, c));
        const __m128i pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i predicted =
            _mm_and_si128(own, select(_mm_cmpeq_epi16(pa, smallest), a,
                                      select(_mm_cmpeq_epi16(pb, smallest), b, c)));
        const __m128i sum = _mm_add_epi8(stored, _mm_packus_epi16(predicted, zero));
        std::uint64_t out = 0;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), sum);
        if (whole) {
            std::memcpy(row + i, &out, Word);
        } else {
            std::memcpy(row + i, &out, Bpp);
        }
        // The lanes past this pixel carry the next pixel's bytes; nothing reads them.
        a = _mm_unpacklo_epi8(sum, zero);
        c = b;
    }
}
#endif

// The predictors, a pixel of `Bpp` bytes at a time; `up` is the row above, unfiltered.
template <int Bpp>
void Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* up, std::size_t n) {
    switch (filter) {
    case 1: // Sub
        for (std::size_t i = Bpp; i < n; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - Bpp]);
        }
        break;
    case 2: // Up
        for (std::size_t i = 0; i < n; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
        }
        break;
    case 3: // Average
        for (std::size_t i = 0; i < Bpp; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + (up[i] >> 1));
        }
        for (std::size_t i = Bpp; i < n; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Bpp] + up[i]) >> 1));
        }
        break;
    case 4: // Paeth
#if defined(__SSE2__)
        if constexpr (Bpp >= 3) {
            PaethPixels<Bpp>(row, up, n);
            break;
        }
#endif
        for (std::size_t i = 0; i < Bpp; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
        }
        for (std::size_t i = Bpp; i < n; ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] +
                                               PaethPredictor(row[i - Bpp], up[i], up[i - Bpp]));
        }
        break;
    default: // None; unknown filters are refused when the data is inflated
        break;
    }
}

// The data of the IDAT chunks from the one at `firstChunk` on, which follow one another; false
// when there is none, or when one runs past the file or fails its CRC (checked as libpng does).
bool DataChunks(std::span<const std::uint8_t> file, std::size_t firstChunk,
                std::vector<std::span<const std::uint8_t>>& pieces) {
    for (std::size_t at = firstChunk; at <= file.size() && file.size() - at >= 12;) {
        const std::uint8_t* chunk = file.data() + at;
        if (std::memcmp(chunk + 4, "IDAT", 4) != 0) {
            break;
        }
        const std::uint32_t length = BigEndian32(chunk);
        if (length > file.size() - at - 12) {
            return false;
        }
        if (libdeflate_crc32(0, chunk + 4, std::size_t{length} + 4) !=
            BigEndian32(chunk + 8 + length)) {
            return false;
        }
        pieces.emplace_back(chunk + 8, length);
        at += 12 + std::size_t{length};
    }
    return !pieces.empty();
}

} // namespace

DeflatedPng::DeflatedPng() = default;
DeflatedPng::~DeflatedPng() = default;

bool DeflatedPng::Suits(const PngLayout& layout) {
    return (layout.BitDepth == 8 || layout.BitDepth == 16) && !layout.Interlaced &&
           !layout.Transparency && Channels(layout.ColourType) > 0;
}

std::uint64_t DeflatedPng::HeldBytes(const PngLayout& layout, std::uint64_t fileBytes) {
    const std::uint64_t stride =
        std::uint64_t{layout.Width} * Channels(layout.ColourType) * (layout.BitDepth / 8) + 1;
    return SaturatingPlus(SaturatingTimes(stride, std::uint64_t{layout.Height} + 1), fileBytes);
}

bool DeflatedPng::Inflate(std::span<const std::uint8_t> file, std::size_t firstChunk,
                          const PngLayout& layout) {
    layout_ = layout;
    channels_ = Channels(layout.ColourType);
    pixelBytes_ = channels_ * (layout.BitDepth / 8);
    stride_ = static_cast<std::size_t>(layout.Width) * pixelBytes_ + 1;
    next_ = 0;
    data_.reset();
    std::vector<std::span<const std::uint8_t>> pieces;
    if (!DataChunks(file, firstChunk, pieces)) {
        return false;
    }
    std::size_t total = 0;
    for (const auto& piece : pieces) {
        total += piece.size();
    }
    // Every byte of the rows is written by the inflate, or the data is refused.
    auto data = std::make_unique<FreshMemory>(stride_ * layout.Height, total);
    std::unique_ptr<FreshMemory> joined;
    std::span<const std::uint8_t> stream = pieces.front();
    if (pieces.size() > 1) {
        joined = std::make_unique<FreshMemory>(total, total);
        std::size_t at = 0;
        for (const auto& piece : pieces) {
            std::memcpy(joined->data() + at, piece.data(), piece.size());
            at += piece.size();
        }
        stream = {joined->data(), total};
    }
    const std::size_t size = data->size();
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor ||
        libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), data->data(),
                                   size, nullptr) != LIBDEFLATE_SUCCESS) {
        return false;
    }
    for (std::uint32_t y = 0; y < layout.Height; ++y) {
        if (data->data()[y * stride_] > 4) {
            return false;
        }
    }
    data_ = std::move(data);
    zeros_ = std::make_unique<std::uint8_t[]>(stride_);
    return true;
}

namespace {

// 16-bit samples (stored most significant byte first) rounded to 8 bits, in place at the row's
// start: libpng's rounding, v x 255 / 65535 to nearest.
void To8Bits(std::uint8_t* row, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        row[i] = static_cast<std::uint8_t>(
            Round16To8(static_cast<std::uint32_t>(row[2 * i]) << 8 | row[2 * i + 1]));
    }
}

} // namespace

void DeflatedPng::ReadRows(TColor32* rows, std::uint32_t count) {
    const std::size_t n = stride_ - 1;
    for (std::uint32_t i = 0; i < count && next_ < layout_.Height; ++i, ++next_) {
        std::uint8_t* row = data_->data() + next_ * stride_;
        const std::uint8_t* up = next_ == 0 ? zeros_.get() + 1 : row - stride_ + 1;
        switch (pixelBytes_) {
        case 1:
            Unfilter<1>(row[0], row + 1, up, n);
            break;
        case 2:
            Unfilter<2>(row[0], row + 1, up, n);
            break;
        case 3:
            Unfilter<3>(row[0], row + 1, up, n);
            break;
        case 4:
            Unfilter<4>(row[0], row + 1, up, n);
            break;
        case 6:
            Unfilter<6>(row[0], row + 1, up, n);
            break;
        default:
            Unfilter<8>(row[0], row + 1, up, n);
            break;
        }
        if (layout_.BitDepth == 16) {
            // The row below needs this one as stored: the 8-bit samples go to a row of their own.
            eight_.resize(static_cast<std::size_t>(layout_.Width) * channels_ * 2);
            std::memcpy(eight_.data(), row + 1, eight_.size());
            To8Bits(eight_.data(), eight_.size() / 2);
        }
        const std::uint8_t* in = layout_.BitDepth == 16 ? eight_.data() : row + 1;
        TColor32* out = rows + static_cast<std::size_t>(i) * layout_.Width;
        switch (channels_) {
        case 1:
            for (std::uint32_t x = 0; x < layout_.Width; ++x) {
                out[x] = 0xFF000000u | 0x010101u * in[x];
            }
            break;
        case 2:
            for (std::uint32_t x = 0; x < layout_.Width; ++x, in += 2) {
                out[x] = static_cast<TColor32>(in[1]) << 24 | 0x010101u * in[0];
            }
            break;
        case 3:
            for (std::uint32_t x = 0; x < layout_.Width; ++x, in += 3) {
                out[x] = 0xFF000000u | static_cast<TColor32>(in[0]) << 16 |
                         static_cast<TColor32>(in[1]) << 8 | in[2];
            }
            break;
        default:
            for (std::uint32_t x = 0; x < layout_.Width; ++x, in += 4) {
                out[x] = static_cast<TColor32>(in[3]) << 24 | static_cast<TColor32>(in[0]) << 16 |
                         static_cast<TColor32>(in[1]) << 8 | in[2];
            }
            break;
        }
    }
}

} // namespace tintavo::detail
