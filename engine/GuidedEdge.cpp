#include "engine/GuidedEdge.h"

#include "engine/EngineError.h"
#include "engine/ParallelRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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

// GuideOf's weights.
constexpr float LumaRed = 54.0f / 256.0f;
constexpr float LumaGreen = 183.0f / 256.0f;
constexpr float LumaBlue = 19.0f / 256.0f;

// The planes the bands share, at the reduced scale the filter works at: the guide and the
// coverage a byte a pixel, then the mean a and b, to be spread over the full picture.
struct Planes {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Left uninitialised: every element is written before it is read, and a first pass over
    // fresh memory to clear it would cost as much as a stage of the filter.
    std::unique_ptr<std::uint8_t[]> Guide;
    std::unique_ptr<std::uint8_t[]> Input;
    std::unique_ptr<float[]> MeanA;
    std::unique_ptr<float[]> MeanB;

    const std::uint8_t* GuideRow(std::int32_t y) const { return Guide.get() + Offset(y); }
    const std::uint8_t* InputRow(std::int32_t y) const { return Input.get() + Offset(y); }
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
        float* meanA = planes_.MeanA.get() + planes_.Offset(y);
        float* meanB = planes_.MeanB.get() + planes_.Offset(y);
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
            std::uint8_t* g = planes.Guide.get() + planes.Offset(by);
            std::uint8_t* p = planes.Input.get() + planes.Offset(by);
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
    WideRows(const Planes& planes, const std::vector<Tap>& columns)
        : planes_(planes), columns_(columns) {
        for (auto& row : rows_) {
            row.A.resize(columns.size());
            row.B.resize(columns.size());
        }
    }

    struct Row {
        std::int32_t Reduced = -1;
        std::vector<float> A;
        std::vector<float> B;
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
        const float* a = planes_.MeanA.get() + planes_.Offset(y);
        const float* b = planes_.MeanB.get() + planes_.Offset(y);
        for (std::size_t x = 0; x < columns_.size(); ++x) {
            const Tap& c = columns_[x];
            const auto low = static_cast<std::size_t>(c.Low);
            const auto high = static_cast<std::size_t>(c.High);
            row.A[x] = a[low] + (a[high] - a[low]) * c.Weight;
            row.B[x] = b[low] + (b[high] - b[low]) * c.Weight;
        }
        return row;
    }

private:
    const Planes& planes_;
    const std::vector<Tap>& columns_;
    std::array<Row, 2> rows_;
    int next_ = 0;
};

// q = a I + b at full scale, a and b the reduced means taken bilinearly.
void Spread(const TBitmap32& picture, const Planes& planes, std::int32_t scale,
            TBitmap32& coverage) {
    const std::int32_t width = picture.Width();
    std::vector<Tap> columns(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = TapAt(x, scale, planes.Width);
    }
    // Chunks of several reduced rows, so that each spreads few rows twice.
    const std::int32_t rowsPerUnit = 8 * scale;
    const std::int32_t units = (picture.Height() + rowsPerUnit - 1) / rowsPerUnit;
    ForEachRowChunk(
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{width} * rowsPerUnit,
                                                         std::numeric_limits<std::int32_t>::max())),
        units, [&](std::int32_t firstUnit, std::int32_t lastUnit) {
            WideRows wide(planes, columns);
            std::vector<float> q(static_cast<std::size_t>(width));
            const std::int32_t last = std::min(picture.Height(), lastUnit * rowsPerUnit);
            // The width held here: a pixel stored through `out` might otherwise be the width
            // itself to the compiler, which would then take the loops one pixel at a time.
            const std::int32_t pixels = width;
            for (std::int32_t y = firstUnit * rowsPerUnit; y < last; ++y) {
                const Tap tap = TapAt(y, scale, planes.Height);
                const WideRows::Row& low = wide.At(tap.Low);
                const WideRows::Row& high = wide.At(tap.High);
                const float w = tap.Weight;
                const TColor32* in = picture.ScanLine(y);
                const float* a0 = low.A.data();
                const float* a1 = high.A.data();
                const float* b0 = low.B.data();
                const float* b1 = high.B.data();
                float* qs = q.data();
                for (std::int32_t x = 0; x < pixels; ++x) {
                    const float a = a0[x] + (a1[x] - a0[x]) * w;
                    const float b = b0[x] + (b1[x] - b0[x]) * w;
                    // The guide's luma in floating point, for the loop to run several pixels at
                    // once.
                    const TColor32 col = in[x];
                    const float guide = static_cast<float>((col >> 16) & 0xFFu) * LumaRed +
                                        static_cast<float>((col >> 8) & 0xFFu) * LumaGreen +
                                        static_cast<float>(col & 0xFFu) * LumaBlue;
                    qs[x] = std::clamp(a * guide + b + 0.5f, 0.0f, 255.0f);
                }
                TColor32* out = coverage.ScanLine(y);
                for (std::int32_t x = 0; x < pixels; ++x) {
                    const auto level = static_cast<std::uint32_t>(static_cast<std::int32_t>(qs[x]));
                    out[x] = 0xFF000000u | level << 16 | level << 8 | level;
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
    // The windows' statistics are taken on a reduced picture (the fast guided filter of He and
    // Sun, 2015): a and b vary slowly, so their means are spread back over the full picture
    // bilinearly and only q = a I + b is taken at full scale. Windows stay one to three reduced
    // pixels from their centre; the picture is always at least halved, which keeps the cost
    // about the same at every radius.
    const std::int32_t scale = std::max(2, radius / 2);
    const std::int32_t reduced = std::max(1, (radius + scale / 2) / scale);
    Planes planes;
    planes.Width = (picture.Width() + scale - 1) / scale;
    planes.Height = (picture.Height() + scale - 1) / scale;
    const std::size_t count = static_cast<std::size_t>(planes.Width) * planes.Height;
    try {
        planes.Guide = std::make_unique_for_overwrite<std::uint8_t[]>(count);
        planes.Input = std::make_unique_for_overwrite<std::uint8_t[]>(count);
        planes.MeanA = std::make_unique_for_overwrite<float[]>(count);
        planes.MeanB = std::make_unique_for_overwrite<float[]>(count);
    } catch (const std::bad_alloc&) {
        throw EngineError("Can't allocate the DIB handle");
    }
    const auto stopped = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    Reduce(picture, coverage, scale, planes);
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
    if (!stopped()) {
        Spread(picture, planes, scale, coverage);
    }
}

} // namespace tintavo
