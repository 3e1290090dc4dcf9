#pragma once

// Which reader a picture file goes to, told from its first bytes, never from its name: the
// working copy is always called Tintavo.jpg, whatever it holds.

#include <cstdint>
#include <span>
#include <string>

namespace tintavo {

enum class PictureFormat { Jpeg, Bitmap, Png, WebP, Heif, Tiff, JpegXl, Raw, Unknown };

// The format whose signature `bytes` start with. A JPEG starts FF D8, a bitmap "BM"; PNG, WebP
// (RIFF....WEBP), HEIF and AVIF (an ISO "ftyp" box naming a HEIF or AVIF brand), TIFF (II*\0,
// MM\0*, or BigTIFF) and JPEG XL (a bare codestream or its container) have their own. Camera RAW
// files in containers of their own (Canon's CR3 and CRW, Fujifilm's RAF, Olympus's ORF,
// Panasonic's RW2, Minolta's MRW, Sigma's X3F, Phase One's IIQ) are Raw; the RAW files built on
// TIFF (CR2, NEF, ARW, DNG, PEF...) start as every TIFF does and are told from it by the tags
// inside (MayBeCameraRaw, then the RAW reader). Unknown otherwise.
PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes);

// The format's usual name ("JPEG", "PNG", "WebP", "HEIF/AVIF", "TIFF", "JPEG XL", "camera RAW",
// "bitmap").
const char* PictureFormatName(PictureFormat format);

// What a file that no reader knows holds, in a few words for an error line: its size when it
// is empty or short, else its first bytes ("starts with 25 50 44 46 (%PDF)").
std::string DescribeUnknownContent(std::span<const std::uint8_t> bytes);

} // namespace tintavo
