// TIFF through libtiff: the first page; 1 to 16-bit grey, palette and RGB, with alpha, in strips
// or tiles, under any compression libtiff decodes; other layouts (separate planes, CMYK, YCbCr
// without JPEG) through libtiff's RGBA reader. Turned upright by the orientation tag.

#include "engine/core/EngineError.h"
#include "engine/core/FreshMemory.h"
#include "engine/formats/JpegDecoding.h"
#include "engine/formats/ReaderSupport.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tintavo::detail {

namespace {

// libtiff's single allocations (strips, tiles, tag arrays) are bounded: a header may claim any
// size, and the size check cannot see every buffer libtiff takes for itself.
constexpr tmsize_t MaxSingleAllocation = 256 << 20;

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
    std::string error;
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->at >= file->bytes.size()) {
        return 0;
    }
    const auto count = std::min<toff_t>(static_cast<toff_t>(size), file->bytes.size() - file->at);
    std::memcpy(out, file->bytes.data() + file->at, count);
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->at;
    } else if (whence == SEEK_END) {
        base = file->bytes.size();
    }
    file->at = base + offset;
    return file->at;
}

// The file is in memory already: libtiff reads strips and tiles in place instead of copying
// each into a buffer of its own. It checks every offset against the size given here.
int TiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->bytes.data()); // only read: the file is opened "r"
    *size = file->bytes.size();
    return 1;
}

void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffClose(thandle_t) {
    return 0;
}

toff_t TiffSize(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

int TiffError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        file->error = std::string("TIFF: ") + (module != nullptr ? module : "") +
                      (module != nullptr ? ": " : "") + OneLine(text);
    }
    return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose_ {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

[[noreturn]] void Fail(const MemoryFile& file, const char* otherwise) {
    throw EngineError(file.error.empty() ? std::string("TIFF: ") + otherwise : file.error);
}

// The layout of the first page, as its tags give it.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    int colours = 1; // colour samples before the extra ones: 1 or 3
    int alpha = 0;   // 0 none, else the kind of the first extra sample
    bool tiled = false;
    // The palette's entries, 16 bits each (8-bit ones when a writer stored them so).
    const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};
    bool map8 = false;
};

Layout ReadLayout(TIFF* tiff) {
    Layout l;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &l.orientation);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric) == 0) {
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR) {
        // libjpeg turns the subsampled YCbCr into RGB rows, as a JPEG's are.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
    }
    l.colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) != 0 && extraCount > 0 &&
        extra != nullptr && l.samples > l.colours) {
        l.alpha = extra[0];
    }
    l.tiled = TIFFIsTiled(tiff) != 0;
    if (l.photometric == PHOTOMETRIC_PALETTE &&
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2]) != 0) {
        const std::size_t entries = std::size_t{1} << std::min<std::uint16_t>(l.bits, 16);
        l.map8 = true;
        for (std::size_t i = 0; i < entries && l.map8; ++i) {
            l.map8 = l.map[0][i] < 256 && l.map[1][i] < 256 && l.map[2][i] < 256;
        }
    }
    return l;
}

// Layouts read sample by sample here; anything else goes through libtiff's RGBA reader.
bool OwnLayout(const Layout& l) {
    const bool bitsOk = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || l.bits == 16;
    if (!bitsOk || l.samples < l.colours || l.samples > 8 ||
        (l.planar != PLANARCONFIG_CONTIG && l.samples > 1)) {
        return false;
    }
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return true;
    case PHOTOMETRIC_RGB:
        return l.bits >= 8;
    case PHOTOMETRIC_PALETTE:
        return l.bits <= 8 && l.map[0] != nullptr;
    default:
        return false;
    }
}

std::uint32_t Sample(const Layout& l, const std::uint8_t* row, std::size_t index) {
    switch (l.bits) {
    case 16: {
        std::uint16_t v = 0;
        std::memcpy(&v, row + index * 2, 2); // libtiff gives samples in the machine's order
        return v;
    }
    case 8:
        return row[index];
    default: {
        const std::size_t bit = index * l.bits;
        return (row[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1u);
    }
    }
}

std::uint32_t To8(const Layout& l, std::uint32_t v) {
    return l.bits == 16 ? Round16To8(v) : l.bits == 8 ? v : RoundTo8(v, (1u << l.bits) - 1u);
}

void ConvertRow(const Layout& l, const std::uint8_t* in, TColor32* out) {
    // The common layouts of 8 bits a sample without alpha, without a call a sample.
    if (l.bits == 8 && l.alpha != EXTRASAMPLE_UNASSALPHA && l.alpha != EXTRASAMPLE_ASSOCALPHA) {
        if (l.photometric == PHOTOMETRIC_RGB) {
            for (std::uint32_t x = 0; x < l.width; ++x, in += l.samples) {
                out[x] = 0xFF000000u | static_cast<TColor32>(in[0]) << 16 |
                         static_cast<TColor32>(in[1]) << 8 | in[2];
            }
            return;
        }
        if (l.photometric == PHOTOMETRIC_MINISBLACK) {
            for (std::uint32_t x = 0; x < l.width; ++x, in += l.samples) {
                out[x] = GreyPixel(in[0], 255u);
            }
            return;
        }
    }
    for (std::uint32_t x = 0; x < l.width; ++x) {
        const std::size_t first = static_cast<std::size_t>(x) * l.samples;
        std::uint32_t r = 0;
        std::uint32_t g = 0;
        std::uint32_t b = 0;
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            const std::uint32_t index = Sample(l, in, first);
            r = l.map8 ? l.map[0][index] : Round16To8(l.map[0][index]);
            g = l.map8 ? l.map[1][index] : Round16To8(l.map[1][index]);
            b = l.map8 ? l.map[2][index] : Round16To8(l.map[2][index]);
        } else if (l.colours == 3) {
            r = To8(l, Sample(l, in, first));
            g = To8(l, Sample(l, in, first + 1));
            b = To8(l, Sample(l, in, first + 2));
        } else {
            r = To8(l, Sample(l, in, first));
            if (l.photometric == PHOTOMETRIC_MINISWHITE) {
                r = 255u - r;
            }
            g = b = r;
        }
        if (l.alpha == EXTRASAMPLE_UNASSALPHA || l.alpha == EXTRASAMPLE_ASSOCALPHA) {
            const std::uint32_t a = To8(l, Sample(l, in, first + l.colours));
            if (l.alpha == EXTRASAMPLE_ASSOCALPHA) {
                // Premultiplied: white shows through by what alpha leaves.
                r = std::min(255u, r + 255u - a);
                g = std::min(255u, g + 255u - a);
                b = std::min(255u, b + 255u - a);
            } else {
                out[x] = OpaqueOverWhite(r, g, b, a);
                continue;
            }
        }
        out[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

// A strip up to this size is decoded whole: libtiff then inflates a Deflate strip in one call,
// about twice as fast as row by row. A larger one (a writer may store the picture as a single
// strip) is read a row at a time.
constexpr std::uint64_t MaxWholeStrip = 256 << 20;

std::uint64_t StripBytes(TIFF* tiff) {
    return static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFStripSize(tiff), 0));
}

// The rows of an own layout, decoded in order as they are asked for: strips whole (or a row at
// a time when very large), tiles a band of tiles across the picture at a time, gathered into
// whole rows.
class RowReader {
public:
    RowReader(TIFF* tiff, const Layout& l, const MemoryFile& file)
        : tiff_(tiff), l_(l), file_(file) {
        const std::size_t usedRowBytes =
            (static_cast<std::size_t>(l.width) * l.samples * l.bits + 7) / 8;
        if (!l.tiled) {
            row_.resize(static_cast<std::size_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)));
            if (row_.size() < usedRowBytes) {
                Fail(file, "unexpected row layout");
            }
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &stripRows_);
            stripRows_ = std::min(stripRows_, l.height);
            if (stripRows_ > 0 && StripBytes(tiff) <= MaxWholeStrip &&
                StripBytes(tiff) >= row_.size() * stripRows_) {
                // Not cleared first: libtiff writes every byte or the read fails.
                strip_ = std::make_unique<FreshMemory>(
                    StripBytes(tiff), static_cast<std::size_t>(TIFFGetStrileByteCount(tiff, 0)));
            }
            return;
        }
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight_);
        tileRowBytes_ = TIFFTileRowSize(tiff);
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        if (tileWidth_ == 0 || tileHeight_ == 0 || tileRowBytes_ <= 0 ||
            tileBytes < tileRowBytes_ * static_cast<tmsize_t>(tileHeight_)) {
            Fail(file, "the tiles' sizes are damaged");
        }
        across_ = (l.width + tileWidth_ - 1) / tileWidth_;
        bandRowBytes_ = static_cast<std::size_t>(tileRowBytes_) * across_;
        if (usedRowBytes > bandRowBytes_) {
            Fail(file, "unexpected row layout");
        }
        tile_.resize(static_cast<std::size_t>(tileBytes));
        band_.resize(bandRowBytes_ * tileHeight_);
    }

    void Read(TColor32* rows, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i, ++next_) {
            TColor32* out = rows + static_cast<std::size_t>(i) * l_.width;
            if (!l_.tiled && strip_) {
                if (next_ % stripRows_ == 0) {
                    ReadStrip(next_);
                }
                ConvertRow(l_, strip_->data() + (next_ % stripRows_) * row_.size(), out);
                continue;
            }
            if (!l_.tiled) {
                if (TIFFReadScanline(tiff_, row_.data(), next_, 0) < 0) {
                    Fail(file_, "the picture's data is damaged");
                }
                ConvertRow(l_, row_.data(), out);
                continue;
            }
            if (next_ % tileHeight_ == 0) {
                ReadBand(next_);
            }
            ConvertRow(l_, band_.data() + (next_ % tileHeight_) * bandRowBytes_, out);
        }
    }

private:
    void ReadStrip(std::uint32_t top) {
        const std::uint32_t rows = std::min(stripRows_, l_.height - top);
        const tmsize_t want = static_cast<tmsize_t>(row_.size() * rows);
        // libtiff gives fewer bytes only for a damaged strip: it never leaves rows unwritten.
        if (TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, top, 0), strip_->data(), want) !=
            want) {
            Fail(file_, "the picture's data is damaged");
        }
    }

    void ReadBand(std::uint32_t top) {
        const auto tileRowBytes = static_cast<std::size_t>(tileRowBytes_);
        for (std::uint32_t t = 0; t < across_; ++t) {
            if (TIFFReadTile(tiff_, tile_.data(), t * tileWidth_, top, 0, 0) < 0) {
                Fail(file_, "the picture's data is damaged");
            }
            for (std::uint32_t r = 0; r < tileHeight_; ++r) {
                std::memcpy(band_.data() + r * bandRowBytes_ + t * tileRowBytes,
                            tile_.data() + r * tileRowBytes, tileRowBytes);
            }
        }
    }

    TIFF* tiff_;
    const Layout& l_;
    const MemoryFile& file_;
    std::uint32_t next_ = 0;
    std::vector<std::uint8_t> row_;
    std::uint32_t stripRows_ = 0;
    std::unique_ptr<FreshMemory> strip_; // a whole strip, unless read a row at a time
    std::uint32_t tileWidth_ = 0;
    std::uint32_t tileHeight_ = 0;
    tmsize_t tileRowBytes_ = 0;
    std::uint32_t across_ = 0;
    std::size_t bandRowBytes_ = 0;
    std::vector<std::uint8_t> tile_;
    std::vector<std::uint8_t> band_;
};

// libtiff's RGBA reader, its rows as stored; alpha comes premultiplied.
void ReadRgba(TIFF* tiff, const Layout& l, TBitmap32& bitmap, const MemoryFile& file) {
    char message[1024] = "";
    TIFFRGBAImage image{};
    if (TIFFRGBAImageOK(tiff, message) == 0 || TIFFRGBAImageBegin(&image, tiff, 0, message) == 0) {
        throw EngineError(std::string("TIFF: ") + message);
    }
    image.req_orientation = l.orientation;
    std::vector<std::uint32_t> raster(bitmap.PixelCount());
    const int ok = TIFFRGBAImageGet(&image, raster.data(), l.width, l.height);
    TIFFRGBAImageEnd(&image);
    if (ok == 0) {
        Fail(file, "the picture's data is damaged");
    }
    TColor32* out = bitmap.Bits();
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t p = raster[i];
        const std::uint32_t a = TIFFGetA(p);
        out[i] = 0xFF000000u | std::min(255u, TIFFGetR(p) + 255u - a) << 16 |
                 std::min(255u, TIFFGetG(p) + 255u - a) << 8 |
                 std::min(255u, TIFFGetB(p) + 255u - a);
    }
}

// What the own path holds besides the bitmap: libtiff's strip or tile, and a band of tiles.
std::uint64_t OwnReaderBytes(TIFF* tiff, const Layout& l) {
    const std::uint64_t strip = StripBytes(tiff);
    if (!l.tiled) {
        return SaturatingPlus(
            strip, static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)));
    }
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const auto tile = static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFTileSize(tiff), 0));
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(l.width) * l.samples * l.bits + 7) / 8;
    // Saturated: a tile's sides come from the file, and a product that wraps would pass.
    return SaturatingPlus(SaturatingTimes(tile, 2),
                          SaturatingTimes(SaturatingPlus(rowBytes, tile), tileHeight));
}

PictureMetadata TiffMetadata(TIFF* tiff, const Layout& l) {
    PictureMetadata metadata;
    std::uint32_t size = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &icc) != 0 && icc != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        metadata.Icc.assign(bytes, bytes + size);
    }
    void* xmp = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &xmp) != 0 && xmp != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(xmp);
        metadata.Xmp.assign(bytes, bytes + size);
    }
    metadata.Orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1;
    return metadata;
}

// The first page's decoder, its layout, metadata and size checked: the bitmap's when `whole`,
// else what the own layout's rows hold (a picture read through the RGBA reader is read whole).
struct TiffDecoder {
    MemoryFile file;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> openOptions;
    std::unique_ptr<TIFF, TiffClose_> tiff;
    Layout layout;
    PictureMetadata metadata;
    bool own = false;

    TiffDecoder(const TiffDecoder&) = delete;
    TiffDecoder& operator=(const TiffDecoder&) = delete;
    TiffDecoder(std::span<const std::uint8_t> bytes, const TBitmap32* whole,
                const PictureReadOptions& options)
        : file{bytes, 0, {}}, openOptions(TIFFOpenOptionsAlloc()) {
        if (!openOptions) {
            throw EngineError("Can't allocate the DIB handle");
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(openOptions.get(), MaxSingleAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(openOptions.get(), TiffError, &file);
        TIFFOpenOptionsSetWarningHandlerExtR(openOptions.get(), TiffWarning, &file);
        tiff.reset(TIFFClientOpenExt("picture", "r", &file, TiffRead, TiffWrite, TiffSeek,
                                     TiffClose, TiffSize, TiffMap, TiffUnmap, openOptions.get()));
        if (!tiff) {
            Fail(file, "the file's header is damaged");
        }
        layout = ReadLayout(tiff.get());
        metadata = TiffMetadata(tiff.get(), layout);
        const int orientation = options.AutoOrient ? metadata.Orientation : 1;
        own = OwnLayout(layout);
        const auto pixels = static_cast<std::uint64_t>(layout.width) * layout.height;
        const std::uint64_t readerBytes = own ? OwnReaderBytes(tiff.get(), layout)
                                              : SaturatingTimes(pixels, sizeof(std::uint32_t));
        if (whole != nullptr) {
            CheckClaimedSize(*whole, layout.width, layout.height, readerBytes, orientation,
                             options);
        } else {
            CheckStreamedSize(layout.width, layout.height, readerBytes, options);
        }
    }
};

class TiffRowSource final : public RowSource {
public:
    TiffRowSource(std::vector<std::uint8_t> bytes, std::unique_ptr<TiffDecoder> decoder)
        : bytes_(std::move(bytes)), decoder_(std::move(decoder)),
          rows_(decoder_->tiff.get(), decoder_->layout, decoder_->file) {
        width_ = static_cast<std::int32_t>(decoder_->layout.width);
        height_ = static_cast<std::int32_t>(decoder_->layout.height);
        metadata_ = decoder_->metadata;
    }

    void ReadRows(TColor32* rows, std::int32_t count) override {
        rows_.Read(rows, static_cast<std::uint32_t>(count));
    }

private:
    std::vector<std::uint8_t> bytes_; // what libtiff reads from
    std::unique_ptr<TiffDecoder> decoder_;
    RowReader rows_;
};

} // namespace

std::unique_ptr<RowSource> OpenTiffRows(std::vector<std::uint8_t>& bytes,
                                        const PictureReadOptions& options) {
    auto decoder = std::make_unique<TiffDecoder>(bytes, nullptr, options);
    if (!decoder->own || (options.AutoOrient && decoder->metadata.Orientation != 1)) {
        return nullptr;
    }
    if (options.Metadata != nullptr) {
        *options.Metadata = decoder->metadata;
    }
    // The vector's storage moves with it: libtiff's view of the bytes stays valid.
    return std::make_unique<TiffRowSource>(std::move(bytes), std::move(decoder));
}

void ReadTiff(TBitmap32& bitmap, std::span<const std::uint8_t> bytes,
              const PictureReadOptions& options) {
    TiffDecoder decoder(bytes, &bitmap, options);
    const Layout& l = decoder.layout;
    const int orientation = options.AutoOrient ? decoder.metadata.Orientation : 1;
    bitmap.Resize(static_cast<std::int32_t>(l.width), static_cast<std::int32_t>(l.height));
    if (decoder.own) {
        RowReader(decoder.tiff.get(), l, decoder.file).Read(bitmap.Bits(), l.height);
    } else {
        ReadRgba(decoder.tiff.get(), l, bitmap, decoder.file);
    }
    FinishRead(bitmap, orientation, std::move(decoder.metadata), options);
}

} // namespace tintavo::detail
