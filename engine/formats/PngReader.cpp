// PNG through libpng: every bit depth, grey, palette and RGB, with tRNS or alpha, interlaced or
// not, turned upright by the orientation of an eXIf chunk.

#include "engine/core/EngineError.h"
#include "engine/formats/ColourProfile.h"
#include "engine/formats/DeflatedPng.h"
#include "engine/formats/ReaderSupport.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tintavo::detail {

namespace {

// libpng reports a fatal error through its error function, which must not return: it jumps
// back to the setjmp point of the small function that called into libpng. Those functions hold
// no object with a destructor (the jump would skip it) and report failure by their result.
struct PngTrap {
    std::jmp_buf jump;
    char message[160];
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* trap = static_cast<PngTrap*>(png_get_error_ptr(png));
    std::snprintf(trap->message, sizeof trap->message, "PNG: %s", message);
    std::longjmp(trap->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// A chunk libpng is not to see: the bytes [start, end) of the file.
struct PassedOver {
    std::size_t start;
    std::size_t end;
};

struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::vector<PassedOver> passedOver; // in the file's order
    std::size_t nextPassedOver = 0;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng reads a chunk's length and name in one piece, where a chunk it is not to see starts.
    while (source->nextPassedOver < source->passedOver.size() &&
           source->passedOver[source->nextPassedOver].start == source->at) {
        source->at = source->passedOver[source->nextPassedOver++].end;
    }
    if (length > source->bytes.size() - source->at) {
        png_error(png, "the file ends early");
    }
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

// libpng's reading structures, destroyed whichever way the read ends.
struct PngDecoder {
    PngTrap trap{};
    PngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_size_t rowBytes = 0;
    bool alpha = false;        // else libpng fills every pixel's alpha with 255 itself
    PngLayout layout;          // as stored
    std::size_t firstData = 0; // where the first IDAT chunk starts
    bool deflated = false;     // the pixels may be read by DeflatedPng, its memory checked
    PngDecoder() = default;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;
    ~PngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The sides allowed before libpng takes any memory for rows: libpng refuses larger headers
// itself, as does the size check after them.
png_uint_32 SideLimit(const PictureReadOptions& options) {
    return static_cast<png_uint_32>(
        std::clamp<std::int64_t>(options.MaxPixels, 1, PNG_UINT_31_MAX));
}

// Reads the chunks up to the pixels and sets the transforms that give 8-bit BGRA rows.
bool PngOpen(PngDecoder* decoder, png_uint_32 sideLimit) {
    if (setjmp(decoder->trap.jump) != 0) {
        return false;
    }
    png_structp png = decoder->png;
    png_infop info = decoder->info;
    png_set_user_limits(png, sideLimit, sideLimit);
    // Text, profiles and unknown chunks: bounded in size and number.
    png_set_chunk_malloc_max(png, 16u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_set_read_fn(png, &decoder->source, PngRead);
    // cICP is newer than this libpng: kept as an unknown chunk for the profile it declares.
    static constexpr png_byte Cicp[] = {'c', 'I', 'C', 'P', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, Cicp, 1);
    png_read_info(png, info);
    // libpng stops after the first IDAT chunk's length and name.
    decoder->firstData = decoder->source.at - 8;
    const int colourType = png_get_color_type(png, info);
    decoder->layout = PngLayout{png_get_image_width(png, info),
                                png_get_image_height(png, info),
                                png_get_bit_depth(png, info),
                                colourType,
                                png_get_interlace_type(png, info) != PNG_INTERLACE_NONE,
                                png_get_valid(png, info, PNG_INFO_tRNS) != 0};
    const bool alpha =
        (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    decoder->alpha = alpha;
    png_set_expand(png); // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    decoder->width = png_get_image_width(png, info);
    decoder->height = png_get_image_height(png, info);
    decoder->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool PngReadPixels(PngDecoder* decoder, png_bytepp rows) {
    if (setjmp(decoder->trap.jump) != 0) {
        return false;
    }
    png_read_image(decoder->png, rows);
    return true;
}

// The next `count` rows of a picture stored without interlacing, in place.
bool PngReadRows(PngDecoder* decoder, TColor32* rows, png_uint_32 count) {
    if (setjmp(decoder->trap.jump) != 0) {
        return false;
    }
    for (png_uint_32 i = 0; i < count; ++i) {
        png_read_row(
            decoder->png,
            reinterpret_cast<png_bytep>(rows + static_cast<std::size_t>(i) * decoder->width),
            nullptr);
    }
    return true;
}

// The chunks after the pixels (an eXIf may follow them); a damaged end loses only those.
bool PngReadEnd(PngDecoder* decoder) {
    if (setjmp(decoder->trap.jump) != 0) {
        return false;
    }
    png_read_end(decoder->png, decoder->info);
    return true;
}

// A profile for what the colour chunks declare when no iCCP gives one: cICP first (primaries
// and transfer as H.273 codes), then sRGB, then cHRM and gAMA (either alone taking sRGB's other
// half). Empty when none is there.
std::vector<std::uint8_t> DeclaredProfile(const PngDecoder& decoder) {
    png_unknown_chunkp unknown = nullptr;
    const int count = png_get_unknown_chunks(decoder.png, decoder.info, &unknown);
    for (int i = 0; i < count && unknown != nullptr; ++i) {
        if (std::memcmp(unknown[i].name, "cICP", 4) == 0 && unknown[i].size == 4) {
            Chromaticities primaries{};
            if (PrimariesForCode(unknown[i].data[0], primaries)) {
                return ProfileForTransfer(primaries, unknown[i].data[1]);
            }
            return {};
        }
    }
    int intent = 0;
    if (png_get_sRGB(decoder.png, decoder.info, &intent) != 0) {
        return ProfileForTransfer(SrgbChromaticities, 13);
    }
    Chromaticities primaries = SrgbChromaticities;
    const bool chrm = png_get_cHRM(decoder.png, decoder.info, &primaries.WhiteX, &primaries.WhiteY,
                                   &primaries.RedX, &primaries.RedY, &primaries.GreenX,
                                   &primaries.GreenY, &primaries.BlueX, &primaries.BlueY) != 0;
    double gamma = 0;
    if (png_get_gAMA(decoder.png, decoder.info, &gamma) != 0) {
        return ProfileForGamma(primaries, gamma);
    }
    return chrm ? ProfileForTransfer(primaries, 13) : std::vector<std::uint8_t>{};
}

// The XMP packet, held in a text chunk with the keyword XMP gives it (iTXt, as written; a plain
// tEXt is taken as well); empty when none has been read.
std::vector<std::uint8_t> PngXmp(const PngDecoder& decoder) {
    png_textp text = nullptr;
    int count = 0;
    png_get_text(decoder.png, decoder.info, &text, &count);
    for (int i = 0; text != nullptr && i < count; ++i) {
        if (text[i].key != nullptr && std::strcmp(text[i].key, "XML:com.adobe.xmp") == 0 &&
            text[i].text != nullptr) {
            const std::size_t length = text[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                           ? text[i].itxt_length
                                           : text[i].text_length;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text[i].text);
            return {bytes, bytes + length};
        }
    }
    return {};
}

PictureMetadata PngMetadata(const PngDecoder& decoder) {
    PictureMetadata metadata;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(decoder.png, decoder.info, &name, &compression, &profile, &profileLength) !=
            0 &&
        profile != nullptr) {
        metadata.Icc.assign(profile, profile + profileLength);
    } else {
        metadata.Icc = DeclaredProfile(decoder);
    }
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(decoder.png, decoder.info, &exifLength, &exif) != 0 && exif != nullptr) {
        // The chunk holds the TIFF structure alone; a JPEG's block starts with its name.
        static constexpr std::uint8_t Name[6] = {'E', 'x', 'i', 'f', 0, 0};
        metadata.Exif.assign(Name, Name + sizeof Name);
        metadata.Exif.insert(metadata.Exif.end(), exif, exif + exifLength);
        metadata.Orientation = ExifOrientation(metadata.Exif);
    }
    metadata.Xmp = PngXmp(decoder);
    return metadata;
}

// The most of a chunk that libpng takes whole into memory, at the length it claims, before it
// reads it: what real files hold, with room to spare. Text (an XMP packet with its history is
// the largest) up to 8 MiB, a compressed colour profile up to 4 MiB, EXIF up to 1 MiB (a JPEG's
// holds 64 KiB at most), palettes, calibration and cICP up to 1 MiB. 0 for the chunks libpng
// reads piece by piece, into buffers of their own size, or passes over.
std::uint64_t MostTakenWhole(const std::uint8_t* type) {
    const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (is("tEXt") || is("zTXt") || is("iTXt")) {
        return 8u << 20;
    }
    if (is("iCCP")) {
        return 4u << 20;
    }
    if (is("eXIf") || is("sPLT") || is("pCAL") || is("sCAL") || is("cICP")) {
        return 1u << 20;
    }
    return 0;
}

// The chunks libpng is to pass over among those it takes whole: one larger than real files hold
// (left out, as a damaged one is), and one that claims more than the file has left (with all
// that follows: libpng would take the claimed length first, then find the file ends early).
std::vector<PassedOver> ChunksToPassOver(std::span<const std::uint8_t> bytes) {
    std::vector<PassedOver> passedOver;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint64_t length = static_cast<std::uint64_t>(bytes[at]) << 24 |
                                     static_cast<std::uint64_t>(bytes[at + 1]) << 16 |
                                     static_cast<std::uint64_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::uint8_t* type = bytes.data() + at + 4;
        if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        const std::uint64_t most = MostTakenWhole(type);
        if (length + 12 > bytes.size() - at) {
            if (most != 0) {
                passedOver.push_back({at, bytes.size()});
            }
            break;
        }
        const std::size_t end = at + 12 + static_cast<std::size_t>(length);
        if (most != 0 && length > most) {
            passedOver.push_back({at, end});
        }
        at = end;
    }
    return passedOver;
}

// True when metadata follows the pixels: an eXIf chunk, or a text chunk holding the XMP
// packet. They are known only once the pixels are read. Walks the chunks' lengths, stopping at
// the first that does not fit the file.
bool MetadataAfterPixels(std::span<const std::uint8_t> bytes) {
    static constexpr char XmpKeyword[] = "XML:com.adobe.xmp"; // with its terminating zero
    bool pixelsSeen = false;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint64_t length = static_cast<std::uint64_t>(bytes[at]) << 24 |
                                     static_cast<std::uint64_t>(bytes[at + 1]) << 16 |
                                     static_cast<std::uint64_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::uint8_t* type = bytes.data() + at + 4;
        const bool fits = length <= bytes.size() - at - 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            pixelsSeen = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (pixelsSeen && std::memcmp(type, "eXIf", 4) == 0) {
            return true;
        } else if (pixelsSeen && fits && length >= sizeof XmpKeyword &&
                   (std::memcmp(type, "iTXt", 4) == 0 || std::memcmp(type, "tEXt", 4) == 0 ||
                    std::memcmp(type, "zTXt", 4) == 0) &&
                   std::memcmp(type + 4, XmpKeyword, sizeof XmpKeyword) == 0) {
            return true;
        }
        if (!fits) {
            break;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return false;
}

// libpng's decoder with the header and the chunks before the pixels read, its size checked: the
// bitmap's when `whole`, else only the library's rows. With `mayDeflate`, the pixels may be read
// by DeflatedPng when the memory it holds is there.
std::unique_ptr<PngDecoder> OpenDecoder(const TBitmap32* whole, std::span<const std::uint8_t> bytes,
                                        const PictureReadOptions& options,
                                        PictureMetadata& metadata, bool mayDeflate) {
    auto decoder = std::make_unique<PngDecoder>();
    decoder->source.bytes = bytes;
    decoder->source.passedOver = ChunksToPassOver(bytes);
    decoder->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder->trap, PngError, PngWarning);
    if (decoder->png != nullptr) {
        decoder->info = png_create_info_struct(decoder->png);
    }
    if (decoder->png == nullptr || decoder->info == nullptr) {
        throw EngineError("Can't allocate the DIB handle");
    }
    if (!PngOpen(decoder.get(), SideLimit(options))) {
        throw EngineError(decoder->trap.message);
    }
    metadata = PngMetadata(*decoder);
    // libpng keeps two rows of the stored picture besides the rows it is given.
    const std::uint64_t libraryRows = static_cast<std::uint64_t>(decoder->rowBytes) * 4;
    const int orientation = options.AutoOrient ? metadata.Orientation : 1;
    const auto check = [&](std::uint64_t libraryBytes) {
        if (whole != nullptr) {
            CheckClaimedSize(*whole, decoder->width, decoder->height, libraryBytes, orientation,
                             options);
        } else {
            CheckStreamedSize(decoder->width, decoder->height, libraryBytes, options);
        }
    };
    if (mayDeflate && DeflatedPng::Suits(decoder->layout)) {
        try {
            check(DeflatedPng::HeldBytes(decoder->layout, bytes.size()));
            decoder->deflated = true;
        } catch (const EngineError&) {
            // Too large to inflate at once: libpng's rows, checked below, may still fit.
        }
    }
    if (!decoder->deflated) {
        check(libraryRows +
              (whole != nullptr ? std::uint64_t{decoder->height} * sizeof(png_bytep) : 0));
    }
    if (decoder->rowBytes != static_cast<png_size_t>(decoder->width) * sizeof(TColor32)) {
        throw EngineError("PNG: unexpected row layout");
    }
    return decoder;
}

// A picture stored without interlacing, decoded row by row as the rows are asked for.
class PngRowSource final : public RowSource {
public:
    PngRowSource(std::vector<std::uint8_t> bytes, std::unique_ptr<PngDecoder> decoder,
                 PictureMetadata metadata)
        : bytes_(std::move(bytes)), decoder_(std::move(decoder)) {
        width_ = static_cast<std::int32_t>(decoder_->width);
        height_ = static_cast<std::int32_t>(decoder_->height);
        metadata_ = std::move(metadata);
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        if (!tried_) {
            tried_ = true;
            deflated_ = decoder_->deflated &&
                        pixels_.Inflate(bytes_, decoder_->firstData, decoder_->layout);
        }
        if (deflated_) {
            pixels_.ReadRows(rows, static_cast<std::uint32_t>(count));
        } else if (!PngReadRows(decoder_.get(), rows, static_cast<png_uint_32>(count))) {
            throw EngineError(decoder_->trap.message);
        }
        if (decoder_->alpha) {
            CompositeOverWhite(std::span<TColor32>(rows, static_cast<std::size_t>(count) * width_));
        }
    }

private:
    std::vector<std::uint8_t> bytes_; // what libpng reads from
    std::unique_ptr<PngDecoder> decoder_;
    DeflatedPng pixels_;
    bool tried_ = false;    // whether DeflatedPng has been tried
    bool deflated_ = false; // the rows come from it, not from libpng
};

} // namespace

std::unique_ptr<RowSource> OpenPngRows(std::vector<std::uint8_t>& bytes,
                                       const PictureReadOptions& options) {
    if (MetadataAfterPixels(bytes)) {
        return nullptr;
    }
    PictureMetadata metadata;
    std::unique_ptr<PngDecoder> decoder = OpenDecoder(nullptr, bytes, options, metadata, true);
    if (png_get_interlace_type(decoder->png, decoder->info) != PNG_INTERLACE_NONE ||
        (options.AutoOrient && metadata.Orientation != 1)) {
        return nullptr;
    }
    if (options.Metadata != nullptr) {
        *options.Metadata = metadata;
    }
    // The vector's storage moves with it: libpng's view of the bytes stays valid.
    return std::make_unique<PngRowSource>(std::move(bytes), std::move(decoder),
                                          std::move(metadata));
}

void ReadPng(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
             const PictureReadOptions& options) {
    PictureMetadata metadata;
    // Chunks after the pixels are read through libpng, which reads the pixels first.
    const std::unique_ptr<PngDecoder> decoder =
        OpenDecoder(&bitmap, bytes, options, metadata, !MetadataAfterPixels(bytes));
    const int orientation = options.AutoOrient ? metadata.Orientation : 1;
    bitmap.Resize(static_cast<std::int32_t>(decoder->width),
                  static_cast<std::int32_t>(decoder->height));
    DeflatedPng pixels;
    const bool deflated =
        decoder->deflated && pixels.Inflate(bytes, decoder->firstData, decoder->layout);
    if (deflated) {
        pixels.ReadRows(bitmap.Bits(), decoder->height);
    } else if (png_get_interlace_type(decoder->png, decoder->info) == PNG_INTERLACE_NONE) {
        // Row by row: libpng needs no table of the rows.
        if (!PngReadRows(decoder.get(), bitmap.Bits(), decoder->height)) {
            throw EngineError(decoder->trap.message);
        }
    } else {
        std::vector<png_bytep> rows(decoder->height);
        for (png_uint_32 y = 0; y < decoder->height; ++y) {
            rows[y] = reinterpret_cast<png_bytep>(bitmap.ScanLine(static_cast<std::int32_t>(y)));
        }
        if (!PngReadPixels(decoder.get(), rows.data())) {
            throw EngineError(decoder->trap.message);
        }
    }
    // Read without libpng, the pixels have no chunk of interest after them.
    if (!deflated && PngReadEnd(decoder.get())) {
        // Chunks after the pixels are known only now (the text ones join those before).
        if (metadata.Exif.empty()) {
            metadata = PngMetadata(*decoder);
        } else {
            metadata.Xmp = PngXmp(*decoder);
        }
    }
    CompositeOverWhite(std::span<TColor32>(bitmap.Bits(), bitmap.PixelCount()));
    if (options.AutoOrient && metadata.Orientation != orientation) {
        // An eXIf after the pixels: its orientation is known only now.
        CheckClaimedSize(bitmap, decoder->width, decoder->height, 0, metadata.Orientation, options);
    }
    FinishRead(bitmap, options.AutoOrient ? metadata.Orientation : 1, std::move(metadata), options);
}

} // namespace tintavo::detail
