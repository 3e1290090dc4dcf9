#pragma once

#include "engine/formats/ExportOptions.h"
#include "engine/formats/RowSink.h"
#include "engine/formats/WholePicture.h"

#include <cstdio>

namespace tintavo {

// Writes a WebP through libwebp: lossy at the settings' quality, or lossless; opaque (alpha is
// dropped). The metadata's ICC profile, EXIF (its TIFF structure) and XMP go into the extended
// file's ICCP, EXIF and XMP chunks through libwebpmux. The whole picture is gathered before it
// is encoded. Raises EngineError when encoding or writing fails.
class WebpRowEncoder final : public detail::WholePictureSink {
public:
    WebpRowEncoder(std::FILE* file, ExportOptions settings)
        : WholePictureSink(file, settings.Lossless ? 32 : 12), settings_(std::move(settings)) {}

private:
    std::vector<std::uint8_t> Encode(const TBitmap32& picture) override;

    ExportOptions settings_;
};

} // namespace tintavo
