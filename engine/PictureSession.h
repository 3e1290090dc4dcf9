#pragma once

#include "engine/BrushOverlay.h"
#include "engine/Selection.h"
#include "engine/TBitmap32.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tintavo {

// What is held of one picture being worked on, for the window and the command line alike:
// the picture's pixels (the command line reads them into it; the window still keeps its own
// in its view), the hard mask of a selection and whether it was filtered, and the touch-up
// strokes: every stroke painted since the picture was loaded, how many of them lie on it (the
// rest were undone), and the overlay they make. Strokes are painted in picture pixels (pixel
// centres at whole numbers).
class PictureSession {
public:
    // The picture as read, full resolution.
    TBitmap32 Picture;

    // The selection's steps in their order: the hard mask of `rule` over the picture; the
    // filter on it; then the regions, the soft edge and the refined edge (ShapeCoverage).
    void SelectHard(const SelectionRule& rule);
    void FilterHardMask();
    bool Filtered() const { return filtered_; }
    const TBitmap32& HardMask() const { return hardMask_; }
    // The coverage shaped from the hard mask by `options`, taking the hard mask (no copy of a
    // whole mask is held at once): what follows needs the hard mask no more.
    TBitmap32 TakeCoverage(const SelectionOptions& options);

    // The overlay the strokes make on a picture of width x height, or null when none lies on
    // it: strokes painted on a picture of another size (the working copy changed) do not apply.
    const BrushOverlay* Strokes(std::int32_t width, std::int32_t height) const;
    // Makes the overlay fit a picture of width x height, laying the strokes that lie on the
    // picture again when its size changed.
    void FitStrokes(std::int32_t width, std::int32_t height);
    // Starts a stroke (its softness at most its radius); a stroke after an undo takes the place
    // of the strokes undone.
    void BeginStroke(BrushMode mode, double radius, double softness);
    // Lays a disc of the stroke under way at each point; false when no stroke is under way
    // or there is no point.
    bool PaintStroke(const std::vector<std::pair<double, double>>& points);
    // Ends the stroke under way; false when there was none.
    bool EndStroke();
    // Drops the stroke under way, if any, without ending it as a step.
    void StopStroke() { stroking_ = false; }
    bool Stroking() const { return stroking_; }
    // A step that takes every stroke away (undone as a stroke is).
    void ClearStrokes();
    // Lays exactly the first `count` strokes of those painted (at most all of them).
    void ReplayStrokes(std::size_t count);
    // The strokes laid on the picture.
    std::size_t StrokeCount() const { return strokeCount_; }
    // Forgets every stroke (a new picture).
    void ForgetStrokes();

private:
    struct Stroke {
        BrushMode Mode = BrushMode::Keep;
        double Radius = 1;
        double Softness = 0;
        bool Clears = false; // takes away every stroke before it
        std::vector<std::pair<double, double>> Discs;
    };
    // strokes_[strokeCount_..] were undone.
    std::vector<Stroke> strokes_;
    std::size_t strokeCount_ = 0;
    bool stroking_ = false;
    BrushOverlay brush_;
    TBitmap32 hardMask_;
    bool filtered_ = false;
};

} // namespace tintavo
