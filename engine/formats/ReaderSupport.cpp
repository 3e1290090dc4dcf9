/*
 * Gives the format readers their shared checks and last steps. Both size checks first reject bad
 * sides through CheckSides, then add the bitmap or per-pixel bytes, the library's `readerBytes`
 * and the caller's bands with saturating arithmetic, so an overflowing claim becomes a huge
 * request that RequireMemory refuses. CompositeOverWhite flattens straight alpha, and FinishRead
 * runs last: it turns the bitmap upright, then hands over the metadata.
 */
#include "engine/formats/ReaderSupport.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/formats/JpegDecoding.h"

#include <algorithm>
#include <climits>

namespace tintavo::detail {

namespace {

// A size a header claims: some pixels, no more than allowed, each side a bitmap can have.
void CheckSides(std::int64_t width, std::int64_t height, const PictureReadOptions& options) {
    if (width <= 0 || height <= 0) {
        throw EngineError("The picture's header gives no valid size");
    }
    CheckPixelCount(width, height, options);
    // Sides past INT32_MAX raise the same refusal as a failed allocation, since a bitmap side
    // cannot hold them.
    if (width > INT32_MAX || height > INT32_MAX) {
        throw EngineError("Can't allocate the DIB handle");
    }
}

} // namespace

std::uint64_t HeldBandBytes(std::int64_t width, std::int64_t height,
                            const PictureReadOptions& options) {
    std::uint64_t perColumn = options.HeldBytesPerColumn;
    // For a picture shorter than HeldColumnRows, the per-column bytes scale down by height: 128
    // bytes for 64 rows with height 16 gives 128 / 64 * 16 = 32.
    if (height > 0 && options.HeldColumnRows > height) {
        perColumn = perColumn / static_cast<std::uint64_t>(options.HeldColumnRows) *
                    static_cast<std::uint64_t>(height);
    }
    return SaturatingTimes(static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)), perColumn);
}

void CheckClaimedSize(const TBitmap32& bitmap, std::int64_t width, std::int64_t height,
                      std::uint64_t readerBytes, int orientation,
                      const PictureReadOptions& options) {
    CheckSides(width, height, options);
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    std::uint64_t perPixel = SaturatingPlus(sizeof(TColor32), options.HeldBytesPerPixel);
    // Orientations 5 to 8 swap the sides, so the turn needs a second copy of the pixels.
    if (orientation >= 5 && orientation <= 8) {
        perPixel = SaturatingPlus(perPixel, sizeof(TColor32));
    }
    // The caller's bands run along the upright rows.
    const bool turned = orientation >= 5 && orientation <= 8;
    // When turned, the upright rows run along the stored height, so the sides are swapped here.
    const std::uint64_t bands =
        turned ? HeldBandBytes(height, width, options) : HeldBandBytes(width, height, options);
    const std::uint64_t needed =
        SaturatingPlus(SaturatingTimes(pixels, perPixel), SaturatingPlus(readerBytes, bands));
    // Pixels the bitmap already holds are counted as reusable; when they cover the need, nothing
    // more is asked for.
    const std::uint64_t held = bitmap.PixelCount() * sizeof(TColor32);
    RequireMemory(needed > held ? needed - held : 0);
}

void CheckStreamedSize(std::int64_t width, std::int64_t height, std::uint64_t readerBytes,
                       const PictureReadOptions& options) {
    CheckSides(width, height, options);
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const std::uint64_t bands = HeldBandBytes(width, height, options);
    RequireMemory(SaturatingPlus(SaturatingTimes(pixels, options.HeldBytesPerPixel),
                                 SaturatingPlus(readerBytes, bands)));
}

void CompositeOverWhite(std::span<TColor32> pixels) {
    for (TColor32& pixel : pixels) {
        // Alpha sits in the top byte; opaque pixels are left as they are.
        const std::uint32_t a = pixel >> 24;
        if (a != 255u) {
            pixel = OpaqueOverWhite(RedOf(pixel), GreenOf(pixel), BlueOf(pixel), a);
        }
    }
}

void FinishRead(TBitmap32& bitmap, int orientation, PictureMetadata metadata,
                const PictureReadOptions& options) {
    OrientUpright(bitmap, orientation);
    // Orientation 1 is stored upright; 2 to 8 mirror or turn it.
    if (orientation >= 2 && orientation <= 8) {
        metadata.TurnedUpright = true;
    }
    // The metadata is moved out only when the caller supplied somewhere to put it.
    if (options.Metadata != nullptr) {
        *options.Metadata = std::move(metadata);
    }
}

} // namespace tintavo::detail
