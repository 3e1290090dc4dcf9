#include "SelectionKeep.h"

#include "ObjectKeep.h"

#include "engine/core/EngineError.h"
#include "engine/core/FreshMemory.h"
#include "engine/core/ParallelRows.h"
#include "engine/core/TBitmap32.h"
#include "engine/mask/ConnectedRuns.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/mask/MaskFilter.h"
#include "engine/selection/Selection.h"
#include "engine/session/PictureSession.h"
#include "engine/stream/BandQueue.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::cli {

namespace {

// Rows handed to the sinks at once from a picture held whole.
constexpr std::int32_t BandRows = 64;

bool NeedsWholeMask(const CliOptions& options) {
    const SelectionOptions& selection = options.Selection;
    return selection.Feather > 0 || options.Filter || selection.Regions.Mode != RegionMode::All;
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

// The rows of a hard-edge keep, the rows down to the lowest picked point read ahead, and its
// rule with the colours picked there.
struct PickedStream {
    PickedStream(RowSource& source, const CliOptions& options)
        : Rows(source, LowestPickRows(options.Picks)),
          Rule(SelectionOf(options,
                           PickedColours(options.Picks, [this](std::int32_t x, std::int32_t y) {
                               return Rows.PixelAt(x, y);
                           }))) {}

    static std::int32_t LowestPickRows(const std::vector<PickPoint>& picks) {
        std::int32_t rows = 0;
        for (const PickPoint& pick : picks) {
            rows = std::max(rows, pick.Y + 1);
        }
        return rows;
    }

    ReadAhead Rows;
    const SelectionRule Rule;
};

// A hard edge needs no row but its own: the render pass's stream, with this rule, once the
// rows down to the lowest picked point are read.
void KeepStreamed(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask) {
    PickedStream stream(source, options);
    KeepSettings settings;
    settings.Rule = &stream.Rule;
    KeepColours(stream.Rows, settings, render, mask);
}

// The coverage of `count` rows from row `first`, contiguous: held, or made into `spare` (room
// for BandRows rows).
using CoverageRows =
    std::function<const TColor32*(std::int32_t first, std::int32_t count, TColor32* spare)>;

// Composed band by band as the rows go out: no third picture's memory.
void WriteComposed(TBitmap32& picture, const CoverageRows& coverage, const CliOptions& options,
                   RowSink& render, RowSink* mask) {
    // The picture is needed no more once its mask is known: it is composed in place, a second
    // thread running ahead of the encoding one, which writes each band once it is composed.
    const CoverageComposer composer(options.Selection.Grey, options.Selection.Strength);
    const auto width = static_cast<std::size_t>(picture.Width());
    const std::int32_t height = picture.Height();
    const std::size_t bandPixels = width * static_cast<std::size_t>(std::min(BandRows, height));
    std::vector<TColor32> composing(bandPixels);
    RowsAhead composed(height, BandRows, [&](std::int32_t first, std::int32_t count) {
        const TColor32* cover = coverage(first, count, composing.data());
        composer.Row(picture.ScanLine(first), cover, picture.ScanLine(first),
                     width * static_cast<std::size_t>(count));
    });
    std::vector<TColor32> writing(mask != nullptr ? bandPixels : 0);
    for (std::int32_t y = 0, rows = 0; y < height; y += rows) {
        rows = std::min(BandRows, height - y);
        composed.WaitFor(y + rows);
        render.WriteRows(picture.ScanLine(y), rows);
        if (mask != nullptr) {
            mask->WriteRows(coverage(y, rows, writing.data()), rows);
        }
    }
}

// The rows of a bitmap held whole.
CoverageRows HeldCoverage(const TBitmap32& picture, const TBitmap32& coverage) {
    if (picture.Width() != coverage.Width() || picture.Height() != coverage.Height()) {
        throw EngineError("The picture and the mask differ in size");
    }
    return [&coverage](std::int32_t first, std::int32_t, TColor32*) {
        return coverage.ScanLine(first);
    };
}

// Rows with a refined edge, handed from the thread that refines them to the one that composes
// and writes them.
struct RefinedBand {
    std::vector<TColor32> Picture;
    std::vector<TColor32> Render;
    std::vector<TColor32> Coverage;
    std::int32_t Rows = 0;
};

// Rows handed to the writer at once with a refined edge.
constexpr std::int32_t RefinedBandRows = 16;

// The coverage levels before the refinement at `columns` of picture row `y`, whose pixels are
// `row`: the pixels the filter samples.
using SampledCoverage =
    std::function<void(std::int32_t y, const TColor32* row,
                       const std::vector<std::int32_t>& columns, std::uint8_t* levels)>;

// The rows read and not yet refined, a ring of `held` rows: every row is read into it before
// it is used. At the largest radii it holds much of the picture: its pages are then taken on
// another thread ahead of the rows.
class RowWindow {
public:
    RowWindow(RowSource& rows, std::int32_t held)
        : rows_(rows), held_(held), width_(static_cast<std::size_t>(rows.Width())) {
        const std::size_t windowPixels = width_ * static_cast<std::size_t>(held);
        constexpr std::size_t LargeWindow = (16 << 20) / sizeof(TColor32);
        if (windowPixels >= LargeWindow) {
            const std::size_t bytes = windowPixels * sizeof(TColor32);
            large_ = std::make_unique<detail::FreshMemory>(bytes, bytes);
            window_ = reinterpret_cast<TColor32*>(large_->data());
        } else {
            small_ = std::make_unique_for_overwrite<TColor32[]>(windowPixels);
            window_ = small_.get();
        }
    }

    TColor32* Row(std::int32_t y) const {
        return window_ + static_cast<std::size_t>(y % held_) * width_;
    }

    // Reads the rows up to `end`, which must fit beside row `kept` and those after it.
    void ReadTo(std::int32_t end, std::int32_t kept) {
        if (end - kept > held_) {
            throw EngineError("The refined edge's window of rows is too small");
        }
        while (read_ < end) {
            const std::int32_t count = std::min(end - read_, held_ - read_ % held_);
            rows_.ReadRows(Row(read_), count);
            read_ += count;
        }
    }

private:
    RowSource& rows_;
    std::int32_t held_;
    std::size_t width_;
    std::unique_ptr<TColor32[]> small_;
    std::unique_ptr<detail::FreshMemory> large_;
    TColor32* window_ = nullptr;
    std::int32_t read_ = 0;
};

// The refining side: reads the rows, gives the filter its samples, and hands the rows on as
// they become ready, a band at a time.
class RefinedMaker {
public:
    RefinedMaker(RowSource& rows, const SampledCoverage& sampled, EdgeRefiner& refiner,
                 BandQueue<RefinedBand>& queue)
        : sampled_(sampled), refiner_(refiner), queue_(queue), window_(rows, refiner.HeldRows()),
          width_(static_cast<std::size_t>(rows.Width())), height_(rows.Height()) {}

    void Run() {
        std::vector<std::uint8_t> levels(refiner_.SampleColumns().size());
        for (std::int32_t y = refiner_.NextSampleRow(); y < height_; y = refiner_.NextSampleRow()) {
            window_.ReadTo(y + 1, made_);
            sampled_(y, window_.Row(y), refiner_.SampleColumns(), levels.data());
            refiner_.AddSamples(window_.Row(y), levels.data());
            refiner_.Advance();
            const std::int32_t ready = refiner_.ReadyRows();
            window_.ReadTo(ready, made_);
            if (!HandOn(ready)) {
                return;
            }
        }
    }

private:
    // Refines the rows up to `ready` into bands, handing each on once full; rows may become
    // ready one at a time. False once the writing side has given up.
    bool HandOn(std::int32_t ready) {
        while (made_ < ready) {
            if (band_ == nullptr) {
                band_ = queue_.TakeFree();
                if (band_ == nullptr) {
                    return false;
                }
                band_->Rows = 0;
                bandFirst_ = made_;
            }
            const std::int32_t count = std::min(RefinedBandRows - band_->Rows, ready - made_);
            const auto bandRow = [this](std::vector<TColor32>& rows, std::int32_t y) {
                return rows.data() + static_cast<std::size_t>(y - bandFirst_) * width_;
            };
            refiner_.RefineRows(
                made_, made_ + count, [this](std::int32_t y) { return window_.Row(y); },
                [&](std::int32_t y) { return bandRow(band_->Coverage, y); });
            // Composed by the writer: the two threads then share the work about evenly.
            for (std::int32_t y = made_; y < made_ + count; ++y) {
                std::copy_n(window_.Row(y), width_, bandRow(band_->Picture, y));
            }
            made_ += count;
            band_->Rows += count;
            if (band_->Rows == RefinedBandRows || made_ == height_) {
                RefinedBand* full = std::exchange(band_, nullptr);
                if (!queue_.Push(full)) {
                    return false;
                }
            }
        }
        return true;
    }

    const SampledCoverage& sampled_;
    EdgeRefiner& refiner_;
    BandQueue<RefinedBand>& queue_;
    RowWindow window_;
    std::size_t width_;
    std::int32_t height_;
    std::int32_t made_ = 0;
    RefinedBand* band_ = nullptr; // the band being filled, from row bandFirst_
    std::int32_t bandFirst_ = 0;
};

// The rows of `rows` with their edge refined (EdgeRefiner, with the coverage `sampled` gives)
// and composed: the filter needs the coverage only where it samples it, and each row's result
// once it has seen a band below it, so that only a window of rows is held. The rows are read
// and refined on a second thread while this one composes and writes them. The sinks are
// started and finished by the caller; on an error they are left unfinished.
void KeepRefined(RowSource& rows, const SampledCoverage& sampled, const SelectionOptions& options,
                 RowSink& render, RowSink* mask) {
    const auto width = static_cast<std::size_t>(rows.Width());
    EdgeRefiner refiner(rows.Width(), rows.Height(), options.EdgeRefine);
    const CoverageComposer composer(options.Grey, options.Strength);
    // A picture a few rows high holds bands of a few rows.
    const std::size_t pixels =
        width * static_cast<std::size_t>(std::min(RefinedBandRows, rows.Height()));
    BandQueue<RefinedBand> queue(3, [pixels](RefinedBand& band) {
        band.Picture.resize(pixels);
        band.Render.resize(pixels);
        band.Coverage.resize(pixels);
    });
    RefinedMaker maker(rows, sampled, refiner, queue);
    const auto write = [&](RefinedBand* band) {
        const std::size_t count = width * static_cast<std::size_t>(band->Rows);
        composer.RowApart(band->Picture.data(), band->Coverage.data(), band->Render.data(), count);
        render.WriteRows(band->Render.data(), band->Rows);
        if (mask != nullptr) {
            mask->WriteRows(band->Coverage.data(), band->Rows);
        }
        queue.GiveBack(band);
    };
    queue.Run([&maker] { maker.Run(); }, write);
}

// The refined edge of the hard mask, as the rows stream: the rule is needed only at the pixels
// the filter samples, once the rows down to the lowest picked point are read.
void KeepRefinedStreamed(RowSource& source, const CliOptions& options, RowSink& render,
                         RowSink* mask) {
    PickedStream stream(source, options);
    ReadAhead& rows = stream.Rows;
    const SelectionRule& rule = stream.Rule;
    StartSinks(rows.Width(), rows.Height(), render, mask);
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
    FinishSinks(render, mask);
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

// --region connected without a soft edge or the filter: the pieces are found over runs of kept
// pixels as the rows are decoded (ConnectedRuns), with the picture held, and the mask is made
// again a band at a time from the runs as the result is composed and written.
bool ConnectedOverRuns(const CliOptions& options) {
    const SelectionOptions& selection = options.Selection;
    return selection.Regions.Mode == RegionMode::Connected && selection.Feather == 0 &&
           !options.Filter;
}

// Reads the picture into `picture` on a second thread while the rule (with the colours picked
// once their rows are read) and the regions' runs follow it on this one.
SelectionRule ReadConnected(RowSource& source, const CliOptions& options, TBitmap32& picture,
                            ConnectedRuns& runs) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    RowsAhead decoded(height, BandRows, [&](std::int32_t first, std::int32_t count) {
        source.ReadRows(picture.ScanLine(first), count);
    });
    decoded.WaitFor(PickedStream::LowestPickRows(options.Picks));
    SelectionRule rule(SelectionOf(
        options, PickedColours(options.Picks, [&picture](std::int32_t x, std::int32_t y) {
            return picture.PixelAt(x, y);
        })));
    std::vector<TColor32> band(static_cast<std::size_t>(width) *
                               static_cast<std::size_t>(std::min(BandRows, height)));
    for (std::int32_t y = 0, rows = 0; y < height; y += rows) {
        rows = std::min(BandRows, height - y);
        decoded.WaitFor(y + rows);
        rule.MaskRow(picture.ScanLine(y), band.data(),
                     static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
        for (std::int32_t i = 0; i < rows; ++i) {
            runs.AddRow(band.data() +
                        static_cast<std::size_t>(i) * static_cast<std::size_t>(width));
        }
    }
    runs.KeepSeeds(rule.Options().Regions.Seeds);
    return rule;
}

void KeepConnected(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask) {
    TBitmap32 picture;
    picture.Resize(source.Width(), source.Height());
    ConnectedRuns runs(picture.Width());
    const SelectionRule rule = ReadConnected(source, options, picture, runs);
    const auto width = static_cast<std::size_t>(picture.Width());
    StartSinks(picture.Width(), picture.Height(), render, mask);
    if (rule.Options().EdgeRefine > 0) {
        HeldRows rows(picture);
        std::vector<TColor32> row(width);
        const SampledCoverage sampled = [&](std::int32_t y, const TColor32*,
                                            const std::vector<std::int32_t>& columns,
                                            std::uint8_t* levels) {
            runs.MaskRow(y, row.data());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                levels[i] = static_cast<std::uint8_t>(BlueOf(row[columns[i]]));
            }
        };
        KeepRefined(rows, sampled, rule.Options(), render, mask);
    } else {
        const CoverageRows coverage = [&runs, width](std::int32_t first, std::int32_t count,
                                                     TColor32* spare) {
            for (std::int32_t i = 0; i < count; ++i) {
                runs.MaskRow(first + i, spare + static_cast<std::size_t>(i) * width);
            }
            return static_cast<const TColor32*>(spare);
        };
        WriteComposed(picture, coverage, options, render, mask);
    }
    FinishSinks(render, mask);
}

} // namespace

std::unique_ptr<SubjectModel> LoadSubjectModel(const CliOptions& options,
                                               const std::filesystem::path& programFolder) {
    if (options.Selection.Regions.Mode != RegionMode::Subject || options.ObjectRegion) {
        return nullptr;
    }
    // The model installed with the program is checked against the one it ships; another one
    // named on purpose is not.
    return std::make_unique<SubjectModel>(
        options.SubjectModel.value_or(FindSubjectModel(programFolder)), !options.SubjectModel);
}

namespace {

// The selection over the whole mask: the picture decoded once and held, the mask made from it.
void KeepWholeMask(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask,
                   const SubjectModel* subject) {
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
    if (options.ObjectRegion) {
        session.SetSubject(std::make_shared<const SubjectCoverage>(ObjectOf(options, picture)));
    } else if (rule.Options().Regions.Mode == RegionMode::Subject) {
        if (subject == nullptr) {
            throw EngineError("The subject region needs a subject model");
        }
        session.SetSubject(std::make_shared<const SubjectCoverage>(subject->Find(picture)));
    }
    StartSinks(picture.Width(), picture.Height(), render, mask);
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
        WriteComposed(picture, HeldCoverage(picture, coverage), options, render, mask);
    }
    FinishSinks(render, mask);
}

void KeepSelectedAt(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask,
                    const SubjectModel* subject) {
    if (ConnectedOverRuns(options)) {
        KeepConnected(source, options, render, mask);
    } else if (NeedsWholeMask(options)) {
        KeepWholeMask(source, options, render, mask, subject);
    } else if (options.Selection.EdgeRefine > 0) {
        KeepRefinedStreamed(source, options, render, mask);
    } else {
        KeepStreamed(source, options, render, mask);
    }
}

} // namespace

void KeepSelected(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask,
                  const SubjectModel* subject) {
    // Every point a pixel of this picture, scaled or not, before any row is read.
    CliOptions scaled = options;
    scaled.Picks = PicksOn(options, source.Width(), source.Height());
    scaled.Excludes = ExcludesOn(options, source.Width(), source.Height());
    scaled.PickSize.reset();
    KeepSelectedAt(source, scaled, render, mask, subject);
}

} // namespace tintavo::cli
