#include "Recipe.h"
#include "CliOptions.h"

#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tintavo::cli {
namespace {

// The keys a recipe can hold: the long options the help names, but those of the command line
// alone.
std::set<std::string> RecipeKeys() {
    std::set<std::string> keys;
    std::istringstream help(UsageText());
    std::string line;
    const std::regex option(R"(^  (-[a-z], )?--([a-z-]+))");
    std::smatch found;
    while (std::getline(help, line)) {
        if (std::regex_search(line, found, option)) {
            keys.insert(found[2]);
        }
    }
    for (const char* commandLineOnly : {"out-dir", "mask", "recipe", "help", "version"}) {
        EXPECT_EQ(keys.erase(commandLineOnly), 1u) << commandLineOnly;
    }
    return keys;
}

// A recipe written from options and read back gives those options again: every selection and
// export value the window saves survives the text, whatever the model, region and type, and
// every key a recipe can hold is written by one of them.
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

    CliOptions subject;
    subject.Selection.Colours = {{9, 200, 9}};
    subject.Selection.Regions.Mode = RegionMode::Subject;
    subject.Picks = {{7, 8}};
    subject.SubjectModel = "models/other net.onnx";
    subject.AutoOrient = false;
    subject.KeepMetadata = true;
    subject.Format = ExportType::Avif;
    subject.Quality = 55;

    CliOptions object;
    object.Selection.Colours = {{0, 0, 0}};
    object.Selection.Box = {255, 255, 255};
    object.Selection.Regions.Mode = RegionMode::Subject;
    object.ObjectRegion = true;
    object.Picks = {{7, 8}, {70, 80}};
    object.Excludes = {{1, 2}};
    object.ObjectModelFolder = "models/object";
    object.Format = ExportType::Png;

    std::set<std::string> written;
    for (const CliOptions& options : {hue, rgb, perceptual, subject, object}) {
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
        if (read.PickSize && options.PickSize) {
            EXPECT_EQ(read.PickSize->Width, options.PickSize->Width);
            EXPECT_EQ(read.PickSize->Height, options.PickSize->Height);
        }
        EXPECT_EQ(read.Filter, options.Filter);
        EXPECT_EQ(read.Format, options.Format);
        EXPECT_EQ(read.Quality, options.Quality);
        EXPECT_EQ(read.Lossless, options.Lossless);
        EXPECT_EQ(read.KeepMetadata, options.KeepMetadata);
        EXPECT_EQ(read.StripGps, options.StripGps);
        EXPECT_EQ(read.AutoOrient, options.AutoOrient);
        EXPECT_EQ(read.SubjectModel, options.SubjectModel);
        EXPECT_EQ(read.ObjectRegion, options.ObjectRegion);
        EXPECT_EQ(read.ObjectModelFolder, options.ObjectModelFolder);
        ASSERT_EQ(read.Excludes.size(), options.Excludes.size()) << text;
        for (std::size_t i = 0; i < read.Excludes.size(); ++i) {
            EXPECT_EQ(read.Excludes[i].X, options.Excludes[i].X);
            EXPECT_EQ(read.Excludes[i].Y, options.Excludes[i].Y);
        }
        EXPECT_TRUE(read.Warnings.empty()) << text;
        EXPECT_EQ(text.rfind(RecipeFirstLine, 0), 0u);
        for (const RecipeEntry& entry : RecipeEntriesOf(text, "kept.recipe")) {
            written.insert(entry.Key);
        }
    }
    EXPECT_EQ(written, RecipeKeys());

    // A name no recipe line holds as it is is refused, not written as another.
    for (const char* name : {"a\nb.onnx", " lead.onnx", "x #2.onnx"}) {
        subject.SubjectModel = name;
        EXPECT_THROW(RecipeText(subject), UsageError) << name;
    }
}

// A recipe's fault found once every line is read names the file, and the line that gave the
// option at fault; the warnings read before it come with it. The command line wins over the
// recipe's lossless with a quality, and over its quality with --lossless.
TEST(Recipe, FaultsNameTheRecipeAndTheCommandLineWins) {
    test::TestSandbox sandbox;
    const auto file = sandbox.root() / "r.recipe";
    const std::string name = file.string();
    const auto error = [&file](const std::string& text) -> UsageError {
        test::writeFile(file, text);
        try {
            ReadRecipe(file);
        } catch (const UsageError& refused) {
            return refused;
        }
        return UsageError("read");
    };
    const UsageError misspelt = error("ccc = 1,2,3\nthresholds = 4\n");
    EXPECT_EQ(misspelt.what(), name + ": --cc R,G,B is missing");
    EXPECT_EQ(misspelt.Warnings(),
              std::vector<std::string>{name + ":1: unknown key 'ccc' ignored"});
    EXPECT_STREQ(
        error("cc = 1,2,3\nthresholds = 4\nformat = webp\nlossless = true\nquality = 80\n").what(),
        (name + ":5: --quality does nothing with --lossless").c_str());

    test::writeFile(file, "cc = 1,2,3\nthresholds = 4\nformat = webp\nlossless = true\n");
    const CliOptions quality =
        ParseArguments({"--recipe", name, "--quality", "70", "in.jpg", "-o", "out.webp"});
    EXPECT_FALSE(quality.Lossless);
    EXPECT_EQ(quality.Quality, 70);
    test::writeFile(file, "cc = 1,2,3\nthresholds = 4\nquality = 80\n");
    EXPECT_TRUE(
        ParseArguments({"--recipe", name, "--lossless", "in.jpg", "-o", "out.webp"}).Lossless);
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
