#pragma once

// What the files of the selection share: the rule of each colour model, the grey, and the plain
// reference every vector kernel is tested against. Not part of the engine's interface.

#include "engine/selection/Selection.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tintavo::selection {

// Raises EngineError naming `what` when `value` lies outside low..high.
void CheckRange(const char* what, std::int32_t value, std::int32_t low, std::int32_t high);

std::uint32_t ClampChannel(std::int32_t value);

// ---- RGB box ---------------------------------------------------------------------------

// Per-channel box of one kept colour, as the render pass computes it: [Low, High] clipped to
// 0..255, empty when the threshold is negative or the box misses 0..255.
struct ChannelBox {
    std::uint32_t Low[3] = {1, 1, 1};
    std::uint32_t High[3] = {0, 0, 0};
};

// The non-empty boxes of the kept colours.
std::vector<ChannelBox> BoxesFor(const SelectionOptions& options);

bool InAnyBox(const std::vector<ChannelBox>& boxes, TColor32 col);

// ---- Hue (HueRule.cpp) -----------------------------------------------------------------

constexpr std::int32_t HueTurn = 1536;

struct HueChroma {
    std::int32_t Hue = 0;
    std::int32_t Chroma = 0;
};

HueChroma HueChromaOf(std::int32_t r, std::int32_t g, std::int32_t b);

// The hues of the kept colours, and the same decision laid out for eight pixels at a time:
// within the sector of the largest channel (red, green, blue) the hue is its base plus
// q = 256 * num / chroma truncated, -256..256, and the values of q kept fall in runs worked out
// once from the rule itself. A run's ends are tested without a division, truncation toward
// zero included, each as x * num + y * chroma > limit, the coefficients laid out as the
// (num, chroma) lanes they multiply.
struct HueRule {
    struct alignas(16) End {
        std::int32_t Coef[4];
        std::int16_t Limit[8]; // -1 or 0
    };
    struct Run {
        End Ends[2];
        std::size_t EndCount = 0;
        std::size_t Sector = 0; // red, green, blue, or 3 for every pixel
    };

    explicit HueRule(const SelectionOptions& options);

    bool Keeps(TColor32 col) const;
    bool KeepsHue(std::int32_t hue) const;

    std::int32_t Tolerance = 0;
    std::int32_t ChromaFloor = 0;
    std::vector<std::int32_t> Hues;
    std::vector<Run> Runs;
    // One bit for each sector with a run end to test, whose pixels need their numerator, and
    // one for each sector with any run.
    int Numerators = 0;
    int Sectors = 0;

private:
    void AddRuns(std::size_t sector, std::size_t& whole);
};

// ---- Perceptual (PerceptualRule.cpp) ---------------------------------------------------

struct Lab {
    double L = 0;
    double A = 0;
    double B = 0;
};

constexpr double LabMatrix[3][3] = {{0.2104542553, 0.7936177850, -0.0040720468},
                                    {1.9779984951, -2.4285922050, 0.4505937099},
                                    {0.0259040371, 0.7827717662, -0.8086757660}};

// The sRGB curve of each channel value, in double and rounded to float.
const std::array<double, 256>& LinearTable();
const std::array<float, 256>& LinearFloatTable();

// The cube roots of the cone responses (l', m', s'), each increasing in every channel.
std::array<double, 3> ConeRoots(std::uint32_t r, std::uint32_t g, std::uint32_t b);

Lab LabOf(std::uint32_t r, std::uint32_t g, std::uint32_t b);

double DistanceSquared(const Lab& p, const Lab& q);

// The colour cube cut into 64^3 cells of 4 x 4 x 4 colours, index r << 12 | g << 6 | b.
constexpr int CellBits = 2;
constexpr int CellsPerSide = 256 >> CellBits;
constexpr std::size_t CellCount = std::size_t{CellsPerSide} * CellsPerSide * CellsPerSide;

std::size_t CellIndex(std::uint32_t r, std::uint32_t g, std::uint32_t b);

// Bounds of L, a and b over all colours of a cell (or of a block of cells).
struct CellBounds {
    float Low[3];
    float High[3];
};

// The cone roots of every channel value 0, 4, ..., 252, 255 for green and blue at one red
// grid point, indexed g * (CellsPerSide + 1) + b.
using RootPlane = std::vector<std::array<double, 3>>;

// The bounds of every cell, from the cone roots on the grid by `roots` (which fills a plane for
// a red grid point), widened by `widen`.
std::vector<CellBounds> BuildLabCells(const std::function<void(int r, RootPlane&)>& roots,
                                      double widen);

// The plain reference of the grid: ConeRoots exactly, then rounded outwards to float.
std::vector<CellBounds> PlainLabCells();

// The bounds every perceptual rule uses: estimated in vector lanes where there are some.
const std::vector<CellBounds>& LabCells();

// One bit per colour of each cell of the colour cube (bit BitOf), set when the colour is
// within the radius of a kept colour, so that a pixel costs one load. A cell that its bounds
// do not settle holds CellPending until a pixel first needs it, and is then worked out colour
// by colour. Filled while the rule is used, from any thread: a cell worked out twice at once
// comes out the same, and a word is written whole. A worked-out cell whose bits happen to
// equal CellPending is marked in CellWorkedOut (one bit a cell), which is read only when a
// word holds that value.
struct PerceptualRule {
    static constexpr std::uint64_t CellPending = 0xA5A55A5AA5A55A5Aull;
    // The low and high corners of a box of channel values as pixels, repeated for four lanes.
    struct alignas(16) LaneBox {
        std::uint32_t Low[4];
        std::uint32_t High[4];
    };

    explicit PerceptualRule(const SelectionOptions& options);

    static std::uint32_t BitOf(TColor32 col) {
        return (RedOf(col) & 3u) << 4 | (GreenOf(col) & 3u) << 2 | (BlueOf(col) & 3u);
    }

    bool Keeps(TColor32 col) const {
        const std::size_t cell =
            CellIndex(RedOf(col) >> CellBits, GreenOf(col) >> CellBits, BlueOf(col) >> CellBits);
        std::uint64_t bits = CellKept[cell].load(std::memory_order_relaxed);
        if (bits == CellPending) [[unlikely]] {
            bits = SettleCell(cell);
        }
        return ((bits >> BitOf(col)) & 1u) != 0;
    }

    // The plain reference: the Oklab distance in double precision, colour by colour.
    bool KeepsExactly(std::uint32_t r, std::uint32_t g, std::uint32_t b) const;

    // The bits of a pending cell, stored for the next pixel.
    std::uint64_t SettleCell(std::size_t cell) const;

    std::vector<Lab> Labs;
    double RadiusSquared = 0;
    // The kept colours in float, and the squared radius narrowed and widened by the most the
    // float estimate of a distance can be off, with room to spare.
    std::vector<std::array<float, 3>> FloatLabs;
    float SurelyInSquared = -1;
    float SurelyOutSquared = 0;
    std::unique_ptr<std::atomic<std::uint64_t>[]> CellKept;
    std::unique_ptr<std::atomic<std::uint64_t>[]> CellWorkedOut;
    // For each kept colour, the box of channel values of the cells it may keep colours of:
    // a pixel outside every box is not kept, whatever its cell.
    std::vector<LaneBox> Reach;

private:
    void FillCells();
};

// ---- The rule as a whole (Selection.cpp) -----------------------------------------------

struct RuleParts {
    explicit RuleParts(const SelectionOptions& options);

    bool Keeps(TColor32 col) const;
    // The pixel that is not kept: BlendPixel at coverage 0 (GreyModel.cpp), which is
    // Desaturate for the plain grey.
    TColor32 Greyed(TColor32 col) const {
        return PlainGrey ? Desaturate(col) : BlendPixel(col, 0, Options.Grey, Options.Strength);
    }
    // Pixels x..end of a row one at a time: the tail the vector lanes leave.
    void ScalarRow(const TColor32* in, TColor32* out, TColor32* mask, std::size_t x,
                   std::size_t end) const;

    SelectionOptions Options;
    bool PlainGrey = true; // Average at full strength: Desaturate
    std::vector<ChannelBox> Boxes;
    std::unique_ptr<HueRule> Hue;
    std::unique_ptr<PerceptualRule> Perceptual;
};

// The plain reference of a whole row, from the definitions alone and a pixel at a time: no
// lanes, no tables (the perceptual rule in double precision for every pixel). RenderRow gives
// exactly the same. `out` or `mask` may be null.
void PlainRow(const SelectionOptions& options, const TColor32* in, TColor32* out, TColor32* mask,
              std::size_t count);

} // namespace tintavo::selection
