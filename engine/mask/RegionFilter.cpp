/*
 * Greys the kept pixels of a hard mask that fall outside regions picked by seed pixels, and
 * reports which seeds hold a given pixel. KeepRegions checks the options, then dispatches on the
 * mode. For Connected, FillFrom marks each seed's region in one ReachedPixels bit set shared by
 * all seeds, and only after every fill does a parallel pass grey the kept pixels left unmarked.
 * For Near, each row is greyed outside the merged column spans of the seeds' discs. SeedsHolding
 * reuses the same fill or distance test for a single pixel.
 */
#include "engine/mask/RegionFilter.h"

#include "engine/core/EngineError.h"
#include "engine/core/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tintavo {

namespace {

// Seeds may lie anywhere, so every one is checked against the mask's bounds before it is used as
// an index.
bool Inside(const TBitmap32& mask, RegionSeed p) {
    return p.X >= 0 && p.Y >= 0 && p.X < mask.Width() && p.Y < mask.Height();
}

// The pixels of a mask reached from the seeds, a bit each: kept apart from the mask itself,
// whose values other than MaskKept are the caller's and may be any.
class ReachedPixels {
public:
    // The bit count rounds up to whole words: a 10 by 10 mask needs 100 bits, so (100 + 63) / 64 =
    // 2 words. The vector starts zeroed, so no pixel starts out reached.
    ReachedPixels(std::int32_t width, std::int32_t height)
        : width_(static_cast<std::size_t>(width)),
          words_((width_ * static_cast<std::size_t>(height) + 63) / 64) {}

    bool Has(std::int32_t x, std::int32_t y) const {
        const std::size_t at = At(x, y);
        // Pixel `at` is bit at % 64 of word at / 64.
        return ((words_[at / 64] >> (at % 64)) & 1u) != 0;
    }

    // Columns `left` to `right` (both included) of row `y`.
    void Mark(std::int32_t left, std::int32_t right, std::int32_t y) {
        // The range is inclusive and stays within row `y`, so the caller must pass left <= right,
        // both inside the row.
        for (std::size_t at = At(left, y), end = At(right, y); at <= end; ++at) {
            words_[at / 64] |= std::uint64_t{1} << (at % 64);
        }
    }

private:
    // Row-major index in size_t, so that a large picture's y * width cannot overflow 32 bits.
    std::size_t At(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    }

    std::size_t width_;
    std::vector<std::uint64_t> words_;
};

// Marks in `reached` every kept pixel joined to the seed through kept pixels (8 neighbours), a
// run of a row at a time: each run found is marked whole, then the rows above and below are
// scanned once over its length and one pixel beyond each end.
void FillFrom(const TBitmap32& mask, ReachedPixels& reached, RegionSeed seed,
              const std::atomic<bool>* cancel) {
    // A pixel is open when it is kept and not yet marked. This both confines the fill to kept
    // pixels and stops it from revisiting them, across seeds as well.
    const auto open = [&mask, &reached](std::int32_t x, std::int32_t y) {
        return mask.ScanLine(y)[x] == MaskKept && !reached.Has(x, y);
    };
    // A seed that is outside, greyed, or already reached from an earlier seed adds nothing.
    if (!Inside(mask, seed) || !open(seed.X, seed.Y)) {
        return;
    }
    const std::int32_t width = mask.Width();
    const std::int32_t height = mask.Height();
    // An explicit stack of run starts keeps the work on the heap, however large the region.
    std::vector<std::pair<std::int32_t, std::int32_t>> pending{{seed.X, seed.Y}};
    std::size_t runs = 0;
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // The same pixel can be pushed from the runs above and below it before either is filled.
        if (!open(x, y)) {
            continue; // marked since it was found
        }
        std::int32_t left = x;
        while (left > 0 && open(left - 1, y)) {
            --left;
        }
        std::int32_t right = x;
        while (right + 1 < width && open(right + 1, y)) {
            ++right;
        }
        reached.Mark(left, right, y);
        // Going one column past each end reaches diagonal neighbours. For a run of columns 5 to 8,
        // columns 4 to 9 of rows y - 1 and y + 1 are scanned, clamped to the mask.
        const std::int32_t from = std::max(left - 1, 0);
        const std::int32_t to = std::min(right + 1, width - 1);
        for (const std::int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height) {
                continue;
            }
            for (std::int32_t nx = from; nx <= to; ++nx) {
                // A push happens only at the left end of each open stretch inside [from, to]. A
                // stretch cut off at `from` may continue further left, and that part is found when
                // the start is popped.
                if (open(nx, ny) && (nx == from || !open(nx - 1, ny))) {
                    pending.emplace_back(nx, ny); // one start per run
                }
            }
        }
        // The flag is read only once every 65536 runs, so that polling costs little. Returning
        // leaves the marks partial.
        if (cancel != nullptr && (++runs & 0xFFFF) == 0 &&
            cancel->load(std::memory_order_relaxed)) {
            return;
        }
    }
}

void KeepConnected(TBitmap32& mask, const std::vector<RegionSeed>& seeds,
                   const std::atomic<bool>* cancel) {
    // One bit set for all seeds, so a region holding several seeds is filled once.
    ReachedPixels reached(mask.Width(), mask.Height());
    for (const RegionSeed& seed : seeds) {
        FillFrom(mask, reached, seed, cancel);
    }
    const std::int32_t width = mask.Width();
    // Greying runs in parallel chunks of rows: each chunk writes only its own rows, and `reached`
    // is only read here.
    ForEachRowChunk(width, mask.Height(),
                    [&mask, &reached, width](std::int32_t first, std::int32_t last) {
                        for (std::int32_t y = first; y < last; ++y) {
                            TColor32* row = mask.ScanLine(y);
                            for (std::int32_t x = 0; x < width; ++x) {
                                if (row[x] == MaskKept && !reached.Has(x, y)) {
                                    row[x] = MaskGreyed;
                                }
                            }
                        }
                    });
}

// The largest h with h * h <= n.
std::int64_t FloorSqrt(std::int64_t n) {
    // The double square root may land one off for large n, and the two loops correct it. For n =
    // 24, sqrt gives 4.89 and truncates to 4; 16 <= 24 while 25 > 24, so the result is 4.
    auto h = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (h * h > n) {
        --h;
    }
    while ((h + 1) * (h + 1) <= n) {
        ++h;
    }
    return h;
}

void KeepNear(TBitmap32& mask, const RegionOptions& regions) {
    const std::int32_t width = mask.Width();
    // Kept in 64 bits because a radius of up to 100000 squares past the range of int32.
    const std::int64_t r2 = std::int64_t{regions.NearRadius} * regions.NearRadius;
    ForEachRowChunk(width, mask.Height(), [&](std::int32_t first, std::int32_t last) {
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        for (std::int32_t y = first; y < last; ++y) {
            // The columns within the radius of a seed on this row: a span per seed, merged.
            spans.clear();
            for (const RegionSeed& seed : regions.Seeds) {
                const std::int64_t dy = y - seed.Y;
                if (dy * dy <= r2) {
                    // The disc's half-width on this row. With radius 5 and dy = 3, 25 - 9 = 16
                    // gives h = 4, so the span is X - 4 to X + 4.
                    const std::int64_t h = FloorSqrt(r2 - dy * dy);
                    spans.emplace_back(seed.X - h, seed.X + h);
                }
            }
            // Sorted by left end, so one sweep can merge overlapping spans and grey only the gaps.
            std::sort(spans.begin(), spans.end());
            TColor32* row = mask.ScanLine(y);
            std::int64_t x = 0; // the first column not yet settled
            const auto grey = [row](std::int64_t from, std::int64_t to) {
                for (std::int64_t i = from; i < to; ++i) {
                    if (row[i] == MaskKept) {
                        row[i] = MaskGreyed;
                    }
                }
            };
            // Spans may start below 0 or end past the width. A left end below x greys nothing, and
            // the gap's end is clamped to width. For spans (-3, 4) and (10, 20) in a row 15 wide,
            // columns 5 to 9 are greyed and x becomes 21.
            for (const auto& [left, right] : spans) {
                if (left > x) {
                    grey(x, std::min<std::int64_t>(left, width));
                }
                x = std::max(x, right + 1);
                if (x >= width) {
                    break;
                }
            }
            // Greys the columns after the last span; when there are no spans, this is the whole
            // row.
            if (x < width) {
                grey(x, width);
            }
        }
    });
}

} // namespace

// Only Near has anything to check; every other mode passes.
void ValidateRegions(const RegionOptions& regions) {
    if (regions.Mode == RegionMode::Near &&
        (regions.NearRadius < 1 || regions.NearRadius > MaxNearRadius)) {
        throw EngineError("The radius of a near region must be 1 to " +
                          std::to_string(MaxNearRadius) + " pixels");
    }
}

void KeepRegions(TBitmap32& mask, const RegionOptions& regions, const std::atomic<bool>* cancel) {
    // Checked before the empty test, so bad options raise even for an empty mask.
    ValidateRegions(regions);
    if (mask.IsEmpty()) {
        return;
    }
    switch (regions.Mode) {
    case RegionMode::All:
    case RegionMode::Subject: // its cut is of the coverage, not of the hard mask
        return;
    case RegionMode::Connected:
        KeepConnected(mask, regions.Seeds, cancel);
        return;
    case RegionMode::Near:
        KeepNear(mask, regions);
        return;
    }
}

// Reads the mask without changing it.
std::vector<std::size_t> SeedsHolding(const TBitmap32& mask, const RegionOptions& regions,
                                      RegionSeed at) {
    std::vector<std::size_t> found;
    if (!Inside(mask, at)) {
        return found;
    }
    if (regions.Mode == RegionMode::Near) {
        const std::int64_t r2 = std::int64_t{regions.NearRadius} * regions.NearRadius;
        for (std::size_t i = 0; i < regions.Seeds.size(); ++i) {
            const std::int64_t dx = regions.Seeds[i].X - at.X;
            const std::int64_t dy = regions.Seeds[i].Y - at.Y;
            // Near tests only the distance, so a greyed `at` can still be held.
            if (dx * dx + dy * dy <= r2) {
                found.push_back(i);
            }
        }
    } else if (regions.Mode == RegionMode::Connected && mask.PixelAt(at.X, at.Y) == MaskKept) {
        // The region of `at` alone.
        ReachedPixels reached(mask.Width(), mask.Height());
        // No cancel flag, so the fill always runs to the end of the region of `at`.
        FillFrom(mask, reached, at, nullptr);
        for (std::size_t i = 0; i < regions.Seeds.size(); ++i) {
            const RegionSeed& seed = regions.Seeds[i];
            // The bounds check must come first, because Has indexes the bit set without checking.
            if (Inside(mask, seed) && reached.Has(seed.X, seed.Y)) {
                found.push_back(i);
            }
        }
    }
    return found;
}

} // namespace tintavo
