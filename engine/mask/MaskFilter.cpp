#include "engine/mask/MaskFilter.h"

#include "engine/core/EngineError.h"
#include "engine/core/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintavo {

namespace {

// The passes work on the mask packed one bit a pixel (set for white), 64 pixels to a word, each
// row starting a word of its own with the bits past its right end clear. A 20-megapixel mask is
// then a few megabytes that stay in the cache, and a word's 64 neighbour counts come from a
// handful of logic operations; the caller's mask is read once to pack it and written only
// where a pixel changed.
//
// Erosion and fill share one engine: a pixel of the colour the pass works on turns into the
// other one when its count of white neighbours says so. Either rule is monotone: erosion only
// removes white, which only lowers the other white pixels' counts, and fill only adds white,
// which only raises the black pixels' counts. A pixel that qualifies keeps qualifying until it
// changes, so every pixel of a word that qualifies may change at once, and the pass ends in the
// same mask whatever the order of the changes.
//
// One raster scan visits every word of the interior rows. When a word changes, its neighbour
// words that the scan has passed (and the word itself, which may hold pixels that qualify now)
// go on a stack and are settled at once; the ones ahead will be visited anyway. Every change
// turns at least one pixel, and no pixel turns twice, so the work is linear in the size of the
// mask.
using Word = std::uint64_t;
constexpr std::uint32_t WordBits = 64;

class BitMask {
public:
    BitMask(std::uint32_t width, std::uint32_t height)
        : width_(width), height_(height), words_((width + WordBits - 1) / WordBits),
          bits_(static_cast<std::size_t>(words_) * height) {}

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    std::uint32_t Words() const { return words_; }
    Word* Row(std::uint32_t y) { return bits_.data() + static_cast<std::size_t>(y) * words_; }
    const Word* Row(std::uint32_t y) const {
        return bits_.data() + static_cast<std::size_t>(y) * words_;
    }
    const std::vector<Word>& Bits() const { return bits_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t words_;
    std::vector<Word> bits_;
};

// Word k of a row, and its pixels' left and right neighbours in that row, bit for bit.
struct Around {
    Word left;
    Word centre;
    Word right;
};

inline Around AroundWord(const Word* row, std::uint32_t k, std::uint32_t words) {
    const Word centre = row[k];
    const Word before = k > 0 ? row[k - 1] : 0;
    const Word after = k + 1 < words ? row[k + 1] : 0;
    return {(centre << 1) | (before >> (WordBits - 1)), centre,
            (centre >> 1) | (after << (WordBits - 1))};
}

// Three one-bit numbers added in every bit position: the sum's low bit and its carry.
struct Sum {
    Word low;
    Word carry;
};

inline Sum FullAdd(Word a, Word b, Word c) {
    const Word ab = a ^ b;
    return {ab ^ c, (a & b) | (ab & c)};
}

class BitPass {
public:
    BitPass(BitMask& mask, bool erode) : mask_(mask), erode_(erode), interior_(mask.Words()) {
        // Columns 1 to width - 2 of each word; the outermost never change.
        for (std::uint32_t k = 0; k < mask.Words(); ++k) {
            Word bits = ~Word{0};
            const std::uint32_t firstX = k * WordBits;
            if (mask.Width() - 1 - firstX < WordBits) { // the last interior column is in here
                bits = (Word{1} << (mask.Width() - 1 - firstX)) - 1;
            }
            interior_[k] = k == 0 ? bits & ~Word{1} : bits;
        }
    }

    // Settles rows first to last - 1; the rows around them are read but stay as they are, so
    // that another pass may work on rows apart from these at the same time.
    void Run(std::uint32_t first, std::uint32_t last) {
        first_ = first;
        last_ = last;
        for (std::uint32_t y = first; y < last; ++y) {
            for (std::uint32_t k = 0; k < mask_.Words(); ++k) {
                const std::size_t cursor = Index(y, k);
                Settle({y, k}, cursor);
                Drain(cursor);
            }
        }
    }

    // Brings rows first to last - 1, left as they were by passes over the rows around them, to
    // where the whole pass would: whatever qualifies there turns, and so on from every change,
    // anywhere in the mask.
    void RunAcross(std::uint32_t first, std::uint32_t last) {
        first_ = 1;
        last_ = mask_.Height() - 1;
        constexpr std::size_t everywhere = SIZE_MAX; // no change is left to a scan
        for (std::uint32_t y = first; y < last; ++y) {
            for (std::uint32_t k = 0; k < mask_.Words(); ++k) {
                Settle({y, k}, everywhere);
                Drain(everywhere);
            }
        }
    }

private:
    struct Place {
        std::uint32_t y;
        std::uint32_t k;
    };

    std::size_t Index(std::uint32_t y, std::uint32_t k) const {
        return static_cast<std::size_t>(y) * mask_.Words() + k;
    }

    // The pixels of word k of interior row y that are of the pass's colour and qualify:
    // erosion, fewer than three white neighbours (S < 765); fill, five or more (S > 1020).
    Word Qualifying(std::uint32_t y, std::uint32_t k) const {
        const std::uint32_t words = mask_.Words();
        // Most of a mask is all of one colour around a word: the erosion finds no white pixel
        // there to turn, the fill no white neighbour to count.
        const Word centre = mask_.Row(y)[k];
        if (erode_ ? (centre & interior_[k]) == 0 : (~centre & interior_[k]) == 0) {
            return 0;
        }
        if (!erode_ && NoWhiteAround(y, k)) {
            return 0;
        }
        const Around up = AroundWord(mask_.Row(y - 1), k, words);
        const Around mid = AroundWord(mask_.Row(y), k, words);
        const Around down = AroundWord(mask_.Row(y + 1), k, words);
        // The eight neighbours summed in every bit position: count = b0 + 2 b1 + 4 b2 + 8 b3.
        const Sum above = FullAdd(up.left, up.centre, up.right);
        const Sum beside = FullAdd(mid.left, mid.right, down.left);
        const Sum ones = FullAdd(above.low, beside.low, down.centre ^ down.right);
        const Sum twos = FullAdd(above.carry, beside.carry, down.centre & down.right);
        const Word b0 = ones.low;
        const Word b1 = twos.low ^ ones.carry;
        const Word fours = twos.low & ones.carry; // a second carry of weight four
        const Word b2 = twos.carry ^ fours;
        const Word b3 = twos.carry & fours;
        const Word qualifies = erode_ ? ~b3 & ~b2 & ~(b1 & b0) : b3 | (b2 & (b1 | b0));
        const Word candidates = erode_ ? mid.centre : ~mid.centre;
        return candidates & qualifies & interior_[k];
    }

    bool NoWhiteAround(std::uint32_t y, std::uint32_t k) const {
        const std::uint32_t first = k > 0 ? k - 1 : k;
        const std::uint32_t last = k + 1 < mask_.Words() ? k + 1 : k;
        Word any = 0;
        for (std::uint32_t row = y - 1; row <= y + 1; ++row) {
            for (std::uint32_t i = first; i <= last; ++i) {
                any |= mask_.Row(row)[i];
            }
        }
        return any == 0;
    }

    // Turns what qualifies in the word and queues the words around it that the scan at
    // `cursor` has passed.
    void Settle(Place place, std::size_t cursor) {
        // Pixels that turn may make others of the same word qualify, only those beside them in
        // the row (the rows above and below are as they were): settled here at once.
        Word turn = 0;
        Word& word = mask_.Row(place.y)[place.k];
        for (Word now = Qualifying(place.y, place.k); now != 0;) {
            word ^= now;
            turn |= now;
            const Word beside = ((now << 1) | (now >> 1)) & (erode_ ? word : ~word);
            now = (beside & interior_[place.k]) != 0 ? Qualifying(place.y, place.k) : 0;
        }
        if (turn == 0) {
            return;
        }
        // A word beside this one sees the change only through the pixel at the shared edge.
        const std::uint32_t firstK = place.k - ((turn & 1) != 0 && place.k > 0 ? 1 : 0);
        const std::uint32_t lastK =
            place.k + ((turn >> (WordBits - 1)) != 0 && place.k + 1 < mask_.Words() ? 1 : 0);
        const std::uint32_t lastY = std::min(place.y + 1, last_ - 1);
        for (std::uint32_t y = std::max(place.y - 1, first_); y <= lastY; ++y) {
            for (std::uint32_t k = firstK; k <= lastK; ++k) {
                if (Index(y, k) <= cursor && (y != place.y || k != place.k)) {
                    stack_.push_back({y, k});
                }
            }
        }
    }

    void Drain(std::size_t cursor) {
        while (!stack_.empty()) {
            const Place place = stack_.back();
            stack_.pop_back();
            Settle(place, cursor);
        }
    }

    BitMask& mask_;
    bool erode_;
    std::vector<Word> interior_;
    std::vector<Place> stack_;
    std::uint32_t first_ = 1; // the rows that may change: first_ to last_ - 1
    std::uint32_t last_ = 1;
};

// Masks of fewer words than this are done on one thread: a second costs more than it saves.
constexpr std::size_t HalvedFromWords = 4096;

// One pass, on two threads for a large mask: each settles the rows of one half but the two rows
// between the halves, which stay as they are meanwhile, so neither thread reads what the other
// writes; then the two rows are settled, and what follows from them. Every change made is one
// the whole pass makes, so the result is the whole pass's.
void RunPass(BitMask& mask, bool erode) {
    const std::uint32_t height = mask.Height();
    if (height < 8 || static_cast<std::size_t>(mask.Words()) * height < HalvedFromWords ||
        std::thread::hardware_concurrency() < 2) {
        BitPass(mask, erode).Run(1, height - 1);
        return;
    }
    const std::uint32_t middle = height / 2;
    BitPass lower(mask, erode);
    std::exception_ptr failure;
    {
        std::jthread apart;
        const auto runLower = [&]() noexcept {
            try {
                lower.Run(middle + 1, height - 1);
            } catch (...) {
                failure = std::current_exception();
            }
        };
        try {
            apart = std::jthread(runLower);
        } catch (const std::system_error&) {
            runLower(); // no thread to spare: the halves one after the other
        }
        BitPass(mask, erode).Run(1, middle - 1);
    } // joins
    if (failure) {
        std::rethrow_exception(failure);
    }
    BitPass(mask, erode).RunAcross(middle - 1, middle + 1);
}

// Both passes, then the changed pixels written back through `put(x, y, white)`.
template <typename Put> void RunPasses(BitMask& mask, const Put& put) {
    if (mask.Width() < 3 || mask.Height() < 3) {
        return;
    }
    const std::vector<Word> before = mask.Bits();
    RunPass(mask, true);
    RunPass(mask, false);
    const std::vector<Word>& after = mask.Bits();
    for (std::uint32_t y = 1; y + 1 < mask.Height(); ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * mask.Words();
        for (std::uint32_t k = 0; k < mask.Words(); ++k) {
            Word changed = after[row + k] ^ before[row + k];
            while (changed != 0) {
                const auto bit = static_cast<std::uint32_t>(std::countr_zero(changed));
                changed &= changed - 1;
                put(k * WordBits + bit, y, ((after[row + k] >> bit) & 1) != 0);
            }
        }
    }
}

// Packs rows of 32-bit mask pixels; false when a pixel is neither MaskKept nor MaskGreyed.
bool PackPixels(const TColor32* pixels, BitMask& mask, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t width = mask.Width();
    bool valid = true;
    for (std::uint32_t y = first; y < last; ++y) {
        const TColor32* row = pixels + static_cast<std::size_t>(y) * width;
        Word* out = mask.Row(y);
        std::uint32_t x = 0;
#if defined(__SSE2__)
        const __m128i kept = _mm_set1_epi32(static_cast<int>(MaskKept));
        const __m128i greyed = _mm_set1_epi32(static_cast<int>(MaskGreyed));
        __m128i all = _mm_set1_epi32(-1);
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i white = _mm_cmpeq_epi32(v, kept);
            all = _mm_and_si128(all, _mm_or_si128(white, _mm_cmpeq_epi32(v, greyed)));
            out[x / WordBits] |= static_cast<Word>(_mm_movemask_ps(_mm_castsi128_ps(white)))
                                 << (x % WordBits);
        }
        valid &= _mm_movemask_epi8(all) == 0xFFFF;
#endif
        for (; x < width; ++x) {
            valid &= row[x] == MaskKept || row[x] == MaskGreyed;
            out[x / WordBits] |= static_cast<Word>(row[x] == MaskKept) << (x % WordBits);
        }
    }
    return valid;
}

// Runs `pack(first, last)` over the rows, on both cores for a large mask.
template <typename Pack>
void PackRows(std::uint32_t width, std::uint32_t height, const Pack& pack) {
    ForEachRowChunk(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                    [&](std::int32_t first, std::int32_t last) {
                        pack(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last));
                    });
}

} // namespace

void FilterMask(TBitmap32& mask) {
    const auto width = static_cast<std::uint32_t>(mask.Width());
    const auto height = static_cast<std::uint32_t>(mask.Height());
    BitMask bits(width, height);
    std::atomic<bool> valid{true};
    PackRows(width, height, [&](std::uint32_t first, std::uint32_t last) {
        if (!PackPixels(mask.Bits(), bits, first, last)) {
            valid.store(false, std::memory_order_relaxed);
        }
    });
    if (!valid.load()) {
        throw EngineError("The mask holds a pixel that is neither opaque black nor opaque white");
    }
    TColor32* pixels = mask.Bits();
    RunPasses(bits, [&](std::uint32_t x, std::uint32_t y, bool white) {
        pixels[static_cast<std::size_t>(y) * width + x] = white ? MaskKept : MaskGreyed;
    });
}

void RecomposeRow(const TColor32* in, const std::uint8_t* keep, TColor32* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The render pass's grey, four pixels at a time: (r + g + b) / 3 as (sum * 0xAAAB) >> 17.
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i third = _mm_set1_epi32(0xAAAB);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i repeat = _mm_set1_epi32(0x0101);
    for (; i + 4 <= count; i += 4) {
        const __m128i col = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(col, redBlue), ones),
                                          _mm_and_si128(_mm_srli_epi32(col, 8), byteMask));
        const __m128i level = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
        const __m128i grey = _mm_or_si128(_mm_or_si128(opaque, _mm_mullo_epi16(level, repeat)),
                                          _mm_slli_epi32(level, 16));
        std::uint32_t four = 0;
        std::memcpy(&four, keep + i, sizeof four);
        __m128i lanes = _mm_cvtsi32_si128(static_cast<int>(four));
        lanes = _mm_unpacklo_epi8(lanes, lanes);
        lanes = _mm_unpacklo_epi16(lanes, lanes); // each byte of `keep` across its pixel's lane
        const __m128i greyed = _mm_cmpeq_epi32(lanes, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_andnot_si128(greyed, col), _mm_and_si128(greyed, grey)));
    }
#endif
    for (; i < count; ++i) {
        const TColor32 col = in[i];
        out[i] = keep[i] == 0 ? Desaturate(col) : col;
    }
}

void RecomposePicture(const TBitmap32& source, const TBitmap32& mask, TBitmap32& render) {
    if (source.Width() != mask.Width() || source.Height() != mask.Height()) {
        throw EngineError("The picture and the mask differ in size");
    }
    render.Resize(mask.Width(), mask.Height());
    const TColor32* in = source.Bits();
    const TColor32* keep = mask.Bits();
    TColor32* out = render.Bits();
    const std::size_t count = mask.PixelCount();
    for (std::size_t i = 0; i < count; ++i) {
        const TColor32 col = in[i];
        out[i] = keep[i] == MaskGreyed ? Desaturate(col) : col;
    }
}

} // namespace tintavo
