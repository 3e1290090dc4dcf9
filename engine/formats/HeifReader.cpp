// HEIF (HEVC) and AVIF through libheif: the primary picture, grids included, 8 to 12 bits, every
// chroma layout, monochrome and alpha; the rotation, mirror and crop transforms applied, as a
// viewer shows the picture.

#include "engine/core/EngineError.h"
#include "engine/formats/ColourProfile.h"
#include "engine/formats/HeifSizes.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/ReaderSupport.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::detail {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

void Check(const heif_error& error) {
    if (error.code == heif_error_Ok) {
        return;
    }
    if (error.code == heif_error_Memory_allocation_error ||
        error.subcode == heif_suberror_Security_limit_exceeded) {
        throw EngineError("Can't allocate the DIB handle");
    }
    throw EngineError("HEIF: " +
                      OneLine(error.message != nullptr ? error.message : "the file is damaged"));
}

// libheif refuses sides above its own limit; a smaller MaxPixels lowers it, never raises it.
constexpr int LibheifSideLimit = 32768;

// The EXIF block of the primary picture, named as a JPEG's is. libheif's block starts with the
// offset of the TIFF header, which follows that many bytes later.
std::vector<std::uint8_t> HeifExif(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) {
        return {};
    }
    std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
    if (block.size() < 4 ||
        heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) {
        return {};
    }
    const std::uint64_t offset = static_cast<std::uint64_t>(block[0]) << 24 |
                                 static_cast<std::uint64_t>(block[1]) << 16 |
                                 static_cast<std::uint64_t>(block[2]) << 8 | block[3];
    if (offset > block.size() - 4) {
        return {};
    }
    std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), block.begin() + 4 + static_cast<std::ptrdiff_t>(offset), block.end());
    return exif;
}

// The XMP packet of the primary picture: the first metadata item of type "mime" whose content
// type is XMP's.
std::vector<std::uint8_t> HeifXmp(const heif_image_handle* handle) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    if (count <= 0) {
        return {};
    }
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        const char* type = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        if (type == nullptr || std::strcmp(type, "application/rdf+xml") != 0) {
            continue;
        }
        std::vector<std::uint8_t> xmp(heif_image_handle_get_metadata_size(handle, ids[i]));
        if (!xmp.empty() &&
            heif_image_handle_get_metadata(handle, ids[i], xmp.data()).code == heif_error_Ok) {
            return xmp;
        }
    }
    return {};
}

// A profile for what an nclx box declares; none when it declares nothing.
std::vector<std::uint8_t> NclxProfile(const heif_color_profile_nclx& nclx) {
    if (nclx.color_primaries == heif_color_primaries_unspecified &&
        nclx.transfer_characteristics == heif_transfer_characteristic_unspecified) {
        return {};
    }
    // The codes, not libheif's chromaticities: this libheif leaves those unset. Unspecified
    // primaries and transfer are taken as sRGB's, as viewers take them.
    Chromaticities primaries = SrgbChromaticities;
    if (nclx.color_primaries != heif_color_primaries_unspecified &&
        !PrimariesForCode(static_cast<int>(nclx.color_primaries), primaries)) {
        return {};
    }
    const int transfer = nclx.transfer_characteristics == heif_transfer_characteristic_unspecified
                             ? 13
                             : static_cast<int>(nclx.transfer_characteristics);
    return ProfileForTransfer(primaries, transfer);
}

PictureMetadata HeifMetadata(const heif_image_handle* handle) {
    PictureMetadata metadata;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        metadata.Icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (metadata.Icc.empty() ||
            heif_image_handle_get_raw_color_profile(handle, metadata.Icc.data()).code !=
                heif_error_Ok) {
            metadata.Icc.clear();
        }
    } else if (type == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok &&
            nclx != nullptr) {
            metadata.Icc = NclxProfile(*nclx);
        }
        heif_nclx_color_profile_free(nclx);
    }
    metadata.Exif = HeifExif(handle);
    metadata.Xmp = HeifXmp(handle);
    // The EXIF orientation only repeats what the transforms say: they turn the picture.
    return metadata;
}

// Converts one interleaved RGB(A) row of `width` pixels, drawn over white and rounded to 8 bits.
void ConvertRow(const std::uint8_t* in, TColor32* out, std::int32_t width, bool alpha, int bits) {
    if (bits == 8 && !alpha) {
        // The usual photograph, without a branch a sample.
        for (std::int32_t x = 0; x < width; ++x, in += 3) {
            out[x] = 0xFF000000u | static_cast<TColor32>(in[0]) << 16 |
                     static_cast<TColor32>(in[1]) << 8 | in[2];
        }
        return;
    }
    const int channels = alpha ? 4 : 3;
    const auto maxValue = static_cast<std::uint32_t>((1u << bits) - 1u);
    for (std::int32_t x = 0; x < width; ++x) {
        std::uint32_t c[4] = {0, 0, 0, 255};
        for (int i = 0; i < channels; ++i) {
            if (bits <= 8) {
                c[i] = in[x * channels + i];
            } else {
                // Little-endian samples of `bits` significant bits.
                const std::size_t at = (static_cast<std::size_t>(x) * channels + i) * 2;
                const std::uint32_t v = in[at] | static_cast<std::uint32_t>(in[at + 1]) << 8;
                c[i] = RoundTo8(std::min(v, maxValue), maxValue);
            }
        }
        out[x] = OpaqueOverWhite(c[0], c[1], c[2], c[3]);
    }
}

} // namespace

namespace {

using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

// The file's context, with libheif's own size limit lowered to MaxPixels.
Context OpenContext(std::span<const std::uint8_t> bytes, const PictureReadOptions& options) {
    Context context(heif_context_alloc());
    if (!context) {
        throw EngineError("Can't allocate the DIB handle");
    }
    heif_context_set_maximum_image_size_limit(
        context.get(),
        static_cast<int>(std::clamp<std::int64_t>(options.MaxPixels, 1, LibheifSideLimit)));
    Check(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                     nullptr));
    return context;
}

Handle PrimaryHandle(heif_context* context) {
    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_get_primary_image_handle(context, &rawHandle));
    return Handle(rawHandle);
}

heif_item_id PrimaryId(heif_context* context) {
    heif_item_id id = 0;
    Check(heif_context_get_primary_image_ID(context, &id));
    return id;
}

using Image = std::unique_ptr<heif_image, ImageRelease>;

// A picture as libheif decoded it: interleaved RGB(A) rows, 8 bits a sample or more.
struct Decoded {
    Image image;
    const std::uint8_t* plane = nullptr;
    int stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool alpha = false;
    int bits = 8;

    void Rows(std::int32_t first, std::int32_t count, TColor32* out) const {
        for (std::int32_t y = first; y < first + count; ++y, out += width) {
            ConvertRow(plane + static_cast<std::size_t>(y) * stride, out, width, alpha, bits);
        }
    }
};

// The tiles of a grid libheif decodes at once, each on a thread of its own.
constexpr std::uint64_t TilesAtOnce = 4;

// What libheif holds while it decodes item `id` of `handle`: the coded planes and its
// interleaved copy of them, at the size the decode really makes (the coded picture's, or a
// grid's), and a few tiles of a grid. Refuses, before anything is decoded, a file whose coded
// pictures or grid are larger than the sizes their headers give: those are the ones checked.
std::uint64_t LibraryBytes(const heif_image_handle* handle, std::span<const std::uint8_t> bytes,
                           heif_item_id id) {
    const std::int64_t width = heif_image_handle_get_ispe_width(handle);
    const std::int64_t height = heif_image_handle_get_ispe_height(handle);
    const HeifDecodeSizes sizes = ReadHeifDecodeSizes(bytes, id);
    if (!sizes.sizesAgree) {
        throw EngineError("HEIF: the picture's sizes disagree (" + std::to_string(sizes.width) +
                          " x " + std::to_string(sizes.height) + " decoded, " +
                          std::to_string(width) + " x " + std::to_string(height) + " given)");
    }
    const std::uint64_t perPixel = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 16 : 8;
    const auto area = [](std::int64_t w, std::int64_t h) {
        return w > 0 && h > 0
                   ? SaturatingTimes(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))
                   : 0;
    };
    const std::uint64_t picture = SaturatingPlus(
        std::max(area(width, height), area(sizes.width, sizes.height)), sizes.auxiliaryPixels);
    const std::uint64_t tiles = SaturatingTimes(area(sizes.tileWidth, sizes.tileHeight),
                                                std::min(sizes.tiles, TilesAtOnce));
    return SaturatingTimes(SaturatingPlus(picture, tiles), perPixel);
}

// Decodes the picture of `handle` on libheif's threads, its size checked before.
Decoded DecodeImage(const heif_image_handle* handle, const PictureReadOptions& options) {
    Decoded decoded;
    decoded.alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const std::int64_t width = heif_image_handle_get_ispe_width(handle);
    const std::int64_t height = heif_image_handle_get_ispe_height(handle);

    const std::unique_ptr<heif_decoding_options, OptionsFree> decoding(
        heif_decoding_options_alloc());
    decoding->ignore_transformations = options.AutoOrient ? 0 : 1;
    const heif_chroma chroma =
        deep ? (decoded.alpha ? heif_chroma_interleaved_RRGGBBAA_LE
                              : heif_chroma_interleaved_RRGGBB_LE)
             : (decoded.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    Check(heif_decode_image(handle, &rawImage, heif_colorspace_RGB, chroma, decoding.get()));
    decoded.image.reset(rawImage);
    const heif_image* image = decoded.image.get();

    decoded.width = heif_image_get_width(image, heif_channel_interleaved);
    decoded.height = heif_image_get_height(image, heif_channel_interleaved);
    decoded.bits = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
    if (decoded.width <= 0 || decoded.height <= 0 ||
        static_cast<std::int64_t>(decoded.width) * decoded.height > width * height) {
        throw EngineError("HEIF: the picture could not be decoded");
    }
    if (decoded.bits < 1 || decoded.bits > 16 || (decoded.bits > 8) != deep) {
        throw EngineError("HEIF: unsupported bit depth");
    }
    decoded.plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &decoded.stride);
    const int channels = decoded.alpha ? 4 : 3;
    if (decoded.plane == nullptr ||
        decoded.stride < decoded.width * channels * (decoded.bits > 8 ? 2 : 1)) {
        throw EngineError("HEIF: the picture could not be decoded");
    }
    return decoded;
}

// Decodes the picture of `handle` into the bitmap, after checking its size and memory.
void DecodeHandle(TBitmap32& bitmap, const heif_image_handle* handle,
                  std::span<const std::uint8_t> bytes, heif_item_id id,
                  const PictureReadOptions& options) {
    CheckClaimedSize(bitmap, heif_image_handle_get_ispe_width(handle),
                     heif_image_handle_get_ispe_height(handle), LibraryBytes(handle, bytes, id), 1,
                     options);
    const Decoded decoded = DecodeImage(handle, options);
    bitmap.Resize(decoded.width, decoded.height);
    decoded.Rows(0, decoded.height, bitmap.Bits());
}

// libheif decodes whole pictures: the rows are converted from its picture as they are asked
// for, so that converting runs beside the encoding and no picture of the reader's is held.
class HeifRowSource final : public RowSource {
public:
    HeifRowSource(std::vector<std::uint8_t> bytes, Context context, Decoded decoded,
                  PictureMetadata metadata)
        : bytes_(std::move(bytes)), context_(std::move(context)), decoded_(std::move(decoded)) {
        width_ = decoded_.width;
        height_ = decoded_.height;
        metadata_ = std::move(metadata);
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        decoded_.Rows(next_, count, rows);
        next_ += count;
    }

private:
    std::vector<std::uint8_t> bytes_; // what libheif reads from
    Context context_;
    Decoded decoded_;
    std::int32_t next_ = 0;
};

} // namespace

void ReadHeif(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options) {
    const Context context = OpenContext(bytes, options);
    const Handle handle = PrimaryHandle(context.get());
    const std::int64_t width = heif_image_handle_get_ispe_width(handle.get());
    const std::int64_t height = heif_image_handle_get_ispe_height(handle.get());
    // Before the metadata blocks are copied; DecodeHandle counts the decoder's buffers too.
    CheckClaimedSize(bitmap, width, height, 0, 1, options);
    PictureMetadata metadata = HeifMetadata(handle.get());
    DecodeHandle(bitmap, handle.get(), bytes, PrimaryId(context.get()), options);
    metadata.TurnedUpright = options.AutoOrient;
    FinishRead(bitmap, 1, std::move(metadata), options);
}

bool ReadHeifThumbnail(TBitmap32& bitmap, std::span<const std::uint8_t> bytes, std::int32_t maxSide,
                       const PictureReadOptions& options, PreviewFullSize& fullSize) {
    const Context context = OpenContext(bytes, options);
    const Handle primary = PrimaryHandle(context.get());
    // libheif's size of the primary picture is the one its transforms give.
    fullSize = PreviewFullSize{heif_image_handle_get_width(primary.get()),
                               heif_image_handle_get_height(primary.get())};
    const int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    if (count <= 0 || fullSize.Width <= 0 || fullSize.Height <= 0) {
        return false;
    }
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
    Handle best;
    heif_item_id bestId = 0;
    std::int64_t bestPixels = 0;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary.get(), ids[static_cast<std::size_t>(i)], &raw)
                .code != heif_error_Ok) {
            continue;
        }
        Handle thumbnail(raw);
        const std::int64_t w = heif_image_handle_get_ispe_width(thumbnail.get());
        const std::int64_t h = heif_image_handle_get_ispe_height(thumbnail.get());
        if (w > 0 && h > 0 && w <= maxSide && h <= maxSide && w * h > bestPixels) {
            bestPixels = w * h;
            best = std::move(thumbnail);
            bestId = ids[static_cast<std::size_t>(i)];
        }
    }
    if (!best) {
        return false;
    }
    DecodeHandle(bitmap, best.get(), bytes, bestId, options);
    // Read as stored, a quarter turn is left out; this libheif tells the stored size of neither
    // picture reliably, but the thumbnail, decoded as asked, has the full read's shape.
    if ((bitmap.Width() > bitmap.Height()) != (fullSize.Width > fullSize.Height) &&
        bitmap.Width() != bitmap.Height()) {
        std::swap(fullSize.Width, fullSize.Height);
    }
    return true;
}

std::unique_ptr<RowSource> OpenHeifRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options) {
    Context context = OpenContext(bytes, options);
    const Handle handle = PrimaryHandle(context.get());
    const std::int64_t width = heif_image_handle_get_ispe_width(handle.get());
    const std::int64_t height = heif_image_handle_get_ispe_height(handle.get());
    CheckStreamedSize(width, height, 0, options);
    PictureMetadata metadata = HeifMetadata(handle.get());
    metadata.TurnedUpright = options.AutoOrient;
    CheckStreamedSize(width, height, LibraryBytes(handle.get(), bytes, PrimaryId(context.get())),
                      options);
    Decoded decoded = DecodeImage(handle.get(), options);
    if (options.Metadata != nullptr) {
        *options.Metadata = metadata;
    }
    return std::make_unique<HeifRowSource>(std::move(bytes), std::move(context), std::move(decoded),
                                           std::move(metadata));
}

} // namespace tintavo::detail
