/*
 * Tells a picture's format from its first bytes alone, and names formats for messages.
 * DetectPictureFormat tries fixed signatures in a set order (JPEG, bitmap, PNG, WebP, the
 * HEIF/AVIF brands, the RAW containers, TIFF, JPEG XL), and the first match wins. StartsWith does
 * the bounds-checked comparison under all of them, so input of any length, including empty, ends
 * as Unknown rather than a read past its end. DescribeUnknownContent turns the first bytes of an
 * unrecognised file into text for an error line.
 */
#include "engine/formats/PictureFormat.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tintavo {

namespace {

// Returns false when the span is shorter than `at` plus the prefix, so memcmp never reads past the
// bytes. A prefix built from a plain literal ends at its first zero byte, which is why signatures
// that contain zeros are given with explicit lengths.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// The brands of an ISO "ftyp" box that libheif decodes: HEIF with HEVC, AVIF, and the general
// image brands that files of either declare.
bool IsHeifBrand(std::string_view brand) {
    static constexpr std::array<std::string_view, 14> Brands = {
        "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm",
        "hevs", "mif1", "msf1", "avif", "avis", "mif2", "miaf"};
    return std::find(Brands.begin(), Brands.end(), brand) != Brands.end();
}

bool IsHeif(std::span<const std::uint8_t> bytes) {
    // The 16-byte minimum covers the box size, the ftyp name, the major brand at 8 and the minor
    // version at 12, so brandAt(8) stays in range.
    if (!StartsWith(bytes, "ftyp", 4) || bytes.size() < 16) {
        return false;
    }
    const std::uint32_t boxSize = static_cast<std::uint32_t>(bytes[0]) << 24 |
                                  static_cast<std::uint32_t>(bytes[1]) << 16 |
                                  static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    // The box size is big-endian, and the brand scan stops at the box's end or the data's end,
    // whichever comes first. A 24-byte box within 32 bytes is checked at 16 and 20. A box size
    // under 20 skips the compatible brands entirely.
    const std::size_t end = std::min<std::size_t>(boxSize, bytes.size());
    const auto brandAt = [&](std::size_t at) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data() + at), 4);
    };
    if (IsHeifBrand(brandAt(8))) {
        return true;
    }
    // The compatible brands follow the major brand and its version.
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (IsHeifBrand(brandAt(at))) {
            return true;
        }
    }
    return false;
}

// The containers of camera RAW files that are not TIFF files, each by its own signature (all
// within the first 32 bytes, which is what the window reads to tell a picture).
bool IsRawContainer(std::span<const std::uint8_t> bytes) {
    using std::string_view;
    return StartsWith(bytes, string_view("IIRO\x08\0", 6)) ||  // Olympus ORF
           StartsWith(bytes, string_view("IIRS\x08\0", 6)) ||  // Olympus ORF
           StartsWith(bytes, string_view("MMOR\0\0", 6)) ||    // Olympus ORF, big-endian
           StartsWith(bytes, string_view("IIU\0\x08\0", 6)) || // Panasonic RW2, Leica RWL
           StartsWith(bytes, "FUJIFILMCCD-RAW") ||             // Fujifilm RAF
           (StartsWith(bytes, string_view("II\x1A\0", 4)) && StartsWith(bytes, "HEAPCCDR", 6)) ||
           StartsWith(bytes, string_view("\0MRM", 4)) ||                   // Minolta MRW
           StartsWith(bytes, "FOVb") ||                                    // Sigma X3F
           StartsWith(bytes, "IIII") || StartsWith(bytes, "MMMM") ||       // Phase One IIQ
           (StartsWith(bytes, "ftyp", 4) && StartsWith(bytes, "crx ", 8)); // Canon CR3
}

} // namespace

PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes) {
    if (StartsWith(bytes, "\xFF\xD8")) {
        return PictureFormat::Jpeg;
    }
    if (StartsWith(bytes, "BM")) {
        return PictureFormat::Bitmap;
    }
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) {
        return PictureFormat::Png;
    }
    if (StartsWith(bytes, "RIFF") && StartsWith(bytes, "WEBP", 8)) {
        return PictureFormat::WebP;
    }
    if (IsHeif(bytes)) {
        return PictureFormat::Heif;
    }
    if (IsRawContainer(bytes)) {
        return PictureFormat::Raw;
    }
    // Classic TIFF (the 42 magic, '*') and BigTIFF (43, '+'), each in little- and big-endian byte
    // order. RAW files built on TIFF also land here.
    if (StartsWith(bytes, std::string_view("II*\0", 4)) ||
        StartsWith(bytes, std::string_view("MM\0*", 4)) ||
        StartsWith(bytes, std::string_view("II+\0", 4)) ||
        StartsWith(bytes, std::string_view("MM\0+", 4))) {
        return PictureFormat::Tiff;
    }
    // A bare codestream starts FF 0A, and the container starts with its 12-byte signature box.
    if (StartsWith(bytes, "\xFF\x0A") ||
        StartsWith(bytes, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) {
        return PictureFormat::JpegXl;
    }
    return PictureFormat::Unknown;
}

const char* PictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Bitmap:
        return "bitmap";
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::WebP:
        return "WebP";
    case PictureFormat::Heif:
        return "HEIF/AVIF";
    case PictureFormat::Tiff:
        return "TIFF";
    case PictureFormat::JpegXl:
        return "JPEG XL";
    case PictureFormat::Raw:
        return "camera RAW";
    // Unknown, and any value outside the enumeration, leaves the switch and gets "unknown".
    case PictureFormat::Unknown:
        break;
    }
    return "unknown";
}

std::string DescribeUnknownContent(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return "the file is empty";
    }
    // At most eight bytes are shown. Each byte becomes two uppercase hex digits after a space (no
    // space before the first; four chars hold the space, the digits and the terminator). Its
    // character is kept when it is printable ASCII, 0x20 to 0x7E, and is otherwise a dot: 25 50 0A
    // gives "starts with 25 50 0A (%P.)".
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 8);
    std::string hex;
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        hex += byte;
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
    return "starts with " + hex + " (" + text + ")";
}

} // namespace tintavo
