// The band of the edge refinement at full scale, for radii 1 to 3.

#include "engine/guided/GuidedParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tintavo::guided {

namespace {

// Sums over a window of 2r + 1 columns clipped to the row, of `in` into `out`, for columns from
// to to - 1 only: the columns inside a radius of both ends several at once, the few near the ends
// one at a time, each sum added up in one fixed order whatever the span, so that it is the same
// to the last bit in floating point too.
template <typename T>
void WindowSumsSpan(const T* __restrict in, T* __restrict out, std::int32_t width, std::int32_t r,
                    std::int32_t from, std::int32_t to) {
    const std::int32_t inner = std::max(r, width - r);
    for (std::int32_t x = from; x < std::min(to, std::min(r, width)); ++x) {
        T sum = 0;
        for (std::int32_t i = 0; i <= std::min(width - 1, x + r); ++i) {
            sum += in[i];
        }
        out[x] = sum;
    }
    const std::int32_t first = std::max(from, r);
    const std::int32_t last = std::min(to, inner);
    for (std::int32_t x = first; x < last; ++x) {
        out[x] = in[x - r];
    }
    for (std::int32_t d = 1 - r; d <= r; ++d) {
        for (std::int32_t x = first; x < last; ++x) {
            out[x] += in[x + d];
        }
    }
    for (std::int32_t x = std::max(from, inner); x < to; ++x) {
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

} // namespace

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

namespace {

// The band at full scale, for the smallest radii (1 to 3), whose windows the reduced picture
// would make twice as wide as asked and whose edges it would blur past the object's. The
// guide's sums run down the columns (a row in, a row out: exact integers) and each window adds
// its few columns up; the second stage's single-precision sums add each window's rows and
// columns up in a fixed order, which running sums would not keep to the last bit.
//
// Most of a picture lies far from any edge of the mask, and is worked out without the sums, in
// blocks of BlockColumns: where no coverage lies within a radius, a = b = 0 (what
// the sums give there exactly); where none lies within two radii, q = 0. Where the coverage is
// full within two radii, q = 255 as the sums would make it: the windows' a is then the rounding
// of a covariance of nothing (under 0.03 over a variance and eps of at least 104) and b is 255
// within a tenth of a level, so a I + b + 0.5 lies above 255 and is clamped to it.
class FullScaleBand {
public:
    // With `picture` and `coverage`, each row's q goes straight into `coverage`, its means
    // kept no longer than the row; else the means go to the planes.
    FullScaleBand(Planes& planes, std::int32_t radius, const TBitmap32* picture = nullptr,
                  TBitmap32* coverage = nullptr)
        : planes_(planes), width_(planes.Width), height_(planes.Height), r_(radius),
          ringRows_(2 * radius + 1), blocks_((planes.Width + Block - 1) / Block), picture_(picture),
          coverage_(coverage) {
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
        near_.resize(static_cast<std::size_t>(blocks_));
        rowsNear_.resize(static_cast<std::size_t>(blocks_));
        spread_.resize(static_cast<std::size_t>(blocks_));
        sumsRows_.assign(static_cast<std::size_t>(blocks_),
                         std::numeric_limits<std::int32_t>::min());
        cleared_.assign(static_cast<std::size_t>(blocks_) * static_cast<std::size_t>(ringRows_), 0);
        invColumns_.resize(w);
        for (std::int32_t x = 0; x < width_; ++x) {
            invColumns_[static_cast<std::size_t>(x)] =
                1.0f / static_cast<float>(std::min(width_ - 1, x + r_) - std::max(0, x - r_) + 1);
        }
    }

    void Run(std::int32_t first, std::int32_t last) {
        const std::int32_t s0 = std::max(0, first - r_);
        const std::int32_t s1 = std::min(height_, last + r_);
        // Which blocks of each row of coverage hold a kept pixel, and which one short of full,
        // from two radii above the band to two below it.
        marksFrom_ = std::max(0, first - 2 * r_);
        const std::int32_t marksTo = std::min(height_, last + 2 * r_);
        marks_.assign(
            static_cast<std::size_t>(marksTo - marksFrom_) * static_cast<std::size_t>(blocks_), 0);
        for (std::int32_t y = marksFrom_; y < marksTo; ++y) {
            const std::uint8_t* p = planes_.InputRow(y);
            std::uint8_t* marks =
                marks_.data() + static_cast<std::size_t>(y - marksFrom_) * blocks_;
            // Whole blocks eight bytes at a time, the last one a byte at a time.
            const std::int32_t whole = width_ / Block;
            for (std::int32_t block = 0; block < whole; ++block) {
                std::uint64_t any = 0;
                std::uint64_t all = ~std::uint64_t{0};
                for (std::int32_t x = block * Block; x < (block + 1) * Block; x += 8) {
                    std::uint64_t word = 0;
                    std::memcpy(&word, p + x, sizeof word);
                    any |= word;
                    all &= word;
                }
                marks[block] = static_cast<std::uint8_t>((any != 0 ? Kept : 0) |
                                                         (all != ~std::uint64_t{0} ? Short : 0));
            }
            if (whole < blocks_) {
                std::uint8_t any = 0;
                std::uint8_t all = 0xFF;
                for (std::int32_t x = whole * Block; x < width_; ++x) {
                    any |= p[x];
                    all &= p[x];
                }
                marks[whole] =
                    static_cast<std::uint8_t>((any != 0 ? Kept : 0) | (all != 0xFF ? Short : 0));
            }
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
    static constexpr std::int32_t Block = BlockColumns;
    // A block's marks: a kept pixel in it, a pixel short of full coverage in it.
    static constexpr std::uint8_t Kept = 1;
    static constexpr std::uint8_t Short = 2;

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

    // The marks of the coverage within `radius` rows of y, block by block, each block's
    // with its neighbours' (a radius is far less than a block wide): into near_, and their
    // union returned.
    std::uint8_t Near(std::int32_t y, std::int32_t radius) {
        const std::int32_t top = std::max(0, y - radius);
        const std::int32_t bottom = std::min(height_ - 1, y + radius);
        const std::int32_t blocks = blocks_;
        std::uint8_t* __restrict rows = rowsNear_.data();
        std::uint8_t* __restrict near = near_.data();
        std::copy_n(marks_.data() + static_cast<std::size_t>(top - marksFrom_) * blocks, blocks,
                    rows);
        for (std::int32_t row = top + 1; row <= bottom; ++row) {
            const std::uint8_t* marks =
                marks_.data() + static_cast<std::size_t>(row - marksFrom_) * blocks;
            for (std::int32_t block = 0; block < blocks; ++block) {
                rows[block] |= marks[block];
            }
        }
        std::uint8_t all = 0;
        for (std::int32_t block = 0; block < blocks; ++block) {
            all |= rows[block];
        }
        near[0] = static_cast<std::uint8_t>(rows[0] | (blocks > 1 ? rows[1] : 0));
        for (std::int32_t block = 1; block + 1 < blocks; ++block) {
            near[block] =
                static_cast<std::uint8_t>(rows[block - 1] | rows[block] | rows[block + 1]);
        }
        if (blocks > 1) {
            near[blocks - 1] = static_cast<std::uint8_t>(rows[blocks - 2] | rows[blocks - 1]);
        }
        return all;
    }

    // The column sums of rows y - radius to y + radius (clipped) in the blocks next to the
    // ones whose a and b are worked out (which the windows there reach), moved down a row
    // where they hold row y - 1's (a row in below, one out above), else added up afresh.
    void ColumnSums(std::int32_t y) {
        const std::int32_t top = std::max(0, y - r_);
        const std::int32_t bottom = std::min(height_ - 1, y + r_);
        const auto sum = [&]<int Sign>(std::int32_t row, std::int32_t from, std::int32_t to) {
            SumGuideRow<Sign>(Guide(row) + from, planes_.InputRow(row) + from, colI_.data() + from,
                              colP_.data() + from, colII_.data() + from, colIP_.data() + from,
                              to - from);
        };
        for (std::int32_t block = 0; block < blocks_;) {
            const auto needed = [&](std::int32_t k) {
                return ((k > 0 ? near_[static_cast<std::size_t>(k - 1)] : 0) |
                        near_[static_cast<std::size_t>(k)] |
                        (k + 1 < blocks_ ? near_[static_cast<std::size_t>(k + 1)] : 0)) &
                       Kept;
            };
            if (needed(block) == 0) {
                ++block;
                continue;
            }
            const bool moving = sumsRows_[static_cast<std::size_t>(block)] == y - 1;
            const std::int32_t first = block;
            while (block < blocks_ && needed(block) != 0 &&
                   (sumsRows_[static_cast<std::size_t>(block)] == y - 1) == moving) {
                sumsRows_[static_cast<std::size_t>(block)] = y;
                ++block;
            }
            const std::int32_t from = first * Block;
            const std::int32_t to = std::min(width_, block * Block);
            if (moving) {
                if (y + r_ < height_) {
                    sum.template operator()<1>(y + r_, from, to);
                }
                if (y - r_ - 1 >= 0) {
                    sum.template operator()<-1>(y - r_ - 1, from, to);
                }
            } else {
                sum.template operator()<0>(top, from, to);
                for (std::int32_t row = top + 1; row <= bottom; ++row) {
                    sum.template operator()<1>(row, from, to);
                }
            }
        }
    }

    std::uint8_t* ClearedRow(std::int32_t y) {
        return cleared_.data() + static_cast<std::size_t>(y % ringRows_) * blocks_;
    }

    // a = b = 0 in blocks first to last - 1 of row y, written only where the ring's row does
    // not hold them yet: far from the mask they stay so row after row.
    void Clear(std::int32_t y, std::int32_t first, std::int32_t last) {
        std::uint8_t* cleared = ClearedRow(y);
        float* a = RingA(y);
        float* b = RingB(y);
        for (std::int32_t block = first; block < last; ++block) {
            if (cleared[block] == 0) {
                const std::int32_t from = block * Block;
                const std::int32_t to = std::min(width_, from + Block);
                std::fill(a + from, a + to, 0.0f);
                std::fill(b + from, b + to, 0.0f);
                cleared[block] = 1;
            }
        }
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
        if ((Near(y, r_) & Kept) == 0) {
            Clear(y, 0, blocks_);
            return;
        }
        const std::int32_t top = std::max(0, y - r_);
        const std::int32_t bottom = std::min(height_ - 1, y + r_);
        ColumnSums(y);
        const float invRows = 1.0f / static_cast<float>(bottom - top + 1);
        std::uint8_t* cleared = ClearedRow(y);
        for (std::int32_t block = 0; block < blocks_;) {
            const std::int32_t first = block;
            const std::int32_t from = block * Block;
            const bool kept = (near_[static_cast<std::size_t>(block)] & Kept) != 0;
            while (block < blocks_ &&
                   ((near_[static_cast<std::size_t>(block)] & Kept) != 0) == kept) {
                ++block;
            }
            const std::int32_t to = std::min(width, block * Block);
            if (!kept) {
                Clear(y, first, block);
                continue;
            }
            std::fill(cleared + first, cleared + block, std::uint8_t{0});
            WindowSumsSpan(colI_.data(), winI_.data(), width, r_, from, to);
            WindowSumsSpan(colP_.data(), winP_.data(), width, r_, from, to);
            WindowSumsSpan(colII_.data(), winII_.data(), width, r_, from, to);
            WindowSumsSpan(colIP_.data(), winIP_.data(), width, r_, from, to);
            Coefficients(from, to, invRows, a, b);
        }
    }

    // a and b from the window sums, for columns from to to - 1.
    void Coefficients(std::int32_t from, std::int32_t to, float invRows, float* __restrict a,
                      float* __restrict b) const {
        constexpr float eps = static_cast<float>(Flatness * 255.0 * 255.0);
        const std::int32_t* wi = winI_.data();
        const std::int32_t* wp = winP_.data();
        const std::int32_t* wii = winII_.data();
        const std::int32_t* wip = winIP_.data();
        const float* invColumns = invColumns_.data();
        for (std::int32_t x = from; x < to; ++x) {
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
        TColor32* out = direct ? coverage_->ScanLine(y) : nullptr;
        // What each block takes; in the planes, for the spreading to come.
        std::uint8_t* kinds = direct ? spread_.data() : planes_.KindRow(y);
        if ((Near(y, 2 * r_) & Kept) == 0) {
            if (direct) {
                std::fill_n(out, width, 0xFF000000u); // q = 0, as spread
            } else {
                std::fill_n(kinds, blocks_, NoneCovered);
            }
            return;
        }
        const std::int32_t top = std::max(0, y - r_);
        const std::int32_t bottom = std::min(height_ - 1, y + r_);
        const float invRows = 1.0f / static_cast<float>(bottom - top + 1);
        for (std::int32_t block = 0; block < blocks_; ++block) {
            const std::uint8_t near = near_[static_cast<std::size_t>(block)];
            kinds[block] = (near & Kept) == 0    ? NoneCovered
                           : (near & Short) == 0 ? AllCovered
                                                 : FromMeans;
        }
        for (std::int32_t block = 0; block < blocks_;) {
            const std::int32_t from = block * Block;
            const std::uint8_t kind = kinds[block];
            while (block < blocks_ && kinds[block] == kind) {
                ++block;
            }
            const std::int32_t to = std::min(width, block * Block);
            if (kind != FromMeans) {
                if (direct) {
                    std::fill(out + from, out + to,
                              kind == NoneCovered ? 0xFF000000u : 0xFFFFFFFFu);
                }
                continue;
            }
            // The columns the windows of columns from to to - 1 reach.
            const std::int32_t low = std::max(0, from - r_);
            const std::int32_t high = std::min(width, to + r_);
            for (std::int32_t row = top; row <= bottom; ++row) {
                if (row == top) {
                    SumMeanRow<false>(RingA(row) + low, RingB(row) + low, colA_.data() + low,
                                      colB_.data() + low, high - low);
                } else {
                    SumMeanRow<true>(RingA(row) + low, RingB(row) + low, colA_.data() + low,
                                     colB_.data() + low, high - low);
                }
            }
            WindowSumsSpan(colA_.data(), meanA, width, r_, from, to);
            WindowSumsSpan(colB_.data(), meanB, width, r_, from, to);
            const float* invColumns = invColumns_.data();
            for (std::int32_t x = from; x < to; ++x) {
                const float inv = invRows * invColumns[x];
                meanA[x] *= inv;
                meanB[x] *= inv;
            }
            if (direct) {
                SpreadFullScale(meanA + from, meanB + from, picture_->ScanLine(y) + from,
                                out + from, to - from, q_.data());
            }
        }
    }

    Planes& planes_;
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t r_;
    std::int32_t ringRows_;
    std::int32_t blocks_;
    const TBitmap32* picture_;
    TBitmap32* coverage_;
    std::vector<float> rowA_, rowB_, q_;
    std::vector<std::uint8_t> guides_;
    std::vector<std::int32_t> guideRows_; // the row each of guides_'s holds, -1 for none
    std::int32_t marksFrom_ = 0;
    std::vector<std::uint8_t> marks_;    // Kept and Short, a row of blocks after another
    std::vector<std::uint8_t> rowsNear_; // the marks of Near's rows, before the neighbours'
    std::vector<std::uint8_t> near_;
    std::vector<std::uint8_t> spread_;
    std::vector<std::uint8_t> cleared_; // per ring row and block: a and b are 0 there
    // Per block, the row whose windows the column sums hold (exact integers, so they can move
    // row by row), none before any: not -1, which row 0 would take for the row above it and
    // move down from.
    std::vector<std::int32_t> sumsRows_;
    std::vector<std::int32_t> colI_, colP_, colII_, colIP_;
    std::vector<std::int32_t> winI_, winP_, winII_, winIP_;
    std::vector<float> ringA_, ringB_;
    std::vector<float> colA_, colB_;
    std::vector<float> invColumns_;
};

} // namespace

void RunFullScaleBand(Planes& planes, std::int32_t radius, std::int32_t first, std::int32_t last,
                      const TBitmap32* picture, TBitmap32* coverage) {
    FullScaleBand work(planes, radius, picture, coverage);
    work.Run(first, last);
}

} // namespace tintavo::guided
