/*
 * Checks that each colour model, grey model and region mode turns into a name and back into the
 * same choice, and that three of those names have fixed spellings. It also checks that parsing
 * gives an empty optional for any other text, except one older grey spelling that is still read.
 */
#include "engine/selection/SelectionNames.h"

#include <gtest/gtest.h>

namespace tintavo {
namespace {

TEST(SelectionNamesTest, EveryChoiceReadsBackUnderItsName) {
    for (const ColourModel model :
         {ColourModel::RgbBox, ColourModel::Hue, ColourModel::Perceptual}) {
        EXPECT_EQ(ColourModelNamed(ColourModelName(model)), model) << ColourModelName(model);
    }
    for (const GreyModel grey : {GreyModel::Average, GreyModel::Luminance}) {
        EXPECT_EQ(GreyModelNamed(GreyModelName(grey)), grey) << GreyModelName(grey);
    }
    for (const RegionMode mode : {RegionMode::All, RegionMode::Connected, RegionMode::Near}) {
        EXPECT_EQ(RegionModeNamed(RegionModeName(mode)), mode) << RegionModeName(mode);
    }
    EXPECT_EQ(ColourModelName(ColourModel::RgbBox), "rgb");
    EXPECT_EQ(GreyModelName(GreyModel::Luminance), "luma");
    EXPECT_EQ(RegionModeName(RegionMode::Near), "near");
}

TEST(SelectionNamesTest, TheOldGreyNameStillReadsAndNothingElseDoes) {
    // Settings kept before the names were one hold "luminance".
    EXPECT_EQ(GreyModelNamed("luminance"), GreyModel::Luminance);
    // Each of these fails: wrong case, a trailing space, a prefix and the empty string. Names must
    // match exactly.
    for (const char* name : {"", "Luma", "luma ", "lum", "Average"}) {
        EXPECT_FALSE(GreyModelNamed(name).has_value()) << '"' << name << '"';
    }
    EXPECT_FALSE(ColourModelNamed("RGB").has_value());
    EXPECT_FALSE(ColourModelNamed("oklab").has_value());
    EXPECT_FALSE(RegionModeNamed("none").has_value());
}

} // namespace
} // namespace tintavo
