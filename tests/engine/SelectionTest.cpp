/*
 * Tests the selection engine from options to finished picture. SelectionOptions are validated and
 * turned into a SelectionRule, which decides per pixel whether a colour is kept or greyed, either
 * one pixel at a time or across whole rows, giving a hard mask. That mask may be softened by
 * SoftenMask and overlaid by BrushOverlay strokes. It is then composed with the picture by
 * BlendPixel or CoverageComposer, reading the mask's blue channel as coverage. Each path is
 * checked against a separate reference: the render pass, the per-pixel rule, a brute-force
 * distance search or Oklab computed directly.
 */
#include "engine/selection/Selection.h"
#include "engine/core/EngineError.h"
#include "engine/mask/BrushOverlay.h"
#include "engine/mask/MaskFilter.h"
#include "engine/mask/SoftEdge.h"
#include "engine/render/RenderPass.h"
#include "engine/selection/PickedPixel.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tintavo {
namespace {

// Packs the channels as alpha, red, green, blue from the top byte down, opaque by default, so
// Rgb(1, 2, 3) is 0xFF010203. A value above 255 would spill into the next channel, so callers keep
// each in 0 to 255.
TColor32 Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Every other option stays at its SelectionOptions default. Tests that use Pick therefore rely on
// the default hue tolerance, chroma floor, grey, strength and feather unless they set them
// afterwards.
SelectionOptions Pick(ColourModel model, std::vector<CentralColor> colours) {
    SelectionOptions options;
    options.Model = model;
    options.Colours = std::move(colours);
    options.Box = {40, 40, 40};
    return options;
}

// Every channel value at every position within a row, alpha varied too.
TBitmap32 ManyColours() {
    TBitmap32 colours;
    // 4099 is three more than a multiple of four, so each row ends with pixels outside any group
    // of four. It is also three more than a multiple of 256, so red's cycle starts three values
    // later on each row.
    colours.Resize(4099, 17);
    for (std::size_t i = 0; i < colours.PixelCount(); ++i) {
        const auto v = static_cast<std::uint32_t>(i);
        // Red is the index's low byte and green its next byte; blue and alpha are other mixes of
        // it, with alpha keeping only the low byte of v * 13 once shifted. For i = 300 this gives
        // alpha 60, red 44, green 1 and blue 92.
        colours.Bits()[i] = (v * 13) << 24 | (v & 0xFF) << 16 | ((v >> 8) & 0xFF) << 8 |
                            ((v * 37 + (v >> 16)) & 0xFF);
    }
    return colours;
}

// RenderPixels is the existing render pass. With RgbBox, no feather, average grey and full
// strength, every RenderSelection path must reproduce its render and mask byte for byte, for
// random colours and boxes.
TEST(Selection, DefaultsRenderExactlyAsTheRenderPass) {
    // Large enough to be shared between threads.
    const TBitmap32 photo = test::MakePhoto(640, 480, 5);
    // A fixed seed draws the same four rounds on every run.
    test::TestRandom random(11);
    BrushOverlay unpainted;
    unpainted.Reset(640, 480);
    for (int round = 0; round < 4; ++round) {
        const CentralColor cc{static_cast<std::int32_t>(random.Below(256)),
                              static_cast<std::int32_t>(random.Below(256)),
                              static_cast<std::int32_t>(random.Below(256))};
        const Thresholds t{static_cast<std::int32_t>(random.Below(120)),
                           static_cast<std::int32_t>(random.Below(120)),
                           static_cast<std::int32_t>(random.Below(256))};
        TBitmap32 render;
        TBitmap32 mask;
        RenderPixels(photo, cc, t, render, mask);

        SelectionOptions options;
        options.Colours = {cc};
        options.Box = t;
        options.Model = ColourModel::RgbBox;
        options.Feather = 0;
        options.Grey = GreyModel::Average;
        options.Strength = 100;
        // The comparison below is stopped here unless IsWrittenSelection accepts these exact
        // options.
        ASSERT_TRUE(IsWrittenSelection(options));
        // The same colour twice takes the general path of several colours.
        SelectionOptions twice = options;
        twice.Colours = {cc, cc};
        for (const SelectionOptions& o : {options, twice}) {
            TBitmap32 r2;
            TBitmap32 m2;
            std::int32_t rows = 0;
            // The empty overlay has the picture's size, so it is accepted, and with no strokes it
            // must change nothing. The callback must be called 480 times in all, as many as the
            // picture has rows.
            RenderSelection(photo, o, r2, m2, &unpainted, [&rows](std::int32_t) { ++rows; });
            EXPECT_EQ(rows, 480);
            ASSERT_TRUE(std::equal(render.Bits(), render.Bits() + render.PixelCount(), r2.Bits()));
            ASSERT_TRUE(std::equal(mask.Bits(), mask.Bits() + mask.PixelCount(), m2.Bits()));
        }
        // A rule kept from render to render takes its own path, to the same bytes.
        TBitmap32 r4;
        TBitmap32 m4;
        // This overload takes a rule built beforehand and no overlay or callback.
        RenderSelection(photo, SelectionRule(options), r4, m4);
        ASSERT_TRUE(std::equal(render.Bits(), render.Bits() + render.PixelCount(), r4.Bits()));
        ASSERT_TRUE(std::equal(mask.Bits(), mask.Bits() + mask.PixelCount(), m4.Bits()));
        // The soft-edge path at width 0 and the recompose of a hard mask agree as well.
        TBitmap32 r3;
        TBitmap32 m3;
        // FinishSelection starts from the render pass's hard mask with no overlay. Only its render
        // is compared here; m3 is not checked.
        FinishSelection(photo, mask, options, nullptr, r3, m3);
        ASSERT_TRUE(std::equal(render.Bits(), render.Bits() + render.PixelCount(), r3.Bits()));
    }
}

// The rows, done four pixels at a time, against the rule applied one pixel at a time.
TEST(Selection, RowsMatchThePixelRuleForEveryModel) {
    const TBitmap32 colours = ManyColours();
    std::vector<SelectionOptions> cases;
    for (const ColourModel model :
         {ColourModel::RgbBox, ColourModel::Hue, ColourModel::Perceptual}) {
        // Each model gets three cases: two colours at default grey and strength; the same with
        // luminance grey and strength 37, which blends part way; and one Central Color with
        // channels below 0 and above 255 at strength 0, which must still build and render without
        // error.
        SelectionOptions o = Pick(model, {{200, 40, 30}, {60, 80, 200}});
        o.HueTolerance = 35;
        o.PerceptualRadius = 25;
        cases.push_back(o);
        o.Grey = GreyModel::Luminance;
        o.Strength = 37;
        cases.push_back(o);
        o.Colours = {{-20, 300, 128}};
        o.Grey = GreyModel::Average;
        o.Strength = 0;
        cases.push_back(o);
    }
    for (const SelectionOptions& o : cases) {
        const SelectionRule rule(o);
        TBitmap32 render;
        TBitmap32 mask;
        RenderSelection(colours, o, render, mask);
        // Each pixel is checked three ways: the mask against Keeps, the render against
        // RenderPixel, and the render against BlendPixel at coverage 255 or 0. So the rule's own
        // render and the general blend must agree.
        for (std::size_t i = 0; i < colours.PixelCount(); ++i) {
            const TColor32 col = colours.Bits()[i];
            const bool kept = rule.Keeps(col);
            ASSERT_EQ(mask.Bits()[i], kept ? MaskKept : MaskGreyed) << i;
            ASSERT_EQ(render.Bits()[i], rule.RenderPixel(col)) << i;
            ASSERT_EQ(render.Bits()[i], BlendPixel(col, kept ? 255 : 0, o.Grey, o.Strength)) << i;
        }
    }
}

// The hue's lanes against the integer rule, for all 16.7 million colours: narrow hues in every
// sector, a wide one that leaves a gap across the red wrap-around, and every hue.
TEST(Selection, HueRowsMatchTheRuleForEveryColour) {
    // Narrow cases use three colours near red, green and blue. A tolerance of 13 with floor 0
    // judges even weakly coloured pixels by hue alone.
    SelectionOptions narrow = Pick(ColourModel::Hue, {{255, 0, 20}, {10, 200, 90}, {40, 40, 250}});
    narrow.HueTolerance = 13;
    narrow.ChromaFloor = 0;
    SelectionOptions wide = Pick(ColourModel::Hue, {{0, 255, 0}});
    // 170 either side of one hue spans 340 degrees and crosses the 0 and 360 join, leaving a
    // 20-degree gap that is refused.
    wide.HueTolerance = 170;
    wide.ChromaFloor = 30;
    SelectionOptions all = Pick(ColourModel::Hue, {{200, 40, 30}});
    // MaxHueTolerance with floor 1 should keep every colour except those whose chroma falls below
    // the floor.
    all.HueTolerance = MaxHueTolerance;
    all.ChromaFloor = 1;
    // These buffers are reused for each red value. The index holds green in its high byte and blue
    // in its low byte, so 256 passes cover all 16,777,216 colours.
    std::vector<TColor32> row(65536);
    std::vector<TColor32> mask(65536);
    for (const SelectionOptions& o : {narrow, wide, all}) {
        const SelectionRule rule(o);
        for (std::uint32_t r = 0; r < 256; ++r) {
            for (std::uint32_t i = 0; i < 65536; ++i) {
                row[i] = Rgb(r, i >> 8, i & 0xFF);
            }
            // MaskRow writes MaskKept or MaskGreyed for each of the row's pixels, and it must
            // agree with Keeps on every one of them.
            rule.MaskRow(row.data(), mask.data(), row.size());
            for (std::uint32_t i = 0; i < 65536; ++i) {
                ASSERT_EQ(mask[i], rule.Keeps(row[i]) ? MaskKept : MaskGreyed)
                    << o.HueTolerance << " " << std::hex << row[i];
            }
        }
    }
}

// ShadedBall reports through ballPixels how many of its pixels belong to the ball.
TEST(Selection, HueKeepsAShadedBallWholeWhereTheBoxLosesItsShadow) {
    std::size_t ballPixels = 0;
    const TBitmap32 picture = test::ShadedBall(100, 40, ballPixels);
    const auto keptCount = [&](const SelectionOptions& o) {
        TBitmap32 render;
        TBitmap32 mask;
        RenderSelection(picture, o, render, mask);
        return static_cast<std::size_t>(
            std::count(mask.Bits(), mask.Bits() + mask.PixelCount(), MaskKept));
    };
    const CentralColor bright{220, 40, 30};
    // Hue must keep exactly the ball, shaded side included, because darkening leaves the hue. A
    // box of 40 around the bright colour must keep less than half of it.
    EXPECT_EQ(keptCount(Pick(ColourModel::Hue, {bright})), ballPixels);
    EXPECT_LT(keptCount(Pick(ColourModel::RgbBox, {bright})), ballPixels / 2);
}

TEST(Selection, HueNeverKeepsGreyAndWrapsAroundAtRed) {
    // A tolerance of 180 reaches every hue, so anything refused here is refused for having no hue.
    // Every grey level from 0 to 255 must be refused, even with the chroma floor at 0.
    SelectionOptions wide = Pick(ColourModel::Hue, {{255, 0, 0}});
    wide.HueTolerance = 180;
    wide.ChromaFloor = 0;
    const SelectionRule anyHue(wide);
    for (std::uint32_t level = 0; level < 256; ++level) {
        EXPECT_FALSE(anyHue.Keeps(Rgb(level, level, level))) << level;
    }
    EXPECT_TRUE(anyHue.Keeps(Rgb(0, 255, 255))) << "the opposite hue at 180 degrees";

    // Hues just below 360 and just above 0 are both within 20 degrees of pure red.
    const SelectionRule red(Pick(ColourModel::Hue, {{255, 0, 0}}));
    EXPECT_TRUE(red.Keeps(Rgb(255, 0, 60)));
    EXPECT_TRUE(red.Keeps(Rgb(255, 60, 0)));
    EXPECT_FALSE(red.Keeps(Rgb(255, 0, 120)));
    EXPECT_TRUE(red.Keeps(Rgb(90, 0, 10))) << "dark, but the same hue";
    // 255,0,40 and 255,40,0 lie about 9 degrees either side of 0, about 19 apart. They only match
    // if the distance is measured across the wrap rather than as a plain difference.
    const SelectionRule magentaRed(Pick(ColourModel::Hue, {{255, 0, 40}}));
    EXPECT_TRUE(magentaRed.Keeps(Rgb(255, 40, 0)));
    // A grey Central Color has no hue and keeps nothing; a weak colour is below the floor.
    const SelectionRule grey(Pick(ColourModel::Hue, {{128, 128, 128}}));
    EXPECT_FALSE(grey.Keeps(Rgb(128, 128, 128)));
    // 140,120,120 has exactly red's hue, so only the default chroma floor can refuse it.
    EXPECT_FALSE(red.Keeps(Rgb(140, 120, 120)));
}

// Oklab written out again here, to check the engine's table of the colour cube against it.
double OklabDistance(TColor32 p, TColor32 q) {
    // Each channel is decoded from sRGB to linear light, mixed into three responses, cube-rooted,
    // then mixed into L, a and b. The distance is plain Euclidean in that space, which puts white
    // 1.0 from black.
    const auto lab = [](TColor32 c) {
        const auto lin = [](std::uint32_t v) {
            const double s = v / 255.0;
            // The standard sRGB curve: linear below 0.04045, a 2.4 power above.
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        const double r = lin(RedOf(c));
        const double g = lin(GreenOf(c));
        const double b = lin(BlueOf(c));
        const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
        const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
        const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
        return std::vector<double>{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                                   1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                                   0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
    };
    const auto a = lab(p);
    const auto b = lab(q);
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The engine's decision is checked against the direct Oklab distance times 100, so
// PerceptualRadius counts hundredths of an Oklab unit.
TEST(Selection, PerceptualKeepsColoursWithinTheOklabRadius) {
    test::TestRandom random(9);
    for (const std::int32_t radius : {0, 5, 12, 40}) {
        const CentralColor cc{static_cast<std::int32_t>(random.Below(256)),
                              static_cast<std::int32_t>(random.Below(256)),
                              static_cast<std::int32_t>(random.Below(256))};
        SelectionOptions o = Pick(ColourModel::Perceptual, {cc});
        o.PerceptualRadius = radius;
        const SelectionRule rule(o);
        const TColor32 centre =
            Rgb(static_cast<std::uint32_t>(cc.Red), static_cast<std::uint32_t>(cc.Green),
                static_cast<std::uint32_t>(cc.Blue));
        // The centre itself is kept at every radius, including 0.
        EXPECT_TRUE(rule.Keeps(centre));
        std::size_t kept = 0;
        for (int i = 0; i < 200000; ++i) {
            // Colours near the centre, where the edge of the radius lies.
            const auto near = [&](std::int32_t c) {
                return static_cast<std::uint32_t>(
                    std::clamp(c + static_cast<std::int32_t>(random.Below(121)) - 60, 0, 255));
            };
            const TColor32 col = Rgb(near(cc.Red), near(cc.Green), near(cc.Blue));
            const double d = OklabDistance(col, centre) * 100;
            // Colours within 1e-6 of the edge are skipped, since the engine's table and this
            // double formula may round them to opposite sides.
            if (std::abs(d - radius) > 1e-6) {
                ASSERT_EQ(rule.Keeps(col), d <= radius) << std::hex << col << " " << d;
            }
            kept += rule.Keeps(col) ? 1 : 0;
        }
        // At radius 0 or 5 the random samples may miss the small kept region, so a kept count is
        // demanded only from radius 12 up.
        if (radius >= 12) {
            EXPECT_GT(kept, 0u);
        }
    }
    SelectionOptions full = Pick(ColourModel::Perceptual, {{0, 0, 0}});
    full.PerceptualRadius = 99;
    EXPECT_FALSE(SelectionRule(full).Keeps(Rgb(255, 255, 255))) << "white is 1.0 from black";
    // At 100 the radius equals white's distance exactly and white is kept, so a colour at the
    // radius counts as inside.
    full.PerceptualRadius = 100;
    EXPECT_TRUE(SelectionRule(full).Keeps(Rgb(255, 255, 255)));
}

TEST(Selection, SeveralColoursKeepTheUnionOfTheirMasks) {
    const TBitmap32 photo = test::MakePhoto(97, 61, 3);
    for (const ColourModel model :
         {ColourModel::RgbBox, ColourModel::Hue, ColourModel::Perceptual}) {
        // The sky at the top left and the ground at the bottom right.
        const auto colourAt = [&photo](std::int32_t x, std::int32_t y) {
            const TColor32 c = photo.PixelAt(x, y);
            return CentralColor{static_cast<std::int32_t>(RedOf(c)),
                                static_cast<std::int32_t>(GreenOf(c)),
                                static_cast<std::int32_t>(BlueOf(c))};
        };
        const CentralColor a = colourAt(2, 2);
        const CentralColor b = colourAt(94, 58);
        TBitmap32 maskA;
        TBitmap32 maskB;
        TBitmap32 both;
        BuildHardMask(photo, SelectionRule(Pick(model, {a})), maskA);
        BuildHardMask(photo, SelectionRule(Pick(model, {b})), maskB);
        // The two-colour mask must be the pixelwise OR of the one-colour masks, in every model.
        BuildHardMask(photo, SelectionRule(Pick(model, {a, b})), both);
        std::size_t onlyA = 0;
        std::size_t onlyB = 0;
        for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
            const bool joined = maskA.Bits()[i] == MaskKept || maskB.Bits()[i] == MaskKept;
            ASSERT_EQ(both.Bits()[i], joined ? MaskKept : MaskGreyed) << i;
            onlyA += maskA.Bits()[i] == MaskKept && maskB.Bits()[i] != MaskKept ? 1 : 0;
            onlyB += maskB.Bits()[i] == MaskKept && maskA.Bits()[i] != MaskKept ? 1 : 0;
        }
        // Both counts must be positive, so the union test cannot pass with one colour's mask
        // alone.
        EXPECT_GT(onlyA, 0u);
        EXPECT_GT(onlyB, 0u);
    }
}

TEST(Selection, GreyByLuminanceAndStrength) {
    // Luminance gives 54, 182 and 18 for the pure primaries, yet every grey comes back at its own
    // level, so 0, 255 and the levels between stay exact.
    EXPECT_EQ(GreyLevel(Rgb(255, 0, 0), GreyModel::Luminance), 54u);
    EXPECT_EQ(GreyLevel(Rgb(0, 255, 0), GreyModel::Luminance), 182u);
    EXPECT_EQ(GreyLevel(Rgb(0, 0, 255), GreyModel::Luminance), 18u);
    for (std::uint32_t level : {0u, 1u, 128u, 254u, 255u}) {
        EXPECT_EQ(GreyLevel(Rgb(level, level, level), GreyModel::Luminance), level);
    }
    // Average is the plain mean, 255 / 3 = 85.
    EXPECT_EQ(GreyLevel(Rgb(255, 0, 0), GreyModel::Average), 85u);
    // A fully greyed pixel comes out as an opaque grey, whatever the input alpha of 7.
    EXPECT_EQ(BlendPixel(Rgb(255, 0, 0, 7), 0, GreyModel::Luminance, 100), GreyPixel(54, 255));
    EXPECT_EQ(BlendPixel(Rgb(1, 2, 4, 7), 0, GreyModel::Average, 100), Desaturate(Rgb(1, 2, 4)));
    // Half way, rounded half up: (200 * 50 + 90 * 50 + 50) / 100 and so on.
    EXPECT_EQ(BlendPixel(Rgb(200, 40, 30), 0, GreyModel::Average, 50), Rgb(145, 65, 60));
    // Full coverage returns the pixel untouched, alpha 9 included.
    EXPECT_EQ(BlendPixel(Rgb(200, 40, 30, 9), 255, GreyModel::Average, 50), Rgb(200, 40, 30, 9));
    // A row composed at once is BlendPixel's at every coverage, in either grey and strength,
    // a pixel kept whole keeping its alpha.
    const TBitmap32 colours = test::MakePhoto(256, 3, 4);
    for (const auto& [grey, strength] :
         {std::pair{GreyModel::Average, 100}, std::pair{GreyModel::Average, 60},
          std::pair{GreyModel::Luminance, 100}}) {
        const CoverageComposer composer(grey, strength);
        for (std::int32_t y = 0; y < colours.Height(); ++y) {
            std::vector<TColor32> in(colours.ScanLine(y), colours.ScanLine(y) + 256);
            std::vector<TColor32> coverage(256), out(256);
            for (std::uint32_t c = 0; c < 256; ++c) {
                // Even columns are opaque and odd ones get alpha 0x42. The coverage level (c + 85
                // * y) mod 256 puts each level 0 to 255 once in every row, shifted by 85 from row
                // to row, and is read back from the blue channel.
                in[c] = (in[c] & 0x00FFFFFFu) | (c % 2 == 0 ? 0xFF000000u : 0x42000000u);
                coverage[c] = GreyPixel((c + 85u * static_cast<std::uint32_t>(y)) % 256u, 255);
            }
            // RowApart writes into a separate buffer, out, which then serves as the expected row
            // for the in-place call.
            composer.RowApart(in.data(), coverage.data(), out.data(), in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_EQ(out[i], BlendPixel(in[i], BlueOf(coverage[i]), grey, strength))
                    << i << " row " << y << " strength " << strength;
            }
            // In place, over a count that leaves pixels past the last group of several.
            composer.Row(in.data(), coverage.data(), in.data(), in.size() - 1);
            ASSERT_TRUE(std::equal(in.begin(), in.end() - 1, out.begin())) << "row " << y;
        }
    }

    // Strength 0 gives the picture back; the mask still shows the selection.
    const TBitmap32 photo = test::MakePhoto(50, 40, 2);
    SelectionOptions o = Pick(ColourModel::Hue, {{200, 60, 50}});
    // At strength 0, greyed pixels must come out unchanged, while the mask still records the
    // choice.
    o.Strength = 0;
    TBitmap32 render;
    TBitmap32 mask;
    RenderSelection(photo, o, render, mask);
    EXPECT_TRUE(std::equal(photo.Bits(), photo.Bits() + photo.PixelCount(), render.Bits()));
    EXPECT_NE(std::count(mask.Bits(), mask.Bits() + mask.PixelCount(), MaskGreyed), 0);
}

// The distance to the nearest pixel of the other kind, the slow way.
double NearestOther(const TBitmap32& mask, std::int32_t x, std::int32_t y) {
    // Scans every pixel, so each call costs width times height. It returns 1e9 when the whole mask
    // is one kind, which puts the ramp below at full.
    double best = 1e9;
    for (std::int32_t v = 0; v < mask.Height(); ++v) {
        for (std::int32_t u = 0; u < mask.Width(); ++u) {
            if (mask.PixelAt(u, v) != mask.PixelAt(x, y)) {
                best = std::min(best, std::hypot(u - x, v - y));
            }
        }
    }
    return best;
}

TEST(Selection, SoftEdgeRampsOnlyWithinItsWidthOfAHardEdge) {
    // Blobs and specks of white on black, touching the borders.
    TBitmap32 hard;
    hard.Resize(57, 43);
    test::TestRandom random(4);
    for (std::int32_t y = 0; y < 43; ++y) {
        for (std::int32_t x = 0; x < 57; ++x) {
            // A disc of radius 12 at 20,15, a block reaching the right and bottom borders, and
            // random single specks about one pixel in 60.
            const bool blob =
                std::hypot(x - 20, y - 15) < 12 || (x > 40 && y > 25) || random.Below(60) == 0;
            hard.SetPixelAt(x, y, blob ? MaskKept : MaskGreyed);
        }
    }
    for (const std::int32_t width : {1, 3, 8, 50}) {
        TBitmap32 soft;
        soft.CopyFrom(&hard);
        // SoftenMask changes the copy in place; hard stays as the reference.
        SoftenMask(soft, width);
        for (std::int32_t y = 0; y < 43; ++y) {
            for (std::int32_t x = 0; x < 57; ++x) {
                const bool kept = hard.PixelAt(x, y) == MaskKept;
                const double d = NearestOther(hard, x, y);
                // The edge sits 0.5 beyond a pixel and the ramp spans twice the width. At width 3
                // and d = 1, ramp = 0.5 + 0.5 / 6 ≈ 0.583, so 255 * 0.583 + 0.5 floors to 149 for
                // a kept pixel and 106 for a greyed one.
                const double ramp = std::clamp(0.5 + (d - 0.5) / (2.0 * width), 0.0, 1.0);
                const auto full = static_cast<std::uint32_t>(std::floor(255 * ramp + 0.5));
                const std::uint32_t expected = kept ? full : 255 - full;
                const TColor32 got = soft.PixelAt(x, y);
                ASSERT_EQ(got, GreyPixel(expected, 255)) << x << "," << y << " width " << width;
                // The edge lies half way between a pixel and its neighbour of the other kind.
                if (d - 0.5 >= width) {
                    ASSERT_EQ(got, hard.PixelAt(x, y));
                }
                // Every pixel next to one of the other kind must be partly changed at every width.
                // Width 1 gives 191 and width 50 gives 129 for a kept pixel.
                if (d == 1.0) {
                    ASSERT_GT(BlueOf(got), 0u);
                    ASSERT_LT(BlueOf(got), 255u);
                }
            }
        }
    }
}

TEST(Selection, SoftEdgeOfAPictureAndTheFilterBeforeIt) {
    const TBitmap32 photo = test::MakePhoto(80, 60, 8);
    SelectionOptions o = Pick(ColourModel::Hue, {{200, 60, 50}});
    o.Feather = 4;
    TBitmap32 render;
    TBitmap32 mask;
    // With Feather 4 the finished mask must equal the hard mask softened by 4. The render must
    // equal BlendPixel at each pixel, with the mask's blue channel as coverage.
    RenderSelection(photo, o, render, mask);
    TBitmap32 hard;
    BuildHardMask(photo, SelectionRule(o), hard);
    TBitmap32 expected = TBitmap32();
    expected.CopyFrom(&hard);
    SoftenMask(expected, 4);
    ASSERT_TRUE(std::equal(mask.Bits(), mask.Bits() + mask.PixelCount(), expected.Bits()));
    for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
        ASSERT_EQ(render.Bits()[i],
                  BlendPixel(photo.Bits()[i], BlueOf(mask.Bits()[i]), o.Grey, o.Strength));
    }
    // The window's Filter: the hard mask is cleaned, then softened and composed.
    FilterMask(hard);
    TBitmap32 filteredRender;
    TBitmap32 filteredMask;
    FinishSelection(photo, hard, o, nullptr, filteredRender, filteredMask);
    expected.CopyFrom(&hard);
    SoftenMask(expected, 4);
    EXPECT_TRUE(std::equal(filteredMask.Bits(), filteredMask.Bits() + filteredMask.PixelCount(),
                           expected.Bits()));
}

TEST(Selection, BrushStrokesLieOverTheSelection) {
    BrushOverlay brush;
    brush.Reset(30, 20);
    EXPECT_TRUE(brush.IsEmpty());
    // A keep stroke at 10,10 reaching 4 is at full amount at 14,10 and stops before 15,10; with a
    // fourth argument of 0 there is no fading rim.
    brush.PaintDisc(10, 10, 4, 0, BrushMode::Keep);
    EXPECT_FALSE(brush.IsEmpty());
    EXPECT_EQ(brush.AmountAt(10, 10), 255);
    EXPECT_EQ(brush.AmountAt(14, 10), 255);
    EXPECT_EQ(brush.AmountAt(15, 10), 0);
    EXPECT_EQ(brush.TargetAt(13, 10), 255);
    // A soft grey stroke over part of it: full at its centre, fading outwards.
    brush.PaintDisc(14, 10, 4, 4, BrushMode::Grey);
    EXPECT_EQ(brush.AmountAt(14, 10), 255);
    EXPECT_EQ(brush.TargetAt(14, 10), 0);
    EXPECT_EQ(brush.TargetAt(7, 10), 255);
    EXPECT_GT(brush.TargetAt(12, 10), 0);
    EXPECT_LT(brush.TargetAt(12, 10), 255);
    // A stroke entirely outside the overlay changes nothing and does not throw.
    brush.PaintDisc(-100, -100, 5, 1, BrushMode::Keep); // outside: nothing

    const TBitmap32 picture = test::MakeFilled(30, 20, Rgb(10, 200, 30));
    // A box of 0 around pure red keeps nothing of this green picture, so every kept pixel below
    // comes from the brush.
    SelectionOptions nothing = Pick(ColourModel::RgbBox, {{255, 0, 0}});
    nothing.Box = {0, 0, 0};
    TBitmap32 render;
    TBitmap32 mask;
    RenderSelection(picture, nothing, render, mask, &brush);
    // 7,10 lies only in the keep stroke, 14,10 at the grey stroke's centre, and 25,3 outside both,
    // where the selection's greying stands.
    EXPECT_EQ(mask.PixelAt(7, 10), MaskKept);
    EXPECT_EQ(render.PixelAt(7, 10), Rgb(10, 200, 30));
    EXPECT_EQ(mask.PixelAt(14, 10), MaskGreyed);
    EXPECT_EQ(mask.PixelAt(25, 3), MaskGreyed);
    EXPECT_EQ(render.PixelAt(25, 3), Desaturate(Rgb(10, 200, 30)));

    brush.Clear();
    EXPECT_TRUE(brush.IsEmpty());
    EXPECT_EQ(brush.AmountAt(10, 10), 0);
    // Refused: a third argument of 0, a fourth above the third, and a coordinate that is not a
    // number.
    EXPECT_THROW(brush.PaintDisc(1, 1, 0, 0, BrushMode::Keep), EngineError);
    EXPECT_THROW(brush.PaintDisc(1, 1, 3, 4, BrushMode::Keep), EngineError);
    EXPECT_THROW(brush.PaintDisc(NAN, 1, 3, 1, BrushMode::Keep), EngineError);
    brush.PaintDisc(1, 1, 3, 1, BrushMode::Keep);
    // The overlay is 30 wide and this picture 31, so both applying the overlay and rendering with
    // it must throw.
    TBitmap32 other = test::MakeFilled(31, 20, MaskGreyed);
    EXPECT_THROW(brush.ApplyTo(other), EngineError);
    EXPECT_THROW(RenderSelection(other, nothing, render, mask, &brush), EngineError);
}

TEST(Selection, OutOfRangeOptionsAreClearErrorsThatChangeNothing) {
    // Each case starts from default options and changes one field, so each fails for that one
    // reason.
    const auto bad = [](const std::function<void(SelectionOptions&)>& change) {
        SelectionOptions o;
        change(o);
        return o;
    };
    // The cases mark limits: box channels 0 to 255, hue tolerance up to 180, radius not negative,
    // feather 0 to 50, strength 0 to 100. Elsewhere in these tests 0, 100 and 180 are accepted.
    const SelectionOptions cases[] = {
        bad([](SelectionOptions& o) { o.Colours.clear(); }),
        bad([](SelectionOptions& o) { o.Box.Green = 256; }),
        bad([](SelectionOptions& o) { o.Box.Red = -1; }),
        bad([](SelectionOptions& o) {
            o.Model = ColourModel::Hue;
            o.HueTolerance = 181;
        }),
        bad([](SelectionOptions& o) {
            o.Model = ColourModel::Hue;
            o.ChromaFloor = 255;
        }),
        bad([](SelectionOptions& o) {
            o.Model = ColourModel::Perceptual;
            o.PerceptualRadius = -1;
        }),
        bad([](SelectionOptions& o) { o.Feather = 51; }),
        bad([](SelectionOptions& o) { o.Strength = 101; }),
        bad([](SelectionOptions& o) { o.Strength = -5; }),
    };
    const TBitmap32 picture = test::MakePhoto(8, 6);
    for (const SelectionOptions& o : cases) {
        EXPECT_THROW(ValidateSelection(o), EngineError);
        EXPECT_THROW(SelectionRule{o}, EngineError);
        // The outputs start as 2 by 2 and filled with 7, and after the throw they must still be
        // exactly that. So validation happens before either output is resized or written.
        TBitmap32 render = test::MakeFilled(2, 2, 7);
        TBitmap32 mask = test::MakeFilled(2, 2, 7);
        EXPECT_THROW(RenderSelection(picture, o, render, mask), EngineError);
        EXPECT_EQ(render.Width(), 2);
        EXPECT_EQ(mask.PixelAt(1, 1), 7u);
    }
    try {
        // cases[6] is the feather of 51, whose message names the range and the value given.
        ValidateSelection(cases[6]);
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "The soft edge must be 0 to 50, not 51");
    }
    TBitmap32 grey = test::MakeFilled(5, 5, GreyPixel(128, 255));
    // SoftenMask refuses a mask of mid grey rather than MaskKept and MaskGreyed, leaves it as it
    // was, and refuses a width of 51.
    EXPECT_THROW(SoftenMask(grey, 3), EngineError);
    EXPECT_EQ(grey.PixelAt(2, 2), GreyPixel(128, 255));
    EXPECT_THROW(SoftenMask(grey, 51), EngineError);
}

TEST(PickedPixel, APickBecomesAPixelOnThePictureOrIsRefused) {
    // As given on the picture itself; scaled, rounded down, from the picture it was picked on.
    EXPECT_EQ(PixelOfPick({0, 0}, std::nullopt, 64, 48), (PickedPoint{0, 0}));
    EXPECT_EQ(PixelOfPick({63, 47}, std::nullopt, 64, 48), (PickedPoint{63, 47}));
    // 5 * 64 / 10 = 32 and 3 * 48 / 6 = 24; 9 * 64 / 10 = 57.6 rounds down to 57.
    EXPECT_EQ(PixelOfPick({5, 3}, PickedOn{10, 6}, 64, 48), (PickedPoint{32, 24}));
    EXPECT_EQ(PixelOfPick({9, 5}, PickedOn{10, 6}, 64, 48), (PickedPoint{57, 40}));
    // The largest sides: the products pass 32 bits and still land on the last pixel.
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    // (Max - 1) * 64 / Max is just under 64, so it lands on 63 only if the product is taken
    // without overflow.
    EXPECT_EQ(PixelOfPick({Max - 1, Max - 1}, PickedOn{Max, Max}, 64, 48), (PickedPoint{63, 47}));
    EXPECT_EQ(PixelOfPick({1, 0}, PickedOn{2, 1}, Max, Max), (PickedPoint{Max / 2, 0}));

    // Outside the picture picked on: scaled, such points once wrapped below zero.
    const auto outside = [](PickedPoint point, std::optional<PickedOn> on, std::int32_t width,
                            std::int32_t height) -> std::optional<PickOutside> {
        // Returns the PickOutside thrown and records a failure if a pixel comes back instead.
        try {
            const PickedPoint pixel = PixelOfPick(point, on, width, height);
            ADD_FAILURE() << point.X << "," << point.Y << " gave " << pixel.X << "," << pixel.Y;
        } catch (const PickOutside& error) {
            return error;
        }
        return std::nullopt;
    };
    const auto far = outside({50331648, 0}, PickedOn{1, 1}, 64, 48);
    ASSERT_TRUE(far);
    // OnAnother is set when a PickedOn size was given, and Size holds that size, not the
    // picture's.
    EXPECT_TRUE(far->OnAnother);
    EXPECT_EQ(far->Size.Width, 1);
    EXPECT_STREQ(far->what(), "50331648,0 lies outside the picture it was picked on (1 x 1)");
    EXPECT_TRUE(outside({Max, 0}, PickedOn{1, 1}, 64, 48));
    EXPECT_TRUE(outside({0, 6}, PickedOn{10, 6}, 64, 48));
    EXPECT_TRUE(outside({-1, 0}, PickedOn{10, 6}, 64, 48));
    // A picked-on picture of width 0 refuses every point.
    EXPECT_TRUE(outside({0, 0}, PickedOn{0, 6}, 64, 48));
    // Outside the picture itself, on either side, and on a picture without pixels.
    const auto right = outside({64, 0}, std::nullopt, 64, 48);
    ASSERT_TRUE(right);
    EXPECT_FALSE(right->OnAnother);
    EXPECT_STREQ(right->what(), "64,0 lies outside the picture (64 x 48)");
    EXPECT_TRUE(outside({0, 48}, std::nullopt, 64, 48));
    EXPECT_TRUE(outside({-1, 0}, std::nullopt, 64, 48));
    EXPECT_TRUE(outside({0, -5}, std::nullopt, 64, 48));
    // A picture of 0 by 0 refuses even 0,0.
    EXPECT_TRUE(outside({0, 0}, PickedOn{4, 4}, 0, 0));
}

} // namespace
} // namespace tintavo
