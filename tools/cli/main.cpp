// tintavo-cli: the colour-keep engine applied to picture files, for batches and scripts.

#include "BatchPlan.h"
#include "CliOptions.h"
#include "FileNames.h"
#include "KeepPlan.h"
#include "OutputFile.h"
#include "PictureRun.h"

#include "engine/core/EngineError.h"
#include "engine/formats/ExportOptions.h"
#include "platform/ProgramPath.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tintavo::cli {
namespace {

constexpr const char* Program = "tintavo-cli";

// One line whatever it holds: a script reads one error a line.
void PrintError(const std::string& message) {
    std::cerr << Program << ": " << OneLine(message) << '\n';
}

// The libraries' own lines stay off the terminal: libjxl, as Debian builds it, prints each step
// of a failed decode to C's stderr, with no way to turn it off, before the tool says what failed
// in one line. The tool's own lines go through std::cerr, which keeps the stream it was made on,
// so C's stderr is pointed at /dev/null for the libraries alone. Done before any thread starts.
void QuietLibraries() {
    if (std::FILE* nowhere = std::fopen("/dev/null", "we")) {
        stderr = nowhere;
    }
}

int RunSingle(const KeepPlan& plan, const SubjectModel* subject) {
    try {
        KeepPicture(plan, plan.Inputs.front(), *plan.Output, subject);
    } catch (const PickError& error) {
        // Like a value out of range, only known once the picture is read.
        PrintError(error.what());
        return 2;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return 1;
    }
    return 0;
}

// Prints every failure in input order, then how many there were; the batch's status.
int ReportFailures(const std::vector<std::optional<std::string>>& failures) {
    std::size_t failed = 0;
    for (const std::optional<std::string>& failure : failures) {
        if (failure) {
            PrintError(*failure);
            ++failed;
        }
    }
    if (failed > 0) {
        PrintError(std::to_string(failed) + " of " + std::to_string(failures.size()) +
                   " pictures failed");
        return 1;
    }
    return 0;
}

int RunBatch(const KeepPlan& keep, const SubjectModel* subject) {
    const fs::path& folder = *keep.OutDir;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        PrintError(folder.string() + ": no such folder");
        return 1;
    }
    BatchPlan plan = PlanBatch(keep.Inputs, folder, ExportExtensions(keep.Kind).front());
    // Like -o naming the input: refused before any picture is written.
    const InputFiles inputs(keep.Inputs);
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        if (const auto input = inputs.Under(plan.outputs[i])) {
            PrintError(keep.Inputs[i].string() + ": its result " + plan.outputs[i].string() +
                       " names the input " + input->string() + "; nothing is written");
            return 2;
        }
    }
    // Several pictures at once, each through its own stream.
    RunBatchPlan(
        plan, [&](std::size_t i) { KeepPicture(keep, keep.Inputs[i], plan.outputs[i], subject); },
        isatty(STDERR_FILENO) != 0 ? &std::cerr : nullptr);
    return ReportFailures(plan.failures);
}

int Run(int argc, char** argv) {
    CliOptions options;
    try {
        options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        // A recipe's misspelt key, read before the fault, is often its cause.
        for (const std::string& warning : error.Warnings()) {
            PrintError("warning: " + warning);
        }
        // One line, the way to the help included, so scripts can show it as it is.
        PrintError(std::string(error.what()) + " (see '" + Program + " --help')");
        return 2;
    }
    for (const std::string& warning : options.Warnings) {
        PrintError("warning: " + warning);
    }
    if (options.Help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.Version) {
        std::cout << Program << ' ' << TINTAVO_VERSION << '\n';
        return 0;
    }
    // The options are read once into the plan; nothing after this asks them again.
    KeepPlan plan = PlanOf(options);
    // Loaded once, before anything is written, and shared by every picture of a batch.
    std::unique_ptr<SubjectModel> subject;
    std::unique_ptr<const ObjectModel> object;
    try {
        const fs::path programFolder = fs::path(platform::ProgramFilePath()).parent_path();
        subject = LoadSubjectModel(plan, programFolder);
        if (subject != nullptr && !subject->Warning().empty()) {
            PrintError("warning: " + subject->Warning());
        }
        object = LoadObjectModel(plan, programFolder);
    } catch (const std::exception& error) {
        PrintError(error.what());
        return 1;
    }
    PrepareOutputSignals();
    return plan.Output ? RunSingle(plan, subject.get()) : RunBatch(plan, subject.get());
}

} // namespace
} // namespace tintavo::cli

int main(int argc, char** argv) {
    tintavo::cli::QuietLibraries();
    return tintavo::cli::Run(argc, argv);
}
