/*
 * Makes the pictures and encoded files that engine tests read: synthetic bitmaps, reference JPEGs
 * encoded and decoded through libjpeg, an Exif orientation payload and the APP marker that carries
 * it, hand-built BMP files, a random byte mutator, tiny ONNX convolution models and a small mosaic
 * DNG. Each encoder lays out its headers byte by byte, with little-endian helpers or a chosen byte
 * order for Exif, so a test can set every field, including ones that disagree with the data. The
 * ONNX models are written field by field as a protocol buffer through Varint and the two Field
 * overloads. The DNG's strip offset is computed from its entry list before the entries are
 * written, so the list and the layout code must change together.
 */
#include "TestPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace tintavo::test {

// Paints a gradient background, then six discs drawn from `random`, then per-pixel noise; all disc
// draws happen before any noise draw.
TBitmap32 MakePhoto(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    TBitmap32 picture;
    picture.Resize(width, height);
    TestRandom random(seed);
    // A few soft discs of saturated colour over a sky-to-ground gradient.
    struct Disc {
        double cx, cy, radius;
        std::uint32_t r, g, b;
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 6; ++i) {
        // The centre is a fraction of each side in steps of a thousandth; the radius is the
        // shorter side times 0.05 plus a draw over 5000, so a draw of 500 gives 0.15 of it.
        discs.push_back({random.Below(1000) / 1000.0 * width, random.Below(1000) / 1000.0 * height,
                         (0.05 + random.Below(1000) / 5000.0) * std::min(width, height),
                         random.Below(256), random.Below(256), random.Below(256)});
    }
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // A picture one pixel wide or high would divide by zero, so its fraction stays 0.
            const double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
            const double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
            // Sky to ground: blue falls from 220 to 70 down the picture while red rises by 80,
            // with a sine ripple across it.
            double r = 90 + 80 * fy + 30 * std::sin(fx * 7.0);
            double g = 140 + 60 * fy * fx;
            double b = 220 - 150 * fy;
            for (const Disc& d : discs) {
                const double dx = x - d.cx;
                const double dy = y - d.cy;
                const double t = 1.0 - std::sqrt(dx * dx + dy * dy) / d.radius;
                if (t > 0) {
                    // t is 1 at the disc's centre and 0 at its rim; times 4 and capped, the disc
                    // is solid within three quarters of its radius and fades over the outer
                    // quarter, so at 0.9 of the radius t is 0.1 and the weight is 0.4. Later discs
                    // paint over earlier ones.
                    const double w = std::min(1.0, t * 4.0);
                    r = r * (1 - w) + d.r * w;
                    g = g * (1 - w) + d.g * w;
                    b = b * (1 - w) + d.b * w;
                }
            }
            // One offset is shared by all three channels of a pixel; clamping after adding it
            // keeps each channel within 0..255.
            const int noise = static_cast<int>(random.Below(9)) - 4;
            const auto channel = [noise](double v) {
                return static_cast<std::uint32_t>(std::clamp(static_cast<int>(v) + noise, 0, 255));
            };
            picture.SetPixelAt(x, y, 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b));
        }
    }
    return picture;
}

// Every pixel gets `col` as given, alpha included.
TBitmap32 MakeFilled(std::int32_t width, std::int32_t height, TColor32 col) {
    TBitmap32 picture;
    picture.Resize(width, height);
    std::fill_n(picture.Bits(), picture.PixelCount(), col);
    return picture;
}

// Paints a background colour, then a disc of `radius` around the centre, lit from the left;
// `ballPixels` is reset and then counts the disc's pixels, so a test can compare areas.
TBitmap32 ShadedBall(std::int32_t size, double radius, std::size_t& ballPixels) {
    TBitmap32 picture = MakeFilled(size, size, 0xFF5A6478u);
    ballPixels = 0;
    // size / 2 is integer division, so an odd size of 65 puts the centre at 32, not 32.5.
    const double centre = size / 2;
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x < size; ++x) {
            const double dx = (x - centre) / radius;
            const double dy = (y - centre) / radius;
            if (dx * dx + dy * dy <= 1) {
                // Brightness runs from 1.0 at the disc's left edge (dx = -1) to 0.2 at its right
                // edge (dx = 1); in the middle it is 0.6, giving red 132, green 24 and blue 18.
                const double light = 0.2 + 0.8 * (1 - (dx + 1) / 2);
                picture.SetPixelAt(x, y,
                                   0xFF000000u | static_cast<TColor32>(220 * light) << 16 |
                                       static_cast<TColor32>(40 * light) << 8 |
                                       static_cast<TColor32>(30 * light));
                ++ballPixels;
            }
        }
    }
    return picture;
}

// Encodes through libjpeg into memory with the given settings and returns the bytes; grey pictures
// keep only the red channel.
std::string EncodeReferenceJpeg(const TBitmap32& picture, const JpegSettings& settings) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates `buffer` and sets `size` as it writes; the bytes are copied out at the end
    // and the buffer is released with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.Width());
    info.image_height = static_cast<JDIMENSION>(picture.Height());
    info.input_components = settings.Grey ? 1 : 3;
    info.in_color_space = settings.Grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults picks its settings from in_color_space, so the colour space must be set
    // first; the quality, progression and arithmetic coding below must follow it, because it
    // resets them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.Quality, settings.ForceBaseline ? TRUE : FALSE);
    if (settings.Progressive) {
        jpeg_simple_progression(&info);
    }
    info.arith_code = settings.Arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // Sized for three samples per pixel; a grey row uses only its first width entries.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.Width()) * 3);
    while (info.next_scanline < info.image_height) {
        const auto y = static_cast<std::int32_t>(info.next_scanline);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const TColor32 col = picture.PixelAt(x, y);
            if (settings.Grey) {
                row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(RedOf(col));
            } else {
                row[3 * static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(RedOf(col));
                row[3 * static_cast<std::size_t>(x) + 1] = static_cast<JSAMPLE>(GreenOf(col));
                row[3 * static_cast<std::size_t>(x) + 2] = static_cast<JSAMPLE>(BlueOf(col));
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the last data, so `size` is final before the copy.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// Decodes with libjpeg into an opaque bitmap of the output size, reading three samples per pixel
// as red, green and blue.
TBitmap32 DecodeReferenceJpeg(const std::string& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    TBitmap32 picture;
    picture.Resize(static_cast<std::int32_t>(info.output_width),
                   static_cast<std::int32_t>(info.output_height));
    std::vector<JSAMPLE> row(static_cast<std::size_t>(info.output_width) * 3);
    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<std::int32_t>(info.output_scanline);
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const std::size_t i = 3 * static_cast<std::size_t>(x);
            picture.SetPixelAt(x, y,
                               0xFF000000u | static_cast<TColor32>(row[i]) << 16 |
                                   static_cast<TColor32>(row[i + 1]) << 8 | row[i + 2]);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

namespace {

// Low byte first, as BMP fields are stored.
void Put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Two little-endian halves, low half first, so 0x11223344 is written as 44 33 22 11.
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

// Builds an Exif APP1 payload: the Exif prefix, a TIFF header in the chosen byte order and one
// directory holding only the orientation, 32 bytes in all.
std::string ExifPayload(int orientation, bool bigEndian) {
    const auto put = [bigEndian](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // Big-endian writes the top byte first, so 42 over two bytes is 00 2A in MM order and
            // 2A 00 in II order.
            const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    };
    std::string out("Exif\0\0", 6);
    out += bigEndian ? "MM" : "II";
    put(out, 42, 2);
    put(out, 8, 4); // IFD0 right after the header
    put(out, 1, 2); // one entry: orientation, SHORT, one value
    put(out, 0x0112, 2);
    put(out, 3, 2);
    put(out, 1, 4);
    // A SHORT value fills the first two of the entry's four value bytes; the next line zeroes the
    // other two.
    put(out, static_cast<std::uint32_t>(orientation), 2);
    put(out, 0, 2);
    put(out, 0, 4); // no further IFD
    return out;
}

// Inserts an APPn segment right after the first two bytes, the JPEG start marker, so it comes
// before every existing segment.
std::string WithAppMarker(const std::string& jpeg, int n, const std::string& payload) {
    // The length field counts itself but not the marker: a 32-byte Exif payload gives 34, written
    // high byte first as 00 22, and n = 1 gives the marker FF E1.
    const std::size_t length = payload.size() + 2;
    std::string marker{'\xFF', static_cast<char>(0xE0 + n), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)};
    return jpeg.substr(0, 2) + marker + payload + jpeg.substr(2);
}

// Lays out a BMP file header and an info header of `infoSize` bytes, then `between` (a palette or
// masks) and the pixel bytes as given, so tests can state compressions and sizes that need not
// match the pixels.
std::string BitmapFile(std::uint32_t infoSize, std::int32_t width, std::int32_t height,
                       unsigned bits, std::uint32_t compression, const std::string& between,
                       const std::string& pixels) {
    // Pixels follow the 14-byte file header, the info header and `between`: for the run-length
    // files below that is 14 + 40 + 16 = 70.
    const auto offset = static_cast<std::uint32_t>(14 + infoSize + between.size());
    std::string out = "BM";
    Put32(out, offset + static_cast<std::uint32_t>(pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, infoSize);
    // A 12-byte info header has 16-bit width and height fields and no compression field.
    if (infoSize == 12) {
        Put16(out, static_cast<std::uint32_t>(width));
        Put16(out, static_cast<std::uint32_t>(height));
        Put16(out, 1);
        Put16(out, bits);
    } else {
        Put32(out, static_cast<std::uint32_t>(width));
        Put32(out, static_cast<std::uint32_t>(height));
        Put16(out, 1);
        Put16(out, bits);
        Put32(out, compression);
        Put32(out, static_cast<std::uint32_t>(pixels.size()));
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, 0);
        Put32(out, 0);
        // Pads larger info headers with zeros up to `infoSize`.
        out.resize(14 + infoSize, '\0');
    }
    return out + between + pixels;
}

namespace {

// Black, red, green and blue as stored in a palette (blue, green, red, unused).
const std::string FourColours("\0\0\0\0"
                              "\0\0\xFF\0"
                              "\0\xFF\0\0"
                              "\xFF\0\0\0",
                              16);

} // namespace

// A 4 x 3, 8-bit run-length bitmap with the four-colour palette; the height is positive, so the
// first codes hold the bottom row, and the pixels passed over by the move, like the fourth pixel
// of the middle row, are written by no code.
std::string RunLength8Bitmap() {
    const std::string codes("\x03\x01\x00\x00"         // bottom row: three red, line end
                            "\x00\x03\x02\x03\x02\x00" // green, blue, green stored, padded
                            "\x00\x00"                 // line end
                            "\x00\x02\x02\x00"         // move two right on the top row
                            "\x02\x03\x00\x01",        // two blue, end of picture
                            20);
    return BitmapFile(40, 4, 3, 8, 1, FourColours, codes);
}

// A 4 x 2, 4-bit run-length bitmap: in a run, the run's byte holds two palette indices, high
// nibble first, which are used in turn.
std::string RunLength4Bitmap() {
    const std::string codes("\x03\x12\x00\x00" // bottom row: red, green, red, line end
                            "\x00\x03\x31\x20" // blue, red, green stored
                            "\x00\x01",        // end of picture
                            10);
    return BitmapFile(40, 4, 2, 4, 2, FourColours, codes);
}

// Writes an uncompressed BMP with a 40-byte info header: 1-, 4- and 8-bit pictures get a grey ramp
// palette and take their index from the red channel, while 16, 24 and 32 bits store the colour
// itself.
std::string EncodeBitmap(const TBitmap32& picture, int bitsPerPixel, bool topDown) {
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto height = static_cast<std::uint32_t>(picture.Height());
    // Each row rounds up to a multiple of four bytes: width 5 at 24 bits is 120 bits, and (120 +
    // 31) / 32 = 4 words, or 16 bytes.
    const std::uint32_t stride = ((width * static_cast<std::uint32_t>(bitsPerPixel) + 31) / 32) * 4;
    // The palette has 2^bits entries of four bytes each, and there is none above 8 bits; 54 is the
    // 14-byte file header plus the 40-byte info header.
    const std::uint32_t paletteSize = bitsPerPixel <= 8 ? (1u << bitsPerPixel) * 4 : 0;
    const std::uint32_t offset = 54 + paletteSize;
    std::string out = "BM";
    Put32(out, offset + stride * height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, width);
    // A negative height marks rows stored top first.
    Put32(out, topDown ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)) : height);
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(bitsPerPixel));
    Put32(out, 0);
    Put32(out, stride * height);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (std::uint32_t i = 0; i < paletteSize / 4; ++i) {
        // Evenly spaced greys from 0 to 255: at 4 bits index i is 17 times i, and at 8 bits it is
        // i itself, so a red value reads back as that grey.
        const std::uint32_t level = i * 255 / (paletteSize / 4 - 1);
        Put32(out, level << 16 | level << 8 | level);
    }
    // Without topDown, stored row 0 is the picture's bottom row.
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const auto y = static_cast<std::int32_t>(topDown ? stored : height - 1 - stored);
        std::string row;
        if (bitsPerPixel < 8) {
            // Indices packed from the most significant bit: the top bits of the red channel.
            row.assign(stride, '\0');
            for (std::int32_t x = 0; x < picture.Width(); ++x) {
                // At 4 bits, x = 1 starts at bit 4 and shifts by 8 - 4 - 4 = 0, filling the low
                // nibble of byte 0; red 0xB7 gives index 0xB.
                const std::uint32_t index = RedOf(picture.PixelAt(x, y)) >> (8 - bitsPerPixel);
                const auto bit = static_cast<std::uint32_t>(x * bitsPerPixel);
                row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) |
                                                 index << (8 - bitsPerPixel - bit % 8));
            }
        }
        // The bitsPerPixel >= 8 test keeps packed formats out of this loop, so only values of 8 or
        // more that no case names reach the throw.
        for (std::int32_t x = 0; x < picture.Width() && bitsPerPixel >= 8; ++x) {
            const TColor32 col = picture.PixelAt(x, y);
            switch (bitsPerPixel) {
            case 16: // five bits each of red, green and blue
                Put16(row, (RedOf(col) >> 3) << 10 | (GreenOf(col) >> 3) << 5 | BlueOf(col) >> 3);
                break;
            case 8:
                row.push_back(static_cast<char>(RedOf(col)));
                break;
            case 24:
                row.push_back(static_cast<char>(BlueOf(col)));
                row.push_back(static_cast<char>(GreenOf(col)));
                row.push_back(static_cast<char>(RedOf(col)));
                break;
            case 32:
                // Little-endian, so the bytes are blue, green, red and then alpha.
                Put32(row, col);
                break;
            default:
                throw std::invalid_argument("unsupported bits per pixel");
            }
        }
        // Pads packed rows and byte rows alike to the stride.
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

// Applies a handful of random edits to a copy of `bytes`: bit flips, overwrites, truncations,
// inserted copies of its own bytes and erasures, stopping early once it is empty; empty input
// comes back unchanged.
std::string MutatePicture(std::string bytes, TestRandom& random) {
    const std::uint32_t steps = 1 + random.Below(6);
    for (std::uint32_t step = 0; step < steps && !bytes.empty(); ++step) {
        const std::size_t at = random.Below(static_cast<std::uint32_t>(bytes.size()));
        switch (random.Below(7)) {
        case 0:
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.Below(8)));
            break;
        case 1:
            bytes[at] = static_cast<char>(random.Below(256));
            break;
        case 2: // the interesting values of sizes and markers
            bytes[at] = static_cast<char>(random.Below(2) != 0 ? 0xFF : 0x00);
            break;
        case 3:
            // Truncation can empty the string, which ends the loop.
            bytes.resize(at);
            break;
        case 4:
            // substr and erase stop at the end of the string, so a long count near the end takes
            // only what is there.
            bytes.insert(at, bytes.substr(random.Below(static_cast<std::uint32_t>(bytes.size())),
                                          random.Below(64)));
            break;
        case 5:
            bytes.erase(at, random.Below(32));
            break;
        default: // early bytes hold the headers: hit them more often
            if (bytes.size() > 60) {
                bytes[random.Below(60)] = static_cast<char>(random.Below(256));
            }
            break;
        }
    }
    return bytes;
}

// ---- Small ONNX models: an ONNX file is a protocol buffer -----------------------------------

namespace {

// Base-128, low group first: seven bits per byte, with the high bit set while more bytes follow;
// 300 becomes AC 02, and 0 becomes a single 00 byte.
std::string Varint(std::uint64_t value) {
    std::string bytes;
    do {
        bytes += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
        value >>= 7;
    } while (value != 0);
    return bytes;
}

// The key is the field number shifted left by three, with wire type 0 (varint) in the low bits.
std::string Field(int number, std::uint64_t value) {
    return Varint(static_cast<std::uint64_t>(number) << 3) + Varint(value);
}

// Wire type 2 is length-delimited: the varint length, then the bytes; nesting these builds
// sub-messages.
std::string Field(int number, const std::string& bytes) {
    return Varint((static_cast<std::uint64_t>(number) << 3) | 2) + Varint(bytes.size()) + bytes;
}

// A float tensor of the sizes `dims`, as the graph's input or output names it.
std::string ValueInfo(const std::string& name, const std::vector<std::uint64_t>& dims) {
    std::string shape;
    for (const std::uint64_t dim : dims) {
        // Each dimension is a sub-message holding only its size.
        shape += Field(1, Field(1, dim));
    }
    // The type nests a tensor type with element type 1 (float) and the shape built above.
    return Field(1, name) + Field(2, Field(1, Field(1, 1) + Field(2, shape)));
}

} // namespace

// ModelProto: ir_version 1, graph 7, opset_import 8. GraphProto: node 1, name 2, initializer 5,
// input 11, output 12. TensorProto: dims 1, data_type 2 (1: float), name 8, raw_data 9.
// NodeProto: input 1, output 2, name 3, op_type 4, attribute 5 (name 1, ints 8, type 20).
std::string ConvolutionModel(std::uint64_t channels, std::uint64_t planes) {
    // The weights are `channels` x `planes` x 1 x 1 floats named w; the graph input has 3 planes,
    // so any other `planes` gives a convolution the runtime cannot run.
    std::string weights = Field(1, channels) + Field(1, planes) + Field(1, 1) + Field(1, 1) +
                          Field(2, 1) + Field(8, "w");
    std::string raw;
    // Every weight is 0.1, written as raw float bytes in host order: 1 channel of 3 planes is 3
    // floats, or 12 bytes.
    for (std::uint64_t i = 0; i < channels * planes; ++i) {
        const float value = 0.1f;
        raw.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    weights += Field(9, raw);
    // A 1 x 1 kernel_shape attribute; type 7 marks its value as a list of ints.
    const std::string kernel = Field(1, "kernel_shape") + Field(8, 1) + Field(8, 1) + Field(20, 7);
    const std::string node = Field(1, "x") + Field(1, "w") + Field(2, "y") + Field(3, "conv") +
                             Field(4, "Conv") + Field(5, kernel);
    // Input x is 1 x 3 x 320 x 320 and output y is 1 x channels x 320 x 320, so the output grows
    // with `channels`: 5000 channels of 320 x 320 floats is about 2 GB.
    const std::string graph = Field(1, node) + Field(2, "g") + Field(5, weights) +
                              Field(11, ValueInfo("x", {1, 3, 320, 320})) +
                              Field(12, ValueInfo("y", {1, channels, 320, 320}));
    // Sets ir_version 7 and one opset_import with version 11 and no domain.
    return Field(1, 7) + Field(7, graph) + Field(8, Field(2, 11));
}

} // namespace tintavo::test

namespace tintavo::test {

namespace {

// Writes `bytes` bytes, low byte first; any bits above them are dropped.
void PutLittle(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(value >> (8 * i));
    }
}

// One TIFF directory entry: `count` is the number of values, not bytes.
struct DngEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string value; // little-endian
};

DngEntry Shorts(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
    DngEntry entry{tag, 3, static_cast<std::uint32_t>(values.size()), {}};
    for (const std::uint32_t v : values) {
        PutLittle(entry.value, v, 2);
    }
    return entry;
}

DngEntry Longs(std::uint16_t tag, std::initializer_list<std::uint32_t> values) {
    DngEntry entry{tag, 4, static_cast<std::uint32_t>(values.size()), {}};
    for (const std::uint32_t v : values) {
        PutLittle(entry.value, v, 4);
    }
    return entry;
}

// ASCII, type 2; the count includes the terminating NUL.
DngEntry Text(std::uint16_t tag, const std::string& text) {
    return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0'};
}

// Rationals (type 5) or signed ones (10), each value over `denominator`.
DngEntry Rationals(std::uint16_t tag, std::uint16_t type, std::initializer_list<int> values,
                   std::uint32_t denominator) {
    DngEntry entry{tag, type, static_cast<std::uint32_t>(values.size()), {}};
    for (const int v : values) {
        // A negative value keeps its two's-complement bits, so -4986 over 10000 is written as
        // 0xFFFFEC86 followed by 10000.
        PutLittle(entry.value, static_cast<std::uint32_t>(v), 4);
        PutLittle(entry.value, denominator, 4);
    }
    return entry;
}

} // namespace

// Builds a little-endian DNG that holds the scene as a 16-bit colour filter mosaic in one
// uncompressed strip; a non-zero claimedWidth or claimedHeight replaces the real size in the
// header, while the strip still holds the scene's own pixels.
std::string CfaDng(const TBitmap32& scene, int orientation, std::uint32_t claimedWidth,
                   std::uint32_t claimedHeight) {
    const auto width = static_cast<std::uint32_t>(scene.Width());
    const auto height = static_cast<std::uint32_t>(scene.Height());
    std::string data;
    for (std::int32_t y = 0; y < scene.Height(); ++y) {
        for (std::int32_t x = 0; x < scene.Width(); ++x) {
            const TColor32 c = scene.ScanLine(y)[x];
            const int site = (y % 2) * 2 + x % 2; // R G / G B
            // Each pixel keeps only its site's channel, times 16, so 255 becomes 4080.
            const std::uint32_t v = site == 0 ? RedOf(c) : site == 3 ? BlueOf(c) : GreenOf(c);
            PutLittle(data, v * 16, 2);
        }
    }
    std::vector<DngEntry> entries = {
        Longs(254, {0}),
        Longs(256, {claimedWidth > 0 ? claimedWidth : width}),
        Longs(257, {claimedHeight > 0 ? claimedHeight : height}),
        Shorts(258, {16}),
        Shorts(259, {1}),
        Shorts(262, {32803}),
        Text(271, "Orvane"),
        Text(272, "Test Camera"),
        Longs(273, {0}), // the strip's offset, set below
        Shorts(274, {static_cast<std::uint32_t>(orientation)}),
        Shorts(277, {1}),
        Longs(278, {height}),
        Longs(279, {static_cast<std::uint32_t>(data.size())}),
        Shorts(284, {1}),
        Shorts(33421, {2, 2}),
        {33422, 1, 4, std::string("\0\1\1\2", 4)},
        {50706, 1, 4, std::string("\1\4\0\0", 4)},
        Text(50708, "Orvane Test Camera"),
        Shorts(50717, {4095}),
        Rationals(50721, 10, {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570}, 10000),
        Rationals(50728, 5, {1, 1, 1}, 1),
        Shorts(50778, {21}),
    };
    // Values that do not fit inline follow the 8-byte header, the 2-byte entry count, 12 bytes per
    // entry and the 4-byte next-directory link, each padded to an even length; with these 22
    // entries they start at 278, and the strip follows them.
    std::size_t valueAt = 8 + 2 + 12 * entries.size() + 4;
    for (const DngEntry& entry : entries) {
        valueAt += entry.value.size() > 4 ? entry.value.size() + entry.value.size() % 2 : 0;
    }
    // The entry is replaced by index, so it must stay the ninth; its value is four bytes and stays
    // inline, so changing it moves nothing.
    entries[8] = Longs(273, {static_cast<std::uint32_t>(valueAt)});
    // II, then 42, then the first directory at offset 8.
    std::string file("II*\0\x08\0\0\0", 8);
    std::string values;
    PutLittle(file, static_cast<std::uint32_t>(entries.size()), 2);
    const std::size_t valuesStart = 8 + 2 + 12 * entries.size() + 4;
    for (const DngEntry& entry : entries) {
        PutLittle(file, entry.tag, 2);
        PutLittle(file, entry.type, 2);
        PutLittle(file, entry.count, 4);
        // Values of up to four bytes sit in the entry, left-aligned and zero-padded; longer ones
        // are stored after the directory, and the entry holds their offset.
        if (entry.value.size() <= 4) {
            file += entry.value + std::string(4 - entry.value.size(), '\0');
        } else {
            PutLittle(file, static_cast<std::uint32_t>(valuesStart + values.size()), 4);
            values += entry.value + std::string(entry.value.size() % 2, '\0');
        }
    }
    // No next directory.
    PutLittle(file, 0, 4);
    return file + values + data;
}

} // namespace tintavo::test
