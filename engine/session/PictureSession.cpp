#include "engine/session/PictureSession.h"

#include "engine/formats/PictureReader.h"
#include "engine/mask/MaskFilter.h"
#include "engine/render/RenderPass.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace tintavo {

namespace {

// The coverage of `rule` over `source`, or of `hard` (a filtered hard mask) when given: its
// regions, soft edge and refined edge.
void ShapeInto(const TBitmap32& source, const TBitmap32* hard, const SelectionRule& rule,
               const SubjectCoverage* subject, TBitmap32& out, const std::atomic<bool>* cancel) {
    if (hard != nullptr) {
        out.CopyFrom(hard);
    } else {
        BuildHardMask(source, rule, out, {}, cancel);
    }
    ShapeCoverage(source, out, rule.Options(), cancel, subject);
}

// True when the options' coverage waits for a subject that is not known yet.
bool AwaitsSubject(const SelectionOptions& options, const SubjectCoverage* subject) {
    return options.Regions.Mode == RegionMode::Subject &&
           (subject == nullptr || subject->IsEmpty());
}

} // namespace

PictureSession::~PictureSession() {
    CancelCoverage();
}

// ---- The picture -------------------------------------------------------------------------

bool PictureFileStamp::operator==(const PictureFileStamp& other) const {
    return Device == other.Device && Inode == other.Inode && Size == other.Size &&
           Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec;
}

namespace {

std::optional<PictureFileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return PictureFileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

PictureReadOptions SessionReadOptions(std::uint64_t heldBytesPerPixel, PictureMetadata& metadata) {
    PictureReadOptions options;
    options.HeldBytesPerPixel = heldBytesPerPixel;
    options.Metadata = &metadata;
    return options;
}

} // namespace

PictureFileRead::PictureFileRead(const std::string& path, std::uint64_t heldBytesPerPixel)
    // Taken before the read: a change while it reads is seen by the next pass.
    : stamp_(StampOf(path)) {
    try {
        ReadPictureFile(picture_, path, SessionReadOptions(heldBytesPerPixel, metadata_));
    } catch (...) {
        failure_ = std::current_exception();
        picture_ = TBitmap32();
        metadata_ = PictureMetadata();
    }
}

bool PictureSession::HoldsFile(const std::string& path) const {
    const std::optional<PictureFileStamp> stamp = StampOf(path);
    return stamp && readStamp_ && *stamp == *readStamp_ && !Picture.IsEmpty();
}

void PictureSession::ForgetFile() {
    // The shaping under way reads the picture about to be rewritten.
    CancelCoverage();
    readStamp_.reset();
    metadata_ = PictureMetadata();
    profile_.clear();
    subject_.reset();
}

void PictureSession::ReadFile(const std::string& path, std::uint64_t heldBytesPerPixel) {
    ForgetFile();
    // Taken before the read: a change while it reads is seen by the next pass.
    const std::optional<PictureFileStamp> stamp = StampOf(path);
    PictureMetadata metadata;
    ReadPictureFile(Picture, path, SessionReadOptions(heldBytesPerPixel, metadata));
    metadata_ = std::move(metadata);
    if (IsRgbProfile(metadata_.Icc)) {
        profile_ = metadata_.Icc;
    }
    readStamp_ = stamp;
}

void PictureSession::TakeFile(PictureFileRead&& read) {
    ForgetFile();
    if (read.failure_ != nullptr) {
        // As a read in place that fails before writing the picture leaves it.
        Picture.Changed();
        std::rethrow_exception(read.failure_);
    }
    Picture.TakeFrom(std::move(read.picture_));
    metadata_ = std::move(read.metadata_);
    if (IsRgbProfile(metadata_.Icc)) {
        profile_ = metadata_.Icc;
    }
    readStamp_ = read.stamp_;
}

bool PictureSession::SetSubject(std::shared_ptr<const SubjectCoverage> subject) {
    // A selection of another mode goes on as it was: its build, under way on another thread,
    // holds the subject it started with and never reads it.
    if (!Ruled() || rule_->Options().Regions.Mode != RegionMode::Subject) {
        subject_ = std::move(subject);
        return false;
    }
    CancelCoverage();
    subject_ = std::move(subject);
    StartCoverage();
    return true;
}

// ---- The selection of a pass and its results ----------------------------------------------

void PictureSession::ClearResults() {
    CancelCoverage();
    source_ = Source::None;
    rule_.reset();
    filtered_ = false;
    hardMask_ = TBitmap32();
    coverage_ = TBitmap32();
}

void PictureSession::Select(const SelectionOptions& options) {
    ClearResults();
    options_ = options;
    source_ = Source::Written;
    if (!IsWrittenSelection(options) || LaidStrokes() != nullptr) {
        rule_ = std::make_shared<const SelectionRule>(options);
        source_ = Source::Ruled;
        StartCoverage();
    }
}

void PictureSession::Filter(const std::function<void(std::int32_t row)>& onRow) {
    if (source_ == Source::None) {
        return;
    }
    // The filter cleans the hard mask; the soft edge, grey and strength follow from it. A
    // coverage still being shaped is of the mask before the filter.
    CancelCoverage();
    if (source_ == Source::Written) {
        // The written rule's own hard mask: the render pass's mask, byte for byte.
        rule_ = std::make_shared<const SelectionRule>(options_);
    }
    if (source_ != Source::Filtered) {
        SelectHard(*rule_, onRow);
    }
    FilterHardMask();
    source_ = Source::Filtered;
    coverage_ = TBitmap32();
    StartCoverage();
}

bool PictureSession::RuleResults() {
    if (source_ != Source::Written) {
        return false;
    }
    rule_ = std::make_shared<const SelectionRule>(options_);
    source_ = Source::Ruled;
    coverage_ = TBitmap32();
    return true;
}

const TBitmap32* PictureSession::HeldCoverage() const {
    if (!Ruled()) {
        return nullptr;
    }
    if (!coverage_.IsEmpty()) {
        return &coverage_;
    }
    return source_ == Source::Filtered ? &hardMask_ : nullptr;
}

void PictureSession::Sample(bool showMask, const ViewSampling& sampling, TBitmap32& out) const {
    if (source_ == Source::Written) {
        SampleRender(Picture, options_.Colours.front(), options_.Box, showMask, sampling, out);
    } else if (Ruled()) {
        SampleSelection(Picture, *rule_, HeldCoverage(), LaidStrokes(), showMask, sampling, out);
    } else {
        out.Resize(0, 0);
        out.Changed();
    }
}

void PictureSession::Render(TBitmap32& render, TBitmap32& mask,
                            const std::function<void(std::int32_t row)>& onRow) {
    FinishCoverage();
    if (source_ == Source::Written) {
        RenderPixels(Picture, options_.Colours.front(), options_.Box, render, mask, onRow);
    } else if (const TBitmap32* coverage = HeldCoverage()) {
        // FinishSelection from where the shaping ended.
        mask.CopyFrom(coverage);
        ComposeCoverage(Picture, rule_->Options(), LaidStrokes(), render, mask);
    } else if (Ruled()) {
        RenderSelection(Picture, *rule_, render, mask, LaidStrokes(), onRow);
    }
}

std::vector<std::size_t> PictureSession::SeedsAt(const SelectionOptions& options,
                                                 RegionSeed at) const {
    // The regions are those of the hard mask the pass cuts them from.
    if (source_ == Source::Filtered) {
        return SeedsHolding(hardMask_, options.Regions, at);
    }
    TBitmap32 hard;
    BuildHardMask(Picture, SelectionRule(options), hard);
    return SeedsHolding(hard, options.Regions, at);
}

// ---- The coverage shaped on its own thread -------------------------------------------------

void PictureSession::StartCoverage() {
    CancelCoverage();
    coverage_ = TBitmap32();
    if (!Ruled() || !ShapesWholeMask(rule_->Options()) ||
        AwaitsSubject(rule_->Options(), subject_.get())) {
        return;
    }
    const std::uint64_t build = ++build_;
    const TBitmap32* hard = source_ == Source::Filtered ? &hardMask_ : nullptr;
    worker_.Start(
        [source = &Picture, hard, rule = rule_,
         subject = subject_](TBitmap32& out, const std::atomic<bool>& cancel) {
            ShapeInto(*source, hard, *rule, subject.get(), out, &cancel);
        },
        [notice = notice_, build] {
            if (notice) {
                notice(build);
            }
        });
}

bool PictureSession::CoverageBuilt(std::uint64_t build) {
    if (build != build_ || !worker_.Held()) {
        return false;
    }
    coverage_ = worker_.Take();
    return true;
}

bool PictureSession::FinishCoverage() {
    if (!Ruled()) {
        return false;
    }
    if (worker_.Held()) {
        coverage_ = worker_.Take();
        return true;
    }
    if (!ShapesWholeMask(rule_->Options()) || !coverage_.IsEmpty()) {
        return false;
    }
    // Shaped aside: a shaping that fails half way leaves no hard mask posing as the shaped one.
    TBitmap32 shaped;
    ShapeInto(Picture, source_ == Source::Filtered ? &hardMask_ : nullptr, *rule_, subject_.get(),
              shaped, nullptr);
    coverage_ = std::move(shaped);
    return true;
}

// ---- The steps one by one -----------------------------------------------------------------

void PictureSession::SelectHard(const SelectionRule& rule,
                                const std::function<void(std::int32_t row)>& onRow) {
    CancelCoverage();
    filtered_ = false;
    BuildHardMask(Picture, rule, hardMask_, onRow);
}

void PictureSession::FilterHardMask() {
    CancelCoverage();
    FilterMask(hardMask_);
    filtered_ = true;
}

TBitmap32 PictureSession::TakeCoverage(const SelectionOptions& options) {
    CancelCoverage();
    TBitmap32 coverage = std::move(hardMask_);
    hardMask_ = TBitmap32();
    filtered_ = false;
    ShapeCoverage(Picture, coverage, options, nullptr, subject_.get());
    return coverage;
}

// ---- Strokes ------------------------------------------------------------------------------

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
    strokes_.push_back(Stroke{BrushMode::Keep, 1, 0, true, {}});
    ++strokeCount_;
    brush_.Clear();
}

void PictureSession::ReplayStrokes(std::size_t count) {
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
