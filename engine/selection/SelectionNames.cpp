#include "engine/selection/SelectionNames.h"

#include <array>
#include <cstddef>

namespace tintavo {

namespace {

// Each table is in the order of its enum, which starts at 0 and leaves no gaps.
constexpr std::array<std::string_view, 3> ModelNames{"rgb", "hue", "perceptual"};
constexpr std::array<std::string_view, 2> GreyNames{"average", "luma"};
constexpr std::array<std::string_view, 3> RegionNames{"all", "connected", "near"};

template <typename Enum, std::size_t N>
std::string_view NameOf(Enum value, const std::array<std::string_view, N>& names) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : names[0];
}

template <typename Enum, std::size_t N>
std::optional<Enum> Named(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view ColourModelName(ColourModel model) {
    return NameOf(model, ModelNames);
}

std::optional<ColourModel> ColourModelNamed(std::string_view name) {
    return Named<ColourModel>(name, ModelNames);
}

std::string_view GreyModelName(GreyModel grey) {
    return NameOf(grey, GreyNames);
}

std::optional<GreyModel> GreyModelNamed(std::string_view name) {
    // Settings kept before the names were one spelled the luma grey so: they keep reading.
    if (name == "luminance") {
        return GreyModel::Luminance;
    }
    return Named<GreyModel>(name, GreyNames);
}

std::string_view RegionModeName(RegionMode mode) {
    return NameOf(mode, RegionNames);
}

std::optional<RegionMode> RegionModeNamed(std::string_view name) {
    return Named<RegionMode>(name, RegionNames);
}

} // namespace tintavo
