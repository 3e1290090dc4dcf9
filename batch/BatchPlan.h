#pragma once

// A batch: which result goes where, and the run of the work, several pictures at once.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tintavo::cli {

// Which result goes where, decided in input order before anything runs: an input whose result
// would replace an earlier one's fails at once, the others are the work.
struct BatchPlan {
    std::vector<std::filesystem::path> outputs; // per input: the folder, its stem, `extension`
    std::vector<std::optional<std::string>> failures; // per input, in input order
    std::vector<std::size_t> work;                    // the inputs to run, in input order
};

BatchPlan PlanBatch(const std::vector<std::filesystem::path>& inputs,
                    const std::filesystem::path& folder, const char* extension);

// Runs `job` on every input of the plan's work, one per core, each job's exception becoming
// that input's failure. With `progress` (a terminal), this thread keeps the progress line
// there while the workers run and clears it at the end. Once `stop` is set no job starts; those
// under way finish.
void RunBatchPlan(BatchPlan& plan, const std::function<void(std::size_t input)>& job,
                  std::ostream* progress, const std::atomic<bool>* stop = nullptr);

} // namespace tintavo::cli
