// The window's export and tintavo-cli write the same bytes for the same picture and selection:
// the window's steps (the session reads the picture, a pass selects, the filter cleans, the
// subject is given, the render is built and exported with the kept metadata) against the
// tool's run of the plan, in every selection mode.

#include "CliOptions.h"
#include "KeepPlan.h"
#include "PictureRun.h"

#include "TestPictures.h"
#include "common/TestSandbox.h"

#include "engine/formats/ExifExport.h"
#include "engine/formats/ExportWriter.h"
#include "engine/keep/KeepPicture.h"
#include "engine/session/PictureSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tintavo::cli {
namespace {

namespace fs = std::filesystem;

// An EXIF block, little-endian: orientation 1, and pixel dimensions that are not the picture's
// (an editor resized it and left them).
std::string UprightExifWithStaleSize() {
    std::string out("Exif\0\0II", 8);
    const auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto entry = [&put](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
        put(tag, 2);
        put(type, 2);
        put(1, 4);
        put(value, 4);
    };
    put(42, 2);
    put(8, 4);
    put(2, 2);
    entry(0x0112, 3, 1);  // orientation 1
    entry(0x8769, 4, 38); // the Exif directory, after this one
    put(0, 4);
    put(2, 2);
    entry(0xA002, 3, 999); // PixelXDimension
    entry(0xA003, 3, 777); // PixelYDimension
    put(0, 4);
    return out;
}

// What the window exports of `input` with the plan's selection and export choices.
std::string WindowExport(const fs::path& input, const KeepPlan& plan, const SubjectModel* model,
                         const fs::path& output) {
    PictureSession session;
    session.ReadFile(input.string(), 0);
    const TBitmap32& picture = session.Picture;
    // The picks become colours and seeds as the window's picks on the picture do.
    KeepRequest request = plan.Keep;
    request.Picks.clear();
    for (const PickedPoint& pick : plan.Keep.Picks) {
        request.Picks.push_back(
            PixelOfPick(pick, plan.Keep.PickSize, picture.Width(), picture.Height()));
    }
    std::vector<CentralColor> picked;
    for (const PickedPoint& pick : request.Picks) {
        const TColor32 col = picture.PixelAt(pick.X, pick.Y);
        picked.push_back({static_cast<std::int32_t>(RedOf(col)),
                          static_cast<std::int32_t>(GreenOf(col)),
                          static_cast<std::int32_t>(BlueOf(col))});
    }
    session.Select(SelectionOf(request, picked));
    if (plan.Keep.Filter) {
        session.Filter();
    }
    if (model != nullptr) {
        session.SetSubject(std::make_shared<const SubjectCoverage>(model->Find(picture)));
    }
    TBitmap32 render;
    TBitmap32 mask;
    session.Render(render, mask);
    ExportOptions options;
    options.Type = plan.Kind;
    options.Quality = plan.Quality;
    options.Lossless = plan.Lossless;
    options.Metadata =
        KeptMetadata(session.Metadata(), render.Width(), render.Height(), plan.Metadata);
    WriteExportFile(render, output, options);
    return test::readFile(output);
}

TEST(WindowExport, WritesTheToolsBytesInEverySelectionMode) {
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    const std::string jpeg = test::EncodeReferenceJpeg(test::MakePhoto(72, 40, 5));
    // Turned by its orientation, and upright with an orientation of its own: the kept metadata
    // says each as it was read.
    test::writeFile(dir / "turned.jpg", test::WithAppMarker(jpeg, 1, test::ExifPayload(6)));
    test::writeFile(dir / "upright.jpg", test::WithAppMarker(jpeg, 1, UprightExifWithStaleSize()));
    const std::vector<std::vector<std::string>> modes{
        {"--cc", "120,80,60", "--thresholds", "40"},
        {"--cc", "120,80,60", "--thresholds", "40", "--filter", "--keep-metadata"},
        {"--cc", "120,80,60", "--cc", "40,90,200", "--thresholds", "50"},
        {"--model", "hue", "--pick", "10,12", "--keep-metadata", "--strip-gps"},
        {"--model", "perceptual", "--radius", "25", "--cc", "#40a060", "--feather", "3"},
        {"--cc", "120,80,60", "--thresholds", "40", "--grey", "luma", "--strength", "60"},
        {"--model", "hue", "--pick", "20,10", "--region", "connected"},
        {"--model", "hue", "--pick", "20,10", "--region", "connected", "--edge-refine", "3"},
        {"--model", "hue", "--pick", "20,10", "--pick", "5,30", "--region", "near", "--near", "9",
         "--feather", "2"},
        {"--model", "hue", "--pick", "30,8", "--edge-refine", "2"},
        {"--model", "hue", "--pick", "60,30", "--pick-size", "80,40", "--filter", "--feather", "2"},
        {"--cc", "120,80,60", "--thresholds", "40", "--filter", "--edge-refine", "1", "--grey",
         "luma"},
    };
    const std::vector<std::string> outputs{"out.jpg", "out.png", "out.webp"};
    for (const char* input : {"turned.jpg", "upright.jpg"}) {
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const std::string output = outputs[i % outputs.size()];
            std::vector<std::string> args = modes[i];
            args.insert(args.end(), {(dir / input).string(), "-o", (dir / output).string()});
            SCOPED_TRACE(std::string(input) + " mode " + std::to_string(i) + " " + output);
            const KeepPlan plan = PlanOf(ParseArguments(args));
            KeepPicture(plan, plan.Inputs.front(), *plan.Output);
            const std::string tool = test::readFile(dir / output);
            ASSERT_FALSE(tool.empty());
            EXPECT_TRUE(WindowExport(dir / input, plan, nullptr, dir / ("window-" + output)) ==
                        tool);
        }
    }
}

TEST(WindowExport, WritesTheToolsBytesWithTheSubjectRegion) {
    const fs::path model = TINTAVO_TEST_SUBJECT_MODEL;
    if (!fs::exists(model)) {
        GTEST_SKIP() << "no subject model here";
    }
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    std::size_t ballPixels = 0;
    test::writeFile(dir / "ball.jpg",
                    test::EncodeReferenceJpeg(test::ShadedBall(96, 24.0, ballPixels)));
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--cc", "200,30,30", "--thresholds", "60"},
          std::vector<std::string>{"--model", "hue", "--pick", "48,48", "--feather", "2"}}) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--region", "subject", "--subject-model", model.string(),
                                 (dir / "ball.jpg").string(), "-o", (dir / "out.png").string()});
        const KeepPlan plan = PlanOf(ParseArguments(args));
        const std::unique_ptr<SubjectModel> subject = LoadSubjectModel(plan, dir);
        KeepPicture(plan, plan.Inputs.front(), *plan.Output, subject.get());
        EXPECT_TRUE(WindowExport(dir / "ball.jpg", plan, subject.get(), dir / "window.png") ==
                    test::readFile(dir / "out.png"));
    }
}

} // namespace
} // namespace tintavo::cli
