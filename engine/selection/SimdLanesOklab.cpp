// The perceptual model's estimates in vector lanes: cone roots in float, four blues at a time,
// for the bounds of the colour cube's cells and for the colours of a cell a pixel first needs.

#include "engine/selection/SimdLanes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tintavo::selection {

#if defined(__SSE2__)

namespace {

// The cube roots of four positive floats: an inverse cube root guessed from the bits and
// refined by Newton steps (each squares the relative error), then v * y^2. Zero is raised to
// a tiny value whose root is far below the estimate's margin.
__m128 CubeRootEstimate(__m128 v) {
    v = _mm_max_ps(v, _mm_set1_ps(1e-18f));
    const __m128i bits = _mm_castps_si128(v);
    const __m128i third =
        _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.0f / 3.0f)));
    __m128 y = _mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x54A21D2A), third));
    const __m128 vThird = _mm_mul_ps(v, _mm_set1_ps(1.0f / 3.0f));
    const __m128 fourThirds = _mm_set1_ps(4.0f / 3.0f);
    for (int step = 0; step < 3; ++step) {
        const __m128 y2 = _mm_mul_ps(y, y);
        y = _mm_sub_ps(_mm_mul_ps(y, fourThirds), _mm_mul_ps(vThird, _mm_mul_ps(y2, y2)));
    }
    return _mm_mul_ps(v, _mm_mul_ps(y, y));
}

// Estimates in float of the cone roots of four colours sharing red and green (as linear
// values), with four blues: at most about 1e-6 from ConeRoots over all sRGB colours.
struct ConeVectors {
    __m128 Root[3];
};

ConeVectors ConeRootsEstimate(float lr, float lg, __m128 lb) {
    const auto root = [&](float kr, float kg, float kb) {
        return CubeRootEstimate(
            _mm_add_ps(_mm_set1_ps(kr * lr + kg * lg), _mm_mul_ps(_mm_set1_ps(kb), lb)));
    };
    return {{root(0.4122214708f, 0.5363325363f, 0.0514459929f),
             root(0.2119034982f, 0.6806995451f, 0.1073969566f),
             root(0.0883024619f, 0.2817188376f, 0.6299787005f)}};
}

} // namespace

void EstimateRootPlane(int r, RootPlane& plane) {
    constexpr int points = CellsPerSide + 1;
    const auto& lin = LinearFloatTable();
    const auto linear = [&lin](int k) {
        return lin[static_cast<std::size_t>(std::min(std::min(k, points - 1) << CellBits, 255))];
    };
    for (int g = 0; g < points; ++g) {
        for (int b = 0; b < points; b += 4) {
            const ConeVectors c = ConeRootsEstimate(
                linear(r), linear(g),
                _mm_setr_ps(linear(b), linear(b + 1), linear(b + 2), linear(b + 3)));
            alignas(16) float lanes[3][4];
            for (std::size_t k = 0; k < 3; ++k) {
                _mm_store_ps(lanes[k], c.Root[k]);
            }
            for (int lane = 0; lane < 4 && b + lane < points; ++lane) {
                const auto n = static_cast<std::size_t>(lane);
                plane[static_cast<std::size_t>(g) * points + static_cast<std::size_t>(b + lane)] = {
                    lanes[0][n], lanes[1][n], lanes[2][n]};
            }
        }
    }
}

void EstimateCell(const PerceptualRule& rule, std::uint32_t r0, std::uint32_t g0, std::uint32_t b0,
                  std::uint64_t& kept, std::uint64_t& unsure) {
    const auto& lin = LinearFloatTable();
    const __m128 lb = _mm_loadu_ps(&lin[b0]);
    const auto mul = [](float m, __m128 v) { return _mm_mul_ps(_mm_set1_ps(m), v); };
    const auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
    const __m128 inSq = _mm_set1_ps(rule.SurelyInSquared);
    const __m128 outSq = _mm_set1_ps(rule.SurelyOutSquared);
    kept = 0;
    unsure = 0;
    for (std::uint32_t rg = 0; rg < 16; ++rg) {
        const ConeVectors c = ConeRootsEstimate(lin[r0 + (rg >> 2)], lin[g0 + (rg & 3u)], lb);
        const auto row = [&](int i) {
            return add(add(mul(static_cast<float>(LabMatrix[i][0]), c.Root[0]),
                           mul(static_cast<float>(LabMatrix[i][1]), c.Root[1])),
                       mul(static_cast<float>(LabMatrix[i][2]), c.Root[2]));
        };
        const __m128 lab[3] = {row(0), row(1), row(2)};
        __m128 in = _mm_setzero_ps();
        __m128 near = _mm_setzero_ps();
        for (const auto& centre : rule.FloatLabs) {
            __m128 d2 = _mm_setzero_ps();
            for (int i = 0; i < 3; ++i) {
                const __m128 d =
                    _mm_sub_ps(lab[i], _mm_set1_ps(centre[static_cast<std::size_t>(i)]));
                d2 = add(d2, _mm_mul_ps(d, d));
            }
            in = _mm_or_ps(in, _mm_cmple_ps(d2, inSq));
            near = _mm_or_ps(near, _mm_cmplt_ps(d2, outSq));
        }
        const auto shift = rg << 2;
        kept |= std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_ps(in))) << shift;
        unsure |=
            std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_ps(_mm_andnot_ps(in, near))))
            << shift;
    }
}

#else

void EstimateRootPlane(int /*r*/, RootPlane& /*plane*/) {}

void EstimateCell(const PerceptualRule& /*rule*/, std::uint32_t /*r0*/, std::uint32_t /*g0*/,
                  std::uint32_t /*b0*/, std::uint64_t& /*kept*/, std::uint64_t& /*unsure*/) {}

#endif

} // namespace tintavo::selection
