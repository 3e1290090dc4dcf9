#pragma once

// One entry to every export type: an encoder that takes rows as they come, and the whole-file
// write the window's Save uses.

#include "engine/core/TBitmap32.h"
#include "engine/formats/ExportOptions.h"
#include "engine/formats/RowSink.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tintavo {

// The encoder of the settings' type writing to `file` (engine/JpegWriter's for JPEG, with the
// quality and metadata). Raises EngineError for a quality outside 1..100.
std::unique_ptr<RowSink> MakeExportEncoder(std::FILE* file, const ExportOptions& settings);

// Writes the picture to the file as the settings ask. With the default settings (JPEG, quality
// 90, no metadata) this is WriteJpegFile, byte for byte. Raises EngineError when encoding fails
// or the file cannot be created or written, naming the file; the file may then hold part of
// the picture, so the caller writes to a file it can throw away.
void WriteExportFile(const TBitmap32& picture, const std::filesystem::path& path,
                     const ExportOptions& settings);

} // namespace tintavo
