#include "engine/mask/ConnectedRuns.h"

#include <algorithm>
#include <utility>

namespace tintavo {

ConnectedRuns::ConnectedRuns(std::int32_t width) : width_(std::max(width, 0)) {}

void ConnectedRuns::AddRow(const TColor32* row) {
    // The columns where the row turns kept or not, found without a branch a pixel: in a
    // texture the runs are a few pixels long, and a branch on each would be guessed wrong.
    bounds_.resize(static_cast<std::size_t>(width_) + 1);
    std::int32_t* bound = bounds_.data();
    std::int32_t inside = 0;
    for (std::int32_t x = 0; x < width_; ++x) {
        const std::int32_t kept = row[x] == MaskKept ? 1 : 0;
        *bound = x;
        bound += kept ^ inside;
        inside = kept;
    }
    *bound = width_;
    bound += inside;
    const std::uint32_t aboveEnd = rowRuns_.back();
    std::uint32_t above = rowRuns_.size() >= 2 ? rowRuns_[rowRuns_.size() - 2] : 0;
    for (const std::int32_t* b = bounds_.data(); b != bound; b += 2) {
        const std::int32_t first = b[0];
        const std::int32_t last = b[1]; // the column after the run
        const auto run = static_cast<std::uint32_t>(start_.size());
        start_.push_back(first);
        end_.push_back(last);
        // The runs above that touch this one, diagonally included: they start at or before
        // column `last` and end at or after column first - 1. Those ending before that touch
        // no later run of this row either.
        while (above < aboveEnd && end_[above] < first) {
            ++above;
        }
        std::uint32_t root = run;
        for (std::uint32_t a = above; a < aboveEnd && start_[a] <= last; ++a) {
            const std::uint32_t other = Root(a);
            if (other < root) {
                if (root != run) {
                    parent_[root] = other;
                }
                root = other;
            } else if (other > root) {
                parent_[other] = root;
            }
        }
        parent_.push_back(root);
    }
    rowRuns_.push_back(static_cast<std::uint32_t>(start_.size()));
}

std::uint32_t ConnectedRuns::Root(std::uint32_t run) {
    while (parent_[run] != run) {
        parent_[run] = parent_[parent_[run]]; // halves the path as it goes
        run = parent_[run];
    }
    return run;
}

std::int64_t ConnectedRuns::RunAt(std::int32_t x, std::int32_t y) const {
    if (y < 0 || y >= Rows() || x < 0 || x >= width_) {
        return -1;
    }
    const auto first = start_.begin() + rowRuns_[y];
    const auto last = start_.begin() + rowRuns_[y + 1];
    // The last run starting at or before x.
    const auto after = std::upper_bound(first, last, x);
    if (after == first) {
        return -1;
    }
    const auto run = static_cast<std::int64_t>(after - start_.begin()) - 1;
    return x < end_[run] ? run : -1;
}

void ConnectedRuns::KeepSeeds(const std::vector<RegionSeed>& seeds) {
    // Each run's root is settled first: roots come before their members, so one pass in order
    // finds every root from its parent's.
    for (std::uint32_t run = 0; run < parent_.size(); ++run) {
        parent_[run] = parent_[parent_[run]];
    }
    std::vector<std::uint8_t> kept(parent_.size(), 0);
    for (const RegionSeed& seed : seeds) {
        const std::int64_t run = RunAt(seed.X, seed.Y);
        if (run >= 0) {
            kept[parent_[run]] = 1;
        }
    }
    for (std::uint32_t run = 0; run < parent_.size(); ++run) {
        parent_[run] = kept[parent_[run]];
    }
}

void ConnectedRuns::MaskRow(std::int32_t y, TColor32* out) const {
    std::fill(out, out + width_, MaskGreyed);
    for (std::uint32_t run = rowRuns_[y]; run < rowRuns_[y + 1]; ++run) {
        if (parent_[run] != 0) {
            std::fill(out + start_[run], out + end_[run], MaskKept);
        }
    }
}

} // namespace tintavo
