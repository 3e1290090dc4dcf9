/*
 * Turns ExportOptions into a row encoder and runs it over a whole bitmap into a file. Plain JPEG
 * at the default quality with no metadata goes straight to WriteJpegFile. Otherwise
 * WriteExportFile opens the file, MakeExportEncoder picks the encoder by type, and Start,
 * WriteRows and Finish run in that order. Any failure comes back as an EngineError naming the
 * path.
 */
#include "engine/formats/ExportWriter.h"

#include "engine/core/EngineError.h"
#include "engine/formats/AvifWriter.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/JxlWriter.h"
#include "engine/formats/PngWriter.h"
#include "engine/formats/TiffWriter.h"
#include "engine/formats/WebpWriter.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tintavo {

namespace {

// Lets the handle close on every exception path. The success path releases it instead, so that
// fclose's result can be checked.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// True only when nothing beyond WriteJpegFile's own output is asked for. Any profile, EXIF, XMP or
// other quality needs the encoder.
bool IsWrittenExport(const ExportOptions& settings) {
    const ExportMetadata& m = settings.Metadata;
    return settings.Type == ExportType::Jpeg && settings.Quality == ExportJpegQuality &&
           m.Icc.empty() && m.Exif.empty() && m.Xmp.empty();
}

} // namespace

std::unique_ptr<RowSink> MakeExportEncoder(std::FILE* file, const ExportOptions& settings) {
    // Checked for every type, even PNG and TIFF, which never read Quality, so a quality of 0 fails
    // a PNG export too.
    if (settings.Quality < 1 || settings.Quality > 100) {
        throw EngineError("The quality must be 1 to 100, not " + std::to_string(settings.Quality));
    }
    switch (settings.Type) {
    case ExportType::Png:
        return std::make_unique<PngRowEncoder>(file, PngLayout::Rgb, settings.Metadata);
    case ExportType::WebP:
        return std::make_unique<WebpRowEncoder>(file, settings);
    case ExportType::Avif:
        return MakeAvifEncoder(file, settings);
    case ExportType::JpegXl:
        return MakeJxlEncoder(file, settings);
    case ExportType::Tiff:
        return MakeTiffEncoder(file, settings.Metadata);
    case ExportType::Jpeg:
        break;
    }
    // JPEG copies the quality and each metadata member into its own settings. PNG and TIFF receive
    // only the metadata.
    JpegEncodeSettings jpeg;
    jpeg.Quality = settings.Quality;
    jpeg.Exif = settings.Metadata.Exif;
    jpeg.Icc = settings.Metadata.Icc;
    jpeg.Xmp = settings.Metadata.Xmp;
    return std::make_unique<JpegRowEncoder>(file, std::move(jpeg));
}

void WriteExportFile(const TBitmap32& picture, const std::filesystem::path& path,
                     const ExportOptions& settings) {
    if (IsWrittenExport(settings)) {
        WriteJpegFile(picture, path);
        return;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw EngineError("Cannot create " + path.string() + ": " + std::strerror(errno));
    }
    try {
        // The encoder is destroyed at the end of this block, before the flush and close below.
        const std::unique_ptr<RowSink> encoder = MakeExportEncoder(file.get(), settings);
        encoder->Start(picture.Width(), picture.Height());
        encoder->WriteRows(picture.Bits(), picture.Height());
        encoder->Finish();
    } catch (const std::exception& error) {
        throw EngineError("Cannot write " + path.string() + ": " + error.what());
    }
    // If fflush fails the handle is still owned, so the deleter closes it. release hands it to
    // fclose so that it is never closed twice.
    if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0) {
        throw EngineError("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
}

} // namespace tintavo
