#pragma once

// A recipe: tintavo-cli's long options kept in a text file, so that a selection tuned once
// (in the window, say) is applied to many pictures. One "key = value" a line, the key a long
// option without its dashes ("cc = 200,60,40", "filter = true"); a repeatable option takes a
// line each time; "#" starts a comment (at a line's start, or after a space where a value has
// begun); "[selection]" and "[export]" lines only group the keys; UTF-8 text. The options
// themselves are read by the command line's own parser (CliOptions.h: ParseArguments,
// ReadRecipe), with its names, checks and messages.

#include "CliOptions.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tintavo::cli {

// The first line of the recipes the program writes.
inline constexpr const char* RecipeFirstLine = "# tintavo recipe 1";

// The largest recipe read: a recipe is a few dozen lines, and anything far larger is another
// file given by mistake.
inline constexpr std::size_t MaxRecipeBytes = 1 << 20;

// A recipe's text as a message shows it: whole up to MaxShownBytes, else its start and "...",
// since a line may be a megabyte long.
inline constexpr std::size_t MaxShownBytes = 40;
std::string ShownText(std::string_view text);

// One "key = value" line of a recipe.
struct RecipeEntry {
    std::string Key;
    std::string Value;
    std::size_t Line = 0; // from 1
};

// The entries of a recipe's text, in order. Raises UsageError "NAME: ..." for text that is not
// UTF-8 (or holds a NUL), "NAME:LINE: ..." for a line that is no "key = value", comment or
// section; `name` is the file's, for the messages.
std::vector<RecipeEntry> RecipeEntriesOf(std::string_view text, const std::string& name);

// The entries of a recipe file. Raises UsageError naming the file when it is missing,
// unreadable, no regular file (a FIFO or a device is refused, never waited on), larger than
// MaxRecipeBytes or not a recipe's text.
std::vector<RecipeEntry> ReadRecipeEntries(const std::filesystem::path& file);

// The recipe of these options: the first line, then the selection (its colours, the model and
// the model's tolerances, the soft edge, grey and strength, the filter, the region, its subject
// model and its picks, the refined edge) and the export (type, quality or lossless, metadata,
// the orientation ignored). Inputs and outputs are the command line's and are not written. Read
// back by ReadRecipe, it gives these options again. Raises UsageError for a subject model's name
// a recipe line cannot hold.
std::string RecipeText(const CliOptions& options);

} // namespace tintavo::cli
