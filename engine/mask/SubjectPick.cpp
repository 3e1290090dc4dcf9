// The subjects a click picks: several objects may stand out in one picture, and the seeds say
// which of them keep their colour.

#include "engine/mask/SubjectModel.h"

#include <algorithm>
#include <utility>

namespace tintavo {

namespace {

enum Label : std::uint8_t { Background, Soft, Core, PickedCore, PickedSoft };

// The level from which a pixel counts as the subject's own rather than its edge.
constexpr std::uint8_t CoreLevel = 128;

// Marks PickedCore every Core pixel joined to `seed` through Core pixels (8 neighbours), a run
// of a row at a time.
void FillCore(std::vector<std::uint8_t>& labels, std::int32_t width, std::int32_t height,
              RegionSeed seed) {
    const auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& {
        return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    };
    if (seed.X < 0 || seed.Y < 0 || seed.X >= width || seed.Y >= height ||
        at(seed.X, seed.Y) != Core) {
        return;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> pending{{seed.X, seed.Y}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (at(x, y) != Core) {
            continue;
        }
        std::int32_t left = x;
        while (left > 0 && at(left - 1, y) == Core) {
            --left;
        }
        std::int32_t right = x;
        while (right + 1 < width && at(right + 1, y) == Core) {
            ++right;
        }
        for (std::int32_t i = left; i <= right; ++i) {
            at(i, y) = PickedCore;
        }
        const std::int32_t from = std::max(left - 1, 0);
        const std::int32_t to = std::min(right + 1, width - 1);
        for (const std::int32_t ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height) {
                continue;
            }
            for (std::int32_t nx = from; nx <= to; ++nx) {
                if (at(nx, ny) == Core && (nx == from || at(nx - 1, ny) != Core)) {
                    pending.emplace_back(nx, ny);
                }
            }
        }
    }
}

// Marks PickedSoft the Soft pixels within `edge` steps (8 neighbours) of a PickedCore one,
// through Soft pixels: the picked subject's own edge, not a neighbour's.
void SpreadEdge(std::vector<std::uint8_t>& labels, std::int32_t width, std::int32_t height,
                std::int32_t edge) {
    // Calls `visit(n)` for each neighbour n of pixel i that is Soft.
    const auto softNeighbours = [&](std::size_t i, const auto& visit) {
        const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
        const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(width));
        for (std::int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
            for (std::int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                const std::size_t n = static_cast<std::size_t>(ny) * width + nx;
                if (labels[n] == Soft) {
                    visit(n);
                }
            }
        }
    };
    // The picked cores' own border: only there does their edge start.
    std::vector<std::size_t> frontier;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        bool border = false;
        if (labels[i] == PickedCore) {
            softNeighbours(i, [&border](std::size_t) { border = true; });
        }
        if (border) {
            frontier.push_back(i);
        }
    }
    std::vector<std::size_t> next;
    for (std::int32_t step = 0; step < edge && !frontier.empty(); ++step) {
        next.clear();
        for (const std::size_t i : frontier) {
            softNeighbours(i, [&](std::size_t n) {
                labels[n] = PickedSoft;
                next.push_back(n);
            });
        }
        std::swap(frontier, next);
    }
}

} // namespace

SubjectCoverage PickedSubjects(const SubjectCoverage& subject,
                               const std::vector<RegionSeed>& seeds) {
    SubjectCoverage out{subject.Width, subject.Height, subject.Levels};
    if (seeds.empty() || out.IsEmpty()) {
        return out;
    }
    std::vector<std::uint8_t> labels(out.Levels.size());
    std::transform(out.Levels.begin(), out.Levels.end(), labels.begin(), [](std::uint8_t level) {
        return level >= CoreLevel ? Core : level > 0 ? Soft : Background;
    });
    for (const RegionSeed& seed : seeds) {
        FillCore(labels, out.Width, out.Height, seed);
    }
    // The map's cells are this many pixels wide: its soft edge spans a few of them.
    const std::int32_t cell = std::max(out.Width, out.Height) / SubjectModelInput + 1;
    SpreadEdge(labels, out.Width, out.Height, 4 * cell);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] != PickedCore && labels[i] != PickedSoft) {
            out.Levels[i] = 0;
        }
    }
    return out;
}

} // namespace tintavo
