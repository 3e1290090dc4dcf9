// The greys a pixel that is not kept turns towards, and the blend of a pixel and its grey.

#include "engine/selection/SelectionParts.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintavo {

std::uint32_t GreyLevel(TColor32 col, GreyModel grey) {
    if (grey == GreyModel::Luminance) {
        return (13933u * RedOf(col) + 46871u * GreenOf(col) + 4732u * BlueOf(col) + 32768u) >> 16;
    }
    return (RedOf(col) + GreenOf(col) + BlueOf(col)) / 3u;
}

TColor32 BlendPixel(TColor32 col, std::uint32_t coverage, GreyModel grey, std::int32_t strength) {
    const std::uint32_t w = (255u - std::min(coverage, 255u)) *
                            static_cast<std::uint32_t>(std::clamp(strength, 0, MaxStrength));
    if (w == 0) {
        return col;
    }
    const std::uint32_t level = GreyLevel(col, grey);
    const auto mix = [w, level](std::uint32_t channel) {
        return (channel * (25500u - w) + level * w + 12750u) / 25500u;
    };
    return 0xFF000000u | mix(RedOf(col)) << 16 | mix(GreenOf(col)) << 8 | mix(BlueOf(col));
}

void BlendAverageRow(const TColor32* in, const TColor32* coverage, TColor32* out,
                     std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // At full strength with w = (255 - c) 100, the blend is (100 v + 12750) / 25500 with
    // v = channel c + grey (255 - c), which is (v + 127) / 255 exactly, and for x below 65535,
    // x / 255 = (x + 1 + (x >> 8)) >> 8: every step fits 16-bit lanes, eight channels at once.
    const __m128i zero = _mm_setzero_si128();
    const __m128i blueByte = _mm_set1_epi32(0xFF);
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i third = _mm_set1_epi32(0xAAAB); // (sum * 0xAAAB) >> 17 == sum / 3, sum <= 765
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(127);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto blend = [&](__m128i col, __m128i levels, __m128i cover) {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(col, cover),
                                        _mm_mullo_epi16(levels, _mm_sub_epi16(full, cover)));
        const __m128i x = _mm_add_epi16(v, half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, ones), _mm_srli_epi16(x, 8)), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i col = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i cov = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + i)), blueByte);
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(col, redBlue), ones),
                                          _mm_and_si128(_mm_srli_epi32(col, 8), blueByte));
        const __m128i level = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
        // Each pixel's level and coverage in the four 16-bit lanes of its channels.
        const __m128i level2 = _mm_or_si128(level, _mm_slli_epi32(level, 16));
        const __m128i cov2 = _mm_or_si128(cov, _mm_slli_epi32(cov, 16));
        const __m128i low = blend(_mm_unpacklo_epi8(col, zero), _mm_unpacklo_epi32(level2, level2),
                                  _mm_unpacklo_epi32(cov2, cov2));
        const __m128i high = blend(_mm_unpackhi_epi8(col, zero), _mm_unpackhi_epi32(level2, level2),
                                   _mm_unpackhi_epi32(cov2, cov2));
        const __m128i blended = _mm_or_si128(_mm_packus_epi16(low, high), opaque);
        const __m128i kept = _mm_cmpeq_epi32(cov, blueByte);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(kept, col), _mm_andnot_si128(kept, blended)));
    }
#endif
    for (; i < count; ++i) {
        out[i] = BlendPixel(in[i], BlueOf(coverage[i]), GreyModel::Average, MaxStrength);
    }
}

} // namespace tintavo
