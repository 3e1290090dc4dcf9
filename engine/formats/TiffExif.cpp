#include "engine/formats/TiffExif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tintavo {

namespace {

constexpr std::uint8_t ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Tags of the Exif directory never carried: a camera's maker note keeps offsets into the
// block it came in, which would point at the wrong bytes in another structure; the components'
// order and the bits per pixel describe the JPEG data the camera compressed, not these strips.
constexpr std::uint16_t LeftOutTags[] = {EXIFTAG_MAKERNOTE, EXIFTAG_COMPONENTSCONFIGURATION,
                                         EXIFTAG_COMPRESSEDBITSPERPIXEL};

// The tags of IFD0 that describe the picture rather than how its pixels are laid out.
constexpr std::uint16_t PictureTags[] = {
    TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,           TIFFTAG_MODEL,    TIFFTAG_XRESOLUTION,
    TIFFTAG_YRESOLUTION,      TIFFTAG_RESOLUTIONUNIT, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME,
    TIFFTAG_ARTIST,           TIFFTAG_HOSTCOMPUTER,   TIFFTAG_COPYRIGHT};

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataUnref>;

// The payload as libexif reads it, left as it is stored (no entries added or fixed); null when
// it is not an EXIF payload.
ExifDataPtr Load(std::span<const std::uint8_t> payload) {
    if (payload.size() <= sizeof ExifHeader ||
        std::memcmp(payload.data(), ExifHeader, sizeof ExifHeader) != 0 ||
        payload.size() > std::numeric_limits<unsigned int>::max()) {
        return nullptr;
    }
    ExifDataPtr data(exif_data_new());
    if (!data) {
        return nullptr;
    }
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), payload.data(), static_cast<unsigned int>(payload.size()));
    return data;
}

bool IsIntegerFormat(ExifFormat format) {
    switch (format) {
    case EXIF_FORMAT_BYTE:
    case EXIF_FORMAT_SBYTE:
    case EXIF_FORMAT_SHORT:
    case EXIF_FORMAT_SSHORT:
    case EXIF_FORMAT_LONG:
    case EXIF_FORMAT_SLONG:
        return true;
    default:
        return false;
    }
}

std::int64_t IntegerAt(const ExifEntry& entry, unsigned index, ExifByteOrder order) {
    const unsigned char* p = entry.data + index * exif_format_get_size(entry.format);
    switch (entry.format) {
    case EXIF_FORMAT_BYTE:
        return *p;
    case EXIF_FORMAT_SBYTE:
        return static_cast<std::int8_t>(*p);
    case EXIF_FORMAT_SHORT:
        return exif_get_short(p, order);
    case EXIF_FORMAT_SSHORT:
        return exif_get_sshort(p, order);
    case EXIF_FORMAT_LONG:
        return exif_get_long(p, order);
    default:
        return exif_get_slong(p, order);
    }
}

// The range and storage size of libtiff's integer types; size 0 for the others.
struct IntegerType {
    std::int64_t Low = 0;
    std::int64_t High = 0;
    int Size = 0;
};

IntegerType IntegerTypeOf(TIFFDataType type) {
    switch (type) {
    case TIFF_BYTE:
        return {0, 0xFF, 1};
    case TIFF_SBYTE:
        return {-0x80, 0x7F, 1};
    case TIFF_SHORT:
        return {0, 0xFFFF, 2};
    case TIFF_SSHORT:
        return {-0x8000, 0x7FFF, 2};
    case TIFF_LONG:
        return {0, 0xFFFFFFFF, 4};
    case TIFF_SLONG:
        return {-0x80000000LL, 0x7FFFFFFF, 4};
    default:
        return {};
    }
}

// Integer values into `packed`, `storage` bytes each in the host's order (libtiff keeps values
// as the host does), or false when one does not fit `integer`.
bool PackIntegers(const ExifEntry& entry, ExifByteOrder order, IntegerType integer, int storage,
                  std::vector<std::uint8_t>& packed) {
    if (!IsIntegerFormat(entry.format) || storage != integer.Size) {
        return false;
    }
    for (unsigned i = 0; i < entry.components; ++i) {
        const std::int64_t value = IntegerAt(entry, i, order);
        if (value < integer.Low || value > integer.High) {
            return false;
        }
        const auto bits = static_cast<std::uint64_t>(value);
        std::uint8_t* out = packed.data() + static_cast<std::size_t>(i) * storage;
        if (storage == 1) {
            *out = static_cast<std::uint8_t>(bits);
        } else if (storage == 2) {
            const auto v = static_cast<std::uint16_t>(bits);
            std::memcpy(out, &v, 2);
        } else {
            const auto v = static_cast<std::uint32_t>(bits);
            std::memcpy(out, &v, 4);
        }
    }
    return true;
}

// The rational at `p` as a number, or false when its denominator is 0.
bool RationalValue(const ExifEntry& entry, const unsigned char* p, ExifByteOrder order,
                   double& value) {
    if (entry.format == EXIF_FORMAT_RATIONAL) {
        const ExifRational r = exif_get_rational(p, order);
        value = r.denominator == 0 ? 0 : static_cast<double>(r.numerator) / r.denominator;
        return r.denominator != 0;
    }
    const ExifSRational r = exif_get_srational(p, order);
    value = r.denominator == 0 ? 0 : static_cast<double>(r.numerator) / r.denominator;
    return r.denominator != 0;
}

// Rationals into `packed` as the float or double libtiff keeps them, or false when one has no
// value or, for an unsigned field, is negative.
bool PackRationals(const ExifEntry& entry, ExifByteOrder order, TIFFDataType type, int storage,
                   std::vector<std::uint8_t>& packed) {
    if ((entry.format != EXIF_FORMAT_RATIONAL && entry.format != EXIF_FORMAT_SRATIONAL) ||
        (storage != 4 && storage != 8)) {
        return false;
    }
    for (unsigned i = 0; i < entry.components; ++i) {
        double value = 0;
        if (!RationalValue(entry, entry.data + static_cast<std::size_t>(i) * 8, order, value) ||
            (type == TIFF_RATIONAL && value < 0)) {
            return false;
        }
        std::uint8_t* out = packed.data() + static_cast<std::size_t>(i) * storage;
        if (storage == 8) {
            std::memcpy(out, &value, 8);
        } else {
            const auto single = static_cast<float>(value);
            std::memcpy(out, &single, 4);
        }
    }
    return true;
}

// The entry's values as libtiff keeps the field's (its set type's storage), or false when the
// entry's type does not convert to the field's without changing a value.
bool Pack(const ExifEntry& entry, ExifByteOrder order, TIFFDataType type, int storage,
          std::vector<std::uint8_t>& packed) {
    packed.assign(static_cast<std::size_t>(storage) * entry.components, 0);
    const IntegerType integer = IntegerTypeOf(type);
    if (integer.Size != 0) {
        return PackIntegers(entry, order, integer, storage, packed);
    }
    if (type == TIFF_UNDEFINED) {
        if ((entry.format != EXIF_FORMAT_UNDEFINED && entry.format != EXIF_FORMAT_BYTE) ||
            storage != 1) {
            return false;
        }
        std::memcpy(packed.data(), entry.data, entry.components);
        return true;
    }
    if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL) {
        return PackRationals(entry, order, type, storage, packed);
    }
    return false;
}

// One value of `packed`, handed over by value in the type TIFFSetField reads it as.
bool SetOneValue(TIFF* tiff, ttag_t tag, TIFFDataType type, int storage,
                 const std::vector<std::uint8_t>& packed) {
    switch (type) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
        return TIFFSetField(tiff, tag, static_cast<int>(packed[0])) != 0;
    case TIFF_SBYTE:
        return TIFFSetField(tiff, tag, static_cast<int>(static_cast<std::int8_t>(packed[0]))) != 0;
    case TIFF_SHORT: {
        std::uint16_t v = 0;
        std::memcpy(&v, packed.data(), 2);
        return TIFFSetField(tiff, tag, static_cast<int>(v)) != 0;
    }
    case TIFF_SSHORT: {
        std::int16_t v = 0;
        std::memcpy(&v, packed.data(), 2);
        return TIFFSetField(tiff, tag, static_cast<int>(v)) != 0;
    }
    case TIFF_LONG: {
        std::uint32_t v = 0;
        std::memcpy(&v, packed.data(), 4);
        return TIFFSetField(tiff, tag, v) != 0;
    }
    case TIFF_SLONG: {
        std::int32_t v = 0;
        std::memcpy(&v, packed.data(), 4);
        return TIFFSetField(tiff, tag, v) != 0;
    }
    default: { // a rational, kept as a float or a double
        double v = 0;
        if (storage == 8) {
            std::memcpy(&v, packed.data(), 8);
        } else {
            float single = 0;
            std::memcpy(&single, packed.data(), 4);
            v = single;
        }
        return TIFFSetField(tiff, tag, v) != 0;
    }
    }
}

// Sets one entry in the directory `tiff` is on, as libtiff's TIFFSetField takes that field;
// false when libtiff does not know the tag or the entry is not of a form it takes.
bool SetEntry(TIFF* tiff, const ExifEntry& entry, ExifByteOrder order) {
    const TIFFField* field = TIFFFindField(tiff, entry.tag, TIFF_ANY);
    if (field == nullptr || TIFFFieldIsAnonymous(field) != 0) {
        return false;
    }
    const unsigned size = exif_format_get_size(entry.format);
    if (entry.data == nullptr || entry.components == 0 || size == 0 ||
        entry.components > entry.size / size || entry.components > 0x7FFFFFFF) {
        return false;
    }
    const TIFFDataType type = TIFFFieldDataType(field);
    const int writeCount = TIFFFieldWriteCount(field);
    const bool passCount = TIFFFieldPassCount(field) != 0;
    const auto count = static_cast<std::uint32_t>(entry.components);
    const auto setCounted = [&](std::uint32_t n, const void* values) {
        return writeCount == TIFF_VARIABLE2
                   ? TIFFSetField(tiff, entry.tag, n, values)
                   : TIFFSetField(tiff, entry.tag, static_cast<int>(n), values);
    };
    if (type == TIFF_ASCII) {
        if (entry.format != EXIF_FORMAT_ASCII) {
            return false;
        }
        // The text up to its first NUL, with one NUL after it as TIFF wants.
        const auto* text = reinterpret_cast<const char*>(entry.data);
        const std::string value(text, strnlen(text, count));
        return passCount
                   ? setCounted(static_cast<std::uint32_t>(value.size() + 1), value.c_str()) != 0
                   : TIFFSetField(tiff, entry.tag, value.c_str()) != 0;
    }
    if (writeCount == TIFF_SPP || (writeCount > 0 && count != static_cast<unsigned>(writeCount)) ||
        (writeCount < 0 && !passCount && count != 1)) {
        return false;
    }
    const int storage = TIFFFieldSetGetSize(field);
    std::vector<std::uint8_t> packed;
    if (!Pack(entry, order, type, storage, packed)) {
        return false;
    }
    if (passCount) {
        return setCounted(count, packed.data()) != 0;
    }
    if (writeCount != 1) {
        return TIFFSetField(tiff, entry.tag, packed.data()) != 0;
    }
    return SetOneValue(tiff, entry.tag, type, storage, packed);
}

// Sets every entry of one of libexif's directories that can be set, but the skipped tags; the
// number set.
unsigned SetEntries(TIFF* tiff, const ExifContent* content, ExifByteOrder order,
                    std::span<const std::uint16_t> skipped = {}) {
    unsigned set = 0;
    for (unsigned i = 0; content != nullptr && i < content->count; ++i) {
        const ExifEntry* entry = content->entries[i];
        if (entry != nullptr &&
            (skipped.empty() || std::ranges::find(skipped, entry->tag) == skipped.end()) &&
            SetEntry(tiff, *entry, order)) {
            ++set;
        }
    }
    return set;
}

} // namespace

bool WriteExifDirectories(TIFF* tiff, std::span<const std::uint8_t> exifPayload,
                          ExifDirectories& written) {
    written = {};
    const ExifDataPtr data = Load(exifPayload);
    if (!data) {
        return true;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    const ExifContent* exif = data->ifd[EXIF_IFD_EXIF];
    const ExifContent* gps = data->ifd[EXIF_IFD_GPS];
    const bool hasExif = exif != nullptr && exif->count > 0;
    const bool hasGps = gps != nullptr && gps->count > 0;
    if (!hasExif && !hasGps) {
        return true;
    }
    bool ok = true;
    if (hasExif && TIFFCreateEXIFDirectory(tiff) == 0 &&
        SetEntries(tiff, exif, order, LeftOutTags) > 0) {
        ok = TIFFWriteCustomDirectory(tiff, &written.Exif) != 0;
    }
    if (ok && hasGps && TIFFCreateGPSDirectory(tiff) == 0 && SetEntries(tiff, gps, order) > 0) {
        ok = TIFFWriteCustomDirectory(tiff, &written.Gps) != 0;
    }
    // Back to an image directory: the custom one's values go, the defaults come.
    TIFFFreeDirectory(tiff);
    TIFFCreateDirectory(tiff);
    return ok;
}

void RestoreRationals(std::span<std::uint8_t> file, const ExifDirectories& written,
                      std::span<const std::uint8_t> exifPayload) {
    const ExifDataPtr data = Load(exifPayload);
    if (!data || file.size() < 8 || (file[0] != 'I' && file[0] != 'M') || file[1] != file[0]) {
        return;
    }
    const ExifByteOrder from = exif_data_get_byte_order(data.get());
    const ExifByteOrder to = file[0] == 'I' ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA;
    const auto fits = [&file](std::uint64_t at, std::uint64_t bytes) {
        return at <= file.size() && bytes <= file.size() - at;
    };
    const std::pair<std::uint64_t, ExifIfd> directories[] = {
        {exif_get_long(file.data() + 4, to), EXIF_IFD_0},
        {written.Exif, EXIF_IFD_EXIF},
        {written.Gps, EXIF_IFD_GPS}};
    for (const auto& [at, ifd] : directories) {
        if (at == 0 || !fits(at, 2)) {
            continue;
        }
        const unsigned count = exif_get_short(file.data() + at, to);
        if (!fits(at + 2, std::uint64_t{count} * 12)) {
            continue;
        }
        for (unsigned i = 0; i < count; ++i) {
            std::uint8_t* entry = file.data() + at + 2 + std::uint64_t{i} * 12;
            const auto tag = static_cast<ExifTag>(exif_get_short(entry, to));
            const auto format = static_cast<ExifFormat>(exif_get_short(entry + 2, to));
            const std::uint32_t values = exif_get_long(entry + 4, to);
            const std::uint32_t offset = exif_get_long(entry + 8, to);
            const ExifEntry* original = exif_content_get_entry(data->ifd[ifd], tag);
            if ((format != EXIF_FORMAT_RATIONAL && format != EXIF_FORMAT_SRATIONAL) ||
                original == nullptr || original->format != format ||
                original->components != values || original->data == nullptr ||
                original->size < std::uint64_t{values} * 8 ||
                !fits(offset, std::uint64_t{values} * 8)) {
                continue;
            }
            for (std::uint32_t v = 0; v < values; ++v) {
                const unsigned char* in = original->data + std::size_t{v} * 8;
                unsigned char* out = file.data() + offset + std::size_t{v} * 8;
                exif_set_long(out, to, exif_get_long(in, from));
                exif_set_long(out + 4, to, exif_get_long(in + 4, from));
            }
        }
    }
}

void SetPictureTags(TIFF* tiff, std::span<const std::uint8_t> exifPayload) {
    const ExifDataPtr data = Load(exifPayload);
    if (!data) {
        return;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    const ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
    for (unsigned i = 0; ifd0 != nullptr && i < ifd0->count; ++i) {
        const ExifEntry* entry = ifd0->entries[i];
        if (entry == nullptr) {
            continue;
        }
        for (const std::uint16_t tag : PictureTags) {
            if (entry->tag == tag) {
                SetEntry(tiff, *entry, order);
            }
        }
    }
}

} // namespace tintavo
