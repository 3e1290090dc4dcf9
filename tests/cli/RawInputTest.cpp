// tintavo-cli on camera RAW input: every selection mode and export type gives, byte for byte,
// what it gives on a PNG of the RAW's pixels as read; a batch goes on past a bad RAW; the real
// camera file's EXIF goes into a result with --keep-metadata, its location left behind with
// --strip-gps.

#include "engine/formats/ExifExport.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/PictureReader.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace tintavo {
namespace {

namespace fs = std::filesystem;

std::string Cli(const std::string& arguments) {
    return std::string("'") + TINTAVO_CLI + "' " + arguments + " 2>>err.txt";
}

TEST(RawInput, EverySelectionAndExportTypeIsThePicturesOwn) {
    if (!test::HaveTools({"pnmtopng"})) {
        GTEST_SKIP() << "netpbm is not installed";
    }
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    // Turned a quarter: the keep's rows come upright from the RAW reader.
    test::writeFile(dir / "raw.dng", test::CfaDng(test::MakePhoto(64, 48, 3), 6));
    TBitmap32 picture;
    ReadPictureFile(picture, dir / "raw.dng");
    ASSERT_EQ(picture.Width(), 48);
    test::WritePnm(dir / "read.ppm", test::FromBitmap(picture));
    ASSERT_TRUE(test::RunIn(dir, "pnmtopng read.ppm > read.png"));
    const std::string colour = "--cc 200,60,40 --thresholds 70 ";
    const std::vector<std::pair<std::string, std::string>> runs = {
        {colour, "jpg"},
        {colour, "png"},
        {colour, "webp"},
        {colour, "avif"},
        {colour, "jxl"},
        {colour, "tif"},
        {colour + "--filter", "jpg"},
        {colour + "--feather 3 --edge-refine 2", "png"},
        {"--model hue --pick 20,30", "jpg"},
        {"--model perceptual --cc 200,60,40 --radius 30", "png"},
        {colour + "--region connected --pick 20,30", "png"},
        {colour + "--region near --pick 20,30 --near 9", "jpg"},
    };
    for (const auto& [flags, type] : runs) {
        SCOPED_TRACE(flags + " -> " + type);
        ASSERT_TRUE(
            test::RunIn(dir, Cli(flags + " raw.dng -o raw." + type + " --mask raw-mask.png")));
        ASSERT_TRUE(
            test::RunIn(dir, Cli(flags + " read.png -o png." + type + " --mask png-mask.png")));
        EXPECT_EQ(test::readFile(dir / ("raw." + type)), test::readFile(dir / ("png." + type)));
        EXPECT_EQ(test::readFile(dir / "raw-mask.png"), test::readFile(dir / "png-mask.png"));
    }
    // A batch goes on past a RAW cut short, says so, and writes nothing for it.
    const std::string raw = test::readFile(dir / "raw.dng");
    test::writeFile(dir / "cut.dng", raw.substr(0, raw.size() / 2));
    test::writeFile(dir / "second.dng", raw);
    fs::create_directory(dir / "out");
    EXPECT_FALSE(test::RunIn(dir, Cli(colour + "--out-dir out raw.dng cut.dng second.dng")));
    EXPECT_TRUE(fs::exists(dir / "out/raw.jpg"));
    EXPECT_TRUE(fs::exists(dir / "out/second.jpg"));
    EXPECT_FALSE(fs::exists(dir / "out/cut.jpg"));
    EXPECT_NE(test::readFile(dir / "err.txt").find("cut.dng"), std::string::npos);
}

TEST(RawInput, CameraExifIsKeptAndItsLocationStripped) {
    const fs::path camera = "/usr/share/doc/rawtran/IMG_5952.CR2";
    if (!fs::exists(camera) || !test::HaveTools({"exiftool"})) {
        GTEST_SKIP() << "rawtran-doc or exiftool is not installed";
    }
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    ASSERT_TRUE(test::RunIn(dir, "exiftool -q -o located.cr2 -GPSLatitude=48.5 -GPSLatitudeRef=N "
                                 "-GPSLongitude=2.25 -GPSLongitudeRef=E '" +
                                     camera.string() + "'"));
    const std::string keep = "--cc 200,60,40 --thresholds 70 --keep-metadata located.cr2 ";
    ASSERT_TRUE(test::RunIn(dir, Cli(keep + "-o kept.jpg")));
    ASSERT_TRUE(test::RunIn(dir, Cli(keep + "--strip-gps -o no-gps.jpg")));
    const auto tag = [&](const std::string& file, const std::string& name) {
        test::RunIn(dir, "exiftool -s3 -n -" + name + " " + file + " > tag.txt");
        std::string value = test::readFile(dir / "tag.txt");
        return value.substr(0, value.find('\n'));
    };
    for (const char* file : {"kept.jpg", "no-gps.jpg"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(tag(file, "IFD0:Make"), "Canon");
        EXPECT_EQ(tag(file, "IFD0:Model"), "Canon EOS 30D");
        EXPECT_EQ(tag(file, "ExifIFD:ExposureTime"), tag("located.cr2", "ExifIFD:ExposureTime"));
        EXPECT_EQ(tag(file, "ExifIFD:FNumber"), tag("located.cr2", "ExifIFD:FNumber"));
        EXPECT_EQ(tag(file, "ExifIFD:ISO"), tag("located.cr2", "ExifIFD:ISO"));
        EXPECT_EQ(tag(file, "ExifIFD:ExifImageWidth"), "3522");
        // The camera's Exif directory names no lens; its maker's note does.
        EXPECT_EQ(tag(file, "ExifIFD:LensModel"), "EF-S 18-55mm f/3.5-5.6");
    }
    EXPECT_EQ(tag("kept.jpg", "GPS:GPSLatitude"), "48.5");
    EXPECT_EQ(tag("no-gps.jpg", "GPS:GPSLatitude"), "");
}

} // namespace
} // namespace tintavo
