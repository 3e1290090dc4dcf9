// The steps around the subject model that need no runtime: the picture made into the model's
// input, the model's map brought back to the picture, the subjects picked by their seeds and the
// product with a colour coverage.

#include "engine/mask/SubjectModel.h"

#include "engine/core/EngineError.h"
#include "engine/core/ParallelRows.h"
#include "engine/mask/GuidedEdge.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tintavo {

namespace {

// The source span [first, last) under output cell `i` of `count` cells over `extent` pixels:
// at least one pixel, so that an enlarged picture takes its nearest one.
std::pair<std::int32_t, std::int32_t> SpanUnder(std::int32_t i, std::int32_t count,
                                                std::int32_t extent) {
    // The products are formed in 64 bits to avoid overflow. For a shrink, i = 1 of 4 cells over 10
    // pixels gives [2, 5). For an enlargement, i = 3 of 10 cells over 4 pixels gives [1, 1), which
    // is widened to [1, 2).
    const auto first = static_cast<std::int32_t>(std::int64_t{i} * extent / count);
    const auto last = static_cast<std::int32_t>(std::int64_t{i + 1} * extent / count);
    return {first, std::max(last, first + 1)};
}

// Bilinear weights of the map's cells for positions 0..count-1 of a side `count` pixels long,
// pixel centres matched to cell centres and held to the map's edge.
struct Tap {
    // Low and High are adjacent map cells, equal at the last cell.
    std::int32_t Low = 0;
    std::int32_t High = 0;
    float Weight = 0; // of High
};

Tap TapAt(std::int32_t position, std::int32_t count, std::int32_t size) {
    // Maps a pixel centre into map-cell coordinates. For count 1000 and size 320, position 500
    // gives 500.5 * 0.32 - 0.5 = 159.66, so Low 159, High 160 and Weight 0.66. Position 0 gives
    // -0.34, which is clamped to 0.
    const double u = std::clamp((position + 0.5) * size / count - 0.5, 0.0, size - 1.0);
    Tap tap;
    tap.Low = static_cast<std::int32_t>(u);
    tap.High = std::min(tap.Low + 1, size - 1);
    tap.Weight = static_cast<float>(u - tap.Low);
    return tap;
}

// The map stretched to 0..255: its lowest value 0, its highest 255.
std::vector<float> Stretched(const std::vector<float>& map) {
    // Dereferences the extremes, so the map must not be empty; CoverageFromMap checks the size
    // before calling.
    const auto [low, high] = std::minmax_element(map.begin(), map.end());
    const float range = *high - *low;
    std::vector<float> out(map.size(), 0.0f);
    // A flat map, or one whose range is not finite, comes out as all zeros. A non-finite cell also
    // becomes 0.
    if (range > 0 && std::isfinite(range)) {
        const float scale = 255.0f / range;
        for (std::size_t i = 0; i < map.size(); ++i) {
            out[i] = std::isfinite(map[i]) ? (map[i] - *low) * scale : 0.0f;
        }
    }
    return out;
}

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

} // namespace

// Box-averages the picture into three planes of size by size cells, laid out as all reds, then all
// greens, then all blues, each value in 0 to 1. Each cell averages the source pixels under it, as
// given by SpanUnder.
std::vector<float> AveragedPlanes(const TBitmap32& picture, std::int32_t size) {
    const auto plane = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    std::vector<float> planes(3 * plane);
    ForEachRowChunk(size, size, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t oy = first; oy < last; ++oy) {
            const auto [y0, y1] = SpanUnder(oy, size, picture.Height());
            for (std::int32_t ox = 0; ox < size; ++ox) {
                const auto [x0, x1] = SpanUnder(ox, size, picture.Width());
                std::uint64_t sums[3] = {0, 0, 0};
                for (std::int32_t y = y0; y < y1; ++y) {
                    const TColor32* row = picture.ScanLine(y);
                    for (std::int32_t x = x0; x < x1; ++x) {
                        sums[0] += RedOf(row[x]);
                        sums[1] += GreenOf(row[x]);
                        sums[2] += BlueOf(row[x]);
                    }
                }
                // Always at least 1, since SpanUnder gives each side at least one pixel.
                const auto count = static_cast<double>(std::int64_t{x1 - x0} * (y1 - y0));
                const std::size_t at = static_cast<std::size_t>(oy) * size + ox;
                for (int c = 0; c < 3; ++c) {
                    planes[c * plane + at] = static_cast<float>(sums[c] / count / 255.0);
                }
            }
        }
    });
    return planes;
}

// Standardises each colour plane of the averaged picture with that channel's mean and deviation.
std::vector<float> ModelInput(const TBitmap32& picture, std::int32_t size) {
    static constexpr float Mean[3] = {0.485f, 0.456f, 0.406f};
    static constexpr float Deviation[3] = {0.229f, 0.224f, 0.225f};
    std::vector<float> input = AveragedPlanes(picture, size);
    // The planes are laid out one after another, so each channel is a contiguous third of the
    // vector.
    const std::size_t plane = input.size() / 3;
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = c * plane; i < (c + 1) * plane; ++i) {
            input[i] = (input[i] - Mean[c]) / Deviation[c];
        }
    }
    return input;
}

SubjectCoverage CoverageFromMap(const std::vector<float>& map, std::int32_t size,
                                const TBitmap32& picture, const std::atomic<bool>* cancel) {
    if (size < 1 || map.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) ||
        picture.IsEmpty()) {
        throw EngineError("The subject model's map does not fit the picture");
    }
    // Stretching puts the raw map on the 0 to 255 scale that CoverageFromLevels samples into
    // bytes.
    return CoverageFromLevels(Stretched(map), size, picture, cancel);
}

SubjectCoverage CoverageFromLevels(const std::vector<float>& levels, std::int32_t size,
                                   const TBitmap32& picture, const std::atomic<bool>* cancel) {
    if (size < 1 ||
        levels.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) ||
        picture.IsEmpty()) {
        throw EngineError("The model's map does not fit the picture");
    }
    const std::int32_t width = picture.Width();
    const std::int32_t height = picture.Height();
    // The map's cells are larger than the picture's pixels by this much: the filter's windows
    // span a few of them, so that the edge settles on the picture's own within them.
    const double cell = static_cast<double>(std::max(width, height)) / size;
    // Scales the refining window to the map's cell size. A 4000 by 3000 picture with size 320 has
    // cells 12.5 pixels wide, so the radius is 25, then held to 2 to MaxEdgeRefine.
    const auto radius =
        std::clamp(static_cast<std::int32_t>(std::lround(2 * cell)), 2, MaxEdgeRefine);
    EdgeRefiner refiner(width, height, radius);
    std::vector<Tap> columns;
    // Map taps are computed only for the columns the refiner samples.
    for (const std::int32_t x : refiner.SampleColumns()) {
        columns.push_back(TapAt(x, width, size));
    }
    SubjectCoverage out{width, height, std::vector<std::uint8_t>(picture.PixelCount())};
    std::vector<std::uint8_t> samples(columns.size());
    std::vector<TColor32> refined(static_cast<std::size_t>(width));
    const auto pictureRow = [&picture](std::int32_t y) { return picture.ScanLine(y); };
    // Ignores its row argument: a single buffer is reused, which is why rows are refined one at a
    // time and copied out before the next.
    const auto refinedRow = [&refined](std::int32_t) { return refined.data(); };
    std::int32_t made = 0;
    // Rows come in the order NextSampleRow gives them. Each row's samples are added, then Advance
    // is called, then any rows ReadyRows now allows are refined.
    for (std::int32_t y = refiner.NextSampleRow(); y < height; y = refiner.NextSampleRow()) {
        if (Cancelled(cancel)) {
            // A cancelled call returns an empty coverage.
            return {};
        }
        const Tap row = TapAt(y, height, size);
        const float* low = levels.data() + static_cast<std::size_t>(row.Low) * size;
        const float* high = levels.data() + static_cast<std::size_t>(row.High) * size;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Tap& c = columns[i];
            // Interpolates along each of the two map rows first, then between them by the row's
            // weight.
            const float top = low[c.Low] + (low[c.High] - low[c.Low]) * c.Weight;
            const float bottom = high[c.Low] + (high[c.High] - high[c.Low]) * c.Weight;
            // Rounded and clamped because the levels passed in may lie outside 0 to 255.
            samples[i] = static_cast<std::uint8_t>(
                std::clamp(std::lround(top + (bottom - top) * row.Weight), 0L, 255L));
        }
        refiner.AddSamples(picture.ScanLine(y), samples.data());
        refiner.Advance();
        for (const std::int32_t ready = refiner.ReadyRows(); made < ready; ++made) {
            refiner.RefineRows(made, made + 1, pictureRow, refinedRow);
            std::uint8_t* to = out.Levels.data() + static_cast<std::size_t>(made) * width;
            for (std::int32_t x = 0; x < width; ++x) {
                // Each refined pixel's level is read from its blue channel.
                to[x] = static_cast<std::uint8_t>(BlueOf(refined[static_cast<std::size_t>(x)]));
            }
        }
    }
    return out;
}

void MultiplyBySubject(TBitmap32& mask, const SubjectCoverage& subject) {
    // Both the dimensions and the level count must match before rows are indexed.
    if (mask.Width() != subject.Width || mask.Height() != subject.Height ||
        subject.Levels.size() != mask.PixelCount()) {
        throw EngineError("The subject and the mask differ in size");
    }
    const std::int32_t width = mask.Width();
    ForEachRowChunk(width, mask.Height(), [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t y = first; y < last; ++y) {
            TColor32* row = mask.ScanLine(y);
            const std::uint8_t* levels =
                subject.Levels.data() +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (std::int32_t x = 0; x < width; ++x) {
                // Rounds the product of two 0 to 255 levels back to 0 to 255. For example, 200 *
                // 100 + 127 = 20127, and 20127 / 255 = 78, the nearest value to the exact 78.43.
                const std::uint32_t product = BlueOf(row[x]) * levels[x] + 127u;
                row[x] = GreyPixel(product / 255u, 255u);
            }
        }
    });
}

} // namespace tintavo
