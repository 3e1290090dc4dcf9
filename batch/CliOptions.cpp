#include "CliOptions.h"
#include "FileNames.h"
#include "Recipe.h"

#include "engine/selection/PickedPixel.h"
#include "engine/selection/SelectionNames.h"
#include "platform/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::cli {

namespace {

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

std::optional<std::int32_t> ParseInt32(const std::string& text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // A number takes one sign at most: from_chars reads a '-' of its own, so a '+' before it
    // would make "+-5" read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') {
            return std::nullopt;
        }
    }
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

CentralColor ParseCentralColor(const std::string& text) {
    if (!text.empty() && text[0] == '#') {
        std::int32_t channels[3] = {};
        bool valid = text.size() == 7;
        for (std::size_t i = 1; valid && i < 7; i += 2) {
            const int high = platform::HexDigit(text[i]);
            const int low = platform::HexDigit(text[i + 1]);
            valid = high >= 0 && low >= 0;
            channels[i / 2] = high * 16 + low;
        }
        if (!valid) {
            throw UsageError("--cc wants #RRGGBB, six hexadecimal digits, not '" + text + "'");
        }
        return {channels[0], channels[1], channels[2]};
    }
    const std::vector<std::string> parts = SplitCommas(text);
    std::vector<std::int32_t> values;
    for (const std::string& part : parts) {
        const auto value = ParseInt32(part);
        if (!value) {
            break;
        }
        values.push_back(*value);
    }
    if (parts.size() != 3 || values.size() != 3) {
        throw UsageError("--cc wants three 32-bit integers R,G,B, not '" + text + "'");
    }
    return {values[0], values[1], values[2]};
}

Thresholds ParseThresholds(const std::string& text) {
    const std::vector<std::string> parts = SplitCommas(text);
    std::vector<std::int32_t> values;
    for (const std::string& part : parts) {
        const auto value = ParseInt32(part);
        if (!value || *value < 0 || *value > 255) {
            break;
        }
        values.push_back(*value);
    }
    if ((parts.size() != 1 && parts.size() != 3) || values.size() != parts.size()) {
        throw UsageError("--thresholds wants T or TR,TG,TB, each 0 to 255, not '" + text + "'");
    }
    if (values.size() == 1) {
        return {values[0], values[0], values[0]};
    }
    return {values[0], values[1], values[2]};
}

std::int32_t ParseRanged(const std::string& option, const std::string& text, std::int32_t low,
                         std::int32_t high) {
    const auto value = ParseInt32(text);
    if (!value || *value < low || *value > high) {
        throw UsageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return *value;
}

PickPoint ParsePick(const std::string& text) {
    const std::vector<std::string> parts = SplitCommas(text);
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    if (parts.size() == 2) {
        x = ParseInt32(parts[0]);
        y = ParseInt32(parts[1]);
    }
    if (!x || !y || *x < 0 || *y < 0) {
        throw UsageError("--pick wants X,Y, two whole numbers from 0 (a pixel of the picture), "
                         "not '" +
                         text + "'");
    }
    return {*x, *y};
}

PictureSize ParsePickSize(const std::string& text) {
    const std::vector<std::string> parts = SplitCommas(text);
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    if (parts.size() == 2) {
        width = ParseInt32(parts[0]);
        height = ParseInt32(parts[1]);
    }
    if (!width || !height || *width < 1 || *height < 1) {
        throw UsageError("--pick-size wants W,H, two whole numbers from 1, not '" + text + "'");
    }
    return {*width, *height};
}

RegionMode ParseRegion(const std::string& text) {
    if (const auto mode = RegionModeNamed(text)) {
        return *mode;
    }
    throw UsageError("--region wants all, connected, near or subject, not '" + text + "'");
}

ColourModel ParseModel(const std::string& text) {
    if (const auto model = ColourModelNamed(text)) {
        return *model;
    }
    throw UsageError("--model wants rgb, hue or perceptual, not '" + text + "'");
}

GreyModel ParseGrey(const std::string& text) {
    if (const auto grey = GreyModelNamed(text)) {
        return *grey;
    }
    throw UsageError("--grey wants average or luma, not '" + text + "'");
}

int ParseQuality(const std::string& text) {
    const auto value = ParseInt32(text);
    if (!value || *value < 1 || *value > 100) {
        throw UsageError("--quality wants a whole number from 1 to 100, not '" + text + "'");
    }
    return *value;
}

OutputKind ParseFormat(const std::string& text) {
    // The names are the types' extensions without the dot, and "jpeg".
    if (text == "jpeg") {
        return OutputKind::Jpeg;
    }
    if (const auto type = ExportTypeOfExtension("." + text);
        type && platform::Lower(text) == text) {
        return *type;
    }
    throw UsageError("--format wants jpeg, png, webp, avif, jxl or tiff, not '" + text + "'");
}

bool IsStandardStream(const std::filesystem::path& path) {
    return path == "-";
}

} // namespace

SelectionOptions SelectionOf(const CliOptions& options, const std::vector<CentralColor>& picked) {
    SelectionOptions selection = options.Selection;
    selection.Colours.insert(selection.Colours.end(), picked.begin(), picked.end());
    if (selection.Colours.empty()) {
        selection.Colours.emplace_back();
    }
    for (const PickPoint& pick : options.Picks) {
        selection.Regions.Seeds.push_back({pick.X, pick.Y});
    }
    return selection;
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
            throw PickError("--pick " + std::to_string(outside.Point.X) + "," +
                            std::to_string(outside.Point.Y) + " lies outside " +
                            (outside.OnAnother ? "the --pick-size picture (" : "the picture (") +
                            std::to_string(outside.Size.Width) + " x " +
                            std::to_string(outside.Size.Height) + ")");
        }
    }
    return picks;
}

bool UsesSelection(const CliOptions& options) {
    return !options.Picks.empty() || !IsWrittenSelection(SelectionOf(options));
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
        options.Selection.Regions.Mode = ParseRegion(arg.Value());
        state.haveRegion = true;
    } else if (arg.Is("--near")) {
        arg.Once(state.haveNear);
        options.Selection.Regions.NearRadius =
            ParseRanged(arg.Name(), arg.Value(), 1, MaxNearRadius);
        state.haveNear = true;
    } else if (arg.Is("--subject-model")) {
        arg.Once(options.SubjectModel.has_value());
        options.SubjectModel = arg.Value();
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
// option; for the recipe's type, a result named with its own; for a tolerance, another model;
// for --near, another region.
bool Overridden(const ParseState& state, const std::string& name) {
    const CliOptions& options = state.options;
    const auto given = [&state](const char* option) {
        return state.onCommandLine.count(option) > 0;
    };
    const auto model = ToleranceModel(name);
    return state.onCommandLine.count(name) > 0 ||
           (name == "--format" && options.Output && !IsStandardStream(*options.Output)) ||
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
    std::vector<std::string> args{name + "=" + entry.Value};
    if (IsSwitch(name)) {
        if (entry.Value != "true" && entry.Value != "false") {
            throw UsageError(entry.Key + " wants true or false, not '" + entry.Value + "'");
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
        state.options.Warnings.push_back(where + "unknown key '" + entry.Key + "' ignored");
    }
}

// The recipe's entries, after the command line's options: an option given there wins.
void ApplyRecipe(const std::filesystem::path& file, ParseState& state) {
    for (const RecipeEntry& entry : ReadRecipeEntries(file)) {
        const std::string where = file.string() + ":" + std::to_string(entry.Line) + ": ";
        try {
            ApplyRecipeEntry(entry, where, state);
        } catch (const UsageError& error) {
            throw UsageError(where + error.what());
        }
    }
}

// The colours to keep are given, and every tolerance belongs to the model chosen.
void CheckSelection(const ParseState& state) {
    const CliOptions& options = state.options;
    if (!state.haveCc && options.Picks.empty()) {
        throw UsageError("--cc R,G,B is missing");
    }
    // A tolerance of another model would do nothing: more likely a slip than meant.
    for (const auto& [name, model] : state.modelOptions) {
        if (model != options.Selection.Model) {
            throw UsageError(name + " is for --model " + std::string(ColourModelName(model)) +
                             ", not --model " +
                             std::string(ColourModelName(options.Selection.Model)));
        }
    }
    if (!state.haveThresholds && options.Selection.Model == ColourModel::RgbBox) {
        throw UsageError("--thresholds is missing");
    }
    if (state.haveNear && options.Selection.Regions.Mode != RegionMode::Near) {
        throw UsageError("--near is for --region near");
    }
    if (options.Selection.Regions.Mode == RegionMode::Near && !state.haveNear) {
        throw UsageError("--region near needs --near PX");
    }
    const RegionMode region = options.Selection.Regions.Mode;
    if (options.SubjectModel && region != RegionMode::Subject) {
        throw UsageError("--subject-model is for --region subject");
    }
    // The subject needs no point: without one every subject keeps its colour.
    if (region != RegionMode::All && region != RegionMode::Subject && options.Picks.empty()) {
        throw UsageError(std::string("--region ") +
                         std::string(RegionModeName(options.Selection.Regions.Mode)) +
                         " needs --pick X,Y");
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
        throw UsageError(std::string("--lossless is for WebP, AVIF and JPEG XL results, not ") +
                         ExportTypeName(kind));
    }
    if (options.Lossless && state.haveQuality) {
        throw UsageError("--quality does nothing with --lossless");
    }
    if (options.StripGps && !options.KeepMetadata) {
        throw UsageError("--strip-gps works with --keep-metadata");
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
    if (state.options.Recipe) {
        ApplyRecipe(*state.options.Recipe, state);
    }
    CheckSelection(state);
    CheckOutputs(state.options);
    CheckResultOptions(state);
    CheckMask(state.options);
    return state.options;
}

CliOptions ReadRecipe(const std::filesystem::path& file) {
    ParseState state;
    ApplyRecipe(file, state);
    try {
        CheckSelection(state);
        CheckResultOptions(state);
    } catch (const UsageError& error) {
        throw UsageError(file.string() + ": " + error.what());
    }
    return state.options;
}

} // namespace tintavo::cli
