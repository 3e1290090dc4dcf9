/*
 * Reads the text of single options into their values and throws a ValueError naming the option,
 * what it wants and the refused text. Lists are split at every comma, so an empty part or a
 * trailing comma stays a part and fails its number check. Every integer goes through ParseInt32,
 * which takes a whole 32-bit decimal with at most one sign and nothing after it.
 */
#include "OptionValues.h"
#include "Recipe.h"

#include "engine/selection/SelectionNames.h"
#include "platform/AsciiText.h"

#include <charconv>
#include <optional>
#include <vector>

namespace tintavo::cli {

// The message keeps the whole value, while Shown keeps the copy cut short by ShownText for a
// recipe's line.
ValueError::ValueError(const std::string& reason, const std::string& value)
    : UsageError(reason + ", not '" + value + "'"),
      shown_(std::make_shared<const std::string>(reason + ", not '" + ShownText(value) + "'")) {}

namespace {

// Always gives at least one part: "" gives {""}, and "1,,2" gives {"1", "", "2"}. At the last part
// comma is npos, and substr then takes the rest of the text.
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
    // Refuses a value beyond 32 bits (from_chars reports it out of range), trailing text such as
    // "5x", and a lone "+" or "".
    if (error != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

} // namespace

CentralColor ParseCentralColor(const std::string& text) {
    // The hex form is exactly seven characters. For example, "#ff8000" gives 255,128,0, and any
    // digit HexDigit refuses (below zero) stops the loop.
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
            throw ValueError("--cc wants #RRGGBB, six hexadecimal digits", text);
        }
        return {channels[0], channels[1], channels[2]};
    }
    // The decimal form has no range check: any three 32-bit integers pass. The loop stops at the
    // first bad part, so values falls short of three and the check below refuses it.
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
        throw ValueError("--cc wants three 32-bit integers R,G,B", text);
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
    // "12" gives 12,12,12, "1,2,3" gives each channel its own value, and "1,2" or "300" is
    // refused.
    if ((parts.size() != 1 && parts.size() != 3) || values.size() != parts.size()) {
        throw ValueError("--thresholds wants T or TR,TG,TB, each 0 to 255", text);
    }
    if (values.size() == 1) {
        return {values[0], values[0], values[0]};
    }
    return {values[0], values[1], values[2]};
}

std::int32_t ParseRanged(const std::string& option, const std::string& text, std::int32_t low,
                         std::int32_t high) {
    const auto value = ParseInt32(text);
    // Both bounds are inclusive.
    if (!value || *value < low || *value > high) {
        throw ValueError(option + " wants a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high),
                         text);
    }
    return *value;
}

PickPoint ParsePick(const std::string& text) {
    return ParsePoint("--pick", text);
}

PickPoint ParsePoint(const std::string& option, const std::string& text) {
    const std::vector<std::string> parts = SplitCommas(text);
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    if (parts.size() == 2) {
        x = ParseInt32(parts[0]);
        y = ParseInt32(parts[1]);
    }
    // Only negative coordinates are refused here. Whether a point lies in the picture is checked
    // once its size is known (PicksOn).
    if (!x || !y || *x < 0 || *y < 0) {
        throw ValueError(option + " wants X,Y, two whole numbers from 0 (a pixel of the picture)",
                         text);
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
    // Zero is refused, so a size can later be scaled from without dividing by it.
    if (!width || !height || *width < 1 || *height < 1) {
        throw ValueError("--pick-size wants W,H, two whole numbers from 1", text);
    }
    return {*width, *height};
}

RegionMode ParseRegion(const std::string& text) {
    if (const auto mode = RegionModeNamed(text)) {
        return *mode;
    }
    throw ValueError("--region wants all, connected, near or subject", text);
}

ColourModel ParseModel(const std::string& text) {
    if (const auto model = ColourModelNamed(text)) {
        return *model;
    }
    throw ValueError("--model wants rgb, hue or perceptual", text);
}

GreyModel ParseGrey(const std::string& text) {
    if (const auto grey = GreyModelNamed(text)) {
        return *grey;
    }
    throw ValueError("--grey wants average or luma", text);
}

int ParseQuality(const std::string& text) {
    const auto value = ParseInt32(text);
    if (!value || *value < 1 || *value > 100) {
        throw ValueError("--quality wants a whole number from 1 to 100", text);
    }
    return *value;
}

OutputKind ParseFormat(const std::string& text) {
    // The names are the types' extensions without the dot, and "jpeg".
    if (text == "jpeg") {
        return OutputKind::Jpeg;
    }
    // The lowercase test refuses any capital letter, so "PNG" fails even where the extension
    // lookup alone would accept it.
    if (const auto type = ExportTypeOfExtension("." + text);
        type && platform::Lower(text) == text) {
        return *type;
    }
    throw ValueError("--format wants jpeg, png, webp, avif, jxl or tiff", text);
}

} // namespace tintavo::cli
