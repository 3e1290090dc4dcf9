#include "engine/formats/RowSource.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/ReaderSupport.h"

#include <algorithm>
#include <utility>

namespace tintavo::detail {

namespace {

// ---- The whole picture, read first ------------------------------------------------------

class WholeRowSource final : public RowSource {
public:
    WholeRowSource(std::span<const std::uint8_t> bytes, const PictureReadOptions& options) {
        PictureReadOptions mine = options;
        mine.Metadata = &metadata_;
        ReadPictureBytes(picture_, bytes, mine);
        if (options.Metadata != nullptr) {
            *options.Metadata = metadata_;
        }
        width_ = picture_.Width();
        height_ = picture_.Height();
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        std::copy_n(picture_.ScanLine(next_), static_cast<std::size_t>(count) * width_, rows);
        next_ += count;
    }

private:
    TBitmap32 picture_;
    std::int32_t next_ = 0;
};

// ---- A JPEG decoded row by row ----------------------------------------------------------

// The reader's decoder, with where the stream stands in the picture.
struct StreamDecoder {
    std::unique_ptr<JpegDecoder> jpeg;
    JSAMPARRAY scratch = nullptr;
    bool started = false;
    bool more = false;
};

// Calls into libjpeg; see JpegTrap.h for why it looks like this. Decodes `count` rows; `*done`
// counts the rows delivered, so that the caller knows which ones the data never reached (a
// file that ends early gives them as white).
bool JpegDecodeRows(StreamDecoder* decoder, TColor32* rows, JDIMENSION count, JDIMENSION* done) {
    if (setjmp(decoder->jpeg->trap.jump) != 0) {
        return false;
    }
    jpeg_decompress_struct& info = decoder->jpeg->info;
    if (!decoder->started) {
        decoder->scratch = JpegStart(*decoder->jpeg);
        decoder->started = true;
        decoder->more = true;
    }
    const JDIMENSION width = info.output_width;
    for (JDIMENSION i = 0; i < count && decoder->more; ++i) {
        TColor32* row = rows + static_cast<std::size_t>(i) * width;
        if (!JpegReadRow(*decoder->jpeg, decoder->scratch, row)) {
            decoder->more = false;
            break;
        }
        *done = i + 1;
    }
    if (decoder->more && info.output_scanline == info.output_height) {
        jpeg_finish_decompress(&info);
        decoder->more = false;
    }
    return true;
}

class JpegRowSource final : public RowSource {
public:
    // Takes the decoder with its header read and checked.
    JpegRowSource(std::vector<std::uint8_t> bytes, std::unique_ptr<JpegDecoder> decoder,
                  PictureMetadata metadata)
        : bytes_(std::move(bytes)) {
        decoder_.jpeg = std::move(decoder);
        metadata_ = std::move(metadata);
        width_ = static_cast<std::int32_t>(decoder_.jpeg->info.output_width);
        height_ = static_cast<std::int32_t>(decoder_.jpeg->info.output_height);
    }
    ~JpegRowSource() override { jpeg_destroy_decompress(&decoder_.jpeg->info); }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        JDIMENSION done = 0;
        if (decoder_.more || !decoder_.started) {
            if (!JpegDecodeRows(&decoder_, rows, static_cast<JDIMENSION>(count), &done)) {
                throw EngineError(decoder_.jpeg->trap.message);
            }
        }
        // Rows the decoder never delivered stay as the blank picture they were drawn over.
        std::fill(rows + static_cast<std::size_t>(done) * width_,
                  rows + static_cast<std::size_t>(count) * width_, MaskKept);
    }

private:
    std::vector<std::uint8_t> bytes_; // the source libjpeg reads from
    StreamDecoder decoder_;
};

} // namespace

std::unique_ptr<RowSource> OpenJpegRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options) {
    std::unique_ptr<JpegDecoder> decoder = MakeJpegDecoder();
    JpegDecoderGuard guard{decoder.get()};
    PictureMetadata metadata = OpenJpeg(*decoder, bytes, options);
    if (options.AutoOrient && metadata.Orientation != 1) {
        // Turned by a quarter, rows cannot be streamed: the reader turns the whole picture.
        return nullptr;
    }
    jpeg_decompress_struct& info = decoder->info;
    const std::uint64_t pixels = CheckJpegClaims(info, bytes.size(), options);
    const std::uint64_t bands = HeldBandBytes(info.output_width, info.output_height, options);
    RequireMemory(SaturatingPlus(SaturatingTimes(pixels, options.HeldBytesPerPixel),
                                 SaturatingPlus(JpegDecoderBytes(info), bands)));
    if (options.Metadata != nullptr) {
        *options.Metadata = metadata;
    }
    guard.decoder = nullptr;
    return std::make_unique<JpegRowSource>(std::move(bytes), std::move(decoder),
                                           std::move(metadata));
}

std::unique_ptr<RowSource> OpenWholeRows(std::span<const std::uint8_t> bytes,
                                         const PictureReadOptions& options) {
    return std::make_unique<WholeRowSource>(bytes, options);
}

} // namespace tintavo::detail
