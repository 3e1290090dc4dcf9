#pragma once

#include "engine/formats/ExportOptions.h"
#include "engine/keep/KeepPicture.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/mask/RegionFilter.h"
#include "engine/render/RenderPass.h"
#include "engine/selection/Selection.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::cli {

// A command line that cannot be run; the text is the one-line reason.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    UsageError(const std::string& what, std::vector<std::string> warnings)
        : std::runtime_error(what),
          warnings_(std::make_shared<const std::vector<std::string>>(std::move(warnings))) {}

    // The warnings of a recipe read before the fault was found (CliOptions::Warnings), to be
    // shown before the reason: a misspelt key is often the fault's cause.
    const std::vector<std::string>& Warnings() const {
        static const std::vector<std::string> none;
        return warnings_ ? *warnings_ : none;
    }

private:
    std::shared_ptr<const std::vector<std::string>> warnings_; // shared: copies cannot throw
};

// The type of a picture written: JPEG, PNG, WebP, AVIF, JPEG XL or TIFF.
using OutputKind = ExportType;

// A pixel of the input picture, as read (turned upright unless --no-auto-orient), and the size
// of a picture in pixels: the engine's own (engine/selection/PickedPixel.h), so that the plan
// hands them on as they are.
using PickPoint = tintavo::PickedPoint;
using PictureSize = tintavo::PickedOn;

struct CliOptions {
    bool Help = false;
    bool Version = false;
    bool Filter = false;
    int Quality = 90;      // of every lossy result (and JPEG mask): the window's export by default
    bool Lossless = false; // a WebP or JPEG XL result keeps the exact pixels
    bool KeepMetadata = false;        // the input's EXIF, XMP and ICC profile into the result
    bool StripGps = false;            // with KeepMetadata: the location stays behind
    bool AutoOrient = true;           // read a JPEG upright by its EXIF orientation
    std::optional<OutputKind> Format; // --format: for standard output and --out-dir
    std::optional<std::filesystem::path> Mask;   // single form only
    std::optional<std::filesystem::path> Output; // single form
    std::optional<std::filesystem::path> OutDir; // batch form
    std::vector<std::filesystem::path> Inputs;

    // The selection (engine/selection/Selection.h): every --cc in order (none until one is given:
    // the union is kept), --thresholds as its box, the model's tolerances, the soft edge, the grey,
    // --region and --near, the refined edge. The --pick points become its seeds and add their
    // colours once the picture is read (the plan's KeepRequest, KeepPlan.h).
    SelectionOptions Selection = WithoutColours();
    std::vector<PickPoint> Picks; // --pick: the colours of these pixels are kept too
    // --subject-model: the model the Subject region runs, instead of the one shipped.
    std::optional<std::filesystem::path> SubjectModel;
    // --pick-size: the picture the picks were chosen on; on another size they are scaled.
    std::optional<PictureSize> PickSize;
    // --region object: the Subject region with the object under the --pick points (and not
    // under the --exclude ones) in the subject's place, found by the object model; the picks
    // are then no seeds.
    bool ObjectRegion = false;
    std::vector<PickPoint> Excludes;                        // --exclude: points off the object
    std::optional<std::filesystem::path> ObjectModelFolder; // --object-model: its two files

    std::optional<std::filesystem::path> Recipe; // --recipe: the options kept in a file
    // What a recipe held that this version does not know, a line each, for standard error.
    std::vector<std::string> Warnings;
};

// A --pick point that lies outside the picture read, or outside --pick-size's picture. The text
// names the point and the picture's size, not the file.
class PickError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The --pick points on a picture of this size: as given, or scaled from --pick-size's picture
// to this one (a point keeps its place relative to the picture's sides), each a pixel of it
// (engine/selection/PickedPixel.h). Raises PickError for the first point outside.
std::vector<PickPoint> PicksOn(const CliOptions& options, std::int32_t width, std::int32_t height);

// What a PickError says of a point outside: "--pick X,Y lies outside the picture (W x H)" (or
// "--exclude X,Y" for a point off the object), or "the --pick-size picture" for a point outside
// the picture it was picked on.
std::string PickErrorText(const PickOutside& outside);

// The picture type an output name asks for: .jpg and .jpeg give the export's JPEG, .png a
// lossless PNG, .webp, .avif, .jxl, .tif and .tiff theirs (letter case ignored). Anything else
// is a UsageError naming the file.
OutputKind OutputKindOf(const std::filesystem::path& path);

// The type of the result written to `output` (-o): --format for standard output ("-", JPEG
// when not given), else the name's.
OutputKind ResultKind(const CliOptions& options, const std::filesystem::path& output);

// Reads the arguments (without the program name). Raises UsageError for anything missing,
// repeated, out of range or unknown. With --recipe FILE, the file's options join those given,
// an option given on the command line winning over the file's (Recipe.h has the file's form).
// A fault of the recipe's (a value, or options that do not fit together, one of them the
// recipe's) is named by the file and the line; something missing that the recipe could have
// given, by the file. The error carries the recipe's warnings found before it.
CliOptions ParseArguments(const std::vector<std::string>& args);

// The options of a recipe file alone, with the checks of the selection and the result that the
// command line gets (no inputs or outputs: the caller gives those). Unknown keys become
// Warnings. Raises UsageError, its text starting with the file's name (and the line's), carrying
// the warnings found before it.
CliOptions ReadRecipe(const std::filesystem::path& file);

// The usage text printed by --help.
std::string UsageText();

} // namespace tintavo::cli
