#pragma once

// The object region of the command line: the object model loaded once for a run, and the object
// under a picture's points. Kept apart from the keep paths, which take the object's coverage in
// the subject's place.

#include "CliOptions.h"

#include "engine/core/TBitmap32.h"
#include "engine/mask/ObjectModel.h"

#include <filesystem>

namespace tintavo::cli {

// Loads the object model the options need, once for the process, when they ask for the object
// region (else nothing, so that no other run pays for it): --object-model names its folder, else
// it is looked for from `programFolder`, the runtime beside the program too. Raises EngineError,
// one line naming the file, when it is not usable.
void LoadObjectModel(const CliOptions& options, const std::filesystem::path& programFolder);

// The object under options.Picks and not under options.Excludes (pixels of `picture`), each
// point a click on the one before, as the object's coverage of `picture`. Raises EngineError
// when no object model was loaded or it fails on the picture.
SubjectCoverage ObjectOf(const CliOptions& options, const TBitmap32& picture);

} // namespace tintavo::cli
