/*
 * Checks batch planning and running. PlanBatch gives each input an output in the folder, named by
 * its stem plus the new extension. It lists the indexes to run in `work` and fills `failures` at
 * once for any input whose output repeats an earlier one. RunBatchPlan must then get that same
 * plan: it calls the job for each work index and stores a thrown message in that input's slot of
 * `failures`. When given a stream, it also draws a progress line and clears it at the end.
 */
#include "BatchPlan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tintavo::cli {
namespace {

namespace fs = std::filesystem;

using Failures = std::vector<std::optional<std::string>>;

TEST(BatchPlan, OneResultPerInputInTheFolderAndInputOrder) {
    const BatchPlan plan = PlanBatch({"a/one.png", "two.tif", "b/three.jpeg"}, "out", ".webp");
    EXPECT_EQ(plan.outputs,
              (std::vector<fs::path>{"out/one.webp", "out/two.webp", "out/three.webp"}));
    EXPECT_EQ(plan.work, (std::vector<std::size_t>{0, 1, 2}));
    // Three empty optionals: no input failed during planning.
    EXPECT_EQ(plan.failures, Failures(3));

    const BatchPlan none = PlanBatch({}, "out", ".jpg");
    EXPECT_TRUE(none.outputs.empty() && none.failures.empty() && none.work.empty());
}

TEST(BatchPlan, AnInputWhoseResultWouldReplaceAnEarlierOneFailsAtOnce) {
    // The same stem from two folders or two types, and the same input twice.
    const BatchPlan plan =
        PlanBatch({"a/x.png", "b/x.jpg", "y.png", "x.tif", "y.png"}, "out", ".jpg");
    // Only inputs 0 and 2 claim new outputs, out/x.jpg and out/y.jpg. Inputs 1 and 3 repeat x's
    // stem and input 4 repeats y.png.
    EXPECT_EQ(plan.work, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(plan.failures,
              (Failures{std::nullopt,
                        "b/x.jpg: its result out/x.jpg would replace that of an "
                        "earlier input",
                        std::nullopt,
                        "x.tif: its result out/x.jpg would replace that of an earlier input",
                        "y.png: its result out/y.jpg would replace that of an earlier input"}));
    // The first input keeps its result, whichever came first.
    EXPECT_EQ(plan.outputs[0], fs::path("out/x.jpg"));
}

// Runs a plan of `inputs` whose job fails for "bad" inputs; how often each input ran.
std::vector<int> RunCounted(BatchPlan& plan, const std::vector<fs::path>& inputs,
                            std::ostream* progress) {
    // The counters are atomic so that each count stays exact even if jobs run concurrently.
    std::vector<std::atomic<int>> runs(inputs.size());
    RunBatchPlan(
        plan,
        [&](std::size_t i) {
            ++runs[i];
            if (inputs[i].stem().string().starts_with("bad")) {
                throw std::runtime_error(inputs[i].string() + ": cannot read");
            }
        },
        progress);
    // The atomic counters are copied out as plain ints.
    return {runs.begin(), runs.end()};
}

TEST(BatchPlan, RunsEachInputOfTheWorkOnceAndKeepsItsFailureInPlace) {
    std::vector<fs::path> inputs;
    for (int i = 0; i < 40; ++i) {
        // i % 7 == 3 marks inputs 3, 10, 17, 24, 31 and 38 as bad.
        inputs.emplace_back((i % 7 == 3 ? "bad" : "p") + std::to_string(i) + ".png");
    }
    inputs.emplace_back("p1.tif"); // replaces p1's result: never run
    BatchPlan plan = PlanBatch(inputs, "out", ".png");
    const std::vector<int> runs = RunCounted(plan, inputs, nullptr);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Input 40, p1.tif, maps to out/p1.png like p1.png, so it runs zero times while the 40
        // before it run once each.
        EXPECT_EQ(runs[i], i + 1 < inputs.size() ? 1 : 0) << inputs[i];
        if (i % 7 == 3 && i < 40) {
            EXPECT_EQ(plan.failures[i], inputs[i].string() + ": cannot read");
        } else if (i < 40) {
            EXPECT_FALSE(plan.failures[i]) << inputs[i];
        }
    }
    // The last input's failure comes from planning, not from running.
    EXPECT_TRUE(plan.failures.back());
}

TEST(BatchPlan, OnATerminalTheProgressLineIsRedrawnInPlaceAndClearedAtTheEnd) {
    // A carriage return followed by the terminal sequence that erases to the end of the line.
    const std::string erase = "\r\033[K";
    // a.jpg repeats a.png's output and fails at planning, while bad.png fails when its job throws.
    const std::vector<fs::path> inputs{"a.png", "bad.png", "a.jpg", "c.png"};
    BatchPlan plan = PlanBatch(inputs, "out", ".png");
    std::ostringstream terminal;
    RunCounted(plan, inputs, &terminal);
    const std::string drawn = terminal.str();
    ASSERT_TRUE(drawn.ends_with(erase));
    // Every line drawn replaces the one before, and counts the input that failed before the
    // run as finished.
    for (std::size_t at = 0; at + erase.size() < drawn.size();) {
        ASSERT_EQ(drawn.compare(at, erase.size(), erase), 0) << drawn;
        const std::size_t next = drawn.find(erase, at + erase.size());
        const std::string line = drawn.substr(at + erase.size(), next - at - erase.size());
        // Only counts 1 to 3 of 4 may appear, since the planning failure already counts as
        // finished.
        EXPECT_TRUE(line.starts_with("[1/4] ") || line.starts_with("[2/4] ") ||
                    line.starts_with("[3/4] "))
            << line;
        at = next;
    }
    EXPECT_TRUE(plan.failures[1] && plan.failures[2]);

    // Nothing to run: only the clearing.
    BatchPlan none = PlanBatch({}, "out", ".png");
    std::ostringstream empty;
    RunCounted(none, {}, &empty);
    // A plan with no inputs still writes the clearing sequence once.
    EXPECT_EQ(empty.str(), erase);
}

} // namespace
} // namespace tintavo::cli
