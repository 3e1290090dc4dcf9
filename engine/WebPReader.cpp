// WebP through libwebp: lossy, lossless, with or without alpha; an animation gives its first
// frame as it shows on the canvas (libwebpdemux).

#include "engine/EngineError.h"
#include "engine/ReaderSupport.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

namespace tintavo::detail {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::string StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "Can't allocate the DIB handle";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "WebP: the file ends early";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "WebP: unsupported feature";
    default:
        return "WebP: the file is damaged (status " + std::to_string(static_cast<int>(status)) +
               ")";
    }
}

// The ICC profile and EXIF block the container carries; the orientation from the EXIF.
JpegMetadata WebPMetadata(const WebPData& data) {
    JpegMetadata metadata;
    // A container the demuxer cannot parse gives empty metadata rather than an error, so a picture
    // with damaged metadata chunks can still decode.
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) {
        return metadata;
    }
    WebPChunkIterator chunk;
    // Index 1 asks for the first chunk with that name; a zero return means the file has none and
    // the field stays empty.
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk) != 0) {
        metadata.Icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk) != 0) {
        // Writers differ: some start the chunk with the block's name, most with the TIFF
        // structure alone.
        const std::span<const std::uint8_t> stored(chunk.chunk.bytes, chunk.chunk.size);
        const bool named = stored.size() >= 6 && std::memcmp(stored.data(), "Exif\0\0", 6) == 0;
        metadata.Exif.reserve(stored.size() + 6);
        // Either way, metadata.Exif ends up starting with the six-byte "Exif\0\0" name followed by
        // the TIFF structure, so readers of it see one layout.
        if (!named) {
            for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'}) {
                metadata.Exif.push_back(static_cast<std::uint8_t>(c));
            }
        }
        metadata.Exif.insert(metadata.Exif.end(), stored.begin(), stored.end());
        metadata.Orientation = ExifOrientation(metadata.Exif);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return metadata;
}

void DecodeStill(TBitmap32& bitmap, const WebPData& data, WebPDecoderConfig& config) {
    // The decoder writes straight into the bitmap's own pixels, so the bitmap must already have
    // the features' width and height; the stride is one row of 4-byte pixels.
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(bitmap.Bits());
    config.output.u.RGBA.stride = bitmap.Width() * static_cast<int>(sizeof(TColor32));
    config.output.u.RGBA.size = bitmap.PixelCount() * sizeof(TColor32);
    config.options.use_threads = 1;
    const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
    // Called on success and failure alike, so anything the decoder allocated for itself is
    // released before a throw.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        throw EngineError(StatusText(status));
    }
}

void DecodeFirstFrame(TBitmap32& bitmap, const WebPData& data) {
    WebPAnimDecoderOptions animOptions;
    if (WebPAnimDecoderOptionsInit(&animOptions) == 0) {
        throw EngineError("WebP: the decoder cannot start");
    }
    animOptions.color_mode = MODE_BGRA;
    animOptions.use_threads = 1;
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &animOptions));
    WebPAnimInfo info;
    // The canvas must match the size the bitmap was resized to, because the copy below takes
    // exactly width × height pixels from it.
    if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 ||
        static_cast<std::int64_t>(info.canvas_width) != bitmap.Width() ||
        static_cast<std::int64_t>(info.canvas_height) != bitmap.Height()) {
        throw EngineError("WebP: the animation is damaged");
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The canvas holds the first frame composited as it shows and belongs to the decoder, so it is
    // copied out before the decoder is deleted at the end of this function.
    if (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) {
        throw EngineError("WebP: the animation's first frame is damaged");
    }
    std::memcpy(bitmap.Bits(), canvas, bitmap.PixelCount() * sizeof(TColor32));
}

} // namespace

void ReadWebP(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options) {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        throw EngineError("WebP: the decoder cannot start");
    }
    // Fills config.input, which DecodeStill reuses, so the header is parsed only once.
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
    if (status != VP8_STATUS_OK) {
        throw EngineError(StatusText(status));
    }
    const WebPData data{bytes.data(), bytes.size()};
    JpegMetadata metadata = WebPMetadata(data);
    const WebPBitstreamFeatures& features = config.input;
    // With AutoOrient off, 1 stands for the picture as stored, whatever the EXIF says.
    const int orientation = options.AutoOrient ? metadata.Orientation : 1;
    // Lossless pictures and animations hold a whole picture of their own while decoding (an
    // animation two canvases); lossy ones a few rows, and an alpha plane.
    const auto pixels =
        static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    // Bytes claimed per pixel: 8 for an animation (two 4-byte canvases), 4 for lossless (format
    // 2), 1 for lossy; a 1000 × 1000 lossless picture claims 4,000,000 bytes.
    const std::uint64_t perPixel = features.has_animation != 0 ? 8 : features.format == 2 ? 4 : 1;
    CheckClaimedSize(bitmap, features.width, features.height, pixels * perPixel, orientation,
                     options);
    // Resized here, before either decoder writes into Bits().
    bitmap.Resize(features.width, features.height);
    if (features.has_animation != 0) {
        DecodeFirstFrame(bitmap, data);
    } else {
        DecodeStill(bitmap, data, config);
    }
    // Alpha is flattened onto white after decoding, so every path hands FinishRead opaque pixels.
    CompositeOverWhite(std::span<TColor32>(bitmap.Bits(), bitmap.PixelCount()));
    FinishRead(bitmap, orientation, std::move(metadata), options);
}

std::unique_ptr<RowSource> OpenWebPRows(std::vector<std::uint8_t>&, const PictureReadOptions&) {
    return nullptr;
}

} // namespace tintavo::detail
