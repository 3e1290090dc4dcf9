// tintavo-make-photo OUTPUT.jpg [WIDTH HEIGHT]: writes the benchmarks' photograph-like picture
// as the export's JPEG (5472 x 3648, 20 megapixels, unless told otherwise); another export
// type's extension (.png, .tif, ...) writes that type, losslessly where it can.

#include "PhotoMaker.h"

#include "engine/formats/ExportWriter.h"
#include "engine/formats/JpegWriter.h"

#include <filesystem>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    try {
        const int width = argc == 4 ? std::stoi(argv[2]) : 5472;
        const int height = argc == 4 ? std::stoi(argv[3]) : 3648;
        tintavo::ExportOptions options;
        const auto type =
            tintavo::ExportTypeOfExtension(std::filesystem::path(argv[1]).extension().string());
        options.Type = type.value_or(tintavo::ExportType::Jpeg);
        options.Lossless = true;
        tintavo::WriteExportFile(tintavo::bench::MakePhotograph(width, height), argv[1], options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
