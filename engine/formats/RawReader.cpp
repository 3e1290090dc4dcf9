// Camera RAW files through LibRaw: what a photographer expects of a RAW by default (the camera's
// white balance, AHD interpolation, sRGB through the camera's matrix, LibRaw's own brightness,
// 8 bits, turned upright by the file's own orientation), the pixels exactly those of LibRaw's
// own processing with these settings. LibRaw reads from the bytes in memory and never speaks:
// its data and memory messages are turned off, its errors become one line of ours.

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/RawTiff.h"
#include "engine/formats/ReaderSupport.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace tintavo::detail {

namespace {

// AHD works over tiles of 512 x 512 pixels, 26 bytes a pixel, one tile a thread at once.
constexpr std::uint64_t AhdTileBytes = 26ull * 512 * 512;

[[noreturn]] void Fail(int code) {
    switch (code) {
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW:
        throw EngineError("Can't allocate the DIB handle");
    case LIBRAW_FILE_UNSUPPORTED:
        throw EngineError("RAW: the file is no camera RAW that LibRaw reads");
    case LIBRAW_DATA_ERROR:
    case LIBRAW_IO_ERROR:
        throw EngineError("RAW: the file is damaged or ends early");
    default:
        throw EngineError("RAW: " + OneLine(libraw_strerror(code)));
    }
}

// A LibRaw processor with the file's header read, or none when LibRaw does not take the file.
// Built without LibRaw's default data and memory callbacks, which write to standard error.
std::unique_ptr<LibRaw> OpenRaw(std::span<const std::uint8_t> bytes, int* error) {
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK |
                                        LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    // LibRaw only reads the buffer it is given.
    const int code = raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    if (code != LIBRAW_SUCCESS) {
        *error = code;
        return nullptr;
    }
    return raw;
}

// The EXIF orientation (1 to 8) of LibRaw's flip code (bit 4 swaps the axes, bit 2 turns rows
// upside down, bit 1 mirrors them).
int OrientationOfFlip(int flip) {
    static constexpr int Orientations[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? Orientations[flip] : 1;
}

// Checks what the processing will hold at once, from the sizes LibRaw read in the header and
// before it unpacks anything: the raw data (two bytes a photosite, eight for a picture with
// whole pixels), the four-channel picture, AHD's tiles and the upright bitmap.
void CheckRawClaims(const LibRaw& raw, const TBitmap32& bitmap, bool upright,
                    const PictureReadOptions& options) {
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    const bool mosaic = raw.imgdata.idata.filters != 0 || raw.imgdata.idata.colors == 1;
    const std::uint64_t rawBytes =
        SaturatingTimes(static_cast<std::uint64_t>(s.raw_width) * s.raw_height, mosaic ? 2 : 8);
    const std::uint64_t pictureBytes =
        SaturatingTimes(static_cast<std::uint64_t>(s.width) * s.height, 8);
    const std::uint64_t tiles =
        AhdTileBytes * std::max<std::uint64_t>(1, std::thread::hardware_concurrency());
    const bool turned = upright && (s.flip & 4) != 0;
    CheckClaimedSize(bitmap, turned ? s.height : s.width, turned ? s.width : s.height,
                     SaturatingPlus(SaturatingPlus(rawBytes, pictureBytes), tiles), 1, options);
}

// Sets the processing a photographer expects, as `dcraw_emu -w -q 3` does, 8 bits out.
void SetDefaults(LibRaw& raw, bool upright) {
    libraw_output_params_t& p = raw.imgdata.params;
    p.use_camera_wb = 1;
    p.user_qual = 3;
    p.output_bps = 8;
    p.user_flip = upright ? -1 : 0;
}

// Copies LibRaw's processed picture into the bitmap: packed 8-bit BGR (or grey) written into the
// start of the bitmap's own pixels, then spread to four bytes a pixel from the end backwards,
// so that no second picture is held.
void CopyProcessed(LibRaw& raw, TBitmap32& bitmap, const PictureReadOptions& options) {
    int width = 0;
    int height = 0;
    int colours = 0;
    int bits = 0;
    raw.get_mem_image_format(&width, &height, &colours, &bits);
    if (bits != 8 || (colours != 3 && colours != 1)) {
        throw EngineError("RAW: LibRaw gave a picture of an unexpected layout");
    }
    // LibRaw's buffers are held by now: what remains is the bitmap's.
    CheckClaimedSize(bitmap, width, height, 0, 1, options);
    bitmap.Resize(width, height);
    auto* bytes = reinterpret_cast<std::uint8_t*>(bitmap.Bits());
    const int code = raw.copy_mem_image(bytes, width * colours, 1);
    if (code != LIBRAW_SUCCESS) {
        Fail(code);
    }
    TColor32* pixels = bitmap.Bits();
    for (std::size_t i = bitmap.PixelCount(); i-- > 0;) {
        const std::uint8_t* in = bytes + i * static_cast<std::size_t>(colours);
        const TColor32 b = in[0];
        const TColor32 g = colours == 3 ? in[1] : b;
        const TColor32 r = colours == 3 ? in[2] : b;
        pixels[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

PictureMetadata RawMetadata(const LibRaw& raw, std::span<const std::uint8_t> bytes,
                            const TBitmap32& picture, bool upright) {
    const libraw_data_t& d = raw.imgdata;
    RawExifExtras extras;
    extras.Make = d.idata.make;
    extras.Model = d.idata.model;
    extras.Lens = d.lens.Lens;
    extras.ExposureSeconds = d.other.shutter;
    extras.FNumber = d.other.aperture;
    extras.Iso = d.other.iso_speed;
    extras.FocalLength = d.other.focal_len;
    extras.Timestamp = static_cast<std::int64_t>(d.other.timestamp);
    extras.Width = static_cast<std::uint32_t>(picture.Width());
    extras.Height = static_cast<std::uint32_t>(picture.Height());
    PictureMetadata metadata;
    metadata.Exif = RawExifPayload(bytes, extras);
    metadata.Orientation = OrientationOfFlip(d.sizes.flip);
    metadata.TurnedUpright = upright && metadata.Orientation != 1;
    return metadata;
}

// What a file with a TIFF's signature is: a camera's RAW when it carries a camera's tags, LibRaw
// takes it and its raw picture is not the TIFF's own ordinary first picture; a CR2 or a DNG is
// one whatever LibRaw makes of it (`raw` then empty when LibRaw refuses it, `error` saying why).
struct TiffRaw {
    bool camera = false;
    std::unique_ptr<LibRaw> raw;
    int error = 0;
};

TiffRaw OpenTiffRaw(std::span<const std::uint8_t> bytes) {
    const TiffFirstDirectory first = ReadTiffFirstDirectory(bytes);
    if (!MayBeCameraRaw(first)) {
        return {};
    }
    TiffRaw result;
    result.raw = OpenRaw(bytes, &result.error);
    if (!first.Cr2 && !first.Dng &&
        (!result.raw || IsOrdinaryTiffPicture(first, result.raw->imgdata.sizes.raw_width,
                                              result.raw->imgdata.sizes.raw_height))) {
        return {};
    }
    result.camera = true;
    return result;
}

void Process(LibRaw& raw, TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
             const PictureReadOptions& options) {
    const bool upright = options.AutoOrient;
    SetDefaults(raw, upright);
    CheckRawClaims(raw, bitmap, upright, options);
    int code = raw.unpack();
    if (code == LIBRAW_SUCCESS && raw.error_count() != 0) {
        code = LIBRAW_DATA_ERROR;
    }
    if (code == LIBRAW_SUCCESS) {
        code = raw.dcraw_process();
    }
    if (code != LIBRAW_SUCCESS) {
        Fail(code);
    }
    CopyProcessed(raw, bitmap, options);
    FinishRead(bitmap, 1, RawMetadata(raw, bytes, bitmap, upright), options);
}

} // namespace

bool IsCameraRaw(std::span<const std::uint8_t> bytes) {
    switch (DetectPictureFormat(bytes)) {
    case PictureFormat::Raw:
        return true;
    case PictureFormat::Tiff:
        return OpenTiffRaw(bytes).camera;
    default:
        return false;
    }
}

bool ReadCameraRaw(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                   const PictureReadOptions& options) {
    std::unique_ptr<LibRaw> raw;
    if (DetectPictureFormat(bytes) == PictureFormat::Raw) {
        int error = 0;
        raw = OpenRaw(bytes, &error);
        if (!raw) {
            Fail(error);
        }
    } else {
        TiffRaw tiff = OpenTiffRaw(bytes);
        if (!tiff.camera) {
            return false;
        }
        if (!tiff.raw) {
            Fail(tiff.error);
        }
        raw = std::move(tiff.raw);
    }
    Process(*raw, bitmap, bytes, options);
    return true;
}

} // namespace tintavo::detail
