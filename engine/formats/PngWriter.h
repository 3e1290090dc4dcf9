#pragma once

#include "engine/formats/ExportOptions.h"
#include "engine/formats/RowSink.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace tintavo {

enum class PngLayout {
    Rgb,      // 8-bit red, green and blue; alpha dropped
    Mask1Bit, // one bit a pixel: set for MaskKept (white), clear for anything else (black)
    Grey8,    // one byte a pixel, the blue channel: a coverage mask's level
};

// Writes a PNG as rows come: the rows are filtered as they are given, and deflated in bands on a
// few threads (libdeflate's fastest level), each band ending on a byte boundary of the one zlib
// stream, so the file is one ordinary PNG whatever the number of threads. The metadata's ICC
// profile goes into an iCCP chunk, its EXIF into eXIf and its XMP into an iTXt chunk, all before
// the pixels; without metadata the file holds the header, the pixels and the end alone. Raises
// std::runtime_error when writing fails.
class PngRowEncoder final : public RowSink {
public:
    PngRowEncoder(std::FILE* file, PngLayout layout, ExportMetadata metadata = {});
    ~PngRowEncoder() override;

    void Start(std::int32_t width, std::int32_t height) override;
    void WriteRows(const TColor32* rows, std::int32_t count) override;
    void Finish() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace tintavo
