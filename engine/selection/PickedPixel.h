#pragma once

// A point picked on a picture, as the pixel of the picture being worked on: the one place where
// a pick becomes a pixel, for the command line, recipes and the window alike, so that no point
// reaches a picture's rows before it is known to lie on them.

#include "engine/core/EngineError.h"

#include <cstdint>
#include <optional>

namespace tintavo {

// A point picked: its column and row, from 0.
struct PickedPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const PickedPoint&) const = default;
};

// The size of a picture in pixels.
struct PickedOn {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// A point that is no pixel of the picture. Picked on another picture, it lies outside that one
// (OnAnother, with that picture's size); else it lies outside the picture itself (its size).
class PickOutside : public EngineError {
public:
    PickOutside(PickedPoint point, PickedOn size, bool onAnother);

    PickedPoint Point;
    PickedOn Size;
    bool OnAnother = false;
    bool Excluded = false; // a point given off the object rather than picked
};

// The pixel of a `width` x `height` picture that `point` stands for. Picked on another picture
// (`pickedOn`), its column and row are scaled to this picture's, as whole numbers in 64 bits
// rounded down, so that it keeps its place relative to the sides; else it is the point itself.
// Raises PickOutside for a point outside the picture it was picked on, and for a pixel that
// would lie outside this one (below zero or past a side): a pixel returned is always on it.
PickedPoint PixelOfPick(PickedPoint point, const std::optional<PickedOn>& pickedOn,
                        std::int32_t width, std::int32_t height);

} // namespace tintavo
