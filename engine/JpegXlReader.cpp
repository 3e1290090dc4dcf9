// JPEG XL through libjxl: the first frame as shown (an animation's first frame, layers merged),
// turned upright by the codestream's orientation, decoded on libjxl's worker threads.

#include "engine/EngineError.h"
#include "engine/ReaderSupport.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <cstring>
#include <string>
#include <vector>

namespace tintavo::detail {

namespace {

// Marked noreturn, so the switch cases in ReadJpegXl that end in Fail need no break.
[[noreturn]] void Fail(const char* what) {
    throw EngineError(std::string("JPEG XL: ") + what);
}

// All four fields must match: sRGB primaries with a linear transfer function are not sRGB, so
// their profile is kept.
bool IsSrgb(const JxlColorEncoding& encoding) {
    return encoding.color_space == JXL_COLOR_SPACE_RGB &&
           encoding.white_point == JXL_WHITE_POINT_D65 &&
           encoding.primaries == JXL_PRIMARIES_SRGB &&
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the decoded pixels: none when they are plain sRGB, the embedded profile when the
// file carries one, else the one libjxl writes for the colour space it declares.
std::vector<std::uint8_t> JxlProfile(const JxlDecoder* decoder) {
    // If the encoded form cannot be read, the ICC profile is tried instead.
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding)) {
        return {};
    }
    std::size_t size = 0;
    // A failed size query or an empty profile gives the same empty result as plain sRGB.
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0) {
        return {};
    }
    std::vector<std::uint8_t> icc(size);
    // A profile that cannot be fetched is dropped and the read goes on.
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                       icc.size()) != JXL_DEC_SUCCESS) {
        return {};
    }
    return icc;
}

// The orientation the codestream stores, read from its header alone: once libjxl turns the
// picture it reports it as upright.
int StoredOrientation(std::span<const std::uint8_t> bytes) {
    // A second decoder is used because the main one may be set to turn the picture. Any failure,
    // or a value outside 1 to 8, counts as upright (1).
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlBasicInfo info{};
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        return 1;
    }
    // With the input closed, a truncated header makes ProcessInput return something other than
    // BASIC_INFO, which gives 1.
    JxlDecoderCloseInput(decoder.get());
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
        return 1;
    }
    return info.orientation >= 1 && info.orientation <= 8 ? static_cast<int>(info.orientation) : 1;
}

// Samples are interleaved, 3 or 4 per pixel. A 16-bit sample at pixel i, channel k, starts at byte
// (i * channels + k) * 2; for example i = 2, k = 1 with 4 channels is byte 18. It is read in
// native order and rounded to 8 bits. Without alpha, c[3] stays 255.
void CopyPixels(TBitmap32& bitmap, const std::vector<std::uint8_t>& pixels,
                const JxlPixelFormat& format) {
    const std::size_t channels = format.num_channels;
    const bool deep = format.data_type == JXL_TYPE_UINT16;
    TColor32* out = bitmap.Bits();
    for (std::size_t i = 0; i < bitmap.PixelCount(); ++i) {
        std::uint32_t c[4] = {0, 0, 0, 255};
        for (std::size_t k = 0; k < channels; ++k) {
            if (deep) {
                std::uint16_t v = 0;
                std::memcpy(&v, pixels.data() + (i * channels + k) * 2, 2);
                c[k] = Round16To8(v);
            } else {
                c[k] = pixels[i * channels + k];
            }
        }
        out[i] = OpaqueOverWhite(c[0], c[1], c[2], c[3]);
    }
}

} // namespace

void ReadJpegXl(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                const PictureReadOptions& options) {
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    // The worker threads get libjxl's default count.
    const JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    if (!decoder || !runner) {
        throw EngineError("Can't allocate the DIB handle");
    }
    JxlDecoder* dec = decoder.get();
    // Pixels are asked for only after basic info and the colour encoding. The output buffer
    // request arrives as its own status between them.
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                           JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(dec, options.AutoOrient ? JXL_FALSE : JXL_TRUE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        Fail("the decoder cannot start");
    }
    JxlDecoderCloseInput(dec);

    JxlBasicInfo info{};
    // The format starts as 8-bit RGB and is set from the basic info before the output buffer is
    // asked for, so it matches what the buffer is sized for.
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JpegMetadata metadata;
    std::vector<std::uint8_t> pixels;
    while (true) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) {
                Fail("the header is damaged");
            }
            // With alpha present the pixels have 4 channels. Samples over 8 bits, or floating
            // ones, are taken as 16-bit.
            format.num_channels = info.alpha_bits > 0 ? 4 : 3;
            format.data_type = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0
                                   ? JXL_TYPE_UINT16
                                   : JXL_TYPE_UINT8;
            // libjxl gives the size and orientation as shown when it turns the picture.
            metadata.Orientation =
                options.AutoOrient ? StoredOrientation(bytes) : static_cast<int>(info.orientation);
            const std::int64_t width = info.xsize;
            const std::int64_t height = info.ysize;
            const std::uint64_t bytesPerPixel =
                format.num_channels * (format.data_type == JXL_TYPE_UINT16 ? 2u : 1u);
            // libjxl holds the frame as floats, a few channels of 4 bytes, while it decodes.
            const std::uint64_t count = static_cast<std::uint64_t>(info.xsize) * info.ysize;
            // The memory estimate counts the output plus 16 bytes per pixel. For example, 1000 x
            // 1000 RGBA at 16 bits is 1,000,000 * (8 + 16) = 24,000,000 bytes.
            CheckClaimedSize(bitmap, width, height, count * (bytesPerPixel + 16), 1, options);
            break;
        }
        case JXL_DEC_COLOR_ENCODING:
            metadata.Icc = JxlProfile(dec);
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS) {
                Fail("the picture's layout is not supported");
            }
            // The buffer is sized by libjxl for the chosen format.
            pixels.resize(size);
            if (JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), pixels.size()) !=
                JXL_DEC_SUCCESS) {
                Fail("the picture's layout is not supported");
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE: {
            // The bitmap is sized only once the whole frame is decoded. The check below catches a
            // buffer that never got filled or is short, such as one that was never requested.
            bitmap.Resize(static_cast<std::int32_t>(info.xsize),
                          static_cast<std::int32_t>(info.ysize));
            const std::size_t wanted = bitmap.PixelCount() * format.num_channels *
                                       (format.data_type == JXL_TYPE_UINT16 ? 2 : 1);
            if (pixels.size() < wanted) {
                Fail("the picture could not be decoded");
            }
            CopyPixels(bitmap, pixels, format);
            // The flag is true only when libjxl really turned the picture, meaning AutoOrient was
            // set and the stored orientation was not 1.
            metadata.TurnedUpright = options.AutoOrient && metadata.Orientation != 1;
            // libjxl turned the picture already.
            FinishRead(bitmap, 1, std::move(metadata), options);
            return;
        }
        // Once the input is closed, a request for more input means the file is truncated. Success
        // before a full image means no frame was found. Every other status, including an error,
        // counts as damage.
        case JXL_DEC_NEED_MORE_INPUT:
            Fail("the file ends early");
        case JXL_DEC_SUCCESS:
            Fail("the file holds no picture");
        default:
            Fail("the file is damaged");
        }
    }
}

std::unique_ptr<RowSource> OpenJpegXlRows(std::vector<std::uint8_t>&, const PictureReadOptions&) {
    return nullptr;
}

} // namespace tintavo::detail
