/*
 * Round-trips pictures through every export type and reads each file back with that format's own
 * library, to check that pixels, ICC profiles, EXIF and XMP arrive intact. Export drives an
 * encoder from MakeExportEncoder through Start, WriteRows in uneven batches and Finish into an
 * in-memory stream. Decode then picks a per-format reader that fills a Decoded with packed RGB and
 * the profile bytes. Lossless settings must reproduce the source RGB exactly, and lossy ones are
 * scored by PSNR against the default JPEG's. CameraExif hand-builds a big-endian EXIF block with
 * bad entries, so the TIFF test can see what ReadTiffExif recovers from the written directories.
 * Other tests cover refused sizes and qualities, unopenable paths, and writes to /dev/full.
 */
#include "engine/formats/ExportWriter.h"

#include "engine/formats/AvifWriter.h"
#include "engine/formats/ExifExport.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PictureReader.h"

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
#include <cstdio>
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
    // Three bytes per pixel, row after row with no padding, so it compares directly with RgbOf; a
    // reader that fails leaves it empty, and a Psnr against it then gives 0.
    Bytes Rgb;
    Bytes Icc;
};

// Pixels come from libpng's simplified interface; the same bytes are then parsed a second time
// with the full interface to reach the iCCP chunk.
Decoded DecodePng(const Bytes& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        return out;
    }
    // Requesting RGB makes libpng convert the stored layout to three 8-bit bytes per pixel, so for
    // 203 × 157 the buffer is 95 613 bytes; the row stride of 0 below means rows are packed.
    image.format = PNG_FORMAT_RGB;
    out.Rgb.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.Rgb.data(), 0, nullptr);
    out.Width = static_cast<std::int32_t>(image.width);
    out.Height = static_cast<std::int32_t>(image.height);
    // The profile through the full interface, from the iCCP chunk.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Cursor over the file for the custom read callback; png_error does not return but jumps back
    // to the setjmp below when a read would run past the end.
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
    // setjmp gives 0 on the direct pass; a libpng error lands here again with non-zero and skips
    // the reads, which leaves Icc empty while the pixels already read stay.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        // Non-zero only when the file has an iCCP chunk; the profile bytes belong to info, so they
        // are copied out before png_destroy_read_struct frees it.
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
            out.Icc.assign(profile, profile + length);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// The one-shot decoder returns samples only; the ICCP chunk is fetched separately through a
// demuxer over the same bytes.
Decoded DecodeWebp(const Bytes& file) {
    Decoded out;
    int w = 0;
    int h = 0;
    std::uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &w, &h);
    if (rgb != nullptr) {
        // WebPDecodeRGB returns packed rows of w × h × 3 bytes, which are copied before the
        // library's buffer is freed.
        out.Rgb.assign(rgb, rgb + static_cast<std::size_t>(w) * h * 3);
        WebPFree(rgb);
    }
    out.Width = w;
    out.Height = h;
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    WebPChunkIterator chunk;
    // Chunk number 1 asks for the first ICCP chunk; the iterator is released only when the lookup
    // succeeded.
    if (demux != nullptr && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
        out.Icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return out;
}

// The profile comes from the primary image handle before decoding; the pixels come from an
// interleaved 8-bit RGB decode. A failed read or a missing primary image returns an empty Decoded.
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
        // A plane's stride may exceed width × 3, so only the first width × 3 bytes of each row are
        // appended to keep Rgb packed.
        for (int y = 0; y < out.Height; ++y) {
            out.Rgb.insert(out.Rgb.end(), plane + static_cast<std::size_t>(y) * stride,
                           plane + static_cast<std::size_t>(y) * stride + out.Width * 3);
        }
        heif_image_release(image);
    }
    heif_image_handle_release(handle);
    return out;
}

// Runs libjxl's event loop. Basic info supplies the size, the colour-encoding event supplies the
// original ICC profile, and the request for an output buffer is answered with one sized from that
// width and height as 8-bit RGB.
Decoded DecodeJxl(const Bytes& file) {
    Decoded out;
    const std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> decoder(JxlDecoderCreate(nullptr),
                                                                     JxlDecoderDestroy);
    JxlDecoder* dec = decoder.get();
    JxlDecoderSubscribeEvents(dec,
                              JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, file.data(), file.size());
    JxlDecoderCloseInput(dec);
    // Three channels of uint8 in native byte order with no row alignment, matching the packed
    // layout of Rgb.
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
            // JXL_DEC_SUCCESS after the full image, or any error status, ends the loop;
            // JXL_DEC_FULL_IMAGE only continues it so the decoder can report completion.
            return out; // success or error: nothing more comes
        }
    }
}

// TIFFOpen takes a path, so the bytes are first written to a file in a sandbox that lives for this
// call.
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
    // TIFFReadRGBAImageOriented fills one packed word per pixel; asking for top-left orientation
    // puts row 0 first, the same order as the source picture, and TIFFGetR/G/B pick the channels
    // out.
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

// JPEG goes through the engine's own reader; pointing options.Metadata at a local struct makes it
// hand back the embedded profile as well.
Decoded DecodeJpeg(const Bytes& file) {
    Decoded out;
    TBitmap32 picture;
    PictureMetadata metadata;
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

// Jpeg breaks out of the switch to the final return, so every ExportType value yields a result.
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

// open_memstream grows a buffer as the encoder writes. The encoder sits in its own scope so it is
// destroyed before fclose, and data and size hold the finished file only after that close.
Bytes Export(const TBitmap32& picture, const ExportOptions& settings) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    {
        const std::unique_ptr<RowSink> encoder = MakeExportEncoder(file, settings);
        encoder->Start(picture.Width(), picture.Height());
        // In uneven groups of rows, as a stream hands them over.
        for (std::int32_t y = 0; y < picture.Height();) {
            // Batch sizes follow y % 5 + 1: starting rows 0, 1, 3, 7, 10, 11 take 1, 2, 4, 3, 1, 2
            // rows, and the min cuts the last batch to the rows left.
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

// Packs a picture the same way the decoders pack their output, so the two compare with ==.
Bytes RgbOf(const TBitmap32& picture) {
    Bytes rgb;
    for (std::size_t i = 0; i < picture.PixelCount(); ++i) {
        rgb.push_back(static_cast<std::uint8_t>(RedOf(picture.Bits()[i])));
        rgb.push_back(static_cast<std::uint8_t>(GreenOf(picture.Bits()[i])));
        rgb.push_back(static_cast<std::uint8_t>(BlueOf(picture.Bits()[i])));
    }
    return rgb;
}

// Peak signal-to-noise ratio in dB over all bytes, 10·log10(255²·n / Σd²). An error of 1 in every
// byte gives 10·log10(65025) ≈ 48.1 dB. Mismatched or empty buffers give 0, so a failed decode
// fails any positive threshold, and identical ones give 99 in place of infinity.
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

// std::search finds an empty needle at the start, so an empty needle counts as present in any
// non-empty haystack.
bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// A Display P3 profile as a colour-managed camera writes one, made with lcms2.
Bytes DisplayP3Profile() {
    // D65 white point and P3 primaries, with one gamma-2.2 curve shared by all three channels.
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the size; the second fills the buffer of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// One entry per type at the default JPEG quality with empty metadata, plus a lossless entry where
// HasLosslessMode says the type has one; AVIF is skipped when CanWriteAvif reports this build
// cannot write it.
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

// The baseline is the default JPEG of a 203 × 157 photo, which must exceed 30 dB. Every other
// setting must decode to the same size and then either match the pixels exactly or come within 2
// dB of that baseline.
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

// Gives every type a Display P3 profile, an EXIF block passed through ExifForExport and a short
// XMP packet. The profile must come back byte for byte through the format's own reader. EXIF must
// appear in the file exactly when CarriesExif says so, and XMP must appear verbatim.
TEST(ExportWriter, EveryTypeCarriesTheProfileByteForByteAndTheMetadata) {
    const TBitmap32 photo = test::MakePhoto(64, 48, 2);
    const Bytes icc = DisplayP3Profile();
    const std::string camera = test::ExifPayload(6);
    const Bytes exif = ExifForExport(Bytes(camera.begin(), camera.end()), {true, 64, 48, false});
    const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><Rating>4</Rating>";
    const Bytes xmp(xmpText.begin(), xmpText.end());
    // Skips the first 6 bytes, the identifier ahead of the TIFF structure, so the search also
    // matches files that store only the TIFF part.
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
            // Attaching a profile to a lossless export must not alter a single sample.
            EXPECT_TRUE(back.Rgb == RgbOf(photo)) << "the profile leaves the samples alone";
        }
    }
}

// Here the camera EXIF goes in untouched rather than through ExifForExport, and the engine's
// reader must return all three blocks equal to what was given.
TEST(ExportWriter, AJpegExportReadsBackWithItsMetadata) {
    const std::string camera = test::ExifPayload(1);
    const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    ExportOptions settings;
    settings.Metadata = {DisplayP3Profile(), Bytes(camera.begin(), camera.end()),
                         Bytes(xmpText.begin(), xmpText.end())};
    TBitmap32 picture;
    PictureMetadata read;
    PictureReadOptions options;
    options.Metadata = &read;
    ReadPictureBytes(picture, Export(test::MakePhoto(40, 30), settings), options);
    EXPECT_TRUE(read.Icc == settings.Metadata.Icc);
    EXPECT_TRUE(read.Exif == settings.Metadata.Exif);
    EXPECT_TRUE(read.Xmp == settings.Metadata.Xmp);
}

// One EXIF entry as a camera stores it: tag, type, count and the value's bytes.
struct RawEntry {
    std::uint16_t Tag;
    std::uint16_t Type;
    std::uint32_t Count;
    // Big-endian bytes as they go into the file; PutIfd stores four or fewer in the entry itself
    // and longer ones after the directory.
    Bytes Value;
};

// Appends the low `bytes` bytes of value, most significant first: PutBig(out, 0x1234, 2) appends
// 0x12 then 0x34.
void PutBig(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

Bytes Big(std::uint64_t value, int bytes) {
    Bytes out;
    PutBig(out, value, bytes);
    return out;
}

Bytes Text(const std::string& text) {
    // Keeps the terminating NUL, so Text("N") is 2 bytes, matching the count of 2 given for that
    // entry.
    return Bytes(text.c_str(), text.c_str() + text.size() + 1);
}

// Appends a directory, its long values after it; its offset.
std::uint32_t PutIfd(Bytes& tiff, const std::vector<RawEntry>& entries) {
    const auto at = static_cast<std::uint32_t>(tiff.size());
    // Long values start after the 2-byte count, 12 bytes per entry and the 4-byte next-directory
    // offset: a 7-entry directory at offset 8 puts them at 8 + 2 + 84 + 4 = 98.
    const std::size_t valuesAt = at + 2 + entries.size() * 12 + 4;
    Bytes values;
    PutBig(tiff, entries.size(), 2);
    for (const RawEntry& e : entries) {
        PutBig(tiff, e.Tag, 2);
        PutBig(tiff, e.Type, 2);
        PutBig(tiff, e.Count, 4);
        // Short values sit left-aligned in the 4-byte value field, padded with zeros.
        if (e.Value.size() <= 4) {
            tiff.insert(tiff.end(), e.Value.begin(), e.Value.end());
            tiff.insert(tiff.end(), 4 - e.Value.size(), 0);
        } else {
            PutBig(tiff, valuesAt + values.size(), 4);
            values.insert(values.end(), e.Value.begin(), e.Value.end());
            // Rounds the value area up to an even length so the next offset stays word-aligned; a
            // 5-byte text takes 6 bytes, a 20-byte one stays 20.
            values.resize((values.size() + 1) & ~std::size_t{1});
        }
    }
    // A zero next-directory offset ends the chain after this directory.
    PutBig(tiff, 0, 4);
    tiff.insert(tiff.end(), values.begin(), values.end());
    return at;
}

// A big-endian EXIF payload as a camera writes one, with entries of the wrong type, a zero
// denominator and a layout tag among the good ones, turned 90 degrees (orientation 6).
Bytes CameraExif() {
    // "MM" marks big-endian order and 42 the TIFF header; the IFD0 offset in bytes 4–7 stays zero
    // until IFD0 is written last.
    Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 0};
    const std::uint32_t exif =
        PutIfd(tiff, {{0x829A, 5, 1, Big(std::uint64_t{1} << 32 | 250, 8)}, // ExposureTime 1/250
                      {0x829D, 5, 1, Big(std::uint64_t{28} << 32 | 10, 8)}, // FNumber 2.8
                      {0x8822, 2, 2, Text("x")},                      // ExposureProgram, as text
                      {0x9003, 2, 20, Text("2024:05:06 07:08:09")},   // DateTimeOriginal
                      {0x9206, 5, 1, Big(std::uint64_t{1} << 32, 8)}, // SubjectDistance 1/0
                      {0xA002, 3, 1, Big(4000, 2)},                   // PixelXDimension
                      {0xA003, 3, 1, Big(3000, 2)}});
    // The sub-directories go first so their offsets are known when IFD0's 0x8769 and 0x8825
    // entries point at them.
    const std::uint32_t gps = PutIfd(tiff, {{0x0000, 1, 4, {2, 3, 0, 0}},
                                            {0x0001, 2, 2, Text("N")},
                                            {0x0002, 5, 3, [] {
                                                 Bytes v;
                                                 for (std::uint64_t d : {48, 30, 0}) {
                                                     PutBig(v, d << 32 | 1, 8);
                                                 }
                                                 return v;
                                             }()}});
    const std::uint32_t ifd0 = PutIfd(tiff, {{0x010F, 2, 5, Text("Acme")},  // Make
                                             {0x0110, 3, 1, Big(7, 2)},     // Model, a number
                                             {0x0111, 4, 1, Big(12345, 4)}, // StripOffsets
                                             {0x0112, 3, 1, Big(6, 2)},     // Orientation
                                             {0x0132, 2, 20, Text("2024:05:06 07:08:09")},
                                             {0x8769, 4, 1, Big(exif, 4)},
                                             {0x8825, 4, 1, Big(gps, 4)}});
    // Patches IFD0's offset into the header now that it is known.
    std::copy_n(Big(ifd0, 4).begin(), 4, tiff.begin() + 4);
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

// What libtiff reads back of a TIFF's EXIF.
struct TiffExifRead {
    std::string Make, Model, DateTime, DateTimeOriginal, GpsLatitudeRef;
    std::uint16_t Orientation = 0;
    double ExposureTime = 0, FNumber = 0;
    std::uint32_t PixelX = 0, PixelY = 0;
    bool HasExif = false, HasGps = false, HasExposureProgram = false, HasSubjectDistance = false;
};

// Reopens the written TIFF and reads IFD0's fields. It then switches libtiff to the EXIF and GPS
// directories by the offsets stored in IFD0. A field that cannot be read keeps its default: an
// empty string, 0 or false.
TiffExifRead ReadTiffExif(const Bytes& file) {
    TiffExifRead out;
    test::TestSandbox sandbox;
    const auto path = sandbox.root() / "read.tif";
    test::writeFile(path, std::string(file.begin(), file.end()));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return out;
    }
    // Empty when the field is absent or libtiff returns no string.
    const auto text = [tiff](ttag_t tag) {
        const char* value = nullptr;
        return TIFFGetField(tiff, tag, &value) != 0 && value != nullptr ? std::string(value)
                                                                        : std::string();
    };
    out.Make = text(TIFFTAG_MAKE);
    out.Model = text(TIFFTAG_MODEL);
    out.DateTime = text(TIFFTAG_DATETIME);
    TIFFGetField(tiff, TIFFTAG_ORIENTATION, &out.Orientation);
    std::uint64_t exif = 0;
    std::uint64_t gps = 0;
    // libtiff returns these directory offsets as 64-bit values.
    out.HasExif = TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif) != 0;
    out.HasGps = TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps) != 0;
    // After this switch TIFFGetField answers from the EXIF directory, which is why the IFD0 fields
    // are read first.
    if (out.HasExif && TIFFReadEXIFDirectory(tiff, exif) != 0) {
        // libtiff hands a rational back as a float or a double, as its field keeps it.
        const auto rational = [tiff](ttag_t tag) {
            // A storage size of 8 means libtiff keeps this field as a double; otherwise it is read
            // as a float.
            if (TIFFFieldSetGetSize(TIFFFieldWithTag(tiff, tag)) == 8) {
                double value = 0;
                return TIFFGetField(tiff, tag, &value) != 0 ? value : 0.0;
            }
            float value = 0;
            return TIFFGetField(tiff, tag, &value) != 0 ? double{value} : 0.0;
        };
        out.ExposureTime = rational(EXIFTAG_EXPOSURETIME);
        out.FNumber = rational(EXIFTAG_FNUMBER);
        TIFFGetField(tiff, EXIFTAG_PIXELXDIMENSION, &out.PixelX);
        TIFFGetField(tiff, EXIFTAG_PIXELYDIMENSION, &out.PixelY);
        out.DateTimeOriginal = text(EXIFTAG_DATETIMEORIGINAL);
        std::uint16_t program = 0;
        // One double gives room for an 8-byte value whichever form libtiff uses; only whether the
        // read succeeds is kept.
        double distance[1] = {}; // room for either form
        out.HasExposureProgram = TIFFGetField(tiff, EXIFTAG_EXPOSUREPROGRAM, &program) != 0;
        out.HasSubjectDistance = TIFFGetField(tiff, EXIFTAG_SUBJECTDISTANCE, distance) != 0;
    }
    // Jumps to the GPS directory by its own offset, so it does not depend on the EXIF directory
    // having been read.
    if (out.HasGps && TIFFReadGPSDirectory(tiff, gps) != 0) {
        out.GpsLatitudeRef = text(GPSTAG_LATITUDEREF);
    }
    TIFFClose(tiff);
    return out;
}

// Checks what reaches the written TIFF. The orientation is reset to 1 while the pixels stay as
// given, the pixel dimensions become 64 × 48, mistyped entries and the zero-denominator rational
// are dropped, and the GPS directory survives unless the last ExifForExport flag is set. After
// that, truncated, bit-flipped and far-pointing blocks must still give a TIFF with the right
// pixels.
TEST(ExportWriter, ATiffCarriesTheExifInItsOwnDirectories) {
    const TBitmap32 photo = test::MakePhoto(64, 48, 3);
    const Bytes camera = CameraExif();
    ExportOptions settings{ExportType::Tiff, 90, false, {}};
    settings.Metadata.Exif = ExifForExport(camera, {true, 64, 48, false});
    Bytes file = Export(photo, settings);
    EXPECT_TRUE(DecodeTiff(file).Rgb == RgbOf(photo)) << "the strips are the TIFF's own";
    TiffExifRead read = ReadTiffExif(file);
    EXPECT_EQ(read.Make, "Acme");
    EXPECT_EQ(read.DateTime, "2024:05:06 07:08:09");
    EXPECT_EQ(read.Orientation, 1);
    EXPECT_EQ(read.Model, "") << "a number where text belongs is left out";
    ASSERT_TRUE(read.HasExif);
    EXPECT_NEAR(read.ExposureTime, 1.0 / 250, 1e-6);
    EXPECT_NEAR(read.FNumber, 2.8, 1e-6);
    EXPECT_EQ(read.DateTimeOriginal, "2024:05:06 07:08:09");
    EXPECT_EQ(read.PixelX, 64u);
    EXPECT_EQ(read.PixelY, 48u);
    EXPECT_FALSE(read.HasExposureProgram) << "text where a number belongs";
    EXPECT_FALSE(read.HasSubjectDistance) << "a zero denominator";
    ASSERT_TRUE(read.HasGps);
    EXPECT_EQ(read.GpsLatitudeRef, "N");

    settings.Metadata.Exif = ExifForExport(camera, {true, 64, 48, true});
    read = ReadTiffExif(Export(photo, settings));
    EXPECT_EQ(read.Make, "Acme");
    EXPECT_TRUE(read.HasExif);
    EXPECT_FALSE(read.HasGps) << "the location was to be left out";

    // A damaged block, or one cut short, costs what cannot be read and never the export.
    for (const std::size_t keep : {std::size_t{14}, camera.size() / 2, camera.size() - 3}) {
        SCOPED_TRACE(keep);
        settings.Metadata.Exif.assign(camera.begin(), camera.begin() + static_cast<long>(keep));
        file = Export(photo, settings);
        EXPECT_TRUE(DecodeTiff(file).Rgb == RgbOf(photo));
    }
    // Every byte of the block spoilt in turn: counts, types and offsets gone wrong.
    const TBitmap32 small = test::MakePhoto(4, 3, 1);
    // Starting at 6 leaves the identifier intact so each flip lands in the TIFF structure; the 4 ×
    // 3 picture keeps each of these many exports small.
    for (std::size_t i = 6; i < camera.size(); ++i) {
        settings.Metadata.Exif = camera;
        settings.Metadata.Exif[i] ^= 0xA5;
        EXPECT_TRUE(DecodeTiff(Export(small, settings)).Rgb == RgbOf(small)) << "byte " << i;
    }
    settings.Metadata.Exif = camera;
    // Bytes 10–13 are the IFD0 offset (6 identifier bytes plus 4 into the header); all 0xFF sends
    // it past the block, so nothing from IFD0 or the EXIF directory may survive.
    for (std::size_t i = 10; i < 14 && i < camera.size(); ++i) {
        settings.Metadata.Exif[i] = 0xFF; // IFD0 far outside the block
    }
    file = Export(photo, settings);
    EXPECT_TRUE(DecodeTiff(file).Rgb == RgbOf(photo));
    read = ReadTiffExif(file);
    EXPECT_FALSE(read.HasExif);
    EXPECT_EQ(read.Make, "");
}

// The defaults must give the same bytes as EncodeJpeg, both through WriteExportFile to a path and
// through the row-streaming Export.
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
        // stdout is only the destination handed over; Start is expected to throw for 2 000 000 000
        // × 2 000 000 000 before writing or allocating.
        const std::unique_ptr<RowSink> encoder = MakeExportEncoder(stdout, {type, 90, false, {}});
        EXPECT_THROW(encoder->Start(2'000'000'000, 2'000'000'000), std::runtime_error)
            << ExportTypeName(type);
    }
    // Each of these qualities must be refused when the encoder is made, before any Start.
    for (const int quality : {0, 101, -5}) {
        EXPECT_THROW(MakeExportEncoder(stdout, {ExportType::WebP, quality, false, {}}),
                     std::runtime_error);
    }
    try {
        WriteExportFile(photo, "/nonexistent-folder/x.webp", {ExportType::WebP, 90, false, {}});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The error message must name the path that could not be opened.
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/x.webp"), std::string::npos);
    }
}

TEST(ExportWriter, AWriteThatFailsSaysTheSystemsReason) {
    // /dev/full takes nothing: every type's write fails as on a full disk, and says so.
    const TBitmap32 photo = test::MakePhoto(256, 256);
    for (const ExportType type : {ExportType::Jpeg, ExportType::Png, ExportType::WebP,
                                  ExportType::Avif, ExportType::JpegXl, ExportType::Tiff}) {
        SCOPED_TRACE(ExportTypeName(type));
        // A fresh handle per type, so one type's failed write leaves no error state behind for the
        // next.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "wb"),
                                                                   &std::fclose);
        ASSERT_TRUE(full);
        std::setvbuf(full.get(), nullptr, _IONBF, 0); // no buffer: the encoder's write fails
        try {
            const std::unique_ptr<RowSink> encoder =
                MakeExportEncoder(full.get(), {type, 90, false, {}});
            encoder->Start(photo.Width(), photo.Height());
            // All rows go in one call here, unlike the uneven batches in Export.
            encoder->WriteRows(photo.Bits(), photo.Height());
            encoder->Finish();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            // The message is a fixed prefix followed by the system's text for ENOSPC.
            EXPECT_STREQ(error.what(), "cannot write the file: No space left on device");
        }
    }
}

} // namespace
} // namespace tintavo
