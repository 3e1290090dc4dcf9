// tintavo-cli's JPEG and PNG results carry the picture's RGB colour profile byte for byte, read
// back through libjpeg's and libpng's own profile readers.

#include "engine/formats/JpegMetadata.h"
#include "engine/formats/PictureReader.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace tintavo {
namespace {

TEST(ProfileExport, ResultsCarryThePicturesRgbProfile) {
    const std::string adobe = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    const std::string grey = test::readFile("/usr/share/color/icc/Gray.icc");
    // The test is skipped rather than failed when the system profiles or the external encoders are
    // absent.
    if (adobe.empty() || grey.empty() || !test::HaveTools({"pnmtopng", "heif-enc"})) {
        GTEST_SKIP() << "icc-profiles-free, netpbm or libheif-examples is not installed";
    }
    test::TestSandbox sandbox;
    const auto& dir = sandbox.root();
    const TBitmap32 photo = test::MakePhoto(48, 32, 3);
    const std::string p3 = test::DisplayP3Profile();
    const std::string jpeg = test::EncodeReferenceJpeg(photo);
    test::writeFile(dir / "p3.jpg", test::WithIccMarker(jpeg, p3));
    // A grey profile is not an RGB one, so the table below expects no profile from this input.
    test::writeFile(dir / "grey.jpg", test::WithIccMarker(jpeg, grey));
    test::writeFile(dir / "plain.jpg", jpeg);
    test::WritePnm(dir / "photo.ppm", test::FromBitmap(photo));
    // The PNG is made by an external encoder, and the P3 and wide-gamut profiles are then spliced
    // into copies of it.
    ASSERT_TRUE(test::RunIn(dir, "pnmtopng photo.ppm > photo.png"));
    const std::string png = test::readFile(dir / "photo.png");
    test::writeFile(dir / "adobe.png", test::WithIccChunk(png, adobe));
    test::writeFile(dir / "p3.png", test::WithIccChunk(png, p3));
    // The HEIF input is encoded from p3.png, so its expected profile is p3's.
    ASSERT_TRUE(test::RunIn(dir, "heif-enc -q 90 p3.png -o p3.heic"));

    // Each input is paired with the profile its results must carry. An empty string means the
    // results must carry no profile, as for the grey and plain JPEGs.
    for (const auto& [input, profile] :
         {std::pair{"p3.jpg", p3}, std::pair{"adobe.png", adobe}, std::pair{"p3.heic", p3},
          std::pair{"grey.jpg", std::string()}, std::pair{"plain.jpg", std::string()}}) {
        for (const char* output : {"out.jpg", "out.png"}) {
            SCOPED_TRACE(std::string(input) + " -> " + output);
            // The tool path is quoted for the shell. Every run uses the same options and
            // overwrites the previous output.
            ASSERT_TRUE(test::RunIn(dir, std::string("'") + TINTAVO_CLI +
                                             "' --cc 200,100,50 --thresholds 60 " + input + " -o " +
                                             output));
            PictureMetadata metadata;
            PictureReadOptions options;
            options.Metadata = &metadata;
            TBitmap32 result;
            ReadPictureFile(result, dir / output, options);
            // The bytes must match exactly, not merely describe the same colour space.
            EXPECT_EQ(std::string(metadata.Icc.begin(), metadata.Icc.end()), profile);
            // The width check shows the whole picture was read back, not just its metadata.
            EXPECT_EQ(result.Width(), 48);
        }
    }
}

} // namespace
} // namespace tintavo
