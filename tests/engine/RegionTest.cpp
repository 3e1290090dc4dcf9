#include "engine/core/EngineError.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/mask/RegionFilter.h"
#include "engine/mask/SoftEdge.h"
#include "engine/selection/Selection.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tintavo {
namespace {

constexpr TColor32 Red = 0xFFD02020u;
constexpr TColor32 Backdrop = 0xFF507090u;

void Disc(TBitmap32& picture, double cx, double cy, double radius, TColor32 col) {
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            if (std::hypot(x - cx, y - cy) <= radius) {
                picture.SetPixelAt(x, y, col);
            }
        }
    }
}

// The hard mask of the pure red pixels.
TBitmap32 RedMask(const TBitmap32& picture, std::int32_t tolerance = 10) {
    SelectionOptions options;
    options.Colours = {{0xD0, 0x20, 0x20}};
    options.Box = {tolerance, tolerance, tolerance};
    TBitmap32 mask;
    BuildHardMask(picture, SelectionRule(options), mask);
    return mask;
}

std::size_t KeptCount(const TBitmap32& mask, double cx, double cy, double radius) {
    std::size_t kept = 0;
    for (std::int32_t y = 0; y < mask.Height(); ++y) {
        for (std::int32_t x = 0; x < mask.Width(); ++x) {
            if (mask.PixelAt(x, y) == MaskKept && std::hypot(x - cx, y - cy) <= radius) {
                ++kept;
            }
        }
    }
    return kept;
}

std::size_t KeptCount(const TBitmap32& mask) {
    return KeptCount(mask, 0, 0, 1e9);
}

TEST(RegionTest, ConnectedKeepsOnlyTheRegionsPicked) {
    // Two identical discs: a pick in the left one keeps it whole and greys the other.
    TBitmap32 picture = test::MakeFilled(300, 140, Backdrop);
    Disc(picture, 70, 70, 50, Red);
    Disc(picture, 230, 70, 50, Red);
    const TBitmap32 all = RedMask(picture);
    TBitmap32 mask;
    mask.CopyFrom(&all);
    RegionOptions regions{RegionMode::Connected, {{60, 80}}, 0};
    KeepRegions(mask, regions);
    EXPECT_EQ(KeptCount(mask, 70, 70, 51), KeptCount(all, 70, 70, 51));
    EXPECT_EQ(KeptCount(mask), KeptCount(all, 70, 70, 51));
    EXPECT_EQ(KeptCount(mask, 230, 70, 51), 0u);

    // A seed on a greyed pixel holds nothing; two seeds keep both; All changes nothing.
    mask.CopyFrom(&all);
    KeepRegions(mask, {RegionMode::Connected, {{150, 70}}, 0});
    EXPECT_EQ(KeptCount(mask), 0u);
    mask.CopyFrom(&all);
    KeepRegions(mask, {RegionMode::Connected, {{70, 70}, {230, 70}, {9999, 3}}, 0});
    EXPECT_EQ(KeptCount(mask), KeptCount(all));
    mask.CopyFrom(&all);
    KeepRegions(mask, {RegionMode::All, {{70, 70}}, 0});
    EXPECT_EQ(KeptCount(mask), KeptCount(all));

    // The region under a point names the seeds in it.
    regions.Seeds = {{60, 80}, {230, 70}, {80, 60}};
    EXPECT_EQ(SeedsHolding(all, regions, {70, 70}), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(SeedsHolding(all, regions, {150, 70}), std::vector<std::size_t>{});
}

TEST(RegionTest, ConnectedFollowsDiagonalsAndWindingShapes) {
    // A ring with a dot of the same colour inside it: a pick on the ring keeps the ring only,
    // a pick on the dot the dot only.
    TBitmap32 picture = test::MakeFilled(201, 201, Backdrop);
    Disc(picture, 100, 100, 90, Red);
    Disc(picture, 100, 100, 70, Backdrop);
    Disc(picture, 100, 100, 20, Red);
    const TBitmap32 all = RedMask(picture);
    const std::size_t dot = KeptCount(all, 100, 100, 21);
    TBitmap32 mask;
    mask.CopyFrom(&all);
    KeepRegions(mask, {RegionMode::Connected, {{100, 15}}, 0});
    EXPECT_EQ(KeptCount(mask), KeptCount(all) - dot);
    EXPECT_EQ(KeptCount(mask, 100, 100, 21), 0u);
    mask.CopyFrom(&all);
    KeepRegions(mask, {RegionMode::Connected, {{100, 100}}, 0});
    EXPECT_EQ(KeptCount(mask), dot);

    // A staircase joined by corners only, and a comb whose teeth are reached from below: every
    // kept pixel is joined to the seed.
    TBitmap32 stairs = test::MakeFilled(64, 64, MaskGreyed);
    for (std::int32_t i = 0; i < 64; ++i) {
        stairs.SetPixelAt(i, i, MaskKept);
        stairs.SetPixelAt(i, 63, MaskKept);
        if (i % 2 == 0) {
            for (std::int32_t y = 40; y < 63; ++y) {
                stairs.SetPixelAt(i, y, MaskKept);
            }
        }
    }
    const std::size_t before = KeptCount(stairs);
    KeepRegions(stairs, {RegionMode::Connected, {{0, 0}}, 0});
    EXPECT_EQ(KeptCount(stairs), before);
}

// Values other than kept and greyed are the caller's: left as they are, and a seed on one is
// joined to nothing.
TEST(RegionTest, ConnectedLeavesOtherValuesAlone) {
    TBitmap32 all = test::MakeFilled(8, 4, MaskGreyed);
    for (std::int32_t x = 0; x < 3; ++x) {
        all.SetPixelAt(x, 1, MaskKept);
    }
    all.SetPixelAt(3, 2, 0xFFFFFFFEu);
    all.SetPixelAt(6, 1, 0x12345678u);
    TBitmap32 mask;
    mask.CopyFrom(&all);
    const RegionOptions regions{RegionMode::Connected, {{0, 1}, {3, 2}}, 0};
    KeepRegions(mask, regions);
    for (std::int32_t y = 0; y < mask.Height(); ++y) {
        for (std::int32_t x = 0; x < mask.Width(); ++x) {
            EXPECT_EQ(mask.PixelAt(x, y), all.PixelAt(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(SeedsHolding(all, regions, {2, 1}), std::vector<std::size_t>{0});
}

TEST(RegionTest, NearKeepsNothingBeyondTheRadius) {
    TBitmap32 all = test::MakeFilled(400, 300, MaskKept);
    all.SetPixelAt(5, 5, MaskGreyed);
    TBitmap32 mask;
    mask.CopyFrom(&all);
    const RegionOptions regions{RegionMode::Near, {{100, 100}, {130, 110}, {390, 290}}, 40};
    KeepRegions(mask, regions);
    for (std::int32_t y = 0; y < mask.Height(); ++y) {
        for (std::int32_t x = 0; x < mask.Width(); ++x) {
            bool near = false;
            for (const RegionSeed& seed : regions.Seeds) {
                near = near || (x - seed.X) * (x - seed.X) + (y - seed.Y) * (y - seed.Y) <= 1600;
            }
            ASSERT_EQ(mask.PixelAt(x, y), near ? MaskKept : MaskGreyed) << x << "," << y;
        }
    }
    EXPECT_EQ(SeedsHolding(all, regions, {140, 100}), (std::vector<std::size_t>{0, 1}));
    EXPECT_THROW(KeepRegions(mask, {RegionMode::Near, {{1, 1}}, 0}), EngineError);
}

// A disc's share of a pixel, from a 4 x 4 grid inside it.
double Share(std::int32_t x, std::int32_t y, double cx, double cy, double radius) {
    int inside = 0;
    for (int s = 0; s < 16; ++s) {
        inside +=
            std::hypot(x - 0.375 + 0.25 * (s % 4) - cx, y - 0.375 + 0.25 * (s / 4) - cy) <= radius
                ? 1
                : 0;
    }
    return inside / 16.0;
}

// The mean distance of a coverage mask from the true disc's, per pixel of the picture.
double ErrorFromDisc(const TBitmap32& coverage, double cx, double cy, double radius) {
    double error = 0;
    for (std::int32_t y = 0; y < coverage.Height(); ++y) {
        for (std::int32_t x = 0; x < coverage.Width(); ++x) {
            error += std::abs(static_cast<double>(BlueOf(coverage.PixelAt(x, y))) -
                              255.0 * Share(x, y, cx, cy, radius));
        }
    }
    return error / static_cast<double>(coverage.PixelCount());
}

TEST(RegionTest, RefinedEdgeFollowsTheObject) {
    // A drawn red disc (edge pixels mixed by their share of it) whose rim darkens towards the
    // edge, over a textured green backdrop: the soft edge spreads coverage evenly across the
    // hard mask's boundary, into the backdrop; the refined edge keeps to the disc's outline.
    constexpr double cx = 120.3, cy = 110.7, radius = 70;
    TBitmap32 picture;
    picture.Resize(240, 220);
    test::TestRandom random(7);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const std::uint32_t t = ((x / 6 + y / 6) % 2) * 40 + random.Below(24);
            const double back[3] = {40.0 + t / 2, 150.0 + t, 60.0 + t / 2};
            const double d = std::hypot(x - cx, y - cy);
            const double shade = d < radius - 12 ? 1.0 : 1.0 - 0.25 * (d - radius + 12) / 12;
            const double disc[3] = {208 * shade, 32 * shade, 32 * shade};
            const double share = Share(x, y, cx, cy, radius);
            TColor32 col = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                col |= static_cast<TColor32>(std::lround(disc[c] * share + back[c] * (1 - share)))
                       << (16 - 8 * c);
            }
            picture.SetPixelAt(x, y, col);
        }
    }
    const TBitmap32 hard = RedMask(picture, 60);
    for (const std::int32_t width : {1, 2, 3, 8, 16}) {
        TBitmap32 soft;
        soft.CopyFrom(&hard);
        SoftenMask(soft, width);
        TBitmap32 refined;
        refined.CopyFrom(&hard);
        RefineEdges(picture, refined, width);
        const double softError = ErrorFromDisc(soft, cx, cy, radius);
        const double refinedError = ErrorFromDisc(refined, cx, cy, radius);
        // The narrowest edges leave the soft edge least to gain on.
        EXPECT_LT(refinedError, softError * (width <= 3 ? 0.8 : 0.5)) << "width " << width;
    }

    // 0 is off; the radius and the sizes are checked.
    TBitmap32 same;
    same.CopyFrom(&hard);
    RefineEdges(picture, same, 0);
    EXPECT_EQ(KeptCount(same), KeptCount(hard));
    EXPECT_THROW(RefineEdges(picture, same, 65), EngineError);
    TBitmap32 small = test::MakeFilled(3, 3, MaskKept);
    EXPECT_THROW(RefineEdges(picture, small, 4), EngineError);
}

TEST(RegionTest, RefinedEdgeIsTheSameInBandsAsWhole) {
    // Taller than a band, with a radius near the picture's size: the bands meet seamlessly,
    // and a flat mask stays flat.
    TBitmap32 picture = test::MakePhoto(300, 1100, 3);
    TBitmap32 mask;
    BuildHardMask(picture, SelectionRule(SelectionOptions{}), mask);
    TBitmap32 flat = test::MakeFilled(300, 1100, MaskKept);
    RefineEdges(picture, flat, 64);
    EXPECT_EQ(KeptCount(flat), flat.PixelCount());
    for (const std::int32_t radius : {1, 5, 64}) {
        TBitmap32 whole;
        whole.CopyFrom(&mask);
        RefineEdges(picture, whole, radius);
        // The same rows refined as a picture of their own, away from its cut, agree.
        TBitmap32 top, topMask;
        top.Resize(300, 700);
        topMask.Resize(300, 700);
        for (std::int32_t y = 0; y < 700; ++y) {
            std::copy_n(picture.ScanLine(y), 300, top.ScanLine(y));
            std::copy_n(mask.ScanLine(y), 300, topMask.ScanLine(y));
        }
        RefineEdges(top, topMask, radius);
        for (std::int32_t y = 0; y < 700 - 2 * radius; ++y) {
            for (std::int32_t x = 0; x < 300; ++x) {
                ASSERT_LE(std::abs(static_cast<int>(BlueOf(whole.PixelAt(x, y))) -
                                   static_cast<int>(BlueOf(topMask.PixelAt(x, y)))),
                          1)
                    << x << "," << y << " radius " << radius;
            }
        }
    }
}

TEST(RegionTest, RefinedEdgeOfTheSmallestRadiiIsTheGuidedFilter) {
    // Radii 1 to 3 work at full scale: within a level of the guided filter summed directly,
    // in double precision, over windows clipped to the picture. With the windows' statistics
    // taken on the guide's byte levels, as the filter takes them, q is the rounded one but for
    // the single precision of a and b: so too on pictures narrower and lower than a window, in
    // whose few pixels a guide's rounding can move q more than a level. The second mask is kept
    // along the top rows too, where the windows' sums start.
    for (const auto& [pictureWidth, pictureHeight] :
         {std::pair{23, 17}, std::pair{6, 2}, std::pair{1, 9}}) {
        const TBitmap32 picture = test::MakePhoto(pictureWidth, pictureHeight, 9);
        TBitmap32 hard;
        BuildHardMask(picture, SelectionRule(SelectionOptions{}), hard);
        const std::int32_t w = picture.Width(), h = picture.Height();
        for (const bool keptAtTop : {false, true}) {
            if (keptAtTop) {
                for (std::int32_t y = 0; y < std::min(4, h); ++y) {
                    for (std::int32_t x = std::min(2, w - 1); x < std::max(w - 5, w / 2 + 1); ++x) {
                        hard.SetPixelAt(x, y, MaskKept);
                    }
                }
            }
            const auto luma = [&](std::int32_t x, std::int32_t y) {
                const TColor32 c = picture.PixelAt(x, y);
                return (54.0 * RedOf(c) + 183.0 * GreenOf(c) + 19.0 * BlueOf(c)) / 256.0;
            };
            for (const bool byteGuide : {false, true}) {
                if (!byteGuide && w < 2 * 3 + 1) {
                    continue;
                }
                const auto guide = [&](std::int32_t x, std::int32_t y) {
                    return byteGuide ? std::floor(luma(x, y) + 0.5) : luma(x, y);
                };
                for (const std::int32_t r : {1, 2, 3}) {
                    // Each window's sums of f over the pixels of the window centred on (x, y).
                    const auto box = [&](std::int32_t x, std::int32_t y, const auto& f) {
                        double sum = 0;
                        int count = 0;
                        for (std::int32_t v = std::max(0, y - r); v <= std::min(h - 1, y + r);
                             ++v) {
                            for (std::int32_t u = std::max(0, x - r); u <= std::min(w - 1, x + r);
                                 ++u) {
                                sum += f(u, v);
                                ++count;
                            }
                        }
                        return sum / count;
                    };
                    std::vector<double> a(static_cast<std::size_t>(w * h)), b(a.size());
                    for (std::int32_t y = 0; y < h; ++y) {
                        for (std::int32_t x = 0; x < w; ++x) {
                            const auto p = [&](std::int32_t u, std::int32_t v) {
                                return static_cast<double>(BlueOf(hard.PixelAt(u, v)));
                            };
                            const double mi = box(x, y, guide), mp = box(x, y, p);
                            const double var =
                                box(x, y,
                                    [&](auto u, auto v) { return guide(u, v) * guide(u, v); }) -
                                mi * mi;
                            const double cov =
                                box(x, y, [&](auto u, auto v) { return guide(u, v) * p(u, v); }) -
                                mi * mp;
                            a[static_cast<std::size_t>(y * w + x)] =
                                cov / (var + 0.04 * 0.04 * 255 * 255);
                            b[static_cast<std::size_t>(y * w + x)] =
                                mp - a[static_cast<std::size_t>(y * w + x)] * mi;
                        }
                    }
                    TBitmap32 refined;
                    refined.CopyFrom(&hard);
                    RefineEdges(picture, refined, r);
                    for (std::int32_t y = 0; y < h; ++y) {
                        for (std::int32_t x = 0; x < w; ++x) {
                            const auto at = [&](const std::vector<double>& plane) {
                                return [&plane, w](std::int32_t u, std::int32_t v) {
                                    return plane[static_cast<std::size_t>(v * w + u)];
                                };
                            };
                            const double q = std::clamp(
                                box(x, y, at(a)) * luma(x, y) + box(x, y, at(b)), 0.0, 255.0);
                            ASSERT_NEAR(BlueOf(refined.PixelAt(x, y)), q, byteGuide ? 0.6 : 1.0)
                                << x << "," << y << " radius " << r << " in " << w << " x " << h
                                << (keptAtTop ? ", kept at the top" : "")
                                << (byteGuide ? ", the guide's bytes" : "");
                        }
                    }
                }
            }
        }
    }
}

TEST(RegionTest, RefinedEdgeStreamedIsTheWholeOnes) {
    // Rows given once, top first, and each refined as soon as it is ready, with only the rows
    // the refiner asks to be held: byte for byte what the whole picture gives, for radii whose
    // bands split the picture and for one that holds it whole, on a mask with flat parts.
    for (const auto& [width, height] :
         {std::pair{301, 1900}, std::pair{37, 23}, std::pair{5, 300}}) {
        const TBitmap32 picture = test::MakePhoto(width, height, 5);
        TBitmap32 hard;
        BuildHardMask(picture, SelectionRule(SelectionOptions{}), hard);
        for (std::int32_t y = 0; y < height / 3; ++y) {
            std::fill_n(hard.ScanLine(y), width, MaskGreyed);
        }
        for (const std::int32_t radius : {1, 2, 3, 8, 33, 64}) {
            TBitmap32 whole;
            whole.CopyFrom(&hard);
            RefineEdges(picture, whole, radius);
            EdgeRefiner refiner(width, height, radius);
            const std::int32_t held = refiner.HeldRows();
            TBitmap32 streamed;
            streamed.Resize(width, height);
            std::vector<std::uint8_t> levels(refiner.SampleColumns().size());
            std::int32_t made = 0;
            for (std::int32_t y = refiner.NextSampleRow(); y < height;
                 y = refiner.NextSampleRow()) {
                ASSERT_LT(y - made, held);
                for (std::size_t i = 0; i < levels.size(); ++i) {
                    levels[i] = static_cast<std::uint8_t>(
                        BlueOf(hard.PixelAt(refiner.SampleColumns()[i], y)));
                }
                refiner.AddSamples(picture.ScanLine(y), levels.data());
                refiner.Advance();
                const std::int32_t ready = refiner.ReadyRows();
                ASSERT_LE(ready - made, held);
                refiner.RefineRows(
                    made, ready, [&](std::int32_t row) { return picture.ScanLine(row); },
                    [&](std::int32_t row) { return streamed.ScanLine(row); });
                made = ready;
            }
            ASSERT_EQ(made, height) << "radius " << radius;
            for (std::int32_t y = 0; y < height; ++y) {
                ASSERT_TRUE(
                    std::equal(whole.ScanLine(y), whole.ScanLine(y) + width, streamed.ScanLine(y)))
                    << "row " << y << " radius " << radius;
            }
            EXPECT_THROW(refiner.AddSamples(picture.ScanLine(0), levels.data()), EngineError);
        }
    }
    // At full scale a row ready is made before more rows come, or the rows it needs are gone.
    const TBitmap32 small = test::MakePhoto(8, 20, 1);
    EdgeRefiner hasty(8, 20, 1);
    const std::vector<std::uint8_t> kept(8, 255);
    for (std::int32_t y = 0; y < 3; ++y) {
        hasty.AddSamples(small.ScanLine(y), kept.data());
        hasty.Advance();
    }
    ASSERT_EQ(hasty.ReadyRows(), 1);
    EXPECT_THROW(hasty.AddSamples(small.ScanLine(3), kept.data()), EngineError);
    EXPECT_THROW(EdgeRefiner(10, 10, 0), EngineError);
    EXPECT_THROW(EdgeRefiner(10, 10, 65), EngineError);
    EXPECT_THROW(EdgeRefiner(0, 10, 4), EngineError);
}

} // namespace
} // namespace tintavo
