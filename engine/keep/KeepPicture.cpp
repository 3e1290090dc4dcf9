#include "engine/keep/KeepPicture.h"

#include "engine/core/ParallelRows.h"
#include "engine/core/TBitmap32.h"
#include "engine/keep/KeepBands.h"
#include "engine/mask/ConnectedRuns.h"
#include "engine/session/PictureSession.h"
#include "engine/stream/PictureStream.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tintavo {

using keep::BandRows;

namespace {

bool NeedsWholeMask(const KeepRequest& request) {
    const SelectionOptions& selection = request.Selection;
    return selection.Feather > 0 || request.Filter || selection.Regions.Mode != RegionMode::All;
}

// The colours at the points, from a picture whose rows reach the lowest of them, `at(x, y)`
// giving its pixels.
template <typename PixelAt>
std::vector<CentralColor> PickedColours(const std::vector<PickedPoint>& picks, const PixelAt& at) {
    std::vector<CentralColor> colours;
    for (const PickedPoint& pick : picks) {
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

// The rows of a hard-edge keep, the rows down to the lowest picked point read ahead, and its
// rule with the colours picked there.
struct PickedStream {
    PickedStream(RowSource& source, const KeepRequest& request)
        : Rows(source, LowestPickRows(request.Picks)),
          Rule(SelectionOf(request,
                           PickedColours(request.Picks, [this](std::int32_t x, std::int32_t y) {
                               return Rows.PixelAt(x, y);
                           }))) {}

    static std::int32_t LowestPickRows(const std::vector<PickedPoint>& picks) {
        std::int32_t rows = 0;
        for (const PickedPoint& pick : picks) {
            rows = std::max(rows, pick.Y + 1);
        }
        return rows;
    }

    ReadAhead Rows;
    const SelectionRule Rule;
};

// A hard edge needs no row but its own: the render pass's stream, with this rule, once the
// rows down to the lowest picked point are read.
void KeepStreamed(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask) {
    PickedStream stream(source, request);
    KeepSettings settings;
    settings.Rule = &stream.Rule;
    KeepColours(stream.Rows, settings, render, mask);
}

// The refined edge of the hard mask, as the rows stream: the rule is needed only at the pixels
// the filter samples, once the rows down to the lowest picked point are read.
void KeepRefinedStreamed(RowSource& source, const KeepRequest& request, RowSink& render,
                         RowSink* mask) {
    PickedStream stream(source, request);
    ReadAhead& rows = stream.Rows;
    const SelectionRule& rule = stream.Rule;
    StartSinks(rows.Width(), rows.Height(), render, mask);
    std::vector<TColor32> picked;
    std::vector<TColor32> decided;
    const keep::SampledCoverage sampled = [&](std::int32_t, const TColor32* row,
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
    keep::KeepRefined(rows, sampled, rule.Options(), render, mask);
    FinishSinks(render, mask);
}

// --region connected without a soft edge or the filter: the pieces are found over runs of kept
// pixels as the rows are decoded (ConnectedRuns), with the picture held, and the mask is made
// again a band at a time from the runs as the result is composed and written.
bool ConnectedOverRuns(const KeepRequest& request) {
    const SelectionOptions& selection = request.Selection;
    return selection.Regions.Mode == RegionMode::Connected && selection.Feather == 0 &&
           !request.Filter;
}

// Reads the picture into `picture` on a second thread while the rule (with the colours picked
// once their rows are read) and the regions' runs follow it on this one.
SelectionRule ReadConnected(RowSource& source, const KeepRequest& request, TBitmap32& picture,
                            ConnectedRuns& runs) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    RowsAhead decoded(height, BandRows, [&](std::int32_t first, std::int32_t count) {
        source.ReadRows(picture.ScanLine(first), count);
    });
    decoded.WaitFor(PickedStream::LowestPickRows(request.Picks));
    SelectionRule rule(SelectionOf(
        request, PickedColours(request.Picks, [&picture](std::int32_t x, std::int32_t y) {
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

void KeepConnected(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask) {
    TBitmap32 picture;
    picture.Resize(source.Width(), source.Height());
    ConnectedRuns runs(picture.Width());
    const SelectionRule rule = ReadConnected(source, request, picture, runs);
    const auto width = static_cast<std::size_t>(picture.Width());
    StartSinks(picture.Width(), picture.Height(), render, mask);
    if (rule.Options().EdgeRefine > 0) {
        keep::HeldRows rows(picture);
        std::vector<TColor32> row(width);
        const keep::SampledCoverage sampled = [&](std::int32_t y, const TColor32*,
                                                  const std::vector<std::int32_t>& columns,
                                                  std::uint8_t* levels) {
            runs.MaskRow(y, row.data());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                levels[i] = static_cast<std::uint8_t>(BlueOf(row[columns[i]]));
            }
        };
        keep::KeepRefined(rows, sampled, rule.Options(), render, mask);
    } else {
        const keep::CoverageRows coverage = [&runs, width](std::int32_t first, std::int32_t count,
                                                           TColor32* spare) {
            for (std::int32_t i = 0; i < count; ++i) {
                runs.MaskRow(first + i, spare + static_cast<std::size_t>(i) * width);
            }
            return static_cast<const TColor32*>(spare);
        };
        keep::WriteComposed(picture, coverage, rule.Options(), render, mask);
    }
    FinishSinks(render, mask);
}

// The object under the request's picks and not under its excludes, the picks clicked first.
SubjectCoverage ObjectOf(const KeepRequest& request, const TBitmap32& picture) {
    if (request.ObjectFinder == nullptr) {
        throw EngineError("The object region needs an object model");
    }
    std::vector<ObjectPoint> points;
    for (const PickedPoint& pick : request.Picks) {
        points.push_back({pick.X, pick.Y, true});
    }
    for (const PickedPoint& point : request.Excludes) {
        points.push_back({point.X, point.Y, false});
    }
    return ObjectUnder(*request.ObjectFinder, picture, points);
}

// The selection over the whole mask: the picture decoded once and held, the mask made from it.
void KeepWholeMask(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask,
                   const SubjectModel* subject) {
    PictureSession session;
    TBitmap32& picture = session.Picture;
    picture.Resize(source.Width(), source.Height());
    for (std::int32_t y = 0, rows = 0; y < picture.Height(); y += rows) {
        rows = std::min(BandRows, picture.Height() - y);
        source.ReadRows(picture.ScanLine(y), rows);
    }
    const SelectionRule rule(SelectionOf(
        request, PickedColours(request.Picks, [&picture](std::int32_t x, std::int32_t y) {
            return picture.PixelAt(x, y);
        })));
    if (request.Object) {
        session.SetSubject(std::make_shared<const SubjectCoverage>(ObjectOf(request, picture)));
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
    if (request.Filter) {
        session.FilterHardMask();
    }
    if (rule.Options().EdgeRefine > 0) {
        // The coverage shaped up to the refinement, which then streams from the picture held.
        SelectionOptions shaped = rule.Options();
        shaped.EdgeRefine = 0;
        const TBitmap32 coverage = session.TakeCoverage(shaped);
        keep::HeldRows rows(picture);
        const keep::SampledCoverage sampled = [&coverage](std::int32_t y, const TColor32*,
                                                          const std::vector<std::int32_t>& columns,
                                                          std::uint8_t* levels) {
            const TColor32* row = coverage.ScanLine(y);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                levels[i] = static_cast<std::uint8_t>(BlueOf(row[columns[i]]));
            }
        };
        keep::KeepRefined(rows, sampled, rule.Options(), render, mask);
    } else {
        const TBitmap32 coverage = session.TakeCoverage(rule.Options());
        keep::WriteComposed(picture, keep::HeldCoverage(picture, coverage), rule.Options(), render,
                            mask);
    }
    FinishSinks(render, mask);
}

// The selection's own paths, once the picks are on the picture read.
void KeepSelected(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask,
                  const SubjectModel* subject) {
    if (ConnectedOverRuns(request)) {
        KeepConnected(source, request, render, mask);
    } else if (NeedsWholeMask(request)) {
        KeepWholeMask(source, request, render, mask, subject);
    } else if (request.Selection.EdgeRefine > 0) {
        KeepRefinedStreamed(source, request, render, mask);
    } else {
        KeepStreamed(source, request, render, mask);
    }
}

// The request with every pick a pixel of this picture, scaled or not, so that no point reaches
// the rows before it is known to lie on them: PixelOfPick raises PickOutside for one that does
// not.
KeepRequest OnPicture(const KeepRequest& request, std::int32_t width, std::int32_t height) {
    KeepRequest onPicture = request;
    onPicture.Picks.clear();
    for (const PickedPoint& pick : request.Picks) {
        onPicture.Picks.push_back(PixelOfPick(pick, request.PickSize, width, height));
    }
    onPicture.Excludes.clear();
    for (const PickedPoint& point : request.Excludes) {
        try {
            onPicture.Excludes.push_back(PixelOfPick(point, request.PickSize, width, height));
        } catch (PickOutside& outside) {
            outside.Excluded = true;
            throw;
        }
    }
    onPicture.PickSize.reset();
    return onPicture;
}

// The written render's settings: the first colour given (or the default) and the box.
KeepSettings WrittenSettings(const KeepRequest& request) {
    const SelectionOptions written = SelectionOf(request);
    return {written.Colours.front(), written.Box, request.Filter};
}

} // namespace

SelectionOptions SelectionOf(const KeepRequest& request, const std::vector<CentralColor>& picked) {
    SelectionOptions selection = request.Selection;
    selection.Colours.insert(selection.Colours.end(), picked.begin(), picked.end());
    if (selection.Colours.empty()) {
        selection.Colours.emplace_back();
    }
    for (const PickedPoint& pick : request.Picks) {
        if (!request.Object) {
            selection.Regions.Seeds.push_back({pick.X, pick.Y});
        }
    }
    return selection;
}

bool KeepsSelection(const KeepRequest& request) {
    return !request.Picks.empty() || !IsWrittenSelection(SelectionOf(request));
}

std::uint64_t HeldBytesPerPixel(const KeepRequest& request) {
    if (!KeepsSelection(request)) {
        return KeepHeldBytesPerPixel(WrittenSettings(request));
    }
    // The refined edge's window of rows (at most the whole picture, at the largest radii).
    const std::uint64_t refined = request.Selection.EdgeRefine > 0 ? sizeof(TColor32) : 0;
    if (NeedsWholeMask(request)) {
        // The picture and its mask, and a byte a pixel for the soft edge's or the filter's
        // work; the result is composed a band at a time. The subject's coverage and the picked
        // copy of it take a byte a pixel each.
        const std::uint64_t subject = request.Selection.Regions.Mode == RegionMode::Subject ? 2 : 0;
        return 2 * sizeof(TColor32) + 1 + refined + subject;
    }
    // At most the whole picture read ahead for the picked colours.
    return (request.Picks.empty() ? 0 : sizeof(TColor32)) + refined;
}

bool KeepsSoftMask(const KeepRequest& request) {
    return request.Selection.Feather > 0 || request.Selection.EdgeRefine > 0 ||
           request.Selection.Regions.Mode == RegionMode::Subject;
}

void KeepPicture(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask,
                 const SubjectModel* subject) {
    if (!KeepsSelection(request)) {
        KeepColours(source, WrittenSettings(request), render, mask);
    } else {
        KeepSelected(source, OnPicture(request, source.Width(), source.Height()), render, mask,
                     subject);
    }
}

} // namespace tintavo
