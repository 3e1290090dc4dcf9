#pragma once

#include "engine/TBitmap32.h"

#include <atomic>
#include <cstdint>

namespace tintavo {

inline constexpr std::int32_t MaxEdgeRefine = 64;

// Refines a coverage mask (GreyPixel(coverage, 255)) in place so that its edges follow the
// picture's: a guided filter (He, Sun and Tang, 2010) of the coverage p with the picture's
// luminance I as guide, over square windows of (2 radius + 1) pixels clipped to the picture.
// In each window q = a I + b with a = cov(I, p) / (var(I) + eps), b = mean(p) - a mean(I); each
// pixel takes the mean a and b of the windows holding it. Where the guide is flat the coverage
// is smoothed; across a step in the guide it keeps its step there. eps is (0.04 * 255)^2 in
// 8-bit units: brightness changes well under about ten levels count as flat. `radius` 1 to
// 64; 0 leaves the mask as it is. Box sums make the work independent of the radius; the
// windows' statistics are taken on the picture subsampled by radius / 2, at least 2 (the fast
// guided filter of He and Sun, 2015), a and b spread back bilinearly, and only q is made at
// full scale.
//
// The picture is cut into bands of rows fixed by the radius alone, so the result does not
// depend on how many threads share them. Raises EngineError for a radius out of range or a
// picture and mask of different sizes. When `cancel` turns true the work stops at the next
// band and the mask's content is unspecified.
void RefineEdges(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                 const std::atomic<bool>* cancel = nullptr);

} // namespace tintavo
