// The per-pixel rule of a selection: its checks, the RGB box, and the rows, which the vector
// lanes take first (engine/selection/SimdLanes.cpp) and the plain rule finishes. The models
// live beside it in engine/selection/: HueRule, PerceptualRule, GreyModel and Compose.

#include "engine/selection/Selection.h"

#include "engine/core/EngineError.h"
#include "engine/mask/GuidedEdge.h"
#include "engine/selection/SelectionParts.h"
#include "engine/selection/SimdLanes.h"

#include <algorithm>
#include <string>

namespace tintavo {

namespace selection {

// Bounds are inclusive at both ends; the message names the value, e.g. "The strength must be 0 to
// 100, not 120".
void CheckRange(const char* what, std::int32_t value, std::int32_t low, std::int32_t high) {
    if (value < low || value > high) {
        throw EngineError(std::string(what) + " must be " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not " + std::to_string(value));
    }
}

// Brings a Central Color into 0..255 before it is turned to Oklab; 300 becomes 255 and -4 becomes
// 0.
std::uint32_t ClampChannel(std::int32_t value) {
    return static_cast<std::uint32_t>(std::clamp(value, 0, 255));
}

namespace {

// Clips each channel's range [centre - limit, centre + limit] to 0..255 and returns ChannelBox{}
// when any limit is negative or a range comes out empty.
ChannelBox BoxFor(const CentralColor& cc, const Thresholds& t) {
    ChannelBox box;
    const std::int32_t centres[3] = {cc.Red, cc.Green, cc.Blue};
    const std::int32_t limits[3] = {t.Red, t.Green, t.Blue};
    for (int i = 0; i < 3; ++i) {
        // In 64 bits so that int32 extremes cannot overflow; centre 100, limit 30 gives 70..130,
        // centre 10 gives 0..40.
        const std::int64_t low = std::max<std::int64_t>(std::int64_t{centres[i]} - limits[i], 0);
        const std::int64_t high = std::min<std::int64_t>(std::int64_t{centres[i]} + limits[i], 255);
        // A range is empty for a centre beyond 0..255 by more than its limit: centre 300, limit 20
        // gives 280 above 255.
        if (limits[i] < 0 || low > high) {
            return ChannelBox{};
        }
        box.Low[i] = static_cast<std::uint32_t>(low);
        box.High[i] = static_cast<std::uint32_t>(high);
    }
    return box;
}

} // namespace

// One box per Central Color, in order, keeping those whose red low bound is at most their high
// bound.
std::vector<ChannelBox> BoxesFor(const SelectionOptions& options) {
    std::vector<ChannelBox> boxes;
    for (const CentralColor& cc : options.Colours) {
        const ChannelBox box = BoxFor(cc, options.Box);
        if (box.Low[0] <= box.High[0]) {
            boxes.push_back(box);
        }
    }
    return boxes;
}

// Bounds are inclusive on every channel; an empty list keeps nothing.
bool InAnyBox(const std::vector<ChannelBox>& boxes, TColor32 col) {
    const std::uint32_t c[3] = {RedOf(col), GreenOf(col), BlueOf(col)};
    for (const ChannelBox& box : boxes) {
        if (c[0] >= box.Low[0] && c[0] <= box.High[0] && c[1] >= box.Low[1] &&
            c[1] <= box.High[1] && c[2] >= box.Low[2] && c[2] <= box.High[2]) {
            return true;
        }
    }
    return false;
}

// Builds only the chosen model's part, a HueRule, a PerceptualRule or the box list; Keeps reads
// the same member, so both switches must agree.
RuleParts::RuleParts(const SelectionOptions& options)
    : Options(options),
      PlainGrey(options.Grey == GreyModel::Average && options.Strength == MaxStrength) {
    switch (options.Model) {
    case ColourModel::Hue:
        Hue = std::make_unique<HueRule>(options);
        break;
    case ColourModel::Perceptual:
        Perceptual = std::make_unique<PerceptualRule>(options);
        break;
    default:
        Boxes = BoxesFor(options);
        break;
    }
}

bool RuleParts::Keeps(TColor32 col) const {
    switch (Options.Model) {
    case ColourModel::Hue:
        return Hue->Keeps(col);
    case ColourModel::Perceptual:
        return Perceptual->Keeps(col);
    default:
        return InAnyBox(Boxes, col);
    }
}

// Decides pixels x to end - 1 one at a time; out and mask are each written only when not null, so
// a null out gives the hard mask alone.
void RuleParts::ScalarRow(const TColor32* in, TColor32* out, TColor32* mask, std::size_t x,
                          std::size_t end) const {
    for (; x < end; ++x) {
        const TColor32 col = in[x];
        const bool kept = Keeps(col);
        if (out != nullptr) {
            out[x] = kept ? col : Greyed(col);
        }
        if (mask != nullptr) {
            mask[x] = kept ? MaskKept : MaskGreyed;
        }
    }
}

// Decides and renders count pixels without RuleParts or the vector lanes, rebuilding the boxes, a
// HueRule and the Oklab centres on each call, and greying with BlendPixel at coverage 0.
void PlainRow(const SelectionOptions& options, const TColor32* in, TColor32* out, TColor32* mask,
              std::size_t count) {
    ValidateSelection(options);
    const std::vector<ChannelBox> boxes = BoxesFor(options);
    const HueRule hue(options);
    std::vector<Lab> labs;
    for (const CentralColor& cc : options.Colours) {
        labs.push_back(LabOf(ClampChannel(cc.Red), ClampChannel(cc.Green), ClampChannel(cc.Blue)));
    }
    // The radius is kept as a fraction and compared squared: PerceptualRadius 10 gives 0.1, so a
    // squared distance up to 0.01 keeps the pixel.
    const double radius = options.PerceptualRadius / 100.0;
    const auto keeps = [&](TColor32 col) {
        switch (options.Model) {
        case ColourModel::Hue:
            return hue.Keeps(col);
        case ColourModel::Perceptual: {
            const Lab lab = LabOf(RedOf(col), GreenOf(col), BlueOf(col));
            return std::any_of(labs.begin(), labs.end(), [&](const Lab& centre) {
                return DistanceSquared(lab, centre) <= radius * radius;
            });
        }
        default:
            return InAnyBox(boxes, col);
        }
    };
    for (std::size_t x = 0; x < count; ++x) {
        const bool kept = keeps(in[x]);
        if (out != nullptr) {
            out[x] = kept ? in[x] : BlendPixel(in[x], 0, options.Grey, options.Strength);
        }
        if (mask != nullptr) {
            mask[x] = kept ? MaskKept : MaskGreyed;
        }
    }
}

} // namespace selection

// Checks in a fixed order and raises on the first failure, so an empty colour list is reported
// before any range.
void ValidateSelection(const SelectionOptions& options) {
    using selection::CheckRange;
    if (options.Colours.empty()) {
        throw EngineError("A selection needs at least one Central Color");
    }
    switch (options.Model) {
    case ColourModel::RgbBox:
        CheckRange("The red threshold", options.Box.Red, 0, 255);
        CheckRange("The green threshold", options.Box.Green, 0, 255);
        CheckRange("The blue threshold", options.Box.Blue, 0, 255);
        break;
    case ColourModel::Hue:
        CheckRange("The hue tolerance", options.HueTolerance, 0, MaxHueTolerance);
        CheckRange("The chroma floor", options.ChromaFloor, 0, MaxChromaFloor);
        break;
    case ColourModel::Perceptual:
        CheckRange("The perceptual radius", options.PerceptualRadius, 0, MaxPerceptualRadius);
        break;
    default:
        throw EngineError("Unknown colour model");
    }
    CheckRange("The soft edge", options.Feather, 0, MaxFeather);
    if (options.Grey != GreyModel::Average && options.Grey != GreyModel::Luminance) {
        throw EngineError("Unknown grey model");
    }
    CheckRange("The strength", options.Strength, 0, MaxStrength);
    ValidateRegions(options.Regions);
    CheckRange("The edge refinement", options.EdgeRefine, 0, MaxEdgeRefine);
}

// Every condition must hold; a second Central Color, any whole-mask shaping, the luma grey or a
// strength below 100 each rule it out.
bool IsWrittenSelection(const SelectionOptions& options) {
    return options.Model == ColourModel::RgbBox && options.Colours.size() == 1 &&
           !ShapesWholeMask(options) && options.Grey == GreyModel::Average &&
           options.Strength == MaxStrength;
}

struct SelectionRule::Impl : selection::RuleParts {
    using RuleParts::RuleParts;

    void Run(const TColor32* in, TColor32* out, TColor32* mask, std::size_t count) const {
        // LaneRow handles a leading run of the row and returns the index where it stopped;
        // ScalarRow finishes from there to count.
        ScalarRow(in, out, mask, selection::LaneRow(*this, in, out, mask, count), count);
    }
};

namespace {

// The options once checked, so that no table is made for options out of range.
const SelectionOptions& Validated(const SelectionOptions& options) {
    ValidateSelection(options);
    return options;
}

} // namespace

// Validated runs as the argument of make_unique, so out-of-range options throw before Impl's
// constructor builds anything.
SelectionRule::SelectionRule(const SelectionOptions& options)
    : impl_(std::make_unique<Impl>(Validated(options))) {}

// Defined here, where Impl is complete, for unique_ptr to destroy it; a moved-from rule holds no
// Impl and must not be used.
SelectionRule::~SelectionRule() = default;
SelectionRule::SelectionRule(SelectionRule&&) noexcept = default;
SelectionRule& SelectionRule::operator=(SelectionRule&&) noexcept = default;

const SelectionOptions& SelectionRule::Options() const {
    return impl_->Options;
}

bool SelectionRule::Keeps(TColor32 col) const {
    return impl_->Keeps(col);
}

// The same decision as Keeps, with the not-kept pixel turned by Greyed.
TColor32 SelectionRule::RenderPixel(TColor32 col) const {
    return impl_->Keeps(col) ? col : impl_->Greyed(col);
}

void SelectionRule::RenderRow(const TColor32* in, TColor32* out, TColor32* mask,
                              std::size_t count) const {
    impl_->Run(in, out, mask, count);
}

void SelectionRule::MaskRow(const TColor32* in, TColor32* mask, std::size_t count) const {
    impl_->Run(in, nullptr, mask, count);
}

} // namespace tintavo
