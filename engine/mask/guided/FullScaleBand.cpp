// The edge refinement at full scale, for radii 1 to 3, row by row.

#include "engine/mask/guided/GuidedParts.h"

#include "engine/core/ParallelRows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tintavo::guided {

namespace {

// The picture's rows are worked in blocks of this many columns, at least two of the largest
// radius, so that a block's neighbours hold all its windows reach: most of a picture lies far
// from any edge of the mask, and its blocks are worked out without the sums.
constexpr std::int32_t Block = 16;
static_assert(Block >= 2 * MaxFullScaleRadius);

// A block's marks in a row of coverage: a kept pixel in it, a pixel short of full coverage.
constexpr std::uint8_t Kept = 1;
constexpr std::uint8_t Short = 2;

// What a block of a row made takes: q from the means, or q = 0 or 255 straight.
constexpr std::uint8_t FromMeans = 0;
constexpr std::uint8_t NoneCovered = 1;
constexpr std::uint8_t AllCovered = 2;

// a and b in fixed point. |a| = |cov| / (var + eps) <= sqrt(var) 127.5 / (var + eps), at most
// 127.5 / (2 sqrt(eps)), about 6.3; |b| <= 255 (1 + |a|), under 1900. Summed over at most
// (2 * 3 + 1)^2 = 49 windows: 6.3 * 2^20 * 49 and 1900 * 2^13 * 49 both fit 31 bits. a's step
// (1e-6) times a guide of 255 and b's (1.2e-4) are far below the half level q is rounded to.
constexpr float AUnits = 1 << 20;
constexpr float BUnits = 1 << 13;
static_assert((2 * MaxFullScaleRadius + 1) * (2 * MaxFullScaleRadius + 1) <= 49);

// Window sums of 2r + 1 columns clipped to the row, of each of the N rows `in` into `out`, for
// columns from to to - 1: one column in and one out a pixel, exact in integers wherever the
// span starts. The N sums are kept in locals apart, for their additions to run side by side.
template <std::size_t N> struct RowSums {
    std::array<const std::int32_t*, N> In;
    std::array<std::int32_t*, N> Out;
};

// The sums of the window around column `from` (clipped to the row) of each of the N rows.
template <std::size_t N>
std::array<std::int32_t, 4> FirstWindowSums(const RowSums<N>& rows, std::int32_t width,
                                            std::int32_t r, std::int32_t from) {
    std::array<std::int32_t, 4> sums{};
    for (std::int32_t i = std::max(0, from - r); i <= std::min(width - 1, from + r); ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            sums[k] += rows.In[k][i];
        }
    }
    return sums;
}

template <std::size_t N>
void RowWindowSums(const RowSums<N>& rows, std::int32_t width, std::int32_t r, std::int32_t from,
                   std::int32_t to) {
    static_assert(N == 2 || N == 4);
    const std::int32_t* __restrict in0 = rows.In[0];
    const std::int32_t* __restrict in1 = rows.In[1];
    const std::int32_t* __restrict in2 = rows.In[N - 2];
    const std::int32_t* __restrict in3 = rows.In[N - 1];
    std::int32_t* __restrict out0 = rows.Out[0];
    std::int32_t* __restrict out1 = rows.Out[1];
    std::int32_t* __restrict out2 = rows.Out[N - 2];
    std::int32_t* __restrict out3 = rows.Out[N - 1];
    const std::array<std::int32_t, 4> first = FirstWindowSums(rows, width, r, from);
    std::int32_t s0 = first[0], s1 = first[1], s2 = first[2], s3 = first[3];
    const auto put = [&](std::int32_t x) {
        out0[x] = s0;
        out1[x] = s1;
        if constexpr (N == 4) {
            out2[x] = s2;
            out3[x] = s3;
        }
    };
    const auto add = [&](std::int32_t i, std::int32_t sign) {
        s0 += sign * in0[i];
        s1 += sign * in1[i];
        if constexpr (N == 4) {
            s2 += sign * in2[i];
            s3 += sign * in3[i];
        }
    };
    // The columns whose window is cut by an end of the row, then those inside.
    const auto clipped = [&](std::int32_t x) {
        put(x);
        if (x + r + 1 < width) {
            add(x + r + 1, 1);
        }
        if (x - r >= 0) {
            add(x - r, -1);
        }
    };
    std::int32_t x = from;
    for (; x < to && x < r; ++x) {
        clipped(x);
    }
    const std::int32_t inner = std::min(to, width - r - 1);
    for (; x < inner; ++x) {
        put(x);
        s0 += in0[x + r + 1] - in0[x - r];
        s1 += in1[x + r + 1] - in1[x - r];
        if constexpr (N == 4) {
            s2 += in2[x + r + 1] - in2[x - r];
            s3 += in3[x + r + 1] - in3[x - r];
        }
    }
    for (; x < to; ++x) {
        clipped(x);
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

// A row of a and b as (Sign 0), into (1) or out of (-1) their column sums.
template <int Sign>
void SumCoefficientRow(const std::int32_t* __restrict a, const std::int32_t* __restrict b,
                       std::int32_t* __restrict sumA, std::int32_t* __restrict sumB,
                       std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        if constexpr (Sign == 0) {
            sumA[x] = a[x];
            sumB[x] = b[x];
        } else {
            sumA[x] += Sign * a[x];
            sumB[x] += Sign * b[x];
        }
    }
}

std::vector<std::int32_t> Ints(std::size_t count) {
    return std::vector<std::int32_t>(count);
}

} // namespace

// The rings hold the rows the next rows need, rows being made before more are pushed: the
// samples from the row leaving the next first-stage row's windows to the last pushed (2r + 3
// rows), the marks two radii either side of the next row made (4r + 4), and a and b from the
// row leaving the next made row's windows to the last first-stage row (3r + 4: the last Push
// works out the first stage down to the last row, 2r rows below the first row not made).
//
// Where no coverage lies within a radius, a = b = 0 (what the sums give there exactly); where
// none lies within two radii, q = 0. Where the coverage is full within two radii, q = 255 as
// the sums would make it: a is then the rounding of a covariance of nothing (under 0.03 over
// a variance and eps of at least 104) and b is 255 within a tenth of a level, so a I + b + 0.5
// lies above 255 and is clamped to it.
struct FullScaleFilter::Work {
    Work(std::int32_t width, std::int32_t height, std::int32_t radius, std::int32_t first,
         bool rowsHeld)
        : RowsHeld(rowsHeld), Width(width), Height(height), R(radius),
          Blocks((width + Block - 1) / Block), First(first),
          Pushed(std::max(0, first - 2 * radius)), Stage1(std::max(0, first - radius)), Made(first),
          SampleRows(2 * radius + 3), MarkRows(4 * radius + 4), CoefficientRows(3 * radius + 4) {
        const auto w = static_cast<std::size_t>(width);
        const auto blocks = static_cast<std::size_t>(Blocks);
        Guide.resize(w * static_cast<std::size_t>(SampleRows));
        Input.resize(w * static_cast<std::size_t>(SampleRows));
        const auto slots = static_cast<std::size_t>(SampleRows);
        Pictures.resize(slots);
        Inputs.resize(slots);
        GuideRows.assign(slots, -1);
        Marks.resize(blocks * static_cast<std::size_t>(MarkRows));
        A = Ints(w * static_cast<std::size_t>(CoefficientRows));
        B = Ints(w * static_cast<std::size_t>(CoefficientRows));
        Cleared.assign(blocks * static_cast<std::size_t>(CoefficientRows), 0);
        for (auto* sums : {&ColI, &ColP, &ColII, &ColIP, &WinI, &WinP, &WinII, &WinIP, &ColA, &ColB,
                           &WinA, &WinB}) {
            *sums = Ints(w);
        }
        Q.resize(w);
        InvColumns.resize(w);
        for (std::int32_t x = 0; x < width; ++x) {
            InvColumns[static_cast<std::size_t>(x)] =
                1.0f / static_cast<float>(std::min(width - 1, x + R) - std::max(0, x - R) + 1);
        }
        RowsNear.resize(blocks);
        Near.resize(blocks);
        Kinds.resize(blocks);
        // No row's sums held yet: not -1, which row 0 would take for the row above it.
        Sums1Rows.assign(blocks, std::numeric_limits<std::int32_t>::min());
        Sums2Rows.assign(blocks, std::numeric_limits<std::int32_t>::min());
    }

    std::int32_t Ready() const {
        if (Pushed == Height) {
            return Height;
        }
        return std::max(First, Pushed - 2 * R);
    }

    // The guide of row y, made from the picture's row the first time it is asked for: rows
    // far from any coverage need none.
    const std::uint8_t* GuideRow(std::int32_t y) {
        const auto slot = static_cast<std::size_t>(y % SampleRows);
        std::uint8_t* row = Guide.data() + slot * static_cast<std::size_t>(Width);
        if (GuideRows[slot] != y) {
            guided::GuideRow(Pictures[slot], row, Width);
            GuideRows[slot] = y;
        }
        return row;
    }
    const std::uint8_t* InputRow(std::int32_t y) const {
        return Inputs[static_cast<std::size_t>(y % SampleRows)];
    }
    std::uint8_t* MarkRow(std::int32_t y) {
        return Marks.data() + static_cast<std::size_t>(y % MarkRows) * Blocks;
    }
    std::int32_t* RowA(std::int32_t y) {
        return A.data() + static_cast<std::size_t>(y % CoefficientRows) * Width;
    }
    std::int32_t* RowB(std::int32_t y) {
        return B.data() + static_cast<std::size_t>(y % CoefficientRows) * Width;
    }
    std::uint8_t* ClearedRow(std::int32_t y) {
        return Cleared.data() + static_cast<std::size_t>(y % CoefficientRows) * Blocks;
    }

    // The row Pushed's coverage: `levels` held, or a row of the ring to copy it into.
    template <typename Fill> void Push(const TColor32* picture, const Fill& fill) {
        if (Made < Ready()) {
            throw EngineError("The edge refinement's rows were not made before more came");
        }
        const std::int32_t y = Pushed;
        const auto slot = static_cast<std::size_t>(y % SampleRows);
        Pictures[slot] = picture;
        Inputs[slot] = fill(Input.data() + slot * static_cast<std::size_t>(Width));
        if (!RowsHeld) {
            GuideRow(y); // while the picture's row is at hand
        }
        MarkBlocks(Inputs[slot], MarkRow(y));
        ++Pushed;
        while (Stage1 < Height && std::min(Height - 1, Stage1 + R) < Pushed) {
            FirstStage(Stage1);
            ++Stage1;
        }
    }

    // Which blocks of a row of coverage hold a kept pixel, and which one short of full.
    void MarkBlocks(const std::uint8_t* p, std::uint8_t* marks) const {
        // Whole blocks eight bytes at a time, the last one a byte at a time.
        const std::int32_t whole = Width / Block;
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
        if (whole < Blocks) {
            std::uint8_t any = 0;
            std::uint8_t all = 0xFF;
            for (std::int32_t x = whole * Block; x < Width; ++x) {
                any |= p[x];
                all &= p[x];
            }
            marks[whole] =
                static_cast<std::uint8_t>((any != 0 ? Kept : 0) | (all != 0xFF ? Short : 0));
        }
    }

    // The marks of the coverage within `radius` rows of y, block by block, each block's with
    // its neighbours' (a radius is far less than a block wide): into Near, their union returned.
    std::uint8_t NearMarks(std::int32_t y, std::int32_t radius) {
        const std::int32_t top = std::max(0, y - radius);
        const std::int32_t bottom = std::min(Height - 1, y + radius);
        const std::int32_t blocks = Blocks;
        std::uint8_t* __restrict rows = RowsNear.data();
        std::uint8_t* __restrict near = Near.data();
        std::copy_n(MarkRow(top), blocks, rows);
        for (std::int32_t row = top + 1; row <= bottom; ++row) {
            const std::uint8_t* marks = MarkRow(row);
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

    // Calls sums(from, to, moving) for each run of blocks that `needed` picks, next to one
    // another and whose column sums in `rows` hold row y - 1 (moving) or not (made afresh);
    // their rows become y.
    template <typename Needed, typename Sums>
    void ForSumRuns(std::vector<std::int32_t>& rows, std::int32_t y, const Needed& needed,
                    const Sums& sums) {
        for (std::int32_t block = 0; block < Blocks;) {
            if (!needed(block)) {
                ++block;
                continue;
            }
            const bool moving = rows[static_cast<std::size_t>(block)] == y - 1;
            const std::int32_t first = block;
            while (block < Blocks && needed(block) &&
                   (rows[static_cast<std::size_t>(block)] == y - 1) == moving) {
                rows[static_cast<std::size_t>(block)] = y;
                ++block;
            }
            sums(first * Block, std::min(Width, block * Block), moving);
        }
    }

    // The column sums of rows y - R to y + R (clipped) over columns from..to - 1: moved by a row
    // from y - 1's when `moving`, else made afresh. `sum.operator()<Sign>(row, from, to)` starts
    // the sums with a row (0), adds one (1) or takes one away (-1).
    template <typename Sum>
    void SumWindow(const Sum& sum, std::int32_t y, std::int32_t from, std::int32_t to,
                   bool moving) const {
        if (moving) {
            if (y + R < Height) {
                sum.template operator()<1>(y + R, from, to);
            }
            if (y - R - 1 >= 0) {
                sum.template operator()<-1>(y - R - 1, from, to);
            }
            return;
        }
        const std::int32_t top = std::max(0, y - R);
        sum.template operator()<0>(top, from, to);
        for (std::int32_t row = top + 1; row <= std::min(Height - 1, y + R); ++row) {
            sum.template operator()<1>(row, from, to);
        }
    }

    // The column sums of the samples of rows y - R to y + R (clipped) in the blocks next to
    // the ones whose a and b are worked out, which their windows reach.
    void GuideColumnSums(std::int32_t y) {
        const auto sum = [&]<int Sign>(std::int32_t row, std::int32_t from, std::int32_t to) {
            SumGuideRow<Sign>(GuideRow(row) + from, InputRow(row) + from, ColI.data() + from,
                              ColP.data() + from, ColII.data() + from, ColIP.data() + from,
                              to - from);
        };
        const auto needed = [&](std::int32_t k) {
            return (((k > 0 ? Near[static_cast<std::size_t>(k - 1)] : 0) |
                     Near[static_cast<std::size_t>(k)] |
                     (k + 1 < Blocks ? Near[static_cast<std::size_t>(k + 1)] : 0)) &
                    Kept) != 0;
        };
        ForSumRuns(Sums1Rows, y, needed, [&](std::int32_t from, std::int32_t to, bool moving) {
            SumWindow(sum, y, from, to, moving);
        });
    }

    // a = b = 0 in blocks first to last - 1 of row y, written only where the ring's row does
    // not hold them yet: far from the mask they stay so row after row.
    void Clear(std::int32_t y, std::int32_t first, std::int32_t last) {
        std::uint8_t* cleared = ClearedRow(y);
        std::int32_t* a = RowA(y);
        std::int32_t* b = RowB(y);
        for (std::int32_t block = first; block < last; ++block) {
            if (cleared[block] == 0) {
                const std::int32_t from = block * Block;
                const std::int32_t to = std::min(Width, from + Block);
                std::fill(a + from, a + to, 0);
                std::fill(b + from, b + to, 0);
                cleared[block] = 1;
            }
        }
    }

    // The a and b of the windows centred on row y.
    void FirstStage(std::int32_t y) {
        if ((NearMarks(y, R) & Kept) == 0) {
            Clear(y, 0, Blocks);
            return;
        }
        GuideColumnSums(y);
        const std::int32_t rows = std::min(Height - 1, y + R) - std::max(0, y - R) + 1;
        const float invRows = 1.0f / static_cast<float>(rows);
        std::uint8_t* cleared = ClearedRow(y);
        for (std::int32_t block = 0; block < Blocks;) {
            const std::int32_t first = block;
            const bool kept = (Near[static_cast<std::size_t>(block)] & Kept) != 0;
            while (block < Blocks &&
                   ((Near[static_cast<std::size_t>(block)] & Kept) != 0) == kept) {
                ++block;
            }
            if (!kept) {
                Clear(y, first, block);
                continue;
            }
            std::fill(cleared + first, cleared + block, std::uint8_t{0});
            const std::int32_t from = first * Block;
            const std::int32_t to = std::min(Width, block * Block);
            RowWindowSums<4>({{ColI.data(), ColP.data(), ColII.data(), ColIP.data()},
                              {WinI.data(), WinP.data(), WinII.data(), WinIP.data()}},
                             Width, R, from, to);
            Coefficients(from, to, invRows, RowA(y), RowB(y));
        }
    }

    // a and b from the window sums, for columns from to to - 1, in fixed point.
    void Coefficients(std::int32_t from, std::int32_t to, float invRows, std::int32_t* __restrict a,
                      std::int32_t* __restrict b) const {
        const std::int32_t* wi = WinI.data();
        const std::int32_t* wp = WinP.data();
        const std::int32_t* wii = WinII.data();
        const std::int32_t* wip = WinIP.data();
        const float* invColumns = InvColumns.data();
        for (std::int32_t x = from; x < to; ++x) {
            const WindowFit fit = FitWindow(wi[x], wp[x], wii[x], wip[x], invRows * invColumns[x]);
            a[x] = static_cast<std::int32_t>(fit.A * AUnits);
            b[x] = static_cast<std::int32_t>(fit.B * BUnits);
        }
    }

    // The column sums of a and b of rows y - R to y + R (clipped) in the blocks next to the
    // ones made from the means.
    void CoefficientColumnSums(std::int32_t y) {
        const auto sum = [&]<int Sign>(std::int32_t row, std::int32_t from, std::int32_t to) {
            SumCoefficientRow<Sign>(RowA(row) + from, RowB(row) + from, ColA.data() + from,
                                    ColB.data() + from, to - from);
        };
        const auto needed = [&](std::int32_t k) {
            return (k > 0 && Kinds[static_cast<std::size_t>(k - 1)] == FromMeans) ||
                   Kinds[static_cast<std::size_t>(k)] == FromMeans ||
                   (k + 1 < Blocks && Kinds[static_cast<std::size_t>(k + 1)] == FromMeans);
        };
        ForSumRuns(Sums2Rows, y, needed, [&](std::int32_t from, std::int32_t to, bool moving) {
            SumWindow(sum, y, from, to, moving);
        });
    }

    // Loops run to bounds held in locals: one stored through a pointer might otherwise be a
    // member to the compiler, which would then take them a pixel at a time.
    void Make(std::int32_t y, const TColor32* in, TColor32* out) {
        if (y < Made || y >= Ready()) {
            throw EngineError("The edge refinement's rows are not ready");
        }
        Made = y + 1;
        const std::int32_t width = Width;
        const std::int32_t blocks = Blocks;
        if ((NearMarks(y, 2 * R) & Kept) == 0) {
            std::fill_n(out, width, 0xFF000000u); // q = 0
            return;
        }
        for (std::int32_t block = 0; block < blocks; ++block) {
            const std::uint8_t near = Near[static_cast<std::size_t>(block)];
            Kinds[static_cast<std::size_t>(block)] = (near & Kept) == 0    ? NoneCovered
                                                     : (near & Short) == 0 ? AllCovered
                                                                           : FromMeans;
        }
        CoefficientColumnSums(y);
        const std::int32_t rows = std::min(Height - 1, y + R) - std::max(0, y - R) + 1;
        const float invRows = 1.0f / static_cast<float>(rows);
        for (std::int32_t block = 0; block < blocks;) {
            const std::int32_t from = block * Block;
            const std::uint8_t kind = Kinds[static_cast<std::size_t>(block)];
            while (block < blocks && Kinds[static_cast<std::size_t>(block)] == kind) {
                ++block;
            }
            const std::int32_t to = std::min(width, block * Block);
            if (kind != FromMeans) {
                std::fill(out + from, out + to, kind == NoneCovered ? 0xFF000000u : 0xFFFFFFFFu);
                continue;
            }
            RowWindowSums<2>({{ColA.data(), ColB.data()}, {WinA.data(), WinB.data()}}, width, R,
                             from, to);
            Spread(from, to, invRows, in, out);
        }
    }

    // q = mean a I + mean b for columns from to to - 1, GreyPixel(q, 255) into `out`.
    void Spread(std::int32_t from, std::int32_t to, float invRows, const TColor32* __restrict in,
                TColor32* __restrict out) {
        const std::int32_t* sumA = WinA.data();
        const std::int32_t* sumB = WinB.data();
        const float* invColumns = InvColumns.data();
        float* q = Q.data();
        const float toA = invRows / AUnits;
        const float toB = invRows / BUnits;
        for (std::int32_t x = from; x < to; ++x) {
            const TColor32 col = in[x];
            const float guide = static_cast<float>((col >> 16) & 0xFFu) * LumaRed +
                                static_cast<float>((col >> 8) & 0xFFu) * LumaGreen +
                                static_cast<float>(col & 0xFFu) * LumaBlue;
            const float meanA = static_cast<float>(sumA[x]) * (toA * invColumns[x]);
            const float meanB = static_cast<float>(sumB[x]) * (toB * invColumns[x]);
            q[x] = std::clamp(meanA * guide + meanB + 0.5f, 0.0f, 255.0f);
        }
        for (std::int32_t x = from; x < to; ++x) {
            const auto level = static_cast<std::uint32_t>(static_cast<std::int32_t>(q[x]));
            out[x] = 0xFF000000u | level << 16 | level << 8 | level;
        }
    }

    bool RowsHeld;
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t R;
    std::int32_t Blocks;
    std::int32_t First;
    std::int32_t Pushed;
    std::int32_t Stage1; // the next row whose a and b are worked out
    std::int32_t Made;   // the row after the last one made
    std::int32_t SampleRows;
    std::int32_t MarkRows;
    std::int32_t CoefficientRows;
    std::vector<std::uint8_t> Guide, Input;  // rings of SampleRows
    std::vector<const TColor32*> Pictures;   // per ring row, the picture's row given
    std::vector<const std::uint8_t*> Inputs; // and its coverage
    std::vector<std::int32_t> GuideRows;     // the row whose guide each ring row holds, or -1
    std::vector<std::uint8_t> Marks;         // Kept and Short, a ring of MarkRows of blocks
    std::vector<std::int32_t> A, B;          // rings of CoefficientRows
    std::vector<std::uint8_t> Cleared;       // per ring row and block: a and b are 0 there
    std::vector<std::uint8_t> RowsNear;      // the marks of NearMarks's rows, before neighbours'
    std::vector<std::uint8_t> Near;
    std::vector<std::uint8_t> Kinds;
    // Per block, the row whose windows the column sums hold.
    std::vector<std::int32_t> Sums1Rows, Sums2Rows;
    std::vector<std::int32_t> ColI, ColP, ColII, ColIP, WinI, WinP, WinII, WinIP;
    std::vector<std::int32_t> ColA, ColB, WinA, WinB;
    std::vector<float> Q;
    std::vector<float> InvColumns;
};

FullScaleFilter::FullScaleFilter(std::int32_t width, std::int32_t height, std::int32_t radius,
                                 std::int32_t first, bool rowsHeld)
    : work_(std::make_unique<Work>(width, height, radius, first, rowsHeld)) {}

FullScaleFilter::~FullScaleFilter() = default;

std::int32_t FullScaleFilter::Pushed() const {
    return work_->Pushed;
}

void FullScaleFilter::Push(const TColor32* picture, const std::uint8_t* coverage) {
    const bool held = work_->RowsHeld;
    const std::int32_t width = work_->Width;
    work_->Push(picture, [&](std::uint8_t* ring) -> const std::uint8_t* {
        if (held) {
            return coverage;
        }
        std::copy_n(coverage, width, ring);
        return ring;
    });
}

void FullScaleFilter::PushMask(const TColor32* picture, const TColor32* coverage) {
    const std::int32_t width = work_->Width;
    work_->Push(picture, [&](std::uint8_t* __restrict ring) -> const std::uint8_t* {
        for (std::int32_t x = 0; x < width; ++x) {
            ring[x] = static_cast<std::uint8_t>(coverage[x]); // its blue, the coverage
        }
        return ring;
    });
}

std::int32_t FullScaleFilter::Ready() const {
    return work_->Ready();
}

void FullScaleFilter::Make(std::int32_t y, const TColor32* picture, TColor32* out) {
    work_->Make(y, picture, out);
}

void RefineFullScale(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                     std::int32_t bandRows, const std::function<bool()>& stopped) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    const std::int32_t bands = (height + bandRows - 1) / bandRows;
    // Each band writes its rows over the coverage as it goes, two radii behind the rows it
    // reads: its own rows it reads before it writes them, but the two radii either side of
    // each cut between bands are read by both bands beside it, and are copied aside first.
    const std::int32_t reach = 2 * radius;
    std::vector<std::uint8_t> cuts(static_cast<std::size_t>(std::max(0, bands - 1)) *
                                   static_cast<std::size_t>(2 * reach) *
                                   static_cast<std::size_t>(width));
    const auto cutRow = [&](std::int32_t y) -> std::uint8_t* {
        const std::int32_t cut = (y + reach) / bandRows; // the nearest cut, 1 to bands - 1
        const std::int32_t at = y - (cut * bandRows - reach);
        if (cut < 1 || cut >= bands || at < 0 || at >= 2 * reach) {
            return nullptr;
        }
        return cuts.data() +
               (static_cast<std::size_t>(cut - 1) * (2 * reach) + static_cast<std::size_t>(at)) *
                   static_cast<std::size_t>(width);
    };
    for (std::int32_t cut = 1; cut < bands; ++cut) {
        for (std::int32_t y = std::max(0, cut * bandRows - reach);
             y < std::min(height, cut * bandRows + reach); ++y) {
            const TColor32* in = coverage.ScanLine(y);
            std::uint8_t* out = cutRow(y);
            for (std::int32_t x = 0; x < width; ++x) {
                out[x] = static_cast<std::uint8_t>(in[x]);
            }
        }
    }
    // Each band is one chunk of ForEachRowChunk, whose "row width" makes every chunk one row.
    constexpr std::int32_t OneBandPerChunk = 1 << 20;
    ForEachRowChunk(OneBandPerChunk, bands, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t band = from; band < to && !stopped(); ++band) {
            const std::int32_t first = band * bandRows;
            const std::int32_t last = std::min(height, first + bandRows);
            FullScaleFilter filter(width, height, radius, first, true);
            for (std::int32_t y = first; y < last; ++y) {
                while (filter.Ready() <= y) {
                    const std::int32_t row = filter.Pushed();
                    if (const std::uint8_t* levels = cutRow(row)) {
                        filter.Push(picture.ScanLine(row), levels);
                    } else {
                        filter.PushMask(picture.ScanLine(row), coverage.ScanLine(row));
                    }
                }
                filter.Make(y, picture.ScanLine(y), coverage.ScanLine(y));
            }
        }
    });
}

} // namespace tintavo::guided
