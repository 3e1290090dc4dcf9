#include "engine/GuidedEdge.h"

#include "engine/EngineError.h"
#include "engine/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// The guide: the Rec. 709 luma of the sRGB values, as the luminance grey takes it.
std::uint8_t GuideOf(TColor32 col) {
    return static_cast<std::uint8_t>(
        (13933u * RedOf(col) + 46871u * GreenOf(col) + 4732u * BlueOf(col) + 32768u) >> 16);
}

// The planes the bands share: the guide and the coverage a byte a pixel, and the result.
struct Planes {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Guide;
    std::vector<std::uint8_t> Input;
    std::vector<std::uint8_t> Output;

    const std::uint8_t* GuideRow(std::int32_t y) const { return Guide.data() + Offset(y); }
    const std::uint8_t* InputRow(std::int32_t y) const { return Input.data() + Offset(y); }
    std::uint8_t* OutputRow(std::int32_t y) { return Output.data() + Offset(y); }
    std::size_t Offset(std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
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
        const std::uint8_t* g = planes_.GuideRow(y);
        const std::uint8_t* p = planes_.InputRow(y);
        for (std::int32_t x = 0; x < width_; ++x) {
            const std::int32_t i = g[x];
            const std::int32_t c = p[x];
            sumI_[x] += sign * i;
            sumP_[x] += sign * c;
            sumII_[x] += sign * i * i;
            sumIP_[x] += sign * i * c;
        }
    }

    // a and b of the windows centred on row y, into the ring and the second stage's sums.
    void FirstStage(std::int32_t y) {
        const std::int64_t rows = std::min(height_ - 1, y + r_) - std::max(0, y - r_) + 1;
        float* a = ringA_.data() + RingOffset(y);
        float* b = ringB_.data() + RingOffset(y);
        std::int64_t si = 0, sp = 0, sii = 0, sip = 0;
        for (std::int32_t x = 0; x < std::min(r_, width_); ++x) {
            si += sumI_[x];
            sp += sumP_[x];
            sii += sumII_[x];
            sip += sumIP_[x];
        }
        constexpr double eps = Flatness * 255.0 * 255.0;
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
            const std::int64_t n = rows * (std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1);
            // n^2 times the variance and the covariance, exact in integers.
            const std::int64_t var = n * sii - si * si;
            const std::int64_t cov = n * sip - si * sp;
            const auto nn = static_cast<double>(n);
            const double av = static_cast<double>(cov) / (static_cast<double>(var) + eps * nn * nn);
            a[x] = static_cast<float>(av);
            b[x] =
                static_cast<float>((static_cast<double>(sp) - av * static_cast<double>(si)) / nn);
        }
        for (std::int32_t x = 0; x < width_; ++x) {
            colA_[x] += a[x];
            colB_[x] += b[x];
        }
    }

    // Output row y: the mean a and b of the windows over it, applied to its guide.
    void Output(std::int32_t y) {
        for (; top_ < std::max(0, y - r_); ++top_) {
            const float* a = ringA_.data() + RingOffset(top_);
            const float* b = ringB_.data() + RingOffset(top_);
            for (std::int32_t x = 0; x < width_; ++x) {
                colA_[x] -= a[x];
                colB_[x] -= b[x];
            }
        }
        const std::int64_t rows = std::min(height_ - 1, y + r_) - top_ + 1;
        double sa = 0, sb = 0;
        for (std::int32_t x = 0; x < std::min(r_, width_); ++x) {
            sa += colA_[x];
            sb += colB_[x];
        }
        const std::uint8_t* g = planes_.GuideRow(y);
        std::uint8_t* out = planes_.OutputRow(y);
        for (std::int32_t x = 0; x < width_; ++x) {
            if (x + r_ < width_) {
                sa += colA_[x + r_];
                sb += colB_[x + r_];
            }
            if (x - r_ - 1 >= 0) {
                sa -= colA_[x - r_ - 1];
                sb -= colB_[x - r_ - 1];
            }
            const auto n = static_cast<double>(
                rows * (std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1));
            const double q = (sa * g[x] + sb) / n;
            out[x] = static_cast<std::uint8_t>(std::clamp(q + 0.5, 0.0, 255.0));
        }
    }

    Planes& planes_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t r_;
    std::int32_t ringRows_;
    std::int32_t top_ = 0; // the first row the second stage's column sums hold
    std::vector<std::int32_t> sumI_, sumP_;
    std::vector<std::int64_t> sumII_, sumIP_;
    std::vector<float> ringA_, ringB_;
    std::vector<double> colA_, colB_;
};

} // namespace

void RefineEdges(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                 const std::atomic<bool>* cancel) {
    if (radius < 0 || radius > MaxEdgeRefine) {
        throw EngineError("The edge refinement must be 0 to " + std::to_string(MaxEdgeRefine) +
                          " pixels");
    }
    if (picture.Width() != coverage.Width() || picture.Height() != coverage.Height()) {
        throw EngineError("The picture and its mask differ in size");
    }
    if (radius == 0 || coverage.IsEmpty()) {
        return;
    }
    Planes planes;
    planes.Width = picture.Width();
    planes.Height = picture.Height();
    try {
        planes.Guide.resize(picture.PixelCount());
        planes.Input.resize(picture.PixelCount());
        planes.Output.resize(picture.PixelCount());
    } catch (const std::bad_alloc&) {
        throw EngineError("Can't allocate the DIB handle");
    }
    const std::int32_t width = planes.Width;
    const auto stopped = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    ForEachRowChunk(width, planes.Height, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            const TColor32* in = picture.ScanLine(y);
            const TColor32* c = coverage.ScanLine(y);
            std::uint8_t* g = planes.Guide.data() + planes.Offset(y);
            std::uint8_t* p = planes.Input.data() + planes.Offset(y);
            for (std::int32_t x = 0; x < width; ++x) {
                g[x] = GuideOf(in[x]);
                p[x] = static_cast<std::uint8_t>(BlueOf(c[x]));
            }
        }
    });
    // Each band is one chunk of ForEachRowChunk: its "row width" makes every chunk one row.
    const std::int32_t bandRows = std::max(MinBandRows, 8 * radius);
    const std::int32_t bands = (planes.Height + bandRows - 1) / bandRows;
    constexpr std::int32_t OneBandPerChunk = 1 << 20;
    ForEachRowChunk(OneBandPerChunk, bands, [&](std::int32_t firstBand, std::int32_t lastBand) {
        for (std::int32_t band = firstBand; band < lastBand && !stopped(); ++band) {
            Band work(planes, radius);
            work.Run(band * bandRows, std::min(planes.Height, (band + 1) * bandRows));
        }
    });
    if (stopped()) {
        return;
    }
    ForEachRowChunk(width, planes.Height, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            const std::uint8_t* q = planes.Output.data() + planes.Offset(y);
            TColor32* c = coverage.ScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                c[x] = GreyPixel(q[x], 255);
            }
        }
    });
}

} // namespace tintavo
