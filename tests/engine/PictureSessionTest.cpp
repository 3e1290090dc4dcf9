#include "engine/PictureSession.h"
#include "engine/BrushOverlay.h"
#include "engine/TBitmap32.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
} // namespace tintavo
