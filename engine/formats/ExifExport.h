#pragma once

// The metadata of a picture made fit for an export of its pixels: the EXIF block edited where
// it is stored (every other byte as it was), the XMP packet kept or left out.

#include "engine/formats/ExportOptions.h"
#include "engine/formats/JpegMetadata.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tintavo {

struct ExifEdits {
    // Set the orientation to 1: the pixels written are upright.
    bool OrientationOne = true;
    // The size of the pixels written, into PixelXDimension and PixelYDimension where the block
    // has them; 0 leaves them.
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Take out every GPS directory: each pointer to one leaves the directory it stands in (IFD0,
    // those chained after it, the Exif and interoperability directories), and the bytes of the
    // directory it points to, values included, are zeroed.
    bool RemoveGps = false;
};

// The EXIF payload ("Exif\0\0" then a TIFF structure, either byte order) with the edits made in
// place. A payload that is not one, or whose structure points outside itself (a GPS directory,
// or a directory that starts inside and runs past the end), comes back empty when RemoveGps is
// asked (a location that cannot be found cannot be taken out) and otherwise with only the edits
// that could be made safely.
std::vector<std::uint8_t> ExifForExport(std::span<const std::uint8_t> exifPayload,
                                        const ExifEdits& edits);

// True when one of the payload's directories that RemoveGps looks through points to a GPS
// directory.
bool ExifHasGps(std::span<const std::uint8_t> exifPayload);

// The XMP packet as an export keeps it: unchanged, or empty when the location is to go and the
// packet holds one (a GPS property of the EXIF or EXIF extension namespace, under whatever
// prefix, as an attribute or an element) or cannot be read for certain (not UTF-8, a document
// type, a tag left open); rewriting the XML would risk the rest.
std::vector<std::uint8_t> XmpForExport(std::span<const std::uint8_t> xmp, bool removeGps);

// What an export carries of a picture's metadata: its profile as it is when it describes RGB
// (IsRgbProfile: the export's pixels are RGB, a CMYK or grey profile would misdescribe them),
// its EXIF edited for the pixels written, its XMP.
ExportMetadata MetadataForExport(std::span<const std::uint8_t> icc,
                                 std::span<const std::uint8_t> exifPayload,
                                 std::span<const std::uint8_t> xmp, const ExifEdits& edits);

// Which of a picture's metadata an export carries beside its profile.
struct MetadataRule {
    bool Keep = false;      // the EXIF and XMP too
    bool RemoveGps = false; // with Keep: the location stays behind
};

// What an export of a picture read with `metadata` carries, its pixels `width` x `height` as
// read: its RGB profile always, so that its colours keep their meaning; the rest only when
// kept. Pixels turned upright get an orientation of 1, so that the copy does not turn them
// again, and their size; read as stored, the block says what it said. The window's export and
// tintavo-cli's results follow this one rule.
ExportMetadata KeptMetadata(const PictureMetadata& metadata, std::int32_t width,
                            std::int32_t height, const MetadataRule& rule);

} // namespace tintavo
