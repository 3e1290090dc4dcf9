/*
 * Turns a picked point into a pixel of the picture at hand, raising PickOutside, with a message
 * naming the point and the size, when it falls off a picture. A point picked on a picture of
 * another size is checked against that one first, then scaled by multiplying before dividing.
 */
#include "engine/selection/PickedPixel.h"

#include <string>

namespace tintavo {

namespace {

// Zero-based and exclusive of the size, so a side of 0 or less holds no point.
bool Within(std::int64_t x, std::int64_t y, PickedOn size) {
    return x >= 0 && y >= 0 && x < size.Width && y < size.Height;
}

std::string OutsideText(PickedPoint point, PickedOn size, bool onAnother) {
    return std::to_string(point.X) + "," + std::to_string(point.Y) + " lies outside the " +
           (onAnother ? "picture it was picked on (" : "picture (") + std::to_string(size.Width) +
           " x " + std::to_string(size.Height) + ")";
}

} // namespace

PickOutside::PickOutside(PickedPoint point, PickedOn size, bool onAnother)
    : EngineError(OutsideText(point, size, onAnother)), Point(point), Size(size),
      OnAnother(onAnother) {}

PickedPoint PixelOfPick(PickedPoint point, const std::optional<PickedOn>& pickedOn,
                        std::int32_t width, std::int32_t height) {
    const PickedOn picture{width, height};
    if (!pickedOn) {
        if (!Within(point.X, point.Y, picture)) {
            throw PickOutside(point, picture, false);
        }
        return point;
    }
    if (!Within(point.X, point.Y, *pickedOn)) {
        throw PickOutside(point, *pickedOn, true);
    }
    // Below the picked-on side, so below this one: x * to / from < to, and never below zero.
    const auto scale = [](std::int32_t at, std::int32_t from, std::int32_t to) {
        // The earlier check makes from at least 1; column 3 of a 4-wide pick on a 10-wide picture
        // gives 30 / 4 = 7.
        return static_cast<std::int64_t>(at) * to / from;
    };
    const std::int64_t x = scale(point.X, pickedOn->Width, width);
    const std::int64_t y = scale(point.Y, pickedOn->Height, height);
    if (!Within(x, y, picture)) {
        // Only a picture without pixels: no point lies on it.
        throw PickOutside({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, picture,
                          false);
    }
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

} // namespace tintavo
