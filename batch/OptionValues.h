#pragma once

// Internal to the options' parser (CliOptions.cpp): the value of one option read from its text,
// each refusal a ValueError naming the option and what it wants.

#include "CliOptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tintavo::cli {

// A value refused, "REASON, not 'VALUE'". A recipe's message shows the value's start alone
// (Shown, through ShownText): a line of a recipe may be a megabyte long.
class ValueError : public UsageError {
public:
    ValueError(const std::string& reason, const std::string& value);

    const std::string& Shown() const { return *shown_; }

private:
    std::shared_ptr<const std::string> shown_; // shared: copies cannot throw
};

CentralColor ParseCentralColor(const std::string& text); // R,G,B or #RRGGBB
Thresholds ParseThresholds(const std::string& text);     // T or TR,TG,TB
// A whole number from `low` to `high`, for `option`.
std::int32_t ParseRanged(const std::string& option, const std::string& text, std::int32_t low,
                         std::int32_t high);
PickPoint ParsePick(const std::string& text);                             // X,Y
PickPoint ParsePoint(const std::string& option, const std::string& text); // X,Y of `option`
PictureSize ParsePickSize(const std::string& text);                       // W,H
RegionMode ParseRegion(const std::string& text);
ColourModel ParseModel(const std::string& text);
GreyModel ParseGrey(const std::string& text);
int ParseQuality(const std::string& text);
OutputKind ParseFormat(const std::string& text); // a type's extension without the dot, or jpeg

} // namespace tintavo::cli
