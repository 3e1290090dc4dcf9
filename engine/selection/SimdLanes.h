#pragma once

// The selection's kernels in vector lanes (SSE2). Each gives exactly what its plain reference in
// SelectionParts.h gives; a build without the lanes has the same functions doing nothing, and
// the plain reference then does all the work.

#include "engine/selection/SelectionParts.h"

#include <cstddef>
#include <cstdint>

namespace tintavo::selection {

// True when this build computes in vector lanes.
bool HaveLanes();

// The first pixels of a row, as many as the lanes take (a multiple of four, after a few
// plain pixels up to an alignment): RuleParts::ScalarRow's results for them. Returns how many
// were done; the caller does the rest with ScalarRow.
std::size_t LaneRow(const RuleParts& rule, const TColor32* in, TColor32* out, TColor32* mask,
                    std::size_t count);

// The cone roots of a grid plane (see RootPlane) estimated in float, four blues at a time: at
// most about 1e-6 from ConeRoots. Leaves `plane` as it is without the lanes.
void EstimateRootPlane(int r, RootPlane& plane);

// The 64 colours of the cell at (r0, g0, b0) in float: `kept` gets the colours surely within
// the radius of a kept colour, `unsure` those too near its edge for the estimate. Without the
// lanes `kept` and `unsure` stay as they are.
void EstimateCell(const PerceptualRule& rule, std::uint32_t r0, std::uint32_t g0, std::uint32_t b0,
                  std::uint64_t& kept, std::uint64_t& unsure);

} // namespace tintavo::selection
