#include "Recipe.h"
#include "CliOptions.h"

#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tintavo::cli {
namespace {

// A recipe written from options and read back gives those options again: every selection and
// export value the window saves survives the text, whatever the model, region and type.
TEST(Recipe, WrittenAndReadBackGivesTheSameOptions) {
    test::TestSandbox sandbox;
    CliOptions hue;
    hue.Selection.Model = ColourModel::Hue;
    hue.Selection.Colours = {{200, 60, 40}, {-5, 300, 7}};
    hue.Selection.HueTolerance = 33;
    hue.Selection.ChromaFloor = 12;
    hue.Selection.Feather = 6;
    hue.Selection.Grey = GreyModel::Luminance;
    hue.Selection.Strength = 80;
    hue.Selection.Regions.Mode = RegionMode::Near;
    hue.Selection.Regions.NearRadius = 150;
    hue.Selection.EdgeRefine = 4;
    hue.Picks = {{1280, 800}, {3, 4}};
    hue.PickSize = PictureSize{4000, 3000};
    hue.Filter = true;
    hue.Format = ExportType::WebP;
    hue.Lossless = true;
    hue.KeepMetadata = true;
    hue.StripGps = true;

    CliOptions rgb;
    rgb.Selection.Colours = {{1, 2, 3}};
    rgb.Selection.Box = {50, 40, 30};
    rgb.Format = ExportType::Tiff;
    rgb.Quality = 75;

    CliOptions perceptual;
    perceptual.Selection.Model = ColourModel::Perceptual;
    perceptual.Selection.PerceptualRadius = 17;
    perceptual.Selection.Colours = {{9, 9, 9}};
    perceptual.Format = ExportType::Jpeg;

    for (const CliOptions& options : {hue, rgb, perceptual}) {
        const auto file = sandbox.root() / "kept.recipe";
        const std::string text = RecipeText(options);
        test::writeFile(file, text);
        const CliOptions read = ReadRecipe(file);
        EXPECT_EQ(read.Selection, options.Selection) << text;
        EXPECT_EQ(read.Picks.size(), options.Picks.size()) << text;
        for (std::size_t i = 0; i < read.Picks.size() && i < options.Picks.size(); ++i) {
            EXPECT_EQ(read.Picks[i].X, options.Picks[i].X);
            EXPECT_EQ(read.Picks[i].Y, options.Picks[i].Y);
        }
        EXPECT_EQ(read.PickSize.has_value(), options.PickSize.has_value());
        EXPECT_EQ(read.Filter, options.Filter);
        EXPECT_EQ(read.Format, options.Format);
        EXPECT_EQ(read.Quality, options.Quality);
        EXPECT_EQ(read.Lossless, options.Lossless);
        EXPECT_EQ(read.KeepMetadata, options.KeepMetadata);
        EXPECT_EQ(read.StripGps, options.StripGps);
        EXPECT_TRUE(read.Warnings.empty()) << text;
        EXPECT_EQ(text.rfind(RecipeFirstLine, 0), 0u);
    }
}

// Picks chosen on one picture land on the same place of a picture of another size.
TEST(Recipe, PicksAreScaledToAnotherSize) {
    CliOptions options;
    options.Picks = {{0, 0}, {1279, 799}, {640, 400}};
    EXPECT_EQ(PicksOn(options, 1280, 800)[1].X, 1279); // no size given: as they are
    EXPECT_THROW(PicksOn(options, 10, 10), PickError); // ... and on the picture, or refused
    options.PickSize = PictureSize{1280, 800};
    const std::vector<PickPoint> half = PicksOn(options, 640, 400);
    EXPECT_EQ(half[0].X, 0);
    EXPECT_EQ(half[1].X, 639);
    EXPECT_EQ(half[1].Y, 399);
    EXPECT_EQ(half[2].X, 320);
    EXPECT_EQ(half[2].Y, 200);
}

} // namespace
} // namespace tintavo::cli
