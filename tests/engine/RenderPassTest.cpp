/*
 * Checks RenderPixels, which writes a render and a mask from one source picture. A pixel is kept
 * when each channel's absolute distance from the central colour is within that channel's
 * threshold. A kept pixel is copied unchanged, alpha included, and marked MaskKept; any other
 * pixel is passed through Desaturate and marked MaskGreyed. Single pixels check the rule's edges,
 * photographs and a table of every channel value check the whole picture against IsKept, and the
 * progress callback is checked for row order, its thread, and a throw from inside it.
 */
#include "engine/render/RenderPass.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tintavo {
namespace {

// Packs the channels as alpha, red, green, blue from the top byte down; alpha defaults to opaque.
TColor32 Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a = 255) {
    return a << 24 | r << 16 | g << 8 | b;
}

struct Rendered {
    TBitmap32 render;
    TBitmap32 mask;
};

// Renders a 1 x 1 picture, so the single pixel at (0, 0) shows the rule's verdict on one colour.
Rendered RenderOne(TColor32 col, CentralColor cc, Thresholds t) {
    TBitmap32 source = test::MakeFilled(1, 1, col);
    Rendered out;
    RenderPixels(source, cc, t, out.render, out.mask);
    return out;
}

TEST(RenderPass, KeepsPixelsInsideTheBoxAndGreysTheRest) {
    const CentralColor cc{100, 150, 200};
    const Thresholds t{10, 10, 10};
    const Rendered kept = RenderOne(Rgb(110, 140, 210, 0x7F), cc, t);
    EXPECT_EQ(kept.render.PixelAt(0, 0), Rgb(110, 140, 210, 0x7F)) << "alpha kept as well";
    EXPECT_EQ(kept.mask.PixelAt(0, 0), MaskKept);

    // Only red is off, by 11, one past its threshold of 10, and that alone greys the pixel.
    const Rendered greyed = RenderOne(Rgb(111, 150, 200), cc, t);
    EXPECT_EQ(greyed.render.PixelAt(0, 0), GreyPixel(153, 255));
    EXPECT_EQ(greyed.mask.PixelAt(0, 0), MaskGreyed);
}

TEST(RenderPass, ThresholdsAreInclusivePerChannel) {
    // Zero thresholds keep just the central colour itself; the next line moves blue by one and is
    // greyed.
    EXPECT_EQ(RenderOne(Rgb(5, 6, 7), {5, 6, 7}, {0, 0, 0}).mask.PixelAt(0, 0), MaskKept);
    EXPECT_EQ(RenderOne(Rgb(5, 6, 8), {5, 6, 7}, {0, 0, 0}).mask.PixelAt(0, 0), MaskGreyed);
    // With thresholds of 255 even the opposite corner of the cube is kept, since each distance is
    // exactly 255.
    EXPECT_EQ(RenderOne(Rgb(0, 255, 0), {255, 0, 255}, {255, 255, 255}).mask.PixelAt(0, 0),
              MaskKept);
    // A box, not a sum of distances: each channel alone decides.
    EXPECT_EQ(RenderOne(Rgb(140, 60, 40), {100, 100, 100}, {40, 40, 60}).mask.PixelAt(0, 0),
              MaskKept);
    // Red is 41 away against a threshold of 40, so the thresholds of 255 on green and blue cannot
    // save it.
    EXPECT_EQ(RenderOne(Rgb(141, 100, 100), {100, 100, 100}, {40, 255, 255}).mask.PixelAt(0, 0),
              MaskGreyed);
}

TEST(RenderPass, CentralColourOutsideTheChannelRange) {
    // A central red of 300 with threshold 40 reaches down only to 260, above any channel value, so
    // every red is greyed.
    for (std::uint32_t r = 0; r < 256; r += 15) {
        EXPECT_EQ(RenderOne(Rgb(r, 0, 0), {300, 0, 0}, {40, 255, 255}).mask.PixelAt(0, 0),
                  MaskGreyed);
    }
    // 255 is exactly 40 below 295, and the bound is inclusive, so this pixel is kept.
    EXPECT_EQ(RenderOne(Rgb(255, 0, 0), {295, 0, 0}, {40, 0, 0}).mask.PixelAt(0, 0), MaskKept);
    // The extremes of 32-bit integers must neither wrap around nor keep anything.
    EXPECT_EQ(RenderOne(Rgb(0, 0, 0), {INT_MIN, 0, 0}, {255, 255, 255}).mask.PixelAt(0, 0),
              MaskGreyed);
    // The distance from INT_MAX is far beyond 255; the pixel must stay greyed rather than wrap
    // into range.
    EXPECT_EQ(RenderOne(Rgb(255, 0, 0), {INT_MAX, 0, 0}, {255, 255, 255}).mask.PixelAt(0, 0),
              MaskGreyed);
    // A negative central red still counts distance normally: 9 minus -1 is 10, within the
    // threshold of 10.
    EXPECT_EQ(RenderOne(Rgb(9, 9, 9), {-1, 9, 9}, {10, 0, 0}).mask.PixelAt(0, 0), MaskKept);
}

// The whole picture against the rule applied pixel by pixel.
TEST(RenderPass, MatchesThePixelRuleOnAPhotograph) {
    const TBitmap32 photo = test::MakePhoto(61, 47, 7);
    test::TestRandom random(3);
    for (int round = 0; round < 20; ++round) {
        // Central red is drawn from -20 to 279, so some rounds put it outside the channel range.
        const CentralColor cc{static_cast<std::int32_t>(random.Below(300)) - 20,
                              static_cast<std::int32_t>(random.Below(256)),
                              static_cast<std::int32_t>(random.Below(256))};
        const Thresholds t{static_cast<std::int32_t>(random.Below(256)),
                           static_cast<std::int32_t>(random.Below(120)),
                           static_cast<std::int32_t>(random.Below(256))};
        Rendered out;
        std::vector<std::int32_t> rows;
        // The callback records each row as it is reported, to check one report per row in order.
        RenderPixels(photo, cc, t, out.render, out.mask,
                     [&rows](std::int32_t y) { rows.push_back(y); });
        ASSERT_EQ(rows.size(), 47u);
        for (std::int32_t y = 0; y < 47; ++y) {
            ASSERT_EQ(rows[static_cast<std::size_t>(y)], y);
            for (std::int32_t x = 0; x < 61; ++x) {
                const TColor32 col = photo.PixelAt(x, y);
                // The reference rule written out directly, which IsKept must also match.
                const bool kept = std::abs(static_cast<int>(RedOf(col)) - cc.Red) <= t.Red &&
                                  std::abs(static_cast<int>(GreenOf(col)) - cc.Green) <= t.Green &&
                                  std::abs(static_cast<int>(BlueOf(col)) - cc.Blue) <= t.Blue;
                ASSERT_EQ(IsKept(col, cc, t), kept);
                ASSERT_EQ(out.render.PixelAt(x, y), kept ? col : Desaturate(col));
                ASSERT_EQ(out.mask.PixelAt(x, y), kept ? MaskKept : MaskGreyed);
            }
        }
    }
}

// Every channel value and every channel sum, at every position within a row, against the rule
// applied one pixel at a time.
TEST(RenderPass, MatchesThePixelRuleForEveryChannelValue) {
    // 4099 columns leave a tail of 3 pixels after any run of 4, 8, 16 or larger powers of two.
    TBitmap32 colours;
    colours.Resize(4099, 17);
    // Red takes the index's low byte and green the next byte, so each channel runs through all 256
    // values; alpha varies too.
    for (std::size_t i = 0; i < colours.PixelCount(); ++i) {
        const auto v = static_cast<std::uint32_t>(i);
        colours.Bits()[i] = (v * 13) << 24 | (v & 0xFF) << 16 | ((v >> 8) & 0xFF) << 8 |
                            ((v * 37 + (v >> 16)) & 0xFF);
    }
    // Includes central colours outside 0 to 255 and a negative threshold; the reference here is
    // IsKept itself.
    const std::pair<CentralColor, Thresholds> settings[] = {
        {{100, 150, 200}, {40, 60, 80}}, {{0, 0, 0}, {255, 255, 255}},
        {{300, 0, 0}, {40, 255, 255}},   {{-7, 255, 128}, {10, 0, 127}},
        {{5, 5, 5}, {-1, 255, 255}},
    };
    for (const auto& [cc, t] : settings) {
        Rendered out;
        RenderPixels(colours, cc, t, out.render, out.mask);
        for (std::size_t i = 0; i < colours.PixelCount(); ++i) {
            const TColor32 col = colours.Bits()[i];
            const bool kept = IsKept(col, cc, t);
            ASSERT_EQ(out.render.Bits()[i], kept ? col : Desaturate(col)) << i;
            ASSERT_EQ(out.mask.Bits()[i], kept ? MaskKept : MaskGreyed) << i;
        }
    }
}

// Around 128, every channel is at most 128 away, well within 255, so the render must equal the
// source.
TEST(RenderPass, FullThresholdsGiveTheSourceAndAWhiteMask) {
    const TBitmap32 photo = test::MakePhoto(20, 10);
    Rendered out;
    RenderPixels(photo, {128, 128, 128}, {255, 255, 255}, out.render, out.mask);
    for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
        ASSERT_EQ(out.render.Bits()[i], photo.Bits()[i]);
        ASSERT_EQ(out.mask.Bits()[i], MaskKept);
    }
}

TEST(RenderPass, TinyAndEmptyPictures) {
    Rendered out;
    std::vector<std::int32_t> rows;
    const auto record = [&rows](std::int32_t y) { rows.push_back(y); };
    // Default central colour and thresholds on one pixel still report row 0 exactly once.
    RenderPixels(test::MakeFilled(1, 1, Rgb(1, 2, 3)), {}, {}, out.render, out.mask, record);
    EXPECT_EQ(rows, std::vector<std::int32_t>{0});

    rows.clear();
    TBitmap32 empty;
    // Zero width with four rows: no row is reported and both outputs come back empty.
    empty.Resize(0, 4);
    RenderPixels(empty, {}, {}, out.render, out.mask, record);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(out.render.IsEmpty());
    EXPECT_TRUE(out.mask.IsEmpty());
}

// Large enough to be shared among threads: the result is still the rule pixel by pixel, and
// the progress comes on the calling thread, every row once, in order.
TEST(RenderPass, LargePictureMatchesTheRuleAndReportsRowsInOrder) {
    const TBitmap32 photo = test::MakePhoto(1531, 419, 11);
    const CentralColor cc{140, 110, 90};
    const Thresholds t{60, 50, 70};
    const auto caller = std::this_thread::get_id();
    Rendered out;
    // Running twice into the same Rendered checks that outputs already sized from the first pass
    // are fully rewritten.
    for (int pass = 0; pass < 2; ++pass) { // the second pass reuses the buffers
        std::vector<std::int32_t> rows;
        bool otherThread = false;
        RenderPixels(photo, cc, t, out.render, out.mask, [&](std::int32_t y) {
            // Latches true if any callback ever runs off the thread that called RenderPixels.
            otherThread = otherThread || std::this_thread::get_id() != caller;
            rows.push_back(y);
        });
        EXPECT_FALSE(otherThread);
        ASSERT_EQ(rows.size(), 419u);
        for (std::size_t y = 0; y < rows.size(); ++y) {
            ASSERT_EQ(rows[y], static_cast<std::int32_t>(y));
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
            const TColor32 col = photo.Bits()[i];
            const bool keep = IsKept(col, cc, t);
            kept += keep ? 1 : 0;
            ASSERT_EQ(out.render.Bits()[i], keep ? col : Desaturate(col)) << i;
            ASSERT_EQ(out.mask.Bits()[i], keep ? MaskKept : MaskGreyed) << i;
        }
        // Guards against settings that keep all or nothing, which would leave half the comparison
        // untested.
        EXPECT_GT(kept, 0u) << "the settings should keep part of the picture";
        EXPECT_LT(kept, photo.PixelCount());
    }
}

// A progress callback that throws leaves the render through the caller, with no worker left
// running on the buffers.
TEST(RenderPass, ThrowingProgressStopsTheRender) {
    const TBitmap32 photo = test::MakePhoto(1024, 512, 5);
    Rendered out;
    std::int32_t last = -1;
    // Default settings are used here since only the callback's throw matters.
    EXPECT_THROW(RenderPixels(photo, {}, {}, out.render, out.mask,
                              [&last](std::int32_t y) {
                                  last = y;
                                  if (y == 100) {
                                      throw std::runtime_error("cancelled");
                                  }
                              }),
                 std::runtime_error);
    // The last row reported is the one that threw, so no callback runs after the exception.
    EXPECT_EQ(last, 100);
    // The buffers are whole and usable again.
    RenderPixels(photo, {}, {255, 255, 255}, out.render, out.mask);
    EXPECT_EQ(out.render.PixelAt(1023, 511), photo.PixelAt(1023, 511));
}

} // namespace
} // namespace tintavo
