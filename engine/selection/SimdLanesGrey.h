#pragma once

// The greys of four pixels in vector lanes (SSE2), for the rows of SimdLanes.cpp: inline, as
// they run for every pixel that is not kept. BlendPixel at coverage 0 is their plain
// reference.

#include "engine/selection/Selection.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tintavo::selection {

// Desaturate: the average grey at full strength.
inline __m128i PlainGreyLanes(__m128i col) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i third = _mm_set1_epi32(0xAAAB); // (sum * 0xAAAB) >> 17 == sum / 3
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i repeat = _mm_set1_epi32(0x0101);
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(col, redBlue), ones),
                                      _mm_and_si128(_mm_srli_epi32(col, 8), byteMask));
    const __m128i level = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
    return _mm_or_si128(_mm_or_si128(opaque, _mm_mullo_epi16(level, repeat)),
                        _mm_slli_epi32(level, 16));
}

// The greyed pixel: (channel * (100 - s) + level * s + 50) / 100 with alpha 255, which is
// BlendPixel at coverage 0. In 16-bit lanes: every sum is at most 25550, and below 43699
// x / 100 is (x * 5243) >> 19.
inline __m128i GreyedLanes(__m128i col, GreyModel model, std::int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i redBlue = _mm_set1_epi32(0x00FF00FF);
    const __m128i green = _mm_and_si128(_mm_srli_epi32(col, 8), byteMask);
    __m128i level;
    if (model == GreyModel::Luminance) {
        // Blue and red in one multiply-add; green's weight is over 32767, so green is
        // doubled into both halves of its lane and weighed 23436 + 23435.
        const __m128i blueRed =
            _mm_madd_epi16(_mm_and_si128(col, redBlue), _mm_set1_epi32(13933 << 16 | 4732));
        const __m128i greens = _mm_madd_epi16(_mm_or_si128(green, _mm_slli_epi32(green, 16)),
                                              _mm_set1_epi32(23435 << 16 | 23436));
        level = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(blueRed, greens), _mm_set1_epi32(32768)),
                               16);
    } else {
        const __m128i sum =
            _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(col, redBlue), _mm_set1_epi16(1)), green);
        level = _mm_srli_epi32(_mm_mulhi_epu16(sum, _mm_set1_epi32(0xAAAB)), 1);
    }
    const auto s = static_cast<short>(strength);
    // level * s + 50 in the low half of each lane, then in all four channels' lanes.
    __m128i grey = _mm_add_epi32(_mm_mullo_epi16(level, _mm_set1_epi32(s)), _mm_set1_epi32(50));
    grey = _mm_or_si128(grey, _mm_slli_epi32(grey, 16));
    const __m128i keep = _mm_set1_epi16(static_cast<short>(100 - s));
    const __m128i hundredth = _mm_set1_epi16(5243);
    const auto mix = [&](__m128i channels, __m128i levels) {
        const __m128i x = _mm_add_epi16(_mm_mullo_epi16(channels, keep), levels);
        return _mm_srli_epi16(_mm_mulhi_epu16(x, hundredth), 3);
    };
    const __m128i low = mix(_mm_unpacklo_epi8(col, zero), _mm_unpacklo_epi32(grey, grey));
    const __m128i high = mix(_mm_unpackhi_epi8(col, zero), _mm_unpackhi_epi32(grey, grey));
    return _mm_or_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

} // namespace tintavo::selection

#endif
