// tintavo-plain-decode FILE: a PNG (libpng's simplified reading) or TIFF (libtiff's strips or
// tiles through its RGBA reader) decoded plainly to a binary PPM on standard output, the
// reference the format benchmark (bench/format-bench.sh) pipes into cjpeg.

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes the binary PPM header, then the packed RGB bytes; false if the write to standard output
// or its flush fails.
bool WritePpm(const std::vector<unsigned char>& rgb, unsigned width, unsigned height) {
    std::printf("P6\n%u %u\n255\n", width, height);
    return std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size() && std::fflush(stdout) == 0;
}

bool DecodePng(const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        return false;
    }
    // Asking for PNG_FORMAT_RGB makes libpng convert the file's own format to three bytes a pixel,
    // so PNG_IMAGE_SIZE gives width x height x 3.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use packed rows, matching the buffer sized above.
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        return false;
    }
    return WritePpm(rgb, image.width, image.height);
}

bool DecodeTiff(const char* path) {
    TIFF* tiff = TIFFOpen(path, "r");
    if (tiff == nullptr) {
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A missing tag leaves the size at 0, which gives an empty buffer.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> abgr(static_cast<std::size_t>(width) * height);
    const bool read =
        TIFFReadRGBAImageOriented(tiff, width, height, abgr.data(), ORIENTATION_TOPLEFT, 0) != 0;
    // Closed before the result is checked so the handle is released on failure too.
    TIFFClose(tiff);
    if (!read) {
        return false;
    }
    std::vector<unsigned char> rgb(abgr.size() * 3);
    for (std::size_t i = 0; i < abgr.size(); ++i) {
        rgb[3 * i] = static_cast<unsigned char>(TIFFGetR(abgr[i]));
        rgb[3 * i + 1] = static_cast<unsigned char>(TIFFGetG(abgr[i]));
        rgb[3 * i + 2] = static_cast<unsigned char>(TIFFGetB(abgr[i]));
    }
    return WritePpm(rgb, width, height);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png|FILE.tif\n", argv[0]);
        return 2;
    }
    // Any file that can't be opened, is shorter than four bytes or lacks the PNG signature goes to
    // the TIFF reader, whose open or read then fails with exit code 1.
    unsigned char magic[4] = {};
    if (std::FILE* file = std::fopen(argv[1], "rb")) {
        const std::size_t got = std::fread(magic, 1, sizeof magic, file);
        std::fclose(file);
        if (got == sizeof magic && std::memcmp(magic, "\x89PNG", 4) == 0) {
            return DecodePng(argv[1]) ? 0 : 1;
        }
    }
    return DecodeTiff(argv[1]) ? 0 : 1;
}
