/*
 * Plans and runs a batch of per-input jobs. PlanBatch gives each input its output path in input
 * order. The first input to claim a path joins the work list; any later one gets a failure at
 * once. RunBatchPlan hands the work indices out through an atomic counter to worker threads and to
 * the calling thread. A mutex guards the failure slots and the finished count, and a condition
 * variable wakes the optional progress line.
 */
#include "BatchPlan.h"
#include "ProgressLine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace tintavo::cli {

// Example: inputs a/x.png and b/x.jpg with ".webp" into folder out both give out/x.webp, so input
// 1 fails and the work is {0}.
BatchPlan PlanBatch(const std::vector<fs::path>& inputs, const fs::path& folder,
                    const char* extension) {
    const std::size_t total = inputs.size();
    BatchPlan plan{
        std::vector<fs::path>(total), std::vector<std::optional<std::string>>(total), {}};
    std::set<fs::path> written;
    for (std::size_t i = 0; i < total; ++i) {
        const fs::path& input = inputs[i];
        plan.outputs[i] = folder / (input.stem().string() + extension);
        // Paths are compared after lexical normalising, so out/./x.webp equals out/x.webp; links
        // and letter case are not resolved.
        if (!written.insert(plan.outputs[i].lexically_normal()).second) {
            plan.failures[i] = input.string() + ": its result " + plan.outputs[i].string() +
                               " would replace that of an earlier input";
        } else {
            plan.work.push_back(i);
        }
    }
    return plan;
}

void RunBatchPlan(BatchPlan& plan, const std::function<void(std::size_t input)>& job,
                  std::ostream* progress, const std::atomic<bool>* stop) {
    const std::size_t total = plan.outputs.size();
    const std::vector<std::size_t>& work = plan.work;
    std::mutex mutex;
    std::condition_variable progressed;
    // Inputs that PlanBatch already failed count as finished, so with 5 inputs and one clash the
    // count starts at 1.
    std::size_t finished = total - work.size();
    std::atomic<std::size_t> next{0};
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    const auto runJobs = [&] {
        // fetch_add gives each work index to exactly one thread; the counter may run past the end,
        // which just ends the loop.
        for (std::size_t k = next.fetch_add(1); k < work.size(); k = next.fetch_add(1)) {
            if (stopped()) {
                break;
            }
            const std::size_t i = work[k];
            std::optional<std::string> failure;
            try {
                job(i);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // The job runs unlocked; only writing its outcome is locked, and a success writes an
            // empty failure.
            const std::lock_guard lock(mutex);
            plan.failures[i] = std::move(failure);
            ++finished;
            progressed.notify_all();
        }
    };
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const std::size_t threads = std::min<std::size_t>(cores, work.size());
    const auto started = std::chrono::steady_clock::now();
    {
        // With a progress line this thread keeps it while the workers run; without, it is one
        // of them.
        const std::size_t wanted = progress || threads == 0 ? threads : threads - 1;
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < wanted; ++t) {
            try {
                workers.emplace_back(runJobs);
            } catch (const std::system_error&) {
                // Whatever the missing threads would have run is taken by the started ones and by
                // this thread below.
                break; // fewer at once
            }
        }
        if (progress) {
            std::unique_lock lock(mutex);
            while (finished < total && !workers.empty() && !stopped()) {
                const auto elapsed = std::chrono::steady_clock::now() - started;
                *progress << "\r\033[K" << ProgressLine(finished, total, work.size(), elapsed)
                          << std::flush;
                // The timed wait redraws the elapsed time at least every half second even when no
                // job finishes.
                progressed.wait_for(lock, std::chrono::milliseconds(500));
            }
        }
        // The jthreads join when the block ends, so every job is done before the line is cleared.
        runJobs(); // what no worker has taken (all of it when none could start)
    }
    if (progress) {
        *progress << "\r\033[K" << std::flush;
    }
}

} // namespace tintavo::cli
