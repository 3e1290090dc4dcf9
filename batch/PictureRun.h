#pragma once

// One picture through the colour keep, from its file to its result: what tintavo-cli does for
// each input, and what the window's batch does for each picture, so that both write the same
// bytes.

#include "KeepPlan.h"

#include "engine/mask/SubjectModel.h"

#include <filesystem>
#include <optional>

namespace tintavo::cli {

// Reads `input` ("-": standard input), keeps what the plan asks for (the engine's KeepPicture)
// and writes the result to `output` ("-": standard output) as the plan's Kind, and the mask to
// the plan's Mask when given (the single form), the rows streaming from the decoder to the
// encoders. Each output appears whole or not at all. Raises FileError (Sinks.h) naming the file
// that failed, and PickError (CliOptions.h), the input named, for a --pick point outside. `subject`
// is the model that
// --region subject runs (LoadSubjectModel), loaded once for every picture of a batch.
void KeepPicture(const KeepPlan& plan, const std::filesystem::path& input,
                 const std::filesystem::path& output, const SubjectModel* subject = nullptr);

} // namespace tintavo::cli
