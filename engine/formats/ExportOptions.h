#pragma once

// The picture types an export can be written as, and what may be chosen for each.

#include "engine/formats/JpegWriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tintavo {

// In the order the export offers them: JPEG first, the written export.
enum class ExportType { Jpeg, Png, WebP, Avif, JpegXl, Tiff };

inline constexpr ExportType ExportTypes[] = {ExportType::Jpeg,   ExportType::Png,
                                             ExportType::WebP,   ExportType::Avif,
                                             ExportType::JpegXl, ExportType::Tiff};

// What goes into an export beside the pixels; an empty member is left out.
struct ExportMetadata {
    // An ICC profile, embedded byte for byte: JPEG APP2, PNG iCCP, WebP ICCP, HEIF colr,
    // JPEG XL's colour encoding, TIFF's ICC tag.
    std::vector<std::uint8_t> Icc;
    // An EXIF payload, "Exif\0\0" then the TIFF structure (JPEG's APP1 form), as
    // ExifForExport leaves it. A TIFF result rebuilds it in its own directories.
    std::vector<std::uint8_t> Exif;
    // An XMP packet (UTF-8 XML).
    std::vector<std::uint8_t> Xmp;
};

struct ExportOptions {
    ExportType Type = ExportType::Jpeg;
    // 1 to 100, for the lossy types (JPEG, WebP unless lossless, AVIF, JPEG XL unless lossless).
    // JPEG XL's distance is taken from it as its own encoder tool does: 90 gives 1.0.
    int Quality = ExportJpegQuality;
    // WebP, AVIF and JPEG XL only: the exact pixels.
    bool Lossless = false;
    ExportMetadata Metadata;
};

// The type's name as the export offers it ("JPEG", "PNG", "WebP", "AVIF", "JPEG XL", "TIFF").
const char* ExportTypeName(ExportType type);

// The file name extensions of a type, dot included, the usual one first.
std::span<const char* const> ExportExtensions(ExportType type);

// The type whose extension this is (".jpg", ".PNG": letter case ignored), if any.
std::optional<ExportType> ExportTypeOfExtension(std::string_view extension);

// True for the types whose pixels come back exactly: PNG, TIFF, and WebP, AVIF and JPEG XL
// when lossless.
bool IsLosslessExport(const ExportOptions& settings);

// True for the types that have a lossless mode beside their lossy one: WebP, AVIF and JPEG XL.
bool HasLosslessMode(ExportType type);

// The longest side a type's file can hold: 65500 for JPEG, 16383 for WebP, else INT32_MAX.
std::int32_t ExportMaxSide(ExportType type);

// True for the types that carry an EXIF payload as it is (all but TIFF, whose own directories
// take the EXIF's tags one by one instead).
bool CarriesExif(ExportType type);

} // namespace tintavo
