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

// A coverage level from the filter's value, rounded and clamped.
std::uint32_t Level(double q) {
    return static_cast<std::uint32_t>(std::clamp(q + 0.5, 0.0, 255.0));
}

std::uint32_t LevelOf(float q) {
    return static_cast<std::uint32_t>(std::clamp(q + 0.5f, 0.0f, 255.0f));
}

// The planes the bands share, at the (possibly reduced) scale the filter works at: the guide
// and the coverage a byte a pixel; then either the coverage itself is written (full scale), or
// the mean a and b, to be spread over the full picture.
struct Planes {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Guide;
    std::vector<std::uint8_t> Input;
    TBitmap32* Coverage = nullptr; // full scale: the result goes straight here
    std::vector<float> MeanA;
    std::vector<float> MeanB;

    const std::uint8_t* GuideRow(std::int32_t y) const { return Guide.data() + Offset(y); }
    const std::uint8_t* InputRow(std::int32_t y) const { return Input.data() + Offset(y); }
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
        // The columns each window spans, clipped to the picture.
        columns_.resize(w);
        invColumns_.resize(w);
        for (std::int32_t x = 0; x < width_; ++x) {
            columns_[x] = std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1;
            invColumns_[x] = 1.0 / static_cast<double>(columns_[x]);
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
        const double invRows = 1.0 / static_cast<double>(rows);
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
            const std::int64_t n = rows * columns_[x];
            // n^2 times the variance and the covariance, exact in integers.
            const std::int64_t var = n * sii - si * si;
            const std::int64_t cov = n * sip - si * sp;
            const double av = static_cast<double>(cov) /
                              (static_cast<double>(var) + eps * static_cast<double>(n * n));
            a[x] = static_cast<float>(av);
            b[x] = static_cast<float>((static_cast<double>(sp) - av * static_cast<double>(si)) *
                                      invRows * invColumns_[x]);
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
        const double invRows = 1.0 / static_cast<double>(rows);
        double sa = 0, sb = 0;
        for (std::int32_t x = 0; x < std::min(r_, width_); ++x) {
            sa += colA_[x];
            sb += colB_[x];
        }
        const std::uint8_t* g = planes_.GuideRow(y);
        TColor32* out = planes_.Coverage != nullptr ? planes_.Coverage->ScanLine(y) : nullptr;
        float* meanA = planes_.MeanA.data() + planes_.Offset(y);
        float* meanB = planes_.MeanB.data() + planes_.Offset(y);
        for (std::int32_t x = 0; x < width_; ++x) {
            if (x + r_ < width_) {
                sa += colA_[x + r_];
                sb += colB_[x + r_];
            }
            if (x - r_ - 1 >= 0) {
                sa -= colA_[x - r_ - 1];
                sb -= colB_[x - r_ - 1];
            }
            const double inv = invRows * invColumns_[x];
            if (out != nullptr) {
                out[x] = GreyPixel(Level((sa * g[x] + sb) * inv), 255);
            } else {
                meanA[x] = static_cast<float>(sa * inv);
                meanB[x] = static_cast<float>(sb * inv);
            }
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
    std::vector<std::int64_t> columns_;
    std::vector<double> invColumns_;
};

// The guide and the coverage of each scale x scale block (cut short at the right and bottom
// edges), averaged and rounded.
void Reduce(const TBitmap32& picture, const TBitmap32& coverage, std::int32_t scale,
            Planes& planes) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    ForEachRowChunk(planes.Width, planes.Height, [&](std::int32_t first, std::int32_t last) {
        std::vector<std::uint32_t> guide(static_cast<std::size_t>(planes.Width));
        std::vector<std::uint32_t> cover(static_cast<std::size_t>(planes.Width));
        for (std::int32_t by = first; by < last; ++by) {
            std::fill(guide.begin(), guide.end(), 0u);
            std::fill(cover.begin(), cover.end(), 0u);
            const std::int32_t y0 = by * scale;
            const std::int32_t y1 = std::min(height, y0 + scale);
            for (std::int32_t y = y0; y < y1; ++y) {
                const TColor32* in = picture.ScanLine(y);
                const TColor32* c = coverage.ScanLine(y);
                for (std::int32_t bx = 0, x = 0; bx < planes.Width; ++bx) {
                    std::uint32_t g = 0;
                    std::uint32_t p = 0;
                    for (const std::int32_t end = std::min(width, x + scale); x < end; ++x) {
                        g += GuideOf(in[x]);
                        p += BlueOf(c[x]);
                    }
                    guide[static_cast<std::size_t>(bx)] += g;
                    cover[static_cast<std::size_t>(bx)] += p;
                }
            }
            std::uint8_t* g = planes.Guide.data() + planes.Offset(by);
            std::uint8_t* p = planes.Input.data() + planes.Offset(by);
            for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
                const auto n = static_cast<std::uint32_t>(
                    (y1 - y0) * (std::min(width, (bx + 1) * scale) - bx * scale));
                g[bx] =
                    static_cast<std::uint8_t>((guide[static_cast<std::size_t>(bx)] + n / 2) / n);
                p[bx] =
                    static_cast<std::uint8_t>((cover[static_cast<std::size_t>(bx)] + n / 2) / n);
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

// q = a I + b at full scale, a and b the reduced means taken bilinearly.
void Spread(const TBitmap32& picture, const Planes& planes, std::int32_t scale,
            TBitmap32& coverage) {
    const std::int32_t width = picture.Width();
    std::vector<Tap> columns(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = TapAt(x, scale, planes.Width);
    }
    ForEachRowChunk(width, picture.Height(), [&](std::int32_t first, std::int32_t last) {
        std::vector<float> rowA(static_cast<std::size_t>(planes.Width));
        std::vector<float> rowB(static_cast<std::size_t>(planes.Width));
        for (std::int32_t y = first; y < last; ++y) {
            const Tap tap = TapAt(y, scale, planes.Height);
            const float* a0 = planes.MeanA.data() + planes.Offset(tap.Low);
            const float* a1 = planes.MeanA.data() + planes.Offset(tap.High);
            const float* b0 = planes.MeanB.data() + planes.Offset(tap.Low);
            const float* b1 = planes.MeanB.data() + planes.Offset(tap.High);
            for (std::size_t i = 0; i < rowA.size(); ++i) {
                rowA[i] = a0[i] + (a1[i] - a0[i]) * tap.Weight;
                rowB[i] = b0[i] + (b1[i] - b0[i]) * tap.Weight;
            }
            const TColor32* in = picture.ScanLine(y);
            TColor32* out = coverage.ScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                const Tap& c = columns[static_cast<std::size_t>(x)];
                const float a = rowA[static_cast<std::size_t>(c.Low)] +
                                (rowA[static_cast<std::size_t>(c.High)] -
                                 rowA[static_cast<std::size_t>(c.Low)]) *
                                    c.Weight;
                const float b = rowB[static_cast<std::size_t>(c.Low)] +
                                (rowB[static_cast<std::size_t>(c.High)] -
                                 rowB[static_cast<std::size_t>(c.Low)]) *
                                    c.Weight;
                out[x] = GreyPixel(LevelOf(a * static_cast<float>(GuideOf(in[x])) + b), 255);
            }
        }
    });
}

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
    // Large windows work on a reduced picture (the fast guided filter of He and Sun, 2015): a
    // and b vary slowly, so their means are spread back over the full picture bilinearly and
    // only q = a I + b is taken at full scale. Windows stay four to seven reduced pixels from
    // their centre.
    const std::int32_t scale = std::max(1, radius / 4);
    const std::int32_t reduced = (radius + scale / 2) / scale;
    Planes planes;
    planes.Width = (picture.Width() + scale - 1) / scale;
    planes.Height = (picture.Height() + scale - 1) / scale;
    const std::size_t count = static_cast<std::size_t>(planes.Width) * planes.Height;
    try {
        planes.Guide.resize(count);
        planes.Input.resize(count);
        if (scale > 1) {
            planes.MeanA.resize(count);
            planes.MeanB.resize(count);
        }
    } catch (const std::bad_alloc&) {
        throw EngineError("Can't allocate the DIB handle");
    }
    const auto stopped = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    Reduce(picture, coverage, scale, planes);
    if (scale == 1) {
        planes.Coverage = &coverage;
    }
    // Each band is one chunk of ForEachRowChunk: its "row width" makes every chunk one row.
    const std::int32_t bandRows = std::max(MinBandRows, 8 * reduced);
    const std::int32_t bands = (planes.Height + bandRows - 1) / bandRows;
    constexpr std::int32_t OneBandPerChunk = 1 << 20;
    ForEachRowChunk(OneBandPerChunk, bands, [&](std::int32_t firstBand, std::int32_t lastBand) {
        for (std::int32_t band = firstBand; band < lastBand && !stopped(); ++band) {
            Band work(planes, reduced);
            work.Run(band * bandRows, std::min(planes.Height, (band + 1) * bandRows));
        }
    });
    if (scale > 1 && !stopped()) {
        Spread(picture, planes, scale, coverage);
    }
}

} // namespace tintavo
