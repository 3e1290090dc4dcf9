#include "SelectionKeep.h"

#include "engine/core/EngineError.h"
#include "engine/core/FreshMemory.h"
#include "engine/core/ParallelRows.h"
#include "engine/core/TBitmap32.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/mask/MaskFilter.h"
#include "engine/selection/Selection.h"
#include "engine/session/PictureSession.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tintavo::cli {

namespace {

// Rows handed to the sinks at once from a picture held whole.
constexpr std::int32_t BandRows = 64;

bool NeedsWholeMask(const CliOptions& options) {
    const SelectionOptions& selection = options.Selection;
    return selection.Feather > 0 || options.Filter || selection.Regions.Mode != RegionMode::All;
}

// Raises PickError for the first point outside a picture of this size.
void CheckPicks(const std::vector<PickPoint>& picks, std::int32_t width, std::int32_t height) {
    for (const PickPoint& pick : picks) {
        if (pick.X >= width || pick.Y >= height) {
            throw PickError("--pick " + std::to_string(pick.X) + "," + std::to_string(pick.Y) +
                            " lies outside the picture (" + std::to_string(width) + " x " +
                            std::to_string(height) + ")");
        }
    }
}

// The colours at the points, from a picture whose rows reach the lowest of them, `at(x, y)`
// giving its pixels.
template <typename PixelAt>
std::vector<CentralColor> PickedColours(const std::vector<PickPoint>& picks, const PixelAt& at) {
    std::vector<CentralColor> colours;
    for (const PickPoint& pick : picks) {
        const TColor32 col = at(pick.X, pick.Y);
        colours.push_back({static_cast<std::int32_t>(RedOf(col)),
                           static_cast<std::int32_t>(GreenOf(col)),
                           static_cast<std::int32_t>(BlueOf(col))});
    }
    return colours;
}

// The first rows of a picture, read ahead so that the colours picked there are known before
// the stream starts; then the rest of the picture, as the source gives it.
class ReadAhead final : public RowSource {
public:
    ReadAhead(RowSource& source, std::int32_t rows) : source_(source) {
        width_ = source.Width();
        height_ = source.Height();
        metadata_ = source.Metadata();
        held_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows));
        if (rows > 0) {
            source.ReadRows(held_.data(), rows);
        }
    }

    TColor32 PixelAt(std::int32_t x, std::int32_t y) const {
        return held_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                     static_cast<std::size_t>(x)];
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        const std::size_t wanted =
            static_cast<std::size_t>(count) * static_cast<std::size_t>(width_);
        const std::size_t served = std::min(wanted, held_.size() - next_);
        std::copy_n(held_.data() + next_, served, rows);
        next_ += served;
        if (next_ == held_.size() && !held_.empty()) {
            held_ = {}; // all given: the memory goes back
            next_ = 0;
        }
        const auto left =
            static_cast<std::int32_t>((wanted - served) / static_cast<std::size_t>(width_));
        if (left > 0) {
            source_.ReadRows(rows + served, left);
        }
    }

private:
    RowSource& source_;
    std::vector<TColor32> held_;
    std::size_t next_ = 0;
};

} // namespace

std::uint64_t SelectionHeldBytesPerPixel(const CliOptions& options) {
    // The refined edge's window of rows (at most the whole picture, at the largest radii).
    const std::uint64_t refined = options.Selection.EdgeRefine > 0 ? sizeof(TColor32) : 0;
    if (NeedsWholeMask(options)) {
        // The picture and its mask, and a byte a pixel for the soft edge's or the filter's
        // work; the result is composed a band at a time. The subject's coverage and the picked
        // copy of it take a byte a pixel each.
        const std::uint64_t subject = options.Selection.Regions.Mode == RegionMode::Subject ? 2 : 0;
        return 2 * sizeof(TColor32) + 1 + refined + subject;
    }
    // At most the whole picture read ahead for the picked colours.
    return (options.Picks.empty() ? 0 : sizeof(TColor32)) + refined;
}

bool HasSoftMask(const CliOptions& options) {
    return options.Selection.Feather > 0 || options.Selection.EdgeRefine > 0 ||
           options.Selection.Regions.Mode == RegionMode::Subject;
}

namespace {

// A hard edge needs no row but its own: the render pass's stream, with this rule, once the
// rows down to the lowest picked point are read.
void KeepStreamed(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask) {
    std::int32_t ahead = 0;
    for (const PickPoint& pick : options.Picks) {
        ahead = std::max(ahead, pick.Y + 1);
    }
    ReadAhead rows(source, ahead);
    const SelectionRule rule(
        SelectionOf(options, PickedColours(options.Picks, [&rows](std::int32_t x, std::int32_t y) {
                        return rows.PixelAt(x, y);
                    })));
    KeepSettings settings;
    settings.Rule = &rule;
    KeepColours(rows, settings, render, mask);
}

// Composed band by band as the rows go out: no third picture's memory.
void WriteComposed(TBitmap32& picture, const TBitmap32& coverage, const CliOptions& options,
                   RowSink& render, RowSink* mask) {
    if (picture.Width() != coverage.Width() || picture.Height() != coverage.Height()) {
        throw EngineError("The picture and the mask differ in size");
    }
    // The picture is needed no more once its mask is known: it is composed in place, a second
    // thread running ahead of the encoding one, which writes each band once it is composed.
    const CoverageComposer composer(options.Selection.Grey, options.Selection.Strength);
    const auto width = static_cast<std::size_t>(picture.Width());
    const std::int32_t height = picture.Height();
    RowsAhead composed(height, BandRows, [&](std::int32_t first, std::int32_t count) {
        for (std::int32_t y = first; y < first + count; ++y) {
            composer.Row(picture.ScanLine(y), coverage.ScanLine(y), picture.ScanLine(y), width);
        }
    });
    for (std::int32_t y = 0, rows = 0; y < height; y += rows) {
        rows = std::min(BandRows, height - y);
        composed.WaitFor(y + rows);
        render.WriteRows(picture.ScanLine(y), rows);
        if (mask != nullptr) {
            mask->WriteRows(coverage.ScanLine(y), rows);
        }
    }
}

// Rows composed with a refined edge handed from the thread that makes them to the one that
// writes them: a few bands go round, so that neither waits long for the other and the memory
// is that of a few bands. With no thread to spare, a band is written as soon as it is made.
class BandPipe {
public:
    struct Slot {
        std::vector<TColor32> Picture;
        std::vector<TColor32> Render;
        std::vector<TColor32> Coverage;
        std::int32_t Rows = 0;
    };

    // `count` bands of `rows` rows `width` pixels wide, composed by `composer`.
    BandPipe(std::size_t width, std::int32_t rows, std::size_t count,
             const CoverageComposer& composer)
        : width_(width), composer_(composer), slots_(count) {
        for (Slot& slot : slots_) {
            slot.Picture.resize(width * static_cast<std::size_t>(rows));
            slot.Render.resize(width * static_cast<std::size_t>(rows));
            slot.Coverage.resize(width * static_cast<std::size_t>(rows));
            empty_.push_back(&slot);
        }
    }

    // Makes PutFull write each band at once, on the thread that made it.
    void WriteDirectly(RowSink& render, RowSink* mask) {
        render_ = &render;
        mask_ = mask;
    }

    // A band to fill; null once the writer stopped.
    Slot* TakeEmpty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || !empty_.empty(); });
        if (stopped_) {
            return nullptr;
        }
        Slot* slot = empty_.back();
        empty_.pop_back();
        return slot;
    }

    void PutFull(Slot* slot) {
        if (render_ != nullptr) {
            Write(*slot, *render_, mask_);
            GiveBack(slot);
            return;
        }
        const std::lock_guard lock(mutex_);
        full_.push_back(slot);
        changed_.notify_all();
    }

    // No band comes after this; `error` is why, when the maker failed.
    void Close(std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        error_ = std::move(error);
        changed_.notify_all();
    }

    // The next band made, in order; null once the maker closed and every band was taken.
    Slot* TakeFull() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
        if (full_.empty()) {
            return nullptr;
        }
        Slot* slot = full_.front();
        full_.erase(full_.begin());
        return slot;
    }

    void GiveBack(Slot* slot) {
        const std::lock_guard lock(mutex_);
        empty_.push_back(slot);
        changed_.notify_all();
    }

    // The writer failed: the maker stops at its next band.
    void Stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    std::exception_ptr Error() {
        const std::lock_guard lock(mutex_);
        return error_;
    }

    // Composes the band's picture rows with their coverage, then writes them.
    void Write(Slot& slot, RowSink& render, RowSink* mask) const {
        const std::size_t pixels = width_ * static_cast<std::size_t>(slot.Rows);
        composer_.RowApart(slot.Picture.data(), slot.Coverage.data(), slot.Render.data(), pixels);
        render.WriteRows(slot.Render.data(), slot.Rows);
        if (mask != nullptr) {
            mask->WriteRows(slot.Coverage.data(), slot.Rows);
        }
    }

private:
    std::size_t width_;
    const CoverageComposer& composer_;
    std::vector<Slot> slots_;
    std::vector<Slot*> empty_;
    std::vector<Slot*> full_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
    RowSink* render_ = nullptr;
    RowSink* mask_ = nullptr;
};

// Rows handed to the writer at once with a refined edge.
constexpr std::int32_t RefinedBandRows = 16;

// The coverage levels before the refinement at `columns` of picture row `y`, whose pixels are
// `row`: the pixels the filter samples.
using SampledCoverage =
    std::function<void(std::int32_t y, const TColor32* row,
                       const std::vector<std::int32_t>& columns, std::uint8_t* levels)>;

// The rows of `rows` with their edge refined (EdgeRefiner, with the coverage `sampled` gives)
// and composed: the filter needs the coverage only where it samples it, and each row's result
// once it has seen a band below it, so that only a window of rows is held. The rows are read
// and refined on a second thread while this one composes and writes them. The sinks are
// started and finished by the caller; on an error they are left unfinished.
void KeepRefined(RowSource& rows, const SampledCoverage& sampled, const SelectionOptions& options,
                 RowSink& render, RowSink* mask) {
    const std::int32_t width = rows.Width();
    const std::int32_t height = rows.Height();
    const auto pixels = static_cast<std::size_t>(width);
    EdgeRefiner refiner(width, height, options.EdgeRefine);
    const CoverageComposer composer(options.Grey, options.Strength);
    BandPipe pipe(pixels, RefinedBandRows, 3, composer);
    const auto produce = [&] {
        const std::int32_t held = refiner.HeldRows();
        // Every row is read into it before it is used. At the largest radii it holds much of
        // the picture: its pages are then taken on another thread ahead of the rows.
        const std::size_t windowPixels = pixels * static_cast<std::size_t>(held);
        constexpr std::size_t LargeWindow = (16 << 20) / sizeof(TColor32);
        std::unique_ptr<TColor32[]> small;
        std::unique_ptr<detail::FreshMemory> large;
        TColor32* window = nullptr;
        if (windowPixels >= LargeWindow) {
            const std::size_t bytes = windowPixels * sizeof(TColor32);
            large = std::make_unique<detail::FreshMemory>(bytes, bytes);
            window = reinterpret_cast<TColor32*>(large->data());
        } else {
            small = std::make_unique_for_overwrite<TColor32[]>(windowPixels);
            window = small.get();
        }
        const auto rowAt = [&](std::int32_t y) {
            return window + static_cast<std::size_t>(y % held) * pixels;
        };
        std::int32_t read = 0;
        std::int32_t made = 0;
        const auto readTo = [&](std::int32_t end) {
            if (end - made > held) {
                throw EngineError("The refined edge's window of rows is too small");
            }
            while (read < end) {
                const std::int32_t count = std::min(end - read, held - read % held);
                rows.ReadRows(rowAt(read), count);
                read += count;
            }
        };
        std::vector<std::uint8_t> levels(refiner.SampleColumns().size());
        // The band being filled, from row slotFirst: rows may become ready one at a time, and
        // are handed on a band at a time.
        BandPipe::Slot* slot = nullptr;
        std::int32_t slotFirst = 0;
        for (std::int32_t y = refiner.NextSampleRow(); y < height; y = refiner.NextSampleRow()) {
            readTo(y + 1);
            sampled(y, rowAt(y), refiner.SampleColumns(), levels.data());
            refiner.AddSamples(rowAt(y), levels.data());
            refiner.Advance();
            const std::int32_t ready = refiner.ReadyRows();
            readTo(ready);
            while (made < ready) {
                if (slot == nullptr) {
                    slot = pipe.TakeEmpty();
                    if (slot == nullptr) {
                        return;
                    }
                    slot->Rows = 0;
                    slotFirst = made;
                }
                const std::int32_t count = std::min(RefinedBandRows - slot->Rows, ready - made);
                const auto coverageRow = [&](std::int32_t row) {
                    return slot->Coverage.data() +
                           static_cast<std::size_t>(row - slotFirst) * pixels;
                };
                refiner.RefineRows(made, made + count, rowAt, coverageRow);
                // Composed by the writer: the two threads then share the work about evenly.
                for (std::int32_t row = made; row < made + count; ++row) {
                    std::copy_n(rowAt(row), pixels,
                                slot->Picture.data() +
                                    static_cast<std::size_t>(row - slotFirst) * pixels);
                }
                made += count;
                slot->Rows += count;
                if (slot->Rows == RefinedBandRows || made == height) {
                    pipe.PutFull(slot);
                    slot = nullptr;
                }
            }
        }
    };
    std::jthread maker;
    try {
        maker = std::jthread([&]() noexcept {
            try {
                produce();
                pipe.Close(nullptr);
            } catch (...) {
                pipe.Close(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: read, refine and write in turn on this one.
        pipe.WriteDirectly(render, mask);
        produce();
        return;
    }
    try {
        while (BandPipe::Slot* slot = pipe.TakeFull()) {
            pipe.Write(*slot, render, mask);
            pipe.GiveBack(slot);
        }
    } catch (...) {
        pipe.Stop();
        throw; // the maker is joined on the way out
    }
    maker.join();
    if (const std::exception_ptr error = pipe.Error()) {
        std::rethrow_exception(error);
    }
}

// The refined edge of the hard mask, as the rows stream: the rule is needed only at the pixels
// the filter samples, once the rows down to the lowest picked point are read.
void KeepRefinedStreamed(RowSource& source, const CliOptions& options, RowSink& render,
                         RowSink* mask) {
    std::int32_t ahead = 0;
    for (const PickPoint& pick : options.Picks) {
        ahead = std::max(ahead, pick.Y + 1);
    }
    ReadAhead rows(source, ahead);
    const SelectionRule rule(
        SelectionOf(options, PickedColours(options.Picks, [&rows](std::int32_t x, std::int32_t y) {
                        return rows.PixelAt(x, y);
                    })));
    render.Start(rows.Width(), rows.Height());
    if (mask != nullptr) {
        mask->Start(rows.Width(), rows.Height());
    }
    std::vector<TColor32> picked;
    std::vector<TColor32> decided;
    const SampledCoverage sampled = [&](std::int32_t, const TColor32* row,
                                        const std::vector<std::int32_t>& columns,
                                        std::uint8_t* levels) {
        decided.resize(columns.size());
        if (columns.size() == static_cast<std::size_t>(rows.Width())) {
            rule.MaskRow(row, decided.data(), columns.size()); // every pixel sampled
        } else {
            picked.resize(columns.size());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                picked[i] = row[columns[i]];
            }
            rule.MaskRow(picked.data(), decided.data(), picked.size());
        }
        // Counted and read through locals: a byte stored might otherwise be the vectors' own
        // fields to the compiler, which would then take the loop a pixel at a time.
        const std::size_t count = columns.size();
        const TColor32* kept = decided.data();
        for (std::size_t i = 0; i < count; ++i) {
            levels[i] = static_cast<std::uint8_t>(BlueOf(kept[i]));
        }
    };
    KeepRefined(rows, sampled, rule.Options(), render, mask);
    render.Finish();
    if (mask != nullptr) {
        mask->Finish();
    }
}

// A picture held whole, given row by row.
class HeldRows final : public RowSource {
public:
    explicit HeldRows(const TBitmap32& picture) : picture_(picture) {
        width_ = picture.Width();
        height_ = picture.Height();
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i, ++next_) {
            std::copy_n(picture_.ScanLine(next_), width_,
                        rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(width_));
        }
    }

private:
    const TBitmap32& picture_;
    std::int32_t next_ = 0;
};

} // namespace

std::unique_ptr<SubjectModel> LoadSubjectModel(const CliOptions& options,
                                               const std::filesystem::path& programFolder) {
    if (options.Selection.Regions.Mode != RegionMode::Subject) {
        return nullptr;
    }
    return std::make_unique<SubjectModel>(
        options.SubjectModel.value_or(FindSubjectModel(programFolder)));
}

namespace {

void KeepSelectedAt(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask,
                    const SubjectModel* subject) {
    CheckPicks(options.Picks, source.Width(), source.Height());
    if (!NeedsWholeMask(options)) {
        if (options.Selection.EdgeRefine > 0) {
            KeepRefinedStreamed(source, options, render, mask);
        } else {
            KeepStreamed(source, options, render, mask);
        }
        return;
    }
    // Decoded once and held: the whole mask comes from it.
    PictureSession session;
    TBitmap32& picture = session.Picture;
    picture.Resize(source.Width(), source.Height());
    for (std::int32_t y = 0, rows = 0; y < picture.Height(); y += rows) {
        rows = std::min(BandRows, picture.Height() - y);
        source.ReadRows(picture.ScanLine(y), rows);
    }
    const SelectionRule rule(SelectionOf(
        options, PickedColours(options.Picks, [&picture](std::int32_t x, std::int32_t y) {
            return picture.PixelAt(x, y);
        })));
    if (rule.Options().Regions.Mode == RegionMode::Subject) {
        if (subject == nullptr) {
            throw EngineError("The subject region needs a subject model");
        }
        session.SetSubject(std::make_shared<const SubjectCoverage>(subject->Find(picture)));
    }
    render.Start(picture.Width(), picture.Height());
    if (mask != nullptr) {
        mask->Start(picture.Width(), picture.Height());
    }
    // The window's order: the hard mask, cleaned by the filter, cut to the regions, softened,
    // refined along the picture's edges, then composed.
    session.SelectHard(rule);
    if (options.Filter) {
        session.FilterHardMask();
    }
    if (rule.Options().EdgeRefine > 0) {
        // The coverage shaped up to the refinement, which then streams from the picture held.
        SelectionOptions shaped = rule.Options();
        shaped.EdgeRefine = 0;
        const TBitmap32 coverage = session.TakeCoverage(shaped);
        HeldRows rows(picture);
        const SampledCoverage sampled = [&coverage](std::int32_t y, const TColor32*,
                                                    const std::vector<std::int32_t>& columns,
                                                    std::uint8_t* levels) {
            const TColor32* row = coverage.ScanLine(y);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                levels[i] = static_cast<std::uint8_t>(BlueOf(row[columns[i]]));
            }
        };
        KeepRefined(rows, sampled, rule.Options(), render, mask);
    } else {
        const TBitmap32 coverage = session.TakeCoverage(rule.Options());
        WriteComposed(picture, coverage, options, render, mask);
    }
    render.Finish();
    if (mask != nullptr) {
        mask->Finish();
    }
}

} // namespace

void KeepSelected(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask,
                  const SubjectModel* subject) {
    if (!options.PickSize) {
        KeepSelectedAt(source, options, render, mask, subject);
        return;
    }
    CliOptions scaled = options;
    scaled.Picks = PicksOn(options, source.Width(), source.Height());
    scaled.PickSize.reset();
    KeepSelectedAt(source, scaled, render, mask, subject);
}

} // namespace tintavo::cli
