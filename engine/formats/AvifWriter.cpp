#include "engine/formats/AvifWriter.h"

#include "engine/core/EngineError.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace tintavo {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageRelease {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct OptionsFree {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

void Check(const heif_error& error, const char* what) {
    if (error.code != heif_error_Ok) {
        throw EngineError(std::string("Cannot ") + what + " the AVIF file: " +
                          OneLine(error.message != nullptr ? error.message : "libheif failed"));
    }
}

heif_error Append(heif_context* /*context*/, const void* data, size_t size, void* userdata) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* first = static_cast<const std::uint8_t*>(data);
    try {
        bytes->insert(bytes->end(), first, first + size);
    } catch (const std::bad_alloc&) {
        return {heif_error_Encoding_error, heif_suberror_Unspecified, "out of memory"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

using EncoderPtr = std::unique_ptr<heif_encoder, EncoderRelease>;
using ImagePtr = std::unique_ptr<heif_image, ImageRelease>;

// The AV1 encoder set for the quality or lossless coding asked for.
EncoderPtr MakeEncoder(heif_context* context, bool lossless, int quality) {
    heif_encoder* rawEncoder = nullptr;
    Check(heif_context_get_encoder_for_format(context, heif_compression_AV1, &rawEncoder),
          "encode");
    EncoderPtr encoder(rawEncoder);
    if (lossless) {
        Check(heif_encoder_set_lossless(encoder.get(), 1), "encode");
        Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "444"), "encode");
    } else {
        Check(heif_encoder_set_lossy_quality(encoder.get(), quality), "encode");
    }
    // The encoder's threads, where it has a setting for them; without it, its default.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
    (void)heif_encoder_set_parameter_integer(encoder.get(), "threads", static_cast<int>(threads));
    return encoder;
}

// The picture's pixels as libheif's interleaved RGB image, with the profile when there is one.
ImagePtr MakeImage(const TBitmap32& picture, const std::vector<std::uint8_t>& icc) {
    heif_image* rawImage = nullptr;
    Check(heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, &rawImage),
          "make");
    ImagePtr image(rawImage);
    Check(heif_image_add_plane(rawImage, heif_channel_interleaved, picture.Width(),
                               picture.Height(), 8),
          "make");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(rawImage, heif_channel_interleaved, &stride);
    if (plane == nullptr) {
        throw EngineError("Can't allocate the DIB handle");
    }
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const TColor32* in = picture.ScanLine(y);
        std::uint8_t* out = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            out[3 * x] = static_cast<std::uint8_t>(RedOf(in[x]));
            out[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(in[x]));
            out[3 * x + 2] = static_cast<std::uint8_t>(BlueOf(in[x]));
        }
    }
    if (!icc.empty()) {
        Check(heif_image_set_raw_color_profile(rawImage, "prof", icc.data(), icc.size()), "make");
    }
    return image;
}

// The EXIF and XMP of the export, attached to the encoded picture.
void AddMetadata(heif_context* context, const heif_image_handle* handle,
                 const ExportMetadata& metadata) {
    if (metadata.Exif.size() > 6) {
        // The TIFF structure; libheif puts the offset of its header before it.
        Check(heif_context_add_exif_metadata(context, handle, metadata.Exif.data() + 6,
                                             static_cast<int>(metadata.Exif.size() - 6)),
              "add EXIF to");
    }
    if (!metadata.Xmp.empty()) {
        Check(heif_context_add_XMP_metadata(context, handle, metadata.Xmp.data(),
                                            static_cast<int>(metadata.Xmp.size())),
              "add XMP to");
    }
}

} // namespace

bool CanWriteAvif() {
    return heif_have_encoder_for_format(heif_compression_AV1) != 0;
}

std::vector<std::uint8_t> AvifRowEncoder::Encode(const TBitmap32& picture) {
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        throw EngineError("Can't allocate the DIB handle");
    }
    const EncoderPtr encoder = MakeEncoder(context.get(), settings_.Lossless, settings_.Quality);
    const ExportMetadata& metadata = settings_.Metadata;
    const ImagePtr image = MakeImage(picture, metadata.Icc);
    heif_image* rawImage = image.get();
    const std::unique_ptr<heif_encoding_options, OptionsFree> options(
        heif_encoding_options_alloc());
    // Lossless: the samples go to the encoder as GBR planes, full range, untouched.
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> identity(
        settings_.Lossless ? heif_nclx_color_profile_alloc() : nullptr);
    if (settings_.Lossless) {
        if (!identity) {
            throw EngineError("Can't allocate the DIB handle");
        }
        identity->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        identity->full_range_flag = 1;
        // This libheif takes the conversion from the picture's own profile and writes the
        // output's: both, so that the matrix the samples were coded with is the one written.
        Check(heif_image_set_nclx_color_profile(rawImage, identity.get()), "make");
        options->output_nclx_profile = identity.get();
        // With a profile the matrix goes in too, or a reader would take the default one.
        options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    }
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_encode_image(context.get(), rawImage, encoder.get(), options.get(),
                                    &rawHandle),
          "encode");
    const std::unique_ptr<const heif_image_handle, HandleRelease> handle(rawHandle);
    AddMetadata(context.get(), rawHandle, metadata);
    std::vector<std::uint8_t> bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = Append;
    Check(heif_context_write(context.get(), &writer, &bytes), "write");
    return bytes;
}

} // namespace tintavo
