/*
 * Turns options that ParseArguments has checked into a KeepPlan, and loads the models that plan
 * needs. PlanOf must come first, because both loaders read the plan it returns. LoadObjectModel
 * also writes the loaded model's address back into the plan's Keep, so no keep of that plan may
 * run after the returned model is destroyed.
 */
#include "KeepPlan.h"

#include <algorithm>
#include <cstdint>

namespace tintavo::cli {

KeepPlan PlanOf(const CliOptions& options) {
    KeepPlan plan;
    plan.Inputs = options.Inputs;
    plan.Output = options.Output;
    plan.OutDir = options.OutDir;
    // A named result takes its type from ResultKind; without -o (the batch form) only --format
    // decides, and JPEG is used when it is absent.
    plan.Kind = options.Output ? ResultKind(options, *options.Output)
                               : options.Format.value_or(OutputKind::Jpeg);
    plan.Mask = options.Mask;
    if (options.Mask) {
        plan.MaskKind = OutputKindOf(*options.Mask);
    }
    plan.Quality = options.Quality;
    plan.Lossless = options.Lossless;
    plan.Metadata = {options.KeepMetadata, options.StripGps};
    plan.Keep = {options.Selection,    options.Picks,    options.PickSize, options.Filter,
                 options.ObjectRegion, options.Excludes, nullptr};
    plan.SoftMask = KeepsSoftMask(plan.Keep);
    plan.Read.AutoOrient = options.AutoOrient;
    plan.Read.HeldBytesPerPixel = HeldBytesPerPixel(plan.Keep);
    plan.Read.MaxSide = ExportMaxSide(plan.Kind);
    // The read limit is the smaller of the two largest sides, so a picture too large for either
    // the result or the mask fails before any pixel is decoded.
    if (plan.Mask) {
        plan.Read.MaxSide = std::min<std::int64_t>(plan.Read.MaxSide, ExportMaxSide(plan.MaskKind));
    }
    plan.SubjectModel = options.SubjectModel;
    plan.ObjectModelFolder = options.ObjectModelFolder;
    return plan;
}

std::unique_ptr<SubjectModel> LoadSubjectModel(const KeepPlan& plan,
                                               const std::filesystem::path& programFolder) {
    // When the object region is asked for, no subject model is loaded.
    if (plan.Keep.Selection.Regions.Mode != RegionMode::Subject || plan.Keep.Object) {
        return nullptr;
    }
    // The model installed with the program is checked against the one it ships; another one
    // named on purpose is not.
    return std::make_unique<SubjectModel>(
        plan.SubjectModel.value_or(FindSubjectModel(programFolder)), !plan.SubjectModel);
}

std::unique_ptr<const ObjectModel> LoadObjectModel(KeepPlan& plan,
                                                   const std::filesystem::path& programFolder) {
    if (!plan.Keep.Object) {
        return nullptr;
    }
    auto model = std::make_unique<const ObjectModel>(
        plan.ObjectModelFolder.value_or(FindObjectModel(programFolder)),
        FindObjectRuntime(programFolder));
    // The plan only borrows this pointer; the returned unique_ptr owns the model.
    plan.Keep.ObjectFinder = model.get();
    return model;
}

} // namespace tintavo::cli
