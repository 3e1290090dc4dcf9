#pragma once

// An EXIF payload rebuilt as a TIFF holds it: tag by tag, in the TIFF's own directory and in
// the Exif and GPS directories it points to, through libtiff's custom-directory API.

#include <tiffio.h>

#include <cstdint>
#include <span>

namespace tintavo {

// Writes the Exif and GPS directories of an EXIF payload ("Exif\0\0" then a TIFF structure, as
// read by libexif) to a TIFF being written, before its image directory, and returns their
// offsets (0 for a directory left out) for TIFFTAG_EXIFIFD and TIFFTAG_GPSIFD. Leaves `tiff`
// on a fresh image directory, as TIFFCreateDirectory does. An entry libtiff does not know, or
// whose type or count it would not take, is skipped, as are the maker note and the tags that
// describe a camera's compressed data; a payload libexif cannot read gives no
// directory. False only when libtiff fails to write a directory.
struct ExifDirectories {
    std::uint64_t Exif = 0;
    std::uint64_t Gps = 0;
};
bool WriteExifDirectories(TIFF* tiff, std::span<const std::uint8_t> exifPayload,
                          ExifDirectories& written);

// Sets in the image directory the tags of the payload's IFD0 that describe the picture (its
// description, maker, model, software, date, artist, host, copyright and resolution), skipping
// one that cannot be set as it is. Never the tags of the strips or layout, nor the orientation.
void SetPictureTags(TIFF* tiff, std::span<const std::uint8_t> exifPayload);

// libtiff keeps a rational as a float and writes an approximation back (1/250 comes out as
// 8589935/2147483648): puts the payload's own numerators and denominators back into the
// rationals of the written file's image, Exif and GPS directories, where the entry of the same
// tag has the same type and count. Touches nothing else and nothing outside `file`.
void RestoreRationals(std::span<std::uint8_t> file, const ExifDirectories& written,
                      std::span<const std::uint8_t> exifPayload);

} // namespace tintavo
