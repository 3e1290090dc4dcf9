#pragma once

// The colour keep with a selection beyond the written render (engine/selection/Selection.h):
// another colour model, several colours, picked colours, a soft edge, another grey or strength.

#include "CliOptions.h"

#include "engine/formats/RowSink.h"
#include "engine/mask/SubjectModel.h"
#include "engine/stream/PictureStream.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tintavo::cli {

// What KeepSelected holds per pixel beside the stream: nothing for a hard edge; with --pick the
// rows down to the lowest point, read ahead (at most the whole picture); the picture and its
// mask with a soft edge, a region or the filter, which need the whole mask before any row is
// known; and for a refined edge its window of rows (the whole picture at the largest radii).
std::uint64_t SelectionHeldBytesPerPixel(const CliOptions& options);

// True when KeepSelected's mask holds coverage (an 8-bit grey) rather than black and white.
bool HasSoftMask(const CliOptions& options);

// The subject model the options need, loaded: null unless they ask for the Subject region, so
// that no other run pays for it. --subject-model names it, else it is looked for from
// `programFolder` (FindSubjectModel). Raises EngineError naming the file when it is not usable.
// A run loads it once and serves every picture with it.
std::unique_ptr<SubjectModel> LoadSubjectModel(const CliOptions& options,
                                               const std::filesystem::path& programFolder);

// Renders the source's picture with SelectionOf(options, the colours at options.Picks): the
// rendered rows to `render`, the mask's rows to `mask` when given. The Subject region runs
// `subject` on the picture. Raises PickError for a point outside the picture before any row is
// written, EngineError when the picture cannot be decoded, the Subject region has no model or
// the model fails on the picture, and what a sink raises.
void KeepSelected(RowSource& source, const CliOptions& options, RowSink& render, RowSink* mask,
                  const SubjectModel* subject = nullptr);

} // namespace tintavo::cli
