#include "engine/core/EngineError.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/PictureReader.h"
#include "engine/stream/PictureStream.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

// One fuzz target per reader beyond JPEG and bitmaps: files written by each format's own tools
// at test time, mutated with a fixed seed, must each read or fail with the engine's error; the
// sanitizer build turns any read or write outside a buffer into a failure.
namespace tintavo {
namespace {

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return v;
}

// libpng refuses a chunk whose CRC does not match: the mutations would then reach no further
// than the checksum. Every whole chunk gets its CRC put right again.
void FixPngCrcs(std::string& png) {
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint64_t length = BigEndian(png, at);
        if (length > png.size() - at - 12) {
            return;
        }
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(length + 4)));
        for (std::size_t i = 0; i < 4; ++i) {
            png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
}

class FormatFuzz : public testing::Test {
protected:
    void SetUp() override {
        test::WritePnm(sandbox_.root() / "photo.ppm", test::FromBitmap(test::MakePhoto(33, 21, 3)));
        test::WritePnm(sandbox_.root() / "deep.ppm", test::Make16(19, 13, 3, 4));
        ASSERT_TRUE(test::RunIn(sandbox_.root(), "pnmtopng photo.ppm > photo.png && "
                                                 "pnmtopng deep.ppm > deep.png && "
                                                 "ppmtopgm photo.ppm > grey.pgm && "
                                                 "pnmtopng -alpha=grey.pgm photo.ppm > alpha.png"));
    }

    // Makes each seed with `commands`, then reads `rounds` mutations of them.
    void Fuzz(const std::vector<std::pair<const char*, const char*>>& seeds, int rounds,
              std::uint64_t seed) {
        std::vector<std::string> files;
        for (const auto& [name, command] : seeds) {
            ASSERT_TRUE(test::RunIn(sandbox_.root(), command)) << command;
            files.push_back(test::readFile(sandbox_.root() / name));
            ASSERT_FALSE(files.back().empty()) << name;
        }
        PictureReadOptions options;
        options.MaxPixels = 1 << 20; // a mutated size must not cost the run gigabytes
        PictureMetadata metadata;
        options.Metadata = &metadata;
        test::TestRandom random(seed);
        int read = 0;
        int failed = 0;
        for (int round = 0; round < rounds; ++round) {
            std::string file =
                test::MutatePicture(files[static_cast<std::size_t>(round) % files.size()], random);
            if (fixCrcs_) {
                FixPngCrcs(file);
            }
            const std::vector<std::uint8_t> bytes(file.begin(), file.end());
            TBitmap32 bitmap;
            bool whole = false;
            try {
                ReadPictureBytes(bitmap, bytes, options);
                ++read;
                whole = true;
                for (std::size_t i = 0; i < bitmap.PixelCount(); i += 31) {
                    (void)bitmap.Bits()[i];
                }
            } catch (const EngineError&) {
                ++failed;
            } catch (const std::exception& error) {
                ADD_FAILURE() << "round " << round << ": unexpected " << error.what();
            }
            // The rows tintavo-cli streams: the same pixels when both read, else the engine's
            // error. (Both paths read a HEIF file through the same whole read, and a damaged AV1
            // stream need not decode the same twice.)
            try {
                const std::unique_ptr<RowSource> rows = OpenPictureRows(bytes, options);
                TBitmap32 streamed;
                streamed.Resize(rows->Width(), rows->Height());
                rows->ReadRows(streamed.Bits(), streamed.Height());
                if (whole && DetectPictureFormat(bytes) != PictureFormat::Heif) {
                    EXPECT_EQ(test::LargestDifference(streamed, bitmap), 0) << "round " << round;
                }
            } catch (const EngineError&) {
            } catch (const std::exception& error) {
                ADD_FAILURE() << "round " << round << ": streamed, unexpected " << error.what();
            }
        }
        // Both outcomes must occur, or the mutations test nothing.
        EXPECT_GE(read, 10);
        EXPECT_GE(failed, 10);
    }

    test::TestSandbox sandbox_;
    bool fixCrcs_ = false;
};

TEST_F(FormatFuzz, Png) {
    fixCrcs_ = true;
    Fuzz({{"photo.png", "true"},
          {"alpha.png", "true"},
          {"deep.png", "true"},
          {"i.png", "pnmtopng -interlace photo.ppm > i.png"},
          {"q.png", "pnmquant 8 photo.ppm | pnmtopng > q.png"}},
         3000, 11);
}

TEST_F(FormatFuzz, WebP) {
    if (!test::HaveTools({"cwebp", "img2webp"})) {
        GTEST_SKIP() << "the webp tools are not installed";
    }
    Fuzz({{"a.webp", "cwebp -quiet -q 80 photo.png -o a.webp"},
          {"b.webp", "cwebp -quiet -lossless alpha.png -o b.webp"},
          {"c.webp", "cwebp -quiet -q 80 alpha.png -o c.webp"},
          {"d.webp", "img2webp -lossy photo.png alpha.png -o d.webp"}},
         1500, 12);
}

TEST_F(FormatFuzz, HeifAndAvif) {
    if (!test::HaveTools({"heif-enc"})) {
        GTEST_SKIP() << "libheif-examples is not installed";
    }
    Fuzz({{"a.heic", "heif-enc -q 60 photo.png -o a.heic"},
          {"b.heic", "heif-enc -q 60 alpha.png -o b.heic"},
          {"c.avif", "heif-enc -A -q 60 photo.png -o c.avif"},
          {"d.avif", "heif-enc -A -q 60 -b 12 deep.png -o d.avif"}},
         600, 13);
}

TEST_F(FormatFuzz, Tiff) {
    if (!test::HaveTools({"tiffcp", "pnmtotiff"})) {
        GTEST_SKIP() << "libtiff-tools or netpbm is not installed";
    }
    Fuzz({{"a.tif", "pnmtotiff photo.ppm > a.tif"},
          {"b.tif", "pnmtotiff -lzw deep.ppm > b.tif"},
          {"c.tif", "tiffcp -c zip -t -w 16 -l 16 a.tif c.tif"},
          {"d.tif", "tiffcp -c jpeg -r 16 a.tif d.tif"},
          {"e.tif", "pnmquant 8 photo.ppm | pnmtotiff > e.tif"}},
         1500, 14);
}

TEST_F(FormatFuzz, JpegXl) {
    if (!test::HaveTools({"cjxl"})) {
        GTEST_SKIP() << "libjxl-tools is not installed";
    }
    Fuzz({{"a.jxl", "cjxl -d 0 photo.png a.jxl"},
          {"b.jxl", "cjxl -d 1 alpha.png b.jxl"},
          {"c.jxl", "pnmtojpeg photo.ppm > c.jpg && cjxl c.jpg c.jxl"}},
         1000, 15);
}

// Camera RAW files as DNGs (LibRaw's TIFF parser, and the EXIF rebuilt from the TIFF structure
// for an export), at least 22 pixels a side: LibRaw takes no smaller RAW.
TEST_F(FormatFuzz, CameraRaw) {
    if (!test::HaveTools({"exiftool"})) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    test::writeFile(sandbox_.root() / "a.dng", test::CfaDng(test::MakePhoto(40, 30, 3), 1));
    test::writeFile(sandbox_.root() / "b.dng", test::CfaDng(test::MakePhoto(30, 24, 4), 6));
    Fuzz({{"a.dng", "true"},
          {"b.dng", "true"},
          {"c.dng", "exiftool -q -o c.dng -ExposureTime=1/100 -FNumber=4 -LensModel=Zoom "
                    "-GPSLatitude=10 -GPSLatitudeRef=N a.dng"}},
         600, 16);
}

} // namespace
} // namespace tintavo
