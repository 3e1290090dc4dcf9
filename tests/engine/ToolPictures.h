#pragma once

#include "engine/core/TBitmap32.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Pictures made and decoded by other programs at test time: the reference tools of each format's
// library (cwebp/dwebp, heif-enc/heif-convert, cjxl/djxl, tiffcp/tiff2rgba) and netpbm, which
// speak to the tests through PNM files.
namespace tintavo::test {

// True when every program named is on the PATH.
bool HaveTools(std::initializer_list<const char*> programs);

// Runs a shell command in `folder`; true when it exits with 0. Its output is discarded.
bool RunIn(const std::filesystem::path& folder, const std::string& command);

// A PNM or PAM picture: 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) samples a pixel, each
// 0..MaxValue.
struct Raster {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    int Depth = 0;
    std::uint32_t MaxValue = 0;
    std::vector<std::uint32_t> Samples;
};

// Reads P5, P6 and P7 files; an empty raster when the file is not one.
Raster ReadPnm(const std::filesystem::path& path);

// Writes P5 (depth 1), P6 (depth 3) or P7 (depth 2 or 4, with its tuple type).
void WritePnm(const std::filesystem::path& path, const Raster& raster);

// The raster as the readers give a picture: samples rounded to 8 bits (v x 255 / MaxValue, to
// nearest), grey as R = G = B, straight alpha (from the raster, or from `alpha`, a grey raster of
// the same size) drawn over opaque white.
TBitmap32 AsRead(const Raster& raster, const Raster* alpha = nullptr);

// The picture's pixels as a raster of depth 3 (or 1 when `grey`, from the red channel), 8 bits.
Raster FromBitmap(const TBitmap32& picture, bool grey = false);

// A raster of depth `depth` and 16-bit samples, smooth with noise, fixed by seed: real 16-bit
// values, not 8-bit ones widened.
Raster Make16(std::int32_t width, std::int32_t height, int depth, std::uint32_t seed);

// A Display P3 profile (P3 primaries, D65 white, the sRGB curve) built with lcms2.
std::string DisplayP3Profile();

// The PNG with a chunk of `type` holding `data` right after its IHDR.
std::string WithPngChunk(const std::string& png, const std::string& type, const std::string& data);

// The PNG with an iCCP chunk holding `icc` right after its IHDR.
std::string WithIccChunk(const std::string& png, const std::string& icc);

// A JPEG file's profile in one APP2 chunk right after its SOI.
std::string WithIccMarker(const std::string& jpeg, const std::string& icc);

// The largest difference between two pictures' channels, or 256 when their sizes differ.
int LargestDifference(const TBitmap32& a, const TBitmap32& b);

} // namespace tintavo::test
