#include "engine/formats/ExifExport.h"

#include "engine/formats/JpegMetadata.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace tintavo {

namespace {

constexpr std::uint8_t ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t TiffStart = sizeof ExifHeader;

constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ExifIfdTag = 0x8769;
constexpr std::uint16_t GpsIfdTag = 0x8825;
constexpr std::uint16_t PixelXTag = 0xA002;
constexpr std::uint16_t PixelYTag = 0xA003;

constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;

// The TIFF structure of an EXIF payload, every read and write checked against its size.
class Tiff {
public:
    Tiff(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Open() {
        if (size_ < 8) {
            return false;
        }
        if (data_[0] == 'I' && data_[1] == 'I') {
            big_ = false;
        } else if (data_[0] == 'M' && data_[1] == 'M') {
            big_ = true;
        } else {
            return false;
        }
        return U16(2) == 42;
    }

    std::optional<std::uint64_t> FirstIfd() const { return Fits(4, 4) ? U32(4) : std::nullopt; }

    // The number of entries of the directory at `at`, when all of them and the next-directory
    // offset lie inside the structure.
    std::optional<std::uint16_t> Entries(std::uint64_t at) const {
        if (!Fits(at, 2)) {
            return std::nullopt;
        }
        const std::uint16_t count = *U16(at);
        if (!Fits(at + 2, std::uint64_t{count} * 12 + 4)) {
            return std::nullopt;
        }
        return count;
    }

    std::uint64_t Entry(std::uint64_t ifd, unsigned index) const { return ifd + 2 + index * 12u; }
    std::uint16_t Tag(std::uint64_t entry) const { return *U16(entry); }
    std::uint16_t Type(std::uint64_t entry) const { return *U16(entry + 2); }
    std::uint32_t Count(std::uint64_t entry) const { return *U32(entry + 4); }
    std::uint32_t Value(std::uint64_t entry) const { return *U32(entry + 8); }

    // The size in bytes of an entry's value, 0 for a type this does not know.
    std::uint64_t ValueBytes(std::uint64_t entry) const {
        static constexpr std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        const std::uint16_t type = Type(entry);
        return type < std::size(sizes) ? std::uint64_t{sizes[type]} * Count(entry) : 0;
    }

    // Writes one number of the entry's value in place: a SHORT stays a SHORT when the number
    // fits, else the entry becomes a LONG (one value always fits the entry's own four bytes).
    void SetNumber(std::uint64_t entry, std::uint32_t value) {
        if (Type(entry) == TypeShort && value <= 0xFFFF) {
            PutU16(entry + 8, static_cast<std::uint16_t>(value));
            PutU16(entry + 10, 0);
        } else {
            PutU16(entry + 2, TypeLong);
            PutU32(entry + 8, value);
        }
    }

    void SetShort(std::uint64_t at, std::uint16_t value) { PutU16(at, value); }

    // Zeroes what of the bytes lies inside the structure.
    void Zero(std::uint64_t at, std::uint64_t bytes) {
        if (at < size_) {
            std::memset(data_ + at, 0,
                        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, size_ - at)));
        }
    }

    // Takes entry `index` out of the directory at `ifd`: the entries after it and the
    // next-directory offset move up, the freed bytes become zero. Offsets are from the start of
    // the structure, so nothing else moves.
    void RemoveEntry(std::uint64_t ifd, unsigned index, std::uint16_t count) {
        const std::uint64_t from = Entry(ifd, index + 1);
        const std::uint64_t end = Entry(ifd, count) + 4;
        std::memmove(data_ + from - 12, data_ + from, static_cast<std::size_t>(end - from));
        std::memset(data_ + end - 12, 0, 12);
        PutU16(ifd, static_cast<std::uint16_t>(count - 1));
    }

private:
    bool Fits(std::uint64_t at, std::uint64_t bytes) const {
        return at <= size_ && bytes <= size_ - at;
    }
    std::optional<std::uint16_t> U16(std::uint64_t at) const {
        if (!Fits(at, 2)) {
            return std::nullopt;
        }
        const std::uint8_t* p = data_ + at;
        return static_cast<std::uint16_t>(big_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    std::optional<std::uint32_t> U32(std::uint64_t at) const {
        if (!Fits(at, 4)) {
            return std::nullopt;
        }
        const std::uint8_t* p = data_ + at;
        return big_ ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                          std::uint32_t{p[2]} << 8 | p[3]
                    : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                          std::uint32_t{p[1]} << 8 | p[0];
    }
    void PutU16(std::uint64_t at, std::uint16_t value) {
        std::uint8_t* p = data_ + at;
        p[big_ ? 0 : 1] = static_cast<std::uint8_t>(value >> 8);
        p[big_ ? 1 : 0] = static_cast<std::uint8_t>(value);
    }
    void PutU32(std::uint64_t at, std::uint32_t value) {
        std::uint8_t* p = data_ + at;
        for (int i = 0; i < 4; ++i) {
            p[big_ ? i : 3 - i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    }

    std::uint8_t* data_;
    std::size_t size_;
    bool big_ = false;
};

bool IsExifPayload(std::span<const std::uint8_t> payload) {
    return payload.size() > TiffStart && std::memcmp(payload.data(), ExifHeader, TiffStart) == 0;
}

// Zeroes the GPS directory at `gps`: its entries, the values they keep outside themselves and
// the next-directory offset. False when the directory does not lie inside the structure.
bool ZeroGpsDirectory(Tiff& tiff, std::uint64_t gps) {
    const auto count = tiff.Entries(gps);
    if (!count) {
        return false;
    }
    for (unsigned i = 0; i < *count; ++i) {
        const std::uint64_t entry = tiff.Entry(gps, i);
        const std::uint64_t bytes = tiff.ValueBytes(entry);
        if (bytes > 4) {
            tiff.Zero(tiff.Value(entry), bytes);
        }
    }
    tiff.Zero(gps, 2 + std::uint64_t{*count} * 12 + 4);
    return true;
}

} // namespace

std::vector<std::uint8_t> ExifForExport(std::span<const std::uint8_t> exifPayload,
                                        const ExifEdits& edits) {
    std::vector<std::uint8_t> out(exifPayload.begin(), exifPayload.end());
    if (!IsExifPayload(exifPayload)) {
        return edits.RemoveGps ? std::vector<std::uint8_t>{} : out;
    }
    Tiff tiff(out.data() + TiffStart, out.size() - TiffStart);
    const auto ifd0 = tiff.Open() ? tiff.FirstIfd() : std::nullopt;
    const auto count = ifd0 ? tiff.Entries(*ifd0) : std::nullopt;
    if (!count) {
        return edits.RemoveGps ? std::vector<std::uint8_t>{} : out;
    }
    std::optional<std::uint64_t> exifIfd;
    std::optional<unsigned> gpsEntry;
    for (unsigned i = 0; i < *count; ++i) {
        const std::uint64_t entry = tiff.Entry(*ifd0, i);
        const std::uint16_t tag = tiff.Tag(entry);
        if (tag == OrientationTag && edits.OrientationOne && tiff.Type(entry) == TypeShort &&
            tiff.Count(entry) == 1) {
            tiff.SetShort(entry + 8, 1);
        } else if (tag == ExifIfdTag && tiff.Count(entry) == 1) {
            exifIfd = tiff.Value(entry);
        } else if (tag == GpsIfdTag) {
            gpsEntry = i;
        }
    }
    if (exifIfd && edits.Width > 0 && edits.Height > 0) {
        if (const auto exifCount = tiff.Entries(*exifIfd)) {
            for (unsigned i = 0; i < *exifCount; ++i) {
                const std::uint64_t entry = tiff.Entry(*exifIfd, i);
                const std::uint16_t tag = tiff.Tag(entry);
                const std::uint16_t type = tiff.Type(entry);
                if ((tag == PixelXTag || tag == PixelYTag) && tiff.Count(entry) == 1 &&
                    (type == TypeShort || type == TypeLong)) {
                    tiff.SetNumber(entry, static_cast<std::uint32_t>(
                                              tag == PixelXTag ? edits.Width : edits.Height));
                }
            }
        }
    }
    if (edits.RemoveGps && gpsEntry) {
        const std::uint64_t entry = tiff.Entry(*ifd0, *gpsEntry);
        if (!ZeroGpsDirectory(tiff, tiff.Value(entry))) {
            return {};
        }
        tiff.RemoveEntry(*ifd0, *gpsEntry, *count);
    }
    return out;
}

bool ExifHasGps(std::span<const std::uint8_t> exifPayload) {
    if (!IsExifPayload(exifPayload)) {
        return false;
    }
    std::vector<std::uint8_t> copy(exifPayload.begin() + TiffStart, exifPayload.end());
    Tiff tiff(copy.data(), copy.size());
    const auto ifd0 = tiff.Open() ? tiff.FirstIfd() : std::nullopt;
    const auto count = ifd0 ? tiff.Entries(*ifd0) : std::nullopt;
    for (unsigned i = 0; count && i < *count; ++i) {
        if (tiff.Tag(tiff.Entry(*ifd0, i)) == GpsIfdTag) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> XmpForExport(std::span<const std::uint8_t> xmp, bool removeGps) {
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    if (removeGps && (text.find("exif:GPS") != std::string_view::npos ||
                      text.find("exifEX:GPS") != std::string_view::npos)) {
        return {};
    }
    return {xmp.begin(), xmp.end()};
}

ExportMetadata MetadataForExport(std::span<const std::uint8_t> icc,
                                 std::span<const std::uint8_t> exifPayload,
                                 std::span<const std::uint8_t> xmp, const ExifEdits& edits) {
    ExportMetadata metadata;
    if (IsRgbProfile(icc)) {
        metadata.Icc.assign(icc.begin(), icc.end());
    }
    if (!exifPayload.empty()) {
        metadata.Exif = ExifForExport(exifPayload, edits);
    }
    metadata.Xmp = XmpForExport(xmp, edits.RemoveGps);
    return metadata;
}

} // namespace tintavo
