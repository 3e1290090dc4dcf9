// Camera RAW files through LibRaw: the real camera file Debian ships (rawtran-doc) and DNGs the
// test writes, against LibRaw's own processing with the same settings (`dcraw_emu -w -q 3 -T`),
// every pixel equal; ordinary TIFFs that name a camera still read as TIFFs; broken and hostile
// RAW files fail in one line of ours, LibRaw silent.

#include "engine/core/EngineError.h"
#include "engine/formats/ExifExport.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/PictureReader.h"
#include "engine/formats/ReaderSupport.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace tintavo {
namespace {

namespace fs = std::filesystem;

// The camera file is optional: tests that need it skip when it does not exist, and the
// hostile-file test adds its two CR2 cases only when reading it gives any bytes.
const fs::path CameraFile = "/usr/share/doc/rawtran/IMG_5952.CR2";

// Reads through the whole-file path. Passing upright=false reads the stored layout, so callers can
// compare it with the turned one. When metadata is given, it receives what the reader reports,
// such as orientation, EXIF and whether a turn was made.
TBitmap32 Read(const fs::path& path, bool upright = true, PictureMetadata* metadata = nullptr) {
    PictureReadOptions options;
    options.AutoOrient = upright;
    options.Metadata = metadata;
    TBitmap32 picture;
    ReadPictureFile(picture, path, options);
    return picture;
}

// What LibRaw's own tool makes of `raw`, read back through netpbm.
TBitmap32 LibRawsOwn(const fs::path& dir, const std::string& raw) {
    // Both commands run in dir, so a relative raw name resolves there. ref.ppm is shared by every
    // call and read back at once, so each result must be used before the next call.
    const std::string tiff = raw + ".ref.tiff";
    // EXPECT rather than ASSERT, because this function returns a value: a failed tool run is
    // recorded, and ref.ppm is still read.
    EXPECT_TRUE(test::RunIn(dir, "dcraw_emu -w -q 3 -T -Z '" + tiff + "' '" + raw +
                                     "' && tifftopnm '" + tiff + "' > ref.ppm"));
    return test::AsRead(test::ReadPnm(dir / "ref.ppm"));
}

// pnmtotiff is not used by LibRawsOwn but by the ordinary-TIFF test, which also checks further
// tools of its own.
bool HaveLibRawTools() {
    return test::HaveTools({"dcraw_emu", "tifftopnm", "pnmtotiff"});
}

TEST(RawReader, CameraFileIsLibRawsOwnProcessingWithItsExif) {
    if (!fs::exists(CameraFile) || !HaveLibRawTools()) {
        GTEST_SKIP() << "rawtran-doc, libraw-bin or netpbm is not installed";
    }
    test::TestSandbox sandbox;
    PictureMetadata metadata;
    const TBitmap32 picture = Read(CameraFile, true, &metadata);
    EXPECT_EQ(picture.Width(), 3522);
    EXPECT_EQ(picture.Height(), 2348);
    // A largest difference of 0 means every pixel equals dcraw_emu's result.
    EXPECT_EQ(test::LargestDifference(picture, LibRawsOwn(sandbox.root(), CameraFile.string())), 0);
    const std::string exif(metadata.Exif.begin(), metadata.Exif.end());
    // rfind from position 0 only checks the prefix: the block must begin with "Exif" at its first
    // byte.
    EXPECT_EQ(exif.rfind("Exif", 0), 0u);
    EXPECT_NE(exif.find("Canon EOS 30D"), std::string::npos);
    // Even with auto-orient on, no turn was applied to this file.
    EXPECT_FALSE(metadata.TurnedUpright);
}

TEST(RawReader, DngIsTurnedUprightByEachOrientation) {
    if (!HaveLibRawTools()) {
        GTEST_SKIP() << "libraw-bin or netpbm is not installed";
    }
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    const TBitmap32 scene = test::MakePhoto(36, 24, 4);
    // Orientation 1 is the reference: its read keeps the scene's width of 36 and must equal
    // LibRaw's output.
    test::writeFile(dir / "1.dng", test::CfaDng(scene, 1));
    const TBitmap32 stored = Read(dir / "1.dng");
    EXPECT_EQ(stored.Width(), 36);
    EXPECT_EQ(test::LargestDifference(stored, LibRawsOwn(dir, "1.dng")), 0);
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const fs::path file = dir / (std::to_string(n) + ".dng");
        test::writeFile(file, test::CfaDng(scene, n));
        PictureMetadata metadata;
        const TBitmap32 upright = Read(file, true, &metadata);
        // Read anew on each pass, so the turn for n always starts from the stored layout.
        TBitmap32 expected = Read(dir / "1.dng");
        OrientUpright(expected, n);
        EXPECT_EQ(test::LargestDifference(upright, expected), 0);
        // dcraw_emu applies the orientation too, so its output must match the turned picture. The
        // file name is relative and resolves in dir.
        EXPECT_EQ(test::LargestDifference(upright, LibRawsOwn(dir, file.filename())), 0);
        EXPECT_EQ(metadata.Orientation, n);
        EXPECT_TRUE(metadata.TurnedUpright);
        // With AutoOrient off, every orientation reads back as the stored picture.
        EXPECT_EQ(test::LargestDifference(Read(file, false), stored), 0);
    }
}

TEST(RawReader, OrdinaryTiffsReadAsTiffsEvenWhenTheyNameACamera) {
    if (!HaveLibRawTools() || !test::HaveTools({"tiffcp", "exiftool", "pnmdepth"})) {
        GTEST_SKIP() << "libraw-bin, libtiff-tools, exiftool or netpbm is not installed";
    }
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    const TBitmap32 scene = test::MakePhoto(36, 24, 6);
    test::WritePnm(dir / "scene.ppm", test::FromBitmap(scene));
    test::writeFile(dir / "raw.dng", test::CfaDng(scene, 1));
    // dcraw_emu's own result names the camera; a 16-bit grey TIFF naming one is what LibRaw
    // alone would take for a RAW.
    ASSERT_TRUE(test::RunIn(dir,
                            "pnmtotiff scene.ppm > rgb.tif && tiffcp -c lzw rgb.tif lzw.tif && "
                            "ppmtopgm scene.ppm | pnmdepth 65535 | pnmtotiff > grey16.tif && "
                            "pnmdepth 65535 scene.ppm | pnmtotiff > rgb16.tif && "
                            "cp grey16.tif grey16-camera.tif && cp rgb.tif rgb-camera.tif && "
                            "exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 30D' "
                            "grey16-camera.tif rgb-camera.tif && "
                            "dcraw_emu -w -q 3 -T -Z emu.tif raw.dng"));
    // Every file, 16-bit, compressed or camera-named, must be refused by the RAW check and read
    // pixel for pixel as tifftopnm reads it.
    for (const char* name : {"rgb.tif", "lzw.tif", "grey16.tif", "rgb16.tif", "grey16-camera.tif",
                             "rgb-camera.tif", "emu.tif"}) {
        SCOPED_TRACE(name);
        const std::string bytes = test::readFile(dir / name);
        EXPECT_FALSE(detail::IsCameraRaw(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
        // tiff.pnm is overwritten on each pass.
        ASSERT_TRUE(test::RunIn(dir, std::string("tifftopnm ") + name + " > tiff.pnm"));
        EXPECT_EQ(test::LargestDifference(Read(dir / name),
                                          test::AsRead(test::ReadPnm(dir / "tiff.pnm"))),
                  0);
    }
}

TEST(RawReader, ContainersAreToldByTheirSignaturesAndTiffBasedOnesAsTiffs) {
    // The literals use the s suffix, so the embedded zero bytes count in their length and reach
    // the detector.
    const auto format = [](const std::string& head) {
        return DetectPictureFormat(
            {reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
    };
    using namespace std::string_literals;
    // Each head is a short signature of a non-TIFF container, and every one must be reported as
    // camera RAW.
    for (const std::string& head :
         {"IIRO\x08\0\0\0"s, "IIRS\x08\0\0\0"s, "MMOR\0\0\0\x08"s, "IIU\0\x08\0\0\0"s,
          "FUJIFILMCCD-RAW 0201"s, "II\x1A\0\0\0HEAPCCDR"s, "\0MRM\0\0\0\0"s, "FOVb\0\0\0\0"s,
          "IIII\x01\0\0\0"s,
          "\0\0\0\x18"
          "ftypcrx \0\0\0\1"s}) {
        SCOPED_TRACE(head);
        EXPECT_EQ(format(head), PictureFormat::Raw);
    }
    EXPECT_STREQ(PictureFormatName(PictureFormat::Raw), "camera RAW");
    // CR2, NEF, ARW, DNG: TIFF by their first bytes, told apart by what they hold.
    EXPECT_EQ(format("II*\0\x10\0\0\0CR\x02\0"s), PictureFormat::Tiff);
}

TEST(RawReader, BrokenAndHostileFilesFailInOneLineWithLibRawSilent) {
    test::TestSandbox sandbox;
    const fs::path& dir = sandbox.root();
    const std::string dng = test::CfaDng(test::MakePhoto(36, 24, 2), 1);
    // A cut file, a header too big for memory, a header bigger than its data, and two fake
    // containers padded with filler bytes.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"cut.dng", dng.substr(0, dng.size() / 2)},
        {"huge.dng", test::CfaDng(test::MakePhoto(36, 24, 2), 1, 60000, 60000)},
        // Within any memory, but far more photosites than the file could hold.
        {"thin.dng", test::CfaDng(test::MakePhoto(36, 24, 2), 1, 4000, 3000)},
        {"fake.raf", "FUJIFILMCCD-RAW 0201FF383501" + std::string(4000, '\x5A')},
        {"fake.cr3", std::string("\0\0\0\x18"
                                 "ftypcrx \0\0\0\1crx isom",
                                 24) +
                         std::string(3000, '\x11')},
    };
    const std::string camera = test::readFile(CameraFile);
    if (!camera.empty()) {
        cases.emplace_back("cut.cr2", camera.substr(0, camera.size() * 3 / 5));
        // Keeps the file's first 64 KiB so its header still parses. The rest, up to the original
        // length, comes from a fixed multiply-and-shift of the index, so the bytes are the same on
        // every run.
        std::string garbage = camera.substr(0, 65536);
        for (std::size_t i = garbage.size(); i < camera.size(); ++i) {
            garbage += static_cast<char>(i * 2654435761u >> 13);
        }
        cases.emplace_back("garbage.cr2", garbage);
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::writeFile(dir / name, bytes);
        // LibRaw's stderr is captured so that the check below can require it to have printed
        // nothing.
        testing::internal::CaptureStderr();
        std::string message;
        try {
            // The picture is discarded: only the error text is checked.
            Read(dir / name);
        } catch (const EngineError& error) {
            message = error.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(message.empty());
        // One line: the message must hold no newline.
        EXPECT_EQ(message.find('\n'), std::string::npos);
        // A CR2 LibRaw cannot read is still no TIFF to read: the error is the RAW reader's.
        if (name == "huge.dng") {
            // A 60000 x 60000 header fails at the pixel allocation, so it carries the allocator's
            // message and no RAW prefix.
            EXPECT_EQ(message, "Can't allocate the DIB handle");
        } else if (name == "thin.dng") {
            // This size fits in memory, so it is refused by comparing the photosites with the
            // file's length instead.
            EXPECT_EQ(message, "RAW: the file is too small for the 4000 x 3000 photosites its "
                               "header gives");
        } else {
            // Every other case, the fakes and the broken CR2s included, must carry the RAW
            // reader's prefix.
            EXPECT_EQ(message.rfind("RAW: ", 0), 0u) << message;
        }
    }
}

} // namespace
} // namespace tintavo
