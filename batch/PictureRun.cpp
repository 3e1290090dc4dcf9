#include "PictureRun.h"

#include "OutputFile.h"
#include "Sinks.h"

#include "engine/formats/ExifExport.h"
#include "engine/formats/ExportWriter.h"
#include "engine/formats/JpegMetadata.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PictureFormat.h"
#include "engine/formats/PictureReader.h"
#include "engine/formats/PngWriter.h"
#include "engine/keep/KeepPicture.h"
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
                                     const KeepPlan& plan, const ExportMetadata& kept) {
    if (mask && kind == OutputKind::Png) {
        return std::make_unique<PngRowEncoder>(file, plan.SoftMask ? PngLayout::Grey8
                                                                   : PngLayout::Mask1Bit);
    }
    ExportOptions settings;
    settings.Type = kind;
    settings.Quality = plan.Quality;
    settings.Lossless = plan.Lossless;
    if (!mask) {
        settings.Metadata = kept;
    }
    return MakeExportEncoder(file, settings);
}

// An output file with its encoder.
struct Output {
    OutputFile file;
    std::unique_ptr<RowSink> encoder;

    Output(const fs::path& target, OutputKind kind, bool mask, const KeepPlan& plan,
           const ExportMetadata& kept)
        : file(target), encoder(MakeEncoder(kind, file.File(), mask, plan, kept)) {}
};

std::string OutputName(const fs::path& target) {
    return IsStandardStream(target) ? "standard output" : target.string();
}

// What the readers know, for the line about a file none of them does.
constexpr const char* ReadableTypes = "JPEG, PNG, WebP, HEIF, AVIF, TIFF, JPEG XL or BMP";

// The rows of the input, read the way the plan asks; its metadata into `metadata`.
std::unique_ptr<RowSource> OpenInput(const fs::path& input, const std::string& inputName,
                                     PictureReadOptions read, PictureMetadata& metadata) {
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

    PictureOutputs(const KeepPlan& plan, const fs::path& output, const ExportMetadata& kept) {
        try {
            result.emplace(output, plan.Kind, false, plan, kept);
        } catch (const std::exception& error) {
            throw FileError(error.what());
        }
        if (plan.Mask) {
            try {
                mask.emplace(*plan.Mask, plan.MaskKind, true, plan, kept);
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
void KeepRows(const KeepRequest& request, RowSource& source, const std::string& inputName,
              RowSink& result, DeferringSink* mask, const SubjectModel* subject) {
    try {
        tintavo::KeepPicture(source, request, result, mask, subject);
    } catch (const FileError&) {
        throw;
    } catch (const PickOutside& error) {
        throw PickError(inputName + ": " + PickErrorText(error));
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
void KeepPicture(const KeepPlan& plan, const fs::path& input, const fs::path& output,
                 const SubjectModel* subject) {
    const std::string inputName = InputName(input);
    PictureMetadata metadata;
    const std::unique_ptr<RowSource> source = OpenInput(input, inputName, plan.Read, metadata);
    PictureOutputs outputs(
        plan, output, KeptMetadata(metadata, source->Width(), source->Height(), plan.Metadata));
    NamedSink resultSink(*outputs.result->encoder, OutputName(output));
    std::optional<NamedSink> maskNamed;
    std::optional<DeferringSink> maskSink;
    if (outputs.mask) {
        maskNamed.emplace(*outputs.mask->encoder, plan.Mask->string());
        maskSink.emplace(*maskNamed);
    }
    KeepRows(plan.Keep, *source, inputName, resultSink, maskSink ? &*maskSink : nullptr, subject);
    outputs.Commit(maskSink ? &*maskSink : nullptr);
}

} // namespace tintavo::cli
