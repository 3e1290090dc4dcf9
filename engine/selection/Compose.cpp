// Whole pictures: the hard mask, its shaping, the strokes laid over it and the composed render,
// and what a view samples of them.

#include "engine/selection/SelectionParts.h"

#include "engine/core/EngineError.h"
#include "engine/core/ParallelRows.h"
#include "engine/mask/BrushOverlay.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/mask/SoftEdge.h"

namespace tintavo {

namespace {

// A null brush and an empty brush both count as unpainted, so callers skip the size check, the
// overlay and the slower paths for either.
bool Painted(const BrushOverlay* brush) {
    return brush != nullptr && !brush->IsEmpty();
}

// Throws only when there are strokes and their size differs from the picture's; an empty brush of
// any size passes.
void CheckBrushFits(const TBitmap32& source, const BrushOverlay* brush) {
    if (Painted(brush) &&
        (brush->Width() != source.Width() || brush->Height() != source.Height())) {
        throw EngineError("The brush strokes and the picture differ in size");
    }
}

// The strokes go into the mask before composing, so the render shows the painted coverage. When
// reached through ComposeFromHardMask, this runs after ShapeCoverage, so feathering, region
// keeping and edge refining never alter the strokes.
void LayAndCompose(const TBitmap32& source, const SelectionOptions& options,
                   const BrushOverlay* brush, TBitmap32& render, TBitmap32& mask) {
    if (Painted(brush)) {
        brush->ApplyTo(mask);
    }
    ComposeSelection(source, mask, options.Grey, options.Strength, render);
}

// The hard mask in `mask` shaped, painted over and composed into `render`.
void ComposeFromHardMask(const TBitmap32& source, const SelectionOptions& options,
                         const BrushOverlay* brush, TBitmap32& render, TBitmap32& mask) {
    ShapeCoverage(source, mask, options);
    LayAndCompose(source, options, brush, render, mask);
}

} // namespace

// True when feather, edge refine or a region mode other than All is set. When this is false and
// nothing is painted, RenderSelection can build the render and mask row by row in one pass.
bool ShapesWholeMask(const SelectionOptions& options) {
    return options.Feather > 0 || options.Regions.Mode != RegionMode::All || options.EdgeRefine > 0;
}

// Runs in a fixed order: regions, then softening, then edge refining. The cancel flag is read
// between stages, so a cancelled call returns with the mask only partly shaped.
void ShapeCoverage(const TBitmap32& source, TBitmap32& mask, const SelectionOptions& options,
                   const std::atomic<bool>* cancel) {
    KeepRegions(mask, options.Regions, cancel);
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        return;
    }
    SoftenMask(mask, options.Feather, cancel);
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        return;
    }
    RefineEdges(source, mask, options.EdgeRefine, cancel);
}

// The mask takes the source's size, and each row comes from rule.MaskRow. Cancellation is checked
// once per chunk, before its rows, so chunks already started still finish and later chunks leave
// their rows as Resize left them.
void BuildHardMask(const TBitmap32& source, const SelectionRule& rule, TBitmap32& mask,
                   const std::function<void(std::int32_t row)>& onRow,
                   const std::atomic<bool>* cancel) {
    mask.Resize(source.Width(), source.Height());
    const auto width = static_cast<std::size_t>(source.Width());
    ForEachRowChunk(
        source.Width(), source.Height(),
        [&](std::int32_t first, std::int32_t last) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                return;
            }
            for (std::int32_t y = first; y < last; ++y) {
                rule.MaskRow(source.ScanLine(y), mask.ScanLine(y), width);
            }
        },
        onRow);
}

// Both checks throw before render is touched. Render may be the source itself, and the composer
// gets a different row routine for that case.
void ComposeSelection(const TBitmap32& source, const TBitmap32& coverage, GreyModel grey,
                      std::int32_t strength, TBitmap32& render) {
    if (source.Width() != coverage.Width() || source.Height() != coverage.Height()) {
        throw EngineError("The picture and the mask differ in size");
    }
    selection::CheckRange("The strength", strength, 0, MaxStrength);
    render.Resize(coverage.Width(), coverage.Height());
    const auto width = static_cast<std::size_t>(coverage.Width());
    const CoverageComposer composer(grey, strength);
    // Writing render rows in place overwrites the source rows being read, so the aliasing case
    // goes to composer.Row and the separate case to RowApart.
    const bool inPlace = &render == &source;
    ForEachRowChunk(coverage.Width(), coverage.Height(),
                    [&](std::int32_t first, std::int32_t last) {
                        for (std::int32_t y = first; y < last; ++y) {
                            if (inPlace) {
                                composer.Row(source.ScanLine(y), coverage.ScanLine(y),
                                             render.ScanLine(y), width);
                            } else {
                                composer.RowApart(source.ScanLine(y), coverage.ScanLine(y),
                                                  render.ScanLine(y), width);
                            }
                        }
                    });
}

// The hard mask is copied into mask and shaped there, so the caller's hardMask stays unchanged and
// can be finished again with other options.
void FinishSelection(const TBitmap32& source, const TBitmap32& hardMask,
                     const SelectionOptions& options, const BrushOverlay* brush, TBitmap32& render,
                     TBitmap32& mask) {
    ValidateSelection(options);
    if (source.Width() != hardMask.Width() || source.Height() != hardMask.Height()) {
        throw EngineError("The picture and the mask differ in size");
    }
    CheckBrushFits(source, brush);
    mask.CopyFrom(&hardMask);
    ComposeFromHardMask(source, options, brush, render, mask);
}

// The mask is used as it stands, with no shaping. A mask of the wrong size is caught by
// ComposeSelection, which throws.
void ComposeCoverage(const TBitmap32& source, const SelectionOptions& options,
                     const BrushOverlay* brush, TBitmap32& render, TBitmap32& mask) {
    CheckBrushFits(source, brush);
    LayAndCompose(source, options, brush, render, mask);
}

void RenderSelection(const TBitmap32& source, const SelectionOptions& options, TBitmap32& render,
                     TBitmap32& mask, const BrushOverlay* brush,
                     const std::function<void(std::int32_t row)>& onRow) {
    ValidateSelection(options);
    // A written selection with no strokes goes to RenderPixels with only the first colour and the
    // box; everything else goes through a SelectionRule.
    if (IsWrittenSelection(options) && !Painted(brush)) {
        RenderPixels(source, options.Colours.front(), options.Box, render, mask, onRow);
        return;
    }
    RenderSelection(source, SelectionRule(options), render, mask, brush, onRow);
}

void RenderSelection(const TBitmap32& source, const SelectionRule& rule, TBitmap32& render,
                     TBitmap32& mask, const BrushOverlay* brush,
                     const std::function<void(std::int32_t row)>& onRow) {
    const SelectionOptions& options = rule.Options();
    CheckBrushFits(source, brush);
    // With no whole-mask shaping and no strokes, every pixel depends only on itself, so one pass
    // writes render and mask together.
    if (!ShapesWholeMask(options) && !Painted(brush)) {
        mask.Resize(source.Width(), source.Height());
        render.Resize(source.Width(), source.Height());
        const auto width = static_cast<std::size_t>(source.Width());
        ForEachRowChunk(
            source.Width(), source.Height(),
            [&](std::int32_t first, std::int32_t last) {
                for (std::int32_t y = first; y < last; ++y) {
                    rule.RenderRow(source.ScanLine(y), render.ScanLine(y), mask.ScanLine(y), width);
                }
            },
            onRow);
        return;
    }
    BuildHardMask(source, rule, mask, onRow);
    ComposeFromHardMask(source, options, brush, render, mask);
}

// Size mismatches give an empty out instead of an exception. Coverage comes from the held full
// mask if given, else from rule.Keeps, and strokes are then laid over it.
void SampleSelection(const TBitmap32& source, const SelectionRule& rule, const TBitmap32* coverage,
                     const BrushOverlay* brush, bool showMask, const ViewSampling& sampling,
                     TBitmap32& out) {
    const bool painted = Painted(brush);
    const auto fits = [&source](std::int32_t width, std::int32_t height) {
        return width == source.Width() && height == source.Height();
    };
    // Only pictures of the source's size can be indexed with the sampling's picture coordinates.
    if ((coverage != nullptr && !fits(coverage->Width(), coverage->Height())) ||
        (painted && !fits(brush->Width(), brush->Height()))) {
        out.Resize(0, 0);
        return;
    }
    TBitmap32 sampled;
    SamplePicture(source, sampling, sampled);
    out.Resize(sampled.Width(), sampled.Height());
    const auto width = static_cast<std::size_t>(sampled.Width());
    const SelectionOptions& options = rule.Options();
    for (std::int32_t j = 0; j < sampled.Height(); ++j) {
        const TColor32* in = sampled.ScanLine(j);
        TColor32* row = out.ScanLine(j);
        // With no held mask and no strokes, the rule works on the sampled pixels directly, as for
        // the full picture.
        if (coverage == nullptr && !painted) {
            if (showMask) {
                rule.MaskRow(in, row, width);
            } else {
                rule.RenderRow(in, row, nullptr, width);
            }
            continue;
        }
        // The held mask and the brush are picture-sized, so they are read at the picture row and
        // column this output pixel shows.
        const std::int32_t y = sampling.Rows[static_cast<std::size_t>(j)];
        const TColor32* held = coverage != nullptr ? coverage->ScanLine(y) : nullptr;
        for (std::size_t i = 0; i < width; ++i) {
            const std::int32_t x = sampling.Columns[i];
            // Coverage is the blue channel of the held mask; without one, a kept pixel counts 255
            // and any other 0.
            std::uint32_t c = held != nullptr ? BlueOf(held[x]) : (rule.Keeps(in[i]) ? 255u : 0u);
            if (painted) {
                c = brush->Over(x, y, c);
            }
            // BlendPixel returns the pixel unchanged at c = 255. At c = 0 and full strength, w =
            // 255 × 100 = 25500, so each channel becomes (level × 25500 + 12750) / 25500, which is
            // exactly the grey level.
            row[i] = showMask ? GreyPixel(c, 255u)
                              : BlendPixel(in[i], c, options.Grey, options.Strength);
        }
    }
    out.Changed();
}

} // namespace tintavo
