#pragma once

// What the files of the edge refinement share: the guide, the sizes the filter works at for a
// radius, the planes the subsampled bands fill and a call to run each (SubsampledBand.cpp), the
// spreading of the reduced means over the full picture, and the filter at full scale
// (FullScaleBand.cpp). Not part of the engine's interface. The members declared inline are
// defined in the one file that calls them, which inlines them into the row loops as when they
// were written in the class.

#include "engine/core/EngineError.h"
#include "engine/mask/GuidedEdge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace tintavo::guided {

// eps / 255^2: the guide's variance below which a window counts as flat.
constexpr double Flatness = 0.04 * 0.04;

// Bands are at least this many rows, and eight radii: the rows a band computes beyond its own
// (a radius above and below) cost at most a quarter more.
constexpr std::int32_t MinBandRows = 256;

// The guide: the Rec. 709 luma of the sRGB values, in weights of 1/256 so that each product
// and the sum fit 16 bits (several pixels a step).
inline std::uint8_t GuideOf(TColor32 col) {
    const auto red = static_cast<std::uint16_t>((col >> 16) & 0xFFu);
    const auto green = static_cast<std::uint16_t>((col >> 8) & 0xFFu);
    const auto blue = static_cast<std::uint16_t>(col & 0xFFu);
    return static_cast<std::uint8_t>(
        static_cast<std::uint16_t>(54u * red + 183u * green + 19u * blue + 128u) >> 8);
}

// GuideOf of a row of `width` pixels, in 32-bit lanes (its sums fit 16 bits) for the loop to
// run several pixels at once.
inline void GuideRow(const TColor32* __restrict in, std::uint8_t* __restrict out,
                     std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        const TColor32 col = in[x];
        out[x] =
            static_cast<std::uint8_t>((54u * ((col >> 16) & 0xFFu) + 183u * ((col >> 8) & 0xFFu) +
                                       19u * (col & 0xFFu) + 128u) >>
                                      8);
    }
}

// GuideOf's weights.
constexpr float LumaRed = 54.0f / 256.0f;
constexpr float LumaGreen = 183.0f / 256.0f;
constexpr float LumaBlue = 19.0f / 256.0f;

// One window's coefficients of the guided filter, q = A I + B, from the window's sums of I, p,
// I x I and I x p and 1 / its pixel count.
struct WindowFit {
    float A;
    float B;
};
inline WindowFit FitWindow(std::int32_t sumI, std::int32_t sumP, std::int32_t sumII,
                           std::int32_t sumIP, float invN) {
    constexpr float eps = static_cast<float>(Flatness * 255.0 * 255.0);
    const float meanI = static_cast<float>(sumI) * invN;
    const float meanP = static_cast<float>(sumP) * invN;
    const float var = static_cast<float>(sumII) * invN - meanI * meanI;
    const float cov = static_cast<float>(sumIP) * invN - meanI * meanP;
    const float a = cov / (var + eps);
    return {a, meanP - a * meanI};
}

// True when a[0..count) and b[0..count) are all zero (of either sign): their bits but the
// signs or'd together, several at once.
inline bool AllZero(const float* a, const float* b, std::size_t count) {
    std::uint32_t bits = 0;
    for (std::size_t x = 0; x < count; ++x) {
        std::uint32_t bitsA = 0;
        std::uint32_t bitsB = 0;
        std::memcpy(&bitsA, a + x, sizeof bitsA);
        std::memcpy(&bitsB, b + x, sizeof bitsB);
        bits |= bitsA | bitsB;
    }
    return (bits & 0x7FFFFFFFu) == 0;
}

// The sizes the filter works at for a radius: the picture is reduced `Scale` times, the windows
// are `Reduced` pixels of the reduced picture from their centre, and the bands are `BandRows`
// reduced rows.
struct Geometry {
    std::int32_t Scale = 2;
    std::int32_t Reduced = 1;
    std::int32_t BandRows = MinBandRows;
};

// Windows stay one to three reduced pixels from their centre; from a radius of 4 on the
// picture is at least halved, which keeps the cost about the same at every radius. Below that
// a halved picture's window would be wider than the one asked for, and its edge further from
// the object's than the soft edge of the same width: those radii work at full scale.
constexpr std::int32_t MaxFullScaleRadius = 3;

inline Geometry GeometryOf(std::int32_t radius) {
    Geometry geometry;
    geometry.Scale = radius <= MaxFullScaleRadius ? 1 : std::max(2, radius / 2);
    geometry.Reduced = std::max(1, (radius + geometry.Scale / 2) / geometry.Scale);
    geometry.BandRows = std::max(MinBandRows, 8 * geometry.Reduced);
    return geometry;
}

// The planes the bands share, at the reduced scale the filter works at: the guide and the
// coverage a byte a pixel, then the mean a and b, to be spread over the full picture. Each
// holds its last rows only, as a ring (row y at y modulo its rows): all of them when the
// picture is held whole.
struct Planes {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t SampleRows = 0; // of Guide and Input
    std::int32_t MeanRows = 0;   // of MeanA and MeanB
    // Left uninitialised: every element is written before it is read, and a first pass over
    // fresh memory to clear it would cost as much as a stage of the filter.
    std::unique_ptr<std::uint8_t[]> Guide;
    std::unique_ptr<std::uint8_t[]> Input;
    std::unique_ptr<float[]> MeanA;
    std::unique_ptr<float[]> MeanB;

    // Sized for a reduced picture of width x height, `sampleRows` and `meanRows` of it held.
    void Allocate(std::int32_t width, std::int32_t height, std::int32_t sampleRows,
                  std::int32_t meanRows) {
        Width = width;
        Height = height;
        SampleRows = std::min(height, sampleRows);
        MeanRows = std::min(height, meanRows);
        const auto w = static_cast<std::size_t>(width);
        try {
            Guide = std::make_unique_for_overwrite<std::uint8_t[]>(w * SampleRows);
            Input = std::make_unique_for_overwrite<std::uint8_t[]>(w * SampleRows);
            MeanA = std::make_unique_for_overwrite<float[]>(w * MeanRows);
            MeanB = std::make_unique_for_overwrite<float[]>(w * MeanRows);
        } catch (const std::bad_alloc&) {
            throw EngineError("Can't allocate the DIB handle");
        }
    }

    const std::uint8_t* GuideRow(std::int32_t y) const { return Guide.get() + SampleOffset(y); }
    const std::uint8_t* InputRow(std::int32_t y) const { return Input.get() + SampleOffset(y); }
    std::size_t SampleOffset(std::int32_t y) const {
        return static_cast<std::size_t>(y % SampleRows) * static_cast<std::size_t>(Width);
    }
    std::size_t MeanOffset(std::int32_t y) const {
        return static_cast<std::size_t>(y % MeanRows) * static_cast<std::size_t>(Width);
    }
};

// Columns are looked at in blocks of this many for a and b that are all zero.
constexpr std::size_t ZeroBlockColumns = 64;

// The band of rows [first, last) at the reduced scale: its a and b means into the planes.
void RunBand(Planes& planes, std::int32_t radius, std::int32_t first, std::int32_t last);

// The guided filter at full scale, for radii 1 to 3, row by row: rows go in top first from
// two radii above the first row it makes, and each row can be made once the rows two radii
// below it are in. Its box sums run over integers (a and b in fixed point), which keep them
// exact as they move from row to row and along each row: the cost is the same at every radius,
// and a row's result the same wherever the rows began.
class FullScaleFilter {
public:
    // Makes rows from `first` on of a picture width x height, radius 1 to MaxFullScaleRadius.
    // With `rowsHeld`, the rows given stay where they are until the filter is done: the guide
    // is made from a picture's row only where the coverage is near it, and Push's levels are
    // read where they lie. Else both are taken in as they come.
    FullScaleFilter(std::int32_t width, std::int32_t height, std::int32_t radius,
                    std::int32_t first, bool rowsHeld);
    ~FullScaleFilter();
    FullScaleFilter(const FullScaleFilter&) = delete;
    FullScaleFilter& operator=(const FullScaleFilter&) = delete;

    // The row the next Push gives: height once all are in.
    std::int32_t Pushed() const;
    // The row Pushed's picture pixels and coverage levels (0 to 255). Raises EngineError when
    // a row that is ready was not made yet: the filter keeps only the rows those need.
    void Push(const TColor32* picture, const std::uint8_t* coverage);
    // Push with the coverage as mask pixels (GreyPixel(coverage, 255)), whose levels are
    // taken in as they come.
    void PushMask(const TColor32* picture, const TColor32* coverage);
    // Rows first to Ready() - 1 can be made.
    std::int32_t Ready() const;
    // Row y, ready and below the last one made, GreyPixel(q, 255) into `out`, from the
    // picture's row y. Raises EngineError for a row not ready or made before.
    void Make(std::int32_t y, const TColor32* picture, TColor32* out);

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

// RefineEdges at full scale, for radii 1 to 3: bands of `bandRows` rows shared between the
// cores, until `stopped`.
void RefineFullScale(const TBitmap32& picture, TBitmap32& coverage, std::int32_t radius,
                     std::int32_t bandRows, const std::function<bool()>& stopped);

// Where a full-scale pixel lies between the reduced pixels' centres along one axis.
struct Tap {
    std::int32_t Low = 0;
    std::int32_t High = 0;
    float Weight = 0; // of High
};

inline Tap TapAt(std::int32_t i, std::int32_t scale, std::int32_t size) {
    const double at = (i + 0.5) / scale - 0.5;
    const double low = std::floor(at);
    Tap tap;
    tap.Low = std::clamp(static_cast<std::int32_t>(low), 0, size - 1);
    tap.High = std::clamp(static_cast<std::int32_t>(low) + 1, 0, size - 1);
    tap.Weight = static_cast<float>(at - low);
    return tap;
}

// A reduced row of a and b spread over the full width, linearly between the pixels' centres.
class WideRows {
public:
    static constexpr std::size_t BlockColumns = ZeroBlockColumns;

    WideRows(const Planes& planes, const std::vector<Tap>& columns)
        : planes_(planes), columns_(columns) {
        for (auto& row : rows_) {
            row.A.resize(columns.size());
            row.B.resize(columns.size());
            row.Zero.resize((columns.size() + BlockColumns - 1) / BlockColumns);
        }
    }

    struct Row {
        std::int32_t Reduced = -1;
        std::vector<float> A;
        std::vector<float> B;
        // Per block of columns: a and b are zero all along it (no kept pixel near), so q is 0.
        std::vector<std::uint8_t> Zero;
    };

    // Reduced row `y` spread wide; the last two asked for stay at hand.
    inline const Row& At(std::int32_t y);

private:
    const Planes& planes_;
    const std::vector<Tap>& columns_;
    std::array<Row, 2> rows_;
    int next_ = 0;
};

// The taps of every column of a picture `width` wide over the reduced planes.
std::vector<Tap> ColumnTaps(std::int32_t width, std::int32_t scale, const Planes& planes);

// q = a I + b at full scale, a and b the reduced means taken bilinearly, a row at a time (rows
// in increasing order spread each reduced row once).
class Spreader {
public:
    Spreader(const Planes& planes, const std::vector<Tap>& columns, std::int32_t scale)
        : planes_(planes), scale_(scale), wide_(planes, columns), q_(columns.size()) {}

    void Row(std::int32_t y, const TColor32* in, TColor32* out);

private:
    inline void Span(std::int32_t from, std::int32_t to, const WideRows::Row& low,
                     const WideRows::Row& high, float w, const TColor32* in, TColor32* out);

    const Planes& planes_;
    std::int32_t scale_;
    WideRows wide_;
    std::vector<float> q_;
};

// The picture's q at full scale from the means in the planes, into `coverage`.
void Spread(const TBitmap32& picture, const Planes& planes, std::int32_t scale,
            TBitmap32& coverage);

} // namespace tintavo::guided
