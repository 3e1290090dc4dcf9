// The rows of a selection eight pixels at a time: each model's decision as lane masks, then
// the output. Each step gives exactly what the plain rule gives, in integers throughout.

#include "engine/selection/SimdLanes.h"
#include "engine/selection/SimdLanesGrey.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintavo::selection {

#if defined(__SSE2__)

bool HaveLanes() {
    return true;
}

namespace {

inline __m128i InBoxes(const std::vector<ChannelBox>& boxes, __m128i col) {
    __m128i kept = _mm_setzero_si128();
    for (const ChannelBox& box : boxes) {
        const __m128i low =
            _mm_set1_epi32(static_cast<int>(box.Low[0] << 16 | box.Low[1] << 8 | box.Low[2]));
        const __m128i high = _mm_set1_epi32(
            static_cast<int>(0xFF000000u | box.High[0] << 16 | box.High[1] << 8 | box.High[2]));
        const __m128i outside = _mm_or_si128(_mm_subs_epu8(low, col), _mm_subs_epu8(col, high));
        kept = _mm_or_si128(kept, _mm_cmpeq_epi32(outside, _mm_setzero_si128()));
    }
    return kept;
}

inline __m128i Pick(__m128i m, __m128i a, __m128i other) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, other));
}

// The numerator of the hue's part within its sector, for the lanes of the sectors with a
// bounded run only.
inline __m128i HueNumerator(int numerators, __m128i isRed, __m128i isGreen, __m128i r, __m128i g,
                            __m128i b) {
    switch (numerators) {
    case 0:
        return _mm_setzero_si128();
    case 1:
        return _mm_sub_epi16(g, b);
    case 2:
        return _mm_sub_epi16(b, r);
    case 4:
        return _mm_sub_epi16(r, g);
    default:
        return Pick(isRed, _mm_sub_epi16(g, b),
                    Pick(isGreen, _mm_sub_epi16(b, r), _mm_sub_epi16(r, g)));
    }
}

// The lanes within some run of kept hue values: each run is tested at its ends as
// 256 * num - a * chroma against 0 or -1, in 32 bits.
inline __m128i InHueRuns(const std::vector<HueRule::Run>& runs, const __m128i (&sectors)[4],
                         __m128i num, __m128i chroma) {
    // Numerator and chroma side by side, for a multiply-add with (256, -a).
    const __m128i nc0 = _mm_unpacklo_epi16(num, chroma);
    const __m128i nc1 = _mm_unpackhi_epi16(num, chroma);
    const auto load = [](const void* v) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    };
    __m128i kept = _mm_setzero_si128();
    for (const HueRule::Run& run : runs) {
        __m128i in = sectors[run.Sector];
        for (std::size_t e = 0; e < run.EndCount; ++e) {
            const __m128i coef = load(run.Ends[e].Coef);
            const __m128i limit = load(run.Ends[e].Limit);
            // Narrowing with saturation keeps the sign and zero, all the test looks at.
            in = _mm_and_si128(in, _mm_cmpgt_epi16(_mm_packs_epi32(_mm_madd_epi16(nc0, coef),
                                                                   _mm_madd_epi16(nc1, coef)),
                                                   limit));
        }
        kept = _mm_or_si128(kept, in);
    }
    return kept;
}

// Eight pixels in 16-bit lanes, without a division.
inline void KeptHue(const HueRule& rule, __m128i c0, __m128i c1, __m128i& k0, __m128i& k1) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(c0, shift), byteMask),
                               _mm_and_si128(_mm_srli_epi32(c1, shift), byteMask));
    };
    const __m128i r = channel(16);
    const __m128i g = channel(8);
    const __m128i b = _mm_packs_epi32(_mm_and_si128(c0, byteMask), _mm_and_si128(c1, byteMask));
    const __m128i high = _mm_max_epi16(_mm_max_epi16(r, g), b);
    const __m128i chroma = _mm_sub_epi16(high, _mm_min_epi16(_mm_min_epi16(r, g), b));
    const __m128i coloured =
        _mm_cmpgt_epi16(chroma, _mm_set1_epi16(static_cast<short>(rule.ChromaFloor)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi16(-1);
    const __m128i isRed = _mm_cmpeq_epi16(high, r);
    const __m128i isGreen = _mm_andnot_si128(isRed, _mm_cmpeq_epi16(high, g));
    const __m128i sectors[4] = {isRed, isGreen, _mm_andnot_si128(_mm_or_si128(isRed, isGreen), all),
                                all};
    // Eight pixels none of which has enough chroma in a sector with a run are settled.
    __m128i candidates = coloured;
    if (rule.Sectors != 0 && rule.Sectors != 7) {
        __m128i relevant = zero;
        for (std::size_t sector = 0; sector < 3; ++sector) {
            if ((rule.Sectors >> sector & 1) != 0) {
                relevant = _mm_or_si128(relevant, sectors[sector]);
            }
        }
        candidates = _mm_and_si128(candidates, relevant);
    }
    if (rule.Sectors == 0 || _mm_movemask_epi8(candidates) == 0) {
        k0 = zero;
        k1 = zero;
        return;
    }
    const __m128i num = HueNumerator(rule.Numerators, isRed, isGreen, r, g, b);
    const __m128i kept = _mm_and_si128(InHueRuns(rule.Runs, sectors, num, chroma), candidates);
    k0 = _mm_unpacklo_epi16(kept, kept);
    k1 = _mm_unpackhi_epi16(kept, kept);
}

// True when any of eight pixels lies within some reach box.
inline bool AnyInReach(const PerceptualRule& rule, __m128i c0, __m128i c1) {
    const __m128i zero = _mm_setzero_si128();
    __m128i in = zero;
    for (const PerceptualRule::LaneBox& box : rule.Reach) {
        const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(box.Low));
        const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(box.High));
        const __m128i out0 = _mm_or_si128(_mm_subs_epu8(low, c0), _mm_subs_epu8(c0, high));
        const __m128i out1 = _mm_or_si128(_mm_subs_epu8(low, c1), _mm_subs_epu8(c1, high));
        in = _mm_or_si128(in,
                          _mm_or_si128(_mm_cmpeq_epi32(out0, zero), _mm_cmpeq_epi32(out1, zero)));
    }
    return _mm_movemask_epi8(in) != 0;
}

// The word and bit of each of four pixels in the table as one index, cell << 6 | bit.
inline __m128i TableIndex(__m128i col) {
    const auto part = [col](int shift, int mask) {
        return _mm_and_si128(_mm_srli_epi32(col, shift), _mm_set1_epi32(mask));
    };
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(col, _mm_set1_epi32(0xFC)), 4);
    const __m128i green = _mm_slli_epi32(_mm_and_si128(col, _mm_set1_epi32(0xFC00)), 2);
    const __m128i red = _mm_and_si128(col, _mm_set1_epi32(0xFC0000));
    return _mm_or_si128(
        _mm_or_si128(_mm_or_si128(blue, part(0, 3)), _mm_or_si128(green, part(6, 0xC))),
        _mm_or_si128(red, part(12, 0x30)));
}

// Pixels outside every reach box are not kept: eight of them together are settled without a
// look at the table.
[[gnu::always_inline]] inline void KeptPerceptual(const PerceptualRule& rule, __m128i c0,
                                                  __m128i c1, __m128i& k0, __m128i& k1) {
    if (!AnyInReach(rule, c0, c1)) {
        k0 = _mm_setzero_si128();
        k1 = k0;
        return;
    }
    alignas(16) std::uint32_t at[8];
    alignas(16) std::int32_t kept[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), TableIndex(c0));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), TableIndex(c1));
    const std::atomic<std::uint64_t>* const table = rule.CellKept.get();
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t cell = at[k] >> 6;
        std::uint64_t bits = table[cell].load(std::memory_order_relaxed);
        if (bits == PerceptualRule::CellPending) [[unlikely]] {
            bits = rule.SettleCell(cell);
        }
        // The pixel's bit moved to the top, then spread over the lane.
        kept[k] =
            static_cast<std::int32_t>(static_cast<std::int64_t>(bits << (~at[k] & 63u)) >> 63);
    }
    k0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kept));
    k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kept + 4));
}

template <int Model>
[[gnu::always_inline]] inline void KeptLanes(const RuleParts& rule, __m128i c0, __m128i c1,
                                             __m128i& k0, __m128i& k1) {
    if constexpr (Model == 1) {
        KeptHue(*rule.Hue, c0, c1, k0, k1);
    } else if constexpr (Model == 2) {
        KeptPerceptual(*rule.Perceptual, c0, c1, k0, k1);
    } else {
        k0 = InBoxes(rule.Boxes, c0);
        k1 = InBoxes(rule.Boxes, c1);
    }
}

template <int Model, bool Stream>
std::size_t VectorRow(const RuleParts& rule, const TColor32* in, TColor32* out, TColor32* mask,
                      std::size_t x, std::size_t count) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const bool unchanged = rule.Options.Strength == 0;
    const auto store = [](TColor32* to, __m128i v) {
        if constexpr (Stream) {
            // Written past the caches: the results are far larger than any cache.
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), v);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
        }
    };
    const auto finish = [&](std::size_t at, __m128i col, __m128i kept) {
        if (out != nullptr) {
            __m128i result = col;
            if (!unchanged) {
                const __m128i grey =
                    rule.PlainGrey ? PlainGreyLanes(col)
                                   : GreyedLanes(col, rule.Options.Grey, rule.Options.Strength);
                result = _mm_or_si128(_mm_and_si128(kept, col), _mm_andnot_si128(kept, grey));
            }
            store(out + at, result);
        }
        if (mask != nullptr) {
            store(mask + at, _mm_or_si128(opaque, kept));
        }
    };
    for (; x + 8 <= count; x += 8) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
        __m128i k0;
        __m128i k1;
        KeptLanes<Model>(rule, c0, c1, k0, k1);
        finish(x, c0, k0);
        finish(x + 4, c1, k1);
    }
    if constexpr (Stream) {
        _mm_sfence();
    }
    return x;
}

template <int Model>
std::size_t VectorRow(const RuleParts& rule, const TColor32* in, TColor32* out, TColor32* mask,
                      std::size_t count) {
    // Plain up to a 16-byte boundary of the outputs when they share one, then streamed.
    const auto offset = [](const TColor32* p) {
        return p == nullptr ? std::uintptr_t{0} : reinterpret_cast<std::uintptr_t>(p) & 15u;
    };
    TColor32* lead = out != nullptr ? out : mask;
    const bool together = out == nullptr || mask == nullptr || offset(out) == offset(mask);
    if (lead == nullptr || !together || (offset(lead) & 3u) != 0) {
        return VectorRow<Model, false>(rule, in, out, mask, 0, count);
    }
    const std::size_t head = std::min<std::size_t>((16u - offset(lead)) % 16u / 4u, count);
    rule.ScalarRow(in, out, mask, 0, head);
    return VectorRow<Model, true>(rule, in, out, mask, head, count);
}

} // namespace

std::size_t LaneRow(const RuleParts& rule, const TColor32* in, TColor32* out, TColor32* mask,
                    std::size_t count) {
    switch (rule.Options.Model) {
    case ColourModel::Hue:
        return VectorRow<1>(rule, in, out, mask, count);
    case ColourModel::Perceptual:
        return VectorRow<2>(rule, in, out, mask, count);
    default:
        return VectorRow<0>(rule, in, out, mask, count);
    }
}

#else

bool HaveLanes() {
    return false;
}

std::size_t LaneRow(const RuleParts& /*rule*/, const TColor32* /*in*/, TColor32* /*out*/,
                    TColor32* /*mask*/, std::size_t /*count*/) {
    return 0;
}

#endif

} // namespace tintavo::selection
