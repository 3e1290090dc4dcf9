#pragma once

// The colour keep of one picture, from its rows to the result's and the mask's sinks, told by a
// description in plain values (KeepRequest): which way the picture goes (the render pass's
// stream, the picked colours read ahead, the refined edge in bands, the connected pieces over
// runs, or the whole mask with the subject) is chosen here, in one place, from that description.
// The window's session and tintavo-cli compose the same selection, so both give the same pixels.

#include "engine/core/EngineError.h"
#include "engine/formats/RowSink.h"
#include "engine/formats/RowSource.h"
#include "engine/mask/SubjectModel.h"
#include "engine/selection/Selection.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tintavo {

// A pixel of the picture as read (turned upright unless read as stored).
struct PickPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// The size of a picture in pixels.
struct PictureSize {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// The default selection with no colour in it: the colours given fill it.
inline SelectionOptions WithoutColours() {
    SelectionOptions options;
    options.Colours.clear();
    return options;
}

// What to keep of a picture.
struct KeepRequest {
    // The colours given (none: the union of the picked ones, or the default Central Color when
    // there are none either), the model's tolerances, the soft edge, the grey and strength, the
    // region (its seeds come from Picks), the refined edge.
    SelectionOptions Selection = WithoutColours();
    // Points whose colours are kept too, once the picture is read; they seed the regions.
    std::vector<PickPoint> Picks;
    // The picture the picks were chosen on: on another size they are scaled to it.
    std::optional<PictureSize> PickSize;
    // Clean the hard mask of specks and small holes before anything follows from it.
    bool Filter = false;
};

// A pick that lies outside the picture read, before any row is written.
class PickOutside : public EngineError {
public:
    PickOutside(PickPoint point, PictureSize picture);
    PickPoint Point;
    PictureSize Picture;
};

// The picks on a picture of this size: as given, or scaled from the picture they were chosen on
// (a point keeps its place relative to the picture's sides).
std::vector<PickPoint> PicksOn(const std::vector<PickPoint>& picks,
                               const std::optional<PictureSize>& chosenOn, std::int32_t width,
                               std::int32_t height);

// The selection asked for, with the colours given and then `picked` (the colours found at the
// picks) as its colours (the default Central Color when there are none), and the picks as its
// regions' seeds.
SelectionOptions SelectionOf(const KeepRequest& request,
                             const std::vector<CentralColor>& picked = {});

// True when the request asks for more than the written render (the RGB box around one colour,
// hard edge, average grey at full strength): then the picture goes through the selection's own
// paths instead of the render pass's stream.
bool KeepsSelection(const KeepRequest& request);

// What KeepPicture holds per pixel beside the stream (PictureReadOptions::HeldBytesPerPixel).
std::uint64_t HeldBytesPerPixel(const KeepRequest& request);

// True when KeepPicture's mask holds coverage (an 8-bit grey) rather than black and white.
bool KeepsSoftMask(const KeepRequest& request);

// Renders the source's picture as the request asks: the rendered rows to `render`, the mask's
// rows to `mask` when given. The Subject region runs `subject` on the picture. Raises
// PickOutside for a pick outside the picture before any row is written, EngineError when the
// picture cannot be decoded, the Subject region has no model or the model fails on the picture,
// and what a sink raises.
void KeepPicture(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask,
                 const SubjectModel* subject = nullptr);

} // namespace tintavo
