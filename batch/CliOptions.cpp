#include "CliOptions.h"
#include "FileNames.h"
#include "OptionValues.h"
#include "Recipe.h"

#include "engine/selection/PickedPixel.h"
#include "engine/selection/SelectionNames.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::cli {

namespace {

bool IsStandardStream(const std::filesystem::path& path) {
    return path == "-";
}

} // namespace

std::string PickErrorText(const PickOutside& outside) {
    return (outside.Excluded ? "--exclude " : "--pick ") + std::to_string(outside.Point.X) + "," +
           std::to_string(outside.Point.Y) + " lies outside " +
           (outside.OnAnother ? "the --pick-size picture (" : "the picture (") +
           std::to_string(outside.Size.Width) + " x " + std::to_string(outside.Size.Height) + ")";
}

std::vector<PickPoint> PicksOn(const CliOptions& options, std::int32_t width, std::int32_t height) {
    std::optional<PickedOn> pickedOn;
    if (options.PickSize) {
        pickedOn = PickedOn{options.PickSize->Width, options.PickSize->Height};
    }
    std::vector<PickPoint> picks;
    for (const PickPoint& pick : options.Picks) {
        try {
            const PickedPoint pixel = PixelOfPick({pick.X, pick.Y}, pickedOn, width, height);
            picks.push_back({pixel.X, pixel.Y});
        } catch (const PickOutside& outside) {
            throw PickError(PickErrorText(outside));
        }
    }
    return picks;
}

OutputKind ResultKind(const CliOptions& options, const std::filesystem::path& output) {
    if (IsStandardStream(output)) {
        return options.Format.value_or(OutputKind::Jpeg);
    }
    return OutputKindOf(output);
}

OutputKind OutputKindOf(const std::filesystem::path& path) {
    if (const auto type = ExportTypeOfExtension(path.extension().string())) {
        return *type;
    }
    throw UsageError(path.string() +
                     ": unknown output type (name it .jpg, .jpeg, .png, .webp, .avif, .jxl, .tif "
                     "or .tiff)");
}

namespace {

// What the parse has seen so far, beyond the options themselves.
struct ParseState {
    CliOptions options;
    bool haveCc = false;
    bool haveThresholds = false;
    bool haveQuality = false;
    // The options of one colour model each, by name, as given: checked against --model later.
    std::vector<std::pair<std::string, ColourModel>> modelOptions;
    bool haveModel = false;
    bool haveFeather = false;
    bool haveGrey = false;
    bool haveStrength = false;
    bool haveRegion = false;
    bool haveNear = false;
    bool haveEdgeRefine = false;
    // The options the command line gave, by their long names: a recipe's yield to them.
    std::set<std::string> onCommandLine;
    // The recipe read, and the line of each option it gave (the last, for a repeated one).
    std::string recipeName;
    std::map<std::string, std::size_t> recipeLines;

    bool HasModelOption(const std::string& name) const {
        return std::any_of(modelOptions.begin(), modelOptions.end(),
                           [&name](const auto& given) { return given.first == name; });
    }
};

// One option as given, "--name value" or "--name=value", and the way to its value.
class OptionArg {
public:
    OptionArg(const std::vector<std::string>& args, std::size_t& index)
        : args_(args), index_(index), name_(args[index]) {
        if (const std::size_t eq = name_.find('=');
            name_.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue_ = name_.substr(eq + 1);
            name_.resize(eq);
        }
    }

    const std::string& Name() const { return name_; }
    bool Is(const char* name) const { return name_ == name; }
    // A switch: the name alone, without "=value".
    bool IsSwitch(const char* name) const { return name_ == name && !inlineValue_; }

    std::string Value() {
        if (inlineValue_) {
            return *inlineValue_;
        }
        if (index_ + 1 >= args_.size()) {
            throw UsageError(name_ + " needs a value");
        }
        return args_[++index_];
    }

    void Once(bool seen) const {
        if (seen) {
            throw UsageError(name_ + " is given twice");
        }
    }

private:
    const std::vector<std::string>& args_;
    std::size_t& index_;
    std::string name_;
    std::optional<std::string> inlineValue_;
};

// The colours kept and the model that compares with them; false when the option is another's.
bool ParseColourOption(OptionArg& arg, ParseState& state) {
    CliOptions& options = state.options;
    if (arg.Is("--cc")) {
        options.Selection.Colours.push_back(ParseCentralColor(arg.Value()));
        state.haveCc = true;
    } else if (arg.Is("--thresholds")) {
        arg.Once(state.haveThresholds);
        options.Selection.Box = ParseThresholds(arg.Value());
        state.haveThresholds = true;
        state.modelOptions.emplace_back(arg.Name(), ColourModel::RgbBox);
    } else if (arg.Is("--pick")) {
        options.Picks.push_back(ParsePick(arg.Value()));
    } else if (arg.Is("--exclude")) {
        options.Excludes.push_back(ParsePoint(arg.Name(), arg.Value()));
    } else if (arg.Is("--pick-size")) {
        arg.Once(options.PickSize.has_value());
        options.PickSize = ParsePickSize(arg.Value());
    } else if (arg.Is("--model")) {
        arg.Once(state.haveModel);
        options.Selection.Model = ParseModel(arg.Value());
        state.haveModel = true;
    } else if (arg.Is("--hue-tolerance") || arg.Is("--chroma-floor")) {
        const bool tolerance = arg.Is("--hue-tolerance");
        arg.Once(state.HasModelOption(arg.Name()));
        (tolerance ? options.Selection.HueTolerance : options.Selection.ChromaFloor) =
            ParseRanged(arg.Name(), arg.Value(), 0, tolerance ? MaxHueTolerance : MaxChromaFloor);
        state.modelOptions.emplace_back(arg.Name(), ColourModel::Hue);
    } else if (arg.Is("--radius")) {
        arg.Once(state.HasModelOption(arg.Name()));
        options.Selection.PerceptualRadius =
            ParseRanged(arg.Name(), arg.Value(), 0, MaxPerceptualRadius);
        state.modelOptions.emplace_back(arg.Name(), ColourModel::Perceptual);
    } else {
        return false;
    }
    return true;
}

// How the pixels not kept are made and the mask cleaned; false when the option is another's.
bool ParseSelectionOption(OptionArg& arg, ParseState& state) {
    CliOptions& options = state.options;
    if (arg.Is("--feather")) {
        arg.Once(state.haveFeather);
        options.Selection.Feather = ParseRanged(arg.Name(), arg.Value(), 0, MaxFeather);
        state.haveFeather = true;
    } else if (arg.Is("--grey")) {
        arg.Once(state.haveGrey);
        options.Selection.Grey = ParseGrey(arg.Value());
        state.haveGrey = true;
    } else if (arg.Is("--strength")) {
        arg.Once(state.haveStrength);
        options.Selection.Strength = ParseRanged(arg.Name(), arg.Value(), 0, MaxStrength);
        state.haveStrength = true;
    } else if (arg.IsSwitch("--filter")) {
        options.Filter = true;
    } else if (arg.Is("--region")) {
        arg.Once(state.haveRegion);
        // The object takes the subject's place in the selection.
        const std::string region = arg.Value();
        options.ObjectRegion = region == "object";
        options.Selection.Regions.Mode =
            options.ObjectRegion ? RegionMode::Subject : ParseRegion(region);
        state.haveRegion = true;
    } else if (arg.Is("--near")) {
        arg.Once(state.haveNear);
        options.Selection.Regions.NearRadius =
            ParseRanged(arg.Name(), arg.Value(), 1, MaxNearRadius);
        state.haveNear = true;
    } else if (arg.Is("--subject-model")) {
        arg.Once(options.SubjectModel.has_value());
        options.SubjectModel = arg.Value();
    } else if (arg.Is("--object-model")) {
        arg.Once(options.ObjectModelFolder.has_value());
        options.ObjectModelFolder = arg.Value();
    } else if (arg.Is("--edge-refine")) {
        arg.Once(state.haveEdgeRefine);
        options.Selection.EdgeRefine = ParseRanged(arg.Name(), arg.Value(), 0, MaxEdgeRefine);
        state.haveEdgeRefine = true;
    } else {
        return false;
    }
    return true;
}

// Where and how the results are written; false when the option is another's.
bool ParseOutputOption(OptionArg& arg, ParseState& state) {
    CliOptions& options = state.options;
    if (arg.Is("--quality")) {
        arg.Once(state.haveQuality);
        options.Quality = ParseQuality(arg.Value());
        state.haveQuality = true;
    } else if (arg.Is("--format")) {
        arg.Once(options.Format.has_value());
        options.Format = ParseFormat(arg.Value());
    } else if (arg.IsSwitch("--keep-metadata")) {
        options.KeepMetadata = true;
    } else if (arg.IsSwitch("--strip-gps")) {
        options.StripGps = true;
    } else if (arg.IsSwitch("--lossless")) {
        options.Lossless = true;
    } else if (arg.IsSwitch("--no-auto-orient")) {
        options.AutoOrient = false;
    } else if (arg.Is("--mask")) {
        arg.Once(options.Mask.has_value());
        options.Mask = arg.Value();
    } else if (arg.Is("-o") || arg.Is("--output")) {
        arg.Once(options.Output.has_value());
        options.Output = arg.Value();
    } else if (arg.Is("--out-dir")) {
        arg.Once(options.OutDir.has_value());
        options.OutDir = arg.Value();
    } else if (arg.Is("--recipe")) {
        arg.Once(options.Recipe.has_value());
        options.Recipe = arg.Value();
    } else {
        return false;
    }
    return true;
}

void ParseOption(const std::vector<std::string>& args, std::size_t& i, ParseState& state) {
    OptionArg arg(args, i);
    state.onCommandLine.insert(arg.Is("-o") ? std::string("--output") : arg.Name());
    if (arg.Is("-h") || arg.Is("--help")) {
        state.options.Help = true;
    } else if (arg.Is("--version")) {
        state.options.Version = true;
    } else if (!ParseColourOption(arg, state) && !ParseSelectionOption(arg, state) &&
               !ParseOutputOption(arg, state)) {
        throw UsageError("unknown option " + args[i]);
    }
}

// The options that take no value: in a recipe "true" gives them and "false" leaves them out.
bool IsSwitch(const std::string& name) {
    return name == "--filter" || name == "--keep-metadata" || name == "--strip-gps" ||
           name == "--lossless" || name == "--no-auto-orient";
}

// The options that name what is read and written, or act at once: the command line's alone.
bool IsCommandLineOnly(const std::string& name) {
    return name == "--output" || name == "--out-dir" || name == "--mask" || name == "--recipe" ||
           name == "--help" || name == "--version";
}

// The model whose tolerance an option is, if it is one.
std::optional<ColourModel> ToleranceModel(const std::string& name) {
    if (name == "--thresholds") {
        return ColourModel::RgbBox;
    }
    if (name == "--hue-tolerance" || name == "--chroma-floor") {
        return ColourModel::Hue;
    }
    if (name == "--radius") {
        return ColourModel::Perceptual;
    }
    return std::nullopt;
}

// True when the command line gave an option that the recipe's entry yields to: the same
// option; for the recipe's type, a result named with its own; for lossless, a quality and the
// other way round; for a tolerance, another model; for --near, another region.
bool Overridden(const ParseState& state, const std::string& name) {
    const CliOptions& options = state.options;
    const auto given = [&state](const char* option) {
        return state.onCommandLine.count(option) > 0;
    };
    const auto model = ToleranceModel(name);
    return state.onCommandLine.count(name) > 0 ||
           (name == "--format" && options.Output && !IsStandardStream(*options.Output)) ||
           (name == "--lossless" && given("--quality")) ||
           (name == "--quality" && given("--lossless")) ||
           (model && given("--model") && *model != options.Selection.Model) ||
           (name == "--near" && given("--region") &&
            options.Selection.Regions.Mode != RegionMode::Near);
}

// One entry of a recipe, read by the command line's parser as "--key=value".
void ApplyRecipeEntry(const RecipeEntry& entry, const std::string& where, ParseState& state) {
    const std::string name = "--" + entry.Key;
    if (IsCommandLineOnly(name)) {
        throw UsageError(entry.Key + " belongs on the command line, not in a recipe");
    }
    if (Overridden(state, name)) {
        return;
    }
    // No file has a longer name: refused here, the value shown cut, rather than by the model's
    // loading, which names the file whole.
    if ((name == "--subject-model" || name == "--object-model") && entry.Value.size() >= PATH_MAX) {
        throw ValueError(entry.Key + " wants a file's name, shorter than " +
                             std::to_string(PATH_MAX) + " bytes",
                         entry.Value);
    }
    std::vector<std::string> args{name + "=" + entry.Value};
    if (IsSwitch(name)) {
        if (entry.Value != "true" && entry.Value != "false") {
            throw ValueError(entry.Key + " wants true or false", entry.Value);
        }
        if (entry.Value == "false") {
            return;
        }
        args.front() = name;
    }
    std::size_t index = 0;
    OptionArg arg(args, index);
    if (!ParseColourOption(arg, state) && !ParseSelectionOption(arg, state) &&
        !ParseOutputOption(arg, state)) {
        // Perhaps a newer version's: the rest of the recipe still works.
        state.options.Warnings.push_back(where + "unknown key '" + ShownText(entry.Key) +
                                         "' ignored");
        return;
    }
    state.recipeLines[name] = entry.Line;
}

// The recipe's entries, after the command line's options: an option given there wins.
void ApplyRecipe(const std::filesystem::path& file, ParseState& state) {
    state.recipeName = file.string();
    for (const RecipeEntry& entry : ReadRecipeEntries(file)) {
        const std::string where = file.string() + ":" + std::to_string(entry.Line) + ": ";
        try {
            ApplyRecipeEntry(entry, where, state);
        } catch (const ValueError& error) {
            throw UsageError(where + error.Shown());
        } catch (const UsageError& error) {
            throw UsageError(where + error.what());
        }
    }
}

// A fault of options together, and the options it is about by their long names, the first the
// likeliest cause: a recipe that gave one is named with its line. `missing`: something lacks
// that a recipe could have given, which names the recipe alone when it gave none of them.
class CheckError : public UsageError {
public:
    CheckError(const std::string& what, std::vector<std::string> about, bool missing = false)
        : UsageError(what),
          about_(std::make_shared<const std::vector<std::string>>(std::move(about))),
          missing_(missing) {}

    // Where in the recipe the fault lies, "FILE:LINE: " or "FILE: "; empty when it is the
    // command line's alone. `recipeAlone`: no command line took part.
    std::string Place(const ParseState& state, bool recipeAlone) const {
        if (state.recipeName.empty()) {
            return {};
        }
        for (const std::string& option : *about_) {
            if (const auto line = state.recipeLines.find(option); line != state.recipeLines.end()) {
                return state.recipeName + ":" + std::to_string(line->second) + ": ";
            }
        }
        return missing_ || recipeAlone ? state.recipeName + ": " : std::string();
    }

private:
    std::shared_ptr<const std::vector<std::string>> about_; // shared: copies cannot throw
    bool missing_;
};

// The object region's own options: its points and model, and only with it.
void CheckObjectOptions(const CliOptions& options) {
    if (options.ObjectRegion) {
        if (options.Picks.empty()) {
            throw CheckError("--region object needs --pick X,Y", {"--region"}, true);
        }
        return;
    }
    if (options.ObjectModelFolder) {
        throw CheckError("--object-model is for --region object", {"--object-model", "--region"});
    }
    if (!options.Excludes.empty()) {
        throw CheckError("--exclude is for --region object", {"--exclude", "--region"});
    }
}

// The colours to keep are given, and every tolerance belongs to the model chosen.
void CheckSelection(const ParseState& state) {
    const CliOptions& options = state.options;
    if (!state.haveCc && options.Picks.empty()) {
        throw CheckError("--cc R,G,B is missing", {}, true);
    }
    // A tolerance of another model would do nothing: more likely a slip than meant.
    for (const auto& [name, model] : state.modelOptions) {
        if (model != options.Selection.Model) {
            throw CheckError(name + " is for --model " + std::string(ColourModelName(model)) +
                                 ", not --model " +
                                 std::string(ColourModelName(options.Selection.Model)),
                             {name, "--model"});
        }
    }
    if (!state.haveThresholds && options.Selection.Model == ColourModel::RgbBox) {
        throw CheckError("--thresholds is missing", {}, true);
    }
    if (state.haveNear && options.Selection.Regions.Mode != RegionMode::Near) {
        throw CheckError("--near is for --region near", {"--near", "--region"});
    }
    if (options.Selection.Regions.Mode == RegionMode::Near && !state.haveNear) {
        throw CheckError("--region near needs --near PX", {"--region"}, true);
    }
    const RegionMode region = options.Selection.Regions.Mode;
    CheckObjectOptions(options);
    if (options.SubjectModel && (region != RegionMode::Subject || options.ObjectRegion)) {
        throw CheckError("--subject-model is for --region subject",
                         {"--subject-model", "--region"});
    }
    // The subject needs no point: without one every subject keeps its colour.
    if (region != RegionMode::All && region != RegionMode::Subject && options.Picks.empty()) {
        throw CheckError(std::string("--region ") +
                             std::string(RegionModeName(options.Selection.Regions.Mode)) +
                             " needs --pick X,Y",
                         {"--region"}, true);
    }
}

// An output that names the input would destroy the very picture it is made from.
void RefuseOverInput(const CliOptions& options, const char* option,
                     const std::filesystem::path& output) {
    if (const auto input = InputFiles(options.Inputs).Under(output)) {
        throw UsageError(std::string(option) + ' ' + output.string() + " names the input " +
                         input->string() + "; nothing is written over it");
    }
}

// The inputs and outputs fit together: one -o for one input, or a folder for files.
void CheckOutputs(const CliOptions& options) {
    if (options.Output.has_value() == options.OutDir.has_value()) {
        throw UsageError("give either -o OUTPUT (one input) or --out-dir DIR");
    }
    if (options.Inputs.empty()) {
        throw UsageError("no input picture given");
    }
    if (options.Output) {
        if (options.Inputs.size() != 1) {
            throw UsageError("-o takes exactly one input; use --out-dir for several");
        }
        if (!IsStandardStream(*options.Output) && options.Format &&
            *options.Format != OutputKindOf(*options.Output)) {
            throw UsageError("--format does not match the name " + options.Output->string());
        }
        ResultKind(options, *options.Output);
        RefuseOverInput(options, "-o", *options.Output);
    } else {
        for (const std::filesystem::path& input : options.Inputs) {
            if (IsStandardStream(input)) {
                throw UsageError("standard input (-) works with -o only, not with --out-dir");
            }
        }
    }
}

// The result's options fit its type, and each other.
void CheckResultOptions(const ParseState& state) {
    const CliOptions& options = state.options;
    const OutputKind kind = options.Output ? ResultKind(options, *options.Output)
                                           : options.Format.value_or(OutputKind::Jpeg);
    if (options.Lossless && !HasLosslessMode(kind)) {
        throw CheckError(std::string("--lossless is for WebP, AVIF and JPEG XL results, not ") +
                             ExportTypeName(kind),
                         {"--lossless", "--format"});
    }
    if (options.Lossless && state.haveQuality) {
        throw CheckError("--quality does nothing with --lossless", {"--quality", "--lossless"});
    }
    if (options.StripGps && !options.KeepMetadata) {
        throw CheckError("--strip-gps works with --keep-metadata", {"--strip-gps"});
    }
}

void CheckMask(const CliOptions& options) {
    if (!options.Mask) {
        return;
    }
    if (options.OutDir) {
        throw UsageError("--mask works with a single input and -o");
    }
    if (IsStandardStream(*options.Mask)) {
        throw UsageError("--mask needs a file name; only -o can be standard output");
    }
    const OutputKind maskKind = OutputKindOf(*options.Mask);
    if (maskKind != OutputKind::Jpeg && maskKind != OutputKind::Png) {
        throw UsageError(options.Mask->string() + ": a mask is written as .png or .jpg");
    }
    if (options.Output && NameOneFile(*options.Mask, *options.Output)) {
        throw UsageError("--mask and -o name the same file");
    }
    RefuseOverInput(options, "--mask", *options.Mask);
}

} // namespace

CliOptions ParseArguments(const std::vector<std::string>& args) {
    ParseState state;
    bool onlyInputs = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
            state.options.Inputs.emplace_back(arg);
        } else if (arg == "--") {
            onlyInputs = true;
        } else {
            ParseOption(args, i, state);
        }
    }
    if (state.options.Help || state.options.Version) {
        return state.options;
    }
    try {
        if (state.options.Recipe) {
            ApplyRecipe(*state.options.Recipe, state);
        }
        try {
            CheckSelection(state);
            CheckOutputs(state.options);
            CheckResultOptions(state);
            CheckMask(state.options);
        } catch (const CheckError& error) {
            throw UsageError(error.Place(state, false) + error.what());
        }
    } catch (const UsageError& error) {
        throw UsageError(error.what(), state.options.Warnings);
    }
    return state.options;
}

CliOptions ReadRecipe(const std::filesystem::path& file) {
    ParseState state;
    try {
        ApplyRecipe(file, state);
        try {
            CheckSelection(state);
            CheckResultOptions(state);
        } catch (const CheckError& error) {
            throw UsageError(error.Place(state, true) + error.what());
        }
    } catch (const UsageError& error) {
        throw UsageError(error.what(), state.options.Warnings);
    }
    return state.options;
}

} // namespace tintavo::cli
