#pragma once

#include "engine/formats/ExportOptions.h"
#include "engine/formats/RowSink.h"
#include "engine/formats/WholePicture.h"

#include <cstdio>
#include <memory>

namespace tintavo {

// Writes an AVIF through libheif's AV1 encoder at the settings' quality: 8 bits, opaque, the
// encoder's own chroma subsampling; or lossless: 4:4:4 with the identity matrix (the RGB
// values coded as they are, as GBR planes), which decodes to the exact pixels. The metadata's ICC
// profile goes into the colour box (colr "prof"), its EXIF and XMP into metadata items of the
// picture. The whole picture is gathered before it is encoded. Raises EngineError when this libheif
// has no AV1 encoder, or encoding or writing fails.
class AvifRowEncoder final : public detail::WholePictureSink {
public:
    AvifRowEncoder(std::FILE* file, ExportOptions settings)
        : WholePictureSink(file, 28), settings_(std::move(settings)) {}

private:
    std::vector<std::uint8_t> Encode(const TBitmap32& picture) override;

    ExportOptions settings_;
};

// True when libheif can encode AV1 here (false when HEIF support is not installed).
bool CanWriteAvif();

// An AvifRowEncoder made by the HEIF module. Raises ModuleMissing when it is not installed.
std::unique_ptr<RowSink> MakeAvifEncoder(std::FILE* file, const ExportOptions& settings);

} // namespace tintavo
