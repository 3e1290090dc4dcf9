// The greys a pixel that is not kept turns towards, and the blend of a pixel and its grey.

#include "engine/selection/SelectionParts.h"

#include <algorithm>

namespace tintavo {

std::uint32_t GreyLevel(TColor32 col, GreyModel grey) {
    if (grey == GreyModel::Luminance) {
        return (13933u * RedOf(col) + 46871u * GreenOf(col) + 4732u * BlueOf(col) + 32768u) >> 16;
    }
    return (RedOf(col) + GreenOf(col) + BlueOf(col)) / 3u;
}

TColor32 BlendPixel(TColor32 col, std::uint32_t coverage, GreyModel grey, std::int32_t strength) {
    const std::uint32_t w = (255u - std::min(coverage, 255u)) *
                            static_cast<std::uint32_t>(std::clamp(strength, 0, MaxStrength));
    if (w == 0) {
        return col;
    }
    const std::uint32_t level = GreyLevel(col, grey);
    const auto mix = [w, level](std::uint32_t channel) {
        return (channel * (25500u - w) + level * w + 12750u) / 25500u;
    };
    return 0xFF000000u | mix(RedOf(col)) << 16 | mix(GreenOf(col)) << 8 | mix(BlueOf(col));
}

} // namespace tintavo
