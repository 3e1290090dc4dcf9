/*
 * Reads and rewrites EXIF blocks through libexif, gathers a JPEG's ICC, EXIF and XMP markers, and
 * turns pixels upright. Reading goes through LoadExif and OrientationEntry. Rewriting copies the
 * payload and patches the orientation and the pixel dimensions where they are stored, by walking
 * IFD entry tables with SmallValueAt; a libexif re-save is used only when that walk misses the
 * orientation. Orientations 2 to 4 are turned in place by reversals and row swaps. Orientations 5
 * to 8 fill a second bitmap through PlaceStoredRows, the same routine that places streamed bands.
 */
#include "engine/formats/JpegMetadata.h"

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace tintavo {

namespace {

// The six bytes before the TIFF structure in an EXIF APP1 payload; TiffStart (6) is where the TIFF
// header begins, and every IFD offset counts from there.
constexpr unsigned char ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t TiffStart = sizeof ExifHeader;
// What starts an XMP APP1 marker's data, its end included.
constexpr char XmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr unsigned OrientationTag = 0x0112;

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataUnref>;

// Releases the malloc'd blocks handed out by exif_data_save_data and jpeg_read_icc_profile, on
// every return path.
struct FreeBytes {
    void operator()(void* bytes) const { std::free(bytes); }
};

// Gives null when no byte follows the header, when the payload is too long for libexif's unsigned
// length, or when it does not start with ExifHeader. The load's outcome is not checked, so callers
// look up each entry and treat an absent one as missing.
ExifDataPtr LoadExif(std::span<const std::uint8_t> payload) {
    if (payload.size() <= TiffStart || payload.size() > UINT_MAX ||
        std::memcmp(payload.data(), ExifHeader, TiffStart) != 0) {
        return nullptr;
    }
    ExifDataPtr data(exif_data_new());
    if (!data) {
        return nullptr;
    }
    // Read what is stored: libexif's option 1 << 1 (exif-data.h), on by default, makes loading
    // "fix" the data to the EXIF standard, adding entries and converting their formats.
    exif_data_unset_option(data.get(), static_cast<ExifDataOption>(1 << 1));
    exif_data_load_data(data.get(), payload.data(), static_cast<unsigned>(payload.size()));
    return data;
}

// The orientation entry of IFD0 when it has the form the standard gives it: one SHORT.
ExifEntry* OrientationEntry(ExifData* data) {
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The size test guards the two bytes that exif_get_short reads.
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 ||
        entry->size < 2 || entry->data == nullptr) {
        return nullptr;
    }
    return entry;
}

// Gives 1 when the entry is absent or malformed, or when its value is outside 1..8; a stored 0 or
// 9 both give 1.
int OrientationOf(ExifData* data) {
    const ExifEntry* entry = OrientationEntry(data);
    if (entry == nullptr) {
        return 1;
    }
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
    return value >= 1 && value <= 8 ? value : 1;
}

// Where the IFD at offset `ifd` of the TIFF structure keeps the value of entry `tag`, when the
// entry holds one value of `format` (SHORT or LONG) in itself; nullopt otherwise.
std::optional<std::size_t> SmallValueAt(std::span<const std::uint8_t> tiff, std::uint64_t ifd,
                                        unsigned tag, ExifFormat format, ExifByteOrder order) {
    // An IFD starts with a two-byte entry count, followed by 12-byte entries: tag, format, count,
    // then four bytes that hold the value when it fits. An offset or count running past the span
    // simply ends the search.
    if (ifd + 2 > tiff.size()) {
        return std::nullopt;
    }
    const unsigned count = exif_get_short(tiff.data() + ifd, order);
    // With the IFD at 8, entries start at 10, 22 and 34; a match in the first returns 18, the
    // start of its value field.
    for (std::uint64_t i = 0, at = ifd + 2; i < count && at + 12 <= tiff.size(); ++i, at += 12) {
        const std::uint8_t* entry = tiff.data() + at;
        if (exif_get_short(entry, order) == tag && exif_get_short(entry + 2, order) == format &&
            exif_get_long(entry + 4, order) == 1) {
            return at + 8;
        }
    }
    return std::nullopt;
}

// Where IFD0 keeps the value of the orientation entry, found in the entry table libexif read
// it from; nullopt when the table does not hold it as one SHORT.
std::optional<std::size_t> OrientationValueAt(std::span<const std::uint8_t> payload,
                                              ExifByteOrder order) {
    // The 8-byte TIFF header holds the offset of IFD0 at byte 4. The result is moved back to
    // payload terms by adding TiffStart, so 18 becomes 24.
    const std::span<const std::uint8_t> tiff = payload.subspan(TiffStart);
    if (tiff.size() < 8) {
        return std::nullopt;
    }
    const auto at = SmallValueAt(tiff, exif_get_long(tiff.data() + 4, order), OrientationTag,
                                 EXIF_FORMAT_SHORT, order);
    return at ? std::optional(TiffStart + *at) : std::nullopt;
}

// Sets the Exif IFD's pixel dimensions, where each is one SHORT or LONG, in place.
void SetPixelDimensions(std::span<std::uint8_t> payload, ExifByteOrder order, std::uint32_t width,
                        std::uint32_t height) {
    // The caller has checked for at least 8 TIFF bytes, so reading the IFD0 offset stays in
    // bounds. The Exif IFD pointer is a LONG in IFD0.
    const std::span<std::uint8_t> tiff = payload.subspan(TiffStart);
    const auto pointer = SmallValueAt(tiff, exif_get_long(tiff.data() + 4, order),
                                      EXIF_TAG_EXIF_IFD_POINTER, EXIF_FORMAT_LONG, order);
    if (!pointer) {
        return;
    }
    const std::uint64_t exifIfd = exif_get_long(tiff.data() + *pointer, order);
    for (const auto& [tag, value] : {std::pair{EXIF_TAG_PIXEL_X_DIMENSION, width},
                                     std::pair{EXIF_TAG_PIXEL_Y_DIMENSION, height}}) {
        // A LONG entry takes any value. A SHORT entry is written only when the size fits in 16
        // bits, so a width of 70000 leaves a SHORT entry as it was. A SHORT sits in the first two
        // bytes of the value field in either byte order.
        if (const auto at = SmallValueAt(tiff, exifIfd, tag, EXIF_FORMAT_LONG, order)) {
            exif_set_long(tiff.data() + *at, order, value);
        } else if (const auto at16 = SmallValueAt(tiff, exifIfd, tag, EXIF_FORMAT_SHORT, order);
                   at16 && value <= 0xFFFF) {
            exif_set_short(tiff.data() + *at16, order, static_cast<ExifShort>(value));
        }
    }
}

// Writes stored rows [first, first + rows) of a width x height picture into `upright`, turned
// by `orientation` (5 to 8: `upright` is height x width).
void PlaceRows(TColor32* upright, int orientation, std::size_t width, std::size_t height,
               std::size_t first, std::size_t rows, const TColor32* stored) {
    // Stored column x becomes upright row v, and stored row y becomes upright column u. Each
    // upright row has `height` pixels. With orientation 6, width 4 and height 3, stored (0, 0)
    // lands in row 0, column 2, the top right: a quarter turn clockwise.
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t v = orientation == 5 || orientation == 6 ? x : width - 1 - x;
        TColor32* line = upright + v * height;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t y = first + r;
            const std::size_t u = orientation == 5 || orientation == 8 ? y : height - 1 - y;
            line[u] = stored[r * width + x];
        }
    }
}

} // namespace

int ExifOrientation(std::span<const std::uint8_t> exifPayload) {
    const ExifDataPtr data = LoadExif(exifPayload);
    return data ? OrientationOf(data.get()) : 1;
}

void OrientUpright(TBitmap32& bitmap, int orientation) {
    // An empty bitmap, orientation 1 and values outside 1..8 return before anything is touched.
    if (bitmap.IsEmpty() || orientation < 2 || orientation > 8) {
        return;
    }
    const auto width = static_cast<std::size_t>(bitmap.Width());
    const auto height = static_cast<std::size_t>(bitmap.Height());
    TColor32* bits = bitmap.Bits();
    if (orientation <= 4) {
        if (orientation == 3) {
            // Reversing the whole buffer reverses both the row order and each row, which is a half
            // turn.
            std::reverse(bits, bits + bitmap.PixelCount());
        } else if (orientation == 2) {
            for (std::size_t y = 0; y < height; ++y) {
                std::reverse(bits + y * width, bits + (y + 1) * width);
            }
        } else {
            // Rows are swapped in pairs from the outside in; the middle row of an odd height stays
            // where it is.
            for (std::size_t y = 0; y < height / 2; ++y) {
                std::swap_ranges(bits + y * width, bits + (y + 1) * width,
                                 bits + (height - 1 - y) * width);
            }
        }
        bitmap.Changed();
        return;
    }
    // Orientations 5 to 8 need a second buffer of the same pixel count. RequireMemory is asked for
    // those bytes before that buffer is made.
    RequireMemory(bitmap.PixelCount() * sizeof(TColor32));
    TBitmap32 turned;
    turned.Resize(bitmap.Height(), bitmap.Width());
    // The whole stored picture is placed as one band holding every row, then copied back into
    // `bitmap`.
    detail::PlaceStoredRows(turned, orientation, bitmap.Width(), bitmap.Height(), 0,
                            bitmap.Height(), bits);
    bitmap.CopyFrom(&turned);
}

std::vector<std::uint8_t> ExifWithOrientationOne(std::span<const std::uint8_t> exifPayload) {
    // `out` starts as an exact copy, so every early return gives the payload unchanged.
    std::vector<std::uint8_t> out(exifPayload.begin(), exifPayload.end());
    const ExifDataPtr data = LoadExif(exifPayload);
    // A missing entry, an invalid one and a stored 1 all need no patch.
    if (!data || OrientationOf(data.get()) == 1) {
        return out;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    if (const auto at = OrientationValueAt(exifPayload, order)) {
        exif_set_short(out.data() + *at, order, 1);
        return out;
    }
    // libexif found the entry where a plain walk of the table does not: let it write the block.
    exif_set_short(OrientationEntry(data.get())->data, order, 1);
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data.get(), &saved, &size);
    const std::unique_ptr<unsigned char, FreeBytes> owned(saved);
    // The re-saved block replaces the copy only when libexif returned more than the header.
    // Otherwise `out` keeps the original bytes, orientation included.
    if (saved != nullptr && size > TiffStart) {
        out.assign(saved, saved + size);
    }
    return out;
}

std::vector<std::uint8_t> ExifForUprightPicture(std::span<const std::uint8_t> exifPayload,
                                                std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> out = ExifWithOrientationOne(exifPayload);
    // The payload is loaded again from `out`, since the orientation step may have re-saved it
    // through libexif. The byte order is taken from the bytes being patched.
    const ExifDataPtr data = LoadExif(out);
    // The size test keeps SetPixelDimensions' read of the IFD0 offset in bounds. A non-positive
    // size would wrap in the unsigned cast, so it leaves the dimensions alone.
    if (data && out.size() >= TiffStart + 8 && width > 0 && height > 0) {
        SetPixelDimensions(out, exif_data_get_byte_order(data.get()),
                           static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
    return out;
}

bool IsRgbProfile(std::span<const std::uint8_t> icc) {
    // Fields of the ICC header, each four ASCII bytes: the device class at 12, the data colour
    // space at 16 and the 'acsp' signature at 36. A profile shorter than the 128-byte header is
    // refused.
    constexpr std::size_t HeaderSize = 128;
    if (icc.size() < HeaderSize) {
        return false;
    }
    const auto field = [&icc](std::size_t at) {
        return std::string_view(reinterpret_cast<const char*>(icc.data() + at), 4);
    };
    const std::string_view deviceClass = field(12);
    return field(36) == "acsp" && field(16) == "RGB " &&
           (deviceClass == "scnr" || deviceClass == "mntr" || deviceClass == "prtr" ||
            deviceClass == "spac");
}

void SaveMetadataMarkers(jpeg_decompress_struct& decoder) {
    // A length of 0xFFFF keeps each marker whole, since a marker's length field cannot exceed it.
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&decoder, JPEG_APP0 + 2, 0xFFFF);
}

PictureMetadata CollectJpegMetadata(jpeg_decompress_struct& decoder) {
    // First, while nothing with a destructor lives here: libjpeg may leave by its error exit.
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    const bool hasIcc = jpeg_read_icc_profile(&decoder, &icc, &iccLength) != FALSE;
    const std::unique_ptr<JOCTET, FreeBytes> ownedIcc(icc);

    PictureMetadata metadata;
    if (hasIcc && icc != nullptr) {
        metadata.Icc.assign(icc, icc + iccLength);
    }
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker != nullptr;
         marker = marker->next) {
        // Only APP1 is looked at here; APP2 was kept for jpeg_read_icc_profile above.
        if (marker->marker != JPEG_APP0 + 1) {
            continue;
        }
        // The first EXIF marker and the first XMP marker win; later duplicates are ignored.
        if (metadata.Exif.empty() && marker->data_length >= TiffStart &&
            std::memcmp(marker->data, ExifHeader, TiffStart) == 0) {
            metadata.Exif.assign(marker->data, marker->data + marker->data_length);
        } else if (metadata.Xmp.empty() && marker->data_length > sizeof XmpNamespace &&
                   std::memcmp(marker->data, XmpNamespace, sizeof XmpNamespace) == 0) {
            metadata.Xmp.assign(marker->data + sizeof XmpNamespace,
                                marker->data + marker->data_length);
        }
    }
    // An empty Exif gives 1, because LoadExif refuses it.
    metadata.Orientation = ExifOrientation(metadata.Exif);
    return metadata;
}

namespace detail {

void PlaceStoredRows(TBitmap32& upright, int orientation, std::int32_t width, std::int32_t height,
                     std::int32_t first, std::int32_t rows, const TColor32* stored) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    TColor32* bits = upright.Bits();
    // Orientations 5 to 8 go to PlaceRows, which writes column by column because the width and
    // height swap.
    if (orientation >= 5 && orientation <= 8) {
        PlaceRows(bits, orientation, w, h, static_cast<std::size_t>(first),
                  static_cast<std::size_t>(rows), stored);
        return;
    }
    // Every other orientation keeps the stored width, so each row goes whole to one upright row.
    // Orientations 3 and 4 take the mirrored row index, and 2 and 3 reverse the pixels. With
    // orientation 4 and height 10, stored row 2 becomes upright row 7.
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::size_t y = static_cast<std::size_t>(first + r);
        const bool flip = orientation == 3 || orientation == 4;
        const bool mirror = orientation == 2 || orientation == 3;
        TColor32* line = bits + (flip ? h - 1 - y : y) * w;
        const TColor32* in = stored + static_cast<std::size_t>(r) * w;
        if (mirror) {
            std::reverse_copy(in, in + w, line);
        } else {
            std::copy_n(in, w, line);
        }
    }
}

} // namespace detail

} // namespace tintavo
