#include "PictureRun.h"

#include "OutputFile.h"
#include "SelectionKeep.h"
#include "Sinks.h"

#include "engine/formats/ExifExport.h"
#include "engine/formats/ExportWriter.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/PictureReader.h"
#include "engine/formats/PngWriter.h"
#include "engine/stream/PictureStream.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tintavo::cli {
namespace {

bool IsStandardStream(const fs::path& path) {
    return path == StandardStream;
}

std::string InputName(const fs::path& input) {
    return IsStandardStream(input) ? "standard input" : input.string();
}

std::vector<std::uint8_t> ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;
    while (true) {
        bytes.resize(std::max<std::size_t>(size * 2, 1 << 20));
        const std::size_t got = std::fread(bytes.data() + size, 1, bytes.size() - size, stdin);
        size += got;
        if (size < bytes.size()) {
            break;
        }
    }
    if (std::ferror(stdin)) {
        throw std::runtime_error(std::string("Cannot read the picture: ") + std::strerror(errno));
    }
    bytes.resize(size);
    return bytes;
}

std::unique_ptr<RowSink> MakeEncoder(OutputKind kind, std::FILE* file, bool mask,
                                     const CliOptions& options, const ExportMetadata& kept) {
    if (mask && kind == OutputKind::Png) {
        return std::make_unique<PngRowEncoder>(file, HasSoftMask(options) ? PngLayout::Grey8
                                                                          : PngLayout::Mask1Bit);
    }
    ExportOptions settings;
    settings.Type = kind;
    settings.Quality = options.Quality;
    settings.Lossless = options.Lossless;
    if (!mask) {
        settings.Metadata = kept;
    }
    return MakeExportEncoder(file, settings);
}

// What the result carries of the input's metadata: its RGB colour profile always, so that its
// colours keep their meaning; the rest only when it is to be kept.
ExportMetadata KeptMetadata(const CliOptions& options, const PictureMetadata& metadata,
                            const RowSource& source) {
    if (!options.KeepMetadata) {
        ExportMetadata profileOnly;
        if (IsRgbProfile(metadata.Icc)) {
            profileOnly.Icc = metadata.Icc;
        }
        return profileOnly;
    }
    // Pixels written upright: the copy's orientation must not turn them again, and its pixel
    // dimensions describe them as written. Read as stored, the block says what it said.
    const bool upright = metadata.TurnedUpright;
    return MetadataForExport(
        metadata.Icc, metadata.Exif, metadata.Xmp,
        {upright, upright ? source.Width() : 0, upright ? source.Height() : 0, options.StripGps});
}

// An output file with its encoder.
struct Output {
    OutputFile file;
    std::unique_ptr<RowSink> encoder;

    Output(const fs::path& target, OutputKind kind, bool mask, const CliOptions& options,
           const ExportMetadata& kept)
        : file(target), encoder(MakeEncoder(kind, file.File(), mask, options, kept)) {}
};

std::string OutputName(const fs::path& target) {
    return IsStandardStream(target) ? "standard output" : target.string();
}

// What the readers know, for the line about a file none of them does.
constexpr const char* ReadableTypes = "JPEG, PNG, WebP, HEIF, AVIF, TIFF, JPEG XL or BMP";

// The rows of the input, read the way the options ask; its metadata into `metadata` when it is
// to be kept.
std::unique_ptr<RowSource> OpenInput(const CliOptions& options, const fs::path& input,
                                     const std::string& inputName, PictureReadOptions read,
                                     PictureMetadata& metadata) {
    read.AutoOrient = options.AutoOrient;
    // Always: the profile goes into every result, the rest only when kept.
    read.Metadata = &metadata;
    std::vector<std::uint8_t> start; // the first bytes, to say what a file no reader knows holds
    try {
        if (IsStandardStream(input)) {
            std::vector<std::uint8_t> bytes = ReadStandardInput();
            start.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 16));
            return OpenPictureRows(std::move(bytes), read);
        }
        return OpenPictureRows(input, read);
    } catch (const std::exception& error) {
        if (!IsStandardStream(input)) {
            start = ReadPictureFileStart(input, 16); // never waits on a FIFO
        }
        if (!start.empty() && DetectPictureFormat(start) == PictureFormat::Unknown) {
            throw FileError(inputName + ": not a picture tintavo-cli reads (" + ReadableTypes +
                            "): " + DescribeUnknownContent(start));
        }
        throw FileError(inputName + ": " + error.what());
    }
}

// The result's output and, when asked, the mask's. A mask that cannot be opened does not stop
// the result: its failure is reported once the result is in place.
struct PictureOutputs {
    std::optional<Output> result;
    std::optional<Output> mask;
    std::optional<std::string> maskFailure;

    PictureOutputs(const CliOptions& options, const fs::path& output, OutputKind kind,
                   const std::optional<fs::path>& maskOutput, const ExportMetadata& kept) {
        try {
            result.emplace(output, kind, false, options, kept);
        } catch (const std::exception& error) {
            throw FileError(error.what());
        }
        if (maskOutput) {
            try {
                mask.emplace(*maskOutput, OutputKindOf(*maskOutput), true, options, kept);
            } catch (const std::exception& error) {
                maskFailure = error.what();
            }
        }
    }

    // Puts the result in place, then the mask unless writing it failed; the mask's failure,
    // if any, is thrown after that.
    void Commit(const DeferringSink* maskSink) {
        try {
            result->file.Commit();
            if (maskSink && maskSink->Failure()) {
                maskFailure = maskSink->Failure();
            } else if (mask) {
                mask->file.Commit();
            }
        } catch (const std::exception& error) {
            throw FileError(error.what());
        }
        if (maskFailure) {
            throw FileError(*maskFailure);
        }
    }
};

// Streams the rows through the colour keep, a failure named after the input unless a sink has
// named it already.
void KeepRows(const CliOptions& options, const KeepSettings& settings, bool selection,
              RowSource& source, const std::string& inputName, RowSink& result,
              DeferringSink* mask) {
    try {
        if (selection) {
            KeepSelected(source, options, result, mask);
        } else {
            KeepColours(source, settings, result, mask);
        }
    } catch (const FileError&) {
        throw;
    } catch (const PickError& error) {
        throw PickError(inputName + ": " + error.what());
    } catch (const std::bad_alloc&) {
        // Memory refused past the engine's checks is told as the engine tells it.
        throw FileError(inputName + ": Can't allocate the DIB handle");
    } catch (const std::exception& error) {
        throw FileError(inputName + ": " + error.what());
    }
}

} // namespace

// Reads one picture, renders it (and filters it when asked) and writes the results, the
// rows streaming from the decoder to the encoders.
void KeepPicture(const CliOptions& options, const fs::path& input, const fs::path& output,
                 OutputKind kind, const std::optional<fs::path>& maskOutput) {
    const SelectionOptions written = SelectionOf(options);
    const KeepSettings settings{written.Colours.front(), written.Box, options.Filter};
    const bool selection = UsesSelection(options);
    const std::string inputName = InputName(input);
    PictureMetadata metadata;
    PictureReadOptions read;
    read.HeldBytesPerPixel =
        selection ? SelectionHeldBytesPerPixel(options) : KeepHeldBytesPerPixel(settings);
    // A picture that an output cannot hold fails before any pixel is decoded.
    read.MaxSide = ExportMaxSide(kind);
    if (maskOutput) {
        read.MaxSide =
            std::min<std::int64_t>(read.MaxSide, ExportMaxSide(OutputKindOf(*maskOutput)));
    }
    const std::unique_ptr<RowSource> source = OpenInput(options, input, inputName, read, metadata);
    PictureOutputs outputs(options, output, kind, maskOutput,
                           KeptMetadata(options, metadata, *source));
    NamedSink resultSink(*outputs.result->encoder, OutputName(output));
    std::optional<NamedSink> maskNamed;
    std::optional<DeferringSink> maskSink;
    if (outputs.mask) {
        maskNamed.emplace(*outputs.mask->encoder, maskOutput->string());
        maskSink.emplace(*maskNamed);
    }
    KeepRows(options, settings, selection, *source, inputName, resultSink,
             maskSink ? &*maskSink : nullptr);
    outputs.Commit(maskSink ? &*maskSink : nullptr);
}

} // namespace tintavo::cli
