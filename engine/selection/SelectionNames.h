#pragma once

// The names of the selection's choices, as the settings store, the command line, its help,
// man page and completion spell them: one table each, read and written here only.

#include "engine/mask/RegionFilter.h"
#include "engine/selection/Selection.h"

#include <optional>
#include <string_view>

namespace tintavo {

// rgb, hue, perceptual.
std::string_view ColourModelName(ColourModel model);
std::optional<ColourModel> ColourModelNamed(std::string_view name);

// average, luma. "luminance", the name settings were once stored under, still reads as luma.
std::string_view GreyModelName(GreyModel grey);
std::optional<GreyModel> GreyModelNamed(std::string_view name);

// all, connected, near.
std::string_view RegionModeName(RegionMode mode);
std::optional<RegionMode> RegionModeNamed(std::string_view name);

} // namespace tintavo
