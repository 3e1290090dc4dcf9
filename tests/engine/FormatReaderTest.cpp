// The readers of PNG, WebP, HEIF/AVIF, TIFF and JPEG XL against each library's own reference
// tool, on files other programs wrote: after the readers' rules (alpha over white, 16 bits
// rounded to 8, grey as R = G = B), every pixel equal, with a step of 1 allowed only for lossy
// 10 and 12-bit sources and where the reference tool itself truncates or premultiplies.

#include "engine/core/EngineError.h"
#include "engine/core/MemoryBudget.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/PicturePreview.h"
#include "engine/formats/PictureReader.h"
#include "engine/stream/PictureStream.h"

#include "TestPictures.h"
#include "ToolPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {
namespace {

namespace fs = std::filesystem;

struct Variant {
    const char* file;
    const char* make;  // writes `file` in the folder, from the pictures the fixture leaves there
    int tolerance = 0; // 1 for sources of more than 8 bits
};

class FormatReader : public testing::Test {
protected:
    void SetUp() override {
        // Odd sides: HEIF writers wrap those in a grid, and row ends get no padding for free.
        photo_ = test::MakePhoto(61, 43, 5);
        test::WritePnm(Dir() / "photo.ppm", test::FromBitmap(photo_));
        test::WritePnm(Dir() / "grey.pgm", test::FromBitmap(photo_, true));
        // Alpha over its whole range, fully clear and fully opaque included.
        test::Raster alpha{61, 43, 1, 255, {}};
        for (std::int32_t y = 0; y < 43; ++y) {
            for (std::int32_t x = 0; x < 61; ++x) {
                alpha.Samples.push_back(static_cast<std::uint32_t>(std::min(255, x * 5 + y)));
            }
        }
        test::WritePnm(Dir() / "alpha.pgm", alpha);
        test::WritePnm(Dir() / "deep.ppm", test::Make16(61, 43, 3, 7));
        test::WritePnm(Dir() / "deep.pgm", test::Make16(61, 43, 1, 8));
        test::WritePnm(Dir() / "deepalpha.pgm", test::Make16(61, 43, 1, 9));
        ASSERT_TRUE(test::RunIn(Dir(), "pnmtopng photo.ppm > photo.png && "
                                       "pnmtopng grey.pgm > grey.png && "
                                       "pnmtopng deep.ppm > deep.png && "
                                       "pnmtopng -alpha=alpha.pgm photo.ppm > alpha.png"));
    }

    const fs::path& Dir() const { return sandbox_.root(); }

    TBitmap32 Read(const std::string& name, bool autoOrient = true,
                   PictureMetadata* metadata = nullptr) {
        PictureReadOptions options;
        options.AutoOrient = autoOrient;
        options.Metadata = metadata;
        TBitmap32 bitmap;
        try {
            ReadPictureFile(bitmap, Dir() / name, options);
        } catch (const EngineError& error) {
            ADD_FAILURE() << name << ": " << error.what();
        }
        // The rows as tintavo-cli streams them are the same, and so is what the file carries.
        PictureMetadata streamedMetadata;
        options.Metadata = &streamedMetadata;
        EXPECT_EQ(test::LargestDifference(Streamed(name, options), bitmap), 0) << name;
        if (metadata != nullptr) {
            EXPECT_EQ(streamedMetadata.Icc, metadata->Icc) << name;
            EXPECT_EQ(streamedMetadata.Exif, metadata->Exif) << name;
            EXPECT_EQ(streamedMetadata.Xmp, metadata->Xmp) << name;
            EXPECT_EQ(streamedMetadata.Orientation, metadata->Orientation) << name;
            EXPECT_EQ(streamedMetadata.TurnedUpright, metadata->TurnedUpright) << name;
        }
        return bitmap;
    }

    // The picture's rows through OpenPictureRows, asked for in bands of an odd height so that
    // they cross the formats' own strips, tiles and groups.
    TBitmap32 Streamed(const std::string& name, const PictureReadOptions& options) {
        TBitmap32 bitmap;
        try {
            const std::unique_ptr<RowSource> rows = OpenPictureRows(Dir() / name, options);
            bitmap.Resize(rows->Width(), rows->Height());
            for (std::int32_t y = 0, count = 0; y < bitmap.Height(); y += count) {
                count = std::min(7, bitmap.Height() - y);
                rows->ReadRows(bitmap.ScanLine(y), count);
            }
        } catch (const EngineError& error) {
            ADD_FAILURE() << name << " streamed: " << error.what();
        }
        return bitmap;
    }

    // The reference tool's PNM output (with its alpha as a second grey file, when one is
    // given), as the readers' rules make it.
    TBitmap32 Reference(const std::string& pnm, const std::string& alphaPnm = "") {
        const test::Raster colour = test::ReadPnm(Dir() / pnm);
        EXPECT_GT(colour.Width, 0) << pnm;
        if (alphaPnm.empty()) {
            return test::AsRead(colour);
        }
        const test::Raster alpha = test::ReadPnm(Dir() / alphaPnm);
        EXPECT_EQ(alpha.Samples.size() * colour.Depth, colour.Samples.size() * alpha.Depth);
        return alpha.Width == colour.Width && alpha.Height == colour.Height
                   ? test::AsRead(colour, &alpha)
                   : TBitmap32{};
    }

    // Makes each variant, decodes it with `decode` (a command with X for the file that leaves
    // ref.pnm and, when `alphaPnm` is named, the alpha) and compares.
    void CheckVariants(const std::vector<Variant>& variants, const std::string& decode,
                       const std::string& alphaPnm = "") {
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.file);
            ASSERT_TRUE(test::RunIn(Dir(), v.make)) << v.make;
            std::string command = decode;
            for (std::size_t at = command.find('X'); at != std::string::npos;
                 at = command.find('X', at + 1)) {
                command.replace(at, 1, v.file);
            }
            ASSERT_TRUE(test::RunIn(Dir(), command)) << command;
            const TBitmap32 read = Read(v.file);
            EXPECT_LE(test::LargestDifference(read, Reference("ref.pnm", alphaPnm)), v.tolerance);
        }
    }

    // Checks that `file` reads turned upright from `stored` by `orientation`, and as stored
    // when asked.
    void CheckOrientation(const std::string& file, const TBitmap32& stored, int orientation) {
        SCOPED_TRACE(file);
        TBitmap32 upright;
        upright.CopyFrom(&stored);
        OrientUpright(upright, orientation);
        PictureMetadata metadata;
        EXPECT_EQ(test::LargestDifference(Read(file, true, &metadata), upright), 0);
        EXPECT_EQ(metadata.Orientation, orientation);
        EXPECT_TRUE(metadata.TurnedUpright);
        EXPECT_EQ(test::LargestDifference(Read(file, false), stored), 0);
    }

    test::TestSandbox sandbox_;
    TBitmap32 photo_;
};

// The EXIF block with orientation `n`, as a file of its TIFF structure alone.
std::string ExifTiff(int n) {
    return test::ExifPayload(n).substr(6);
}

TEST_F(FormatReader, PngOfEveryDepthAndLayoutMatchesPngtopnm) {
    if (!test::HaveTools({"pnmtopng", "pngtopam", "pnmquant", "pamdepth"})) {
        GTEST_SKIP() << "netpbm is not installed";
    }
    const std::vector<Variant> variants = {
        {"rgb8.png", "cp photo.png rgb8.png"},
        {"rgb16.png", "cp deep.png rgb16.png"},
        {"grey1.png", "pamdepth 1 grey.pgm | pnmtopng > grey1.png"},
        {"grey2.png", "pamdepth 3 grey.pgm | pnmtopng > grey2.png"},
        {"grey4.png", "pamdepth 15 grey.pgm | pnmtopng > grey4.png"},
        {"grey8.png", "cp grey.png grey8.png"},
        {"grey16.png", "pnmtopng deep.pgm > grey16.png"},
        {"palette.png", "pnmquant 16 photo.ppm > q.ppm && pnmtopng q.ppm > palette.png"},
        {"trns.png", "pnmquant 16 photo.ppm > q.ppm && pamdepth 1 alpha.pgm > a1.pgm && "
                     "pnmtopng -alpha=a1.pgm q.ppm > trns.png"},
        {"alpha.png", "true"},
        {"greyalpha16.png", "pnmtopng -alpha=deepalpha.pgm deep.pgm > greyalpha16.png"},
        {"interlaced.png", "pnmtopng -interlace photo.ppm > interlaced.png"},
        // Each of the row filters alone, and grey with alpha.
        {"none.png", "pnmtopng -nofilter photo.ppm > none.png"},
        {"sub.png", "pnmtopng -sub photo.ppm > sub.png"},
        {"up.png", "pnmtopng -up alpha.pgm > up.png"},
        {"avg.png", "pnmtopng -avg -alpha=alpha.pgm photo.ppm > avg.png"},
        {"paeth.png", "pnmtopng -paeth photo.ppm > paeth.png"},
        {"paetha.png", "pnmtopng -paeth -alpha=alpha.pgm photo.ppm > paetha.png"},
        {"greyalpha8.png", "pnmtopng -paeth -alpha=alpha.pgm grey.pgm > greyalpha8.png"},
        {"paeth16.png", "pnmtopng -paeth deep.ppm > paeth16.png"},
        {"sub16a.png", "pnmtopng -sub -alpha=deepalpha.pgm deep.ppm > sub16a.png"},
    };
    CheckVariants(variants, "pngtopam -alphapam X > ref.pnm");
    // The variants are what they are named: IHDR's bit depth and colour type, and interlace.
    const auto ihdr = [&](const char* file, std::size_t at) {
        return static_cast<int>(static_cast<std::uint8_t>(test::readFile(Dir() / file).at(at)));
    };
    EXPECT_EQ(ihdr("grey1.png", 24), 1);
    EXPECT_EQ(ihdr("grey2.png", 24), 2);
    EXPECT_EQ(ihdr("grey4.png", 24), 4);
    EXPECT_EQ(ihdr("rgb16.png", 24), 16);
    EXPECT_EQ(ihdr("palette.png", 25), 3);
    EXPECT_EQ(ihdr("trns.png", 25), 3);
    EXPECT_NE(test::readFile(Dir() / "trns.png").find("tRNS"), std::string::npos);
    EXPECT_EQ(ihdr("alpha.png", 25), 6);
    EXPECT_EQ(ihdr("greyalpha16.png", 25), 4);
    EXPECT_EQ(ihdr("interlaced.png", 28), 1);

    // An eXIf chunk after IHDR turns the picture, by each of the orientations.
    const std::string png = test::readFile(Dir() / "rgb8.png");
    for (int n = 2; n <= 8; ++n) {
        test::writeFile(Dir() / "turned.png", test::WithPngChunk(png, "eXIf", ExifTiff(n)));
        CheckOrientation("turned.png", photo_, n);
    }
}

// The pixels' data split over many chunks reads the same; a damaged chunk or stream is refused
// with libpng's own words, whole and streamed.
TEST_F(FormatReader, PngDataInManyChunksAndDamagedData) {
    const std::string png = test::readFile(Dir() / "photo.png");
    const std::size_t idat = png.find("IDAT") - 4;
    const auto be32 = [](const std::string& s, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
        }
        return v;
    };
    const std::string data = png.substr(idat + 8, be32(png, idat));
    const auto chunk = [](const std::string& payload) {
        const std::string typed = "IDAT" + payload;
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
        std::string out;
        for (const std::uint32_t v : {static_cast<std::uint32_t>(payload.size()), crc}) {
            for (int i = 0; i < 4; ++i) {
                out += static_cast<char>(v >> (24 - 8 * i));
            }
            if (out.size() == 4) {
                out += typed;
            }
        }
        return out;
    };
    std::string split = png.substr(0, idat);
    for (std::size_t at = 0; at < data.size(); at += 100) {
        split += chunk(data.substr(at, 100));
    }
    const std::string rest = png.substr(idat + 12 + data.size());
    test::writeFile(Dir() / "split.png", split + rest);
    EXPECT_EQ(test::LargestDifference(Read("split.png"), photo_), 0);

    std::string badCrc = split + rest;
    badCrc[split.size() - 1] ^= 1;
    std::string badStream =
        png.substr(0, idat) + chunk(data.substr(0, 2) + "\xff\xff") + chunk(data.substr(4)) + rest;
    test::writeFile(Dir() / "crc.png", badCrc);
    test::writeFile(Dir() / "stream.png", badStream);
    for (const char* name : {"crc.png", "stream.png"}) {
        SCOPED_TRACE(name);
        TBitmap32 bitmap;
        EXPECT_THROW(ReadPictureFile(bitmap, Dir() / name, {}), EngineError);
        EXPECT_THROW(
            {
                const std::unique_ptr<RowSource> rows = OpenPictureRows(Dir() / name, {});
                bitmap.Resize(rows->Width(), 1);
                for (std::int32_t y = 0; y < rows->Height(); ++y) {
                    rows->ReadRows(bitmap.Bits(), 1);
                }
            },
            EngineError);
    }
}

TEST_F(FormatReader, WebPMatchesDwebpAndGivesAnAnimationsFirstFrame) {
    if (!test::HaveTools({"cwebp", "dwebp", "img2webp", "webpmux"})) {
        GTEST_SKIP() << "the webp tools are not installed";
    }
    const std::vector<Variant> variants = {
        {"lossy.webp", "cwebp -quiet -q 90 photo.png -o lossy.webp"},
        {"lossless.webp", "cwebp -quiet -lossless photo.png -o lossless.webp"},
        {"alpha.webp", "cwebp -quiet -q 90 alpha.png -o alpha.webp"},
        {"alphalossless.webp", "cwebp -quiet -lossless -exact alpha.png -o alphalossless.webp"},
    };
    CheckVariants(variants, "dwebp -quiet X -pam -o ref.pnm");

    ASSERT_TRUE(test::RunIn(Dir(), "img2webp -lossless photo.png grey.png -o anim.webp"));
    EXPECT_EQ(test::LargestDifference(Read("anim.webp"), photo_), 0);

    for (int n = 2; n <= 8; ++n) {
        test::writeFile(Dir() / "exif.bin", ExifTiff(n));
        ASSERT_TRUE(test::RunIn(Dir(), "webpmux -set exif exif.bin lossless.webp -o turned.webp"));
        CheckOrientation("turned.webp", photo_, n);
    }
}

TEST_F(FormatReader, HeifAndAvifMatchHeifConvert) {
    if (!test::HaveTools({"heif-enc", "heif-convert", "pngtopam"})) {
        GTEST_SKIP() << "libheif-examples is not installed";
    }
    const std::vector<Variant> variants = {
        {"q90.heic", "heif-enc -q 90 photo.png -o q90.heic"},
        {"444.heic", "heif-enc -q 90 -p chroma=444 photo.png -o 444.heic"},
        {"422.heic", "heif-enc -q 90 -p chroma=422 photo.png -o 422.heic"},
        {"10bit.heic", "heif-enc -q 90 -b 10 deep.png -o 10bit.heic", 1},
        {"12bit.heic", "heif-enc -q 90 -b 12 deep.png -o 12bit.heic", 1},
        {"mono.heic", "heif-enc -q 90 grey.png -o mono.heic"},
        {"alpha.heic", "heif-enc -q 90 alpha.png -o alpha.heic"},
        {"q90.avif", "heif-enc -A -q 90 photo.png -o q90.avif"},
        {"444.avif", "heif-enc -A -q 90 -p chroma=444 photo.png -o 444.avif"},
        // libaom 3.6 stops on an assertion for this picture at 10 bits 4:2:0 and 4:4:4.
        {"10bit.avif", "heif-enc -A -q 90 -b 10 -p chroma=422 deep.png -o 10bit.avif", 1},
        {"12bit.avif", "heif-enc -A -q 90 -b 12 deep.png -o 12bit.avif", 1},
        {"mono.avif", "heif-enc -A -q 90 grey.png -o mono.avif"},
        {"alpha.avif", "heif-enc -A -q 90 alpha.png -o alpha.avif"},
    };
    CheckVariants(variants, "heif-convert X ref.png && pngtopam -alphapam ref.png > ref.pnm");
}

// libheif's own encoder writes the rotation (irot) and mirror (imir) that heif-enc cannot.
// With `nclx`, the primaries and transfer it names are written in an nclx colr box.
void EncodeTurnedHeif(const TBitmap32& picture, heif_orientation orientation, const fs::path& path,
                      heif_color_profile_nclx* nclx = nullptr, int thumbnail = 0) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                         heif_context_free);
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(picture.Width(), picture.Height(), heif_colorspace_RGB,
                                heif_chroma_interleaved_RGB, &image)
                  .code,
              heif_error_Ok);
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> owned(image, heif_image_release);
    ASSERT_EQ(
        heif_image_add_plane(image, heif_channel_interleaved, picture.Width(), picture.Height(), 8)
            .code,
        heif_error_Ok);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const TColor32 c = picture.PixelAt(x, y);
            std::uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * stride + 3 * x;
            out[0] = static_cast<std::uint8_t>(RedOf(c));
            out[1] = static_cast<std::uint8_t>(GreenOf(c));
            out[2] = static_cast<std::uint8_t>(BlueOf(c));
        }
    }
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code,
        heif_error_Ok);
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> ownedEncoder(encoder,
                                                                              heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, 90);
    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    options->image_orientation = orientation;
    if (nclx != nullptr) {
        heif_image_set_nclx_color_profile(image, nclx);
        options->output_nclx_profile = nclx;
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_encode_image(context.get(), image, encoder, options.get(), &handle).code,
              heif_error_Ok);
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> ownedHandle(
        handle, heif_image_handle_release);
    if (thumbnail > 0) {
        // Turned by the same transforms as the picture it shows.
        ASSERT_EQ(heif_context_encode_thumbnail(context.get(), image, handle, encoder,
                                                options.get(), thumbnail, nullptr)
                      .code,
                  heif_error_Ok);
    }
    ASSERT_EQ(heif_context_write_to_file(context.get(), path.c_str()).code, heif_error_Ok);
}

TEST_F(FormatReader, HeifTransformsTurnThePictureAsHeifConvertShowsIt) {
    if (!test::HaveTools({"heif-convert", "pngtopnm"})) {
        GTEST_SKIP() << "libheif-examples is not installed";
    }
    // heif_orientation counts as EXIF's orientation does: 2 to 8 are every turn and mirror.
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const auto orientation = static_cast<heif_orientation>(n);
        EncodeTurnedHeif(photo_, orientation, Dir() / "turned.heic");
        ASSERT_TRUE(test::RunIn(Dir(), "heif-convert turned.heic ref.png && "
                                       "pngtopnm ref.png > ref.pnm"));
        const TBitmap32 shown = Read("turned.heic");
        EXPECT_EQ(test::LargestDifference(shown, Reference("ref.pnm")), 0);
        // Every one of these turns or mirrors: the shown picture is not the stored one.
        const TBitmap32 stored = Read("turned.heic", false);
        EXPECT_EQ(stored.Width(), photo_.Width());
        EXPECT_NE(test::LargestDifference(shown, stored), 0);
    }
}

// A HEIF thumbnail is the first view, turned as the picture is; other files have none, and a
// damaged or hostile one fails quietly.
TEST_F(FormatReader, HeifThumbnailIsTheFirstView) {
    if (!test::HaveTools({"heif-enc"})) {
        GTEST_SKIP() << "libheif-examples is not installed";
    }
    ASSERT_TRUE(test::RunIn(Dir(), "heif-enc -q 90 -t 32 photo.png -o thumb.heic && "
                                   "heif-enc -q 90 photo.png -o plain.heic"));
    TBitmap32 preview;
    PreviewFullSize full;
    ASSERT_TRUE(ReadPicturePreviewFile(preview, Dir() / "thumb.heic", 256, {}, &full));
    EXPECT_EQ(full.Width, 61);
    EXPECT_EQ(full.Height, 43);
    EXPECT_EQ(preview.Width(), 32);
    EXPECT_LE(std::abs(preview.Height() - 32 * 43 / 61), 1);
    // The thumbnail shows the picture: its middle is near the picture's middle.
    const TColor32 mid = preview.PixelAt(16, preview.Height() / 2);
    const TColor32 fullMid = Read("thumb.heic").PixelAt(30, 21);
    for (int shift : {0, 8, 16}) {
        EXPECT_LE(std::abs(static_cast<int>(mid >> shift & 0xFF) -
                           static_cast<int>(fullMid >> shift & 0xFF)),
                  48);
    }
    EXPECT_FALSE(ReadPicturePreviewFile(preview, Dir() / "thumb.heic", 16));
    EXPECT_FALSE(ReadPicturePreviewFile(preview, Dir() / "plain.heic", 256));

    EncodeTurnedHeif(photo_, heif_orientation_rotate_90_cw, Dir() / "turned.heic", nullptr, 32);
    ASSERT_TRUE(ReadPicturePreviewFile(preview, Dir() / "turned.heic", 256, {}, &full));
    EXPECT_EQ(full.Width, 43);
    EXPECT_EQ(full.Height, 61);
    EXPECT_LT(preview.Width(), preview.Height());
    PictureReadOptions stored;
    stored.AutoOrient = false;
    ASSERT_TRUE(ReadPicturePreviewFile(preview, Dir() / "turned.heic", 256, stored, &full));
    EXPECT_EQ(full.Width, 61);
    EXPECT_GT(preview.Width(), preview.Height());

    // A JPEG decodes fast: its full read is its first view.
    ASSERT_TRUE(test::RunIn(Dir(), "cjpeg photo.ppm > photo.jpg"));
    EXPECT_FALSE(ReadPicturePreviewFile(preview, Dir() / "photo.jpg", 256));
    // Hostile: cut short, a size over MaxPixels, a missing file.
    const std::string bytes = test::readFile(Dir() / "thumb.heic");
    for (const std::size_t cut : {bytes.size() / 2, std::size_t{40}}) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_FALSE(ReadPicturePreview(preview, std::span(data, cut), 256));
    }
    PictureReadOptions small;
    small.MaxPixels = 100;
    EXPECT_FALSE(ReadPicturePreviewFile(preview, Dir() / "thumb.heic", 256, small));
    EXPECT_FALSE(ReadPicturePreviewFile(preview, Dir() / "missing.heic", 256));
}

// What tiff2rgba writes (libtiff's RGBA reader, premultiplied alpha), drawn over white.
TBitmap32 ReadRgbaTiff(const fs::path& path) {
    TBitmap32 picture;
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff) {
        ADD_FAILURE() << path;
        return picture;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    EXPECT_NE(
        TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0),
        0);
    picture.Resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t p = raster[i];
        const std::uint32_t a = TIFFGetA(p);
        picture.Bits()[i] = 0xFF000000u | std::min(255u, TIFFGetR(p) + 255 - a) << 16 |
                            std::min(255u, TIFFGetG(p) + 255 - a) << 8 |
                            std::min(255u, TIFFGetB(p) + 255 - a);
    }
    return picture;
}

TEST_F(FormatReader, TiffMatchesTiff2rgba) {
    if (!test::HaveTools({"tiffcp", "tiff2rgba", "tiffset", "pnmtotiff", "pamtotiff"})) {
        GTEST_SKIP() << "libtiff-tools or netpbm is not installed";
    }
    // tiff2rgba truncates 16-bit grey and premultiplies alpha in 8 bits: a step of 1 there.
    const std::vector<Variant> variants = {
        {"rgb.tif", "pnmtotiff photo.ppm > rgb.tif"},
        {"lzw.tif", "pnmtotiff -lzw photo.ppm > lzw.tif"},
        {"deflate.tif", "pnmtotiff -flate photo.ppm > deflate.tif"},
        {"tiles.tif", "tiffcp -c lzw -t -w 16 -l 16 rgb.tif tiles.tif"},
        {"jpeg.tif", "tiffcp -c jpeg:90 -r 16 rgb.tif jpeg.tif"},
        {"deep.tif", "pnmtotiff deep.ppm > deep.tif"},
        // Strips whose last one is short, 8 and 16 bits.
        {"strips.tif", "tiffcp -c zip -r 5 rgb.tif strips.tif"},
        {"deepstrips.tif", "tiffcp -c zip -r 7 deep.tif deepstrips.tif"},
        {"grey.tif", "pnmtotiff grey.pgm > grey.tif"},
        {"deepgrey.tif", "pnmtotiff -flate deep.pgm > deepgrey.tif", 1},
        {"bilevel.tif", "pamdepth 1 grey.pgm > b.pgm && pnmtotiff b.pgm > bilevel.tif"},
        {"palette.tif", "pnmquant 16 photo.ppm > q.ppm && pnmtotiff q.ppm > palette.tif"},
        {"alpha.tif",
         "pngtopam -alphapam alpha.png | pamtotiff > alpha.tif && "
         "tiffset -s 338 1 2 alpha.tif",
         1},
        {"separate.tif", "tiffcp -p separate rgb.tif separate.tif"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.file);
        ASSERT_TRUE(test::RunIn(Dir(), v.make)) << v.make;
        ASSERT_TRUE(test::RunIn(Dir(), std::string("tiff2rgba -c none ") + v.file + " ref.tif"));
        EXPECT_LE(test::LargestDifference(Read(v.file), ReadRgbaTiff(Dir() / "ref.tif")),
                  v.tolerance);
    }
    for (int n = 2; n <= 8; ++n) {
        ASSERT_TRUE(test::RunIn(Dir(), "cp lzw.tif turned.tif && tiffset -s 274 " +
                                           std::to_string(n) + " turned.tif"));
        CheckOrientation("turned.tif", photo_, n);
    }
    // The source is the exact reference where tiff2rgba truncates: grey, rounded from 16 bits.
    EXPECT_EQ(test::LargestDifference(Read("deepgrey.tif"), Reference("deep.pgm")), 0);
}

TEST_F(FormatReader, JpegXlMatchesDjxl) {
    if (!test::HaveTools({"cjxl", "djxl", "cjpeg", "pngtopam"})) {
        GTEST_SKIP() << "libjxl-tools is not installed";
    }
    const std::vector<Variant> variants = {
        {"lossless.jxl", "cjxl -d 0 photo.png lossless.jxl"},
        {"lossy.jxl", "cjxl -d 1 photo.png lossy.jxl"},
        {"alpha.jxl", "cjxl -d 0 alpha.png alpha.jxl"},
        {"alphalossy.jxl", "cjxl -d 1 alpha.png alphalossy.jxl"},
        {"deep.jxl", "cjxl -d 0 deep.png deep.jxl"},
        {"grey.jxl", "cjxl -d 0 grey.png grey.jxl"},
        {"jpeg.jxl", "cjpeg -quality 90 photo.ppm > photo.jpg && cjxl photo.jpg jpeg.jxl"},
    };
    CheckVariants(variants, "djxl X ref.png && pngtopam -alphapam ref.png > ref.pnm");
    // A JPEG with an EXIF orientation keeps it in the codestream's header when recompressed;
    // the picture reads as djxl shows it, by each of the orientations.
    const std::string jpeg = test::EncodeReferenceJpeg(photo_);
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        test::writeFile(Dir() / "turned.jpg", test::WithAppMarker(jpeg, 1, test::ExifPayload(n)));
        ASSERT_TRUE(test::RunIn(Dir(), "cjxl turned.jpg turned.jxl && djxl turned.jxl ref.png && "
                                       "pngtopnm ref.png > ref.pnm"));
        PictureMetadata metadata;
        const TBitmap32 shown = Read("turned.jxl", true, &metadata);
        EXPECT_EQ(test::LargestDifference(shown, Reference("ref.pnm")), 0);
        EXPECT_EQ(metadata.Orientation, n);
        TBitmap32 stored = Read("turned.jxl", false);
        OrientUpright(stored, n);
        EXPECT_EQ(test::LargestDifference(shown, stored), 0);
    }
    // Cut anywhere, the file fails with the reader's own line and libjxl writes nothing on the
    // terminal, whole or streamed.
    const std::string whole = test::readFile(Dir() / "lossy.jxl");
    for (const std::size_t cut : {std::size_t{20}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        test::writeFile(Dir() / "cut.jxl", whole.substr(0, cut));
        testing::internal::CaptureStderr();
        TBitmap32 bitmap;
        EXPECT_THROW(ReadPictureFile(bitmap, Dir() / "cut.jxl", {}), EngineError);
        EXPECT_THROW(OpenPictureRows(Dir() / "cut.jxl", {})->ReadRows(bitmap.Bits(), 0),
                     EngineError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// An uncompressed RGB TIFF carrying `icc`, written through libtiff.
void WriteIccTiff(const fs::path& path, const TBitmap32& picture, const std::string& icc) {
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "w"), TIFFClose);
    ASSERT_TRUE(tiff);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.Width()));
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height()));
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()),
                 icc.data());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.Width()) * 3);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const TColor32 c = picture.PixelAt(x, y);
            row[3 * x] = static_cast<std::uint8_t>(RedOf(c));
            row[3 * x + 1] = static_cast<std::uint8_t>(GreenOf(c));
            row[3 * x + 2] = static_cast<std::uint8_t>(BlueOf(c));
        }
        ASSERT_GE(TIFFWriteScanline(tiff.get(), row.data(), static_cast<std::uint32_t>(y), 0), 0);
    }
}

// The red colorant (XYZ, D50) a matrix profile gives.
cmsCIEXYZ RedColorant(const std::vector<std::uint8_t>& icc) {
    cmsCIEXYZ red{};
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (profile == nullptr) {
        ADD_FAILURE() << "lcms2 cannot read the profile";
        return red;
    }
    if (const auto* tag =
            static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigRedColorantTag))) {
        red = *tag;
    } else {
        ADD_FAILURE() << "the profile has no red colorant";
    }
    cmsCloseProfile(profile);
    return red;
}

bool Near(const cmsCIEXYZ& a, const cmsCIEXYZ& b) {
    return std::abs(a.X - b.X) < 0.002 && std::abs(a.Y - b.Y) < 0.002 &&
           std::abs(a.Z - b.Z) < 0.002;
}

// The XMP packet another program put in each format comes with the picture, so that "Keep
// metadata" can carry it into an export of any type.
TEST_F(FormatReader, EveryFormatGivesItsXmpPacket) {
    if (!test::HaveTools({"exiftool", "heif-enc", "cwebp", "cjxl", "pnmtotiff"})) {
        GTEST_SKIP() << "exiftool or a format's tools are not installed";
    }
    ASSERT_TRUE(test::RunIn(Dir(), "cp photo.png x.png && cwebp -quiet photo.png -o x.webp && "
                                   "heif-enc -q 90 photo.png -o x.heic && "
                                   "heif-enc -A -q 90 photo.png -o x.avif && "
                                   "pnmtotiff photo.ppm > x.tif 2>/dev/null && "
                                   "cjxl -d 1 photo.png x.jxl 2>/dev/null && "
                                   "exiftool -q -m -overwrite_original -XMP-dc:Title=Tintavo-xmp "
                                   "-EXIF:Artist=Tintavo-exif x.png x.webp x.heic x.avif x.tif "
                                   "x.jxl"));
    for (const char* file : {"x.png", "x.webp", "x.heic", "x.avif", "x.tif", "x.jxl"}) {
        SCOPED_TRACE(file);
        PictureMetadata metadata;
        Read(file, true, &metadata);
        const std::string xmp(metadata.Xmp.begin(), metadata.Xmp.end());
        EXPECT_NE(xmp.find("Tintavo-xmp"), std::string::npos);
        EXPECT_NE(xmp.find("x:xmpmeta"), std::string::npos);
        // A JPEG XL file's EXIF box comes named as a JPEG's block is.
        if (std::string(file) == "x.jxl") {
            const std::string exif(metadata.Exif.begin(), metadata.Exif.end());
            EXPECT_EQ(exif.rfind(std::string("Exif\0\0", 6), 0), 0u);
            EXPECT_NE(exif.find("Tintavo-exif"), std::string::npos);
        }
    }
    // A file without one gives none.
    PictureMetadata metadata;
    Read("photo.png", true, &metadata);
    EXPECT_TRUE(metadata.Xmp.empty());
}

TEST_F(FormatReader, EveryFormatKeepsItsColourProfile) {
    const std::string adobe = test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
    if (adobe.empty() || !test::HaveTools({"heif-enc", "cwebp", "cjxl"})) {
        GTEST_SKIP() << "icc-profiles-free or a format's tools are not installed";
    }
    const std::string p3 = test::DisplayP3Profile();
    const std::string png = test::readFile(Dir() / "photo.png");
    test::writeFile(Dir() / "adobe.png", test::WithIccChunk(png, adobe));
    test::writeFile(Dir() / "p3.png", test::WithIccChunk(png, p3));
    test::writeFile(Dir() / "p3.jpg", test::WithIccMarker(test::EncodeReferenceJpeg(photo_), p3));
    WriteIccTiff(Dir() / "adobe.tif", photo_, adobe);
    ASSERT_TRUE(test::RunIn(Dir(),
                            "heif-enc -q 90 p3.png -o p3.heic && "
                            "heif-enc -A -q 90 p3.png -o p3.avif && "
                            "cwebp -quiet -lossless -metadata icc adobe.png -o adobe.webp && "
                            "cjxl -d 0 adobe.png adobe.jxl"));
    for (const auto& [file, profile] :
         {std::pair{"p3.jpg", p3}, std::pair{"adobe.png", adobe}, std::pair{"p3.heic", p3},
          std::pair{"p3.avif", p3}, std::pair{"adobe.webp", adobe}, std::pair{"adobe.tif", adobe},
          std::pair{"adobe.jxl", adobe}}) {
        SCOPED_TRACE(file);
        PictureMetadata metadata;
        const TBitmap32 read = Read(file, true, &metadata);
        EXPECT_EQ(std::string(metadata.Icc.begin(), metadata.Icc.end()), profile);
        // The pixels stay as decoded: the profile converts nothing.
        if (std::string(file) != "p3.heic" && std::string(file) != "p3.avif" &&
            std::string(file) != "p3.jpg") {
            EXPECT_EQ(test::LargestDifference(read, photo_), 0);
        }
    }

    // Primaries and a transfer alone give a profile built from them.
    // (heif-enc leaves the nclx box out of 8-bit files: libheif's encoder writes it.)
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(
        heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
    heif_nclx_color_profile_set_color_primaries(nclx.get(), 12);
    heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), 13);
    heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), 6);
    EncodeTurnedHeif(photo_, heif_orientation_normal, Dir() / "nclx.heic", nclx.get());
    ASSERT_TRUE(test::RunIn(Dir(), "pnmtopng -srgbintent=perceptual photo.ppm > srgb.png && "
                                   "pnmtopng -gamma .45455 photo.ppm > gamma.png"));
    const std::vector<std::uint8_t> p3Bytes(p3.begin(), p3.end());
    PictureMetadata metadata;
    Read("nclx.heic", true, &metadata);
    EXPECT_TRUE(Near(RedColorant(metadata.Icc), RedColorant(p3Bytes)));
    Read("srgb.png", true, &metadata);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsCIEXYZ srgbRed =
        *static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, cmsSigRedColorantTag));
    cmsCloseProfile(srgb);
    EXPECT_TRUE(Near(RedColorant(metadata.Icc), srgbRed));
    Read("gamma.png", true, &metadata);
    EXPECT_TRUE(Near(RedColorant(metadata.Icc), srgbRed));
    // cICP (Display P3 primaries, the sRGB transfer, RGB, full range) goes before all of these.
    test::writeFile(Dir() / "cicp.png",
                    test::WithPngChunk(test::readFile(Dir() / "srgb.png"), "cICP",
                                       std::string("\x0C\x0D\x00\x01", 4)));
    Read("cicp.png", true, &metadata);
    EXPECT_TRUE(Near(RedColorant(metadata.Icc), RedColorant(p3Bytes)));
    // A file that declares nothing has no profile.
    Read("photo.png", true, &metadata);
    EXPECT_TRUE(metadata.Icc.empty());
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Puts `value` big-endian into 4 bytes at `at`.
void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    }
}

TEST_F(FormatReader, HostileSizesAreRefusedBeforeMemoryIsTaken) {
    if (!test::HaveTools({"cwebp", "heif-enc", "pnmtotiff", "tiffset", "cjxl"})) {
        GTEST_SKIP() << "a format's tools are not installed";
    }
    ASSERT_TRUE(test::RunIn(Dir(), "cwebp -quiet -q 80 photo.png -o photo.webp && "
                                   "cwebp -quiet -lossless photo.png -o lossless.webp && "
                                   "pnmcut 0 0 60 42 photo.ppm | pnmtopng > even.png && "
                                   "heif-enc -q 80 even.png -o photo.heic && "
                                   "heif-enc -A -q 80 even.png -o photo.avif && "
                                   "pnmtotiff photo.ppm > photo.tif && "
                                   "cjxl -d 1 photo.png photo.jxl"));
    const std::vector<std::string> files = {"photo.png",  "photo.webp", "lossless.webp",
                                            "photo.heic", "photo.avif", "photo.tif",
                                            "photo.jxl"};
    // Real files of a few thousand pixels: refused by the pixel bound, and by the memory check
    // when the caller holds too much a pixel.
    PictureReadOptions few;
    few.MaxPixels = 1000;
    PictureReadOptions held;
    held.HeldBytesPerPixel = AvailableMemory() / 1000;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        for (const PictureReadOptions& options : {few, held}) {
            TBitmap32 bitmap;
            try {
                ReadPictureFile(bitmap, Dir() / file, options);
                ADD_FAILURE() << "read as " << bitmap.Width() << " x " << bitmap.Height();
            } catch (const EngineError& error) {
                EXPECT_STREQ(error.what(), "Can't allocate the DIB handle");
            }
        }
    }

    // Headers that claim vast pictures in files of a few hundred bytes.
    std::string png = test::readFile(Dir() / "photo.png");
    PutBigEndian(png, 16, 60000);
    PutBigEndian(png, 20, 60000);
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    PutBigEndian(png, 29, crc);
    test::writeFile(Dir() / "vast.png", png);
    std::string webp = test::readFile(Dir() / "photo.webp"); // "VP8 " frame: 14-bit sides at 26
    webp[26] = webp[28] = '\xFF';
    webp[27] = webp[29] = '\x3F';
    test::writeFile(Dir() / "vast.webp", webp);
    for (const char* heif : {"photo.heic", "photo.avif"}) {
        std::string bytes = test::readFile(Dir() / heif);
        for (std::size_t at = bytes.find("ispe"); at != std::string::npos;
             at = bytes.find("ispe", at + 1)) {
            PutBigEndian(bytes, at + 8, 30000);
            PutBigEndian(bytes, at + 12, 30000);
        }
        test::writeFile(Dir() / (std::string("vast-") + heif), bytes);
    }
    ASSERT_TRUE(test::RunIn(Dir(), "cp photo.tif vast.tif && tiffset -s 256 60000 vast.tif && "
                                   "tiffset -s 257 60000 vast.tif"));
    [[maybe_unused]] const long before = PeakKilobytes(); // unused under the sanitizer
    for (const char* file :
         {"vast.png", "vast.webp", "vast-photo.heic", "vast-photo.avif", "vast.tif"}) {
        SCOPED_TRACE(file);
        TBitmap32 bitmap;
        EXPECT_THROW(ReadPictureFile(bitmap, Dir() / file, held), EngineError);
        // Without the caller's load the claim may fit this machine: then the reader must still
        // take nothing near it (libheif decodes the small coded picture behind a vast ispe).
        // Failing, it has not reserved the claimed bitmap either (untouched, that would not show
        // in the peak below).
        try {
            ReadPictureFile(bitmap, Dir() / file);
        } catch (const EngineError&) {
        }
        EXPECT_LE(bitmap.PixelCount(), 61u * 43u);
        try {
            const std::unique_ptr<RowSource> rows = OpenPictureRows(Dir() / file);
            EXPECT_LE(std::int64_t{rows->Width()} * rows->Height(), 61 * 43);
        } catch (const EngineError&) {
        }
    }
    // A lossy WebP's first partition codes every macroblock's modes: one too short for the
    // claimed size is refused before anything is taken for it.
    TBitmap32 bitmap;
    try {
        ReadPictureFile(bitmap, Dir() / "vast.webp");
        ADD_FAILURE() << "vast.webp read";
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(),
                     "WebP: the file is too small for the size its header gives (16383 x 16383)");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // (Under the address sanitizer a bitmap reserved and never written still costs its shadow,
    // an eighth of its size, so the peak says nothing there.)
    EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
#endif
}

} // namespace
} // namespace tintavo
