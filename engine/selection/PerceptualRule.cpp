// The perceptual model: Oklab in double precision, and the table of the colour cube that lets a
// pixel be settled with one load.

#include "engine/selection/SelectionParts.h"
#include "engine/selection/SimdLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace tintavo::selection {

const std::array<double, 256>& LinearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[static_cast<std::size_t>(i)] =
                v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// The same values rounded to float, for the estimates in vector lanes.
const std::array<float, 256>& LinearFloatTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        const auto& lin = LinearTable();
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i] = static_cast<float>(lin[i]);
        }
        return t;
    }();
    return table;
}

namespace {

// The cube root to about 14 digits: a float estimate refined by one Newton step in double
// precision. The same on every machine that rounds IEEE doubles.
double CubeRoot(double v) {
    if (v <= 0) {
        return 0;
    }
    double y = static_cast<double>(std::cbrt(static_cast<float>(v)));
    y -= (y * y * y - v) / (3 * y * y);
    return y;
}

constexpr int GridPoints = CellsPerSide + 1;

std::size_t GridAt(int g, int b) {
    return static_cast<std::size_t>(g) * GridPoints + static_cast<std::size_t>(b);
}

// One cell's bounds from the cone roots at its lowest and highest corner: each root lies
// between them, and the matrix is applied to those intervals.
CellBounds BoundsBetween(const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                         double widen) {
    CellBounds cell{};
    for (int i = 0; i < 3; ++i) {
        double sumLow = 0;
        double sumHigh = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const double m = LabMatrix[i][k];
            sumLow += m * (m >= 0 ? lo[k] : hi[k]);
            sumHigh += m * (m >= 0 ? hi[k] : lo[k]);
        }
        cell.Low[i] = static_cast<float>(sumLow - widen);
        cell.High[i] = static_cast<float>(sumHigh + widen);
    }
    return cell;
}

// The same bounds for blocks of 4 x 4 x 4 cells (16^3 of them), so that a perceptual rule
// settles the far parts of the cube a block at a time.
constexpr int BlockBits = 2;
constexpr int BlocksPerSide = CellsPerSide >> BlockBits;
constexpr std::size_t BlockCount = std::size_t{BlocksPerSide} * BlocksPerSide * BlocksPerSide;
constexpr std::uint32_t BlockSide = 1u << BlockBits;
constexpr std::uint32_t CellSide = 1u << CellBits;

const std::vector<CellBounds>& LabBlocks() {
    static const std::vector<CellBounds> blocks = [] {
        const std::vector<CellBounds>& cells = LabCells();
        std::vector<CellBounds> out(BlockCount);
        for (std::size_t i = 0; i < BlockCount; ++i) {
            CellBounds block{};
            std::fill_n(block.Low, 3, std::numeric_limits<float>::infinity());
            std::fill_n(block.High, 3, -std::numeric_limits<float>::infinity());
            const auto r0 = static_cast<std::uint32_t>(i >> 8) * BlockSide;
            const auto g0 = static_cast<std::uint32_t>((i >> 4) & 15u) * BlockSide;
            const auto b0 = static_cast<std::uint32_t>(i & 15u) * BlockSide;
            for (std::uint32_t k = 0; k < BlockSide * BlockSide * BlockSide; ++k) {
                const CellBounds& cell =
                    cells[CellIndex(r0 + k / (BlockSide * BlockSide),
                                    g0 + k / BlockSide % BlockSide, b0 + k % BlockSide)];
                for (std::size_t c = 0; c < 3; ++c) {
                    block.Low[c] = std::min(block.Low[c], cell.Low[c]);
                    block.High[c] = std::max(block.High[c], cell.High[c]);
                }
            }
            out[i] = block;
        }
        return out;
    }();
    return blocks;
}

// How much of a cell (or block) lies within the radius of a kept colour. The margin covers the
// rounding of the exact test, so a settled cell never disagrees with it.
enum class Reached { None, Part, All };

Reached ReachOf(const CellBounds& bounds, const Lab& centre, double radiusSquared) {
    constexpr double margin = 1e-9;
    const double c[3] = {centre.L, centre.A, centre.B};
    double nearest = 0;
    double farthest = 0;
    for (int k = 0; k < 3; ++k) {
        const double low = c[k] - bounds.Low[k];
        const double high = bounds.High[k] - c[k];
        const double outside = std::max({-low, -high, 0.0});
        const double far = std::max(std::abs(low), std::abs(high));
        nearest += outside * outside;
        farthest += far * far;
    }
    return nearest > radiusSquared + margin    ? Reached::None
           : farthest < radiusSquared - margin ? Reached::All
                                               : Reached::Part;
}

// The box of channel values each kept colour reaches, grown a cell or block at a time.
class ReachBoxes {
public:
    explicit ReachBoxes(std::size_t colours) : boxes_(colours, {255, 255, 255, 0, 0, 0}) {}

    void Extend(std::size_t colour, const std::uint32_t (&corner)[3], std::uint32_t side) {
        auto& box = boxes_[colour];
        for (std::size_t k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], corner[k]);
            box[k + 3] = std::max(box[k + 3], corner[k] + side - 1);
        }
    }

    std::vector<PerceptualRule::LaneBox> Lanes() const {
        std::vector<PerceptualRule::LaneBox> out;
        for (const auto& box : boxes_) {
            if (box[0] <= box[3]) {
                PerceptualRule::LaneBox lanes{};
                std::fill_n(lanes.Low, 4, box[0] << 16 | box[1] << 8 | box[2]);
                std::fill_n(lanes.High, 4, 0xFF000000u | box[3] << 16 | box[4] << 8 | box[5]);
                out.push_back(lanes);
            }
        }
        return out;
    }

private:
    std::vector<std::array<std::uint32_t, 6>> boxes_;
};

} // namespace

std::array<double, 3> ConeRoots(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const auto& lin = LinearTable();
    const double lr = lin[r];
    const double lg = lin[g];
    const double lb = lin[b];
    return {CubeRoot(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb),
            CubeRoot(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb),
            CubeRoot(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb)};
}

Lab LabOf(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    const auto c = ConeRoots(r, g, b);
    const auto row = [&c](int i) {
        return LabMatrix[i][0] * c[0] + LabMatrix[i][1] * c[1] + LabMatrix[i][2] * c[2];
    };
    return {row(0), row(1), row(2)};
}

double DistanceSquared(const Lab& p, const Lab& q) {
    const double dl = p.L - q.L;
    const double da = p.A - q.A;
    const double db = p.B - q.B;
    return dl * dl + da * da + db * db;
}

std::size_t CellIndex(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return std::size_t{r} << 12 | std::size_t{g} << 6 | std::size_t{b};
}

std::vector<CellBounds> BuildLabCells(const std::function<void(int r, RootPlane&)>& roots,
                                      double widen) {
    // Cell k's colours lie between grid points k and k + 1, so those bound every cell. Two
    // planes of red values at a time: fresh memory is slow to come by.
    RootPlane low(static_cast<std::size_t>(GridPoints) * GridPoints);
    RootPlane high(low.size());
    roots(0, low);
    std::vector<CellBounds> out(CellCount);
    for (int r = 0; r < CellsPerSide; ++r) {
        roots(r + 1, high);
        for (int g = 0; g < CellsPerSide; ++g) {
            for (int b = 0; b < CellsPerSide; ++b) {
                out[static_cast<std::size_t>((r << 12) | (g << 6) | b)] =
                    BoundsBetween(low[GridAt(g, b)], high[GridAt(g + 1, b + 1)], widen);
            }
        }
        std::swap(low, high);
    }
    return out;
}

std::vector<CellBounds> PlainLabCells() {
    const auto value = [](int k) {
        return static_cast<std::uint32_t>(std::min(k << CellBits, 255));
    };
    // Exact to about 14 digits, so rounding outwards to float is all the widening needed.
    return BuildLabCells(
        [&value](int r, RootPlane& plane) {
            for (int g = 0; g < GridPoints; ++g) {
                for (int b = 0; b < GridPoints; ++b) {
                    plane[GridAt(g, b)] = ConeRoots(value(r), value(g), value(b));
                }
            }
        },
        1e-6);
}

const std::vector<CellBounds>& LabCells() {
    static const std::vector<CellBounds> cells = [] {
        if (!HaveLanes()) {
            return PlainLabCells();
        }
        // The bounds are widened by far more than the estimate's error.
        return BuildLabCells(EstimateRootPlane, 1e-4);
    }();
    return cells;
}

PerceptualRule::PerceptualRule(const SelectionOptions& options) {
    for (const CentralColor& cc : options.Colours) {
        Labs.push_back(LabOf(ClampChannel(cc.Red), ClampChannel(cc.Green), ClampChannel(cc.Blue)));
        const Lab& lab = Labs.back();
        FloatLabs.push_back(
            {static_cast<float>(lab.L), static_cast<float>(lab.A), static_cast<float>(lab.B)});
    }
    const double radius = options.PerceptualRadius / 100.0;
    RadiusSquared = radius * radius;
    // The float estimate of a colour's Oklab differs from the exact one by at most 1.5e-6
    // in each of L, a and b over all 16.7 million colours, so its distance to a kept
    // colour is off by less than 3e-6; the margin is thirty times that.
    constexpr double estimateMargin = 1e-4;
    if (radius > estimateMargin) {
        SurelyInSquared = static_cast<float>((radius - estimateMargin) * (radius - estimateMargin));
    }
    SurelyOutSquared = static_cast<float>((radius + estimateMargin) * (radius + estimateMargin));
    FillCells();
}

// A cell is settled when every colour in it is surely inside or surely outside. The colours of
// the other cells are tested one by one when a pixel first needs them.
void PerceptualRule::FillCells() {
    const std::vector<CellBounds>& cells = LabCells();
    const std::vector<CellBounds>& blocks = LabBlocks();
    CellKept = std::make_unique<std::atomic<std::uint64_t>[]>(CellCount); // all not kept
    CellWorkedOut = std::make_unique<std::atomic<std::uint64_t>[]>(CellCount / 64);
    ReachBoxes reach(Labs.size());
    for (std::size_t i = 0; i < BlockCount; ++i) {
        const std::uint32_t first[3] = {static_cast<std::uint32_t>(i >> 8) * BlockSide,
                                        static_cast<std::uint32_t>((i >> 4) & 15u) * BlockSide,
                                        static_cast<std::uint32_t>(i & 15u) * BlockSide};
        bool near = false;
        bool all = false;
        for (std::size_t j = 0; j < Labs.size() && !all; ++j) {
            const Reached r = ReachOf(blocks[i], Labs[j], RadiusSquared);
            near = near || r != Reached::None;
            if (r == Reached::All) {
                all = true;
                const std::uint32_t corner[3] = {first[0] * CellSide, first[1] * CellSide,
                                                 first[2] * CellSide};
                reach.Extend(j, corner, BlockSide * CellSide);
            }
        }
        if (!near) {
            continue;
        }
        for (std::uint32_t k = 0; k < BlockSide * BlockSide * BlockSide; ++k) {
            const std::uint32_t at[3] = {first[0] + k / (BlockSide * BlockSide),
                                         first[1] + k / BlockSide % BlockSide,
                                         first[2] + k % BlockSide};
            const std::size_t cell = CellIndex(at[0], at[1], at[2]);
            std::uint64_t bits = all ? ~std::uint64_t{0} : 0;
            for (std::size_t j = 0; j < Labs.size() && !all; ++j) {
                const Reached r = ReachOf(cells[cell], Labs[j], RadiusSquared);
                if (r == Reached::None) {
                    continue;
                }
                const std::uint32_t corner[3] = {at[0] * CellSide, at[1] * CellSide,
                                                 at[2] * CellSide};
                reach.Extend(j, corner, CellSide);
                if (r == Reached::All) {
                    bits = ~std::uint64_t{0};
                    break;
                }
                bits = CellPending;
            }
            CellKept[cell].store(bits, std::memory_order_relaxed);
        }
    }
    Reach = reach.Lanes();
}

bool PerceptualRule::KeepsExactly(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    const Lab lab = LabOf(r, g, b);
    return std::any_of(Labs.begin(), Labs.end(), [&](const Lab& centre) {
        return DistanceSquared(lab, centre) <= RadiusSquared;
    });
}

std::uint64_t PerceptualRule::SettleCell(std::size_t cell) const {
    const std::uint64_t flag = std::uint64_t{1} << (cell & 63u);
    if ((CellWorkedOut[cell >> 6].load(std::memory_order_acquire) & flag) != 0) {
        return CellKept[cell].load(std::memory_order_relaxed);
    }
    const auto r0 = static_cast<std::uint32_t>(cell >> 12) << CellBits;
    const auto g0 = static_cast<std::uint32_t>((cell >> 6) & 63u) << CellBits;
    const auto b0 = static_cast<std::uint32_t>(cell & 63u) << CellBits;
    std::uint64_t bits = 0;
    std::uint64_t unsure = ~std::uint64_t{0};
    EstimateCell(*this, r0, g0, b0, bits, unsure);
    // Only the colours the estimate leaves open are computed exactly.
    for (; unsure != 0; unsure &= unsure - 1) {
        const auto k = static_cast<std::uint32_t>(std::countr_zero(unsure));
        const bool kept = KeepsExactly(r0 + (k >> 4), g0 + ((k >> 2) & 3u), b0 + (k & 3u));
        bits |= std::uint64_t{kept} << k;
    }
    CellKept[cell].store(bits, std::memory_order_relaxed);
    if (bits == CellPending) {
        CellWorkedOut[cell >> 6].fetch_or(flag, std::memory_order_release);
    }
    return bits;
}

} // namespace tintavo::selection
