#include "engine/GuidedEdge.h"

#include "engine/EngineError.h"
#include "engine/ParallelRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tintavo {

namespace {

// eps / 255^2: the guide's variance below which a window counts as flat.
constexpr double Flatness = 0.04 * 0.04;

// Bands are at least this many rows, and eight radii: the rows a band computes beyond its own
// (a radius above and below) cost at most a quarter more.
constexpr std::int32_t MinBandRows = 256;

// The guide: the Rec. 709 luma of the sRGB values, in weights of 1/256 so that each product
// and the sum fit 16 bits (several pixels a step).
std::uint8_t GuideOf(TColor32 col) {
    const auto red = static_cast<std::uint16_t>((col >> 16) & 0xFFu);
    const auto green = static_cast<std::uint16_t>((col >> 8) & 0xFFu);
    const auto blue = static_cast<std::uint16_t>(col & 0xFFu);
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(54u * red + 183u * green + 19u * blue + 128u) >> 8);
}

// GuideOf of a row of `width` pixels, in 32-bit lanes (its sums fit 16 bits) for the loop to
// run several pixels at once.
void GuideRow(const TColor32* __restrict in, std::uint8_t* __restrict out, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        const TColor32 col = in[x];
        out[x] =
            static_cast<std::uint8_t>((54u * ((col >> 16) & 0xFFu) + 183u * ((col >> 8) & 0xFFu) +
                                       19u * (col & 0xFFu) + 128u) >>
                                      8);
    }
}

// GuideOf's weights.
constexpr float LumaRed = 54.0f / 256.0f;
constexpr float LumaGreen = 183.0f / 256.0f;
constexpr float LumaBlue = 19.0f / 256.0f;

// True when a[0..count) and b[0..count) are all zero (of either sign): their bits but the
// signs or'd together, several at once.
bool AllZero(const float* a, const float* b, std::size_t count) {
    std::uint32_t bits = 0;
    for (std::size_t x = 0; x < count; ++x) {
        std::uint32_t bitsA = 0;
        std::uint32_t bitsB = 0;
        std::memcpy(&bitsA, a + x, sizeof bitsA);
        std::memcpy(&bitsB, b + x, sizeof bitsB);
        bits |= bitsA | bitsB;
    }
    return (bits & 0x7FFFFFFFu) == 0;
}

// The sizes the filter works at for a radius: the picture is reduced `Scale` times, the windows
// are `Reduced` pixels of the reduced picture from their centre, and the bands are `BandRows`
// reduced rows.
struct Geometry {
    std::int32_t Scale = 2;
    std::int32_t Reduced = 1;
    std::int32_t BandRows = MinBandRows;
};

// Windows stay one to three reduced pixels from their centre; from a radius of 4 on the
// picture is at least halved, which keeps the cost about the same at every radius. Below that
// a halved picture's window would be wider than the one asked for, and its edge further from
// the object's than the soft edge of the same width: those radii work at full scale.
constexpr std::int32_t MaxFullScaleRadius = 3;

Geometry GeometryOf(std::int32_t radius) {
    Geometry geometry;
    geometry.Scale = radius <= MaxFullScaleRadius ? 1 : std::max(2, radius / 2);
    geometry.Reduced = std::max(1, (radius + geometry.Scale / 2) / geometry.Scale);
    geometry.BandRows = std::max(MinBandRows, 8 * geometry.Reduced);
    return geometry;
}

// The planes the bands share, at the reduced scale the filter works at: the guide and the
// coverage a byte a pixel, then the mean a and b, to be spread over the full picture. Each
// holds its last rows only, as a ring (row y at y modulo its rows): all of them when the
// picture is held whole.
struct Planes {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t SampleRows = 0; // of Guide and Input
    std::int32_t MeanRows = 0;   // of MeanA and MeanB
    // Left uninitialised: every element is written before it is read, and a first pass over
    // fresh memory to clear it would cost as much as a stage of the filter.
    std::unique_ptr<std::uint8_t[]> Guide;
    std::unique_ptr<std::uint8_t[]> Input;
    std::unique_ptr<float[]> MeanA;
    std::unique_ptr<float[]> MeanB;

    // Sized for a reduced picture of width x height, `sampleRows` and `meanRows` of it held.
    void Allocate(std::int32_t width, std::int32_t height, std::int32_t sampleRows,
                  std::int32_t meanRows) {
        Width = width;
        Height = height;
        SampleRows = std::min(height, sampleRows);
        MeanRows = std::min(height, meanRows);
        const auto w = static_cast<std::size_t>(width);
        try {
            Guide = std::make_unique_for_overwrite<std::uint8_t[]>(w * SampleRows);
            Input = std::make_unique_for_overwrite<std::uint8_t[]>(w * SampleRows);
            MeanA = std::make_unique_for_overwrite<float[]>(w * MeanRows);
            MeanB = std::make_unique_for_overwrite<float[]>(w * MeanRows);
        } catch (const std::bad_alloc&) {
            throw EngineError("Can't allocate the DIB handle");
        }
    }

    const std::uint8_t* GuideRow(std::int32_t y) const { return Guide.get() + SampleOffset(y); }
    const std::uint8_t* InputRow(std::int32_t y) const { return Input.get() + SampleOffset(y); }
    std::size_t SampleOffset(std::int32_t y) const {
        return static_cast<std::size_t>(y % SampleRows) * static_cast<std::size_t>(Width);
    }
    std::size_t MeanOffset(std::int32_t y) const {
        return static_cast<std::size_t>(y % MeanRows) * static_cast<std::size_t>(Width);
    }
};

// One band of output rows [first, last). The first stage's window sums come from running
// column sums over rows [y - r, y + r] (a row added below, one taken off above, per row), then a
// running sum along the row: each pixel costs the same whatever the radius. Its a and b go to a
// ring of 2r + 2 rows, whose running column sums give the second stage's means the same way.
class Band {
public:
    Band(Planes& planes, std::int32_t radius)
        : planes_(planes), width_(planes.Width), height_(planes.Height), r_(radius),
          ringRows_(2 * radius + 2) {
        const auto w = static_cast<std::size_t>(width_);
        sumI_.assign(w, 0);
        sumP_.assign(w, 0);
        sumII_.assign(w, 0);
        sumIP_.assign(w, 0);
        ringA_.resize(w * static_cast<std::size_t>(ringRows_));
        ringB_.resize(w * static_cast<std::size_t>(ringRows_));
        colA_.assign(w, 0.0);
        colB_.assign(w, 0.0);
        winI_.resize(w);
        winP_.resize(w);
        winII_.resize(w);
        winIP_.resize(w);

        // The columns each window spans, clipped to the picture.
        columns_.resize(w);
        invColumns_.resize(w);
        for (std::int32_t x = 0; x < width_; ++x) {
            columns_[x] = std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1;
            invColumns_[x] = 1.0f / static_cast<float>(columns_[x]);
        }
    }

    void Run(std::int32_t first, std::int32_t last) {
        const std::int32_t s0 = std::max(0, first - r_);
        const std::int32_t s1 = std::min(height_, last + r_);
        for (std::int32_t y = std::max(0, s0 - r_); y <= std::min(height_ - 1, s0 + r_); ++y) {
            AddRow(y, 1);
        }
        top_ = s0;
        std::int32_t next = first; // the next output row
        for (std::int32_t y = s0; y < s1; ++y) {
            if (y > s0) {
                if (y + r_ < height_) {
                    AddRow(y + r_, 1);
                }
                if (y - r_ - 1 >= 0) {
                    AddRow(y - r_ - 1, -1);
                }
            }
            FirstStage(y);
            // Row `next` can go out once the last row of its window is in.
            while (next < last && std::min(height_ - 1, next + r_) <= y) {
                Output(next);
                ++next;
            }
        }
    }

private:
    std::size_t RingOffset(std::int32_t y) const {
        return static_cast<std::size_t>(y % ringRows_) * static_cast<std::size_t>(width_);
    }

    void AddRow(std::int32_t y, std::int32_t sign) {
        if (sign > 0) {
            Accumulate<1>(y);
        } else {
            Accumulate<-1>(y);
        }
    }

    // One row into (or out of) the column sums: plain 32-bit lanes, several columns at once.
    template <int Sign> void Accumulate(std::int32_t y) {
        const std::uint8_t* __restrict g = planes_.GuideRow(y);
        const std::uint8_t* __restrict p = planes_.InputRow(y);
        std::int32_t* __restrict sumI = sumI_.data();
        std::int32_t* __restrict sumP = sumP_.data();
        std::int32_t* __restrict sumII = sumII_.data();
        std::int32_t* __restrict sumIP = sumIP_.data();
        for (std::int32_t x = 0; x < width_; ++x) {
            // Products of two bytes fit 16 bits, which multiply eight at a time.
            const std::uint16_t i = g[x];
            const std::uint16_t c = p[x];
            const auto ii = static_cast<std::uint16_t>(i * i);
            const auto ic = static_cast<std::uint16_t>(i * c);
            sumI[x] += Sign * std::int32_t{i};
            sumP[x] += Sign * std::int32_t{c};
            sumII[x] += Sign * std::int32_t{ii};
            sumIP[x] += Sign * std::int32_t{ic};
        }
    }

    // a and b of the windows centred on row y, into the ring and the second stage's sums. The
    // window sums run along the row first (integers, one add and one take-off a pixel); a and b
    // then come from them in single precision, several pixels at once: the means' rounding
    // (about 0.005 of a level squared) is far below the flatness term it is added to.
    void FirstStage(std::int32_t y) {
        const std::int32_t rows = std::min(height_ - 1, y + r_) - std::max(0, y - r_) + 1;
        const float invRows = 1.0f / static_cast<float>(rows);
        float* a = ringA_.data() + RingOffset(y);
        float* b = ringB_.data() + RingOffset(y);
        // At most 129 x 129 pixels of 255 x 255: the sums fit 32 bits.
        std::int32_t si = 0, sp = 0, sii = 0, sip = 0;
        for (std::int32_t x = 0; x < std::min(r_, width_); ++x) {
            si += sumI_[x];
            sp += sumP_[x];
            sii += sumII_[x];
            sip += sumIP_[x];
        }
        for (std::int32_t x = 0; x < width_; ++x) {
            if (x + r_ < width_) {
                si += sumI_[x + r_];
                sp += sumP_[x + r_];
                sii += sumII_[x + r_];
                sip += sumIP_[x + r_];
            }
            if (x - r_ - 1 >= 0) {
                si -= sumI_[x - r_ - 1];
                sp -= sumP_[x - r_ - 1];
                sii -= sumII_[x - r_ - 1];
                sip -= sumIP_[x - r_ - 1];
            }
            winI_[x] = si;
            winP_[x] = sp;
            winII_[x] = sii;
            winIP_[x] = sip;
        }
        constexpr float eps = static_cast<float>(Flatness * 255.0 * 255.0);
        const std::int32_t* wi = winI_.data();
        const std::int32_t* wp = winP_.data();
        const std::int32_t* wii = winII_.data();
        const std::int32_t* wip = winIP_.data();
        const float* invColumns = invColumns_.data();
        for (std::int32_t x = 0; x < width_; ++x) {
            const float invN = invRows * invColumns[x];
            const float meanI = static_cast<float>(wi[x]) * invN;
            const float meanP = static_cast<float>(wp[x]) * invN;
            const float var = static_cast<float>(wii[x]) * invN - meanI * meanI;
            const float cov = static_cast<float>(wip[x]) * invN - meanI * meanP;
            const float av = cov / (var + eps);
            a[x] = av;
            b[x] = meanP - av * meanI;
        }
        double* colA = colA_.data();
        double* colB = colB_.data();
        for (std::int32_t x = 0; x < width_; ++x) {
            colA[x] += a[x];
            colB[x] += b[x];
        }
    }

    // Output row y: the mean a and b of the windows over it, applied to its guide. The running
    // sums along the row take one add a pixel (what comes in less what goes out); the means
    // and q then go several pixels at once.
    void Output(std::int32_t y) {
        for (; top_ < std::max(0, y - r_); ++top_) {
            const float* a = ringA_.data() + RingOffset(top_);
            const float* b = ringB_.data() + RingOffset(top_);
            double* colA = colA_.data();
            double* colB = colB_.data();
            for (std::int32_t x = 0; x < width_; ++x) {
                colA[x] -= a[x];
                colB[x] -= b[x];
            }
        }
        const std::int32_t rows = std::min(height_ - 1, y + r_) - top_ + 1;
        const float invRows = 1.0f / static_cast<float>(rows);
        double sa = 0, sb = 0;
        for (std::int32_t x = 0; x < std::min(r_, width_); ++x) {
            sa += colA_[x];
            sb += colB_[x];
        }
        float* meanA = planes_.MeanA.get() + planes_.MeanOffset(y);
        float* meanB = planes_.MeanB.get() + planes_.MeanOffset(y);
        for (std::int32_t x = 0; x < width_; ++x) {
            const double inA = x + r_ < width_ ? colA_[x + r_] : 0.0;
            const double inB = x + r_ < width_ ? colB_[x + r_] : 0.0;
            const double outA = x - r_ - 1 >= 0 ? colA_[x - r_ - 1] : 0.0;
            const double outB = x - r_ - 1 >= 0 ? colB_[x - r_ - 1] : 0.0;
            sa += inA - outA;
            sb += inB - outB;
            meanA[x] = static_cast<float>(sa);
            meanB[x] = static_cast<float>(sb);
        }
        const float* invColumns = invColumns_.data();
        for (std::int32_t x = 0; x < width_; ++x) {
            const float inv = invRows * invColumns[x];
            meanA[x] *= inv;
            meanB[x] *= inv;
        }
    }

    Planes& planes_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t r_;
    std::int32_t ringRows_;
    std::int32_t top_ = 0; // the first row the second stage's column sums hold
    std::vector<std::int32_t> sumI_, sumP_;
    std::vector<std::int32_t> sumII_, sumIP_;
    std::vector<float> ringA_, ringB_;
    std::vector<double> colA_, colB_;
    std::vector<std::int32_t> winI_, winP_, winII_, winIP_; // one row's window sums
    std::vector<std::int32_t> columns_;
    std::vector<float> invColumns_;
};

// Sums over a window of 2r + 1 columns clipped to the row, of `in` into `out`: the columns
// inside a radius of both ends several at once, the few near the ends one at a time.
template <typename T>
void WindowSums(const T* __restrict in, T* __restrict out, std::int32_t width, std::int32_t r) {
    const std::int32_t inner = std::max(r, width - r);
    for (std::int32_t x = 0; x < std::min(r, width); ++x) {
        T sum = 0;
        for (std::int32_t i = 0; i <= std::min(width - 1, x + r); ++i) {
            sum += in[i];
        }
        out[x] = sum;
    }
    for (std::int32_t x = r; x < inner; ++x) {
        out[x] = in[x - r];
    }
    for (std::int32_t d = 1 - r; d <= r; ++d) {
        for (std::int32_t x = r; x < inner; ++x) {
            out[x] += in[x + d];
        }
    }
    for (std::int32_t x = inner; x < width; ++x) {
        T sum = 0;
        for (std::int32_t i = std::max(0, x - r); i < width; ++i) {
            sum += in[i];
        }
        out[x] = sum;
    }
}

// A row of the guide and the coverage as (Sign 0), into (1) or out of (-1) the column sums of
// the guide, the coverage, the guide squared and the guide times the coverage. Products of two
// bytes fit 16 bits, which multiply eight at a time.
template <int Sign>
void SumGuideRow(const std::uint8_t* __restrict g, const std::uint8_t* __restrict p,
                 std::int32_t* __restrict sumI, std::int32_t* __restrict sumP,
                 std::int32_t* __restrict sumII, std::int32_t* __restrict sumIP,
                 std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint16_t i = g[x];
        const std::uint16_t c = p[x];
        const auto ii = static_cast<std::int32_t>(static_cast<std::uint16_t>(i * i));
        const auto ic = static_cast<std::int32_t>(static_cast<std::uint16_t>(i * c));
        if constexpr (Sign == 0) {
            sumI[x] = i;
            sumP[x] = c;
            sumII[x] = ii;
            sumIP[x] = ic;
        } else {
            sumI[x] += Sign * std::int32_t{i};
            sumP[x] += Sign * std::int32_t{c};
            sumII[x] += Sign * ii;
            sumIP[x] += Sign * ic;
        }
    }
}

// A row of a and b into (Add) or as (not Add) their column sums.
template <bool Add>
void SumMeanRow(const float* __restrict a, const float* __restrict b, float* __restrict sumA,
                float* __restrict sumB, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        sumA[x] = Add ? sumA[x] + a[x] : a[x];
        sumB[x] = Add ? sumB[x] + b[x] : b[x];
    }
}

// Columns are looked at in blocks of this many for a and b that are all zero.
constexpr std::size_t ZeroBlockColumns = 64;

// q = a I + b for a row at full scale, GreyPixel(q, 255) into `out`: blocks of columns whose
// a and b are all zero take q = 0 (0 I + 0 + 0.5, rounded down) at once. `q` holds a block.
void SpreadFullScale(const float* a, const float* b, const TColor32* in, TColor32* out,
                     std::int32_t width, float* q) {
    constexpr auto block = static_cast<std::int32_t>(ZeroBlockColumns);
    for (std::int32_t from = 0; from < width; from += block) {
        const std::int32_t to = std::min(width, from + block);
        if (AllZero(a + from, b + from, static_cast<std::size_t>(to - from))) {
            std::fill(out + from, out + to, 0xFF000000u);
            continue;
        }
        const std::int32_t pixels = to - from;
        for (std::int32_t x = 0; x < pixels; ++x) {
            const TColor32 col = in[from + x];
            const float guide = static_cast<float>((col >> 16) & 0xFFu) * LumaRed +
                                static_cast<float>((col >> 8) & 0xFFu) * LumaGreen +
                                static_cast<float>(col & 0xFFu) * LumaBlue;
            q[x] = std::clamp(a[from + x] * guide + b[from + x] + 0.5f, 0.0f, 255.0f);
        }
        TColor32* o = out + from;
        for (std::int32_t x = 0; x < pixels; ++x) {
            const auto level = static_cast<std::uint32_t>(static_cast<std::int32_t>(q[x]));
            o[x] = 0xFF000000u | level << 16 | level << 8 | level;
        }
    }
}

// The band at full scale, for the smallest radii (1 to 3), whose windows the reduced picture
// would make twice as wide as asked and whose edges it would blur past the object's: each
// window summed directly (a few rows and columns), in single precision for the second stage,
// and rows whose windows see no coverage at all left at a = b = 0 (what the sums give there)
// without summing, as most of a picture's rows are far from any kept pixel.
class FullScaleBand {
public:
    // With `picture` and `coverage`, each row's q goes straight into `coverage`, its means
    // kept no longer than the row; else the means go to the planes.
    FullScaleBand(Planes& planes, std::int32_t radius, const TBitmap32* picture = nullptr,
                  TBitmap32* coverage = nullptr)
        : planes_(planes), width_(planes.Width), height_(planes.Height), r_(radius),
          ringRows_(2 * radius + 1), picture_(picture), coverage_(coverage) {
        if (coverage_ != nullptr) {
            rowA_.resize(static_cast<std::size_t>(width_));
            rowB_.resize(static_cast<std::size_t>(width_));
            q_.resize(ZeroBlockColumns);
        }
        if (picture_ != nullptr) {
            // The rows of a window and the one leaving it.
            guides_.resize(static_cast<std::size_t>(width_) *
                           static_cast<std::size_t>(ringRows_ + 1));
            guideRows_.assign(static_cast<std::size_t>(ringRows_ + 1), -1);
        }
        const auto w = static_cast<std::size_t>(width_);
        colI_.resize(w);
        colP_.resize(w);
        colII_.resize(w);
        colIP_.resize(w);
        winI_.resize(w);
        winP_.resize(w);
        winII_.resize(w);
        winIP_.resize(w);
        ringA_.resize(w * static_cast<std::size_t>(ringRows_));
        ringB_.resize(w * static_cast<std::size_t>(ringRows_));
        colA_.resize(w);
        colB_.resize(w);
        invColumns_.resize(w);
        for (std::int32_t x = 0; x < width_; ++x) {
            invColumns_[static_cast<std::size_t>(x)] =
                1.0f / static_cast<float>(std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1);
        }
    }

    void Run(std::int32_t first, std::int32_t last) {
        const std::int32_t s0 = std::max(0, first - r_);
        const std::int32_t s1 = std::min(height_, last + r_);
        // Which rows of coverage hold any kept pixel, from two radii above the band to two
        // below it.
        marksFrom_ = std::max(0, first - 2 * r_);
        const std::int32_t marksTo = std::min(height_, last + 2 * r_);
        marks_.assign(static_cast<std::size_t>(marksTo - marksFrom_), 0);
        for (std::int32_t y = marksFrom_; y < marksTo; ++y) {
            const std::uint8_t* p = planes_.InputRow(y);
            std::uint8_t any = 0;
            for (std::int32_t x = 0; x < width_; ++x) {
                any |= p[x];
            }
            marks_[static_cast<std::size_t>(y - marksFrom_)] = any;
        }
        std::int32_t next = first;
        for (std::int32_t y = s0; y < s1; ++y) {
            FirstStage(y);
            while (next < last && std::min(height_ - 1, next + r_) <= y) {
                Output(next);
                ++next;
            }
        }
    }

private:
    // The guide's row y: from the planes, or with a picture at hand made from it as the row
    // comes into the windows (the picture's rows are then read once from memory, and again
    // for q while they are still in the cache).
    const std::uint8_t* Guide(std::int32_t y) {
        if (picture_ == nullptr) {
            return planes_.GuideRow(y);
        }
        const auto slot = static_cast<std::size_t>(y % (ringRows_ + 1));
        std::uint8_t* row = guides_.data() + slot * static_cast<std::size_t>(width_);
        if (guideRows_[slot] != y) {
            GuideRow(picture_->ScanLine(y), row, width_);
            guideRows_[slot] = y;
        }
        return row;
    }

    // True when no row from y - radius to y + radius (clipped) holds coverage.
    bool Bare(std::int32_t y, std::int32_t radius) const {
        for (std::int32_t i = std::max(0, y - radius); i <= std::min(height_ - 1, y + radius);
             ++i) {
            if (marks_[static_cast<std::size_t>(i - marksFrom_)] != 0) {
                return false;
            }
        }
        return true;
    }

    float* RingA(std::int32_t y) {
        return ringA_.data() + static_cast<std::size_t>(y % ringRows_) * width_;
    }
    float* RingB(std::int32_t y) {
        return ringB_.data() + static_cast<std::size_t>(y % ringRows_) * width_;
    }

    // Loops run to a width held in a local: one stored through a pointer might otherwise be
    // the member itself to the compiler, which would then take them a pixel at a time.
    void FirstStage(std::int32_t y) {
        const std::int32_t width = width_;
        float* a = RingA(y);
        float* b = RingB(y);
        if (Bare(y, r_)) {
            std::fill_n(a, width, 0.0f);
            std::fill_n(b, width, 0.0f);
            return;
        }
        const std::int32_t top = std::max(0, y - r_);
        const std::int32_t bottom = std::min(height_ - 1, y + r_);
        if (sumsRow_ == y - 1) {
            // The column sums move down a row: the row below comes in, the one above goes.
            if (y + r_ < height_) {
                SumGuideRow<1>(Guide(y + r_), planes_.InputRow(y + r_), colI_.data(), colP_.data(),
                               colII_.data(), colIP_.data(), width);
            }
            if (y - r_ - 1 >= 0) {
                SumGuideRow<-1>(Guide(y - r_ - 1), planes_.InputRow(y - r_ - 1), colI_.data(),
                                colP_.data(), colII_.data(), colIP_.data(), width);
            }
        } else {
            for (std::int32_t row = top; row <= bottom; ++row) {
                if (row == top) {
                    SumGuideRow<0>(Guide(row), planes_.InputRow(row), colI_.data(), colP_.data(),
                                   colII_.data(), colIP_.data(), width);
                } else {
                    SumGuideRow<1>(Guide(row), planes_.InputRow(row), colI_.data(), colP_.data(),
                                   colII_.data(), colIP_.data(), width);
                }
            }
        }
        sumsRow_ = y;
        WindowSums(colI_.data(), winI_.data(), width, r_);
        WindowSums(colP_.data(), winP_.data(), width, r_);
        WindowSums(colII_.data(), winII_.data(), width, r_);
        WindowSums(colIP_.data(), winIP_.data(), width, r_);
        const float invRows = 1.0f / static_cast<float>(bottom - top + 1);
        constexpr float eps = static_cast<float>(Flatness * 255.0 * 255.0);
        const std::int32_t* wi = winI_.data();
        const std::int32_t* wp = winP_.data();
        const std::int32_t* wii = winII_.data();
        const std::int32_t* wip = winIP_.data();
        const float* invColumns = invColumns_.data();
        for (std::int32_t x = 0; x < width; ++x) {
            const float invN = invRows * invColumns[x];
            const float meanI = static_cast<float>(wi[x]) * invN;
            const float meanP = static_cast<float>(wp[x]) * invN;
            const float var = static_cast<float>(wii[x]) * invN - meanI * meanI;
            const float cov = static_cast<float>(wip[x]) * invN - meanI * meanP;
            const float av = cov / (var + eps);
            a[x] = av;
            b[x] = meanP - av * meanI;
        }
    }

    void Output(std::int32_t y) {
        const std::int32_t width = width_;
        const bool direct = coverage_ != nullptr;
        float* meanA = direct ? rowA_.data() : planes_.MeanA.get() + planes_.MeanOffset(y);
        float* meanB = direct ? rowB_.data() : planes_.MeanB.get() + planes_.MeanOffset(y);
        if (Bare(y, 2 * r_)) {
            if (direct) {
                std::fill_n(coverage_->ScanLine(y), width, 0xFF000000u); // q = 0, as spread
            } else {
                std::fill_n(meanA, width, 0.0f);
                std::fill_n(meanB, width, 0.0f);
            }
            return;
        }
        const std::int32_t top = std::max(0, y - r_);
        const std::int32_t bottom = std::min(height_ - 1, y + r_);
        for (std::int32_t row = top; row <= bottom; ++row) {
            if (row == top) {
                SumMeanRow<false>(RingA(row), RingB(row), colA_.data(), colB_.data(), width);
            } else {
                SumMeanRow<true>(RingA(row), RingB(row), colA_.data(), colB_.data(), width);
            }
        }
        WindowSums(colA_.data(), meanA, width, r_);
        WindowSums(colB_.data(), meanB, width, r_);
        const float invRows = 1.0f / static_cast<float>(bottom - top + 1);
        const float* invColumns = invColumns_.data();
        for (std::int32_t x = 0; x < width; ++x) {
            const float inv = invRows * invColumns[x];
            meanA[x] *= inv;
            meanB[x] *= inv;
        }
        if (direct) {
            SpreadFullScale(meanA, meanB, picture_->ScanLine(y), coverage_->ScanLine(y), width,
                            q_.data());
        }
    }

    Planes& planes_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t r_;
    std::int32_t ringRows_;
    const TBitmap32* picture_;
    TBitmap32* coverage_;
    std::vector<float> rowA_, rowB_, q_;
    std::vector<std::uint8_t> guides_;
    std::vector<std::int32_t> guideRows_; // the row each of guides_'s holds, -1 for none
    std::int32_t marksFrom_ = 0;
    std::vector<std::uint8_t> marks_;
    // The row whose windows the column sums hold (exact integers, so they can move row by row),
    // -1 before any.
    std::int32_t sumsRow_ = -1;
    std::vector<std::int32_t> colI_, colP_, colII_, colIP_;
    std::vector<std::int32_t> winI_, winP_, winII_, winIP_;
    std::vector<float> ringA_, ringB_;
    std::vector<float> colA_, colB_;
    std::vector<float> invColumns_;
};

// The guide and the coverage at the middle pixel of each scale x scale block (cut short at the
// right and bottom edges): the fast guided filter subsamples, as the box sums average anyway.
void Reduce(const TBitmap32& picture, const TBitmap32& coverage, std::int32_t scale,
            Planes& planes) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    std::vector<std::int32_t> columns(static_cast<std::size_t>(planes.Width));
    for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
        columns[static_cast<std::size_t>(bx)] = std::min(width - 1, bx * scale + scale / 2);
    }
    ForEachRowChunk(planes.Width, planes.Height, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t by = first; by < last; ++by) {
            const std::int32_t y = std::min(height - 1, by * scale + scale / 2);
            const TColor32* in = picture.ScanLine(y);
            const TColor32* c = coverage.ScanLine(y);
            std::uint8_t* g = planes.Guide.get() + planes.SampleOffset(by);
            std::uint8_t* p = planes.Input.get() + planes.SampleOffset(by);
            if (scale == 1) {
                // The bands take the guide from the picture themselves.
                for (std::int32_t x = 0; x < width; ++x) {
                    p[x] = static_cast<std::uint8_t>(BlueOf(c[x]));
                }
                continue;
            }
            for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
                const std::int32_t x = columns[static_cast<std::size_t>(bx)];
                g[bx] = GuideOf(in[x]);
                p[bx] = static_cast<std::uint8_t>(BlueOf(c[x]));
            }
        }
    });
}

// Where a full-scale pixel lies between the reduced pixels' centres along one axis.
struct Tap {
    std::int32_t Low = 0;
    std::int32_t High = 0;
    float Weight = 0; // of High
};

Tap TapAt(std::int32_t i, std::int32_t scale, std::int32_t size) {
    const double at = (i + 0.5) / scale - 0.5;
    const double low = std::floor(at);
    Tap tap;
    tap.Low = std::clamp(static_cast<std::int32_t>(low), 0, size - 1);
    tap.High = std::clamp(static_cast<std::int32_t>(low) + 1, 0, size - 1);
    tap.Weight = static_cast<float>(at - low);
    return tap;
}

// A reduced row of a and b spread over the full width, linearly between the pixels' centres.
class WideRows {
public:
    static constexpr std::size_t BlockColumns = ZeroBlockColumns;

    WideRows(const Planes& planes, const std::vector<Tap>& columns)
        : planes_(planes), columns_(columns) {
        for (auto& row : rows_) {
            row.A.resize(columns.size());
            row.B.resize(columns.size());
            row.Zero.resize((columns.size() + BlockColumns - 1) / BlockColumns);
        }
    }

    struct Row {
        std::int32_t Reduced = -1;
        std::vector<float> A;
        std::vector<float> B;
        // Per block of columns: a and b are zero all along it (no kept pixel near), so q is 0.
        std::vector<std::uint8_t> Zero;
    };

    // Reduced row `y` spread wide; the last two asked for stay at hand.
    const Row& At(std::int32_t y) {
        for (Row& row : rows_) {
            if (row.Reduced == y) {
                return row;
            }
        }
        Row& row = rows_[next_];
        next_ ^= 1;
        row.Reduced = y;
        const float* a = planes_.MeanA.get() + planes_.MeanOffset(y);
        const float* b = planes_.MeanB.get() + planes_.MeanOffset(y);
        if (columns_.size() == static_cast<std::size_t>(planes_.Width)) {
            // At full scale each column is its own reduced pixel (a weight of 0 on the next).
            std::copy_n(a, columns_.size(), row.A.data());
            std::copy_n(b, columns_.size(), row.B.data());
            for (std::size_t block = 0; block < row.Zero.size(); ++block) {
                const std::size_t begin = block * BlockColumns;
                const std::size_t end = std::min(columns_.size(), begin + BlockColumns);
                row.Zero[block] = AllZero(a + begin, b + begin, end - begin) ? 1 : 0;
            }
            return row;
        }
        for (std::size_t block = 0; block < row.Zero.size(); ++block) {
            const std::size_t begin = block * BlockColumns;
            const std::size_t end = std::min(columns_.size(), begin + BlockColumns);
            // The reduced pixels the block's columns lie between: where a and b are zero on
            // all of them, so are the values spread between them (a sign of zero aside, which
            // adding the 0.5 of rounding takes away).
            const auto first = static_cast<std::size_t>(columns_[begin].Low);
            const auto last = static_cast<std::size_t>(columns_[end - 1].High);
            const bool zero = AllZero(a + first, b + first, last - first + 1);
            row.Zero[block] = zero ? 1 : 0;
            if (zero) {
                std::fill(row.A.begin() + static_cast<std::ptrdiff_t>(begin),
                          row.A.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
                std::fill(row.B.begin() + static_cast<std::ptrdiff_t>(begin),
                          row.B.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
                continue;
            }
            for (std::size_t x = begin; x < end; ++x) {
                const Tap& c = columns_[x];
                const auto low = static_cast<std::size_t>(c.Low);
                const auto high = static_cast<std::size_t>(c.High);
                row.A[x] = a[low] + (a[high] - a[low]) * c.Weight;
                row.B[x] = b[low] + (b[high] - b[low]) * c.Weight;
            }
        }
        return row;
    }

private:
    const Planes& planes_;
    const std::vector<Tap>& columns_;
    std::array<Row, 2> rows_;
    int next_ = 0;
};

// The taps of every column of a picture `width` wide over the reduced planes.
std::vector<Tap> ColumnTaps(std::int32_t width, std::int32_t scale, const Planes& planes) {
    std::vector<Tap> columns(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = TapAt(x, scale, planes.Width);
    }
    return columns;
}

// q = a I + b at full scale, a and b the reduced means taken bilinearly, a row at a time (rows
// in increasing order spread each reduced row once).
class Spreader {
public:
    Spreader(const Planes& planes, const std::vector<Tap>& columns, std::int32_t scale)
        : planes_(planes), scale_(scale), wide_(planes, columns), q_(columns.size()) {}

    void Row(std::int32_t y, const TColor32* in, TColor32* out) {
        if (scale_ == 1) {
            FullScaleRow(y, in, out);
            return;
        }
        const Tap tap = TapAt(y, scale_, planes_.Height);
        const WideRows::Row& low = wide_.At(tap.Low);
        const WideRows::Row& high = wide_.At(tap.High);
        const auto width = static_cast<std::int32_t>(q_.size());
        constexpr auto block = static_cast<std::int32_t>(WideRows::BlockColumns);
        for (std::int32_t from = 0; from < width; from += block) {
            const std::int32_t to = std::min(width, from + block);
            const auto index = static_cast<std::size_t>(from / block);
            if (low.Zero[index] != 0 && high.Zero[index] != 0) {
                // q = 0 I + 0 + 0.5, rounded down: 0, as the loops below would make it.
                std::fill(out + from, out + to, 0xFF000000u);
            } else {
                Span(from, to, low, high, tap.Weight, in, out);
            }
        }
    }

private:
    // At full scale each pixel has its own means: q = a I + b, in blocks as Row does.
    void FullScaleRow(std::int32_t y, const TColor32* in, TColor32* out) {
        SpreadFullScale(planes_.MeanA.get() + planes_.MeanOffset(y),
                        planes_.MeanB.get() + planes_.MeanOffset(y), in, out,
                        static_cast<std::int32_t>(q_.size()), q_.data());
    }

    void Span(std::int32_t from, std::int32_t to, const WideRows::Row& low,
              const WideRows::Row& high, float w, const TColor32* in, TColor32* out) {
        // The span held here: a pixel stored through `out` might otherwise be the bound itself
        // to the compiler, which would then take the loops one pixel at a time.
        const std::int32_t pixels = to - from;
        const float* a0 = low.A.data() + from;
        const float* a1 = high.A.data() + from;
        const float* b0 = low.B.data() + from;
        const float* b1 = high.B.data() + from;
        in += from;
        out += from;
        float* qs = q_.data();
        for (std::int32_t x = 0; x < pixels; ++x) {
            const float a = a0[x] + (a1[x] - a0[x]) * w;
            const float b = b0[x] + (b1[x] - b0[x]) * w;
            // The guide's luma in floating point, for the loop to run several pixels at once.
            const TColor32 col = in[x];
            const float guide = static_cast<float>((col >> 16) & 0xFFu) * LumaRed +
                                static_cast<float>((col >> 8) & 0xFFu) * LumaGreen +
                                static_cast<float>(col & 0xFFu) * LumaBlue;
            qs[x] = std::clamp(a * guide + b + 0.5f, 0.0f, 255.0f);
        }
        for (std::int32_t x = 0; x < pixels; ++x) {
            const auto level = static_cast<std::uint32_t>(static_cast<std::int32_t>(qs[x]));
            out[x] = 0xFF000000u | level << 16 | level << 8 | level;
        }
    }

    const Planes& planes_;
    std::int32_t scale_;
    WideRows wide_;
    std::vector<float> q_;
};

void Spread(const TBitmap32& picture, const Planes& planes, std::int32_t scale,
            TBitmap32& coverage) {
    const std::int32_t width = picture.Width();
    const std::vector<Tap> columns = ColumnTaps(width, scale, planes);
    // Chunks of several reduced rows, so that each spreads few rows twice.
    const std::int32_t rowsPerUnit = 8 * scale;
    const std::int32_t units = (picture.Height() + rowsPerUnit - 1) / rowsPerUnit;
    ForEachRowChunk(
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{width} * rowsPerUnit,
                                                         std::numeric_limits<std::int32_t>::max())),
        units, [&](std::int32_t firstUnit, std::int32_t lastUnit) {
            Spreader spreader(planes, columns, scale);
            const std::int32_t last = std::min(picture.Height(), lastUnit * rowsPerUnit);
            for (std::int32_t y = firstUnit * rowsPerUnit; y < last; ++y) {
                spreader.Row(y, picture.ScanLine(y), coverage.ScanLine(y));
            }
        });
}

// Runs bands first to last - 1 of bandRows reduced rows each, shared between the cores: each
// band is one chunk of ForEachRowChunk, whose "row width" makes every chunk one row.
void RunBands(Planes& planes, const Geometry& geometry, std::int32_t first, std::int32_t last,
              const std::function<bool()>& stopped, const TBitmap32* picture = nullptr,
              TBitmap32* coverage = nullptr) {
    constexpr std::int32_t OneBandPerChunk = 1 << 20;
    ForEachRowChunk(OneBandPerChunk, last - first, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t band = first + from; band < first + to && !stopped(); ++band) {
            const std::int32_t firstRow = band * geometry.BandRows;
            const std::int32_t lastRow = std::min(planes.Height, (band + 1) * geometry.BandRows);
            if (geometry.Scale == 1) {
                FullScaleBand work(planes, geometry.Reduced, picture, coverage);
                work.Run(firstRow, lastRow);
            } else {
                Band work(planes, geometry.Reduced);
                work.Run(firstRow, lastRow);
            }
        }
    });
}

void CheckRadius(std::int32_t radius) {
    if (radius < 0 || radius > MaxEdgeRefine) {
        throw EngineError("The edge refinement must be 0 to " + std::to_string(MaxEdgeRefine) +
                          " pixels");
    }
}

} // namespace

void RefineEdges(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                 const std::atomic<bool>* cancel) {
    CheckRadius(radius);
    if (picture.Width() != coverage.Width() || picture.Height() != coverage.Height()) {
        throw EngineError("The picture and its mask differ in size");
    }
    if (radius == 0 || coverage.IsEmpty()) {
        return;
    }
    // The windows' statistics are taken on a reduced picture (the fast guided filter of He and
    // Sun, 2015): a and b vary slowly, so their means are spread back over the full picture
    // bilinearly and only q = a I + b is taken at full scale.
    const Geometry geometry = GeometryOf(radius);
    const std::int32_t scale = geometry.Scale;
    Planes planes;
    const std::int32_t reducedHeight = (picture.Height() + scale - 1) / scale;
    // At full scale each band makes its rows' q itself, from means it keeps a row at a time.
    planes.Allocate((picture.Width() + scale - 1) / scale, reducedHeight, reducedHeight,
                    scale == 1 ? 1 : reducedHeight);
    const std::function<bool()> stopped = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    Reduce(picture, coverage, scale, planes);
    const std::int32_t bands = (planes.Height + geometry.BandRows - 1) / geometry.BandRows;
    if (scale == 1) {
        RunBands(planes, geometry, 0, bands, stopped, &picture, &coverage);
        return;
    }
    RunBands(planes, geometry, 0, bands, stopped);
    if (!stopped()) {
        Spread(picture, planes, scale, coverage);
    }
}

struct EdgeRefiner::State {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Geometry Sizes;
    Planes Reduced;
    std::vector<std::int32_t> SampleColumns;
    std::vector<Tap> Columns;
    std::int32_t Given = 0;     // reduced rows whose samples are in
    std::int32_t BandsRun = 0;  // bands whose means are in
    std::int32_t MeansDone = 0; // reduced rows whose means are in
    std::int32_t Ready = 0;     // full rows that can be made
    // Kept from call to call: the rows it spread stay right, as a reduced row's means never
    // change once made.
    std::unique_ptr<Spreader> Spread;

    std::int32_t Bands() const { return (Reduced.Height + Sizes.BandRows - 1) / Sizes.BandRows; }
    // The reduced rows whose samples band `band` needs: its rows, the first stage's windows
    // below them and the second stage's below those.
    std::int32_t NeededBy(std::int32_t band) const {
        return std::min(Reduced.Height, (band + 1) * Sizes.BandRows + 2 * Sizes.Reduced);
    }
};

EdgeRefiner::EdgeRefiner(std::int32_t width, std::int32_t height, std::int32_t radius)
    : state_(std::make_unique<State>()) {
    CheckRadius(radius);
    if (radius == 0) {
        throw EngineError("The edge refinement must be 1 to " + std::to_string(MaxEdgeRefine) +
                          " pixels");
    }
    if (width <= 0 || height <= 0) {
        throw EngineError("The picture is empty");
    }
    State& state = *state_;
    state.Width = width;
    state.Height = height;
    state.Sizes = GeometryOf(radius);
    const Geometry& sizes = state.Sizes;
    // A band runs once the samples two radii below it are in, and at most two run at once (the
    // last one and the one before it may wait for the same last row): its samples from two
    // radii above it on are held, and the means of two bands and the row above them.
    state.Reduced.Allocate((width + sizes.Scale - 1) / sizes.Scale,
                           (height + sizes.Scale - 1) / sizes.Scale,
                           2 * sizes.BandRows + 4 * sizes.Reduced + 2, 2 * sizes.BandRows + 2);
    state.SampleColumns.resize(static_cast<std::size_t>(state.Reduced.Width));
    for (std::int32_t bx = 0; bx < state.Reduced.Width; ++bx) {
        state.SampleColumns[static_cast<std::size_t>(bx)] =
            std::min(width - 1, bx * sizes.Scale + sizes.Scale / 2);
    }
    state.Columns = ColumnTaps(width, sizes.Scale, state.Reduced);
}

EdgeRefiner::~EdgeRefiner() = default;

std::int32_t EdgeRefiner::NextSampleRow() const {
    const State& state = *state_;
    if (state.Given == state.Reduced.Height) {
        return state.Height;
    }
    return std::min(state.Height - 1, state.Given * state.Sizes.Scale + state.Sizes.Scale / 2);
}

const std::vector<std::int32_t>& EdgeRefiner::SampleColumns() const {
    return state_->SampleColumns;
}

void EdgeRefiner::AddSamples(const TColor32* pictureRow, const std::uint8_t* coverage) {
    State& state = *state_;
    if (state.Given == state.Reduced.Height) {
        throw EngineError("Every row of the edge refinement's samples is in");
    }
    if (state.BandsRun < state.Bands() && state.Given >= state.NeededBy(state.BandsRun)) {
        throw EngineError("The edge refinement's band was not run before more samples came");
    }
    Planes& planes = state.Reduced;
    const std::size_t offset = planes.SampleOffset(state.Given);
    std::uint8_t* g = planes.Guide.get() + offset;
    std::copy_n(coverage, planes.Width, planes.Input.get() + offset);
    if (state.Sizes.Scale == 1) {
        GuideRow(pictureRow, g, planes.Width);
    } else {
        for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
            g[bx] = GuideOf(pictureRow[state.SampleColumns[static_cast<std::size_t>(bx)]]);
        }
    }
    ++state.Given;
}

void EdgeRefiner::Advance() {
    State& state = *state_;
    std::int32_t runnable = state.BandsRun;
    while (runnable < state.Bands() && state.Given >= state.NeededBy(runnable)) {
        ++runnable;
    }
    if (runnable == state.BandsRun) {
        return;
    }
    RunBands(state.Reduced, state.Sizes, state.BandsRun, runnable, [] { return false; });
    state.BandsRun = runnable;
    state.MeansDone = std::min(state.Reduced.Height, runnable * state.Sizes.BandRows);
    if (state.MeansDone == state.Reduced.Height) {
        state.Ready = state.Height;
        return;
    }
    // A row can be made once both reduced rows it lies between have their means.
    while (state.Ready < state.Height &&
           TapAt(state.Ready, state.Sizes.Scale, state.Reduced.Height).High < state.MeansDone) {
        ++state.Ready;
    }
}

std::int32_t EdgeRefiner::ReadyRows() const {
    return state_->Ready;
}

std::int32_t EdgeRefiner::HeldRows() const {
    const State& state = *state_;
    // From a row next to a band's first (the rows above were made) to the row sampled two
    // radii below the band's last.
    const std::int64_t rows = std::int64_t{state.Sizes.BandRows + 2 * state.Sizes.Reduced + 2} *
                              std::int64_t{state.Sizes.Scale};
    return static_cast<std::int32_t>(std::min<std::int64_t>(state.Height, rows));
}

void EdgeRefiner::RefineRows(std::int32_t first, std::int32_t last,
                             const std::function<const TColor32*(std::int32_t y)>& picture,
                             const std::function<TColor32*(std::int32_t y)>& coverage) {
    State& state = *state_;
    if (first < 0 || last > state.Ready || first > last) {
        throw EngineError("The edge refinement's rows are not ready");
    }
    if (!state.Spread) {
        state.Spread = std::make_unique<Spreader>(state.Reduced, state.Columns, state.Sizes.Scale);
    }
    for (std::int32_t y = first; y < last; ++y) {
        state.Spread->Row(y, picture(y), coverage(y));
    }
}

} // namespace tintavo
