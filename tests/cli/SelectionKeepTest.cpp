#include "CliOptions.h"
#include "KeepPlan.h"

#include "TestPictures.h"

#include "engine/core/EngineError.h"
#include "engine/formats/PictureReader.h"
#include "engine/keep/KeepPicture.h"
#include "engine/mask/MaskFilter.h"
#include "engine/mask/OnnxRuntime.h"
#include "engine/mask/SubjectModel.h"
#include "engine/selection/Selection.h"
#include "engine/stream/PictureStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tintavo::cli {
namespace {

TColor32 Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The rows a sink was given.
struct Image {
    std::vector<TColor32> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool finished = false;

    TColor32 At(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    std::size_t Count(TColor32 col) const {
        return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), col));
    }
};

class Rows final : public RowSink {
public:
    explicit Rows(Image& image) : image_(image) {}
    void Start(std::int32_t width, std::int32_t height) override {
        image_.width = width;
        image_.height = height;
    }
    void WriteRows(const TColor32* rows, std::int32_t count) override {
        image_.pixels.insert(image_.pixels.end(), rows,
                             rows + static_cast<std::size_t>(count) * image_.width);
    }
    void Finish() override { image_.finished = true; }

private:
    Image& image_;
};

struct Result {
    Image render;
    Image mask;
};

// The command line's selection path on a picture file's bytes, as the tool runs it.
Result Keep(const std::string& file, std::vector<std::string> args) {
    args.insert(args.end(), {"in", "-o", "out.png"});
    const KeepPlan plan = PlanOf(ParseArguments(args));
    EXPECT_TRUE(KeepsSelection(plan.Keep));
    PictureReadOptions read;
    read.AutoOrient = plan.Read.AutoOrient;
    const auto source = OpenPictureRows(std::vector<std::uint8_t>(file.begin(), file.end()), read);
    Result result;
    Rows render(result.render);
    Rows mask(result.mask);
    tintavo::KeepPicture(*source, plan.Keep, render, &mask);
    EXPECT_TRUE(result.render.finished && result.mask.finished);
    return result;
}

// A red ball lit from the left, its colour from a fifth to full brightness, on grey-blue, and
// a green square in the corner.
std::string ShadedBall(std::size_t& ballPixels) {
    TBitmap32 picture = test::ShadedBall(64, 24, ballPixels);
    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 6; ++x) {
            picture.SetPixelAt(x, y, Rgb(0, 255, 0));
        }
    }
    return test::EncodeBitmap(picture, 24);
}

TEST(CliSelection, EachOptionReachesTheRender) {
    std::size_t ball = 0;
    const std::string file = ShadedBall(ball);
    const std::vector<std::string> red{"--cc", "220,40,30"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), red.begin(), red.end());
        return Keep(file, more);
    };

    // Hue keeps the ball in its own shadow; the box around its lit side does not.
    EXPECT_EQ(with({"--model", "hue"}).mask.Count(MaskKept), ball);
    const Result box = with({"--thresholds", "40", "--strength", "99"});
    EXPECT_LT(box.mask.Count(MaskKept), ball / 2);
    EXPECT_LT(with({"--model", "hue", "--hue-tolerance", "0", "--chroma-floor", "200"})
                  .mask.Count(MaskKept),
              ball / 4);
    // The perceptual radius widens what is kept.
    EXPECT_LT(with({"--model", "perceptual", "--radius", "5"}).mask.Count(MaskKept),
              with({"--model", "perceptual", "--radius", "40"}).mask.Count(MaskKept));

    // Several colours: the union. The green corner is kept with a second --cc.
    const Result two = with({"--thresholds", "40", "--cc", "0,255,0"});
    EXPECT_EQ(two.mask.Count(MaskKept), box.mask.Count(MaskKept) + 36);
    EXPECT_EQ(two.render.At(0, 0), Rgb(0, 255, 0));

    // Picked colours are those colours given, wherever the points lie: the green corner and
    // the background far down.
    EXPECT_EQ(
        Keep(file, {"--pick", "2,2", "--pick", "40,60", "--thresholds", "40"}).render.pixels,
        Keep(file, {"--cc", "0,255,0", "--cc", "90,100,120", "--thresholds", "40"}).render.pixels);

    // Grey and strength: the green corner greyed as luma (182), or half way to the average.
    EXPECT_EQ(with({"--thresholds", "40", "--grey", "luma"}).render.At(0, 0), Rgb(182, 182, 182));
    EXPECT_EQ(with({"--thresholds", "40", "--strength", "50"}).render.At(0, 0), Rgb(43, 170, 43));

    // A soft edge: coverage between 0 and 255 along the edge, the result blended there.
    const Result soft = with({"--model", "hue", "--feather", "4", "--filter"});
    std::size_t between = 0;
    for (const TColor32 col : soft.mask.pixels) {
        between += col != MaskKept && col != MaskGreyed;
    }
    EXPECT_GT(between, 50u);
    EXPECT_EQ(soft.mask.At(32, 32), MaskKept);
    EXPECT_EQ(soft.mask.At(63, 63), MaskGreyed);
    const std::uint32_t edge = BlueOf(soft.mask.At(8, 32)); // the ball's left edge
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);

    // The whole-mask path gives the window's render (filter, then the selection), byte for
    // byte, with every blend of grey and strength.
    const std::vector<std::string> args{
        "--cc", "220,40,30",  "--model", "hue",      "--feather", "3",  "--grey",
        "luma", "--strength", "70",      "--filter", "in",        "-o", "out.png"};
    const Result blended = Keep(file, {args.begin(), args.end() - 3});
    TBitmap32 picture;
    ReadPictureBytes(picture,
                     std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    const SelectionRule rule(SelectionOf(PlanOf(ParseArguments(args)).Keep));
    TBitmap32 hard;
    BuildHardMask(picture, rule, hard);
    FilterMask(hard);
    TBitmap32 render;
    TBitmap32 coverage;
    FinishSelection(picture, hard, rule.Options(), nullptr, render, coverage);
    EXPECT_TRUE(std::equal(blended.render.pixels.begin(), blended.render.pixels.end(),
                           render.Bits(), render.Bits() + render.PixelCount()));
    EXPECT_TRUE(std::equal(blended.mask.pixels.begin(), blended.mask.pixels.end(), coverage.Bits(),
                           coverage.Bits() + coverage.PixelCount()));
}

TEST(CliSelection, PickReadsThePixelOfThePictureTurnedUpright) {
    // Stored 32 x 16: a red top-left quadrant, blue elsewhere. Orientation 6 shows it turned a
    // quarter clockwise, so the upright picture's first pixel is blue, the stored one's red.
    TBitmap32 stored = test::MakeFilled(32, 16, Rgb(30, 40, 220));
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 16; ++x) {
            stored.SetPixelAt(x, y, Rgb(220, 40, 30));
        }
    }
    const std::string jpeg =
        test::WithAppMarker(test::EncodeReferenceJpeg(stored), 1, test::ExifPayload(6));
    const std::vector<std::string> pick{"--pick", "0,0", "--thresholds", "60"};
    const Result upright = Keep(jpeg, pick);
    EXPECT_EQ(upright.render.width, 16);
    EXPECT_EQ(upright.render.height, 32);
    EXPECT_GT(upright.mask.Count(MaskKept), 32u * 16u * 2u / 3u);

    std::vector<std::string> asStored = pick;
    asStored.push_back("--no-auto-orient");
    const Result stored_ = Keep(jpeg, asStored);
    EXPECT_EQ(stored_.render.width, 32);
    EXPECT_LT(stored_.mask.Count(MaskKept), 32u * 16u / 3u);

    // A point outside the upright picture (16 wide) is an error naming it.
    try {
        Keep(jpeg, {"--pick", "20,0", "--thresholds", "60"});
        ADD_FAILURE() << "no error for a point outside";
    } catch (const PickOutside& error) {
        EXPECT_NE(std::string(error.what()).find("20,0"), std::string::npos) << error.what();
    }
}

TEST(CliSelection, RegionsKeepOnlyThePickedObject) {
    // Two red squares on blue: --region connected keeps the one picked, --region near the part
    // within the radius; the refined edge gives a coverage mask.
    TBitmap32 picture = test::MakeFilled(80, 40, Rgb(30, 40, 220));
    for (std::int32_t y = 10; y < 30; ++y) {
        for (std::int32_t x = 0; x < 20; ++x) {
            picture.SetPixelAt(x + 10, y, Rgb(220, 40, 30));
            picture.SetPixelAt(x + 50, y, Rgb(220, 40, 30));
        }
    }
    const std::string file = test::EncodeBitmap(picture, 24);
    const Result all = Keep(file, {"--pick", "15,15", "--thresholds", "20"});
    EXPECT_EQ(all.mask.Count(MaskKept), 800u);
    const Result one =
        Keep(file, {"--pick", "15,15", "--thresholds", "20", "--region", "connected"});
    EXPECT_EQ(one.mask.Count(MaskKept), 400u);
    EXPECT_EQ(one.mask.At(15, 15), MaskKept);
    EXPECT_EQ(one.render.At(55, 15), Desaturate(Rgb(220, 40, 30)));
    const Result near =
        Keep(file, {"--pick", "10,10", "--thresholds", "20", "--region", "near", "--near", "5"});
    // The quarter of the disc of radius 5 that lies in the square: 6 + 5 + 5 + 5 + 4 + 1 pixels.
    EXPECT_EQ(near.mask.Count(MaskKept), 26u);
    const Result refined = Keep(file, {"--pick", "15,15", "--thresholds", "20", "--region",
                                       "connected", "--edge-refine", "4"});
    EXPECT_EQ(refined.mask.At(20, 20), MaskKept);
    EXPECT_EQ(refined.mask.At(60, 20), MaskGreyed);
    EXPECT_TRUE(PlanOf(ParseArguments({"--cc", "1,2,3", "--thresholds", "4", "--edge-refine", "2",
                                       "in", "-o", "out.png"}))
                    .SoftMask);
}

// The object region's model (and its runtime) is loaded for that region alone, and not in place
// of the subject's.
TEST(CliSelection, TheObjectModelIsLoadedForTheObjectRegionAlone) {
    const auto options = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"--cc", "200,30,30", "--thresholds", "60"});
        args.insert(args.end(), {"in", "-o", "out.png"});
        return ParseArguments(args);
    };
    const std::uint64_t loads = ObjectModel::Loads();
    KeepPlan subject = PlanOf(options({"--region", "subject"}));
    EXPECT_EQ(LoadObjectModel(subject, "absent"), nullptr);
    EXPECT_EQ(subject.Keep.ObjectFinder, nullptr);
    const KeepPlan object = PlanOf(options({"--region", "object", "--pick", "1,1"}));
    EXPECT_EQ(LoadSubjectModel(object, "absent"), nullptr);
    EXPECT_EQ(ObjectModel::Loads(), loads);
    EXPECT_FALSE(onnx::RuntimeLoaded());
    try {
        KeepPlan missing =
            PlanOf(options({"--region", "object", "--pick", "1,1", "--object-model", "none"}));
        (void)LoadObjectModel(missing, "absent");
        ADD_FAILURE() << "a missing model loaded";
    } catch (const EngineError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("none/", 0), 0u) << error.what();
    }
    EXPECT_FALSE(onnx::RuntimeLoaded());
}

// The object's points are pixels of the picture, an --exclude outside named as such, before
// any model runs; without a model the object region is a clear error.
TEST(CliSelection, TheObjectsPointsAreCheckedOnThePictureBeforeTheModel) {
    const std::string file = test::EncodeBitmap(test::MakeFilled(80, 40, Rgb(30, 40, 220)), 24);
    try {
        Keep(file,
             {"--pick", "5,5", "--thresholds", "60", "--exclude", "90,0", "--region", "object"});
        ADD_FAILURE() << "no error for an exclude outside";
    } catch (const PickOutside& outside) {
        EXPECT_EQ(PickErrorText(outside), "--exclude 90,0 lies outside the picture (80 x 40)");
    }
    try {
        Keep(file,
             {"--pick", "5,5", "--thresholds", "60", "--exclude", "9,0", "--region", "object"});
        ADD_FAILURE() << "kept the object without a model";
    } catch (const PickOutside&) {
        ADD_FAILURE() << "a point on the picture refused";
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "The object region needs an object model");
    }
}

TEST(CliSelection, TheSubjectModelIsLoadedForTheSubjectRegionAloneAndServesEveryPicture) {
    const std::uint64_t loads = SubjectModel::Loads();
    const std::filesystem::path fetched = TINTAVO_TEST_SUBJECT_MODEL;
    // The build tree's programs find it two folders up, as tools/cli/tintavo-cli does.
    const std::filesystem::path programFolder =
        fetched.parent_path().parent_path().parent_path().parent_path() / "tools" / "cli";
    const auto options = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"--cc", "200,30,30", "--thresholds", "60"});
        args.insert(args.end(), {"in", "-o", "out.png"});
        return PlanOf(ParseArguments(args));
    };
    EXPECT_EQ(LoadSubjectModel(options({}), programFolder), nullptr);
    EXPECT_EQ(LoadSubjectModel(options({"--region", "connected", "--pick", "1,1"}), programFolder),
              nullptr);
    try {
        (void)LoadSubjectModel(options({"--region", "subject", "--subject-model", "absent.onnx"}),
                               programFolder);
        ADD_FAILURE() << "a missing model loaded";
    } catch (const EngineError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("absent.onnx: ", 0), 0u) << error.what();
    }
    EXPECT_EQ(SubjectModel::Loads(), loads);
    if (!std::filesystem::exists(fetched)) {
        GTEST_SKIP() << "no subject model here";
    }
    const KeepPlan subject = options({"--region", "subject"});
    const std::unique_ptr<SubjectModel> model = LoadSubjectModel(subject, programFolder);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Path(), fetched.lexically_normal());
    for (const std::int32_t size : {48, 96}) {
        std::size_t ballPixels = 0;
        const std::string file =
            test::EncodeReferenceJpeg(test::ShadedBall(size, size / 4.0, ballPixels));
        const auto source =
            OpenPictureRows(std::vector<std::uint8_t>(file.begin(), file.end()), {});
        Image render;
        Rows sink(render);
        tintavo::KeepPicture(*source, subject.Keep, sink, nullptr, model.get());
        EXPECT_TRUE(render.finished);
    }
    EXPECT_EQ(SubjectModel::Loads(), loads + 1);
}

} // namespace
} // namespace tintavo::cli
