#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/mask/BrushOverlay.h"
#include "engine/mask/RegionFilter.h"
#include "engine/mask/SubjectModel.h"
#include "engine/render/ViewSampling.h"
#include "engine/selection/Selection.h"
#include "engine/session/CoverageWorker.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tintavo {

// A file as it was when read: the same file (device and inode), size and modification time.
struct PictureFileStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    std::timespec Modified{};
    bool operator==(const PictureFileStamp& other) const;
};

// A picture file read apart from any session, so that a slow read (a camera RAW) can run on
// another thread while the session goes on being used: the picture, what came with it and the
// file's stamp taken before the read, or what the read raised. PictureSession::TakeFile takes it.
class PictureFileRead {
public:
    // Reads `path` as PictureSession::ReadFile does, touching nothing shared. Never raises: a
    // failure is held, and raised again by TakeFile.
    PictureFileRead(const std::string& path, std::uint64_t heldBytesPerPixel);
    bool Failed() const { return failure_ != nullptr; }

private:
    friend class PictureSession;
    TBitmap32 picture_;
    PictureMetadata metadata_;
    std::optional<PictureFileStamp> stamp_;
    std::exception_ptr failure_;
};

// What is held of one picture being worked on, for the window and the command line alike: the
// picture as read with what came with it, the selection of the last pass and what follows from
// it (the hard mask, whether it was filtered, the coverage shaped from it), and the touch-up
// strokes: every stroke painted since the picture was loaded, how many of them lie on it (the
// rest were undone), and the overlay they make. Strokes are painted in picture pixels (pixel
// centres at whole numbers).
//
// The results of a pass are described, not built: a view samples them at its own scale
// (Sample), and the full-resolution render and mask are built when something reads them
// (Render). A selection that needs the whole mask (a soft edge, a region, a refined edge) has
// its coverage shaped on a thread of its own; until it arrives the views show the hard decision.
// That thread reads the picture, the rule and the filtered hard mask: every call here that
// rewrites one of them stops it first. Picture itself is written only through ReadFile and TakeFile
// while a selection is held.
class PictureSession {
public:
    PictureSession() = default;
    ~PictureSession();
    PictureSession(const PictureSession&) = delete;
    PictureSession& operator=(const PictureSession&) = delete;

    // ---- The picture ---------------------------------------------------------------------
    // The picture as read, full resolution, turned upright.
    TBitmap32 Picture;
    // True when Picture holds the file at `path` as it is now (the same file, size and
    // modification time, and a picture was read from it): a pass reads it again otherwise.
    bool HoldsFile(const std::string& path) const;
    // Reads the picture file at `path` into Picture with its metadata (`heldBytesPerPixel` as
    // in PictureReadOptions). Raises what the read raises, with no metadata left then.
    void ReadFile(const std::string& path, std::uint64_t heldBytesPerPixel);
    // The same with the read done already (on another thread): Picture, the metadata and the
    // stamp become the read's; a failed read leaves what a failed ReadFile leaves (no picture,
    // no metadata) and raises what the read raised.
    void TakeFile(PictureFileRead&& read);
    // What came with the picture read last.
    const PictureMetadata& Metadata() const { return metadata_; }
    // The subject coverage of the picture (SubjectModel::Find), which the Subject region needs:
    // none until it is given, and none again once another picture is read. Giving it reshapes
    // the results of a Subject region; true when they changed.
    bool SetSubject(std::shared_ptr<const SubjectCoverage> subject);
    const SubjectCoverage* Subject() const { return subject_.get(); }
    // Its colour profile when it is an RGB one (the only kind that describes these pixels), else
    // empty: exports carry it, and views draw through it.
    const std::vector<std::uint8_t>& Profile() const { return profile_; }

    // ---- The selection of a pass and its results ------------------------------------------
    // No results: before any pass, and from the start of a pass until its picture is read.
    void ClearResults();
    // A pass: the results become `options` over the picture. The written selection with no
    // stroke on the picture is the render pass's own (RenderPixels); any other is ruled by a
    // SelectionRule, and its coverage starts being shaped when it needs the whole mask (for the
    // Subject region, once the subject is known: until then the views show the hard decision,
    // and Render raises EngineError). Raises
    // EngineError for options out of range, leaving the written results of the same colour and
    // box.
    void Select(const SelectionOptions& options);
    bool HasResults() const { return source_ != Source::None; }
    // The options of the last pass.
    const SelectionOptions& Options() const { return options_; }
    // True while the results are ruled by a SelectionRule (strokes lie on such results only).
    bool Ruled() const { return rule_ != nullptr && source_ != Source::None; }
    // The filter: the hard mask of the results cleaned by FilterMask (again, when filtered
    // already); the regions, soft edge, strokes, grey and strength follow from it. Nothing
    // without results. `onRow` is told each row while the hard mask is built.
    void Filter(const std::function<void(std::int32_t row)>& onRow = {});
    // Makes written results ruled ones (the same pixels) so that strokes can lie on them; true
    // when they changed.
    bool RuleResults();
    // What a view shows of the results at any scale: the render, or the mask with `showMask`.
    // Empty without results.
    void Sample(bool showMask, const ViewSampling& sampling, TBitmap32& out) const;
    // The full-resolution render and mask of the results (a shaped coverage being built is
    // waited for first). `onRow` is told each row while a pixel rule runs over the picture.
    // Leaves both as they are without results.
    void Render(TBitmap32& render, TBitmap32& mask,
                const std::function<void(std::int32_t row)>& onRow = {});
    // The seeds of `options` (the options of a pass about to run) whose region holds `at`: the
    // regions of the filtered hard mask when the results were filtered, else of the options'.
    std::vector<std::size_t> SeedsAt(const SelectionOptions& options, RegionSeed at) const;

    // ---- The coverage shaped on its own thread ---------------------------------------------
    // Told on that thread, with the number of the build, when a build has ended (and was not
    // cancelled): it should only hand the notice on to the thread that owns the session, which
    // then calls CoverageBuilt. Without a notice a build waits for Render or FinishCoverage.
    void OnCoverageBuilt(std::function<void(std::uint64_t build)> notice) {
        notice_ = std::move(notice);
    }
    // True from the start of a build until it is taken or cancelled.
    bool CoveragePending() const { return worker_.Held(); }
    // Takes the coverage of build `build` when it is the latest and not taken yet: true when the
    // results changed. Raises what the build raised.
    bool CoverageBuilt(std::uint64_t build);
    // Makes the coverage what a build on this thread would make: takes the build under way, or
    // shapes it here when none is. True when the results changed.
    bool FinishCoverage();
    // Stops the build under way, if any.
    void CancelCoverage() { worker_.Cancel(); }

    // ---- The steps one by one (tintavo-cli's whole-mask path) -----------------------------
    // The selection's steps in their order: the hard mask of `rule` over the picture; the
    // filter on it; then the regions, the soft edge and the refined edge (ShapeCoverage).
    void SelectHard(const SelectionRule& rule,
                    const std::function<void(std::int32_t row)>& onRow = {});
    void FilterHardMask();
    bool Filtered() const { return filtered_; }
    const TBitmap32& HardMask() const { return hardMask_; }
    // The coverage shaped from the hard mask by `options`, taking the hard mask (no copy of a
    // whole mask is held at once): what follows needs the hard mask no more.
    TBitmap32 TakeCoverage(const SelectionOptions& options);

    // ---- Strokes ----------------------------------------------------------------------------
    // The overlay the strokes make on a picture of width x height, or null when none lies on
    // it: strokes painted on a picture of another size (the working copy changed) do not apply.
    const BrushOverlay* Strokes(std::int32_t width, std::int32_t height) const;
    // The same on the picture.
    const BrushOverlay* LaidStrokes() const { return Strokes(Picture.Width(), Picture.Height()); }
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
    // Where the results come from: none; the render pass's own rule (options_'s one colour
    // and box); rule_ over the picture; or the filtered hardMask_, finished by rule_'s options.
    enum class Source { None, Written, Ruled, Filtered };
    // The coverage the views sample and the render is composed from, when it is not the
    // rule's own hard decision: the shaped coverage, or the filtered hard mask itself.
    const TBitmap32* HeldCoverage() const;
    // Starts shaping the coverage of the results as they stand, when they need it.
    void StartCoverage();

    // Forgets the picture read last and what came with it, before another is read or taken.
    void ForgetFile();
    std::optional<PictureFileStamp> readStamp_;
    PictureMetadata metadata_;
    std::vector<std::uint8_t> profile_;
    std::shared_ptr<const SubjectCoverage> subject_;

    Source source_ = Source::None;
    SelectionOptions options_;
    std::shared_ptr<const SelectionRule> rule_;
    TBitmap32 hardMask_;
    bool filtered_ = false;
    TBitmap32 coverage_;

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

    std::function<void(std::uint64_t)> notice_;
    std::uint64_t build_ = 0;
    // Last, so that the build under way is stopped before what it reads goes.
    CoverageWorker worker_;
};

} // namespace tintavo
