#include "engine/formats/ExifExport.h"

#include "engine/formats/AvifWriter.h"
#include "engine/formats/ExportWriter.h"
#include "engine/formats/JpegMetadata.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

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

// A GPS directory holding a value of every size: in the entry (4, 2 and 1 bytes) and after it
// (GPSAltitude, one rational; GPSLatitude, three), every value byte GpsByte.
constexpr std::uint8_t GpsByte = 0xA7;
constexpr std::uint32_t GpsDirectorySize = 2 + 5 * 12 + 4 + 32;
void PutGps(Bytes& b) {
    const auto values = static_cast<std::uint32_t>(b.size() - 6 + 2 + 5 * 12 + 4);
    Put16(b, 5);
    Entry(b, 0x0000, 1, 4, 0xA7A7A7A7u); // GPSVersionID
    Entry(b, 0x0002, 5, 3, values + 8);  // GPSLatitude
    Entry(b, 0x0005, 1, 1, GpsByte);     // GPSAltitudeRef
    Entry(b, 0x0006, 5, 1, values);      // GPSAltitude
    Entry(b, 0x001E, 3, 1, 0xA7A7);      // GPSDifferential
    Put32(b, 0);
    b.insert(b.end(), 32, GpsByte);
}

// A block pointing to four GPS directories: twice from IFD0, once from the Exif directory and
// once from the thumbnail's directory chained after IFD0.
Bytes ManyGpsExif() {
    constexpr std::uint32_t exif = 8 + 42, ifd1 = exif + 30, gps = ifd1 + 18;
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    Put32(b, 8);
    Put16(b, 3); // IFD0
    Entry(b, 0x8769, 4, 1, exif);
    Entry(b, 0x8825, 4, 1, gps);
    Entry(b, 0x8825, 4, 1, gps + GpsDirectorySize);
    Put32(b, ifd1);
    Put16(b, 2); // Exif directory
    Entry(b, 0x8825, 4, 1, gps + 2 * GpsDirectorySize);
    Entry(b, 0xA002, 3, 1, 100);
    Put32(b, 0);
    Put16(b, 1); // IFD1
    Entry(b, 0x8825, 4, 1, gps + 3 * GpsDirectorySize);
    Put32(b, 0);
    for (int i = 0; i < 4; ++i) {
        PutGps(b);
    }
    return b;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::ranges::search(haystack, needle).begin() != haystack.end();
}

bool HoldsLatitude(const Bytes& payload) {
    return Contains(payload, {0x2D, 0x3C, 0x4B, 0x5A});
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

TEST(ExifForExport, TakesOutEveryGpsDirectoryWhereverItIsPointedToAndEveryValueSize) {
    const Bytes camera = ManyGpsExif();
    ASSERT_EQ(std::ranges::count(camera, GpsByte), 4 * 39);
    const Bytes located = ExifForExport(camera, {true, 0, 0, true});
    ASSERT_EQ(located.size(), camera.size());
    EXPECT_EQ(std::ranges::count(located, GpsByte), 0) << "a GPS value survived";
    EXPECT_FALSE(ExifHasGps(located));
    EXPECT_EQ(ExifNumber(located, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 100u);

    // A pointer of the Exif directory alone is found too, and a directory of them that starts
    // inside the block but runs past its end cannot be searched: nothing of the block goes out.
    Bytes exifOnly = camera;
    std::fill_n(exifOnly.begin() + 6 + 8 + 2 + 12, 24, 0); // IFD0's own two pointers
    EXPECT_TRUE(ExifHasGps(exifOnly));
    Bytes cut = camera;
    cut[6 + 50] = 0xFF; // the Exif directory's count
    EXPECT_TRUE(ExifForExport(cut, {true, 0, 0, true}).empty());
    EXPECT_EQ(ExifForExport(cut, {true, 0, 0, false}).size(), cut.size());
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

    // The namespace decides, not the prefix; attributes and elements alike.
    const std::string exif = " xmlns:e='http://ns.adobe.com/exif/1.0/'";
    const std::string cipa = " xmlns:c=\"http://cipa.jp/exif/1.0/\"";
    for (const std::string& packet : std::initializer_list<std::string>{
             "<rdf:Description" + exif + " e:GPSLatitude='48,51.5N'/>",
             "<rdf:Description" + exif + ">\n<e:gpsAltitude>35/1</e:gpsAltitude>",
             "<rdf:Description" + cipa + " c:GPSHPositioningError=\"5/1\"/>",
             "<rdf:Description xmlns:exifEX='http://cipa.jp/exif/1.0/'>"
             "<exifEX:GPSHPositioningError>5/1</exifEX:GPSHPositioningError>",
             "<GPSLongitude xmlns=\"http://ns.adobe.com/exif/1.0/\">2,15E</GPSLongitude>",
             "<rdf:Description xmlns:e=\"http&#58;//ns.adobe.com/exif/1.0/\" e:GPSSpeed='1/1'/>",
             // Packets that cannot be read for certain: UTF-16, a document type, a tag left open.
             std::string("<\0G\0P\0S\0", 8), "<!DOCTYPE x [<!ENTITY g 'GPS'>]><x:xmpmeta/>",
             "<rdf:Description" + exif + " e:GPSLatitude='48"}) {
        EXPECT_TRUE(XmpForExport(bytes(packet), true).empty()) << packet;
    }
    for (const std::string& packet : std::initializer_list<std::string>{
             "<rdf:Description" + exif + " e:ExposureTime='1/250' cam:GPSModule='on'/>",
             "<rdf:Description><dc:description>GPS off, exif:GPS</dc:description>",
             "<!-- <exif:GPSLatitude> --><rdf:Description" + exif + "><e:Flash/>"}) {
        EXPECT_EQ(XmpForExport(bytes(packet), true), bytes(packet)) << packet;
    }
}

TEST(MetadataForExport, NoExportTypeKeepsALocationToBeLeftOut) {
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description rdf:about='' xmlns:e='http://ns.adobe.com/exif/1.0/'"
                            " e:GPSAltitude='35/1'/></rdf:RDF></x:xmpmeta>";
    const Bytes rational(8, GpsByte);
    test::TestSandbox sandbox;
    const TBitmap32 photo = test::MakePhoto(8, 6);
    std::string names;
    int files = 0;
    for (const ExportType type : ExportTypes) {
        if (type == ExportType::Avif && !CanWriteAvif()) {
            continue;
        }
        for (const bool strip : {false, true}) {
            const std::string name =
                (strip ? "gone" : "kept") + std::string(ExportExtensions(type).front());
            ExportOptions settings{type, 90, false, {}};
            settings.Metadata = MetadataForExport({}, ManyGpsExif(), Bytes(xmp.begin(), xmp.end()),
                                                  {true, 8, 6, strip});
            WriteExportFile(photo, sandbox.root() / name, settings);
            const std::string file = test::readFile(sandbox.root() / name);
            EXPECT_EQ(Contains(Bytes(file.begin(), file.end()), rational), !strip) << name;
            names += " " + name;
            ++files;
        }
    }
    if (!test::HaveTools({"exiftool"})) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    // exiftool reads every EXIF and XMP tag each file holds, in each of its places.
    ASSERT_TRUE(test::RunIn(sandbox.root(), "exiftool -a -G1 -s" + names + " >tags.txt"));
    const std::string tags = test::readFile(sandbox.root() / "tags.txt");
    for (std::size_t at = tags.find("======== "); at != std::string::npos;) {
        const std::size_t next = tags.find("======== ", at + 1);
        const std::string one = tags.substr(at, next - at);
        const std::string name = one.substr(9, one.find('\n') - 9);
        EXPECT_EQ(one.find("GPS") != std::string::npos, name.starts_with("kept")) << one;
        EXPECT_NE(one.find("ExifImageWidth"), std::string::npos) << one;
        at = next;
        --files;
    }
    EXPECT_EQ(files, 0) << "exiftool read every file";
}

} // namespace
} // namespace tintavo
