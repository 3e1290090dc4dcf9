#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/formats/RowSink.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tintavo::detail {

// A sink for an encoder that needs the whole picture at once: the rows are gathered, then
// Encode makes the file's bytes, which Finish writes to the file. Start checks, before anything
// is allocated, that the picture and what the encoder takes beside it (`encoderBytesPerPixel`,
// measured on 20-megapixel photographs with some margin) fit in the memory the system can give.
class WholePictureSink : public RowSink {
public:
    WholePictureSink(std::FILE* file, std::uint64_t encoderBytesPerPixel)
        : file_(file), encoderBytesPerPixel_(encoderBytesPerPixel) {}

    void Start(std::int32_t width, std::int32_t height) final;
    void WriteRows(const TColor32* rows, std::int32_t count) final;
    void Finish() final;

protected:
    // The encoded file. Raises std::runtime_error (EngineError) when the encoder fails.
    virtual std::vector<std::uint8_t> Encode(const TBitmap32& picture) = 0;

private:
    std::FILE* file_;
    std::uint64_t encoderBytesPerPixel_;
    TBitmap32 picture_;
    std::int32_t rowsSeen_ = 0;
    bool started_ = false;
};

// The picture's red, green and blue, three bytes a pixel, rows one after the other.
std::vector<std::uint8_t> PackedRgb(const TBitmap32& picture);

} // namespace tintavo::detail
