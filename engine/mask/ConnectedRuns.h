#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/mask/RegionFilter.h"

#include <cstdint>
#include <vector>

namespace tintavo {

// The connected regions of a hard mask (RegionMode::Connected, each pixel touching its 8
// neighbours) found as its rows come, without the mask: each row's runs of kept pixels are
// joined to the runs of the row above that they touch, and only the runs are held. Once every
// row is in, KeepSeeds settles which pieces stay, and MaskRow gives any row of the result, the
// same as KeepRegions on the whole mask.
class ConnectedRuns {
public:
    explicit ConnectedRuns(std::int32_t width);

    // The next row of the mask, `width` pixels: MaskKept is kept, any other value is not.
    void AddRow(const TColor32* row);
    // The rows added so far.
    std::int32_t Rows() const { return static_cast<std::int32_t>(rowRuns_.size()) - 1; }

    // Keeps the pieces holding a seed; a seed outside the rows added or on a pixel not kept
    // holds nothing. Every other piece is greyed.
    void KeepSeeds(const std::vector<RegionSeed>& seeds);
    // Row y (added, after KeepSeeds): MaskKept in the pieces kept, MaskGreyed elsewhere.
    void MaskRow(std::int32_t y, TColor32* out) const;

private:
    std::uint32_t Root(std::uint32_t run);
    // The run of row y holding column x, or -1.
    std::int64_t RunAt(std::int32_t x, std::int32_t y) const;

    std::int32_t width_;
    // Row y's runs are rowRuns_[y] to rowRuns_[y + 1] - 1, left to right.
    std::vector<std::uint32_t> rowRuns_{0};
    // Each run: its first column and the column after its last.
    std::vector<std::int32_t> start_;
    std::vector<std::int32_t> end_;
    // The union-find forest over the runs; after KeepSeeds, 1 for a run kept, else 0.
    std::vector<std::uint32_t> parent_;
    // Where the row being added turns kept or not.
    std::vector<std::int32_t> bounds_;
};

} // namespace tintavo
