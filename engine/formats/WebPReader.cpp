// WebP through libwebp: lossy, lossless, with or without alpha; an animation gives its first
// frame as it shows on the canvas (libwebpdemux).

#include "engine/core/EngineError.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/ReaderSupport.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tintavo::detail {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct IncrementalDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The decoder's picture in pages of its own, so that the rows the caller is done with can go
// back to the system while the rest decodes: the picture never stays whole, and nothing is left
// to give back at the end.
class PicturePages {
public:
    explicit PicturePages(std::size_t pixels) : size_(pixels * sizeof(TColor32)) {
        mapping_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            throw EngineError("Can't allocate the DIB handle");
        }
    }
    PicturePages(const PicturePages&) = delete;
    PicturePages& operator=(const PicturePages&) = delete;
    ~PicturePages() { munmap(mapping_, size_); }

    TColor32* get() const { return static_cast<TColor32*>(mapping_); }

    // Gives back the whole pages before byte `end`, from where the last call stopped.
    void GiveBackBefore(std::size_t end) {
        static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
        const std::size_t to = end / page * page;
        if (to > givenBack_) {
            madvise(static_cast<std::uint8_t*>(mapping_) + givenBack_, to - givenBack_,
                    MADV_DONTNEED);
            givenBack_ = to;
        }
    }

private:
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::size_t givenBack_ = 0;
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

// The ICC profile, EXIF block and XMP packet the container carries; the orientation from the
// EXIF.
PictureMetadata WebPMetadata(const WebPData& data) {
    PictureMetadata metadata;
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) {
        return metadata;
    }
    WebPChunkIterator chunk;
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
        if (!named) {
            for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'}) {
                metadata.Exif.push_back(static_cast<std::uint8_t>(c));
            }
        }
        metadata.Exif.insert(metadata.Exif.end(), stored.begin(), stored.end());
        metadata.Orientation = ExifOrientation(metadata.Exif);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux.get(), "XMP ", 1, &chunk) != 0) {
        metadata.Xmp.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return metadata;
}

void DecodeStill(TBitmap32& bitmap, const WebPData& data, WebPDecoderConfig& config) {
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(bitmap.Bits());
    config.output.u.RGBA.stride = bitmap.Width() * static_cast<int>(sizeof(TColor32));
    config.output.u.RGBA.size = bitmap.PixelCount() * sizeof(TColor32);
    config.options.use_threads = 1;
    const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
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
    if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 ||
        static_cast<std::int64_t>(info.canvas_width) != bitmap.Width() ||
        static_cast<std::int64_t>(info.canvas_height) != bitmap.Height()) {
        throw EngineError("WebP: the animation is damaged");
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) {
        throw EngineError("WebP: the animation's first frame is damaged");
    }
    std::memcpy(bitmap.Bits(), canvas, bitmap.PixelCount() * sizeof(TColor32));
}

std::uint32_t Little32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Refuses a lossy still picture whose data cannot code the size its header gives. Every macroblock
// of 16 x 16 pixels codes its luma mode kind and its chroma mode in the first partition, each a
// symbol of fixed odds that costs more than half a bit, so that partition holds at least a bit
// a macroblock; and it must be in the file. A lossless picture has no such floor: a plain one
// costs next to nothing.
void CheckLossyData(std::span<const std::uint8_t> bytes, std::int64_t width, std::int64_t height) {
    // The chunks after "RIFF", its size and "WEBP", each padded to an even size.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Little32(bytes.data() + at + 4);
        if (std::memcmp(bytes.data() + at, "VP8 ", 4) != 0) {
            if (size > bytes.size() - at - 8) {
                return;
            }
            at += 8 + size + (size & 1u);
            continue;
        }
        const std::span<const std::uint8_t> frame =
            bytes.subspan(at + 8, std::min<std::size_t>(size, bytes.size() - at - 8));
        if (frame.size() < 10) {
            return; // libwebp refuses it itself
        }
        // The frame tag: a key frame's first partition size in its upper 19 bits; the frame
        // header (start code and sides) follows it.
        const std::uint32_t tag = frame[0] | frame[1] << 8 | frame[2] << 16;
        const std::uint64_t firstPartition = tag >> 5;
        const auto macroblocks = static_cast<std::uint64_t>((width + 15) / 16) *
                                 static_cast<std::uint64_t>((height + 15) / 16);
        if (firstPartition > frame.size() - 10 || firstPartition * 8 < macroblocks) {
            throw EngineError("WebP: the file is too small for the size its header gives (" +
                              std::to_string(width) + " x " + std::to_string(height) + ")");
        }
        return;
    }
}

// Refuses a file shorter than its container says, as libwebp's whole decode does; its incremental
// decoder cannot tell, and may give every row of a file cut short.
void CheckContainerSize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        Little32(bytes.data() + 4) > bytes.size() - 8) {
        throw EngineError(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
    }
}

// The header read and checked: the features, the metadata, and what libwebp holds beside the
// picture while decoding.
struct WebPHeader {
    WebPDecoderConfig config;
    PictureMetadata metadata;
    std::uint64_t libraryBytes = 0;
};

void ReadHeader(WebPHeader& header, std::span<const std::uint8_t> bytes) {
    if (WebPInitDecoderConfig(&header.config) == 0) {
        throw EngineError("WebP: the decoder cannot start");
    }
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &header.config.input);
    if (status != VP8_STATUS_OK) {
        throw EngineError(StatusText(status));
    }
    header.metadata = WebPMetadata(WebPData{bytes.data(), bytes.size()});
    const WebPBitstreamFeatures& features = header.config.input;
    // Lossless pictures and animations hold a whole picture of their own while decoding (an
    // animation two canvases); lossy ones a few rows, and an alpha plane.
    const auto pixels =
        static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    const std::uint64_t perPixel = features.has_animation != 0 ? 8 : features.format == 2 ? 4 : 1;
    header.libraryBytes = SaturatingTimes(pixels, perPixel);
}

// A still picture decoded by libwebp's incremental decoder, fed the file a piece at a time so
// that the first rows are handed on while the rest decodes. The decoder writes into a picture
// of its own, whose rows are lent once they are complete.
class WebPRowSource final : public RowSource {
public:
    WebPRowSource(std::vector<std::uint8_t> bytes, WebPHeader& header)
        : bytes_(std::move(bytes)), config_(header.config) {
        width_ = config_.input.width;
        height_ = config_.input.height;
        metadata_ = std::move(header.metadata);
        const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
        picture_ = std::make_unique<PicturePages>(pixels);
        config_.output.colorspace = MODE_BGRA;
        config_.output.is_external_memory = 1;
        config_.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(picture_->get());
        config_.output.u.RGBA.stride = width_ * static_cast<int>(sizeof(TColor32));
        config_.output.u.RGBA.size = pixels * sizeof(TColor32);
        config_.options.use_threads = 1;
        decoder_.reset(WebPIDecode(nullptr, 0, &config_));
        if (!decoder_) {
            throw EngineError("WebP: the decoder cannot start");
        }
    }
    ~WebPRowSource() override {
        decoder_.reset();
        WebPFreeDecBuffer(&config_.output);
    }

    const TColor32* LendRows(std::int32_t count) override {
        // The last rows wait for the decoder's end as well: a file cut short may hold every row
        // and still fail, as the whole read fails it.
        const bool last = next_ + count == height_;
        while (decoded_ < next_ + count || (last && status_ != VP8_STATUS_OK)) {
            if (fed_ == bytes_.size()) {
                throw EngineError(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
            }
            fed_ = std::min(bytes_.size(), fed_ + Piece);
            status_ = WebPIUpdate(decoder_.get(), bytes_.data(), fed_);
            if (status_ != VP8_STATUS_OK && status_ != VP8_STATUS_SUSPENDED) {
                throw EngineError(StatusText(status_));
            }
            int lastRow = 0;
            if (WebPIDecGetRGB(decoder_.get(), &lastRow, nullptr, nullptr, nullptr) != nullptr) {
                decoded_ = std::max(decoded_, lastRow);
            }
        }
        TColor32* rows = picture_->get() + static_cast<std::size_t>(next_) * width_;
        if (config_.input.has_alpha != 0) { // else libwebp gives every pixel alpha 255
            CompositeOverWhite(std::span<TColor32>(rows, static_cast<std::size_t>(count) * width_));
        }
        next_ += count;
        return rows;
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        std::copy_n(LendRows(count), static_cast<std::size_t>(count) * width_, rows);
        GiveBackRows(count);
    }

    void GiveBackRows(std::int32_t count) override {
        givenBackRows_ += count;
        picture_->GiveBackBefore(static_cast<std::size_t>(givenBackRows_) * width_ *
                                 sizeof(TColor32));
    }

private:
    // Small enough that the first rows come soon, large enough that feeding costs nothing.
    static constexpr std::size_t Piece = 64 << 10;

    std::vector<std::uint8_t> bytes_;
    WebPDecoderConfig config_;
    std::unique_ptr<PicturePages> picture_;
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder_;
    std::size_t fed_ = 0;
    VP8StatusCode status_ = VP8_STATUS_SUSPENDED; // the decoder's last answer
    std::int32_t decoded_ = 0;
    std::int32_t next_ = 0;
    std::int32_t givenBackRows_ = 0; // on the thread that gives rows back
};

} // namespace

void ReadWebP(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options) {
    WebPHeader header;
    ReadHeader(header, bytes);
    WebPDecoderConfig& config = header.config;
    const WebPData data{bytes.data(), bytes.size()};
    const WebPBitstreamFeatures& features = config.input;
    const int orientation = options.AutoOrient ? header.metadata.Orientation : 1;
    CheckClaimedSize(bitmap, features.width, features.height, header.libraryBytes, orientation,
                     options);
    if (features.has_animation == 0) {
        CheckLossyData(bytes, features.width, features.height);
    }
    bitmap.Resize(features.width, features.height);
    if (features.has_animation != 0) {
        DecodeFirstFrame(bitmap, data);
    } else {
        DecodeStill(bitmap, data, config);
    }
    CompositeOverWhite(std::span<TColor32>(bitmap.Bits(), bitmap.PixelCount()));
    FinishRead(bitmap, orientation, std::move(header.metadata), options);
}

std::unique_ptr<RowSource> OpenWebPRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options) {
    WebPHeader header;
    ReadHeader(header, bytes);
    const WebPBitstreamFeatures& features = header.config.input;
    if (features.has_animation != 0 || (options.AutoOrient && header.metadata.Orientation != 1)) {
        return nullptr;
    }
    // The decoder's picture, and its own buffers.
    const auto pixels =
        static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    CheckStreamedSize(
        features.width, features.height,
        SaturatingPlus(SaturatingTimes(pixels, sizeof(TColor32)), header.libraryBytes), options);
    CheckLossyData(bytes, features.width, features.height);
    CheckContainerSize(bytes);
    if (options.Metadata != nullptr) {
        *options.Metadata = header.metadata;
    }
    return std::make_unique<WebPRowSource>(std::move(bytes), header);
}

} // namespace tintavo::detail
