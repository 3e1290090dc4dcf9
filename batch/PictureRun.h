#pragma once

// One picture through the colour keep, from its file to its result: what tintavo-cli does for
// each input, and what the window's batch does for each picture, so that both write the same
// bytes.

#include "CliOptions.h"

#include "engine/mask/SubjectModel.h"

#include <filesystem>
#include <optional>

namespace tintavo::cli {

// Reads `input` ("-": standard input), keeps the colours the options ask for (the filter too)
// and writes the result to `output` ("-": standard output) as `kind`, and the mask to
// `maskOutput` when given, the rows streaming from the decoder to the encoders. Each output
// appears whole or not at all. Raises FileError (Sinks.h) naming the file that failed, and
// PickError (CliOptions.h) for a --pick point outside the picture. `subject` is the model
// that --region subject runs (LoadSubjectModel), loaded once for every picture of a batch.
void KeepPicture(const CliOptions& options, const std::filesystem::path& input,
                 const std::filesystem::path& output, OutputKind kind,
                 const std::optional<std::filesystem::path>& maskOutput,
                 const SubjectModel* subject = nullptr);

} // namespace tintavo::cli
