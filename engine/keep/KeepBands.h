#pragma once

// The keep paths' shared parts (KeepPicture.cpp's): the composing of a picture held whole, band
// by band as the rows go out, and the refined edge, a window of rows at a time.

#include "engine/core/TBitmap32.h"
#include "engine/formats/RowSink.h"
#include "engine/formats/RowSource.h"
#include "engine/selection/Selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tintavo::keep {

// Rows handed to the sinks at once from a picture held whole.
constexpr std::int32_t BandRows = 64;

// The coverage of `count` rows from row `first`, contiguous: held, or made into `spare` (room
// for BandRows rows).
using CoverageRows =
    std::function<const TColor32*(std::int32_t first, std::int32_t count, TColor32* spare)>;

// Composed band by band as the rows go out (the grey and strength of `options`): no third
// picture's memory.
void WriteComposed(TBitmap32& picture, const CoverageRows& coverage,
                   const SelectionOptions& options, RowSink& render, RowSink* mask);

// The rows of a bitmap held whole.
CoverageRows HeldCoverage(const TBitmap32& picture, const TBitmap32& coverage);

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
                 RowSink& render, RowSink* mask);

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

} // namespace tintavo::keep
