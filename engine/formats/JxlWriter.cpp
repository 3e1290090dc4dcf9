/*
 * Encodes a whole picture as JPEG XL bytes through libjxl. Encode creates an encoder and a thread
 * runner, then runs these steps in order on that one encoder: SetColour gives the size and colour,
 * AddMetadataBoxes adds the EXIF and XMP, the frame is set lossless or to a distance from the
 * quality, one 8-bit RGB frame is added, the input is closed and TakeOutput drains the result.
 * Every libjxl status goes through Check, which turns any failure into an EngineError naming the
 * step.
 */
#include "engine/formats/JxlWriter.h"

#include "engine/core/EngineError.h"

#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <memory>
#include <string>

namespace tintavo {

namespace {

// Deleters for the owning pointers in Encode, so the encoder and the thread runner are destroyed
// on every exit, including an EngineError thrown partway through.
struct EncoderDestroy {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
struct RunnerDestroy {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

void Check(JxlEncoderStatus status, const char* what) {
    if (status != JXL_ENC_SUCCESS) {
        throw EngineError(std::string("Cannot encode the picture as JPEG XL: ") + what);
    }
}

} // namespace

// From 30 up, the distance falls by 0.09 for each quality step: 90 gives 0.1 + 10 × 0.09 = 1.0,
// and 100 gives 0.1. Below 30, a quadratic takes over that meets the line at 30 (15.9 − 34.5 + 25
// = 6.4) and reaches 25 at 0.
float JxlDistanceOfQuality(int quality) {
    if (quality >= 30) {
        return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    }
    const auto q = static_cast<float>(quality);
    return 53.0f / 3000.0f * q * q - 23.0f / 20.0f * q + 25.0f;
}

namespace {

// The picture's size and colour: its profile, or sRGB without one.
void SetColour(JxlEncoder* enc, const TBitmap32& picture, bool lossless,
               const std::vector<std::uint8_t>& icc) {
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(picture.Width());
    info.ysize = static_cast<std::uint32_t>(picture.Height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Lossless keeps the samples in the source's colour space; lossy works in libjxl's own.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    Check(JxlEncoderSetBasicInfo(enc, &info), "size");
    if (!icc.empty()) {
        Check(JxlEncoderSetICCProfile(enc, icc.data(), icc.size()), "the ICC profile");
    } else {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        Check(JxlEncoderSetColorEncoding(enc, &srgb), "colour encoding");
    }
}

// The EXIF and XMP as the file's boxes.
void AddMetadataBoxes(JxlEncoder* enc, const ExportMetadata& metadata) {
    // EXIF counts only when it is longer than six bytes, because the box takes what follows the
    // first six. With neither EXIF nor XMP, boxes are never enabled on the encoder.
    const bool hasExif = metadata.Exif.size() > 6;
    if (!hasExif && metadata.Xmp.empty()) {
        return;
    }
    Check(JxlEncoderUseBoxes(enc), "metadata");
    if (hasExif) {
        // Four bytes of offset to the TIFF header (0: it follows), then the structure.
        std::vector<std::uint8_t> box(4, 0);
        box.insert(box.end(), metadata.Exif.begin() + 6, metadata.Exif.end());
        Check(JxlEncoderAddBox(enc, "Exif", box.data(), box.size(), JXL_FALSE), "EXIF");
    }
    if (!metadata.Xmp.empty()) {
        Check(JxlEncoderAddBox(enc, "xml ", metadata.Xmp.data(), metadata.Xmp.size(), JXL_FALSE),
              "XMP");
    }
    // Declares that no more boxes follow, before Encode adds the frame.
    JxlEncoderCloseBoxes(enc);
}

// Everything the encoder makes once its input is closed.
std::vector<std::uint8_t> TakeOutput(JxlEncoder* enc) {
    // Starts at 64 KiB and doubles whenever libjxl asks for more room. `used` is recomputed from
    // `next` on each pass, so bytes already written are kept and the next call continues after
    // them.
    std::vector<std::uint8_t> bytes(1 << 16);
    std::size_t used = 0;
    while (true) {
        std::uint8_t* next = bytes.data() + used;
        std::size_t avail = bytes.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        used = static_cast<std::size_t>(next - bytes.data());
        if (status == JXL_ENC_NEED_MORE_OUTPUT) {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        Check(status, "output");
        break;
    }
    bytes.resize(used);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> JxlRowEncoder::Encode(const TBitmap32& picture) {
    const std::unique_ptr<JxlEncoder, EncoderDestroy> encoder(JxlEncoderCreate(nullptr));
    const std::unique_ptr<void, RunnerDestroy> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!encoder || !runner) {
        throw EngineError("Can't allocate the DIB handle");
    }
    JxlEncoder* enc = encoder.get();
    Check(JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner.get()), "threads");
    const bool lossless = settings_.Lossless;
    SetColour(enc, picture, lossless, settings_.Metadata.Icc);
    AddMetadataBoxes(enc, settings_.Metadata);

    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (lossless) {
        Check(JxlEncoderSetFrameLossless(frame, JXL_TRUE), "lossless");
    } else {
        Check(JxlEncoderSetFrameDistance(frame, JxlDistanceOfQuality(settings_.Quality)),
              "quality");
    }
    const std::vector<std::uint8_t> rgb = detail::PackedRgb(picture);
    // Three interleaved 8-bit channels with no alpha, and rows without padding (alignment 0).
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Check(JxlEncoderAddImageFrame(frame, &format, rgb.data(), rgb.size()), "pixels");
    JxlEncoderCloseInput(enc);
    return TakeOutput(enc);
}

} // namespace tintavo
