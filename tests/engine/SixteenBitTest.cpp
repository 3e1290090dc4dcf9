// 16-bit samples are rounded to 8 bits (v x 255 / 65535, to nearest), not truncated: the samples
// on either side of a rounding step, in each format that keeps 16 bits without loss.

#include "engine/formats/PictureReader.h"

#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tintavo {
namespace {

TEST(SixteenBitSamples, RoundToTheNearestEightBitValue) {
    // The pictures come from netpbm converters and cjxl, so without them there is nothing to read.
    if (!test::HaveTools({"pnmtopng", "pnmtotiff", "cjxl"})) {
        GTEST_SKIP() << "netpbm or libjxl-tools is not installed";
    }
    test::TestSandbox sandbox;
    // 128 | 129 straddle 0.5, 385 | 386 straddle 1.5 and 65406 | 65407 straddle 254.5.
    test::WritePnm(sandbox.root() / "rgb.ppm",
                   {2, 1, 3, 65535, {128, 129, 385, 65406, 65407, 386}});
    // Grey keeps one sample per pixel: four pixels, with 65535 as the maximum.
    test::WritePnm(sandbox.root() / "grey.pgm", {4, 1, 1, 65535, {128, 129, 65406, 65407}});
    // cjxl -d 0 encodes losslessly, so the JXL files keep the PNG's 16-bit samples.
    ASSERT_TRUE(test::RunIn(sandbox.root(), "pnmtopng rgb.ppm > rgb.png && pnmtopng grey.pgm > "
                                            "grey.png && pnmtotiff rgb.ppm > rgb.tif && "
                                            "pnmtotiff grey.pgm > grey.tif && cjxl -d 0 rgb.png "
                                            "rgb.jxl && cjxl -d 0 grey.png grey.jxl"));
    // 128 x 255 / 65535 is about 0.498 and rounds to 0, while 129 gives about 0.502 and so 1; 385
    // gives about 1.498 (1), 386 about 1.502 (2), 65406 about 254.498 (254) and 65407 gives 255.
    const std::vector<int> rgb = {0, 1, 1, 254, 255, 2};
    // Each grey sample comes back in all three channels.
    const std::vector<int> grey = {0, 0, 0, 1, 1, 1, 254, 254, 254, 255, 255, 255};
    for (const char* format : {".png", ".tif", ".jxl"}) {
        for (const auto& [name, expected] : {std::pair{"rgb", rgb}, std::pair{"grey", grey}}) {
            const std::string file = name + std::string(format);
            SCOPED_TRACE(file);
            TBitmap32 picture;
            ReadPictureFile(picture, sandbox.root() / file);
            std::vector<int> read;
            // Red, green and blue of each pixel in turn, matching the order in which the samples
            // were written.
            for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
                read.insert(read.end(), {static_cast<int>(RedOf(picture.Bits()[i])),
                                         static_cast<int>(GreenOf(picture.Bits()[i])),
                                         static_cast<int>(BlueOf(picture.Bits()[i]))});
            }
            EXPECT_EQ(read, expected);
        }
    }
}

} // namespace
} // namespace tintavo
