// The hue model: the hexagonal hue in steps of 1/1536 of a turn, and the runs of kept hue values
// in each sector that the vector lanes test without a division.

#include "engine/selection/SelectionParts.h"

#include <algorithm>

namespace tintavo::selection {

HueChroma HueChromaOf(std::int32_t r, std::int32_t g, std::int32_t b) {
    const std::int32_t high = std::max({r, g, b});
    const std::int32_t chroma = high - std::min({r, g, b});
    if (chroma == 0) {
        return {};
    }
    std::int32_t hue = 0;
    if (high == r) {
        hue = 256 * (g - b) / chroma;
        if (hue < 0) {
            hue += HueTurn;
        }
    } else if (high == g) {
        hue = 512 + 256 * (b - r) / chroma;
    } else {
        hue = 1024 + 256 * (r - g) / chroma;
    }
    return {hue, chroma};
}

namespace {

// One end of a run: x * num + y * chroma > limit.
void AddEnd(HueRule::Run& run, std::int32_t x, std::int32_t y, std::int32_t limit) {
    HueRule::End& e = run.Ends[run.EndCount++];
    std::fill_n(e.Coef, 4,
                static_cast<std::int32_t>(std::uint32_t{static_cast<std::uint16_t>(x)} |
                                          std::uint32_t{static_cast<std::uint16_t>(y)} << 16));
    std::fill_n(e.Limit, 8, static_cast<std::int16_t>(limit));
}

} // namespace

HueRule::HueRule(const SelectionOptions& options)
    : Tolerance(options.HueTolerance), ChromaFloor(options.ChromaFloor) {
    for (const CentralColor& cc : options.Colours) {
        const HueChroma hc = HueChromaOf(static_cast<std::int32_t>(ClampChannel(cc.Red)),
                                         static_cast<std::int32_t>(ClampChannel(cc.Green)),
                                         static_cast<std::int32_t>(ClampChannel(cc.Blue)));
        if (hc.Chroma > 0) {
            Hues.push_back(hc.Hue);
        }
    }
    std::size_t whole = 0;
    for (std::size_t sector = 0; sector < 3; ++sector) {
        AddRuns(sector, whole);
    }
    if (whole == 3) {
        // Every hue is kept: only the chroma decides.
        Runs.assign(1, Run{});
        Runs.front().Sector = 3;
    }
}

void HueRule::AddRuns(std::size_t sector, std::size_t& whole) {
    constexpr std::int32_t span = 256;
    const auto base = static_cast<std::int32_t>(sector) * 512;
    const auto keeps = [&](std::int32_t q) {
        const std::int32_t hue = base + q;
        return KeepsHue(hue < 0 ? hue + HueTurn : hue);
    };
    for (std::int32_t first = -span; first <= span; ++first) {
        if (!keeps(first) || (first > -span && keeps(first - 1))) {
            continue;
        }
        std::int32_t last = first;
        while (last < span && keeps(last + 1)) {
            ++last;
        }
        Run run{};
        run.Sector = sector;
        if (first > -span) {
            // q >= a: 256 num >= a chroma for a > 0, else 256 num > (a - 1) chroma.
            if (first > 0) {
                AddEnd(run, 256, -first, -1);
            } else {
                AddEnd(run, 256, 1 - first, 0);
            }
        }
        if (last < span) {
            // q <= b: 256 num < (b + 1) chroma for b >= 0, else 256 num <= b chroma.
            if (last >= 0) {
                AddEnd(run, -256, last + 1, 0);
            } else {
                AddEnd(run, -256, last, -1);
            }
        }
        if (run.EndCount != 0) {
            Numerators |= 1 << sector;
        } else {
            ++whole;
        }
        Sectors |= 1 << sector;
        Runs.push_back(run);
    }
}

bool HueRule::Keeps(TColor32 col) const {
    const HueChroma hc =
        HueChromaOf(static_cast<std::int32_t>(RedOf(col)), static_cast<std::int32_t>(GreenOf(col)),
                    static_cast<std::int32_t>(BlueOf(col)));
    return hc.Chroma > ChromaFloor && KeepsHue(hc.Hue);
}

bool HueRule::KeepsHue(std::int32_t hue) const {
    for (const std::int32_t centre : Hues) {
        std::int32_t d = hue > centre ? hue - centre : centre - hue;
        d = std::min(d, HueTurn - d);
        // d / 1536 of a turn within the tolerance in degrees: 360 d <= 1536 t.
        if (d * 15 <= Tolerance * 64) {
            return true;
        }
    }
    return false;
}

} // namespace tintavo::selection
