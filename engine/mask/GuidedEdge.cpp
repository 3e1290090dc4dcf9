// The edge refinement's interface: the one call over a picture held whole, and the refiner
// that takes its samples row by row. The bands live beside it in engine/guided/.

#include "engine/mask/GuidedEdge.h"

#include "engine/core/EngineError.h"
#include "engine/core/ParallelRows.h"
#include "engine/mask/guided/GuidedParts.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {

using guided::ColumnTaps;
using guided::FullScaleFilter;
using guided::Geometry;
using guided::GeometryOf;
using guided::GuideOf;
using guided::Planes;
using guided::RefineFullScale;
using guided::RunBand;
using guided::Spread;
using guided::Spreader;
using guided::Tap;
using guided::TapAt;

namespace {

// The guide and the coverage at the middle pixel of each scale x scale block (cut short at the
// right and bottom edges): the fast guided filter subsamples, as the box sums average anyway.
void Reduce(const TBitmap32& picture, const TBitmap32& coverage, std::int32_t scale,
            Planes& planes) {
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    std::vector<std::int32_t> columns(static_cast<std::size_t>(planes.Width));
    for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
        columns[static_cast<std::size_t>(bx)] = std::min(width - 1, bx * scale + scale / 2);
    }
    ForEachRowChunk(planes.Width, planes.Height, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t by = first; by < last; ++by) {
            const std::int32_t y = std::min(height - 1, by * scale + scale / 2);
            const TColor32* in = picture.ScanLine(y);
            const TColor32* c = coverage.ScanLine(y);
            std::uint8_t* g = planes.Guide.get() + planes.SampleOffset(by);
            std::uint8_t* p = planes.Input.get() + planes.SampleOffset(by);
            for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
                const std::int32_t x = columns[static_cast<std::size_t>(bx)];
                g[bx] = GuideOf(in[x]);
                p[bx] = static_cast<std::uint8_t>(BlueOf(c[x]));
            }
        }
    });
}

// Runs bands first to last - 1 of bandRows reduced rows each, shared between the cores: each
// band is one chunk of ForEachRowChunk, whose "row width" makes every chunk one row.
void RunBands(Planes& planes, const Geometry& geometry, std::int32_t first, std::int32_t last,
              const std::function<bool()>& stopped) {
    constexpr std::int32_t OneBandPerChunk = 1 << 20;
    ForEachRowChunk(OneBandPerChunk, last - first, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t band = first + from; band < first + to && !stopped(); ++band) {
            const std::int32_t firstRow = band * geometry.BandRows;
            const std::int32_t lastRow = std::min(planes.Height, (band + 1) * geometry.BandRows);
            RunBand(planes, geometry.Reduced, firstRow, lastRow);
        }
    });
}

void CheckRadius(std::int32_t radius) {
    if (radius < 0 || radius > MaxEdgeRefine) {
        throw EngineError("The edge refinement must be 0 to " + std::to_string(MaxEdgeRefine) +
                          " pixels");
    }
}

} // namespace

void RefineEdges(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                 const std::atomic<bool>* cancel) {
    CheckRadius(radius);
    if (picture.Width() != coverage.Width() || picture.Height() != coverage.Height()) {
        throw EngineError("The picture and its mask differ in size");
    }
    if (radius == 0 || coverage.IsEmpty()) {
        return;
    }
    const Geometry geometry = GeometryOf(radius);
    const std::function<bool()> stopped = [cancel] {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed);
    };
    if (geometry.Scale == 1) {
        RefineFullScale(picture, coverage, geometry.Reduced, geometry.BandRows, stopped);
        return;
    }
    // The windows' statistics are taken on a reduced picture (the fast guided filter of He and
    // Sun, 2015): a and b vary slowly, so their means are spread back over the full picture
    // bilinearly and only q = a I + b is taken at full scale.
    const std::int32_t scale = geometry.Scale;
    Planes planes;
    const std::int32_t reducedHeight = (picture.Height() + scale - 1) / scale;
    planes.Allocate((picture.Width() + scale - 1) / scale, reducedHeight, reducedHeight,
                    reducedHeight);
    Reduce(picture, coverage, scale, planes);
    const std::int32_t bands = (planes.Height + geometry.BandRows - 1) / geometry.BandRows;
    RunBands(planes, geometry, 0, bands, stopped);
    if (!stopped()) {
        Spread(picture, planes, scale, coverage);
    }
}

// Full rows a band holds, about, as the rows stream.
constexpr std::int32_t StreamedBandRows = 64;

struct EdgeRefiner::State {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Geometry Sizes;
    Planes Reduced;
    std::vector<std::int32_t> SampleColumns;
    std::vector<Tap> Columns;
    std::int32_t Given = 0;     // reduced rows whose samples are in
    std::int32_t BandsRun = 0;  // bands whose means are in
    std::int32_t MeansDone = 0; // reduced rows whose means are in
    std::int32_t Ready = 0;     // full rows that can be made
    // Kept from call to call: the rows it spread stay right, as a reduced row's means never
    // change once made.
    std::unique_ptr<Spreader> Spread;
    // At full scale, the filter that takes the rows and makes them, in place of the rest.
    std::unique_ptr<FullScaleFilter> Full;

    std::int32_t Bands() const { return (Reduced.Height + Sizes.BandRows - 1) / Sizes.BandRows; }
    // The reduced rows whose samples band `band` needs: its rows, the first stage's windows
    // below them and the second stage's below those.
    std::int32_t NeededBy(std::int32_t band) const {
        return std::min(Reduced.Height, (band + 1) * Sizes.BandRows + 2 * Sizes.Reduced);
    }
};

EdgeRefiner::EdgeRefiner(std::int32_t width, std::int32_t height, std::int32_t radius)
    : state_(std::make_unique<State>()) {
    CheckRadius(radius);
    if (radius == 0) {
        throw EngineError("The edge refinement must be 1 to " + std::to_string(MaxEdgeRefine) +
                          " pixels");
    }
    if (width <= 0 || height <= 0) {
        throw EngineError("The picture is empty");
    }
    State& state = *state_;
    state.Width = width;
    state.Height = height;
    state.Sizes = GeometryOf(radius);
    const Geometry& sizes = state.Sizes;
    if (sizes.Scale == 1) {
        // Each row's samples are its pixels; it can be made once two radii below it are in.
        state.Full = std::make_unique<FullScaleFilter>(width, height, sizes.Reduced, 0, false);
        state.SampleColumns.resize(static_cast<std::size_t>(width));
        for (std::int32_t x = 0; x < width; ++x) {
            state.SampleColumns[static_cast<std::size_t>(x)] = x;
        }
        return;
    }
    // As the rows stream, bands of about 64 full rows (and four windows at least): a band's
    // rows are handed on together, and the writer waits for the whole band. The rows a band
    // works on beyond its own cost more, but at the reduced scale.
    state.Sizes.BandRows =
        std::max(4 * sizes.Reduced, (StreamedBandRows + sizes.Scale - 1) / sizes.Scale);
    // A band runs once the samples two radii below it are in, and at most two run at once (the
    // last one and the one before it may wait for the same last row): its samples from two
    // radii above it on are held, and the means of two bands and the row above them.
    state.Reduced.Allocate((width + sizes.Scale - 1) / sizes.Scale,
                           (height + sizes.Scale - 1) / sizes.Scale,
                           2 * sizes.BandRows + 4 * sizes.Reduced + 2, 2 * sizes.BandRows + 2);
    state.SampleColumns.resize(static_cast<std::size_t>(state.Reduced.Width));
    for (std::int32_t bx = 0; bx < state.Reduced.Width; ++bx) {
        state.SampleColumns[static_cast<std::size_t>(bx)] =
            std::min(width - 1, bx * sizes.Scale + sizes.Scale / 2);
    }
    state.Columns = ColumnTaps(width, sizes.Scale, state.Reduced);
}

EdgeRefiner::~EdgeRefiner() = default;

std::int32_t EdgeRefiner::NextSampleRow() const {
    const State& state = *state_;
    if (state.Full) {
        return state.Full->Pushed();
    }
    if (state.Given == state.Reduced.Height) {
        return state.Height;
    }
    return std::min(state.Height - 1, state.Given * state.Sizes.Scale + state.Sizes.Scale / 2);
}

const std::vector<std::int32_t>& EdgeRefiner::SampleColumns() const {
    return state_->SampleColumns;
}

void EdgeRefiner::AddSamples(const TColor32* pictureRow, const std::uint8_t* coverage) {
    State& state = *state_;
    if (state.Full) {
        if (state.Full->Pushed() == state.Height) {
            throw EngineError("Every row of the edge refinement's samples is in");
        }
        state.Full->Push(pictureRow, coverage);
        return;
    }
    if (state.Given == state.Reduced.Height) {
        throw EngineError("Every row of the edge refinement's samples is in");
    }
    if (state.BandsRun < state.Bands() && state.Given >= state.NeededBy(state.BandsRun)) {
        throw EngineError("The edge refinement's band was not run before more samples came");
    }
    Planes& planes = state.Reduced;
    const std::size_t offset = planes.SampleOffset(state.Given);
    std::uint8_t* g = planes.Guide.get() + offset;
    std::copy_n(coverage, planes.Width, planes.Input.get() + offset);
    for (std::int32_t bx = 0; bx < planes.Width; ++bx) {
        g[bx] = GuideOf(pictureRow[state.SampleColumns[static_cast<std::size_t>(bx)]]);
    }
    ++state.Given;
}

void EdgeRefiner::Advance() {
    State& state = *state_;
    if (state.Full) {
        state.Ready = state.Full->Ready();
        return;
    }
    std::int32_t runnable = state.BandsRun;
    while (runnable < state.Bands() && state.Given >= state.NeededBy(runnable)) {
        ++runnable;
    }
    if (runnable == state.BandsRun) {
        return;
    }
    RunBands(state.Reduced, state.Sizes, state.BandsRun, runnable, [] { return false; });
    state.BandsRun = runnable;
    state.MeansDone = std::min(state.Reduced.Height, runnable * state.Sizes.BandRows);
    if (state.MeansDone == state.Reduced.Height) {
        state.Ready = state.Height;
        return;
    }
    // A row can be made once both reduced rows it lies between have their means.
    while (state.Ready < state.Height &&
           TapAt(state.Ready, state.Sizes.Scale, state.Reduced.Height).High < state.MeansDone) {
        ++state.Ready;
    }
}

std::int32_t EdgeRefiner::ReadyRows() const {
    return state_->Ready;
}

std::int32_t EdgeRefiner::HeldRows() const {
    const State& state = *state_;
    if (state.Full) {
        // From the first row not made to the one two radii below it that made it ready.
        return std::min(state.Height, 2 * state.Sizes.Reduced + 2);
    }
    // From a row next to a band's first (the rows above were made) to the row sampled two
    // radii below the band's last.
    const std::int64_t rows = std::int64_t{state.Sizes.BandRows + 2 * state.Sizes.Reduced + 2} *
                              std::int64_t{state.Sizes.Scale};
    return static_cast<std::int32_t>(std::min<std::int64_t>(state.Height, rows));
}

void EdgeRefiner::RefineRows(std::int32_t first, std::int32_t last,
                             const std::function<const TColor32*(std::int32_t y)>& picture,
                             const std::function<TColor32*(std::int32_t y)>& coverage) {
    State& state = *state_;
    if (first < 0 || last > state.Ready || first > last) {
        throw EngineError("The edge refinement's rows are not ready");
    }
    if (state.Full) {
        for (std::int32_t y = first; y < last; ++y) {
            state.Full->Make(y, picture(y), coverage(y));
        }
        return;
    }
    if (!state.Spread) {
        state.Spread = std::make_unique<Spreader>(state.Reduced, state.Columns, state.Sizes.Scale);
    }
    for (std::int32_t y = first; y < last; ++y) {
        state.Spread->Row(y, picture(y), coverage(y));
    }
}

} // namespace tintavo
