/*
 * Holds one picture's selection state and its touch-up strokes. SelectHard rebuilds the hard mask
 * and clears the filtered flag, FilterHardMask sets it, and TakeCoverage moves the mask out to be
 * shaped. Every stroke is kept with the discs it laid; strokeCount_ divides those on the picture
 * from those undone. A new stroke or a clear drops the undone ones, and ReplayStrokes rebuilds the
 * overlay from the list for undo and redo.
 */
#include "engine/PictureSession.h"

#include "engine/MaskFilter.h"

#include <algorithm>
#include <utility>

namespace tintavo {

void PictureSession::SelectHard(const SelectionRule& rule) {
    filtered_ = false;
    BuildHardMask(Picture, rule, hardMask_);
}

void PictureSession::FilterHardMask() {
    FilterMask(hardMask_);
    filtered_ = true;
}

TBitmap32 PictureSession::TakeCoverage(const SelectionOptions& options) {
    TBitmap32 coverage = std::move(hardMask_);
    // Reset explicitly so the hard mask is empty whatever a moved-from bitmap holds.
    hardMask_ = TBitmap32();
    filtered_ = false;
    ShapeCoverage(Picture, coverage, options);
    return coverage;
}

const BrushOverlay* PictureSession::Strokes(std::int32_t width, std::int32_t height) const {
    if (brush_.IsEmpty() || brush_.Width() != width || brush_.Height() != height) {
        return nullptr;
    }
    return &brush_;
}

void PictureSession::FitStrokes(std::int32_t width, std::int32_t height) {
    if (brush_.Width() != width || brush_.Height() != height) {
        brush_.Reset(width, height);
        ReplayStrokes(strokeCount_);
    }
}

void PictureSession::BeginStroke(BrushMode mode, double radius, double softness) {
    // Drops the undone strokes, so they can no longer be laid again.
    strokes_.resize(strokeCount_);
    strokes_.push_back(Stroke{mode, radius, std::min(softness, radius), false, {}});
    ++strokeCount_;
    stroking_ = true;
}

bool PictureSession::PaintStroke(const std::vector<std::pair<double, double>>& points) {
    if (!stroking_ || points.empty()) {
        return false;
    }
    Stroke& stroke = strokes_.back();
    for (const auto& [x, y] : points) {
        brush_.PaintDisc(x, y, stroke.Radius, stroke.Softness, stroke.Mode);
        stroke.Discs.emplace_back(x, y);
    }
    return true;
}

bool PictureSession::EndStroke() {
    if (!stroking_) {
        return false;
    }
    stroking_ = false;
    return true;
}

void PictureSession::ClearStrokes() {
    strokes_.resize(strokeCount_);
    // A clear is stored as a stroke, so replaying fewer strokes brings back those before it.
    strokes_.push_back(Stroke{BrushMode::Keep, 1, 0, true, {}});
    ++strokeCount_;
    brush_.Clear();
}

void PictureSession::ReplayStrokes(std::size_t count) {
    // Clamped: asking for 10 of 4 strokes lays all 4 and leaves strokeCount_ at 4.
    count = std::min(count, strokes_.size());
    brush_.Clear();
    for (std::size_t i = 0; i < count; ++i) {
        const Stroke& stroke = strokes_[i];
        if (stroke.Clears) {
            brush_.Clear();
        }
        for (const auto& [x, y] : stroke.Discs) {
            brush_.PaintDisc(x, y, stroke.Radius, stroke.Softness, stroke.Mode);
        }
    }
    strokeCount_ = count;
}

void PictureSession::ForgetStrokes() {
    stroking_ = false;
    strokes_.clear();
    strokeCount_ = 0;
    brush_.Reset(0, 0);
}

} // namespace tintavo
