#include "engine/formats/ExifExport.h"

#include "engine/formats/JpegMetadata.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace tintavo {

namespace {

constexpr std::uint8_t ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::size_t TiffStart = sizeof ExifHeader;

constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ExifIfdTag = 0x8769;
constexpr std::uint16_t GpsIfdTag = 0x8825;
constexpr std::uint16_t InteropIfdTag = 0xA005;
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
    // The offset after a directory's entries, once Entries has found them inside.
    std::uint32_t NextIfd(std::uint64_t ifd, std::uint16_t count) const {
        return *U32(Entry(ifd, count));
    }
    bool Starts(std::uint64_t at) const { return at < size_; }
    std::uint16_t Tag(std::uint64_t entry) const { return *U16(entry); }
    std::uint16_t Type(std::uint64_t entry) const { return *U16(entry + 2); }
    std::uint32_t Count(std::uint64_t entry) const { return *U32(entry + 4); }
    std::uint32_t Value(std::uint64_t entry) const { return *U32(entry + 8); }

    // The size in bytes of an entry's value, 0 for a type this does not know.
    std::uint64_t ValueBytes(std::uint64_t entry) const {
        static constexpr std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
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

// The directories a reader may find a GPS pointer in: IFD0 and the directories chained after
// it (the thumbnail's), and the Exif and interoperability directories any of them points to.
// Calls `visit(ifd, count)` once for each directory that lies inside the structure; false when
// one starts inside but runs past its end (a reader could take the entries it can reach), when
// there are more than a camera writes (a hostile block is not searched at length) or when
// `visit` says so.
template <typename Visit> bool ForEachDirectory(Tiff& tiff, std::uint64_t ifd0, Visit visit) {
    constexpr std::size_t MostDirectories = 32;
    std::vector<std::pair<std::uint64_t, bool>> queue = {{ifd0, true}}; // offset, in the chain
    const auto add = [&queue](std::uint64_t at, bool chained) {
        if (std::ranges::none_of(queue, [at](const auto& q) { return q.first == at; })) {
            queue.emplace_back(at, chained);
        }
        return queue.size() <= MostDirectories;
    };
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const auto [ifd, chained] = queue[next];
        const auto count = tiff.Entries(ifd);
        if (!count) {
            if (tiff.Starts(ifd)) {
                return false;
            }
            continue; // nothing of it is there to read
        }
        for (unsigned i = 0; i < *count; ++i) {
            const std::uint64_t entry = tiff.Entry(ifd, i);
            const std::uint16_t tag = tiff.Tag(entry);
            if ((tag == ExifIfdTag || tag == InteropIfdTag) && !add(tiff.Value(entry), false)) {
                return false;
            }
        }
        const std::uint64_t following = tiff.NextIfd(ifd, *count);
        if ((chained && following != 0 && !add(following, true)) || !visit(ifd, *count)) {
            return false;
        }
    }
    return true;
}

// Takes every GPS pointer out of the directory at `ifd` and zeroes the directory each points
// to. False when one of those does not lie inside the structure.
bool RemoveGpsPointers(Tiff& tiff, std::uint64_t ifd, std::uint16_t count) {
    for (unsigned i = 0; i < count;) {
        const std::uint64_t entry = tiff.Entry(ifd, i);
        if (tiff.Tag(entry) != GpsIfdTag) {
            ++i;
            continue;
        }
        if (!ZeroGpsDirectory(tiff, tiff.Value(entry))) {
            return false;
        }
        tiff.RemoveEntry(ifd, i, count);
        --count;
    }
    return true;
}

bool HoldsGpsPointer(const Tiff& tiff, std::uint64_t ifd, std::uint16_t count) {
    for (unsigned i = 0; i < count; ++i) {
        if (tiff.Tag(tiff.Entry(ifd, i)) == GpsIfdTag) {
            return true;
        }
    }
    return false;
}

// Writes the upright picture's size into the Exif directory's PixelXDimension and
// PixelYDimension.
void SetPixelSize(Tiff& tiff, std::uint64_t exifIfd, const ExifEdits& edits) {
    const auto exifCount = tiff.Entries(exifIfd);
    for (unsigned i = 0; exifCount && i < *exifCount; ++i) {
        const std::uint64_t entry = tiff.Entry(exifIfd, i);
        const std::uint16_t tag = tiff.Tag(entry);
        const std::uint16_t type = tiff.Type(entry);
        if ((tag == PixelXTag || tag == PixelYTag) && tiff.Count(entry) == 1 &&
            (type == TypeShort || type == TypeLong)) {
            tiff.SetNumber(
                entry, static_cast<std::uint32_t>(tag == PixelXTag ? edits.Width : edits.Height));
        }
    }
}

// The namespaces whose properties named GPS... hold a location: EXIF's and its extension's.
constexpr std::string_view LocationNamespaces[] = {"http://ns.adobe.com/exif/1.0/",
                                                   "http://cipa.jp/exif/1.0/"};
// Their usual prefixes, which count even where a packet leaves them undeclared.
constexpr std::string_view LocationPrefixes[] = {"exif", "exifEX"};

// The names of an XML text's elements and attributes, and the namespace every prefix is bound
// to somewhere in it ("" for the default namespace).
struct XmlNames {
    std::vector<std::pair<std::string_view, bool>> Names;                // name, an attribute's
    std::vector<std::pair<std::string_view, std::string_view>> Bindings; // prefix, namespace
};

constexpr std::string_view XmlSpace = " \t\r\n";

// Reads the start tag at `at` (its '<') into `names`; the offset after it, or npos when the tag
// is not well formed.
std::size_t ScanStartTag(std::string_view text, std::size_t at, XmlNames& names) {
    std::size_t end = text.find_first_of(" \t\r\n/>", at + 1);
    if (end == std::string_view::npos || end == at + 1) {
        return std::string_view::npos;
    }
    names.Names.emplace_back(text.substr(at + 1, end - at - 1), false);
    for (;;) {
        at = text.find_first_not_of(XmlSpace, end);
        if (at == std::string_view::npos) {
            return at;
        }
        if (text[at] == '>') {
            return at + 1;
        }
        if (text.substr(at, 2) == "/>") {
            return at + 2;
        }
        end = text.find_first_of(" \t\r\n=/>", at);
        const std::size_t equals = text.find_first_not_of(XmlSpace, end);
        const std::size_t open = text.find_first_not_of(XmlSpace, equals + 1);
        if (end == at || equals == std::string_view::npos || text[equals] != '=' ||
            open == std::string_view::npos || (text[open] != '"' && text[open] != '\'')) {
            return std::string_view::npos;
        }
        const std::size_t close = text.find(text[open], open + 1);
        if (close == std::string_view::npos) {
            return close;
        }
        const std::string_view name = text.substr(at, end - at);
        const std::string_view value = text.substr(open + 1, close - open - 1);
        if (name == "xmlns") {
            names.Bindings.emplace_back("", value);
        } else if (name.starts_with("xmlns:")) {
            names.Bindings.emplace_back(name.substr(6), value);
        } else {
            names.Names.emplace_back(name, true);
        }
        end = close + 1;
    }
}

// Every name and binding of the text's tags; nothing when it does not read as XML for certain.
std::optional<XmlNames> ScanXml(std::string_view text) {
    // What is skipped whole: comments, character data, processing instructions, end tags.
    static constexpr std::pair<std::string_view, std::string_view> Skipped[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"</", ">"}};
    XmlNames names;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        const auto skipped = std::ranges::find_if(
            Skipped, [rest](const auto& s) { return rest.starts_with(s.first); });
        if (skipped != std::end(Skipped)) {
            const std::size_t end = text.find(skipped->second, at + skipped->first.size());
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            at = end + skipped->second.size();
        } else if (rest.starts_with("<!")) {
            return std::nullopt; // a document type, whose entities could spell any name
        } else if ((at = ScanStartTag(text, at, names)) == std::string_view::npos) {
            return std::nullopt;
        }
    }
    return names;
}

// Where "GPS" first stands in the text, in any letter case (a reader may take gpsLatitude for the
// property too); npos when nowhere.
std::size_t StartOfGps(std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const std::string_view gps = "gps";
    const auto at = std::search(text.begin(), text.end(), gps.begin(), gps.end(),
                                [&lower](char a, char b) { return lower(a) == b; });
    return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// True for a namespace that holds a location, or that could once its references are resolved.
bool IsLocationNamespace(std::string_view uri) {
    const std::size_t first = uri.find_first_not_of(XmlSpace);
    uri = first == std::string_view::npos ? std::string_view{} : uri.substr(first);
    uri = uri.substr(0, uri.find_last_not_of(XmlSpace) + 1);
    return uri.find('&') != std::string_view::npos ||
           std::ranges::any_of(LocationNamespaces, [uri](std::string_view ns) {
               return uri == ns || uri == ns.substr(0, ns.size() - 1);
           });
}

// True when the packet holds a GPS property of a location namespace, or cannot be read for
// certain: a prefix bound to such a namespace anywhere counts everywhere, the usual ones always.
bool XmpMayHoldLocation(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return true; // UTF-16 or UTF-32, which this scan does not read
    }
    if (StartOfGps(text) == std::string_view::npos) {
        return false;
    }
    const std::optional<XmlNames> names = ScanXml(text);
    if (!names) {
        return true;
    }
    std::vector<std::string_view> prefixes(std::begin(LocationPrefixes),
                                           std::end(LocationPrefixes));
    for (const auto& [prefix, uri] : names->Bindings) {
        if (IsLocationNamespace(uri)) {
            prefixes.push_back(prefix);
        }
    }
    return std::ranges::any_of(names->Names, [&prefixes](const auto& named) {
        const auto [name, attribute] = named;
        const std::size_t colon = name.find(':');
        // An attribute without a prefix has no namespace; an element's is the default one.
        if (colon == std::string_view::npos && attribute) {
            return false;
        }
        const std::string_view prefix =
            colon == std::string_view::npos ? "" : name.substr(0, colon);
        const std::string_view local = name.substr(colon == std::string_view::npos ? 0 : colon + 1);
        return StartOfGps(local) == 0 && std::ranges::find(prefixes, prefix) != prefixes.end();
    });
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
    for (unsigned i = 0; i < *count; ++i) {
        const std::uint64_t entry = tiff.Entry(*ifd0, i);
        const std::uint16_t tag = tiff.Tag(entry);
        if (tag == OrientationTag && edits.OrientationOne && tiff.Type(entry) == TypeShort &&
            tiff.Count(entry) == 1) {
            tiff.SetShort(entry + 8, 1);
        } else if (tag == ExifIfdTag && tiff.Count(entry) == 1) {
            exifIfd = tiff.Value(entry);
        }
    }
    if (exifIfd && edits.Width > 0 && edits.Height > 0) {
        SetPixelSize(tiff, *exifIfd, edits);
    }
    // Every pointer goes, wherever it stands: a reader follows any of them, not only IFD0's
    // last.
    if (edits.RemoveGps && !ForEachDirectory(tiff, *ifd0, [&tiff](std::uint64_t ifd, auto n) {
            return RemoveGpsPointers(tiff, ifd, n);
        })) {
        return {};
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
    bool found = false;
    if (ifd0) {
        ForEachDirectory(tiff, *ifd0, [&](std::uint64_t ifd, std::uint16_t n) {
            found = found || HoldsGpsPointer(tiff, ifd, n);
            return true;
        });
    }
    return found;
}

std::vector<std::uint8_t> XmpForExport(std::span<const std::uint8_t> xmp, bool removeGps) {
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    if (removeGps && XmpMayHoldLocation(text)) {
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

ExportMetadata KeptMetadata(const PictureMetadata& metadata, std::int32_t width,
                            std::int32_t height, const MetadataRule& rule) {
    if (!rule.Keep) {
        ExportMetadata profileOnly;
        if (IsRgbProfile(metadata.Icc)) {
            profileOnly.Icc = metadata.Icc;
        }
        return profileOnly;
    }
    const bool upright = metadata.TurnedUpright;
    return MetadataForExport(metadata.Icc, metadata.Exif, metadata.Xmp,
                             {upright, upright ? width : 0, upright ? height : 0, rule.RemoveGps});
}

} // namespace tintavo
