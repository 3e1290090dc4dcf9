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
#include <functional>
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

// LibRaw, built without its default data and memory callbacks, which write to standard error.
class Developer final : public LibRaw {
public:
    Developer() : LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK) {}

    // Once processed, the raw data is done with: its memory goes back (through LibRaw's own
    // allocator, which then forgets it) before the output is made, unless the processed picture
    // lives in the same block.
    void ReleaseRawData() {
        libraw_rawdata_t& data = imgdata.rawdata;
        if (data.raw_alloc == nullptr || data.raw_alloc == static_cast<void*>(imgdata.image)) {
            return;
        }
        free(data.raw_alloc);
        data.raw_alloc = nullptr;
        data.raw_image = nullptr;
        data.color4_image = nullptr;
        data.color3_image = nullptr;
        data.float_image = nullptr;
        data.float3_image = nullptr;
        data.float4_image = nullptr;
    }
};

// A LibRaw processor with the file's header read, or none when LibRaw does not take the file.
std::unique_ptr<Developer> OpenRaw(std::span<const std::uint8_t> bytes, int* error) {
    auto raw = std::make_unique<Developer>();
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

// One of LibRaw's text fields, never read past its end.
template <std::size_t Size> std::string Text(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

PictureMetadata RawMetadata(const LibRaw& raw, std::span<const std::uint8_t> bytes, int width,
                            int height, bool upright) {
    const libraw_data_t& d = raw.imgdata;
    RawExifExtras extras;
    extras.Make = Text(d.idata.make);
    extras.Model = Text(d.idata.model);
    // The lens as LibRaw names it, else as the maker's note does.
    extras.Lens = d.lens.Lens[0] != 0 ? Text(d.lens.Lens) : Text(d.lens.makernotes.Lens);
    extras.ExposureSeconds = d.other.shutter;
    extras.FNumber = d.other.aperture;
    extras.Iso = d.other.iso_speed;
    extras.FocalLength = d.other.focal_len;
    extras.Timestamp = static_cast<std::int64_t>(d.other.timestamp);
    extras.Width = static_cast<std::uint32_t>(width);
    extras.Height = static_cast<std::uint32_t>(height);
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
    std::unique_ptr<Developer> raw;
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

// The sizes LibRaw read in the header, before it unpacks anything: the buffers the processing
// holds at once (the raw data, two bytes a photosite or eight for a picture of whole pixels, the
// four-channel picture and AHD's tiles), and the size of the picture it gives.
struct RawClaims {
    std::uint64_t readerBytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

RawClaims ClaimsOf(const LibRaw& raw, bool upright) {
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    const bool mosaic = raw.imgdata.idata.filters != 0 || raw.imgdata.idata.colors == 1;
    const std::uint64_t rawBytes =
        SaturatingTimes(static_cast<std::uint64_t>(s.raw_width) * s.raw_height, mosaic ? 2 : 8);
    const std::uint64_t pictureBytes =
        SaturatingTimes(static_cast<std::uint64_t>(s.width) * s.height, 8);
    const std::uint64_t tiles =
        AhdTileBytes * std::max<std::uint64_t>(1, std::thread::hardware_concurrency());
    const bool turned = upright && (s.flip & 4) != 0;
    return {SaturatingPlus(SaturatingPlus(rawBytes, pictureBytes), tiles),
            turned ? s.height : s.width, turned ? s.width : s.height};
}

// A RAW's photosites cost at least a bit each, compressed as they may be: a header claiming over
// 64 a byte of the file describes data the file cannot hold, and LibRaw would still work through
// every claimed photosite of it.
constexpr std::uint64_t MaxPhotositesPerByte = 64;

void RefuseThinClaims(const LibRaw& raw, std::size_t fileBytes) {
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    const std::uint64_t photosites = static_cast<std::uint64_t>(s.raw_width) * s.raw_height;
    if (photosites > SaturatingTimes(fileBytes, MaxPhotositesPerByte)) {
        throw EngineError("RAW: the file is too small for the " + std::to_string(s.raw_width) +
                          " x " + std::to_string(s.raw_height) + " photosites its header gives");
    }
}

// Sets the processing a photographer expects, as `dcraw_emu -w -q 3` does, 8 bits out.
void SetDefaults(LibRaw& raw, bool upright) {
    libraw_output_params_t& p = raw.imgdata.params;
    p.use_camera_wb = 1;
    p.user_qual = 3;
    p.output_bps = 8;
    p.user_flip = upright ? -1 : 0;
}

// Where the developed picture goes: the caller's room for `width` x `height` pixels of
// `colours` bytes (blue, green, red; or grey), rows one after the other.
using OutputRoom = std::function<std::uint8_t*(int width, int height, int colours)>;

// Unpacks and processes an opened RAW, then writes its picture where `room` says. `inputDone`
// runs once LibRaw reads the file no more; the raw data is given back before the output is
// made. Gives the metadata (read from `bytes` before `inputDone`).
PictureMetadata Develop(Developer& raw, std::span<const std::uint8_t> bytes, bool upright,
                        const std::function<void()>& inputDone, const OutputRoom& room) {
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
    int width = 0;
    int height = 0;
    int colours = 0;
    int bits = 0;
    raw.get_mem_image_format(&width, &height, &colours, &bits);
    if (bits != 8 || (colours != 3 && colours != 1)) {
        throw EngineError("RAW: LibRaw gave a picture of an unexpected layout");
    }
    PictureMetadata metadata = RawMetadata(raw, bytes, width, height, upright);
    raw.ReleaseRawData();
    inputDone();
    code = raw.copy_mem_image(room(width, height, colours), width * colours, 1);
    if (code != LIBRAW_SUCCESS) {
        Fail(code);
    }
    return metadata;
}

// One developed pixel: blue, green, red, or grey.
TColor32 Developed(const std::uint8_t* in, int colours) {
    const TColor32 b = in[0];
    const TColor32 g = colours == 3 ? in[1] : b;
    const TColor32 r = colours == 3 ? in[2] : b;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// The RAW the file holds, opened: for a RAW container, LibRaw must take it; for a TIFF, none
// when it is no camera's RAW.
std::unique_ptr<Developer> OpenCameraRaw(std::span<const std::uint8_t> bytes) {
    if (DetectPictureFormat(bytes) == PictureFormat::Raw) {
        int error = 0;
        std::unique_ptr<Developer> raw = OpenRaw(bytes, &error);
        if (!raw) {
            Fail(error);
        }
        return raw;
    }
    TiffRaw tiff = OpenTiffRaw(bytes);
    if (tiff.camera && !tiff.raw) {
        Fail(tiff.error);
    }
    return std::move(tiff.raw);
}

// The developed picture held packed (three bytes a pixel, or one), its rows converted as they
// are asked for: a quarter less than a bitmap, and LibRaw's own buffers gone before the stream
// starts.
class RawRowSource final : public RowSource {
public:
    RawRowSource(Developer& raw, std::vector<std::uint8_t>& bytes,
                 const PictureReadOptions& options) {
        const bool upright = options.AutoOrient;
        metadata_ = Develop(
            raw, bytes, upright, [&bytes] { std::vector<std::uint8_t>().swap(bytes); },
            [&](int width, int height, int colours) {
                width_ = width;
                height_ = height;
                colours_ = colours;
                const std::uint64_t packed = SaturatingTimes(static_cast<std::uint64_t>(width) *
                                                                 static_cast<std::uint64_t>(height),
                                                             static_cast<std::uint64_t>(colours));
                // LibRaw's buffers are held by now: what remains is the packed picture.
                CheckStreamedSize(width, height, packed, options);
                packed_.resize(static_cast<std::size_t>(packed));
                return packed_.data();
            });
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        const std::size_t pixels =
            static_cast<std::size_t>(count) * static_cast<std::size_t>(width_);
        const std::uint8_t* in = packed_.data() + next_ * static_cast<std::size_t>(colours_);
        for (std::size_t i = 0; i < pixels; ++i, in += colours_) {
            rows[i] = Developed(in, colours_);
        }
        next_ += pixels;
    }

private:
    std::vector<std::uint8_t> packed_;
    int colours_ = 3;
    std::size_t next_ = 0; // the first pixel not read yet
};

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
    const std::unique_ptr<Developer> raw = OpenCameraRaw(bytes);
    if (!raw) {
        return false;
    }
    const bool upright = options.AutoOrient;
    SetDefaults(*raw, upright);
    const RawClaims claims = ClaimsOf(*raw, upright);
    CheckClaimedSize(bitmap, claims.width, claims.height, claims.readerBytes, 1, options);
    RefuseThinClaims(*raw, bytes.size());
    int colours = 3;
    PictureMetadata metadata = Develop(
        *raw, bytes, upright, [] {},
        [&](int width, int height, int packed) {
            // LibRaw's buffers are held by now: what remains is the bitmap's.
            CheckClaimedSize(bitmap, width, height, 0, 1, options);
            bitmap.Resize(width, height);
            colours = packed;
            return reinterpret_cast<std::uint8_t*>(bitmap.Bits());
        });
    // Packed into the start of the bitmap's own pixels, spread to four bytes a pixel from the
    // end backwards, so that no second picture is held.
    const auto* packed = reinterpret_cast<const std::uint8_t*>(bitmap.Bits());
    TColor32* pixels = bitmap.Bits();
    for (std::size_t i = bitmap.PixelCount(); i-- > 0;) {
        pixels[i] = Developed(packed + i * static_cast<std::size_t>(colours), colours);
    }
    FinishRead(bitmap, 1, std::move(metadata), options);
    return true;
}

std::unique_ptr<RowSource> OpenRawRows(std::vector<std::uint8_t>& bytes,
                                       const PictureReadOptions& options) {
    const std::unique_ptr<Developer> raw = OpenCameraRaw(bytes);
    if (!raw) {
        return nullptr;
    }
    SetDefaults(*raw, options.AutoOrient);
    const RawClaims claims = ClaimsOf(*raw, options.AutoOrient);
    // The packed picture instead of a bitmap: three bytes a pixel.
    CheckStreamedSize(claims.width, claims.height,
                      SaturatingPlus(claims.readerBytes,
                                     SaturatingTimes(static_cast<std::uint64_t>(claims.width) *
                                                         static_cast<std::uint64_t>(claims.height),
                                                     3)),
                      options);
    RefuseThinClaims(*raw, bytes.size());
    auto source = std::make_unique<RawRowSource>(*raw, bytes, options);
    if (options.Metadata != nullptr) {
        *options.Metadata = source->Metadata();
    }
    return source;
}

} // namespace tintavo::detail
