/*
 * Tests the mask clean-up against a literal reference kept in this file. The reference first
 * repeats erosion sweeps, then fill sweeps, each until a sweep changes nothing.
 * ExpectLikeReference runs FilterMask on a copy and compares it with the reference. It then feeds
 * the same mask, one byte per pixel, to MaskRowsFilter a few rows at a time and checks every row
 * that filter calls final. The inputs are hand-drawn, random, patterned, staircase, wide and
 * photograph-derived masks. The last test checks that RecomposePicture greys exactly the black
 * mask pixels.
 */
#include "engine/mask/MaskFilter.h"
#include "engine/core/EngineError.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tintavo {
namespace {

// The reference: the literal sweeps, top to bottom and left to right over the interior, writes
// taking effect at once, each pass repeated until a sweep changes nothing.
int NeighbourSum(const TBitmap32& m, std::int32_t x, std::int32_t y) {
    // Adds the luma of all eight neighbours. Callers pass only interior pixels, so every neighbour
    // exists. On a two-valued mask each white neighbour adds the same amount: the 2 x 2 block test
    // gives S = 765 for three of them.
    return static_cast<int>(LumaOf(m.PixelAt(x - 1, y)) + LumaOf(m.PixelAt(x - 1, y - 1)) +
                            LumaOf(m.PixelAt(x, y - 1)) + LumaOf(m.PixelAt(x + 1, y - 1)) +
                            LumaOf(m.PixelAt(x + 1, y)) + LumaOf(m.PixelAt(x + 1, y + 1)) +
                            LumaOf(m.PixelAt(x, y + 1)) + LumaOf(m.PixelAt(x - 1, y + 1)));
}

void ReferenceFilter(TBitmap32& m) {
    // Erosion threshold: a non-black pixel with fewer than three full-white neighbours turns
    // black. A pixel on a diagonal line has two, so the line vanishes; a corner of a 2 x 2 block
    // has exactly three and stays.
    const int erosionLimit = 3 * static_cast<int>(LumaOf(0xFFFFFFFFu));
    // Fill threshold: a black pixel needs more than four white neighbours, so at least five, to
    // turn white. A black checkerboard cell has exactly four and stays.
    const int fillLimit = 4 * static_cast<int>(LumaOf(0xFFFFFFFFu));
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::int32_t y = 1; y <= m.Height() - 2; ++y) {
            for (std::int32_t x = 1; x <= m.Width() - 2; ++x) {
                // Writes land in place, so a pixel turned black here lowers the sums of the pixels
                // to its right and below within the same sweep. This is what lets changes cascade
                // in sweep order.
                if (m.PixelAt(x, y) != 0xFF000000u && NeighbourSum(m, x, y) < erosionLimit) {
                    m.SetPixelAt(x, y, 0xFF000000u);
                    changed = true;
                }
            }
        }
    }
    // Filling starts only once erosion has stopped changing anything; merging the two loops would
    // give different results.
    changed = true;
    while (changed) {
        changed = false;
        for (std::int32_t y = 1; y <= m.Height() - 2; ++y) {
            for (std::int32_t x = 1; x <= m.Width() - 2; ++x) {
                if (m.PixelAt(x, y) == 0xFF000000u && NeighbourSum(m, x, y) > fillLimit) {
                    m.SetPixelAt(x, y, 0xFFFFFFFFu);
                    changed = true;
                }
            }
        }
    }
}

// Masks drawn from text: '#' white, '.' black.
TBitmap32 MaskFrom(const std::vector<std::string>& rows) {
    // Sizes the bitmap from the first row and the row count; every row must be at least as long as
    // the first.
    TBitmap32 m;
    m.Resize(static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()));
    for (std::int32_t y = 0; y < m.Height(); ++y) {
        for (std::int32_t x = 0; x < m.Width(); ++x) {
            m.SetPixelAt(x, y,
                         rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#'
                             ? MaskKept
                             : MaskGreyed);
        }
    }
    return m;
}

std::string Picture(const TBitmap32& m) {
    std::string out;
    for (std::int32_t y = 0; y < m.Height(); ++y) {
        for (std::int32_t x = 0; x < m.Width(); ++x) {
            // Any value other than MaskKept prints as '.', so the drawing also shows stray
            // non-mask values as black.
            out += m.PixelAt(x, y) == MaskKept ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

testing::AssertionResult SameMask(const TBitmap32& actual, const TBitmap32& expected) {
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
        return testing::AssertionFailure() << "sizes differ";
    }
    // Compares raw values, not the two-symbol drawing, so a value that is neither MaskKept nor
    // MaskGreyed still counts as a difference.
    for (std::size_t i = 0; i < actual.PixelCount(); ++i) {
        if (actual.Bits()[i] != expected.Bits()[i]) {
            const auto w = static_cast<std::size_t>(actual.Width());
            auto failure = testing::AssertionFailure()
                           << "first difference at (" << i % w << ", " << i / w << ")";
            // Masks of at most 400 pixels, such as 20 x 20, print both drawings; larger ones
            // report only the first differing position.
            if (actual.PixelCount() <= 400) {
                failure << "\nactual:\n" << Picture(actual) << "expected:\n" << Picture(expected);
            }
            return failure;
        }
    }
    return testing::AssertionSuccess();
}

// The filter on rows that come in order, `step` at a time, the rows not yet come holding a value
// no mask holds: every row it calls final holds the reference's result already.
void ExpectRowsFinalWhenSaid(const std::vector<std::uint8_t>& input, const TBitmap32& reference,
                             std::int32_t step) {
    const auto w = static_cast<std::size_t>(reference.Width());
    const std::int32_t h = reference.Height();
    // Rows not yet fed hold 0x55, which is neither 0 nor 255. A row declared final too early, or
    // one read from an unfed neighbour, then shows up as a wrong byte.
    std::vector<std::uint8_t> bytes(input.size(), 0x55);
    MaskRowsFilter filter(bytes.data(), reference.Width(), h);
    std::int32_t final = 0;
    for (std::int32_t known = 0; known < h;) {
        const std::int32_t next = std::min(h, known + step);
        // Copies rows known .. next - 1 into place. With step 5 and h 8, the first call copies
        // rows 0 to 4 and the second copies rows 5 to 7.
        std::copy(input.begin() + static_cast<std::ptrdiff_t>(known * w),
                  input.begin() + static_cast<std::ptrdiff_t>(next * w),
                  bytes.begin() + static_cast<std::ptrdiff_t>(known * w));
        known = next;
        // Advance returns how many leading rows are final. It may not shrink between calls and may
        // not exceed the rows supplied.
        const std::int32_t now = filter.Advance(known);
        ASSERT_GE(now, final) << "final rows never go back";
        ASSERT_LE(now, known);
        // Checks only the rows that became final since the last call, so each row is checked once
        // against the reference.
        for (; final < now; ++final) {
            for (std::size_t x = 0; x < w; ++x) {
                const bool white =
                    reference.PixelAt(static_cast<std::int32_t>(x), final) == MaskKept;
                ASSERT_EQ(bytes[static_cast<std::size_t>(final) * w + x], white ? 255 : 0)
                    << "(" << x << ", " << final << ") called final with " << known
                    << " rows known, " << step << " at a time";
            }
        }
    }
    // Once every row has been supplied, the filter must have finalised all of them.
    EXPECT_EQ(final, h) << "every row final once all are known";
}

void ExpectLikeReference(const TBitmap32& input) {
    TBitmap32 shipped;
    // The shipped filter and the reference each work on their own copy of the input.
    shipped.CopyFrom(&input);
    FilterMask(shipped);
    TBitmap32 reference;
    reference.CopyFrom(&input);
    ReferenceFilter(reference);
    EXPECT_TRUE(SameMask(shipped, reference));

    // The compact form, one byte a pixel, its rows given a few at a time, ends the same.
    std::vector<std::uint8_t> bytes(input.PixelCount());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The compact form stores 255 for MaskKept and 0 for anything else.
        bytes[i] = input.Bits()[i] == MaskKept ? 255 : 0;
    }
    // Step 1 supplies a row at a time, 5 an uneven count, and 16 larger blocks, so the filter must
    // give the same result however the rows arrive.
    for (const std::int32_t step : {1, 5, 16}) {
        ExpectRowsFinalWhenSaid(bytes, reference, step);
    }
}

TEST(MaskFilter, RemovesSpecksAndThinWhiteLines) {
    TBitmap32 m = MaskFrom({
        "..........",
        ".#........",
        "...#......",
        "....#...#.",
        ".....#..#.",
        ".##.....#.",
        ".##.....#.",
        "..........",
    });
    FilterMask(m);
    // The diagonal and vertical lines each have at most two white neighbours per pixel and erode,
    // pixel by pixel, to nothing. The single speck has none.
    EXPECT_EQ(Picture(m), "..........\n"
                          "..........\n"
                          "..........\n"
                          "..........\n"
                          "..........\n"
                          ".##.......\n"
                          ".##.......\n"
                          "..........\n")
        << "the 2 x 2 block has three white neighbours per pixel (S = 765) and stays";
}

TEST(MaskFilter, FillsHolesButLeavesACheckerboard) {
    TBitmap32 holes = MaskFrom({
        "#########",
        "##.######",
        "#########",
        "#.......#",
        "#########",
        "#########",
    });
    // The single hole has eight white neighbours. In the black run of seven, each pixel sees three
    // white above and three below, 6 x 255 > 1020, so the whole run fills.
    FilterMask(holes);
    EXPECT_EQ(Picture(holes), "#########\n#########\n#########\n#########\n#########\n#########\n");

    const std::vector<std::string> board = {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"};
    TBitmap32 checkerboard = MaskFrom(board);
    FilterMask(checkerboard);
    // Each black cell has four white neighbours, 1020, which is not above the fill limit. Each
    // white cell has four white diagonals, which is not below the erosion limit. Nothing changes.
    EXPECT_TRUE(SameMask(checkerboard, MaskFrom(board)));
}

TEST(MaskFilter, OutermostRowsAndColumnsNeverChange) {
    const std::vector<std::string> rows = {"#.#.#", ".....", "#...#", ".....", "#.#.#"};
    TBitmap32 m = MaskFrom(rows);
    FilterMask(m);
    // The interior 3 x 3 is black. Its pixels see at most three white border pixels, too few to
    // fill, so only the untouched border stays white.
    EXPECT_TRUE(SameMask(m, MaskFrom(rows)));

    const std::vector<std::string> framed = {"#####", "#####", "##.##", "#####", "#####"};
    TBitmap32 white = MaskFrom(framed);
    FilterMask(white);
    EXPECT_EQ(Picture(white), "#####\n#####\n#####\n#####\n#####\n");
    TBitmap32 blackBorder = MaskFrom({".....", ".###.", ".###.", ".###.", "....."});
    FilterMask(blackBorder);
    // Each corner of the white 3 x 3 block has exactly three white neighbours, so erosion keeps
    // it, and the black frame is never swept.
    EXPECT_EQ(Picture(blackBorder), ".....\n.###.\n.###.\n.###.\n.....\n");
}

TEST(MaskFilter, NarrowMasksAreLeftAlone) {
    for (const auto& rows :
         {std::vector<std::string>{"#.#", ".#."}, std::vector<std::string>{"#", ".", "#", "#"},
          std::vector<std::string>{"#.", ".#", "#."}}) {
        TBitmap32 m = MaskFrom(rows);
        // With width or height below 3, the interior loops run from 1 to at most 0, so no pixel is
        // visited.
        FilterMask(m);
        EXPECT_TRUE(SameMask(m, MaskFrom(rows)));
    }
    TBitmap32 empty;
    FilterMask(empty);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(MaskFilter, RunningTwiceChangesNothing) {
    test::TestRandom random(11);
    TBitmap32 m;
    m.Resize(40, 30);
    for (std::size_t i = 0; i < m.PixelCount(); ++i) {
        // About 55 % white, close to the thresholds, so the first run makes many changes for the
        // second to find already settled.
        m.Bits()[i] = random.Below(100) < 55 ? MaskKept : MaskGreyed;
    }
    FilterMask(m);
    TBitmap32 once;
    once.CopyFrom(&m);
    FilterMask(m);
    EXPECT_TRUE(SameMask(m, once));
}

TEST(MaskFilter, RejectsValuesThatAreNotMaskValues) {
    TBitmap32 m = MaskFrom({"###", "###", "###"});
    // A grey value that is neither mask value, placed in a corner the filter would otherwise never
    // touch.
    m.SetPixelAt(0, 0, 0xFF808080u);
    EXPECT_THROW(FilterMask(m), EngineError);
    // After the throw, the interior pixel still holds MaskKept.
    EXPECT_EQ(m.PixelAt(1, 1), MaskKept) << "left unchanged";
}

// The shipped filter against the literal sweeps on many masks: random densities, shapes that
// cascade across the picture in every direction, and one large picture.
TEST(MaskFilter, MatchesTheLiteralSweepsOnRandomMasks) {
    test::TestRandom random(5);
    for (int round = 0; round < 300; ++round) {
        // Sizes from 1 to 24 include masks too narrow or too short for any interior, and densities
        // run from 0 % to 100 % white.
        const auto w = static_cast<std::int32_t>(1 + random.Below(24));
        const auto h = static_cast<std::int32_t>(1 + random.Below(24));
        const std::uint32_t density = random.Below(101);
        TBitmap32 m;
        m.Resize(w, h);
        for (std::size_t i = 0; i < m.PixelCount(); ++i) {
            m.Bits()[i] = random.Below(100) < density ? MaskKept : MaskGreyed;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << w << " x " << h);
        ExpectLikeReference(m);
    }
}

TBitmap32 Pattern(std::int32_t w, std::int32_t h, bool (*white)(std::int32_t, std::int32_t)) {
    TBitmap32 m;
    m.Resize(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            m.SetPixelAt(x, y, white(x, y) ? MaskKept : MaskGreyed);
        }
    }
    return m;
}

TEST(MaskFilter, MatchesTheLiteralSweepsOnStructuredMasks) {
    using Rule = bool (*)(std::int32_t, std::int32_t);
    // Each rule maps a coordinate to white or black. They give checkerboards, stripes, diagonal
    // bands, a dotted disc, blocks, a hashed pattern, and all white and all black.
    const Rule rules[] = {
        [](std::int32_t x, std::int32_t y) { return ((x + y) & 1) == 0; },
        [](std::int32_t x, std::int32_t) { return x % 2 == 0; },
        [](std::int32_t, std::int32_t y) { return y % 3 != 0; },
        [](std::int32_t x, std::int32_t y) { return (x + y) % 4 < 2; },
        [](std::int32_t x, std::int32_t y) { return (x - y + 100) % 5 < 2; },
        // Two-pixel bands that unravel from one end when it is cut.
        [](std::int32_t x, std::int32_t y) { return (x + 2 * y) % 7 < 3; },
        [](std::int32_t x, std::int32_t y) { return x * x + y * y < 400 && (x ^ y) % 3 != 0; },
        [](std::int32_t x, std::int32_t y) { return (x / 3 + y / 3) % 2 == 0; },
        [](std::int32_t x, std::int32_t y) { return (x * 7 + y * 13) % 11 < 6; },
        [](std::int32_t, std::int32_t) { return true; },
        [](std::int32_t, std::int32_t) { return false; },
    };
    for (std::size_t i = 0; i < std::size(rules); ++i) {
        // 33 x 130: many times the rows the compact form is given at once.
        for (const auto& [w, h] :
             {std::pair{33, 29}, std::pair{3, 40}, std::pair{64, 3}, std::pair{33, 130}}) {
            SCOPED_TRACE(testing::Message() << "pattern " << i << ", " << w << " x " << h);
            ExpectLikeReference(Pattern(w, h, rules[i]));
        }
    }
}

// A staircase of two-pixel steps: every sweep of the literal filter unravels only a little of
// it, and so does the reverse one. Both directions must come out the same.
TEST(MaskFilter, MatchesTheLiteralSweepsOnCascades) {
    const auto staircase = [](std::int32_t n, bool rising) {
        TBitmap32 m;
        m.Resize(n, n);
        std::fill_n(m.Bits(), m.PixelCount(), MaskGreyed);
        // Each step adds pixels (x, i), (x + 1, i) and (x, i + 1). x rises with i, or falls when
        // rising is set, so the steps form a diagonal in one direction or the other. The loop
        // stops two rows short of the bottom.
        for (std::int32_t i = 1; i + 2 < n; ++i) {
            const std::int32_t x = rising ? n - 1 - i - 1 : i;
            m.SetPixelAt(x, i, MaskKept);
            m.SetPixelAt(x + 1, i, MaskKept);
            m.SetPixelAt(x, i + 1, MaskKept);
        }
        return m;
    };
    // And over a taller mask, given a few rows at a time.
    for (const std::int32_t n : {40, 100}) {
        ExpectLikeReference(staircase(n, true));
        ExpectLikeReference(staircase(n, false));
    }
}

// Wide masks of every width near a multiple of 64, where a row's pixels are handled in groups:
// changes cascade across the groups' edges in both directions and along the last column.
TEST(MaskFilter, MatchesTheLiteralSweepsOnWideMasks) {
    test::TestRandom random(17);
    // Widths just below, at and above 64, 128 and 192, and 200, put the group edges in different
    // places relative to the last column.
    for (const std::int32_t w : {63, 64, 65, 127, 129, 191, 200}) {
        for (const std::uint32_t density : {35u, 50u, 65u}) {
            TBitmap32 m;
            m.Resize(w, 23);
            for (std::size_t i = 0; i < m.PixelCount(); ++i) {
                m.Bits()[i] = random.Below(100) < density ? MaskKept : MaskGreyed;
            }
            SCOPED_TRACE(testing::Message() << w << " wide, " << density << " % white");
            ExpectLikeReference(m);
        }
        // Diagonal bands that the erosion unravels one pixel at a time, rising and falling.
        for (const auto rule : {+[](std::int32_t x, std::int32_t y) {
                                    const std::int32_t d = (x + y) % 16;
                                    // Diagonals two pixels wide, with a third pixel on every even
                                    // column: thin enough to erode, but only one pixel at a time
                                    // along the band.
                                    return d < 2 || (d == 2 && x % 2 == 0);
                                },
                                +[](std::int32_t x, std::int32_t y) {
                                    const std::int32_t d = (x - y + 64) % 16;
                                    return d < 2 || (d == 2 && x % 2 == 0);
                                }}) {
            SCOPED_TRACE(testing::Message() << w << " wide bands");
            ExpectLikeReference(Pattern(w, 40, rule));
        }
    }
}

TEST(MaskFilter, MatchesTheLiteralSweepsOnALargePhotographMask) {
    const TBitmap32 photo = test::MakePhoto(640, 480, 9);
    TBitmap32 m;
    m.Resize(640, 480);
    for (std::size_t i = 0; i < m.PixelCount(); ++i) {
        const TColor32 col = photo.Bits()[i];
        // Marks strong-red, weak-green pixels white, which gives large connected regions rather
        // than noise.
        m.Bits()[i] = (RedOf(col) > 120 && GreenOf(col) < 150) ? MaskKept : MaskGreyed;
    }
    ExpectLikeReference(m);
    test::TestRandom random(99);
    for (std::size_t i = 0; i < m.PixelCount(); ++i) {
        // A second, half-white random mask at the same 640 x 480 size.
        m.Bits()[i] = random.Below(2) != 0 ? MaskKept : MaskGreyed;
    }
    ExpectLikeReference(m);
}

TEST(Recompose, GreysExactlyTheBlackMaskPixels) {
    const TBitmap32 photo = test::MakePhoto(9, 5);
    TBitmap32 mask;
    mask.Resize(9, 5);
    for (std::size_t i = 0; i < mask.PixelCount(); ++i) {
        // Every third pixel, by raw index, is black. Those must come out as Desaturate of the
        // photo pixel; all others are copied unchanged.
        mask.Bits()[i] = i % 3 == 0 ? MaskGreyed : MaskKept;
    }
    TBitmap32 render;
    RecomposePicture(photo, mask, render);
    ASSERT_EQ(render.Width(), 9);
    ASSERT_EQ(render.Height(), 5);
    for (std::size_t i = 0; i < mask.PixelCount(); ++i) {
        EXPECT_EQ(render.Bits()[i], i % 3 == 0 ? Desaturate(photo.Bits()[i]) : photo.Bits()[i]);
    }

    TBitmap32 empty;
    TBitmap32 emptySource;
    RecomposePicture(emptySource, empty, render);
    EXPECT_TRUE(render.IsEmpty());
    EXPECT_THROW(RecomposePicture(photo, empty, render), EngineError);
}

} // namespace
} // namespace tintavo
