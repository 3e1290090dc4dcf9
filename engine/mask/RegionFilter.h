#pragma once

#include "engine/core/TBitmap32.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tintavo {

// Which of the pixels a colour rule keeps stay kept.
//
// All (the default): every one.
// Connected: those joined to a seed through kept pixels, each pixel touching its 8 neighbours.
//   A seed on a greyed pixel holds nothing.
// Near: those within NearRadius pixels of a seed, centre to centre (Euclidean, the radius
//   itself included).
enum class RegionMode { All, Connected, Near };

inline constexpr std::int32_t MaxNearRadius = 100000;

// A pixel of the picture: (X, Y) is column X of row Y.
struct RegionSeed {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const RegionSeed&) const = default;
};

struct RegionOptions {
    RegionMode Mode = RegionMode::All;
    std::vector<RegionSeed> Seeds;
    std::int32_t NearRadius = 0; // 1..MaxNearRadius with Near
    bool operator==(const RegionOptions&) const = default;
};

// Raises EngineError for a radius out of range with Near.
void ValidateRegions(const RegionOptions& regions);

// Greys, in a hard mask (MaskKept / MaskGreyed), the kept pixels outside the regions. Seeds
// outside the mask hold nothing; with All the mask stays as it is. Other values than MaskKept
// count as greyed and are left alone. When `cancel` (read from any thread) turns true the work
// stops early and the mask's content is unspecified: the caller throws it away.
void KeepRegions(TBitmap32& mask, const RegionOptions& regions,
                 const std::atomic<bool>* cancel = nullptr);

// The seeds whose region holds the pixel `at`, by their index in regions.Seeds, in a hard mask
// before KeepRegions: for Connected the seeds joined to `at` (none when `at` is greyed), for
// Near those within the radius of it, for All none.
std::vector<std::size_t> SeedsHolding(const TBitmap32& mask, const RegionOptions& regions,
                                      RegionSeed at);

} // namespace tintavo
