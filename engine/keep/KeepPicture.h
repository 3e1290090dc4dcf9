#pragma once

// The colour keep of one picture, from its rows to the result's and the mask's sinks, told by a
// description in plain values (KeepRequest): which way the picture goes (the render pass's
// stream, the picked colours read ahead, the refined edge in bands, the connected pieces over
// runs, or the whole mask with the subject) is chosen here, in one place, from that description.
// The window's session and tintavo-cli compose the same selection, so both give the same pixels.

#include "engine/formats/RowSink.h"
#include "engine/formats/RowSource.h"
#include "engine/mask/ObjectModel.h"
#include "engine/mask/SubjectModel.h"
#include "engine/selection/PickedPixel.h"
#include "engine/selection/Selection.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tintavo {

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
    std::vector<PickedPoint> Picks;
    // The picture the picks were chosen on: on another size they are scaled to it (PixelOfPick).
    std::optional<PickedOn> PickSize;
    // Clean the hard mask of specks and small holes before anything follows from it.
    bool Filter = false;
    // The Subject region with the object under Picks (and not under Excludes) in the subject's
    // place, found by ObjectFinder (not owned, set once the model is loaded); the picks are then
    // no seeds. Excludes are scaled as Picks are.
    bool Object = false;
    std::vector<PickedPoint> Excludes;
    const ObjectModel* ObjectFinder = nullptr;
};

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
// rows to `mask` when given. The Subject region runs `subject` on the picture (the object
// region, the request's ObjectFinder). Raises PickOutside (PixelOfPick) for a pick or an exclude
// outside the picture before any row is read, EngineError when the picture cannot be decoded, the
// Subject region has no model or the model fails on the picture, and what a sink raises.
void KeepPicture(RowSource& source, const KeepRequest& request, RowSink& render, RowSink* mask,
                 const SubjectModel* subject = nullptr);

} // namespace tintavo
