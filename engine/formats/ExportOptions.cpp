/*
 * Gives each export type its display name, file extensions, lossless ability, largest side and
 * whether it carries EXIF as it is. The extension tables serve both directions: ExportExtensions
 * hands them out, and ExportTypeOfExtension searches them in the order of ExportTypes, so the
 * first type that lists a lowercased extension wins.
 */
#include "engine/formats/ExportOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace tintavo {

namespace {

constexpr const char* JpegExtensions[] = {".jpg", ".jpeg"};
constexpr const char* PngExtensions[] = {".png"};
constexpr const char* WebpExtensions[] = {".webp"};
constexpr const char* AvifExtensions[] = {".avif"};
constexpr const char* JxlExtensions[] = {".jxl"};
constexpr const char* TiffExtensions[] = {".tif", ".tiff"};

} // namespace

// Jpeg leaves the switch to the shared return, so any value outside the enum also reads as "JPEG".
const char* ExportTypeName(ExportType type) {
    switch (type) {
    case ExportType::Png:
        return "PNG";
    case ExportType::WebP:
        return "WebP";
    case ExportType::Avif:
        return "AVIF";
    case ExportType::JpegXl:
        return "JPEG XL";
    case ExportType::Tiff:
        return "TIFF";
    case ExportType::Jpeg:
        break;
    }
    return "JPEG";
}

// The spans point at the static tables above, so they stay valid for the whole program.
std::span<const char* const> ExportExtensions(ExportType type) {
    switch (type) {
    case ExportType::Png:
        return PngExtensions;
    case ExportType::WebP:
        return WebpExtensions;
    case ExportType::Avif:
        return AvifExtensions;
    case ExportType::JpegXl:
        return JxlExtensions;
    case ExportType::Tiff:
        return TiffExtensions;
    case ExportType::Jpeg:
        break;
    }
    return JpegExtensions;
}

// Lowercases byte by byte, so ".JPEG" becomes ".jpeg" and finds JPEG. The dot is part of the
// match, so "jpg" alone finds nothing.
std::optional<ExportType> ExportTypeOfExtension(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const ExportType type : ExportTypes) {
        for (const char* known : ExportExtensions(type)) {
            if (lower == known) {
                return type;
            }
        }
    }
    return std::nullopt;
}

bool HasLosslessMode(ExportType type) {
    return type == ExportType::WebP || type == ExportType::Avif || type == ExportType::JpegXl;
}

// PNG and TIFF count as lossless whatever Lossless says, and JPEG with Lossless set does not,
// since HasLosslessMode leaves it out.
bool IsLosslessExport(const ExportOptions& settings) {
    return settings.Type == ExportType::Png || settings.Type == ExportType::Tiff ||
           (settings.Lossless && HasLosslessMode(settings.Type));
}

// PNG, AVIF, JPEG XL and TIFF fall to the default and get no limit of their own here.
std::int32_t ExportMaxSide(ExportType type) {
    switch (type) {
    case ExportType::Jpeg:
        return JpegMaxSide;
    case ExportType::WebP:
        return 16383; // libwebp's WEBP_MAX_DIMENSION
    default:
        return INT32_MAX;
    }
}

// Only TIFF is false.
bool CarriesExif(ExportType type) {
    return type != ExportType::Tiff;
}

} // namespace tintavo
