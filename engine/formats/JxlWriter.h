#pragma once

#include "engine/formats/ExportOptions.h"
#include "engine/formats/RowSink.h"
#include "engine/formats/WholePicture.h"

#include <cstdio>
#include <memory>

namespace tintavo {

// Writes a JPEG XL through libjxl: lossy at the distance the settings' quality gives (as
// libjxl's own encoder tool maps it: 90 gives 1.0), or lossless; 8 bits, opaque. The
// metadata's ICC profile is the file's colour encoding (sRGB without one); its EXIF and XMP go
// into Exif and xml boxes. The whole picture is gathered before it is encoded, on libjxl's own
// threads. Raises EngineError when encoding or writing fails.
class JxlRowEncoder final : public detail::WholePictureSink {
public:
    JxlRowEncoder(std::FILE* file, ExportOptions settings)
        : WholePictureSink(file, 56), settings_(std::move(settings)) {}

private:
    std::vector<std::uint8_t> Encode(const TBitmap32& picture) override;

    ExportOptions settings_;
};

// A JxlRowEncoder made by the JPEG XL module. Raises ModuleMissing when it is not installed.
std::unique_ptr<RowSink> MakeJxlEncoder(std::FILE* file, const ExportOptions& settings);

// The lossy distance of a quality, 1 to 100.
float JxlDistanceOfQuality(int quality);

} // namespace tintavo
