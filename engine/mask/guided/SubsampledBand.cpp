// The subsampled band of the edge refinement (radii from 4 on): the windows' statistics on the
// reduced picture, their means spread back over the full picture bilinearly.

#include "engine/core/ParallelRows.h"
#include "engine/mask/guided/GuidedParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tintavo::guided {

namespace {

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
        const std::int32_t* wi = winI_.data();
        const std::int32_t* wp = winP_.data();
        const std::int32_t* wii = winII_.data();
        const std::int32_t* wip = winIP_.data();
        const float* invColumns = invColumns_.data();
        for (std::int32_t x = 0; x < width_; ++x) {
            const WindowFit fit = FitWindow(wi[x], wp[x], wii[x], wip[x], invRows * invColumns[x]);
            a[x] = fit.A;
            b[x] = fit.B;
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

} // namespace

void RunBand(Planes& planes, std::int32_t radius, std::int32_t first, std::int32_t last) {
    Band work(planes, radius);
    work.Run(first, last);
}

inline const WideRows::Row& WideRows::At(std::int32_t y) {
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

// The taps of every column of a picture `width` wide over the reduced planes.
std::vector<Tap> ColumnTaps(std::int32_t width, std::int32_t scale, const Planes& planes) {
    std::vector<Tap> columns(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = TapAt(x, scale, planes.Width);
    }
    return columns;
}

void Spreader::Row(std::int32_t y, const TColor32* in, TColor32* out) {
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

inline void Spreader::Span(std::int32_t from, std::int32_t to, const WideRows::Row& low,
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

} // namespace tintavo::guided
