// The selection's vector lanes and tables against the plain reference each is written from:
// every row the rule renders equals the one worked out a pixel at a time from the definitions,
// and the estimated bounds of the colour cube hold the exact ones.

#include "engine/selection/Selection.h"
#include "engine/selection/SelectionParts.h"
#include "engine/selection/SimdLanes.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tintavo {
namespace {

// Every colour on a grid of 52 steps a channel (0, 5, ..., 255), the channel ends and their
// neighbours, then random pixels, with alpha varied throughout.
std::vector<TColor32> TestPixels() {
    std::vector<TColor32> pixels;
    const std::uint32_t edges[] = {0, 1, 2, 3, 4, 127, 128, 251, 252, 253, 254, 255};
    for (std::uint32_t r = 0; r < 256; r += 5) {
        for (std::uint32_t g = 0; g < 256; g += 5) {
            for (std::uint32_t b = 0; b < 256; b += 5) {
                pixels.push_back((r * 7 + b) << 24 | r << 16 | g << 8 | b);
            }
        }
    }
    for (const std::uint32_t r : edges) {
        for (const std::uint32_t g : edges) {
            for (const std::uint32_t b : edges) {
                pixels.push_back(0xFF000000u | r << 16 | g << 8 | b);
            }
        }
    }
    test::TestRandom random(29);
    for (int i = 0; i < 60000; ++i) {
        pixels.push_back(random.Next() << 16 ^ random.Next());
    }
    return pixels;
}

SelectionOptions Options(ColourModel model, std::vector<CentralColor> colours) {
    SelectionOptions options;
    options.Model = model;
    options.Colours = std::move(colours);
    return options;
}

// The rules the lanes are tried with: each model at its defaults and at its ends, one colour
// and several, colours out of range, and each grey at full, partial and no strength.
std::vector<SelectionOptions> Rules() {
    std::vector<SelectionOptions> rules;
    const std::vector<CentralColor> two{{200, 40, 30}, {60, 80, 200}};
    SelectionOptions box = Options(ColourModel::RgbBox, two);
    box.Box = {40, 0, 255};
    rules.push_back(box);
    box.Colours = {{-20, 300, 128}};
    box.Box = {30, 60, 2};
    rules.push_back(box);
    for (const std::int32_t tolerance : {0, 13, DefaultHueTolerance, 90, MaxHueTolerance}) {
        SelectionOptions hue = Options(ColourModel::Hue, two);
        hue.HueTolerance = tolerance;
        hue.ChromaFloor = tolerance % 2 == 0 ? 0 : DefaultChromaFloor;
        rules.push_back(hue);
    }
    SelectionOptions hue = Options(ColourModel::Hue, {{255, 0, 20}, {128, 128, 128}});
    hue.ChromaFloor = MaxChromaFloor - 1;
    rules.push_back(hue);
    for (const std::int32_t radius : {0, 1, DefaultPerceptualRadius, 37, MaxPerceptualRadius}) {
        SelectionOptions perceptual = Options(ColourModel::Perceptual, two);
        perceptual.PerceptualRadius = radius;
        rules.push_back(perceptual);
    }
    rules.push_back(Options(ColourModel::Perceptual, {{0, 0, 0}, {255, 255, 255}, {-5, 999, 3}}));
    const std::size_t models = rules.size();
    for (std::size_t i = 0; i < models; ++i) {
        for (const std::int32_t strength : {0, 1, 37, MaxStrength}) {
            SelectionOptions greyed = rules[i];
            greyed.Grey = strength == MaxStrength ? GreyModel::Luminance : GreyModel::Average;
            greyed.Strength = strength;
            rules.push_back(greyed);
        }
    }
    return rules;
}

// Where two runs of pixels first differ, as the pixel there (for the message), or nothing.
std::string FirstDifference(const TColor32* got, const TColor32* want, const TColor32* pixels,
                            std::size_t count) {
    const auto at = std::mismatch(got, got + count, want).first;
    if (at == got + count) {
        return {};
    }
    const auto i = static_cast<std::size_t>(at - got);
    std::ostringstream message;
    message << std::hex << "pixel " << pixels[i] << ": " << got[i] << " instead of " << want[i];
    return message.str();
}

TEST(SelectionLanes, RowsEqualThePlainReferenceForEveryModelAndGrey) {
    const std::vector<TColor32> pixels = TestPixels();
    const std::size_t count = pixels.size();
    std::vector<TColor32> plainOut(count);
    std::vector<TColor32> plainMask(count);
    // Room for outputs shifted off their alignment, and one beyond the end that stays put.
    std::vector<TColor32> out(count + 5);
    std::vector<TColor32> mask(count + 5);
    const std::vector<SelectionOptions> rules = Rules();
    for (const SelectionOptions& o : rules) {
        SCOPED_TRACE("rule " + std::to_string(&o - rules.data()));
        selection::PlainRow(o, pixels.data(), plainOut.data(), plainMask.data(), count);
        const SelectionRule rule(o);
        for (std::size_t shift = 0; shift < 4; ++shift) {
            // The outputs aligned alike and not, each alone too, and rows of every length
            // modulo eight.
            const std::size_t maskShift = shift == 3 ? 1 : shift;
            const std::size_t length = count - shift * 3;
            out[shift + length] = 0x12345678u;
            rule.RenderRow(pixels.data(), out.data() + shift, mask.data() + maskShift, length);
            ASSERT_EQ(out[shift + length], 0x12345678u);
            ASSERT_EQ(FirstDifference(&out[shift], plainOut.data(), pixels.data(), length), "");
            ASSERT_EQ(FirstDifference(&mask[maskShift], plainMask.data(), pixels.data(), length),
                      "");
            rule.MaskRow(&pixels[shift], &mask[1], length);
            rule.RenderRow(&pixels[shift], &out[2], nullptr, length);
            ASSERT_EQ(FirstDifference(&mask[1], &plainMask[shift], &pixels[shift], length), "");
            ASSERT_EQ(FirstDifference(&out[2], &plainOut[shift], &pixels[shift], length), "");
        }
        for (std::size_t i = 0; i < count; ++i) {
            mask[i] = rule.Keeps(pixels[i]) ? MaskKept : MaskGreyed;
            out[i] = rule.RenderPixel(pixels[i]);
        }
        ASSERT_EQ(FirstDifference(mask.data(), plainMask.data(), pixels.data(), count), "");
        ASSERT_EQ(FirstDifference(out.data(), plainOut.data(), pixels.data(), count), "");
    }
}

// The cells' bounds estimated in the lanes are wider than the exact ones: a cell they settle
// is settled the same way by the exact values.
TEST(SelectionLanes, EstimatedCellBoundsHoldTheExactOnes) {
    const std::vector<selection::CellBounds> plain = selection::PlainLabCells();
    const std::vector<selection::CellBounds>& cells = selection::LabCells();
    ASSERT_EQ(plain.size(), selection::CellCount);
    ASSERT_EQ(cells.size(), selection::CellCount);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_LE(cells[i].Low[k], plain[i].Low[k]) << i;
            ASSERT_GE(cells[i].High[k], plain[i].High[k]) << i;
        }
    }
    // The exact bounds hold the colours of their cells.
    test::TestRandom random(3);
    for (int n = 0; n < 20000; ++n) {
        const std::uint32_t c[3] = {random.Below(256), random.Below(256), random.Below(256)};
        const selection::Lab lab = selection::LabOf(c[0], c[1], c[2]);
        const selection::CellBounds& cell =
            plain[selection::CellIndex(c[0] >> 2, c[1] >> 2, c[2] >> 2)];
        const double values[3] = {lab.L, lab.A, lab.B};
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_LE(cell.Low[k], values[k]) << c[0] << "," << c[1] << "," << c[2];
            ASSERT_GE(cell.High[k], values[k]) << c[0] << "," << c[1] << "," << c[2];
        }
    }
}

// The estimate of a cell's colours in the lanes never calls a colour kept or not kept that the
// exact distance decides the other way; only the colours it leaves unsure are worked out.
TEST(SelectionLanes, CellEstimatesAgreeWithTheExactDistance) {
    for (const std::int32_t radius : {0, 3, 20}) {
        SelectionOptions o = Options(ColourModel::Perceptual, {{200, 40, 30}, {90, 90, 90}});
        o.PerceptualRadius = radius;
        const selection::PerceptualRule rule(o);
        for (std::size_t cell = 0; cell < selection::CellCount; cell += 13) {
            const auto r0 = static_cast<std::uint32_t>(cell >> 12) << 2;
            const auto g0 = static_cast<std::uint32_t>((cell >> 6) & 63u) << 2;
            const auto b0 = static_cast<std::uint32_t>(cell & 63u) << 2;
            std::uint64_t kept = 0;
            std::uint64_t unsure = ~std::uint64_t{0};
            selection::EstimateCell(rule, r0, g0, b0, kept, unsure);
            for (std::uint32_t k = 0; k < 64; ++k) {
                if ((unsure >> k & 1u) != 0) {
                    continue;
                }
                ASSERT_EQ((kept >> k & 1u) != 0,
                          rule.KeepsExactly(r0 + (k >> 4), g0 + ((k >> 2) & 3u), b0 + (k & 3u)))
                    << radius << " " << cell << " " << k;
            }
        }
    }
}

} // namespace
} // namespace tintavo
