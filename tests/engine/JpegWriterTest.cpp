/*
 * Tests for the JPEG encoder. EncodeJpeg must match libjpeg's default output at quality 90 byte
 * for byte. Its stream must have a baseline three-component JFIF layout. WriteJpegFile must
 * replace any existing file with exactly those bytes, which ReadPictureFile then reads back at the
 * same size. Empty or oversized bitmaps and unwritable paths must raise an EngineError.
 */
#include "engine/formats/JpegWriter.h"
#include "engine/core/EngineError.h"
#include "engine/formats/PictureReader.h"

#include "TestPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace tintavo {
namespace {

// Turns the encoded bytes into a string so substr, find and == can compare them with marker
// literals and with the reference encoder's string.
std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(JpegWriter, IsByteIdenticalToLibjpegDefaultsAtQuality90) {
    // 17 x 9 and 333 x 2 are not multiples of the 16 x 16 unit that 2 x 2 chroma sampling uses, so
    // partial blocks must be padded as libjpeg pads them.
    for (const auto& [w, h] :
         {std::pair{1, 1}, std::pair{17, 9}, std::pair{640, 480}, std::pair{333, 2}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        TBitmap32 photo = test::MakePhoto(w, h, 6);
        // Alpha must not reach the file.
        for (std::size_t i = 0; i < photo.PixelCount(); i += 3) {
            // Clears the top byte of every third pixel: the output must still equal the reference,
            // so the alpha byte must not affect the stream.
            photo.Bits()[i] &= 0x00FFFFFFu;
        }
        EXPECT_TRUE(AsString(EncodeJpeg(photo)) == test::EncodeReferenceJpeg(photo));
    }
}

TEST(JpegWriter, WritesABaselineJfifFileOfThreeComponents) {
    const std::string bytes = AsString(EncodeJpeg(test::MakeFilled(24, 16, GreyPixel(90, 255))));
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), "\xFF\xD8\xFF\xE0");
    EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    // In the frame header the marker is followed by a two-byte length, the precision, a two-byte
    // height and a two-byte width, so the component count is at offset 9 and the first component's
    // sampling byte is at offset 11.
    const std::size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos) << "baseline frame";
    EXPECT_EQ(bytes[sof + 9], 3) << "grey pixels still give a colour file";
    EXPECT_EQ(bytes[sof + 11], 0x22) << "luminance sampled 2 x 2 against chrominance";
    EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);
    EXPECT_EQ(bytes.find("\xFF\xDD"), std::string::npos) << "no restart interval";
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
}

TEST(JpegWriter, WritesTheStreamToAFileAndReadsBack) {
    test::TestSandbox sandbox;
    const TBitmap32 photo = test::MakePhoto(48, 32);
    const auto path = sandbox.root() / "export.jpg";
    // The old 100000-byte content is far longer than the JPEG, so the equality below holds only if
    // the file is truncated before writing.
    test::writeFile(path, std::string(100000, 'x')); // replaced, not appended to
    WriteJpegFile(photo, path);
    const std::string written = test::readFile(path);
    EXPECT_EQ(written, AsString(EncodeJpeg(photo)));
    TBitmap32 back;
    ReadPictureFile(back, path);
    EXPECT_EQ(back.Width(), 48);
    EXPECT_EQ(back.Height(), 32);
}

TEST(JpegWriter, FailuresNameTheFile) {
    test::TestSandbox sandbox;
    const auto path = sandbox.root() / "no-such-folder" / "export.jpg";
    try {
        WriteJpegFile(test::MakePhoto(8, 8), path);
        FAIL() << "expected an error";
    } catch (const EngineError& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    }
    EXPECT_THROW(EncodeJpeg(TBitmap32{}), EngineError);
    TBitmap32 tooWide;
    // 70000 does not fit the 16-bit width field of a JPEG frame header, so encoding must refuse
    // it.
    tooWide.Resize(70000, 1);
    EXPECT_THROW(EncodeJpeg(tooWide), EngineError);
}

} // namespace
} // namespace tintavo
