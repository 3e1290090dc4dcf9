#include "engine/session/PictureSession.h"
#include "common/TestSandbox.h"
#include "engine/core/EngineError.h"
#include "engine/core/TBitmap32.h"
#include "engine/mask/BrushOverlay.h"
#include "engine/mask/MaskFilter.h"
#include "engine/render/RenderPass.h"
#include "engine/render/ViewSampling.h"
#include "engine/selection/Selection.h"
#include "engine/session/CoverageWorker.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tintavo {
namespace {

// What an overlay does to a mid-grey coverage mask, as bytes to compare.
std::vector<TColor32> Applied(const BrushOverlay* overlay, std::int32_t w, std::int32_t h) {
    TBitmap32 mask;
    mask.Resize(w, h);
    for (std::size_t i = 0; i < mask.PixelCount(); ++i) {
        mask.Bits()[i] = 0xFF808080u;
    }
    if (overlay != nullptr) {
        overlay->ApplyTo(mask);
    }
    return {mask.Bits(), mask.Bits() + mask.PixelCount()};
}

void Stroke(PictureSession& session, BrushMode mode, double x, double y) {
    session.BeginStroke(mode, 4, 2);
    ASSERT_TRUE(session.PaintStroke({{x, y}, {x + 2, y}}));
    ASSERT_TRUE(session.EndStroke());
}

TEST(PictureSession, StrokesReplayUndoAndRedoAsTheyWerePainted) {
    PictureSession session;
    session.FitStrokes(32, 24);
    EXPECT_EQ(session.Strokes(32, 24), nullptr);
    Stroke(session, BrushMode::Keep, 8, 8);
    const std::vector<TColor32> one = Applied(session.Strokes(32, 24), 32, 24);
    Stroke(session, BrushMode::Grey, 10, 9);
    const std::vector<TColor32> two = Applied(session.Strokes(32, 24), 32, 24);
    EXPECT_NE(one, two);
    EXPECT_EQ(session.StrokeCount(), 2u);

    session.ReplayStrokes(1); // undo
    EXPECT_EQ(Applied(session.Strokes(32, 24), 32, 24), one);
    session.ReplayStrokes(2); // redo
    EXPECT_EQ(Applied(session.Strokes(32, 24), 32, 24), two);

    // Clearing is a step of its own, undone as a stroke is.
    session.ClearStrokes();
    EXPECT_EQ(session.Strokes(32, 24), nullptr);
    session.ReplayStrokes(2);
    EXPECT_EQ(Applied(session.Strokes(32, 24), 32, 24), two);

    // A stroke after an undo takes the place of those undone: redo finds nothing more.
    session.ReplayStrokes(0);
    Stroke(session, BrushMode::Grey, 10, 9);
    session.ReplayStrokes(5);
    EXPECT_EQ(session.StrokeCount(), 1u);

    // Strokes painted on a picture of another size do not apply until fitted again.
    EXPECT_EQ(session.Strokes(16, 12), nullptr);
    session.FitStrokes(16, 12);
    EXPECT_NE(session.Strokes(16, 12), nullptr);
    session.ForgetStrokes();
    EXPECT_EQ(session.StrokeCount(), 0u);
    EXPECT_EQ(session.Strokes(16, 12), nullptr);
}

TEST(PictureSession, NothingIsPaintedWithoutAStrokeUnderWay) {
    PictureSession session;
    session.FitStrokes(8, 8);
    EXPECT_FALSE(session.PaintStroke({{3, 3}}));
    EXPECT_FALSE(session.EndStroke());
    session.BeginStroke(BrushMode::Keep, 2, 5); // softness kept within the radius
    EXPECT_FALSE(session.PaintStroke({}));
    EXPECT_TRUE(session.PaintStroke({{3, 3}}));
    session.StopStroke();
    EXPECT_FALSE(session.Stroking());
    EXPECT_FALSE(session.PaintStroke({{4, 4}}));
    EXPECT_EQ(session.StrokeCount(), 1u);
}

std::vector<TColor32> Bytes(const TBitmap32& bitmap) {
    return {bitmap.Bits(), bitmap.Bits() + bitmap.PixelCount()};
}

// The render pass's own selection around the picture's middle pixel, and one beyond it: hue,
// a soft edge, the luminance grey at part strength.
SelectionOptions Written(const TBitmap32& picture) {
    SelectionOptions options;
    const TColor32 middle = picture.PixelAt(picture.Width() / 2, picture.Height() / 2);
    options.Colours = {CentralColor{static_cast<std::int32_t>(RedOf(middle)),
                                    static_cast<std::int32_t>(GreenOf(middle)),
                                    static_cast<std::int32_t>(BlueOf(middle))}};
    options.Box = Thresholds{40, 40, 40};
    return options;
}

SelectionOptions Soft(const TBitmap32& picture) {
    SelectionOptions options = Written(picture);
    options.Model = ColourModel::Hue;
    options.HueTolerance = 40;
    options.Feather = 3;
    options.Grey = GreyModel::Luminance;
    options.Strength = 70;
    return options;
}

// The session's full-resolution results are `render` and `mask`, and so is what a view samples
// at scale 1.
void ExpectResults(PictureSession& session, const TBitmap32& render, const TBitmap32& mask) {
    TBitmap32 built;
    TBitmap32 builtMask;
    session.Render(built, builtMask);
    EXPECT_EQ(Bytes(built), Bytes(render));
    EXPECT_EQ(Bytes(builtMask), Bytes(mask));
    const ViewSampling one =
        FitSampling(render.Width(), render.Height(), render.Width(), render.Height());
    TBitmap32 sampled;
    session.Sample(false, one, sampled);
    EXPECT_EQ(Bytes(sampled), Bytes(render));
    session.Sample(true, one, sampled);
    EXPECT_EQ(Bytes(sampled), Bytes(mask));
}

TEST(PictureSession, ResultsAreTheEnginesOwnAtFullResolutionAndAtScaleOne) {
    PictureSession session;
    session.Picture = test::MakePhoto(64, 48);
    const TBitmap32& picture = session.Picture;
    TBitmap32 render;
    TBitmap32 mask;
    TBitmap32 none;
    session.Sample(false, FitSampling(64, 48, 64, 48), none);
    EXPECT_TRUE(none.IsEmpty());

    // The written selection is the render pass's; filtered, its mask cleaned and recomposed.
    const SelectionOptions written = Written(picture);
    session.Select(written);
    EXPECT_FALSE(session.Ruled());
    RenderPixels(picture, written.Colours.front(), written.Box, render, mask);
    ExpectResults(session, render, mask);
    session.Filter();
    FilterMask(mask);
    RecomposePicture(picture, mask, render);
    ExpectResults(session, render, mask);

    // Written results made ruled for the strokes stay the same pixels.
    session.Select(written);
    EXPECT_TRUE(session.RuleResults());
    EXPECT_FALSE(session.RuleResults());
    RenderPixels(picture, written.Colours.front(), written.Box, render, mask);
    ExpectResults(session, render, mask);

    // Beyond it, with a stroke: RenderSelection, and after the filter FinishSelection of the
    // cleaned hard mask.
    session.FitStrokes(64, 48);
    session.BeginStroke(BrushMode::Grey, 6, 2);
    ASSERT_TRUE(session.PaintStroke({{20, 20}, {24, 22}}));
    session.EndStroke();
    const SelectionOptions soft = Soft(picture);
    session.Select(soft);
    RenderSelection(picture, soft, render, mask, session.LaidStrokes());
    ExpectResults(session, render, mask);
    session.Filter();
    TBitmap32 hard;
    BuildHardMask(picture, SelectionRule(soft), hard);
    FilterMask(hard);
    FinishSelection(picture, hard, soft, session.LaidStrokes(), render, mask);
    ExpectResults(session, render, mask);

    // Options out of range leave the written results of their colour and box.
    SelectionOptions wrong = written;
    wrong.Strength = MaxStrength + 1;
    session.ForgetStrokes();
    EXPECT_THROW(session.Select(wrong), EngineError);
    RenderPixels(picture, written.Colours.front(), written.Box, render, mask);
    ExpectResults(session, render, mask);

    session.ClearResults();
    EXPECT_FALSE(session.HasResults());
}

TEST(PictureSession, CancelStopsTheBackgroundShapingAndALaterBuildIsTakenByItsNumber) {
    // A job that runs until it is asked to stop: Cancel returns, and no notice comes.
    CoverageWorker worker;
    std::atomic<bool> told{false};
    worker.Start(
        [](TBitmap32& out, const std::atomic<bool>& cancel) {
            while (!cancel.load()) {
                std::this_thread::yield();
            }
            out.Resize(1, 1);
        },
        [&told] { told = true; });
    EXPECT_TRUE(worker.Held());
    worker.Cancel();
    EXPECT_FALSE(worker.Held());
    EXPECT_FALSE(told.load());

    PictureSession session;
    session.Picture = test::MakePhoto(160, 120);
    std::atomic<std::uint64_t> last{0};
    std::atomic<int> notices{0};
    session.OnCoverageBuilt([&](std::uint64_t build) {
        last = build;
        ++notices;
    });
    const SelectionOptions soft = Soft(session.Picture);
    session.Select(soft);
    EXPECT_TRUE(session.CoveragePending());
    session.CancelCoverage();
    EXPECT_FALSE(session.CoveragePending());
    const int afterCancel = notices.load();
    // The shaping cancelled is done here when the results are read, and nothing more is told.
    TBitmap32 render;
    TBitmap32 mask;
    RenderSelection(session.Picture, soft, render, mask);
    ExpectResults(session, render, mask);
    EXPECT_EQ(notices.load(), afterCancel);

    // A build left to end is told once; an older number takes nothing.
    session.Select(soft);
    for (int i = 0; i < 6000 && notices.load() == afterCancel; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(notices.load(), afterCancel + 1);
    EXPECT_FALSE(session.CoverageBuilt(last.load() - 1));
    EXPECT_TRUE(session.CoverageBuilt(last.load()));
    EXPECT_FALSE(session.CoverageBuilt(last.load()));

    // A subject found while another mode's build is under way leaves that build to end and tell.
    session.Select(soft);
    const int beforeSubject = notices.load();
    EXPECT_FALSE(session.SetSubject(std::make_shared<const SubjectCoverage>()));
    EXPECT_TRUE(session.CoveragePending());
    for (int i = 0; i < 6000 && notices.load() == beforeSubject; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(notices.load(), beforeSubject + 1);
    EXPECT_TRUE(session.CoverageBuilt(last.load()));
    EXPECT_FALSE(session.CoveragePending());
    ExpectResults(session, render, mask);
}

TEST(PictureSession, AFileReadIsHeldUntilItChanges) {
    const test::TestSandbox sandbox;
    const std::filesystem::path file = sandbox.root() / "photo.jpg";
    const auto write = [&file](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    write(test::EncodeReferenceJpeg(test::MakePhoto(40, 30)));
    PictureSession session;
    EXPECT_FALSE(session.HoldsFile(file.string()));
    session.ReadFile(file.string(), 0);
    EXPECT_TRUE(session.HoldsFile(file.string()));
    EXPECT_EQ(session.Picture.Width(), 40);
    EXPECT_EQ(session.Picture.Height(), 30);
    EXPECT_TRUE(session.Profile().empty());
    EXPECT_EQ(session.Metadata().Orientation, 1);

    write(test::EncodeReferenceJpeg(test::MakePhoto(20, 10)));
    EXPECT_FALSE(session.HoldsFile(file.string()));
    write("no picture");
    EXPECT_ANY_THROW(session.ReadFile(file.string(), 0));
    EXPECT_FALSE(session.HoldsFile(file.string()));
}

// A read done apart (on another thread) and taken is a read in place: the same picture,
// metadata and stamp, the view's change hook kept; a failed one raises as ReadFile does.
TEST(PictureSession, AReadTakenIsAReadInPlace) {
    const test::TestSandbox sandbox;
    const std::filesystem::path file = sandbox.root() / "photo.jpg";
    std::ofstream(file, std::ios::binary) << test::EncodeReferenceJpeg(test::MakePhoto(40, 30));
    PictureSession inPlace;
    inPlace.ReadFile(file.string(), 0);
    PictureSession taken;
    int changes = 0;
    taken.Picture.SetOnChange([&changes] { ++changes; });
    PictureFileRead read(file.string(), 0);
    EXPECT_FALSE(read.Failed());
    EXPECT_FALSE(taken.HoldsFile(file.string()));
    taken.TakeFile(std::move(read));
    EXPECT_TRUE(taken.HoldsFile(file.string()));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(taken.Picture.Width(), 40);
    EXPECT_TRUE(
        std::equal(taken.Picture.Bits(), taken.Picture.Bits() + 40 * 30, inPlace.Picture.Bits()));
    EXPECT_EQ(taken.Metadata().Exif, inPlace.Metadata().Exif);

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "no picture";
    PictureFileRead failed(file.string(), 0);
    EXPECT_TRUE(failed.Failed());
    EXPECT_THROW(taken.TakeFile(std::move(failed)), EngineError);
    EXPECT_FALSE(taken.HoldsFile(file.string()));
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace tintavo
