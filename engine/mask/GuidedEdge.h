#pragma once

#include "engine/core/TBitmap32.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tintavo {

inline constexpr std::int32_t MaxEdgeRefine = 64;

// Refines a coverage mask (GreyPixel(coverage, 255)) in place so that its edges follow the
// picture's: a guided filter (He, Sun and Tang, 2010) of the coverage p with the picture's
// luminance I as guide, over square windows of (2 radius + 1) pixels clipped to the picture.
// In each window q = a I + b with a = cov(I, p) / (var(I) + eps), b = mean(p) - a mean(I); each
// pixel takes the mean a and b of the windows holding it. Where the guide is flat the coverage
// is smoothed; across a step in the guide it keeps its step there. eps is (0.04 * 255)^2 in
// 8-bit units: brightness changes well under about ten levels count as flat. `radius` 1 to
// 64; 0 leaves the mask as it is. Box sums make the work independent of the radius; from a
// radius of 4 on, the windows' statistics are taken on the picture subsampled by radius / 2, at
// least 2 (the fast guided filter of He and Sun, 2015), a and b spread back bilinearly, and
// only q is made at full scale. Radii 1 to 3 work at full scale: subsampled, their windows
// would be wider than asked and their edge further from the object's than the soft edge of the
// same width; their a and b are summed in fixed point (steps of 2^-20 and 2^-13), so that the
// sums move exactly from pixel to pixel. Where no coverage lies within two radii, q is 0
// without the sums; at full scale, where the coverage is full within two radii, q is 255
// without them, as the sums make it.
//
// The picture is cut into bands of rows fixed by the radius alone, so the result does not
// depend on how many threads share them. Raises EngineError for a radius out of range or a
// picture and mask of different sizes. When `cancel` turns true the work stops at the next
// band and the mask's content is unspecified.
void RefineEdges(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                 const std::atomic<bool>* cancel = nullptr);

// RefineEdges for a picture whose rows go by once, top first: the filter takes its samples
// from the rows as they pass, and each row's refined coverage can be made as soon as the
// filter has seen far enough below it (a band of the reduced picture and two radii; at full
// scale, two radii), so only those rows need be held. The coverage made is RefineEdges's, byte
// for byte.
//
// The caller gives each sampled row in turn (AddSamples), runs the bands whose samples are all
// in (Advance), then makes the rows that became ready (RefineRows) before giving more samples:
// a band run later may reuse what the rows before it were made from, and at full scale
// AddSamples raises EngineError when a row ready was not made.
class EdgeRefiner {
public:
    // Raises EngineError for a radius outside 1 to MaxEdgeRefine or an empty picture.
    EdgeRefiner(std::int32_t width, std::int32_t height, std::int32_t radius);
    ~EdgeRefiner();
    EdgeRefiner(const EdgeRefiner&) = delete;
    EdgeRefiner& operator=(const EdgeRefiner&) = delete;

    // The picture's row whose samples go next: Height() once all were given.
    std::int32_t NextSampleRow() const;
    // The columns sampled in each such row, left to right.
    const std::vector<std::int32_t>& SampleColumns() const;
    // The next sampled row: the picture's row (full width) and the coverage levels (0 to 255)
    // at SampleColumns. Raises EngineError once every sampled row was given.
    void AddSamples(const TColor32* pictureRow, const std::uint8_t* coverage);
    // Runs every band whose samples are all in, the bands shared between the cores.
    void Advance();
    // Rows 0 to ReadyRows() - 1 of the result can be made.
    std::int32_t ReadyRows() const;
    // The most rows a caller holds at once: from the first row not yet made to the row whose
    // samples made it ready.
    std::int32_t HeldRows() const;

    // The refined coverage of rows first to last - 1 (all ready), GreyPixel(q, 255) into
    // `coverage(y)`, from the picture's rows `picture(y)`.
    void RefineRows(std::int32_t first, std::int32_t last,
                    const std::function<const TColor32*(std::int32_t y)>& picture,
                    const std::function<TColor32*(std::int32_t y)>& coverage);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tintavo
