/*
 * Gathers a picture's rows into one bitmap, hands it whole to the derived encoder's Encode, and
 * writes the bytes it returns to the file. Calls must come as Start once, WriteRows until every
 * row has arrived, then Finish; each checks that order and throws EngineError otherwise. PackedRgb
 * repacks a bitmap's colours as three bytes a pixel.
 */
#include "engine/formats/WholePicture.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace tintavo::detail {

void WholePictureSink::Start(std::int32_t width, std::int32_t height) {
    if (started_) {
        throw EngineError("The encoder has already started");
    }
    if (width <= 0 || height <= 0) {
        throw EngineError("Cannot encode an empty picture");
    }
    // Set before the memory check, so after a failed check a second Start still throws.
    started_ = true;
    // Worked in 64 bits: 4000 × 3000 at 12 encoder bytes asks for 12 million × (sizeof(TColor32) +
    // 12).
    RequireMemory(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                  (sizeof(TColor32) + encoderBytesPerPixel_));
    picture_.Resize(width, height);
}

void WholePictureSink::WriteRows(const TColor32* rows, std::int32_t count) {
    // count may not exceed the rows still missing, so the copy stays inside the bitmap.
    if (!started_ || count < 0 || count > picture_.Height() - rowsSeen_) {
        throw EngineError("The encoder cannot take these rows");
    }
    std::copy_n(rows, static_cast<std::size_t>(count) * static_cast<std::size_t>(picture_.Width()),
                picture_.ScanLine(rowsSeen_));
    rowsSeen_ += count;
}

void WholePictureSink::Finish() {
    if (!started_ || rowsSeen_ != picture_.Height()) {
        throw EngineError("The encoder has not had all its rows");
    }
    const std::vector<std::uint8_t> bytes = Encode(picture_);
    picture_.Resize(0, 0);
    // Empty output writes nothing; a short write throws with errno.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        throw WriteFailure(errno);
    }
}

std::vector<std::uint8_t> PackedRgb(const TBitmap32& picture) {
    std::vector<std::uint8_t> rgb(picture.PixelCount() * 3);
    const TColor32* in = picture.Bits();
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(RedOf(in[i]));
        rgb[3 * i + 1] = static_cast<std::uint8_t>(GreenOf(in[i]));
        rgb[3 * i + 2] = static_cast<std::uint8_t>(BlueOf(in[i]));
    }
    return rgb;
}

} // namespace tintavo::detail
