#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/formats/JpegMetadata.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tintavo {

struct PictureReadOptions {
    // Pictures with more pixels than this fail with "Can't allocate the DIB handle" before any
    // memory is taken for them. Picture files are untrusted: a header may claim any size.
    std::int64_t MaxPixels = INT32_MAX;
    // A picture whose orientation (a JPEG's EXIF, or the other formats' own) says it is turned
    // or mirrored is read upright; false reads the pixels as stored.
    bool AutoOrient = true;
    // When set, filled with what the file carried (EXIF, colour profile, orientation); reset to
    // empty for a bitmap.
    PictureMetadata* Metadata = nullptr;
    // What the caller will hold per picture pixel while the picture is held (its own result
    // buffers), counted with the reader's buffers in the memory check before allocating.
    std::uint64_t HeldBytesPerPixel = 0;
    // The same for what the caller holds per pixel of the picture's width (rows handed on in
    // bands): a picture one pixel high may still be very wide.
    std::uint64_t HeldBytesPerColumn = 0;
    // When above 0, the rows HeldBytesPerColumn is for: a picture fewer rows high holds bands
    // of its own height, and that much less.
    std::int64_t HeldColumnRows = 0;
    // Pictures wider or higher than this fail before any pixel work, with a message giving the
    // size and the limit: the caller's output cannot hold them (a JPEG holds 65500 a side).
    std::int64_t MaxSide = INT32_MAX;
};

// Reads a picture file into `bitmap`, replacing its size and content. The reader is chosen by
// the file's first bytes, never its name.
//
// - PNG, WebP, HEIF/AVIF, TIFF and JPEG XL files, told by their signatures (PictureFormat.h),
//   go to their libraries' readers (libpng, libwebp, libheif, libtiff, libjxl): every bit
//   depth and colour layout those formats hold for a still picture; an animation gives its
//   first frame, a TIFF its first page, a HEIF file its primary picture. Alpha is drawn over
//   opaque white, 16-bit samples are rounded to 8 bits (v x 255 / 65535, to nearest; 10 and
//   12-bit ones likewise), grey gives R = G = B. With AutoOrient the picture is turned upright
//   by the format's own orientation (PNG and WebP EXIF, HEIF's rotation, mirror and crop, the
//   TIFF tag, JPEG XL's header). The metadata holds the embedded colour profile, or one built
//   from the primaries and transfer the file declares (HEIF nclx, PNG cICP, sRGB, cHRM, gAMA).
// - Camera RAW files go to LibRaw: those in containers of their own (PictureFormat.h) and those
//   built on TIFF (CR2, NEF, ARW, DNG...), told from an ordinary TIFF by the camera's tags inside
//   and by LibRaw taking them; an ordinary TIFF reads as a TIFF. The picture is LibRaw's own
//   processing with the camera's white balance, AHD interpolation, sRGB through the camera's
//   matrix, LibRaw's default brightness and 8 bits (as `dcraw_emu -w -q 3` gives it), turned
//   upright by the file's orientation with AutoOrient. The metadata holds the camera's EXIF
//   (maker, model, lens, exposure, date, location; no maker note) and no profile (the pixels are
//   sRGB). LibRaw's buffers (the raw data, its four-channel picture) are counted in the memory
//   check from the sizes the header gives, before anything is unpacked; a damaged or cut file
//   fails ("RAW: ..."), LibRaw's own messages never shown.
// - Other files shorter than 54 bytes fail.
// - A file starting with "BM" is a Windows bitmap. An uncompressed one-plane 32-bit bitmap is
//   copied as stored, alpha byte included. These are decoded with alpha 255: uncompressed 1, 4,
//   8, 16 (5 bits a channel) and 24-bit bitmaps; 16 and 32-bit bitmaps with channel masks;
//   run-length coded 8 and 4-bit bitmaps (pixels the codes never reach take palette entry 0);
//   the oldest bitmaps with a 12-byte header. The first stored row is the bottom row when the
//   stored height is positive, the top row when it is negative. Pixels start where the file
//   header says. Other bitmaps fail.
// - Anything else is decoded as a JPEG with libjpeg's default decompression parameters at full
//   size. A colour JPEG gives its red, green and blue; a CMYK JPEG (Adobe's inverted inks) is
//   turned into red, green and blue; a greyscale JPEG goes through libjpeg's colour quantizer
//   (236 levels, default dithering). libjpeg's warnings are ignored, so a file that ends early
//   gives the picture as far as it decodes, the rest white; its errors fail. Every pixel has
//   alpha 255 afterwards. With AutoOrient the picture is turned upright by the orientation in
//   its EXIF block (read with libexif); a missing or damaged block reads it as stored.
//
// Bounds, each failing before the picture's memory is taken:
// - more pixels than MaxPixels, or more memory than the system can give for the bitmap, the
//   reader's own buffers, HeldBytesPerPixel a pixel and HeldBytesPerColumn a pixel of width:
//   "Can't allocate the DIB handle";
// - a side over MaxSide: "The picture is W x H pixels, more than the output holds (N a side)";
// - a Huffman-coded JPEG claiming more than 2048 pixels per byte of the file (real ones, however
//   uniform, spend at least a bit per 8 x 8 block, 512 pixels a byte at most);
// - a bitmap header whose sizes do not match the file;
// - a HEIF or AVIF file whose coded picture, grid or overlay is larger than the size its header
//   gives: "HEIF: the picture's sizes disagree (W x H decoded, w x h given)".
// A PNG chunk that libpng takes whole (text, colour profile, EXIF, palettes) and that claims more
// than the file holds ends the file there; one larger than real files hold (text 8 MiB, profile
// 4 MiB, the others 1 MiB) is left out.
//
// Failures raise EngineError; the bitmap may then be left resized and partly written. Nothing
// is read or written outside a buffer. The change notification fires once the read ends,
// whichever way it ends.
void ReadPictureFile(TBitmap32& bitmap, const std::filesystem::path& path,
                     const PictureReadOptions& options = {});

// The same for a picture held in memory: the same results and errors as ReadPictureFile on a
// file of these bytes.
void ReadPictureBytes(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
                      const PictureReadOptions& options = {});

// The first `count` bytes of a picture file, to tell its format: fewer when it is shorter, none
// when it is no regular file (a FIFO, a device, a folder) or cannot be read. Like
// ReadPictureFile, it never waits for a FIFO's writer.
std::vector<std::uint8_t> ReadPictureFileStart(const std::filesystem::path& path,
                                               std::size_t count);

} // namespace tintavo
