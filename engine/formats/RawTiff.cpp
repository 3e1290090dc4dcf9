/*
 * Tells a camera RAW from an ordinary TIFF by reading a few tags of a TIFF structure's first
 * directory, and builds an EXIF payload ("Exif\0\0" and then a TIFF structure) for a RAW.
 * RawExifPayload first carries over the file's own first, EXIF and GPS directories, keeping chosen
 * tags under a byte budget and rebuilding the pointers between the directories. When the file has
 * no EXIF pointer, or is no TIFF structure, it builds a little-endian payload from the values in
 * RawExifExtras instead. Reads from the file check offsets with Holds before U16 or U32 touch the
 * bytes. Serialize works out every directory's offset before writing the directories one after
 * another.
 */
#include "engine/formats/RawTiff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

namespace tintavo::detail {

namespace {

// A TIFF structure of either byte order, read with every offset checked against the file.
struct TiffView {
    std::span<const std::uint8_t> file;
    // True when the file starts with "MM": multi-byte values are then most significant byte first.
    bool big = false;

    // The subtraction form keeps at + size from wrapping: with `at` near 2^64, the sum would
    // overflow and pass.
    bool Holds(std::uint64_t at, std::uint64_t size) const {
        return at <= file.size() && size <= file.size() - at;
    }
    std::uint16_t U16(std::uint64_t at) const {
        const std::uint8_t* p = file.data() + at;
        return static_cast<std::uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::uint64_t at) const {
        const std::uint8_t* p = file.data() + at;
        return big ? static_cast<std::uint32_t>(p[0]) << 24 |
                         static_cast<std::uint32_t>(p[1]) << 16 |
                         static_cast<std::uint32_t>(p[2]) << 8 | p[3]
                   : static_cast<std::uint32_t>(p[3]) << 24 |
                         static_cast<std::uint32_t>(p[2]) << 16 |
                         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
};

// One directory entry, its value's bytes as the file stores them.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The value's bytes stay in the file's byte order, so they are read back through a TiffView
    // with the same `big`.
    std::vector<std::uint8_t> value;
};

// Caps on entries read from one directory, on one value's bytes and on the whole payload built
// here.
constexpr std::size_t MaxEntries = 1024;
constexpr std::size_t MaxValueBytes = 16384;
constexpr std::size_t MaxPayloadBytes = 60000;

std::size_t TypeSize(std::uint16_t type) {
    // Byte size of each TIFF field type by its number (rationals 8, type 13 4). Unknown types give
    // 0, so ReadDirectory skips their entries.
    static constexpr std::array<std::size_t, 14> Sizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < Sizes.size() ? Sizes[type] : 0;
}

// The directory at `offset`: its entries whose values lie inside the file and hold no more
// than MaxValueBytes; none when the directory itself does not.
std::vector<Entry> ReadDirectory(const TiffView& view, std::uint64_t offset) {
    std::vector<Entry> entries;
    // An offset of 0 means the directory is absent.
    if (offset == 0 || !view.Holds(offset, 2)) {
        return entries;
    }
    const std::size_t count = std::min<std::size_t>(view.U16(offset), MaxEntries);
    // Reading stops at the first entry that runs past the file's end; the entries before it are
    // kept.
    for (std::size_t i = 0; i < count && view.Holds(offset + 2 + 12 * i, 12); ++i) {
        const std::uint64_t at = offset + 2 + 12 * i;
        Entry entry{view.U16(at), view.U16(at + 2), view.U32(at + 4), {}};
        // Worked in 64 bits: a count near 2^32 times 8 bytes can't wrap. Zero means an unknown
        // type or a count of 0.
        const std::uint64_t size = static_cast<std::uint64_t>(TypeSize(entry.type)) * entry.count;
        if (size == 0 || size > MaxValueBytes) {
            continue;
        }
        // Values of up to four bytes sit in the entry itself; larger ones sit at the offset the
        // entry holds.
        const std::uint64_t from = size <= 4 ? at + 8 : view.U32(at + 8);
        if (!view.Holds(from, size)) {
            continue;
        }
        const auto begin = view.file.begin() + static_cast<std::ptrdiff_t>(from);
        entry.value.assign(begin, begin + static_cast<std::ptrdiff_t>(size));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A SHORT or LONG entry's first value; 0 for any other type.
std::uint32_t Number(const Entry& entry, bool big) {
    // The value's own bytes viewed as a file, so U16 and U32 read them in the right byte order;
    // Holds is not needed, since a kept SHORT holds at least 2 bytes and a LONG at least 4.
    const TiffView value{entry.value, big};
    if (entry.type == 3) {
        return value.U16(0);
    }
    return entry.type == 4 || entry.type == 13 ? value.U32(0) : 0;
}

// The first entry with the tag; any later duplicate is ignored.
const Entry* Find(const std::vector<Entry>& entries, std::uint16_t tag) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [tag](const Entry& entry) { return entry.tag == tag; });
    return it == entries.end() ? nullptr : &*it;
}

// The byte order of a TIFF structure under any of the magics camera files use; false when
// `file` starts with none.
bool OpenView(std::span<const std::uint8_t> file, TiffView& view) {
    if (file.size() < 8) {
        return false;
    }
    const std::string_view head(reinterpret_cast<const char*>(file.data()), 4);
    view = TiffView{file, head[0] == 'M'};
    constexpr std::array<std::string_view, 6> Magics = {
        std::string_view("II*\0", 4), std::string_view("MM\0*", 4), "IIRO", "IIRS", "MMOR",
        std::string_view("IIU\0", 4)};
    // Only the four-byte head is compared; `view` is filled even when no magic matches.
    return std::find(Magics.begin(), Magics.end(), head) != Magics.end();
}

} // namespace

TiffFirstDirectory ReadTiffFirstDirectory(std::span<const std::uint8_t> file) {
    TiffFirstDirectory first;
    TiffView view;
    // The other magics pass OpenView but give an empty result here unless the version field is 42.
    if (!OpenView(file, view) || view.U16(2) != 42) {
        return first;
    }
    // CR2 is told by the bytes 'C', 'R' right after the eight-byte header.
    first.Cr2 = file.size() >= 10 && file[8] == 'C' && file[9] == 'R';
    const std::vector<Entry> entries = ReadDirectory(view, view.U32(4));
    for (const Entry& entry : entries) {
        switch (entry.tag) {
        case 256:
            first.Width = Number(entry, view.big);
            break;
        case 257:
            first.Height = Number(entry, view.big);
            break;
        case 262:
            first.Photometric = Number(entry, view.big);
            break;
        case 271:
            // A make only counts when it is ASCII and not empty; value[0] is there since kept
            // entries have a size above 0.
            first.Make = entry.type == 2 && entry.value[0] != 0;
            break;
        // The DNG version tag's presence alone marks a DNG.
        case 0xC612:
            first.Dng = true;
            break;
        default:
            break;
        }
    }
    return first;
}

bool MayBeCameraRaw(const TiffFirstDirectory& first) {
    return first.Cr2 || first.Dng || first.Make;
}

bool IsOrdinaryTiffPicture(const TiffFirstDirectory& first, std::uint32_t rawWidth,
                           std::uint32_t rawHeight) {
    constexpr std::array<std::uint32_t, 8> Ordinary = {0, 1, 2, 3, 5, 6, 8, 9};
    // Ordinary means LibRaw's raw picture is the TIFF's first picture itself: no CR2 or DNG, a
    // listed photometric value and the same width and height.
    return !first.Cr2 && !first.Dng &&
           std::find(Ordinary.begin(), Ordinary.end(), first.Photometric) != Ordinary.end() &&
           first.Width == rawWidth && first.Height == rawHeight;
}

namespace {

// The low `bytes` bytes of `value` in the file's order: 0x1234 in 2 bytes gives 12 34 big-endian,
// 34 12 little-endian.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (big ? bytes - 1 - i : i);
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

Entry Ascii(std::uint16_t tag, std::string_view text) {
    // The count includes the terminating zero byte.
    Entry entry{tag, 2, static_cast<std::uint32_t>(text.size() + 1), {}};
    entry.value.assign(text.begin(), text.end());
    entry.value.push_back(0);
    return entry;
}

Entry Numbers(std::uint16_t tag, std::uint16_t type, std::initializer_list<std::uint32_t> values,
              bool big) {
    // A rational's 8 bytes are two 4-byte halves, and its count is the number of pairs: {1, 250}
    // gives count 1 and 8 bytes.
    const auto each = static_cast<int>(TypeSize(type) / (type == 5 ? 2 : 1));
    Entry entry{
        tag, type, static_cast<std::uint32_t>(type == 5 ? values.size() / 2 : values.size()), {}};
    for (const std::uint32_t value : values) {
        Put(entry.value, value, each, big);
    }
    return entry;
}

// A positive value as a rational: 1/n for times under a second, else tenths.
Entry Rational(std::uint16_t tag, float value, bool big) {
    // Needs a positive value; 0 would divide by zero. 0.004 s gives 1/250; f/5.6 gives 56/10. A
    // short time rounding to 0 becomes 1/1.
    if (value < 1.0f) {
        const auto denominator = static_cast<std::uint32_t>(std::lround(1.0f / value));
        return Numbers(tag, 5, {1, std::max<std::uint32_t>(denominator, 1)}, big);
    }
    return Numbers(tag, 5, {static_cast<std::uint32_t>(std::lround(value * 10.0f)), 10}, big);
}

std::size_t DirectoryBytes(const std::vector<Entry>& entries) {
    // Entry count, 12 bytes each, the next-directory pointer, and out-of-line values padded to an
    // even length.
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (const Entry& entry : entries) {
        if (entry.value.size() > 4) {
            size += entry.value.size() + entry.value.size() % 2;
        }
    }
    return size;
}

// Appends a directory at the payload's end (its offset counted from the TIFF header, after the
// six bytes of "Exif\0\0"), entries in ascending tag order, values after it.
void WriteDirectory(std::vector<std::uint8_t>& out, std::vector<Entry> entries, bool big) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Offsets count from the TIFF header, not from the six "Exif\0\0" bytes; values start right
    // after this directory.
    std::size_t valueAt = out.size() - 6 + 2 + 12 * entries.size() + 4;
    Put(out, static_cast<std::uint32_t>(entries.size()), 2, big);
    for (const Entry& entry : entries) {
        Put(out, entry.tag, 2, big);
        Put(out, entry.type, 2, big);
        Put(out, entry.count, 4, big);
        if (entry.value.size() <= 4) {
            out.insert(out.end(), entry.value.begin(), entry.value.end());
            // Inline values are padded with zeros to fill the four-byte field.
            out.insert(out.end(), 4 - entry.value.size(), 0);
        } else {
            Put(out, static_cast<std::uint32_t>(valueAt), 4, big);
            valueAt += entry.value.size() + entry.value.size() % 2;
        }
    }
    // No next directory follows.
    Put(out, 0, 4, big);
    for (const Entry& entry : entries) {
        if (entry.value.size() > 4) {
            out.insert(out.end(), entry.value.begin(), entry.value.end());
            out.insert(out.end(), entry.value.size() % 2, 0);
        }
    }
}

std::vector<std::uint8_t> Serialize(bool big, std::vector<Entry> first, std::vector<Entry> exif,
                                    std::vector<Entry> gps) {
    if (!exif.empty()) {
        // Pointers go in first with 0 so that DirectoryBytes counts them; they are patched below,
        // and since they are inline LONGs the sizes stay the same.
        first.push_back(Numbers(0x8769, 4, {0}, big));
    }
    if (!gps.empty()) {
        first.push_back(Numbers(0x8825, 4, {0}, big));
    }
    // The layout is fixed: TIFF header (8 bytes), first directory, EXIF, then GPS. The writes
    // below keep that same order.
    const std::size_t exifAt = 8 + DirectoryBytes(first);
    const std::size_t gpsAt = exifAt + (exif.empty() ? 0 : DirectoryBytes(exif));
    for (Entry& entry : first) {
        if (entry.tag == 0x8769 || entry.tag == 0x8825) {
            entry =
                Numbers(entry.tag, 4,
                        {static_cast<std::uint32_t>(entry.tag == 0x8769 ? exifAt : gpsAt)}, big);
        }
    }
    const auto order = static_cast<std::uint8_t>(big ? 'M' : 'I');
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0, order, order};
    Put(out, 42, 2, big);
    Put(out, 8, 4, big);
    WriteDirectory(out, std::move(first), big);
    if (!exif.empty()) {
        WriteDirectory(out, std::move(exif), big);
    }
    if (!gps.empty()) {
        WriteDirectory(out, std::move(gps), big);
    }
    return out;
}

// Keeps the entries `keep` accepts while the payload stays within its bound.
std::vector<Entry> Kept(std::vector<Entry> entries, std::size_t& budget, const auto& keep) {
    std::vector<Entry> kept;
    for (Entry& entry : entries) {
        // Each entry costs its 12 bytes, its value and one byte for odd-length padding. IFD-typed
        // entries are dropped. Entries too big for what remains are skipped, but later smaller
        // ones may still fit.
        const std::size_t cost = 12 + entry.value.size() + 1;
        if (entry.type == 13 || !keep(entry.tag) || cost > budget) {
            continue;
        }
        budget -= cost;
        kept.push_back(std::move(entry));
    }
    return kept;
}

// The size of the pixels as read, not the camera's JPEG's that its own block gives.
void AddPixelSize(std::vector<Entry>& exif, const RawExifExtras& extras, bool big) {
    if (extras.Width > 0 && extras.Height > 0) {
        exif.push_back(Numbers(0xA002, 4, {extras.Width}, big));
        exif.push_back(Numbers(0xA003, 4, {extras.Height}, big));
    }
}

std::vector<std::uint8_t> FromTiff(const TiffView& view, const RawExifExtras& extras) {
    std::vector<Entry> first = ReadDirectory(view, view.U32(4));
    const Entry* exifPointer = Find(first, 0x8769);
    if (exifPointer == nullptr) {
        return {};
    }
    std::vector<Entry> exif = ReadDirectory(view, Number(*exifPointer, view.big));
    const Entry* gpsPointer = Find(first, 0x8825);
    std::vector<Entry> gps = gpsPointer != nullptr
                                 ? ReadDirectory(view, Number(*gpsPointer, view.big))
                                 : std::vector<Entry>{};
    // 256 bytes of the cap are held back. The pixel size, lens, pointers and headers added after
    // Kept are not charged to the budget.
    std::size_t budget = MaxPayloadBytes - 256;
    // The picture's description, maker, model, orientation, software, date, artist, copyright.
    constexpr std::array<std::uint16_t, 8> Described = {0x010E, 0x010F, 0x0110, 0x0112,
                                                        0x0131, 0x0132, 0x013B, 0x8298};
    first = Kept(std::move(first), budget, [&](std::uint16_t tag) {
        return std::find(Described.begin(), Described.end(), tag) != Described.end();
    });
    // The maker note's offsets point into the RAW file; the pointers are rebuilt.
    exif = Kept(std::move(exif), budget, [](std::uint16_t tag) {
        // Drops the maker note, the sub-directory pointers and the stored pixel size, which
        // AddPixelSize replaces.
        return tag != 0x927C && tag != 0xA005 && tag != 0x8769 && tag != 0x8825 && tag != 0xA002 &&
               tag != 0xA003;
    });
    AddPixelSize(exif, extras, view.big);
    // GPS takes what budget remains after the first and EXIF directories.
    gps = Kept(std::move(gps), budget, [](std::uint16_t) { return true; });
    // The lens from LibRaw goes in only when the file's EXIF names none.
    if (Find(exif, 0xA434) == nullptr && !extras.Lens.empty() && extras.Lens.size() < 256) {
        exif.push_back(Ascii(0xA434, extras.Lens));
    }
    return Serialize(view.big, std::move(first), std::move(exif), std::move(gps));
}

std::string ExifDate(std::int64_t timestamp) {
    const auto time = static_cast<std::time_t>(timestamp);
    std::tm local{};
    char text[32] = {};
    // Empty when the time can't be converted or the text does not fit.
    if (localtime_r(&time, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) == 0) {
        return {};
    }
    return text;
}

std::vector<std::uint8_t> FromExtras(const RawExifExtras& x) {
    std::vector<Entry> first;
    std::vector<Entry> exif;
    const auto text = [](std::vector<Entry>& into, std::uint16_t tag, const std::string& value) {
        if (!value.empty() && value.size() < 256) {
            into.push_back(Ascii(tag, value));
        }
    };
    text(first, 0x010F, x.Make);
    text(first, 0x0110, x.Model);
    // The same date serves as the first directory's date and the EXIF original date.
    const std::string date = x.Timestamp > 0 ? ExifDate(x.Timestamp) : std::string();
    text(first, 0x0132, date);
    // The range checks keep Rational's value positive and its rounding within 32 bits.
    if (x.ExposureSeconds > 0 && x.ExposureSeconds < 1e5f) {
        exif.push_back(Rational(0x829A, x.ExposureSeconds, false));
    }
    if (x.FNumber > 0 && x.FNumber < 1e4f) {
        exif.push_back(Rational(0x829D, x.FNumber, false));
    }
    // ISO is stored as a SHORT, hence the bound.
    if (x.Iso > 0 && x.Iso < 65536) {
        exif.push_back(Numbers(0x8827, 3, {static_cast<std::uint32_t>(std::lround(x.Iso))}, false));
    }
    text(exif, 0x9003, date);
    if (x.FocalLength > 0 && x.FocalLength < 1e5f) {
        exif.push_back(Rational(0x920A, x.FocalLength, false));
    }
    text(exif, 0xA434, x.Lens);
    // With nothing known there is no payload; a pixel size alone does not make one.
    if (first.empty() && exif.empty()) {
        return {};
    }
    AddPixelSize(exif, x, false);
    return Serialize(false, std::move(first), std::move(exif), {});
}

} // namespace

std::vector<std::uint8_t> RawExifPayload(std::span<const std::uint8_t> file,
                                         const RawExifExtras& extras) {
    TiffView view;
    // A non-TIFF RAW, or a TIFF without an EXIF pointer, falls through to the LibRaw values.
    if (OpenView(file, view)) {
        std::vector<std::uint8_t> payload = FromTiff(view, extras);
        if (!payload.empty()) {
            return payload;
        }
    }
    return FromExtras(extras);
}

} // namespace tintavo::detail
