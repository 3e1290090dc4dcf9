/*
 * Encodes 8-bit RGB rows as a one-page, deflate-compressed TIFF through libtiff. libtiff's I/O
 * callbacks work on an in-memory byte vector held in State, not on the FILE. Start opens the
 * client, writes any Exif and GPS directories, then sets the image fields. WriteRows packs each
 * TColor32 row into RGB and hands it to TIFFWriteScanline. Finish writes the image directory,
 * releases libtiff, and copies the buffer to the FILE, so the calls must come in that order and
 * each row exactly once. libtiff's first error is kept in State::error and added to the
 * EngineError that Failed raises.
 */
#include "engine/formats/TiffWriter.h"

#include "engine/core/EngineError.h"
#include "engine/formats/TiffExif.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tintavo {

namespace {

// The encoder's state, which libtiff's callbacks are handed.
struct State {
    // Only Finish's final fwrite uses this file; libtiff never touches it.
    std::FILE* file = nullptr;
    ExportMetadata metadata;
    // Filled by WriteExifDirectories with the offsets of the Exif and GPS directories; a zero
    // offset means that directory was not written.
    ExifDirectories exif;
    // The file being built, and where libtiff is in it.
    std::vector<std::uint8_t> bytes;
    // This may lie past the end of bytes after a seek; a later write fills the gap with zeros when
    // it resizes.
    std::size_t position = 0;
    std::string error;
    TIFF* tiff = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowsSeen = 0;
    std::vector<std::uint8_t> row;
};

State& Of(thandle_t handle) {
    return *static_cast<State*>(handle);
}

// Copies at most the bytes left after position. For example, with 100 bytes, position 90 and size
// 20, it copies 10 and returns 10.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    State& s = Of(handle);
    if (size < 0 || s.position > s.bytes.size()) {
        return 0;
    }
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), s.bytes.size() - s.position);
    std::memcpy(buffer, s.bytes.data() + s.position, n);
    s.position += n;
    return static_cast<tmsize_t>(n);
}

// Writes at position, overwriting or growing the vector as needed. It returns -1, which libtiff
// takes as a failed write, on a negative size or when growing runs out of memory.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    State& s = Of(handle);
    if (size < 0) {
        return -1;
    }
    const auto n = static_cast<std::size_t>(size);
    try {
        if (s.position + n > s.bytes.size()) {
            s.bytes.resize(s.position + n);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(s.bytes.data() + s.position, buffer, n);
    s.position += n;
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    State& s = Of(handle);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start.
    const std::uint64_t base = whence == SEEK_CUR   ? s.position
                               : whence == SEEK_END ? s.bytes.size()
                                                    : 0;
    const std::uint64_t target = base + offset;
    // A target beyond 2^40 bytes is refused and position stays where it was.
    if (target > (std::uint64_t{1} << 40)) {
        return static_cast<toff_t>(-1);
    }
    s.position = static_cast<std::size_t>(target);
    return target;
}

// Nothing to release: the bytes belong to State and are written out by Finish.
int CloseProc(thandle_t /*handle*/) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return Of(handle).bytes.size();
}

// Returning 0 tells libtiff there is no mapping, so it reads through ReadProc.
int MapProc(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
    return 0;
}

void UnmapProc(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

// Only the first message is kept, truncated to 511 characters. Later ones are dropped until the
// caller clears error.
int KeepError(TIFF* /*tiff*/, void* user, const char* /*module*/, const char* format,
              va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto& error = *static_cast<std::string*>(user);
    if (error.empty()) {
        error = OneLine(text);
    }
    return 1;
}

int IgnoreWarning(TIFF* /*tiff*/, void* /*user*/, const char* /*module*/, const char* /*format*/,
                  va_list /*args*/) {
    return 1;
}

[[noreturn]] void Failed(const State& s) {
    throw EngineError("Cannot encode the picture as TIFF" +
                      (s.error.empty() ? std::string() : ": " + s.error));
}

class TiffRowEncoder final : public RowSink {
public:
    // The FILE is not owned and is never closed here.
    TiffRowEncoder(std::FILE* file, ExportMetadata metadata) {
        state_.file = file;
        state_.metadata = std::move(metadata);
    }
    ~TiffRowEncoder() override {
        // Reached when Start succeeded but Finish did not; Finish nulls tiff so the handle is not
        // freed twice.
        if (state_.tiff != nullptr) {
            TIFFCleanup(state_.tiff);
        }
    }

    void Start(std::int32_t width, std::int32_t height) override;
    void WriteRows(const TColor32* rows, std::int32_t count) override;
    void Finish() override;

private:
    // Handed to libtiff by address: the encoder stays where it was made.
    State state_;
};

// libtiff writing through the encoder's state, its errors kept there.
void OpenClient(State& s) {
    // The options exist only for this call and are freed whether or not the open succeeds.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        throw EngineError("Can't allocate the DIB handle");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &s.error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    // "w": a classic TIFF (4 GiB at most), which every reader takes; "8" would be BigTIFF.
    s.tiff = TIFFClientOpenExt("export", "w", &s, ReadProc, WriteProc, SeekProc, CloseProc,
                               SizeProc, MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (s.tiff == nullptr) {
        Failed(s);
    }
}

// The image directory's fields: the layout, then the metadata's pointers and packets.
bool SetImageFields(State& s, std::int32_t width, std::int32_t height) {
    TIFF* t = s.tiff;
    const ExportMetadata& metadata = s.metadata;
    const auto w = static_cast<std::uint32_t>(width);
    // The rows-per-strip value is libtiff's default for this width.
    bool ok =
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (ok && !metadata.Exif.empty()) {
        SetPictureTags(t, metadata.Exif);
        // Errors logged for picture tags libtiff would not take are dropped, so that a later
        // failure reports its own message.
        s.error.clear();
        if (s.exif.Exif != 0) {
            ok = TIFFSetField(t, TIFFTAG_EXIFIFD, s.exif.Exif);
        }
        if (ok && s.exif.Gps != 0) {
            ok = TIFFSetField(t, TIFFTAG_GPSIFD, s.exif.Gps);
        }
    }
    if (ok && !metadata.Icc.empty()) {
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(metadata.Icc.size()),
                          metadata.Icc.data());
    }
    if (ok && !metadata.Xmp.empty()) {
        ok = TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(metadata.Xmp.size()),
                          metadata.Xmp.data());
    }
    return ok;
}

// Must run exactly once, before any rows.
void TiffRowEncoder::Start(std::int32_t width, std::int32_t height) {
    State& s = state_;
    if (s.tiff != nullptr) {
        throw EngineError("The TIFF encoder has already started");
    }
    if (width <= 0 || height <= 0) {
        throw EngineError("Cannot encode an empty picture as TIFF");
    }
    OpenClient(s);
    s.width = width;
    s.height = height;
    // The Exif and GPS directories go first, so that the image directory, written last, can
    // point to them without being written twice.
    if (!s.metadata.Exif.empty()) {
        if (!WriteExifDirectories(s.tiff, s.metadata.Exif, s.exif)) {
            Failed(s);
        }
        // What libtiff said of entries it would not take: they were left out, nothing failed.
        s.error.clear();
    }
    if (!SetImageFields(s, width, height)) {
        Failed(s);
    }
    // Three bytes a pixel, so a width of 1000 gives a 3000-byte row.
    s.row.resize(static_cast<std::size_t>(width) * 3);
}

void TiffRowEncoder::WriteRows(const TColor32* rows, std::int32_t count) {
    State& s = state_;
    // count may be zero but never more than the rows left. With height 10 and 8 rows seen, a count
    // of 3 is refused.
    if (s.tiff == nullptr || count < 0 || count > s.height - s.rowsSeen) {
        throw EngineError("The TIFF encoder cannot take these rows");
    }
    for (std::int32_t r = 0; r < count; ++r) {
        // Rows are packed with width pixels each, and the alpha is dropped.
        const TColor32* in = rows + static_cast<std::size_t>(r) * static_cast<std::size_t>(s.width);
        for (std::int32_t x = 0; x < s.width; ++x) {
            s.row[3 * x] = static_cast<std::uint8_t>(RedOf(in[x]));
            s.row[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(in[x]));
            s.row[3 * x + 2] = static_cast<std::uint8_t>(BlueOf(in[x]));
        }
        // The row number is rowsSeen, so scanlines go to libtiff strictly top to bottom.
        if (TIFFWriteScanline(s.tiff, s.row.data(), static_cast<std::uint32_t>(s.rowsSeen), 0) !=
            1) {
            Failed(s);
        }
        ++s.rowsSeen;
    }
}

void TiffRowEncoder::Finish() {
    State& s = state_;
    if (s.tiff == nullptr || s.rowsSeen != s.height) {
        throw EngineError("The TIFF encoder has not had all its rows");
    }
    const bool ok = TIFFWriteDirectory(s.tiff) != 0;
    // The handle is freed before ok is checked, so it is released on both paths.
    TIFFCleanup(s.tiff);
    s.tiff = nullptr;
    if (!ok) {
        Failed(s);
    }
    if (!s.metadata.Exif.empty()) {
        // Runs on the finished bytes, after libtiff has closed, with the directory offsets
        // recorded in Start.
        RestoreRationals(s.bytes, s.exif, s.metadata.Exif);
    }
    // A short write raises WriteFailure with the errno that fwrite left.
    if (std::fwrite(s.bytes.data(), 1, s.bytes.size(), s.file) != s.bytes.size()) {
        throw WriteFailure(errno);
    }
}

} // namespace

std::unique_ptr<RowSink> MakeTiffEncoder(std::FILE* file, ExportMetadata metadata) {
    // The encoder lives on the heap, so the State address handed to libtiff stays fixed.
    return std::make_unique<TiffRowEncoder>(file, std::move(metadata));
}

} // namespace tintavo
