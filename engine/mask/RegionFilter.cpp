#include "engine/mask/RegionFilter.h"

#include "engine/core/EngineError.h"
#include "engine/core/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tintavo {

namespace {

// A kept pixel reached from a seed, until the pass that turns the rest grey: any value other
// than MaskKept and MaskGreyed that no mask holds otherwise.
constexpr TColor32 Reached = 0xFFFFFFFEu;

bool Inside(const TBitmap32& mask, RegionSeed p) {
    return p.X >= 0 && p.Y >= 0 && p.X < mask.Width() && p.Y < mask.Height();
}

// Marks `from` as `mark` every pixel valued `match` joined to the seed through such pixels (8
// neighbours), a run of a row at a time: each run found is filled whole, then the rows above
// and below are scanned once over its length and one pixel beyond each end.
void FillFrom(TBitmap32& mask, RegionSeed seed, TColor32 match, TColor32 mark,
              const std::atomic<bool>* cancel) {
    if (!Inside(mask, seed) || mask.PixelAt(seed.X, seed.Y) != match) {
        return;
    }
    const std::int32_t width = mask.Width();
    const std::int32_t height = mask.Height();
    std::vector<std::pair<std::int32_t, std::int32_t>> pending{{seed.X, seed.Y}};
    std::size_t runs = 0;
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        TColor32* row = mask.ScanLine(y);
        if (row[x] != match) {
            continue; // filled since it was found
        }
        std::int32_t left = x;
        while (left > 0 && row[left - 1] == match) {
            --left;
        }
        std::int32_t right = x;
        while (right + 1 < width && row[right + 1] == match) {
            ++right;
        }
        std::fill(row + left, row + right + 1, mark);
        const std::int32_t from = std::max(left - 1, 0);
        const std::int32_t to = std::min(right + 1, width - 1);
        for (const std::int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height) {
                continue;
            }
            const TColor32* next = mask.ScanLine(ny);
            for (std::int32_t nx = from; nx <= to; ++nx) {
                if (next[nx] == match && (nx == from || next[nx - 1] != match)) {
                    pending.emplace_back(nx, ny); // one start per run
                }
            }
        }
        if (cancel != nullptr && (++runs & 0xFFFF) == 0 &&
            cancel->load(std::memory_order_relaxed)) {
            return;
        }
    }
}

void KeepConnected(TBitmap32& mask, const std::vector<RegionSeed>& seeds,
                   const std::atomic<bool>* cancel) {
    for (const RegionSeed& seed : seeds) {
        FillFrom(mask, seed, MaskKept, Reached, cancel);
    }
    const std::int32_t width = mask.Width();
    ForEachRowChunk(width, mask.Height(), [&mask, width](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            TColor32* row = mask.ScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                row[x] = row[x] == Reached ? MaskKept : row[x] == MaskKept ? MaskGreyed : row[x];
            }
        }
    });
}

// The largest h with h * h <= n.
std::int64_t FloorSqrt(std::int64_t n) {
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
    const std::int64_t r2 = std::int64_t{regions.NearRadius} * regions.NearRadius;
    ForEachRowChunk(width, mask.Height(), [&](std::int32_t first, std::int32_t last) {
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        for (std::int32_t y = first; y < last; ++y) {
            // The columns within the radius of a seed on this row: a span per seed, merged.
            spans.clear();
            for (const RegionSeed& seed : regions.Seeds) {
                const std::int64_t dy = y - seed.Y;
                if (dy * dy <= r2) {
                    const std::int64_t h = FloorSqrt(r2 - dy * dy);
                    spans.emplace_back(seed.X - h, seed.X + h);
                }
            }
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
            for (const auto& [left, right] : spans) {
                if (left > x) {
                    grey(x, std::min<std::int64_t>(left, width));
                }
                x = std::max(x, right + 1);
                if (x >= width) {
                    break;
                }
            }
            if (x < width) {
                grey(x, width);
            }
        }
    });
}

} // namespace

void ValidateRegions(const RegionOptions& regions) {
    if (regions.Mode == RegionMode::Near &&
        (regions.NearRadius < 1 || regions.NearRadius > MaxNearRadius)) {
        throw EngineError("The radius of a near region must be 1 to " +
                          std::to_string(MaxNearRadius) + " pixels");
    }
}

void KeepRegions(TBitmap32& mask, const RegionOptions& regions, const std::atomic<bool>* cancel) {
    ValidateRegions(regions);
    if (mask.IsEmpty()) {
        return;
    }
    switch (regions.Mode) {
    case RegionMode::All:
        return;
    case RegionMode::Connected:
        KeepConnected(mask, regions.Seeds, cancel);
        return;
    case RegionMode::Near:
        KeepNear(mask, regions);
        return;
    }
}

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
            if (dx * dx + dy * dy <= r2) {
                found.push_back(i);
            }
        }
    } else if (regions.Mode == RegionMode::Connected && mask.PixelAt(at.X, at.Y) == MaskKept) {
        // The region of `at` alone, marked in a copy.
        TBitmap32 marked;
        marked.CopyFrom(&mask);
        FillFrom(marked, at, MaskKept, Reached, nullptr);
        for (std::size_t i = 0; i < regions.Seeds.size(); ++i) {
            if (Inside(marked, regions.Seeds[i]) &&
                marked.PixelAt(regions.Seeds[i].X, regions.Seeds[i].Y) == Reached) {
                found.push_back(i);
            }
        }
    }
    return found;
}

} // namespace tintavo
