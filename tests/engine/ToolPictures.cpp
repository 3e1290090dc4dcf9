/*
 * Lets tests trade pictures with outside programs: probing for and running shell tools, reading
 * and writing netpbm rasters, turning rasters into opaque 32-bit pixels, building 16-bit test
 * rasters, making a Display P3 profile with lcms2, and splicing profiles into PNG and JPEG bytes.
 * A picture can go out through FromBitmap or Make16 and WritePnm to a tool started by RunIn, then
 * come back through ReadPnm and AsRead to be measured with LargestDifference. ReadPnm and WritePnm
 * share one rule: a MaxValue above 255 means two bytes a sample, high byte first.
 */
#include "ToolPictures.h"

#include "TestPictures.h"

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tintavo::test {

// Each name is looked up with the shell's command -v; the first one missing ends the loop with
// false, and an empty list gives true.
bool HaveTools(std::initializer_list<const char*> programs) {
    for (const char* program : programs) {
        const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

bool RunIn(const std::filesystem::path& folder, const std::string& command) {
    // The parentheses make the redirection silence the whole command, even several commands joined
    // by && or a pipeline, and the cd holds only inside this one shell.
    const std::string line = "cd '" + folder.string() + "' && (" + command + ") >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

namespace {

// The next header word of a PNM, past white space and comments.
std::string Word(std::istream& in) {
    std::string word;
    // A '#' drops the rest of its line; white space ends a word only once one has begun, so runs
    // of spaces and newlines are skipped; at the end of the stream whatever was gathered is
    // returned, possibly empty.
    while (in) {
        const int c = in.get();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (std::isspace(c) != 0) {
            if (!word.empty()) {
                return word;
            }
        } else if (c != EOF) {
            word += static_cast<char>(c);
        }
    }
    return word;
}

} // namespace

Raster ReadPnm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Raster r;
    // Word consumes exactly the one white-space byte after MAXVAL, so the stream is left on the
    // first sample byte.
    const std::string magic = Word(in);
    if (magic == "P5" || magic == "P6") {
        r.Width = std::stoi(Word(in));
        r.Height = std::stoi(Word(in));
        r.MaxValue = static_cast<std::uint32_t>(std::stoul(Word(in)));
        r.Depth = magic == "P5" ? 1 : 3;
    } else if (magic == "P7") {
        // A P7 header is key and value pairs up to ENDHDR; TUPLTYPE's value is skipped because
        // Depth alone decides the layout, and an unknown key swallows one word as its value.
        for (std::string key = Word(in); in && key != "ENDHDR"; key = Word(in)) {
            if (key == "TUPLTYPE") {
                Word(in);
                continue;
            }
            const std::string value = Word(in);
            if (key == "WIDTH") {
                r.Width = std::stoi(value);
            } else if (key == "HEIGHT") {
                r.Height = std::stoi(value);
            } else if (key == "DEPTH") {
                r.Depth = std::stoi(value);
            } else if (key == "MAXVAL") {
                r.MaxValue = static_cast<std::uint32_t>(std::stoul(value));
            }
        }
    } else {
        // Any other magic, including the empty word of a missing file, gives a default raster of
        // width 0.
        return {};
    }
    // For example a 4 x 2 P6 of MaxValue 65535 holds 24 samples read from 48 bytes.
    const std::size_t count = static_cast<std::size_t>(r.Width) * r.Height * r.Depth;
    const bool wide = r.MaxValue > 255;
    std::string data(count * (wide ? 2 : 1), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // Too few bytes left for the samples also gives an empty raster.
    if (static_cast<std::size_t>(in.gcount()) != data.size()) {
        return {};
    }
    r.Samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        r.Samples[i] = wide ? static_cast<std::uint8_t>(data[2 * i]) << 8 |
                                  static_cast<std::uint8_t>(data[2 * i + 1])
                            : static_cast<std::uint8_t>(data[i]);
    }
    return r;
}

void WritePnm(const std::filesystem::path& path, const Raster& r) {
    std::ostringstream out;
    // Depth 2 gets the GRAYSCALE_ALPHA tuple type; every other depth outside 1 and 3 gets
    // RGB_ALPHA.
    if (r.Depth == 1 || r.Depth == 3) {
        out << (r.Depth == 1 ? "P5" : "P6") << '\n'
            << r.Width << ' ' << r.Height << '\n'
            << r.MaxValue << '\n';
    } else {
        out << "P7\nWIDTH " << r.Width << "\nHEIGHT " << r.Height << "\nDEPTH " << r.Depth
            << "\nMAXVAL " << r.MaxValue << "\nTUPLTYPE "
            << (r.Depth == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") << "\nENDHDR\n";
    }
    for (const std::uint32_t v : r.Samples) {
        if (r.MaxValue > 255) {
            out.put(static_cast<char>(v >> 8));
        }
        out.put(static_cast<char>(v & 0xFF));
    }
    std::ofstream(path, std::ios::binary) << out.str();
}

TBitmap32 AsRead(const Raster& r, const Raster* alpha) {
    TBitmap32 picture;
    picture.Resize(r.Width, r.Height);
    // Rounds to nearest: 32768 of 65535 gives (32768 x 255 + 32767) / 65535 = 128.
    const auto to8 = [](std::uint32_t v, std::uint32_t max) {
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
    };
    // Blends onto white with rounding: c = 200, a = 128 gives (25600 + 32385 + 127) / 255 = 227.
    const auto over = [](std::uint32_t c, std::uint32_t a) {
        return (c * a + 255 * (255 - a) + 127) / 255;
    };
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        // Depths 1 and 2 repeat the first sample in all three channels; alpha is the last sample
        // at depths 2 and 4, otherwise the first sample of the matching pixel in `alpha`.
        const std::uint32_t* s = &r.Samples[i * r.Depth];
        const bool grey = r.Depth <= 2;
        const std::uint32_t red = to8(s[0], r.MaxValue);
        const std::uint32_t green = grey ? red : to8(s[1], r.MaxValue);
        const std::uint32_t blue = grey ? red : to8(s[2], r.MaxValue);
        std::uint32_t a = 255;
        if (r.Depth == 2 || r.Depth == 4) {
            a = to8(s[r.Depth - 1], r.MaxValue);
        } else if (alpha != nullptr) {
            a = to8(alpha->Samples[i * alpha->Depth], alpha->MaxValue);
        }
        // Alpha is folded into the colour, so every pixel comes out opaque.
        picture.Bits()[i] = 0xFF000000u | over(red, a) << 16 | over(green, a) << 8 | over(blue, a);
    }
    return picture;
}

Raster FromBitmap(const TBitmap32& picture, bool grey) {
    Raster r{picture.Width(), picture.Height(), grey ? 1 : 3, 255, {}};
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        const TColor32 c = picture.Bits()[i];
        r.Samples.push_back(RedOf(c));
        if (!grey) {
            r.Samples.push_back(GreenOf(c));
            r.Samples.push_back(BlueOf(c));
        }
    }
    return r;
}

Raster Make16(std::int32_t width, std::int32_t height, int depth, std::uint32_t seed) {
    Raster r{width, height, depth, 65535, {}};
    TestRandom random(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (int k = 0; k < depth; ++k) {
                // A horizontal ramp weighted by k + 1 plus a vertical ramp, divided by k + 2, so
                // each channel slopes differently yet spans 0 at the top left to 65535 at the
                // bottom right; up to 511 of noise is then added and clamped at 65535.
                const std::uint32_t base =
                    static_cast<std::uint32_t>((x * 65535 / std::max(width - 1, 1) * (k + 1) +
                                                y * 65535 / std::max(height - 1, 1)) /
                                               (k + 2));
                const std::uint32_t noise = random.Below(512);
                r.Samples.push_back(std::min<std::uint32_t>(base + noise, 65535));
            }
        }
    }
    return r;
}

std::string DisplayP3Profile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // Parameters of lcms2's parametric curve type 4 (gamma, a, b, c, d) give the sRGB curve; the
    // one curve serves all three channels and is freed once, after the profile is closed.
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second fills the string.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

namespace {

std::string BigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

} // namespace

std::string WithPngChunk(const std::string& png, const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    // The CRC covers the chunk type and data, not the length field.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    const std::string chunk =
        BigEndian32(static_cast<std::uint32_t>(data.size())) + typed + BigEndian32(crc);
    // 33 bytes are the 8-byte PNG signature plus the whole IHDR chunk: 4 length, 4 type, 13 data
    // and 4 CRC.
    return png.substr(0, 33) + chunk + png.substr(33);
}

std::string WithIccChunk(const std::string& png, const std::string& icc) {
    std::string packed(compressBound(static_cast<uLong>(icc.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(icc.data()), static_cast<uLong>(icc.size()));
    packed.resize(size);
    // iCCP data is a profile name, its terminating zero, compression method 0, then the zlib
    // stream that compress produces.
    return WithPngChunk(png, "iCCP", std::string("test", 4) + std::string(2, '\0') + packed);
}

std::string WithIccMarker(const std::string& jpeg, const std::string& icc) {
    // The 14-byte prefix is the null-terminated ICC_PROFILE tag followed by chunk number 1 of 1
    // chunk.
    return WithAppMarker(jpeg, 2, std::string("ICC_PROFILE\0\1\1", 14) + icc);
}

int LargestDifference(const TBitmap32& a, const TBitmap32& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        // 256 lies above any channel difference, so a size mismatch can never pass a tolerance of
        // 255 or less.
        return 256;
    }
    int largest = 0;
    for (std::size_t i = 0; i < a.PixelCount(); ++i) {
        const TColor32 p = a.Bits()[i];
        const TColor32 q = b.Bits()[i];
        // All four bytes are compared, alpha included.
        for (const int shift : {0, 8, 16, 24}) {
            largest = std::max(largest, std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                                 static_cast<int>((q >> shift) & 0xFF)));
        }
    }
    return largest;
}

} // namespace tintavo::test
