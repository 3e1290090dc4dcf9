// JPEG XL through libjxl: the first frame as shown (an animation's first frame, layers merged),
// turned upright by the codestream's orientation, decoded on libjxl's worker threads.

#include "engine/core/EngineError.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/ReaderSupport.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tintavo::detail {

namespace {

[[noreturn]] void Fail(const char* what) {
    throw EngineError(std::string("JPEG XL: ") + what);
}

bool IsSrgb(const JxlColorEncoding& encoding) {
    return encoding.color_space == JXL_COLOR_SPACE_RGB &&
           encoding.white_point == JXL_WHITE_POINT_D65 &&
           encoding.primaries == JXL_PRIMARIES_SRGB &&
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the decoded pixels: none when they are plain sRGB, the embedded profile when the
// file carries one, else the one libjxl writes for the colour space it declares.
std::vector<std::uint8_t> JxlProfile(const JxlDecoder* decoder) {
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding)) {
        return {};
    }
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0) {
        return {};
    }
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                       icc.size()) != JXL_DEC_SUCCESS) {
        return {};
    }
    return icc;
}

// The orientation the codestream stores, read from its header alone: once libjxl turns the
// picture it reports it as upright.
int StoredOrientation(std::span<const std::uint8_t> bytes) {
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlBasicInfo info{};
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        return 1;
    }
    // The input stays open (see OpenDecoder).
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
        return 1;
    }
    return info.orientation >= 1 && info.orientation <= 8 ? static_cast<int>(info.orientation) : 1;
}

// The contents of the metadata boxes the file holds before its picture: the EXIF block (named as
// a JPEG's is: the box starts with the offset of the TIFF header) and the XMP packet.
class MetadataBoxes {
public:
    // At a box: takes its contents when it is one of those kept.
    void Start(JxlDecoder* dec) {
        Finish(dec);
        JxlBoxType type{};
        if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) {
            return;
        }
        if (std::memcmp(type, "Exif", 4) == 0 && exif_.empty()) {
            target_ = &exif_;
        } else if (std::memcmp(type, "xml ", 4) == 0 && xmp_.empty()) {
            target_ = &xmp_;
        } else {
            return;
        }
        target_->resize(4096);
        taken_ = 0;
        Give(dec);
    }

    // The buffer is full: a larger one, up to a bound no metadata needs.
    bool Grow(JxlDecoder* dec) {
        if (target_ == nullptr) {
            return false;
        }
        Release(dec);
        if (target_->size() >= MaxBoxBytes) {
            target_->clear();
            target_ = nullptr;
            return false;
        }
        target_->resize(target_->size() * 2);
        Give(dec);
        return true;
    }

    // The box under way, if any, is complete.
    void Finish(JxlDecoder* dec) {
        if (target_ == nullptr) {
            return;
        }
        Release(dec);
        target_->resize(taken_);
        target_ = nullptr;
    }

    void TakeInto(PictureMetadata& metadata) {
        metadata.Xmp = std::move(xmp_);
        if (exif_.size() < 4) {
            return;
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(exif_[0]) << 24 |
                                     static_cast<std::uint64_t>(exif_[1]) << 16 |
                                     static_cast<std::uint64_t>(exif_[2]) << 8 | exif_[3];
        if (offset <= exif_.size() - 4) {
            metadata.Exif = {'E', 'x', 'i', 'f', 0, 0};
            metadata.Exif.insert(metadata.Exif.end(),
                                 exif_.begin() + 4 + static_cast<std::ptrdiff_t>(offset),
                                 exif_.end());
        }
    }

private:
    static constexpr std::size_t MaxBoxBytes = std::size_t{64} << 20;

    // Counts what libjxl wrote into the buffer last given.
    void Release(JxlDecoder* dec) {
        const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
        taken_ = target_->size() - left;
    }

    void Give(JxlDecoder* dec) {
        if (JxlDecoderSetBoxBuffer(dec, target_->data() + taken_, target_->size() - taken_) !=
            JXL_DEC_SUCCESS) {
            target_->clear();
            target_ = nullptr;
        }
    }

    std::vector<std::uint8_t> exif_;
    std::vector<std::uint8_t> xmp_;
    std::vector<std::uint8_t>* target_ = nullptr;
    std::size_t taken_ = 0; // bytes of the box already in target_
};

// `count` pixels of `format` from `in`, drawn over white and rounded to 8 bits.
void ConvertPixels(const std::uint8_t* in, const JxlPixelFormat& format, std::size_t count,
                   TColor32* out) {
    if (format.data_type == JXL_TYPE_UINT8 && format.num_channels == 3) {
        // The usual photograph, without a branch a sample.
        for (std::size_t i = 0; i < count; ++i, in += 3) {
            out[i] = 0xFF000000u | static_cast<TColor32>(in[0]) << 16 |
                     static_cast<TColor32>(in[1]) << 8 | in[2];
        }
        return;
    }
    const std::size_t channels = format.num_channels;
    const bool deep = format.data_type == JXL_TYPE_UINT16;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c[4] = {0, 0, 0, 255};
        for (std::size_t k = 0; k < channels; ++k) {
            if (deep) {
                std::uint16_t v = 0;
                std::memcpy(&v, in + (i * channels + k) * 2, 2);
                c[k] = Round16To8(v);
            } else {
                c[k] = in[i * channels + k];
            }
        }
        out[i] = OpaqueOverWhite(c[0], c[1], c[2], c[3]);
    }
}

void CopyPixels(TBitmap32& bitmap, const std::vector<std::uint8_t>& pixels,
                const JxlPixelFormat& format) {
    ConvertPixels(pixels.data(), format, bitmap.PixelCount(), bitmap.Bits());
}

// The decoder set up with its thread runner, the header read up to the colour encoding: what
// both the whole read and the rows share.
struct JxlOpened {
    JxlDecoderPtr decoder;
    JxlThreadParallelRunnerPtr runner;
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    PictureMetadata metadata;
    MetadataBoxes boxes;
};

// One step of the decoder, with the metadata boxes it passes taken in on the way.
JxlDecoderStatus ProcessInput(JxlOpened& opened) {
    JxlDecoder* dec = opened.decoder.get();
    while (true) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            opened.boxes.Finish(dec);
        }
        if (status == JXL_DEC_BOX) {
            opened.boxes.Start(dec);
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            if (!opened.boxes.Grow(dec)) {
                Fail("a metadata box is too large");
            }
        } else {
            return status;
        }
    }
}

// The pixels of a picture of `info`: the channels and sample type it is decoded to.
JxlPixelFormat PixelFormatFor(const JxlBasicInfo& info) {
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    format.num_channels = info.alpha_bits > 0 ? 4 : 3;
    format.data_type = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0
                           ? JXL_TYPE_UINT16
                           : JXL_TYPE_UINT8;
    return format;
}

std::uint64_t BytesPerPixel(const JxlPixelFormat& format) {
    return format.num_channels * (format.data_type == JXL_TYPE_UINT16 ? 2u : 1u);
}

// What a status the decoder should not have stopped at says of the file.
[[noreturn]] void FailAt(JxlDecoderStatus status) {
    switch (status) {
    case JXL_DEC_SUCCESS:
        Fail("the file holds no picture");
    default:
        // JXL_DEC_NEED_MORE_INPUT too: the whole file was given (the input is only left open,
        // see OpenDecoder), so a cut file and one whose sizes promise more than it holds are
        // damaged alike, as they were said to be when libjxl was told the input had ended.
        Fail("the file is damaged");
    }
}

// The first frame's pixels in `opened.format`, decoded whole on libjxl's threads.
std::vector<std::uint8_t> DecodeFirstFrame(JxlOpened& opened) {
    JxlDecoder* dec = opened.decoder.get();
    std::vector<std::uint8_t> pixels;
    while (true) {
        switch (const JxlDecoderStatus status = ProcessInput(opened)) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            if (JxlDecoderImageOutBufferSize(dec, &opened.format, &size) != JXL_DEC_SUCCESS) {
                Fail("the picture's layout is not supported");
            }
            pixels.resize(size);
            if (JxlDecoderSetImageOutBuffer(dec, &opened.format, pixels.data(), pixels.size()) !=
                JXL_DEC_SUCCESS) {
                Fail("the picture's layout is not supported");
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE:
            if (pixels.size() < static_cast<std::uint64_t>(opened.info.xsize) * opened.info.ysize *
                                    BytesPerPixel(opened.format)) {
                Fail("the picture could not be decoded");
            }
            return pixels;
        default:
            FailAt(status);
        }
    }
}

// A picture decoded whole on libjxl's threads, which keep both cores busy by themselves, into
// libjxl's own pixel layout when the source opens (the metadata boxes may come between the
// header and the pixels); each band is converted from it as it is asked for, so that no bitmap
// is held beside it. (libjxl's pixel callback would hand
// pieces on earlier, but costs more than the overlap would save when decoding takes every core.)
class JxlRowSource final : public RowSource {
public:
    JxlRowSource(std::vector<std::uint8_t> bytes, JxlOpened opened)
        : bytes_(std::move(bytes)), opened_(std::move(opened)) {
        width_ = static_cast<std::int32_t>(opened_.info.xsize);
        height_ = static_cast<std::int32_t>(opened_.info.ysize);
        pixels_ = DecodeFirstFrame(opened_);
        // Boxes after the picture are not waited for, as in the whole read.
        opened_.boxes.TakeInto(opened_.metadata);
        metadata_ = std::move(opened_.metadata);
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        const std::size_t rowBytes =
            static_cast<std::size_t>(width_) * BytesPerPixel(opened_.format);
        ConvertPixels(pixels_.data() + static_cast<std::size_t>(next_) * rowBytes, opened_.format,
                      static_cast<std::size_t>(count) * width_, rows);
        next_ += count;
    }

private:
    std::vector<std::uint8_t> bytes_; // what libjxl reads from
    JxlOpened opened_;
    std::vector<std::uint8_t> pixels_;
    std::int32_t next_ = 0;
};

// Sets the decoder up on libjxl's thread runner and reads the header up to the colour
// encoding, checking the size it claims: against the bitmap's when `whole`, else against what
// the rows hold.
JxlOpened OpenDecoder(std::span<const std::uint8_t> bytes, const TBitmap32* whole,
                      const PictureReadOptions& options) {
    JxlOpened opened;
    opened.decoder = JxlDecoderMake(nullptr);
    opened.runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!opened.decoder || !opened.runner) {
        throw EngineError("Can't allocate the DIB handle");
    }
    JxlDecoder* dec = opened.decoder.get();
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                           JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, opened.runner.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(dec, options.AutoOrient ? JXL_FALSE : JXL_TRUE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        Fail("the decoder cannot start");
    }
    // The input is whole, yet it is not closed: libjxl prints "missing input" on the terminal
    // when a closed input ends early, and says only JXL_DEC_NEED_MORE_INPUT when it is open.
    // Nothing waits for the input's end: the reads stop at the first frame.
    JxlBasicInfo& info = opened.info;
    while (true) {
        switch (const JxlDecoderStatus status = ProcessInput(opened)) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) {
                Fail("the header is damaged");
            }
            opened.format = PixelFormatFor(info);
            // libjxl gives the size and orientation as shown when it turns the picture.
            opened.metadata.Orientation =
                options.AutoOrient ? StoredOrientation(bytes) : static_cast<int>(info.orientation);
            // libjxl holds the frame as floats, a few channels of 4 bytes, while it decodes.
            const std::uint64_t count = static_cast<std::uint64_t>(info.xsize) * info.ysize;
            const std::uint64_t libraryBytes =
                SaturatingTimes(count, BytesPerPixel(opened.format) + 16);
            if (whole != nullptr) {
                CheckClaimedSize(*whole, info.xsize, info.ysize, libraryBytes, 1, options);
            } else {
                CheckStreamedSize(info.xsize, info.ysize, libraryBytes, options);
            }
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            opened.metadata.Icc = JxlProfile(dec);
            return opened;
        default:
            FailAt(status);
        }
    }
}

} // namespace

void ReadJpegXl(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                const PictureReadOptions& options) {
    JxlOpened opened = OpenDecoder(bytes, &bitmap, options);
    const JxlBasicInfo& info = opened.info;
    const JxlPixelFormat& format = opened.format;
    PictureMetadata& metadata = opened.metadata;
    const std::vector<std::uint8_t> pixels = DecodeFirstFrame(opened);
    bitmap.Resize(static_cast<std::int32_t>(info.xsize), static_cast<std::int32_t>(info.ysize));
    CopyPixels(bitmap, pixels, format);
    metadata.TurnedUpright = options.AutoOrient && metadata.Orientation != 1;
    // Boxes after the picture are not waited for: an animation's other frames would be decoded
    // first. The codestream's orientation is the one that counts.
    opened.boxes.TakeInto(metadata);
    // libjxl turned the picture already.
    FinishRead(bitmap, 1, std::move(metadata), options);
}

std::unique_ptr<RowSource> OpenJpegXlRows(std::vector<std::uint8_t>& bytes,
                                          const PictureReadOptions& options) {
    JxlOpened opened = OpenDecoder(bytes, nullptr, options);
    // libjxl turns the picture itself, as for the whole read.
    opened.metadata.TurnedUpright = options.AutoOrient && opened.metadata.Orientation != 1;
    // The vector's storage moves with it: libjxl's view of the bytes stays valid.
    auto rows = std::make_unique<JxlRowSource>(std::move(bytes), std::move(opened));
    if (options.Metadata != nullptr) {
        *options.Metadata = rows->Metadata();
    }
    return rows;
}

} // namespace tintavo::detail
