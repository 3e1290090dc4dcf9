// Files of a few hundred bytes whose sizes lie (a chunk longer than the file, tiles whose size
// product wraps, a grid or coded picture larger than its header says): each fails with one line,
// the same read whole and streamed, before memory is taken for what it claims.

#include "engine/core/EngineError.h"
#include "engine/formats/PictureReader.h"
#include "engine/stream/PictureStream.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tintavo {
namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string Big32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string Big16(std::uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}
std::string Little32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string named = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(named.data()), static_cast<uInt>(named.size())));
    return Big32(static_cast<std::uint32_t>(data.size())) + named + Big32(crc);
}

// A PNG of one grey pixel with `extra` between its header and its pixels.
std::string OnePixelPng(const std::string& extra) {
    const std::string header = Big32(1) + Big32(1) + std::string("\x08\x00\x00\x00\x00", 5);
    const Bytef row[2] = {0, 0x80}; // no filter, mid grey
    Bytef idat[64];
    uLongf size = sizeof idat;
    compress(idat, &size, row, sizeof row);
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + extra +
           PngChunk("IDAT", std::string(reinterpret_cast<const char*>(idat), size)) +
           PngChunk("IEND", "");
}

std::string Box(const char* type, const std::string& body) {
    return Big32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}
std::string FullBox(const char* type, int version, const std::string& body) {
    return Box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + body);
}

// A HEIF file whose primary picture is a grid of one tile, the picture coded in `heic` (its
// only item), with the grid's output size and the size its header (ispe) gives.
struct GridSizes {
    std::uint32_t outputWidth, outputHeight, givenWidth, givenHeight;
};
std::string OneTileGrid(const std::string& heic, const GridSizes& sizes) {
    const auto whole = [&heic](const char* type) {
        const std::size_t at = heic.find(type) - 4;
        return heic.substr(at, static_cast<std::uint8_t>(heic[at + 2]) << 8 |
                                   static_cast<std::uint8_t>(heic[at + 3]));
    };
    const std::string hvcc = whole("hvcC");
    const std::string tileIspe = whole("ispe");
    const std::string tile = heic.substr(heic.rfind("mdat") + 4);
    const std::string grid =
        std::string("\x00\x01\x00\x00", 4) + Big32(sizes.outputWidth) + Big32(sizes.outputHeight);
    const auto meta = [&](std::uint32_t tileAt) {
        const std::string iloc =
            FullBox("iloc", 1,
                    std::string("\x44\x00", 2) + Big16(2) + Big16(1) + Big16(0) + Big16(0) +
                        Big16(1) + Big32(tileAt) + Big32(static_cast<std::uint32_t>(tile.size())) +
                        Big16(2) + Big16(1) + Big16(0) + Big16(1) + Big32(0) + Big32(12));
        const std::string iinf =
            FullBox("iinf", 0,
                    Big16(2) + FullBox("infe", 2, Big16(1) + Big16(0) + "hvc1" + '\0') +
                        FullBox("infe", 2, Big16(2) + Big16(0) + "grid" + '\0'));
        const std::string ipco =
            Box("ipco", hvcc + tileIspe +
                            FullBox("ispe", 0, Big32(sizes.givenWidth) + Big32(sizes.givenHeight)));
        const std::string ipma = FullBox("ipma", 0,
                                         Big32(2) + Big16(1) + std::string("\x02\x81\x02", 3) +
                                             Big16(2) + std::string("\x01\x03", 2));
        return FullBox("meta", 0,
                       FullBox("hdlr", 0, std::string(4, '\0') + "pict" + std::string(13, '\0')) +
                           FullBox("pitm", 0, Big16(2)) + iloc + iinf +
                           FullBox("iref", 0, Box("dimg", Big16(2) + Big16(1) + Big16(1))) +
                           Box("iprp", ipco + ipma) + Box("idat", grid));
    };
    const std::string ftyp = Box("ftyp", std::string("heic\0\0\0\0mif1heic", 16));
    const auto tileAt = static_cast<std::uint32_t>(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(tileAt) + Box("mdat", tile);
}

// The error of reading `file` whole, and the same of reading it as a stream; empty when read.
std::string WholeError(const std::string& file) {
    try {
        TBitmap32 bitmap;
        ReadPictureBytes(bitmap, std::vector<std::uint8_t>(file.begin(), file.end()));
    } catch (const EngineError& error) {
        return error.what();
    }
    return {};
}

std::string StreamedError(const std::string& file) {
    try {
        const std::unique_ptr<RowSource> rows =
            OpenPictureRows(std::vector<std::uint8_t>(file.begin(), file.end()));
        std::vector<TColor32> row(static_cast<std::size_t>(rows->Width()));
        for (std::int32_t y = 0; y < rows->Height(); ++y) {
            rows->ReadRows(row.data(), 1);
        }
    } catch (const EngineError& error) {
        return error.what();
    }
    return {};
}

// Each file fails with its error (its start, when it ends with the sizes), whole and streamed.
void ExpectRefused(const std::vector<std::pair<std::string, std::string>>& files) {
    [[maybe_unused]] const long before = PeakKilobytes(); // unused under the sanitizer
    for (const auto& [file, expected] : files) {
        SCOPED_TRACE(expected);
        const std::string whole = WholeError(file);
        EXPECT_EQ(whole.substr(0, expected.size()), expected);
        EXPECT_EQ(StreamedError(file), whole);
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
#endif
}

TEST(HostileSizes, PngChunksAndTiffTilesAreRefusedBeforeTheyAreTaken) {
    // A text chunk claiming 2 GB, cut after a few of its bytes.
    const std::string png = OnePixelPng("");
    const std::string claimed = png.substr(0, 33) + Big32(0x7FFFFFF0) + "iTXtXML:com.adobe.xmp";
    // A 1-bit picture of 1048568 x 1 in tiles of 8 x 4294901761: a tile's rows and bytes, and
    // the picture's, multiplied in 64 bits, wrap to 65536.
    std::string tiff = std::string("II*\0", 4) + Little32(8) + std::string("\x0A\x00", 2);
    for (const auto& [tag, type, value] :
         std::vector<std::tuple<int, int, std::uint32_t>>{{256, 4, 1048568},
                                                          {257, 4, 1},
                                                          {258, 3, 1},
                                                          {259, 3, 1},
                                                          {262, 3, 1},
                                                          {277, 3, 1},
                                                          {322, 4, 8},
                                                          {323, 4, 4294901761u},
                                                          {324, 4, 8},
                                                          {325, 4, 0}}) {
        tiff += std::string{static_cast<char>(tag), static_cast<char>(tag >> 8),
                            static_cast<char>(type), '\0'} +
                Little32(1) + Little32(value);
    }
    tiff += Little32(0);
    ExpectRefused({{claimed, "PNG: the file ends early"}, {tiff, "Can't allocate the DIB handle"}});

    // A text chunk larger than real files hold is left out; the picture reads.
    const std::string xmp = "XML:com.adobe.xmp" + std::string(5, '\0') + std::string(9 << 20, 'x');
    PictureMetadata metadata;
    PictureReadOptions options;
    options.Metadata = &metadata;
    TBitmap32 bitmap;
    const std::string large = OnePixelPng(PngChunk("iTXt", xmp));
    ReadPictureBytes(bitmap, std::vector<std::uint8_t>(large.begin(), large.end()), options);
    EXPECT_EQ(bitmap.PixelCount(), 1u);
    EXPECT_TRUE(metadata.Xmp.empty());
}

TEST(HostileSizes, HeifSizesBeyondTheHeadersAreRefusedBeforeDecoding) {
    if (!test::HaveTools({"heif-enc", "pnmtopng"})) {
        GTEST_SKIP() << "libheif-examples or netpbm is not installed";
    }
    const test::TestSandbox sandbox;
    test::WritePnm(sandbox.root() / "photo.ppm", test::FromBitmap(test::MakePhoto(200, 120, 3)));
    ASSERT_TRUE(test::RunIn(sandbox.root(), "pnmtopng photo.ppm > photo.png && "
                                            "heif-enc -q 80 photo.png -o photo.heic && "
                                            "heif-enc -A -q 80 photo.png -o photo.avif"));
    const std::string heic = test::readFile(sandbox.root() / "photo.heic");
    // A grid of the picture's own size reads as the picture.
    TBitmap32 picture;
    TBitmap32 grid;
    ReadPictureBytes(picture, std::vector<std::uint8_t>(heic.begin(), heic.end()));
    const std::string fair = OneTileGrid(heic, {200, 120, 200, 120});
    ReadPictureBytes(grid, std::vector<std::uint8_t>(fair.begin(), fair.end()));
    EXPECT_EQ(test::LargestDifference(grid, picture), 0);

    std::vector<std::pair<std::string, std::string>> files = {
        {OneTileGrid(heic, {32767, 32767, 1000, 1000}),
         "HEIF: the picture's sizes disagree (32767 x 32767 decoded, 1000 x 1000 given)"}};
    // Coded pictures of 200 x 120 behind a header giving 16 x 16 (more than a coding block's
    // rounding), and behind headers too small in one direction alone, either way round (a
    // header may give the size turned): each direction must fit.
    const std::pair<std::uint32_t, std::uint32_t> given[] = {
        {16, 16}, {100, 120}, {120, 100}, {200, 40}, {40, 200}};
    for (const char* name : {"photo.heic", "photo.avif"}) {
        for (const auto& [width, height] : given) {
            std::string bytes = test::readFile(sandbox.root() / name);
            const std::size_t ispe = bytes.find("ispe");
            bytes.replace(ispe + 8, 8, Big32(width) + Big32(height));
            files.emplace_back(bytes, "HEIF: the picture's sizes disagree (");
        }
    }
    ExpectRefused(files);
}

} // namespace
} // namespace tintavo
