#include "engine/formats/ExifExport.h"

#include "engine/formats/JpegMetadata.h"

#include <gtest/gtest.h>

#include <libexif/exif-data.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
void Entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
           std::uint32_t value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    Put32(b, value);
}

// A camera's EXIF block, little-endian: IFD0 with the orientation, the EXIF directory (the
// stored pixel size) and a GPS directory whose latitude lies outside its entry.
constexpr std::uint32_t Latitude = 0x5A4B3C2Du;
Bytes CameraExif(int orientation) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    Put32(b, 8);
    Put16(b, 3); // IFD0 at 8
    Entry(b, 0x0112, 3, 1, static_cast<std::uint32_t>(orientation));
    Entry(b, 0x8769, 4, 1, 50);
    Entry(b, 0x8825, 4, 1, 80);
    Put32(b, 0);
    Put16(b, 2); // EXIF directory at 50
    Entry(b, 0xA002, 3, 1, 100);
    Entry(b, 0xA003, 3, 1, 80);
    Put32(b, 0);
    Put16(b, 2); // GPS directory at 80
    Entry(b, 0x0001, 2, 2, 'N');
    Entry(b, 0x0002, 5, 3, 110);
    Put32(b, 0);
    for (int i = 0; i < 6; ++i) { // the latitude's three rationals at 110
        Put32(b, Latitude);
    }
    return b;
}

std::uint32_t ExifNumber(const Bytes& payload, ExifIfd ifd, ExifTag tag) {
    const std::unique_ptr<ExifData, void (*)(ExifData*)> data(
        exif_data_new_from_data(payload.data(), static_cast<unsigned>(payload.size())),
        exif_data_unref);
    const ExifEntry* entry = data ? exif_content_get_entry(data->ifd[ifd], tag) : nullptr;
    if (entry == nullptr) {
        return 0;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    return entry->format == EXIF_FORMAT_LONG ? exif_get_long(entry->data, order)
                                             : exif_get_short(entry->data, order);
}

bool HoldsLatitude(const Bytes& payload) {
    const Bytes needle = {0x2D, 0x3C, 0x4B, 0x5A};
    return std::search(payload.begin(), payload.end(), needle.begin(), needle.end()) !=
           payload.end();
}

TEST(ExifForExport, SetsOrientationAndUprightSizeAndTakesOutTheLocation) {
    const Bytes camera = CameraExif(6);
    ASSERT_EQ(ExifOrientation(camera), 6);
    ASSERT_TRUE(ExifHasGps(camera));

    // Turned upright, 80 x 70000: a height beyond a SHORT becomes a LONG in place.
    const Bytes kept = ExifForExport(camera, {true, 80, 70000, false});
    EXPECT_EQ(kept.size(), camera.size());
    EXPECT_EQ(ExifOrientation(kept), 1);
    EXPECT_EQ(ExifNumber(kept, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 80u);
    EXPECT_EQ(ExifNumber(kept, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), 70000u);
    EXPECT_TRUE(ExifHasGps(kept));
    EXPECT_TRUE(HoldsLatitude(kept));

    const Bytes located = ExifForExport(camera, {false, 0, 0, true});
    EXPECT_EQ(ExifOrientation(located), 6) << "read as stored: the orientation stays";
    EXPECT_FALSE(ExifHasGps(located));
    EXPECT_FALSE(HoldsLatitude(located)) << "the GPS values are zeroed, not only unlinked";
    EXPECT_EQ(ExifNumber(located, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 100u)
        << "the rest of the block still reads";
}

TEST(ExifForExport, DamagedBlocksNeverLeakALocationNorReadOutside) {
    const Bytes camera = CameraExif(3);
    // Every truncation: the edits stay inside the bytes given, and a location that cannot be
    // found whole never comes out.
    for (std::size_t size = 0; size < camera.size(); ++size) {
        const Bytes cut(camera.begin(), camera.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(HoldsLatitude(ExifForExport(cut, {true, 10, 10, true}))) << size;
        EXPECT_EQ(ExifForExport(cut, {true, 10, 10, false}).size(), size);
    }
    Bytes wild = camera;
    wild[10] = 0xF0; // IFD0 far past the end
    EXPECT_TRUE(ExifForExport(wild, {true, 1, 1, true}).empty());
    EXPECT_EQ(ExifForExport(wild, {true, 1, 1, false}), wild);
}

TEST(MetadataForExport, KeepsOnlyAnRgbProfile) {
    Bytes rgb(200, 0);
    std::copy_n("mntrRGB ", 8, rgb.begin() + 12);
    std::copy_n("acsp", 4, rgb.begin() + 36);
    Bytes cmyk = rgb;
    std::copy_n("CMYK", 4, cmyk.begin() + 16);
    EXPECT_EQ(MetadataForExport(rgb, {}, {}, {}).Icc, rgb);
    EXPECT_TRUE(MetadataForExport(cmyk, {}, {}, {}).Icc.empty());
}

TEST(XmpForExport, LeavesOutAPacketHoldingALocationOnlyWhenAsked) {
    const std::string located = "<x:xmpmeta><rdf:Description exif:GPSLatitude=\"48,51.5N\"/>";
    const std::string plain = "<x:xmpmeta><rdf:Description xmp:Rating=\"4\"/>";
    const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    EXPECT_TRUE(XmpForExport(bytes(located), true).empty());
    EXPECT_EQ(XmpForExport(bytes(located), false), bytes(located));
    EXPECT_EQ(XmpForExport(bytes(plain), true), bytes(plain));
}

} // namespace
} // namespace tintavo
