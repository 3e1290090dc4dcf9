#pragma once

// Internal to the engine: what the readers of PNG, WebP, HEIF/AVIF, TIFF and JPEG XL share. Each
// decodes the whole picture into the bitmap, or hands its rows on as they are decoded (a row
// source for the stream), and follows the same rules: the size a header claims is checked before
// anything is allocated for it, alpha is composited over opaque white, 16-bit samples are rounded
// to 8 bits, grey gives R = G = B, and the picture is turned upright from the format's own
// orientation data unless the caller asks for it as stored.

#include "engine/core/EngineError.h"
#include "engine/core/TBitmap32.h"
#include "engine/core/TColor32.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/PicturePreview.h"
#include "engine/formats/PictureReader.h"
#include "engine/formats/RowSource.h"

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

namespace tintavo::detail {

// Runs `work` and gives what it gives; a size that got past the checks, refused by the standard
// library (std::bad_alloc, or std::length_error for a count beyond a vector's), raises the
// engine's own refusal instead, so that no library's text reaches a user.
template <typename Work> decltype(auto) RefusingMemory(const Work& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw EngineError("Can't allocate the DIB handle");
    } catch (const std::length_error&) {
        throw EngineError("Can't allocate the DIB handle");
    }
}

// Refuses, before anything is allocated for it, a picture of `width` x `height` that has more
// pixels than allowed, a side over MaxSide, no pixels, or needs more memory than the system can
// give: the bitmap, the library's own buffers (`readerBytes`), what the caller holds a pixel and
// a column, and a second picture when `orientation` (5 to 8) turns it by a quarter. The bitmap's
// present pixels count as free.
void CheckClaimedSize(const TBitmap32& bitmap, std::int64_t width, std::int64_t height,
                      std::uint64_t readerBytes, int orientation,
                      const PictureReadOptions& options);

// The same for a reader that hands its rows on as it decodes them, holding no bitmap: the
// library's buffers (`readerBytes`, a whole decoded picture included when the library needs
// one), what the caller holds a pixel and a column.
void CheckStreamedSize(std::int64_t width, std::int64_t height, std::uint64_t readerBytes,
                       const PictureReadOptions& options);

// What the caller holds for a picture's bands of rows (HeldBytesPerColumn a pixel of the width
// the bands run along, for HeldColumnRows rows or the picture's height when fewer).
std::uint64_t HeldBandBytes(std::int64_t width, std::int64_t height,
                            const PictureReadOptions& options);

// A 16-bit sample rounded to 8 bits: v x 255 / 65535, to nearest.
constexpr std::uint32_t Round16To8(std::uint32_t v) {
    return (v * 255u + 32767u) / 65535u;
}

// A sample of `maxValue` levels (0..maxValue) rounded to 8 bits.
constexpr std::uint32_t RoundTo8(std::uint32_t v, std::uint32_t maxValue) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * 255u + maxValue / 2) /
                                      maxValue);
}

// One 8-bit channel of straight (not premultiplied) alpha `a` drawn over opaque white.
constexpr std::uint32_t OverWhite(std::uint32_t c, std::uint32_t a) {
    return (c * a + 255u * (255u - a) + 127u) / 255u;
}

// An opaque pixel from straight-alpha 8-bit channels drawn over white.
constexpr TColor32 OpaqueOverWhite(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                   std::uint32_t a) {
    if (a == 255u) {
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    return 0xFF000000u | OverWhite(r, a) << 16 | OverWhite(g, a) << 8 | OverWhite(b, a);
}

// Draws every pixel of `pixels`, held with straight alpha, over opaque white.
void CompositeOverWhite(std::span<TColor32> pixels);

// Turns the decoded picture upright (OrientUpright), fills in what the metadata says about it
// and hands the metadata to the caller when asked for. `orientation` is what the reader applies
// (1 when the library turned the pixels itself or the caller wants them as stored).
void FinishRead(TBitmap32& bitmap, int orientation, PictureMetadata metadata,
                const PictureReadOptions& options);

// The format readers: each replaces the bitmap with the picture in `bytes`, or raises
// EngineError.
void ReadPng(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
             const PictureReadOptions& options);
void ReadWebP(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options);
void ReadHeif(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options);
void ReadTiff(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options);
void ReadJpegXl(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                const PictureReadOptions& options);

// Camera RAW files through LibRaw (RawReader.cpp), the narrow entry a loaded module can take
// over. True when `bytes` (the whole file) are a camera RAW: a RAW container's signature, or a
// TIFF that carries a camera's tags, that LibRaw takes and whose raw picture is not the TIFF's
// own ordinary first picture (an ordinary TIFF never reaches LibRaw unless it names a maker).
bool IsCameraRaw(std::span<const std::uint8_t> bytes);
// Reads a camera RAW whole (LibRaw processes the whole picture at once); false, the bitmap left
// alone, for a TIFF that is not one (IsCameraRaw). A RAW container LibRaw does not take, a
// damaged or cut file, fails with one line.
bool ReadCameraRaw(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                   const PictureReadOptions& options);
// The same as rows for the stream: the picture developed whole when the source opens, held
// packed (three bytes a pixel) and converted as rows are asked for; LibRaw's buffers and `bytes`
// (taken and emptied) given back first. nullptr, the bytes left alone, for a TIFF that is no
// camera RAW.
std::unique_ptr<RowSource> OpenRawRows(std::vector<std::uint8_t>& bytes,
                                       const PictureReadOptions& options);

// Row sources for the formats beside JPEG, with ReadPicture's checks, errors, metadata and
// pixels. Each takes `bytes` when it opens the picture; nullptr (the bytes left alone) when this
// picture is to be read whole: an interlaced PNG, a TIFF read through libtiff's RGBA reader, an
// animated WebP, a picture the reader itself would turn upright. libpng, libtiff and libwebp
// hand rows on as they decode; libheif and libjxl decode whole pictures on their own threads:
// those sources decode when they open and convert the rows as they are asked for.
std::unique_ptr<RowSource> OpenPngRows(std::vector<std::uint8_t>& bytes,
                                       const PictureReadOptions& options);
std::unique_ptr<RowSource> OpenTiffRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options);
std::unique_ptr<RowSource> OpenWebPRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options);
std::unique_ptr<RowSource> OpenJpegXlRows(std::vector<std::uint8_t>& bytes,
                                          const PictureReadOptions& options);
std::unique_ptr<RowSource> OpenHeifRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options);

// The thumbnail of a HEIF or AVIF file's primary picture, the largest with no side over
// `maxSide`, read as ReadHeif reads a picture; `fullSize` gets the size ReadHeif would give.
// False when the primary picture has no such thumbnail; a damaged file raises EngineError.
bool ReadHeifThumbnail(TBitmap32& bitmap, std::span<const std::uint8_t> bytes, std::int32_t maxSide,
                       const PictureReadOptions& options, PreviewFullSize& fullSize);

} // namespace tintavo::detail
