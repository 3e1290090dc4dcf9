// The edge refinement at full scale, for radii 1 to 3, row by row.

#include "engine/guided/GuidedParts.h"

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

// Window sums of 2r + 1 columns clipped to the row, of each of `in` into `out`, for columns from
// to to - 1: one column in and one out a pixel, exact in integers wherever the span starts.
template <std::size_t N>
void RowWindowSums(const std::array<const std::int32_t*, N>& in,
                   const std::array<std::int32_t*, N>& out, std::int32_t width, std::int32_t r,
                   std::int32_t from, std::int32_t to) {
    std::array<std::int32_t, N> sum{};
    for (std::int32_t i = std::max(0, from - r); i <= std::min(width - 1, from + r); ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            sum[k] += in[k][i];
        }
    }
    const auto clipped = [&](std::int32_t x) {
        for (std::size_t k = 0; k < N; ++k) {
            out[k][x] = sum[k];
            if (x + r + 1 < width) {
                sum[k] += in[k][x + r + 1];
            }
            if (x - r >= 0) {
                sum[k] -= in[k][x - r];
            }
        }
    };
    std::int32_t x = from;
    for (; x < to && x < r; ++x) {
        clipped(x);
    }
    const std::int32_t inner = std::min(to, width - r - 1);
    for (; x < inner; ++x) {
        for (std::size_t k = 0; k < N; ++k) {
            out[k][x] = sum[k];
            sum[k] += in[k][x + r + 1] - in[k][x - r];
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

// The rings hold the rows the next rows need: the samples of a first-stage row's windows and
// the row leaving them, the marks two radii either side of a row made, and the a and b of a
// row made's windows and the row leaving them, with the rows the last Push computes beyond.
//
// Where no coverage lies within a radius, a = b = 0 (what the sums give there exactly); where
// none lies within two radii, q = 0. Where the coverage is full within two radii, q = 255 as
// the sums would make it: a is then the rounding of a covariance of nothing (under 0.03 over
// a variance and eps of at least 104) and b is 255 within a tenth of a level, so a I + b + 0.5
// lies above 255 and is clamped to it.
struct FullScaleFilter::Work {
    Work(std::int32_t width, std::int32_t height, std::int32_t radius, std::int32_t first)
        : Width(width), Height(height), R(radius), Blocks((width + Block - 1) / Block),
          First(first), Pushed(std::max(0, first - 2 * radius)),
          Stage1(std::max(0, first - radius)), Made(first), SampleRows(2 * radius + 3),
          MarkRows(4 * radius + 4), CoefficientRows(3 * radius + 4) {
        const auto w = static_cast<std::size_t>(width);
        const auto blocks = static_cast<std::size_t>(Blocks);
        Guide.resize(w * static_cast<std::size_t>(SampleRows));
        Input.resize(w * static_cast<std::size_t>(SampleRows));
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

    std::uint8_t* GuideRow(std::int32_t y) {
        return Guide.data() + static_cast<std::size_t>(y % SampleRows) * Width;
    }
    std::uint8_t* InputRow(std::int32_t y) {
        return Input.data() + static_cast<std::size_t>(y % SampleRows) * Width;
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

    void Push(const TColor32* picture, const std::uint8_t* coverage) {
        if (Made < Ready()) {
            throw EngineError("The edge refinement's rows were not made before more came");
        }
        const std::int32_t y = Pushed;
        guided::GuideRow(picture, GuideRow(y), Width);
        std::uint8_t* p = InputRow(y);
        std::copy_n(coverage, Width, p);
        MarkBlocks(p, MarkRow(y));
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
            RowWindowSums<4>({ColI.data(), ColP.data(), ColII.data(), ColIP.data()},
                             {WinI.data(), WinP.data(), WinII.data(), WinIP.data()}, Width, R, from,
                             to);
            Coefficients(from, to, invRows, RowA(y), RowB(y));
        }
    }

    // a and b from the window sums, for columns from to to - 1, in fixed point.
    void Coefficients(std::int32_t from, std::int32_t to, float invRows, std::int32_t* __restrict a,
                      std::int32_t* __restrict b) const {
        constexpr float eps = static_cast<float>(Flatness * 255.0 * 255.0);
        const std::int32_t* wi = WinI.data();
        const std::int32_t* wp = WinP.data();
        const std::int32_t* wii = WinII.data();
        const std::int32_t* wip = WinIP.data();
        const float* invColumns = InvColumns.data();
        for (std::int32_t x = from; x < to; ++x) {
            const float invN = invRows * invColumns[x];
            const float meanI = static_cast<float>(wi[x]) * invN;
            const float meanP = static_cast<float>(wp[x]) * invN;
            const float var = static_cast<float>(wii[x]) * invN - meanI * meanI;
            const float cov = static_cast<float>(wip[x]) * invN - meanI * meanP;
            const float av = cov / (var + eps);
            a[x] = static_cast<std::int32_t>(av * AUnits);
            b[x] = static_cast<std::int32_t>((meanP - av * meanI) * BUnits);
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
            RowWindowSums<2>({ColA.data(), ColB.data()}, {WinA.data(), WinB.data()}, width, R, from,
                             to);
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
    std::vector<std::uint8_t> Guide, Input; // rings of SampleRows
    std::vector<std::uint8_t> Marks;        // Kept and Short, a ring of MarkRows of blocks
    std::vector<std::int32_t> A, B;         // rings of CoefficientRows
    std::vector<std::uint8_t> Cleared;      // per ring row and block: a and b are 0 there
    std::vector<std::uint8_t> RowsNear;     // the marks of NearMarks's rows, before neighbours'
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
                                 std::int32_t first)
    : work_(std::make_unique<Work>(width, height, radius, first)) {}

FullScaleFilter::~FullScaleFilter() = default;

std::int32_t FullScaleFilter::Pushed() const {
    return work_->Pushed;
}

void FullScaleFilter::Push(const TColor32* picture, const std::uint8_t* coverage) {
    work_->Push(picture, coverage);
}

std::int32_t FullScaleFilter::Ready() const {
    return work_->Ready();
}

void FullScaleFilter::Make(std::int32_t y, const TColor32* picture, TColor32* out) {
    work_->Make(y, picture, out);
}

void RunFullScaleBand(const Planes& planes, std::int32_t radius, std::int32_t first,
                      std::int32_t last, const TBitmap32& picture, TBitmap32& coverage) {
    FullScaleFilter filter(planes.Width, planes.Height, radius, first);
    for (std::int32_t y = first; y < last; ++y) {
        while (filter.Ready() <= y) {
            const std::int32_t row = filter.Pushed();
            filter.Push(picture.ScanLine(row), planes.InputRow(row));
        }
        filter.Make(y, picture.ScanLine(y), coverage.ScanLine(y));
    }
}

} // namespace tintavo::guided
