#include "export/ExportWriter.h"

#include "engine/JpegWriter.h"
#include "engine/PictureReader.h"
#include "export/AvifWriter.h"
#include "export/ExifExport.h"

#include "TestPictures.h"
#include "common/TestSandbox.h"

#include <gtest/gtest.h>

#include <jxl/decode.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tintavo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a reading library gives back: red, green and blue, and the ICC profile it found.
struct Decoded {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Bytes Rgb;
    Bytes Icc;
};

Decoded DecodePng(const Bytes& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.Rgb.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.Rgb.data(), 0, nullptr);
    out.Width = static_cast<std::int32_t>(image.width);
    out.Height = static_cast<std::int32_t>(image.height);
    // The profile through the full interface, from the iCCP chunk.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Reader {
        const Bytes* bytes;
        std::size_t at;
    } reader{&file, 0};
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t length) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + length > r->bytes->size()) {
            png_error(p, "short");
        }
        std::copy_n(r->bytes->data() + r->at, length, data);
        r->at += length;
    });
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
            out.Icc.assign(profile, profile + length);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

Decoded DecodeWebp(const Bytes& file) {
    Decoded out;
    int w = 0;
    int h = 0;
    std::uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &w, &h);
    if (rgb != nullptr) {
        out.Rgb.assign(rgb, rgb + static_cast<std::size_t>(w) * h * 3);
        WebPFree(rgb);
    }
    out.Width = w;
    out.Height = h;
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    WebPChunkIterator chunk;
    if (demux != nullptr && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
        out.Icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return out;
}

Decoded DecodeAvif(const Bytes& file) {
    Decoded out;
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                         heif_context_free);
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) {
        return out;
    }
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0) {
        out.Icc.resize(size);
        heif_image_handle_get_raw_color_profile(handle, out.Icc.data());
    }
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code == heif_error_Ok) {
        out.Width = heif_image_get_width(image, heif_channel_interleaved);
        out.Height = heif_image_get_height(image, heif_channel_interleaved);
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < out.Height; ++y) {
            out.Rgb.insert(out.Rgb.end(), plane + static_cast<std::size_t>(y) * stride,
                           plane + static_cast<std::size_t>(y) * stride + out.Width * 3);
        }
        heif_image_release(image);
    }
    heif_image_handle_release(handle);
    return out;
}

Decoded DecodeJxl(const Bytes& file) {
    Decoded out;
    const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr),
                                                                     JxlDecoderDestroy);
    JxlDecoder* dec = decoder.get();
    JxlDecoderSubscribeEvents(dec,
                              JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, file.data(), file.size());
    JxlDecoderCloseInput(dec);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    while (true) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            JxlDecoderGetBasicInfo(dec, &info);
            out.Width = static_cast<std::int32_t>(info.xsize);
            out.Height = static_cast<std::int32_t>(info.ysize);
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            std::size_t size = 0;
            if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                            &size) == JXL_DEC_SUCCESS) {
                out.Icc.resize(size);
                JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                               out.Icc.data(), size);
            }
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            out.Rgb.resize(static_cast<std::size_t>(out.Width) * out.Height * 3);
            JxlDecoderSetImageOutBuffer(dec, &format, out.Rgb.data(), out.Rgb.size());
        } else if (status != JXL_DEC_FULL_IMAGE) {
            return out; // success or error: nothing more comes
        }
    }
}

Decoded DecodeTiff(const Bytes& file) {
    Decoded out;
    test::TestSandbox sandbox;
    const auto path = sandbox.root() / "read.tif";
    test::writeFile(path, std::string(file.begin(), file.end()));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return out;
    }
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) != 0) {
        out.Icc.assign(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + iccSize);
    }
    std::vector<std::uint32_t> abgr(static_cast<std::size_t>(w) * h);
    if (TIFFReadRGBAImageOriented(tiff, w, h, abgr.data(), ORIENTATION_TOPLEFT, 0) != 0) {
        for (const std::uint32_t p : abgr) {
            out.Rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(p)));
            out.Rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(p)));
            out.Rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(p)));
        }
    }
    TIFFClose(tiff);
    out.Width = static_cast<std::int32_t>(w);
    out.Height = static_cast<std::int32_t>(h);
    return out;
}

Decoded DecodeJpeg(const Bytes& file) {
    Decoded out;
    TBitmap32 picture;
    JpegMetadata metadata;
    PictureReadOptions options;
    options.Metadata = &metadata;
    ReadPictureBytes(picture, file, options);
    out.Width = picture.Width();
    out.Height = picture.Height();
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        out.Rgb.push_back(static_cast<std::uint8_t>(RedOf(picture.Bits()[i])));
        out.Rgb.push_back(static_cast<std::uint8_t>(GreenOf(picture.Bits()[i])));
        out.Rgb.push_back(static_cast<std::uint8_t>(BlueOf(picture.Bits()[i])));
    }
    out.Icc = metadata.Icc;
    return out;
}

Decoded Decode(ExportType type, const Bytes& file) {
    switch (type) {
    case ExportType::Png:
        return DecodePng(file);
    case ExportType::WebP:
        return DecodeWebp(file);
    case ExportType::Avif:
        return DecodeAvif(file);
    case ExportType::JpegXl:
        return DecodeJxl(file);
    case ExportType::Tiff:
        return DecodeTiff(file);
    case ExportType::Jpeg:
        break;
    }
    return DecodeJpeg(file);
}

Bytes Export(const TBitmap32& picture, const ExportOptions& settings) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    {
        const std::unique_ptr<RowSink> encoder = MakeExportEncoder(file, settings);
        encoder->Start(picture.Width(), picture.Height());
        // In uneven groups of rows, as a stream hands them over.
        for (std::int32_t y = 0; y < picture.Height();) {
            const std::int32_t count = std::min(y % 5 + 1, picture.Height() - y);
            encoder->WriteRows(picture.ScanLine(y), count);
            y += count;
        }
        encoder->Finish();
    }
    std::fclose(file);
    Bytes bytes(data, data + size);
    std::free(data);
    return bytes;
}

Bytes RgbOf(const TBitmap32& picture) {
    Bytes rgb;
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        rgb.push_back(static_cast<std::uint8_t>(RedOf(picture.Bits()[i])));
        rgb.push_back(static_cast<std::uint8_t>(GreenOf(picture.Bits()[i])));
        rgb.push_back(static_cast<std::uint8_t>(BlueOf(picture.Bits()[i])));
    }
    return rgb;
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) {
        return 0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// A Display P3 profile as a colour-managed camera writes one, made with lcms2.
Bytes DisplayP3Profile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

std::vector<ExportOptions> EveryType() {
    std::vector<ExportOptions> all;
    for (const ExportType type : ExportTypes) {
        if (type == ExportType::Avif && !CanWriteAvif()) {
            continue;
        }
        all.push_back({type, ExportJpegQuality, false, {}});
        if (HasLosslessMode(type)) {
            all.push_back({type, ExportJpegQuality, true, {}});
        }
    }
    return all;
}

std::string NameOf(const ExportOptions& settings) {
    return std::string(ExportTypeName(settings.Type)) + (settings.Lossless ? " lossless" : "");
}

TEST(ExportWriter, LosslessTypesGiveThePixelsBackAndLossyOnesAsFaithfullyAsTheJpeg) {
    const TBitmap32 photo = test::MakePhoto(203, 157, 4);
    const Bytes pixels = RgbOf(photo);
    const double jpegPsnr = Psnr(Decode(ExportType::Jpeg, Export(photo, {})).Rgb, pixels);
    ASSERT_GT(jpegPsnr, 30);
    for (const ExportOptions& settings : EveryType()) {
        SCOPED_TRACE(NameOf(settings));
        const Decoded back = Decode(settings.Type, Export(photo, settings));
        ASSERT_EQ(back.Width, photo.Width());
        ASSERT_EQ(back.Height, photo.Height());
        if (IsLosslessExport(settings)) {
            EXPECT_TRUE(back.Rgb == pixels);
        } else {
            // Each codec spends its bits its own way; within 2 dB of the JPEG at its default.
            EXPECT_GT(Psnr(back.Rgb, pixels), jpegPsnr - 2) << "JPEG: " << jpegPsnr;
        }
    }
}

TEST(ExportWriter, EveryTypeCarriesTheProfileByteForByteAndTheMetadata) {
    const TBitmap32 photo = test::MakePhoto(64, 48, 2);
    const Bytes icc = DisplayP3Profile();
    const std::string camera = test::ExifPayload(6);
    const Bytes exif = ExifForExport(Bytes(camera.begin(), camera.end()), {true, 64, 48, false});
    const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><Rating>4</Rating>";
    const Bytes xmp(xmpText.begin(), xmpText.end());
    const Bytes tiffOfExif(exif.begin() + 6, exif.end());
    for (ExportOptions settings : EveryType()) {
        SCOPED_TRACE(NameOf(settings));
        settings.Metadata = {icc, exif, xmp};
        const Bytes file = Export(photo, settings);
        const Decoded back = Decode(settings.Type, file);
        EXPECT_TRUE(back.Icc == icc) << back.Icc.size() << " bytes against " << icc.size();
        EXPECT_EQ(Contains(file, tiffOfExif), CarriesExif(settings.Type));
        EXPECT_TRUE(Contains(file, xmp));
        if (IsLosslessExport(settings)) {
            EXPECT_TRUE(back.Rgb == RgbOf(photo)) << "the profile leaves the samples alone";
        }
    }
}

TEST(ExportWriter, AJpegExportReadsBackWithItsMetadata) {
    const std::string camera = test::ExifPayload(1);
    const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    ExportOptions settings;
    settings.Metadata = {DisplayP3Profile(), Bytes(camera.begin(), camera.end()),
                         Bytes(xmpText.begin(), xmpText.end())};
    TBitmap32 picture;
    JpegMetadata read;
    PictureReadOptions options;
    options.Metadata = &read;
    ReadPictureBytes(picture, Export(test::MakePhoto(40, 30), settings), options);
    EXPECT_TRUE(read.Icc == settings.Metadata.Icc);
    EXPECT_TRUE(read.Exif == settings.Metadata.Exif);
    EXPECT_TRUE(read.Xmp == settings.Metadata.Xmp);
}

TEST(ExportWriter, TheDefaultsWriteTheWrittenJpegByteForByte) {
    test::TestSandbox sandbox;
    const TBitmap32 photo = test::MakePhoto(150, 101, 8);
    const auto path = sandbox.root() / "export.jpg";
    WriteExportFile(photo, path, {});
    const std::string written = test::readFile(path);
    const Bytes expected = EncodeJpeg(photo);
    EXPECT_TRUE(written == std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(Export(photo, {}) == expected) << "the streaming encoder too";
}

TEST(ExportWriter, RefusesWhatCannotBeWrittenBeforeTakingMemory) {
    const TBitmap32 photo = test::MakePhoto(8, 8);
    // Encoders that hold the whole picture check its memory before gathering a row.
    for (const ExportType type : {ExportType::WebP, ExportType::Avif, ExportType::JpegXl}) {
        const std::unique_ptr<RowSink> encoder = MakeExportEncoder(stdout, {type, 90, false, {}});
        EXPECT_THROW(encoder->Start(2'000'000'000, 2'000'000'000), std::runtime_error)
            << ExportTypeName(type);
    }
    for (const int quality : {0, 101, -5}) {
        EXPECT_THROW(MakeExportEncoder(stdout, {ExportType::WebP, quality, false, {}}),
                     std::runtime_error);
    }
    try {
        WriteExportFile(photo, "/nonexistent-folder/x.webp", {ExportType::WebP, 90, false, {}});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/x.webp"), std::string::npos);
    }
}

} // namespace
} // namespace tintavo
