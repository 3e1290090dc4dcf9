#include "engine/formats/HeifSizes.h"

#include "engine/formats/JpegDecoding.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tintavo::detail {

namespace {

constexpr std::uint32_t Four(const char (&name)[5]) {
    return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
           static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}

using Bytes = std::span<const std::uint8_t>;

// Big-endian fields read one after the other; past the end every field reads 0 and `ok` turns
// false.
struct Fields {
    Bytes bytes;
    std::size_t at = 0;
    bool ok = true;

    std::uint64_t Read(std::size_t size) {
        if (size > bytes.size() - std::min(at, bytes.size())) {
            ok = false;
            at = bytes.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value = value << 8 | bytes[at + i];
        }
        at += size;
        return value;
    }
    std::uint32_t U8() { return static_cast<std::uint32_t>(Read(1)); }
    std::uint32_t U16() { return static_cast<std::uint32_t>(Read(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4)); }
    // A field of 16 bits in version 0 of a box, 32 bits in later ones.
    std::uint32_t Id(unsigned version) { return version == 0 ? U16() : U32(); }
    Bytes Rest() const { return bytes.subspan(std::min(at, bytes.size())); }
};

// The next box in `fields`: its type and content; false at the end or at a box that does not fit.
bool NextBox(Fields& fields, std::uint32_t& type, Bytes& body) {
    const std::size_t start = fields.at;
    std::uint64_t size = fields.Read(4);
    type = fields.U32();
    if (size == 1) {
        size = fields.Read(8);
    } else if (size == 0) {
        size = fields.bytes.size() - start;
    }
    const std::size_t header = fields.at - start;
    if (!fields.ok || size < header || size > fields.bytes.size() - start) {
        return false;
    }
    body = fields.bytes.subspan(fields.at, static_cast<std::size_t>(size) - header);
    fields.at = start + static_cast<std::size_t>(size);
    return true;
}

// The content of the first box of `type` among `boxes`; empty when there is none.
Bytes FindBox(Bytes boxes, std::uint32_t type) {
    Fields fields{boxes};
    std::uint32_t found = 0;
    Bytes body;
    while (NextBox(fields, found, body)) {
        if (found == type) {
            return body;
        }
    }
    return {};
}

// A property box: its type and content.
struct Property {
    std::uint32_t type;
    Bytes body;
};

// The most properties an item can name (by a 15-bit index).
constexpr std::size_t MostProperties = 0x7FFF;

using Wanted = std::unordered_set<std::uint32_t>;

// What the file's meta box tells about its items, gathered once for the items wanted (a grid
// may have thousands of tiles; other items, however many the file lists, take nothing).
struct Meta {
    Bytes file;
    Bytes iinf, iloc, iref, idat, ipma;
    std::vector<Property> properties; // ipco's, in order
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> itemProperties; // 1-based
    std::unordered_map<std::uint32_t, Bytes> itemData; // each item's first extent
};

Meta ReadMeta(Bytes file) {
    Meta meta{file, {}, {}, {}, {}, {}, {}, {}, {}};
    const Bytes body = FindBox(file, Four("meta"));
    if (body.size() < 4) {
        return meta;
    }
    const Bytes boxes = body.subspan(4); // after its version and flags
    meta.iinf = FindBox(boxes, Four("iinf"));
    meta.iloc = FindBox(boxes, Four("iloc"));
    meta.iref = FindBox(boxes, Four("iref"));
    meta.idat = FindBox(boxes, Four("idat"));
    const Bytes iprp = FindBox(boxes, Four("iprp"));
    meta.ipma = FindBox(iprp, Four("ipma"));
    Fields ipco{FindBox(iprp, Four("ipco"))};
    Property property{};
    while (meta.properties.size() < MostProperties && NextBox(ipco, property.type, property.body)) {
        meta.properties.push_back(property);
    }
    return meta;
}

void ReadItemProperties(Meta& meta, const Wanted& wanted) {
    Fields ipma{meta.ipma};
    const unsigned version = ipma.U8();
    const bool wide = (ipma.Read(3) & 1u) != 0;
    const std::uint32_t entries = ipma.U32();
    for (std::uint32_t e = 0; e < entries && ipma.ok; ++e) {
        const std::uint32_t id = version < 1 ? ipma.U16() : ipma.U32();
        const unsigned count = ipma.U8();
        std::vector<std::uint32_t> indices;
        for (unsigned i = 0; i < count && ipma.ok; ++i) {
            indices.push_back(wide ? ipma.U16() & 0x7FFFu : ipma.U8() & 0x7Fu);
        }
        if (wanted.contains(id)) {
            meta.itemProperties[id] = std::move(indices);
        }
    }
}

// The type of item `id` (hvc1, av01, grid, iovl...), 0 when it is not listed.
std::uint32_t ItemType(const Meta& meta, std::uint32_t id) {
    Fields iinf{meta.iinf};
    const unsigned version = iinf.U8();
    iinf.Read(3);
    iinf.Id(version); // the count: the boxes say it again
    Fields entries{iinf.Rest()};
    std::uint32_t type = 0;
    Bytes body;
    while (NextBox(entries, type, body)) {
        Fields infe{body};
        const unsigned entryVersion = infe.U8();
        infe.Read(3);
        if (type != Four("infe") || entryVersion < 2) {
            continue;
        }
        const std::uint32_t entryId = entryVersion == 2 ? infe.U16() : infe.U32();
        infe.U16(); // protection
        const std::uint32_t itemType = infe.U32();
        if (infe.ok && entryId == id) {
            return itemType;
        }
    }
    return 0;
}

// The content of the property of `type` associated with item `id`; empty when there is none.
Bytes ItemProperty(const Meta& meta, std::uint32_t id, std::uint32_t type) {
    const auto found = meta.itemProperties.find(id);
    if (found == meta.itemProperties.end()) {
        return {};
    }
    for (const std::uint32_t index : found->second) {
        if (index >= 1 && index <= meta.properties.size() &&
            meta.properties[index - 1].type == type) {
            return meta.properties[index - 1].body;
        }
    }
    return {};
}

// Walks the references of `kind` in the iref box: `visit(from, to)` for each pair.
template <typename Visit>
void ForEachReference(const Meta& meta, std::uint32_t kind, const Visit& visit) {
    Fields iref{meta.iref};
    const unsigned version = iref.U8();
    iref.Read(3);
    Fields references{iref.Rest()};
    std::uint32_t type = 0;
    Bytes body;
    while (NextBox(references, type, body)) {
        Fields reference{body};
        const std::uint32_t from = reference.Id(version);
        const std::uint32_t count = reference.U16();
        for (std::uint32_t i = 0; i < count && reference.ok && type == kind; ++i) {
            const std::uint32_t to = reference.Id(version);
            if (reference.ok) {
                visit(from, to);
            }
        }
    }
}

// The items item `id` is derived from (a grid's tiles, an overlay's layers), in order.
std::vector<std::uint32_t> DerivedFrom(const Meta& meta, std::uint32_t id) {
    std::vector<std::uint32_t> from;
    ForEachReference(meta, Four("dimg"), [&](std::uint32_t derived, std::uint32_t source) {
        if (derived == id) {
            from.push_back(source);
        }
    });
    return from;
}

// The auxiliary items (alpha, depth) of item `id`: libheif decodes the alpha with the picture.
std::vector<std::uint32_t> AuxiliaryOf(const Meta& meta, std::uint32_t id) {
    std::vector<std::uint32_t> auxiliary;
    ForEachReference(meta, Four("auxl"), [&](std::uint32_t item, std::uint32_t main) {
        if (main == id) {
            auxiliary.push_back(item);
        }
    });
    return auxiliary;
}

// Each wanted item's first extent, in the file or in the idat box (as far as it is there).
void ReadItemData(Meta& meta, const Wanted& wanted) {
    Fields iloc{meta.iloc};
    const unsigned version = iloc.U8();
    iloc.Read(3);
    const unsigned sizes = iloc.U8();
    const unsigned more = iloc.U8();
    const unsigned offsetSize = sizes >> 4;
    const unsigned lengthSize = sizes & 15u;
    const unsigned baseSize = more >> 4;
    const unsigned indexSize = version == 1 || version == 2 ? more & 15u : 0;
    const std::uint32_t items = version < 2 ? iloc.U16() : iloc.U32();
    for (std::uint32_t i = 0; i < items && iloc.ok; ++i) {
        const std::uint32_t id = version < 2 ? iloc.U16() : iloc.U32();
        const unsigned method = version == 1 || version == 2 ? iloc.U16() & 15u : 0;
        iloc.U16(); // data reference
        const std::uint64_t base = iloc.Read(baseSize);
        const unsigned extents = iloc.U16();
        for (unsigned e = 0; e < extents && iloc.ok; ++e) {
            iloc.Read(indexSize);
            const std::uint64_t offset = iloc.Read(offsetSize);
            const std::uint64_t length = iloc.Read(lengthSize);
            const Bytes from = method == 0 ? meta.file : meta.idat;
            const std::uint64_t start = base + offset;
            if (e != 0 || method > 1 || start < base || start > from.size() ||
                !wanted.contains(id)) {
                continue;
            }
            const std::uint64_t left = from.size() - start;
            meta.itemData[id] =
                from.subspan(static_cast<std::size_t>(start),
                             static_cast<std::size_t>(length == 0 ? left : std::min(length, left)));
        }
    }
}

Bytes ItemData(const Meta& meta, std::uint32_t id) {
    const auto found = meta.itemData.find(id);
    return found != meta.itemData.end() ? found->second : Bytes{};
}

// What is read of a parameter set or sequence header: their sizes come within the first few
// dozen bytes, and a grid's thousands of tiles may each point to one as large as the file.
constexpr std::size_t HeaderBytes = 1024;
// The units read before an AV1 sequence header, which comes first or after a delimiter.
constexpr int UnitsBeforeSequence = 8;

// Bits read from the top of each byte; past the end every bit reads 0 and `ok` turns false.
struct Bits {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0; // in bits
    bool ok = true;

    std::uint32_t Read(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++at) {
            if (at / 8 >= bytes.size()) {
                ok = false;
                return 0;
            }
            value = value << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1u);
        }
        return value;
    }
    // An unsigned exponential-Golomb code, as HEVC's parameter sets hold their sizes.
    std::uint32_t Golomb() {
        unsigned zeros = 0;
        while (Read(1) == 0 && ok) {
            if (++zeros > 31) {
                ok = false;
                return 0;
            }
        }
        return zeros == 0 ? 0 : (1u << zeros) - 1 + Read(zeros);
    }
};

// An HEVC parameter set's content without its emulation-prevention bytes (0, 0, 3 stands for
// 0, 0), after the two bytes of its unit header.
Bits Unescaped(Bytes unit) {
    Bits bits;
    for (std::size_t i = 2, zeros = 0; i < std::min(unit.size(), HeaderBytes); ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        bits.bytes.push_back(unit[i]);
    }
    return bits;
}

// The coded size in an HEVC sequence parameter set, false when it cannot be read.
bool SpsSize(Bytes unit, std::int64_t& width, std::int64_t& height) {
    Bits sps = Unescaped(unit);
    sps.Read(4);
    const std::uint32_t subLayers = sps.Read(3);
    sps.Read(1);
    sps.Read(96); // the general profile, tier and level
    std::uint32_t profiles = 0;
    std::uint32_t levels = 0;
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        profiles += sps.Read(1);
        levels += sps.Read(1);
    }
    if (subLayers > 0) {
        sps.Read(2 * (8 - subLayers));
    }
    for (std::uint32_t i = 0; i < profiles; ++i) {
        sps.Read(88);
    }
    sps.Read(8 * levels);
    sps.Golomb(); // its own id
    if (sps.Golomb() == 3) {
        sps.Read(1); // separate colour planes
    }
    width = sps.Golomb();
    height = sps.Golomb();
    return sps.ok;
}

// The coded size of an HEVC item, from the sequence parameter set in its hvcC property.
bool HevcSize(Bytes hvcc, std::int64_t& width, std::int64_t& height) {
    Fields config{hvcc};
    config.Read(22);
    const unsigned arrays = config.U8();
    for (unsigned a = 0; a < arrays && config.ok; ++a) {
        const unsigned unitType = config.U8() & 0x3Fu;
        const unsigned units = config.U16();
        for (unsigned u = 0; u < units && config.ok; ++u) {
            const std::size_t length = config.U16();
            const Bytes unit = config.Rest().subspan(0, std::min(length, config.Rest().size()));
            config.Read(length);
            if (unitType == 33 && config.ok) {
                return SpsSize(unit, width, height);
            }
        }
    }
    return false;
}

// The largest frame size an AV1 sequence header allows, after its operating points.
bool Av1SequenceSize(Bits header, std::int64_t& width, std::int64_t& height) {
    header.Read(3); // profile
    header.Read(1); // still picture
    if (header.Read(1) != 0) {
        header.Read(5); // the reduced header's level
    } else {
        bool decoderModel = false;
        unsigned delayBits = 0;
        if (header.Read(1) != 0) { // timing
            header.Read(64);
            if (header.Read(1) != 0) {
                header.Golomb();
            }
            decoderModel = header.Read(1) != 0;
            if (decoderModel) {
                delayBits = header.Read(5) + 1;
                header.Read(42);
            }
        }
        const bool displayDelay = header.Read(1) != 0;
        const std::uint32_t points = header.Read(5) + 1;
        for (std::uint32_t i = 0; i < points && header.ok; ++i) {
            header.Read(12);
            if (header.Read(5) > 7) {
                header.Read(1);
            }
            if (decoderModel && header.Read(1) != 0) {
                header.Read(2 * delayBits + 1);
            }
            if (displayDelay && header.Read(1) != 0) {
                header.Read(4);
            }
        }
    }
    const unsigned widthBits = header.Read(4) + 1;
    const unsigned heightBits = header.Read(4) + 1;
    width = std::int64_t{header.Read(widthBits)} + 1;
    height = std::int64_t{header.Read(heightBits)} + 1;
    return header.ok;
}

// The frame size of the first sequence header among AV1 units (OBUs).
bool Av1Size(Bytes units, std::int64_t& width, std::int64_t& height) {
    Fields fields{units};
    for (int n = 0; n < UnitsBeforeSequence && fields.ok && fields.at < units.size(); ++n) {
        const unsigned header = fields.U8();
        if ((header & 4u) != 0) {
            fields.U8(); // extension
        }
        std::uint64_t size = units.size() - std::min(fields.at, units.size());
        if ((header & 2u) != 0) {
            size = 0;
            for (unsigned i = 0, byte = 0x80; i < 8 && (byte & 0x80u) != 0; ++i) {
                byte = fields.U8();
                size |= std::uint64_t{byte & 0x7Fu} << (7 * i);
            }
        }
        const Bytes rest = fields.Rest();
        const Bytes unit =
            rest.subspan(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, rest.size())));
        if (((header >> 3) & 15u) == 1 && fields.ok) {
            const Bytes start = unit.subspan(0, std::min(unit.size(), HeaderBytes));
            return Av1SequenceSize(Bits{{start.begin(), start.end()}}, width, height);
        }
        if (size > rest.size()) {
            return false;
        }
        fields.at += static_cast<std::size_t>(size);
    }
    return false;
}

// The size of coded item `id` as its decoder will make it; false when it cannot be read.
bool CodedSize(const Meta& meta, std::uint32_t id, std::int64_t& width, std::int64_t& height) {
    if (const Bytes hvcc = ItemProperty(meta, id, Four("hvcC")); !hvcc.empty()) {
        return HevcSize(hvcc, width, height);
    }
    if (const Bytes av1c = ItemProperty(meta, id, Four("av1C")); av1c.size() >= 4) {
        return Av1Size(av1c.subspan(4), width, height) ||
               Av1Size(ItemData(meta, id), width, height);
    }
    return false;
}

// Whether a picture of `width` x `height` is the one item `id`'s header gives: larger by `slack`
// at most (a coded picture by the codec's rounding, a coding block of up to 64 pixels a side).
constexpr std::int64_t CodingSlack = 64;
bool AgreesWithHeader(const Meta& meta, std::uint32_t id, std::int64_t width, std::int64_t height,
                      std::int64_t slack) {
    Fields ispe{ItemProperty(meta, id, Four("ispe"))};
    ispe.U32(); // version and flags
    const std::int64_t givenWidth = ispe.U32();
    const std::int64_t givenHeight = ispe.U32();
    // Some writers give the size as turned by the picture's rotation.
    const auto within = [slack](std::int64_t w, std::int64_t h, std::int64_t givenW,
                                std::int64_t givenH) {
        return w <= givenW + slack && h <= givenH + slack;
    };
    return !ispe.ok || within(width, height, givenWidth, givenHeight) ||
           within(width, height, givenHeight, givenWidth);
}

// The output size in a grid's or an overlay's data.
bool DerivedSize(const Meta& meta, std::uint32_t id, std::uint32_t type, std::int64_t& width,
                 std::int64_t& height, std::uint64_t& tiles) {
    Fields data{ItemData(meta, id)};
    data.U8(); // version
    const std::size_t size = (data.U8() & 1u) != 0 ? 4 : 2;
    tiles = 0;
    if (type == Four("grid")) {
        const std::uint64_t rows = data.U8() + 1;
        tiles = rows * (data.U8() + 1);
    } else {
        data.Read(8); // the fill colour
    }
    width = static_cast<std::int64_t>(data.Read(size));
    height = static_cast<std::int64_t>(data.Read(size));
    return data.ok;
}

// The sizes of a grid or overlay: its output and its largest tile.
bool DerivedSizes(const Meta& meta, std::uint32_t id, std::uint32_t type,
                  const std::vector<std::uint32_t>& from, HeifDecodeSizes& sizes) {
    std::uint64_t cells = 0;
    if (!DerivedSize(meta, id, type, sizes.width, sizes.height, cells)) {
        return false;
    }
    sizes.sizesAgree = AgreesWithHeader(meta, id, sizes.width, sizes.height, 0);
    sizes.tiles = std::max<std::uint64_t>(cells, from.size());
    for (const std::uint32_t tile : from) {
        std::int64_t width = 0;
        std::int64_t height = 0;
        if (CodedSize(meta, tile, width, height)) {
            sizes.sizesAgree =
                sizes.sizesAgree && AgreesWithHeader(meta, tile, width, height, CodingSlack);
            sizes.tileWidth = std::max(sizes.tileWidth, width);
            sizes.tileHeight = std::max(sizes.tileHeight, height);
        }
    }
    return true;
}

} // namespace

HeifDecodeSizes ReadHeifDecodeSizes(std::span<const std::uint8_t> bytes, std::uint32_t id) {
    HeifDecodeSizes sizes;
    Meta meta = ReadMeta(bytes);
    const std::uint32_t type = ItemType(meta, id);
    const bool derived = type == Four("grid") || type == Four("iovl");
    const std::vector<std::uint32_t> from =
        derived ? DerivedFrom(meta, id) : std::vector<std::uint32_t>{};
    const std::vector<std::uint32_t> auxiliary = AuxiliaryOf(meta, id);
    Wanted wanted(from.begin(), from.end());
    wanted.insert(auxiliary.begin(), auxiliary.end());
    wanted.insert(id);
    ReadItemProperties(meta, wanted);
    ReadItemData(meta, wanted);
    if (derived ? !DerivedSizes(meta, id, type, from, sizes)
                : !CodedSize(meta, id, sizes.width, sizes.height)) {
        sizes = HeifDecodeSizes{};
    } else if (!derived) {
        sizes.sizesAgree = AgreesWithHeader(meta, id, sizes.width, sizes.height, CodingSlack);
    }
    for (const std::uint32_t item : auxiliary) {
        std::int64_t width = 0;
        std::int64_t height = 0;
        // Counted, not refused: libheif decodes the coded alpha whatever its header gives, and
        // the picture reads.
        if (CodedSize(meta, item, width, height)) {
            sizes.auxiliaryPixels =
                SaturatingPlus(sizes.auxiliaryPixels, static_cast<std::uint64_t>(width) *
                                                          static_cast<std::uint64_t>(height));
        }
    }
    return sizes;
}

} // namespace tintavo::detail
