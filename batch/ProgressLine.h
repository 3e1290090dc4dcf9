#pragma once

// The line a batch keeps on a terminal while it runs.

#include <chrono>
#include <cstddef>
#include <string>

namespace tintavo::cli {

// A span as "m:ss", or "h:mm:ss" from an hour on; whole seconds, rounded down.
std::string Clock(std::chrono::steady_clock::duration span);

// "[finished/total] elapsed", with ", about m:ss left" once some of the work is done. Of the
// `total` inputs only `work` are run (the others failed before); `finished` counts both, so
// the time left is estimated from the run ones alone.
std::string ProgressLine(std::size_t finished, std::size_t total, std::size_t work,
                         std::chrono::steady_clock::duration elapsed);

} // namespace tintavo::cli
