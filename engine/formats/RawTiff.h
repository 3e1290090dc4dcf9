#pragma once

// Internal to the engine: the TIFF structure that most camera RAW files are built on (CR2, NEF,
// ARW, DNG, PEF, and ORF and RW2 under magics of their own), read directly for the few facts the
// RAW reader needs without LibRaw: whether a TIFF file may be a camera's at all, and the
// camera's EXIF for an export.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tintavo::detail {

// What a TIFF file's first directory says about it. Zero where the tag is missing or damaged.
struct TiffFirstDirectory {
    bool Cr2 = false;        // Canon's "CR" mark after the header
    bool Dng = false;        // a DNGVersion tag
    bool Make = false;       // a camera maker's name
    std::uint32_t Width = 0; // the first directory's picture
    std::uint32_t Height = 0;
    std::uint32_t Photometric = UINT32_MAX; // UINT32_MAX when absent
};

// Reads the first directory of a classic TIFF ("II*\0" or "MM\0*"); anything else, or a
// directory outside the file, gives the defaults. Never reads outside `file`.
TiffFirstDirectory ReadTiffFirstDirectory(std::span<const std::uint8_t> file);

// True when a TIFF file carries what every camera RAW on TIFF has (Canon's mark, a DNG version or
// a maker's name): only those are offered to LibRaw, so an ordinary TIFF is never parsed twice.
bool MayBeCameraRaw(const TiffFirstDirectory& first);

// True when LibRaw's raw picture of `rawWidth` x `rawHeight` is the TIFF's own first picture,
// stored as an ordinary picture (grey, RGB, palette, CMYK, YCbCr or Lab) in a file that is
// neither a CR2 nor a DNG: a scan or a converted picture that merely names a camera maker, read
// as the TIFF it is.
bool IsOrdinaryTiffPicture(const TiffFirstDirectory& first, std::uint32_t rawWidth,
                           std::uint32_t rawHeight);

// What the EXIF payload of a RAW file holds beyond its TIFF structure, from LibRaw's reading.
struct RawExifExtras {
    std::string Make;
    std::string Model;
    std::string Lens; // LensModel when the Exif directory lacks one
    float ExposureSeconds = 0;
    float FNumber = 0;
    float Iso = 0;
    float FocalLength = 0;
    std::int64_t Timestamp = 0; // seconds since 1970, local time as the camera wrote it
    // The size of the pixels as read (LibRaw's processed picture, not the camera's own JPEG's),
    // for PixelXDimension and PixelYDimension.
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// An EXIF payload ("Exif\0\0" then a TIFF structure) for a camera RAW file: for a file on TIFF
// (any of the magics `file` may start with) its first directory's descriptive tags, its Exif
// directory without the maker note, and its GPS directory, copied byte for byte in the file's
// byte order, with the lens added from `extras` when the Exif directory names none and the pixel
// dimensions set to those read; for other
// files (or a TIFF structure without an Exif directory) one built from `extras`. At most 60 000
// bytes, so that it fits a JPEG's APP1 segment. Never reads outside `file`.
std::vector<std::uint8_t> RawExifPayload(std::span<const std::uint8_t> file,
                                         const RawExifExtras& extras);

} // namespace tintavo::detail
