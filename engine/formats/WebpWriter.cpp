/*
 * Encodes a whole TBitmap32 as a WebP file in memory. MakeConfig builds validated libwebp
 * settings. Encode imports the pixels into a WebPPicture and encodes it through a memory writer.
 * When there is an ICC profile, EXIF or XMP to carry, WithMetadata then rebuilds the result with
 * libwebpmux, adding those chunks. Failures raise EngineError, and the custom deleters release
 * libwebp's buffers on every path.
 */
#include "engine/formats/WebpWriter.h"

#include "engine/core/EngineError.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>

namespace tintavo {

namespace {

struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};
struct MuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

void AddChunk(WebPMux* mux, const char* fourcc, const std::uint8_t* bytes, std::size_t size) {
    const WebPData data{bytes, size};
    // The final 0 means the mux keeps its own copy of the chunk bytes.
    if (WebPMuxSetChunk(mux, fourcc, &data, 0) != WEBP_MUX_OK) {
        throw EngineError(std::string("Cannot add the ") + fourcc + " chunk to the WebP file");
    }
}

// The encoder's settings for the quality or lossless coding asked for.
WebPConfig MakeConfig(bool lossless, int quality) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        throw EngineError("Cannot start the WebP encoder");
    }
    config.lossless = lossless ? 1 : 0;
    // Lossless, the quality is the effort: libwebp's own default.
    config.quality = lossless ? 75.0f : static_cast<float>(quality);
    // Lets libwebp use extra threads while encoding.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) {
        throw EngineError("The WebP settings are out of range");
    }
    return config;
}

// The encoded bitstream with the profile, EXIF and XMP chunks added.
std::vector<std::uint8_t> WithMetadata(const WebPMemoryWriter& writer,
                                       const ExportMetadata& metadata) {
    const WebPData bitstream{writer.mem, writer.size};
    // The 0 makes the mux refer to the writer's bytes rather than copy them, so the writer must
    // outlive it.
    const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&bitstream, 0));
    if (!mux) {
        throw EngineError("Cannot add metadata to the WebP file");
    }
    if (!metadata.Icc.empty()) {
        AddChunk(mux.get(), "ICCP", metadata.Icc.data(), metadata.Icc.size());
    }
    // The first six bytes, the block name that the WebP reader prepends, are left out of the
    // chunk; a block of six bytes or fewer carries nothing.
    if (metadata.Exif.size() > 6) {
        AddChunk(mux.get(), "EXIF", metadata.Exif.data() + 6, metadata.Exif.size() - 6);
    }
    if (!metadata.Xmp.empty()) {
        AddChunk(mux.get(), "XMP ", metadata.Xmp.data(), metadata.Xmp.size());
    }
    WebPData assembled{nullptr, 0};
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        throw EngineError("Cannot add metadata to the WebP file");
    }
    // The assembled buffer is libwebp's, so it is copied out and then freed with WebPDataClear.
    std::vector<std::uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

} // namespace

// The size check comes first, so an oversized picture fails before any buffers are made.
std::vector<std::uint8_t> WebpRowEncoder::Encode(const TBitmap32& picture) {
    if (picture.Width() > WEBP_MAX_DIMENSION || picture.Height() > WEBP_MAX_DIMENSION) {
        throw EngineError("The picture is too large for a WebP file (at most " +
                          std::to_string(WEBP_MAX_DIMENSION) + " pixels a side)");
    }
    WebPConfig config = MakeConfig(settings_.Lossless, settings_.Quality);
    WebPPicture raw;
    if (!WebPPictureInit(&raw)) {
        throw EngineError("Cannot start the WebP encoder");
    }
    // raw is on the stack; the deleter only frees the buffers libwebp allocated inside it.
    const std::unique_ptr<WebPPicture, PictureFree> owned(&raw);
    // Lossless coding works on ARGB, while lossy coding has the import convert to YUV.
    raw.use_argb = settings_.Lossless ? 1 : 0;
    raw.width = picture.Width();
    raw.height = picture.Height();
    // The buffer's bytes are blue, green, red and an alpha that is dropped.
    if (!WebPPictureImportBGRX(&raw, reinterpret_cast<const std::uint8_t*>(picture.Bits()),
                               picture.Width() * 4)) {
        throw EngineError("Can't allocate the DIB handle");
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    raw.writer = WebPMemoryWrite;
    raw.custom_ptr = &writer;
    const int encoded = WebPEncode(&config, &raw);
    // Wrapped before the failure check, so the writer's buffer is freed even when encoding fails.
    const std::unique_ptr<WebPMemoryWriter, WriterClear> stream(&writer);
    if (!encoded) {
        throw EngineError("Cannot encode the picture as WebP (libwebp error " +
                          std::to_string(raw.error_code) + ")");
    }
    const ExportMetadata& metadata = settings_.Metadata;
    // These tests match the ones in WithMetadata: with nothing to add, the mux pass is skipped and
    // the writer's bytes are copied out directly.
    if (metadata.Icc.empty() && metadata.Exif.size() <= 6 && metadata.Xmp.empty()) {
        return {writer.mem, writer.mem + writer.size};
    }
    return WithMetadata(writer, metadata);
}

} // namespace tintavo
