#pragma once

// One run of the colour keep, read once from the options: what to read, what to write and the
// selection in the engine's own description (engine/keep/KeepPicture.h). What follows it (a
// picture's run, the engine's keep) asks the plan, never the options.

#include "CliOptions.h"

#include "engine/formats/ExifExport.h"
#include "engine/formats/PictureReader.h"
#include "engine/keep/KeepPicture.h"
#include "engine/mask/SubjectModel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tintavo::cli {

struct KeepPlan {
    // What to read: the inputs, upright by their orientation unless --no-auto-orient, with the
    // memory the keep holds per pixel and the largest side the outputs can hold, so that a
    // picture that cannot be kept fails before any pixel is decoded.
    std::vector<std::filesystem::path> Inputs;
    PictureReadOptions Read;

    // What to write: the result (-o, single form) or the folder of the results (--out-dir), as
    // Kind; the mask as MaskKind (single form only).
    std::optional<std::filesystem::path> Output;
    std::optional<std::filesystem::path> OutDir;
    OutputKind Kind = OutputKind::Jpeg;
    std::optional<std::filesystem::path> Mask;
    OutputKind MaskKind = OutputKind::Png;
    bool SoftMask = false; // the mask holds coverage: a PNG mask is 8-bit grey, not 1-bit
    int Quality = 90;
    bool Lossless = false;
    MetadataRule Metadata;

    // What to keep, and the model the Subject region runs when another than the shipped one;
    // the object model's folder likewise (Keep.ObjectFinder is set once it is loaded).
    KeepRequest Keep;
    std::optional<std::filesystem::path> SubjectModel;
    std::optional<std::filesystem::path> ObjectModelFolder;
};

// The plan of options that ParseArguments has checked.
KeepPlan PlanOf(const CliOptions& options);

// The subject model the plan needs, loaded: null unless it asks for the Subject region, so that
// no other run pays for it. The plan's model, else the one looked for from `programFolder`
// (FindSubjectModel). Raises EngineError naming the file when it is not usable. A run loads it
// once and serves every picture with it.
std::unique_ptr<SubjectModel> LoadSubjectModel(const KeepPlan& plan,
                                               const std::filesystem::path& programFolder);

// The object model the plan needs, loaded, and set as the plan's Keep.ObjectFinder: null unless
// it asks for the object region, so that no other run pays for it (nor maps the runtime). The
// plan's folder, else the one looked for from `programFolder` (FindObjectModel), with the
// runtime beside the program (FindObjectRuntime). Raises EngineError, one line naming the file,
// when it is not usable. The model must outlive every keep of the plan.
std::unique_ptr<const ObjectModel> LoadObjectModel(KeepPlan& plan,
                                                   const std::filesystem::path& programFolder);

} // namespace tintavo::cli
