/*
 * Converts between recipe text and its entries. RecipeEntriesOf checks the text is UTF-8 without
 * NUL, drops a byte-order mark, skips blank, comment and section lines, and splits each other line
 * at its first '='; ReadRecipeEntries feeds it a whole file of bounded size. RecipeText writes
 * options back in the same "key = value" form, using WritableValue to refuse any value the reader
 * would change. ShownText shortens text quoted in messages.
 */
#include "Recipe.h"

#include "engine/formats/ExportOptions.h"
#include "engine/selection/SelectionNames.h"
#include "platform/PosixIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace tintavo::cli {

namespace {

// True for well-formed UTF-8 without NUL: a recipe is text, and a NUL says it is not.
bool IsUtf8Text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the sequence length. Continuation bytes (0x80–0xBF), the overlong
        // leads 0xC0/0xC1 and anything from 0xF5 up give 0 and are refused. For example, "é" is C3
        // A9: C3 < E0 gives 2, and A9 & C0 == 80 passes.
        const std::size_t length = lead == 0     ? 0
                                   : lead < 0x80 ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        // A sequence cut short by the end of the text is refused here, before its continuation
        // bytes are read.
        if (length == 0 || text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // `first` was found, so find_last_not_of finds at least that byte and the length is never
    // negative.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A value without its comment: a '#' after a space starts one, while a '#' that begins the
// value is its own (a colour written #RRGGBB).
std::string_view WithoutComment(std::string_view value) {
    // Starting at 1 keeps a leading '#' in the value. For example, "#FF0000 # red" gives
    // "#FF0000", while "a#b" is left whole.
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '#' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
            return Trimmed(value.substr(0, i));
        }
    }
    return value;
}

std::string LineName(const std::string& name, std::size_t line) {
    return name + ":" + std::to_string(line) + ": ";
}

} // namespace

std::string ShownText(std::string_view text) {
    if (text.size() <= MaxShownBytes) {
        return std::string(text);
    }
    // Cut before a character, not inside one: the text is UTF-8.
    std::size_t cut = MaxShownBytes;
    // Steps back over continuation bytes so the cut falls on a lead byte, which is then left out.
    // For example, a two-byte character at bytes 39–40 moves the cut to 39.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "...";
}

std::vector<RecipeEntry> RecipeEntriesOf(std::string_view text, const std::string& name) {
    if (!IsUtf8Text(text)) {
        throw UsageError(name + ": not a recipe (not UTF-8 text)");
    }
    // The mark passes the UTF-8 check above as one three-byte sequence and is only then removed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3); // a byte-order mark some editors write
    }
    std::vector<RecipeEntry> entries;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' is taken whole, and `number` counts skipped lines too, so
        // messages give the file's own line numbers.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        // A trailing '\r' is dropped first, so files with CRLF line ends read like LF ones before
        // spaces are trimmed.
        line = Trimmed(line.substr(0, line.find_last_not_of('\r') + 1));
        // Any line wholly in brackets is skipped as a section; its name is not checked.
        if (line.empty() || line.front() == '#' || (line.front() == '[' && line.back() == ']')) {
            continue;
        }
        const std::size_t eq = line.find('=');
        const std::string_view key = Trimmed(line.substr(0, eq));
        // The split is at the first '=', so a value may hold further '=' signs, and an empty value
        // is allowed.
        if (eq == std::string_view::npos || key.empty()) {
            throw UsageError(LineName(name, number) + "wants key = value, not '" + ShownText(line) +
                             "'");
        }
        entries.push_back(
            {std::string(key), std::string(WithoutComment(Trimmed(line.substr(eq + 1)))), number});
    }
    return entries;
}

std::vector<RecipeEntry> ReadRecipeEntries(const std::filesystem::path& file) {
    const std::string name = file.string();
    // Opened as every user's file is: a FIFO or a device in a recipe's place is refused at once
    // instead of waiting for ever.
    const platform::FileContent read = platform::ReadWholeFile(name, MaxRecipeBytes);
    if (read.status == platform::ReadStatus::TooLarge) {
        throw UsageError(name + ": not a recipe (larger than 1 MiB)");
    }
    if (read.status != platform::ReadStatus::Ok) {
        // A failed read with no errno is reported as a file that is not regular.
        if (read.error == 0) {
            throw UsageError(name + ": not a recipe (not a regular file)");
        }
        throw UsageError(name + ": cannot read the recipe: " + std::strerror(read.error));
    }
    return RecipeEntriesOf(read.bytes, name);
}

namespace {

// A value as a recipe line holds it, read back the same; a value that cannot be (a line break,
// spaces at an end, a '#' after a space, bytes that are not UTF-8) is refused rather than
// written as another.
const std::string& WritableValue(const char* key, const std::string& value) {
    // Each check matches a step of the reader: a line break would split the line, Trimmed would
    // drop spaces at the ends, and WithoutComment would cut at a '#' after a space.
    if (value.find_first_of("\r\n") != std::string::npos || !IsUtf8Text(value) ||
        Trimmed(value) != value || WithoutComment(value) != value) {
        throw UsageError(std::string(key) + " '" + ShownText(value) +
                         "' cannot be written in a recipe as it is");
    }
    return value;
}

void WriteColours(std::ostream& out, const CliOptions& options) {
    const SelectionOptions& selection = options.Selection;
    out << "model = " << ColourModelName(selection.Model) << '\n';
    for (const CentralColor& colour : selection.Colours) {
        out << "cc = " << colour.Red << ',' << colour.Green << ',' << colour.Blue << '\n';
    }
    // Only the tolerances of the chosen model are written.
    switch (selection.Model) {
    case ColourModel::RgbBox:
        out << "thresholds = " << selection.Box.Red << ',' << selection.Box.Green << ','
            << selection.Box.Blue << '\n';
        break;
    case ColourModel::Hue:
        out << "hue-tolerance = " << selection.HueTolerance << '\n'
            << "chroma-floor = " << selection.ChromaFloor << '\n';
        break;
    case ColourModel::Perceptual:
        out << "radius = " << selection.PerceptualRadius << '\n';
        break;
    }
}

void WriteShape(std::ostream& out, const CliOptions& options) {
    const SelectionOptions& selection = options.Selection;
    out << "feather = " << selection.Feather << '\n'
        << "grey = " << GreyModelName(selection.Grey) << '\n'
        << "strength = " << selection.Strength << '\n'
        << "filter = " << (options.Filter ? "true" : "false") << '\n'
        << "region = " << (options.ObjectRegion ? "object" : RegionModeName(selection.Regions.Mode))
        << '\n';
    if (selection.Regions.Mode == RegionMode::Near) {
        out << "near = " << selection.Regions.NearRadius << '\n';
    }
    if (options.SubjectModel) {
        out << "subject-model = " << WritableValue("subject-model", options.SubjectModel->string())
            << '\n';
    }
    if (options.ObjectModelFolder) {
        out << "object-model = "
            << WritableValue("object-model", options.ObjectModelFolder->string()) << '\n';
    }
    for (const PickPoint& pick : options.Picks) {
        out << "pick = " << pick.X << ',' << pick.Y << '\n';
    }
    for (const PickPoint& point : options.Excludes) {
        out << "exclude = " << point.X << ',' << point.Y << '\n';
    }
    if (options.PickSize) {
        out << "pick-size = " << options.PickSize->Width << ',' << options.PickSize->Height << '\n';
    }
    out << "edge-refine = " << selection.EdgeRefine << '\n';
}

void WriteExport(std::ostream& out, const CliOptions& options) {
    const ExportType type = options.Format.value_or(ExportType::Jpeg);
    // The names --format takes: the longest extension without its dot (jpeg, tiff).
    out << "format = " << (ExportExtensions(type).back() + 1) << '\n';
    if (options.Lossless) {
        out << "lossless = true\n";
    } else {
        out << "quality = " << options.Quality << '\n';
    }
    out << "keep-metadata = " << (options.KeepMetadata ? "true" : "false") << '\n';
    // strip-gps is written only when metadata is kept.
    if (options.KeepMetadata) {
        out << "strip-gps = " << (options.StripGps ? "true" : "false") << '\n';
    }
    if (!options.AutoOrient) {
        out << "no-auto-orient = true\n";
    }
}

} // namespace

std::string RecipeText(const CliOptions& options) {
    std::ostringstream out;
    // The bracketed section lines are skipped on reading and only group the keys that follow.
    out << RecipeFirstLine << "\n\n[selection]\n";
    WriteColours(out, options);
    WriteShape(out, options);
    out << "\n[export]\n";
    WriteExport(out, options);
    return out.str();
}

} // namespace tintavo::cli
