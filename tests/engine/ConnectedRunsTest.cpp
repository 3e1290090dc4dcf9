#include "engine/mask/ConnectedRuns.h"
#include "engine/mask/RegionFilter.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tintavo {
namespace {

// A hard mask drawn in text: '#' kept, anything else greyed.
TBitmap32 Drawn(const std::vector<std::string>& rows) {
    TBitmap32 mask = test::MakeFilled(static_cast<std::int32_t>(rows[0].size()),
                                      static_cast<std::int32_t>(rows.size()), MaskGreyed);
    for (std::int32_t y = 0; y < mask.Height(); ++y) {
        for (std::int32_t x = 0; x < mask.Width(); ++x) {
            if (rows[y][x] == '#') {
                mask.SetPixelAt(x, y, MaskKept);
            }
        }
    }
    return mask;
}

// The regions found over runs, row by row, are those of the flood fill over the whole mask.
void ExpectFloodFillsResult(const TBitmap32& mask, const std::vector<RegionSeed>& seeds) {
    TBitmap32 expected;
    expected.CopyFrom(&mask);
    KeepRegions(expected, {RegionMode::Connected, seeds, 0});
    ConnectedRuns runs(mask.Width());
    for (std::int32_t y = 0; y < mask.Height(); ++y) {
        runs.AddRow(mask.ScanLine(y));
    }
    ASSERT_EQ(runs.Rows(), mask.Height());
    runs.KeepSeeds(seeds);
    std::vector<TColor32> row(mask.Width());
    for (std::int32_t y = 0; y < mask.Height(); ++y) {
        runs.MaskRow(y, row.data());
        for (std::int32_t x = 0; x < mask.Width(); ++x) {
            ASSERT_EQ(row[x], expected.PixelAt(x, y)) << "at " << x << "," << y;
        }
    }
}

TEST(ConnectedRuns, ShapesGiveTheFloodFillsRegions) {
    // Pieces touching only at corners are one; a piece beside them, not touching, is not.
    const TBitmap32 diagonal = Drawn({
        "#...#..##",
        ".#.#...#.",
        "..#....#.",
        ".#.#.....",
        "#...#.###",
    });
    ExpectFloodFillsResult(diagonal, {{0, 0}});
    ExpectFloodFillsResult(diagonal, {{8, 4}, {7, 2}});
    // A seed on a greyed pixel or outside the mask holds nothing.
    ExpectFloodFillsResult(diagonal, {{1, 0}, {-1, 0}, {9, 0}, {0, 5}});

    // A spiral: one piece winding in, joined only at its far end to the rows above.
    const TBitmap32 spiral = Drawn({
        "#########",
        "........#",
        ".######.#",
        ".#....#.#",
        ".#.##.#.#",
        ".#..#.#.#",
        ".####.#.#",
        "......#.#",
        "#######.#",
        "#.......#",
        "#########",
    });
    ExpectFloodFillsResult(spiral, {{3, 4}});
    ExpectFloodFillsResult(spiral, {{0, 0}});

    // A comb: teeth that meet only at the bottom row, and teeth that never meet.
    const TBitmap32 comb = Drawn({
        "#.#.#.#.#",
        "#.#.#.#.#",
        "#.#.#.#.#",
        "#######..",
        "........#",
    });
    ExpectFloodFillsResult(comb, {{4, 0}});
    ExpectFloodFillsResult(comb, {{8, 0}});

    // A single row and a single column.
    ExpectFloodFillsResult(Drawn({"##.###.#"}), {{4, 0}});
    ExpectFloodFillsResult(Drawn({"#", "#", ".", "#", "#"}), {{0, 4}});
}

TEST(ConnectedRuns, ScatteredPiecesGiveTheFloodFillsRegions) {
    // Many small pieces, as a texture gives, at several densities.
    std::mt19937 random(7);
    for (const int percent : {20, 45, 60}) {
        TBitmap32 mask = test::MakeFilled(97, 61, MaskGreyed);
        for (std::int32_t y = 0; y < mask.Height(); ++y) {
            for (std::int32_t x = 0; x < mask.Width(); ++x) {
                if (static_cast<int>(random() % 100) < percent) {
                    mask.SetPixelAt(x, y, MaskKept);
                }
            }
        }
        ExpectFloodFillsResult(mask, {{48, 30}, {0, 0}, {96, 60}, {13, 55}});
    }
}

} // namespace
} // namespace tintavo
