// The main window's selection beyond the render pass's own: the options chosen in the zoom
// window's panel, several kept colours, the filter of a chosen selection and the settings
// that remember the choice.

#include "engine/GuidedEdge.h"
#include "engine/MaskFilter.h"
#include "engine/RegionFilter.h"
#include "engine/Selection.h"
#include "engine/SelectionNames.h"
#include "platform/ProductIdentity.h"
#include "program/IntegerField.h"
#include "program/SelectionHistory.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "services/U_TovikUtils.h"
#include "ui/ErrorReport.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QSlider>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tintavo {

namespace {

constexpr char ModelSetting[] = "SelectionModel";
constexpr char HueToleranceSetting[] = "SelectionHueTolerance";
constexpr char ChromaFloorSetting[] = "SelectionChromaFloor";
constexpr char PerceptualRadiusSetting[] = "SelectionPerceptualRadius";
constexpr char SoftEdgeSetting[] = "SelectionSoftEdge";
constexpr char GreySetting[] = "SelectionGrey";
constexpr char StrengthSetting[] = "SelectionStrength";
constexpr char RegionSetting[] = "SelectionRegion";
constexpr char NearRadiusSetting[] = "SelectionNearRadius";
constexpr char RefineEdgesSetting[] = "SelectionRefineEdges";
// The near region's radius until one is chosen.
constexpr std::int32_t DefaultNearRadius = 200;

QString ReadSetting(const char* name) {
    return QString::fromStdString(ReadProductString(ApplicationTitle, name));
}

// A kept number: the value when it is a whole number in 0..max, else the default.
std::int32_t ReadNumber(const char* name, std::int32_t max, std::int32_t fallback) {
    bool ok = false;
    const int value = ReadSetting(name).toInt(&ok);
    return ok && value >= 0 && value <= max ? value : fallback;
}

// A kept choice by its name (engine/SelectionNames.h): the first choice when it names none.
template <typename Enum>
Enum ReadName(const char* name, std::optional<Enum> (*named)(std::string_view)) {
    return named(ReadProductString(ApplicationTitle, name)).value_or(Enum{});
}

void KeepName(const char* name, std::string_view value) {
    (void)KeepProductString(ApplicationTitle, name, std::string(value));
}

void KeepSetting(const char* name, const QString& value) {
    (void)KeepProductString(ApplicationTitle, name, value.toStdString());
}

std::int64_t DistanceSquared(const CentralColor& a, const CentralColor& b) {
    const auto d = [](std::int64_t x, std::int64_t y) { return (x - y) * (x - y); };
    return d(a.Red, b.Red) + d(a.Green, b.Green) + d(a.Blue, b.Blue);
}

} // namespace

SelectionOptions TMainDlg::PassOptions() const {
    SelectionOptions options = Choice;
    options.Colours.assign(
        1, CentralColor{rbase_txt->Value(), gbase_txt->Value(), bbase_txt->Value()});
    options.Colours.insert(options.Colours.end(), MoreColours.begin(), MoreColours.end());
    options.Box = Thresholds{dist_r->value(), dist_g->value(), dist_b->value()};
    // Until the first seed is placed a region mode keeps what the colours keep.
    options.Regions.Seeds = Seeds;
    if (Seeds.empty()) {
        options.Regions.Mode = RegionMode::All;
    }
    return options;
}

const TBitmap32* TMainDlg::HeldCoverage() const {
    if (resultSource_ != ResultSource::Chosen && resultSource_ != ResultSource::ChosenFiltered) {
        return nullptr;
    }
    if (!coverage_.IsEmpty()) {
        return &coverage_;
    }
    return resultSource_ == ResultSource::ChosenFiltered ? &hardMask_ : nullptr;
}

namespace {

bool WantsSoftEdge(const SelectionRule* rule) {
    return rule != nullptr && ShapesWholeMask(rule->Options());
}

// The coverage of the rule over `source`, or of `hard` (the filtered hard mask) when given:
// its regions, soft edge and refined edge.
void BuildCoverage(const TBitmap32& source, const TBitmap32* hard, const SelectionRule& rule,
                   TBitmap32& out, const std::atomic<bool>* cancel) {
    if (hard != nullptr) {
        out.CopyFrom(hard);
    } else {
        BuildHardMask(source, rule, out, {}, cancel);
    }
    ShapeCoverage(source, out, rule.Options(), cancel);
}

} // namespace

void TMainDlg::PrepareCoverage() {
    CancelCoverage();
    coverage_.Resize(0, 0);
    if (!WantsSoftEdge(rule_.get())) {
        return;
    }
    const std::uint64_t generation = ++coverageGeneration_;
    const TBitmap32* hard = resultSource_ == ResultSource::ChosenFiltered ? &hardMask_ : nullptr;
    coverageWorker_.Start(
        [source = &orgimg->Bitmap, hard, rule = rule_](TBitmap32& out,
                                                       const std::atomic<bool>& cancel) {
            BuildCoverage(*source, hard, *rule, out, &cancel);
        },
        [this, generation] {
            QMetaObject::invokeMethod(
                this, [this, generation] { RunHandler([&] { CoverageBuilt(generation); }); },
                Qt::QueuedConnection);
        });
}

void TMainDlg::CancelCoverage() {
    coverageWorker_.Cancel();
}

void TMainDlg::CoverageBuilt(std::uint64_t generation) {
    if (generation != coverageGeneration_ || !coverageWorker_.Held()) {
        return;
    }
    coverage_ = coverageWorker_.Take();
    ShowResult();
}

void TMainDlg::FinishCoverage() {
    if (resultSource_ != ResultSource::Chosen && resultSource_ != ResultSource::ChosenFiltered) {
        return;
    }
    if (coverageWorker_.Held()) {
        coverage_ = coverageWorker_.Take();
    } else if (WantsSoftEdge(rule_.get()) && coverage_.IsEmpty()) {
        // Built aside: a build that fails half way leaves no hard mask posing as the soft one.
        TBitmap32 built;
        BuildCoverage(orgimg->Bitmap,
                      resultSource_ == ResultSource::ChosenFiltered ? &hardMask_ : nullptr, *rule_,
                      built, nullptr);
        coverage_ = std::move(built);
    } else {
        return;
    }
    ShowResult();
}

void TMainDlg::FilterChosen() {
    // The filter cleans the hard mask; the soft edge, grey and strength follow from it. A soft
    // edge still being built is of the mask before the filter.
    CancelCoverage();
    if (resultSource_ == ResultSource::Chosen) {
        BuildHardMask(orgimg->Bitmap, *rule_, hardMask_);
    }
    FilterMask(hardMask_);
    resultSource_ = ResultSource::ChosenFiltered;
    RenderBitmap->Resize(0, 0);
    MaskBitmap->Resize(0, 0);
    resultsBuilt_ = false;
    PrepareCoverage();
    ShowResult();
}

void TMainDlg::MakeResultsChosen() {
    // The rule of the last pass, not a Central Color typed since and not yet rendered.
    SelectionOptions options = PassOptions();
    options.Colours.assign(1, ruleCc_);
    options.Box = ruleThresholds_;
    if (resultSource_ == ResultSource::Rule) {
        rule_ = std::make_shared<const SelectionRule>(options);
        resultSource_ = ResultSource::Chosen;
    } else if (resultSource_ == ResultSource::Mask) {
        // The filtered mask becomes the hard mask the chosen selection finishes.
        hardMask_.CopyFrom(MaskBitmap.get());
        rule_ = std::make_shared<const SelectionRule>(options);
        resultSource_ = ResultSource::ChosenFiltered;
        RenderBitmap->Resize(0, 0);
        MaskBitmap->Resize(0, 0);
    } else {
        return;
    }
    resultsBuilt_ = false;
    coverage_.Resize(0, 0);
}

// ---- Touch-up strokes ---------------------------------------------------------------------

bool TMainDlg::HasStrokes() const {
    return Strokes() != nullptr;
}

const BrushOverlay* TMainDlg::Strokes() const {
    return session_.Strokes(orgimg->Bitmap.Width(), orgimg->Bitmap.Height());
}

void TMainDlg::BeginStroke(BrushMode mode, double radius, double softness) {
    session_.StopStroke();
    if (RenderLock || resultSource_ == ResultSource::Held || orgimg->Bitmap.IsEmpty()) {
        return;
    }
    session_.FitStrokes(orgimg->Bitmap.Width(), orgimg->Bitmap.Height());
    MakeResultsChosen();
    session_.BeginStroke(mode, radius, softness);
}

void TMainDlg::PaintStroke(const std::vector<std::pair<double, double>>& points) {
    if (session_.PaintStroke(points)) {
        StrokesChanged();
    }
}

void TMainDlg::EndStroke() {
    if (session_.EndStroke()) {
        History->StrokesChanged();
    }
}

void TMainDlg::ClearStrokes() {
    if (session_.Stroking() || !HasStrokes()) {
        return;
    }
    session_.ClearStrokes();
    StrokesChanged();
    History->StrokesChanged();
}

void TMainDlg::ReplayStrokes(std::size_t count) {
    session_.ReplayStrokes(count);
}

void TMainDlg::StrokesChanged() {
    // The views sample the strokes as they lie; the full results follow when read.
    if (resultSource_ == ResultSource::Chosen || resultSource_ == ResultSource::ChosenFiltered) {
        RenderBitmap->Resize(0, 0);
        MaskBitmap->Resize(0, 0);
        resultsBuilt_ = false;
        ShowResult();
    }
}

void TMainDlg::ForgetStrokes() {
    session_.ForgetStrokes();
}

void TMainDlg::SetChoice(const SelectionOptions& choice) {
    ValidateSelection(choice);
    Choice = choice;
    KeepChoiceSettings();
    process_btnClick();
}

void TMainDlg::AddKeptColour() {
    const CentralColor colour{r_txt->Value(), g_txt->Value(), b_txt->Value()};
    const SelectionOptions options = PassOptions();
    if (std::find_if(options.Colours.begin(), options.Colours.end(), [&](const CentralColor& c) {
            return c.Red == colour.Red && c.Green == colour.Green && c.Blue == colour.Blue;
        }) == options.Colours.end()) {
        MoreColours.push_back(colour);
    }
    process_btnClick();
}

void TMainDlg::RemoveKeptColour() {
    if (MoreColours.empty()) {
        return; // the last kept colour stays
    }
    const CentralColor probe{r_txt->Value(), g_txt->Value(), b_txt->Value()};
    const CentralColor first{rbase_txt->Value(), gbase_txt->Value(), bbase_txt->Value()};
    std::int64_t best = DistanceSquared(first, probe);
    std::size_t nearest = 0; // 0: the Central Color, else MoreColours[nearest - 1]
    for (std::size_t i = 0; i < MoreColours.size(); ++i) {
        const std::int64_t d = DistanceSquared(MoreColours[i], probe);
        if (d < best) {
            best = d;
            nearest = i + 1;
        }
    }
    if (nearest == 0) {
        // The next colour becomes the first, shown in the Central Color fields.
        rbase_txt->SetValue(MoreColours.front().Red);
        gbase_txt->SetValue(MoreColours.front().Green);
        bbase_txt->SetValue(MoreColours.front().Blue);
        MoreColours.erase(MoreColours.begin());
    } else {
        MoreColours.erase(MoreColours.begin() + static_cast<std::ptrdiff_t>(nearest - 1));
    }
    process_btnClick();
}

// ---- Region seeds and the tolerance drag ----------------------------------------------------

void TMainDlg::StartSeeds(int px, int py) {
    Seeds.assign(1, RegionSeed{px, py});
    PickCentralColor();
}

void TMainDlg::AddSeed(int px, int py) {
    if (std::find(Seeds.begin(), Seeds.end(), RegionSeed{px, py}) == Seeds.end()) {
        Seeds.push_back(RegionSeed{px, py});
    }
    AddKeptColour();
}

void TMainDlg::RemoveRegionAt(int px, int py) {
    const SelectionOptions options = PassOptions();
    if (options.Regions.Mode == RegionMode::All || orgimg->Bitmap.IsEmpty()) {
        return;
    }
    // The regions are those of the hard mask the pass cuts them from.
    TBitmap32 hard;
    if (resultSource_ == ResultSource::ChosenFiltered) {
        hard.CopyFrom(&hardMask_);
    } else {
        BuildHardMask(orgimg->Bitmap, SelectionRule(options), hard);
    }
    const std::vector<std::size_t> holding =
        SeedsHolding(hard, options.Regions, RegionSeed{px, py});
    if (holding.empty()) {
        return;
    }
    for (auto i = holding.rbegin(); i != holding.rend(); ++i) {
        Seeds.erase(Seeds.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    process_btnClick();
}

int TMainDlg::Tolerance() const {
    switch (Choice.Model) {
    case ColourModel::Hue:
        return Choice.HueTolerance;
    case ColourModel::Perceptual:
        return Choice.PerceptualRadius;
    default:
        return std::max({dist_r->value(), dist_g->value(), dist_b->value()});
    }
}

void TMainDlg::SetTolerance(int value) {
    switch (Choice.Model) {
    case ColourModel::Hue: {
        SelectionOptions choice = Choice;
        choice.HueTolerance = std::clamp(value, 0, MaxHueTolerance);
        if (choice.HueTolerance != Choice.HueTolerance) {
            SetChoice(choice);
            if (ZoomWindow != nullptr) {
                ZoomWindow->ShowChoice();
            }
        }
        return;
    }
    case ColourModel::Perceptual: {
        SelectionOptions choice = Choice;
        choice.PerceptualRadius = std::clamp(value, 0, MaxPerceptualRadius);
        if (choice.PerceptualRadius != Choice.PerceptualRadius) {
            SetChoice(choice);
            if (ZoomWindow != nullptr) {
                ZoomWindow->ShowChoice();
            }
        }
        return;
    }
    default: {
        // The three thresholds move together, each keeping its distance to the largest.
        const int shift = std::clamp(value, 0, 255) - Tolerance();
        if (shift == 0) {
            return;
        }
        // The sliders move silently (their labels follow); one pass renders all three.
        RenderLock = true;
        {
            const auto unlock = qScopeGuard([this] { RenderLock = false; });
            for (QSlider* slider : {dist_r, dist_g, dist_b}) {
                slider->setValue(std::clamp(slider->value() + shift, 0, 255));
            }
        }
        process_btnClick();
        return;
    }
    }
}

void TMainDlg::ToleranceDragStarts() {
    History->DragStarts(3);
}

void TMainDlg::ToleranceDragEnds() {
    History->DragEnds();
}

void TMainDlg::ReadChoiceSettings() {
    SelectionOptions choice;
    choice.Model = ReadName(ModelSetting, &ColourModelNamed);
    choice.HueTolerance = ReadNumber(HueToleranceSetting, MaxHueTolerance, DefaultHueTolerance);
    choice.ChromaFloor = ReadNumber(ChromaFloorSetting, MaxChromaFloor, DefaultChromaFloor);
    choice.PerceptualRadius =
        ReadNumber(PerceptualRadiusSetting, MaxPerceptualRadius, DefaultPerceptualRadius);
    choice.Feather = ReadNumber(SoftEdgeSetting, MaxFeather, 0);
    choice.Grey = ReadName(GreySetting, &GreyModelNamed);
    choice.Strength = ReadNumber(StrengthSetting, MaxStrength, MaxStrength);
    choice.Regions.Mode = ReadName(RegionSetting, &RegionModeNamed);
    choice.Regions.NearRadius =
        std::max(1, ReadNumber(NearRadiusSetting, MaxNearRadius, DefaultNearRadius));
    choice.EdgeRefine = ReadNumber(RefineEdgesSetting, MaxEdgeRefine, 0);
    Choice = choice;
}

void TMainDlg::KeepChoiceSettings() const {
    KeepName(ModelSetting, ColourModelName(Choice.Model));
    KeepSetting(HueToleranceSetting, QString::number(Choice.HueTolerance));
    KeepSetting(ChromaFloorSetting, QString::number(Choice.ChromaFloor));
    KeepSetting(PerceptualRadiusSetting, QString::number(Choice.PerceptualRadius));
    KeepSetting(SoftEdgeSetting, QString::number(Choice.Feather));
    KeepName(GreySetting, GreyModelName(Choice.Grey));
    KeepSetting(StrengthSetting, QString::number(Choice.Strength));
    // Written once chosen only: the settings of a window that never used them stay as they were.
    if (Choice.Regions.Mode != RegionMode::All || !ReadSetting(RegionSetting).isEmpty()) {
        KeepName(RegionSetting, RegionModeName(Choice.Regions.Mode));
        KeepSetting(NearRadiusSetting, QString::number(Choice.Regions.NearRadius));
    }
    if (Choice.EdgeRefine != 0 || !ReadSetting(RefineEdgesSetting).isEmpty()) {
        KeepSetting(RefineEdgesSetting, QString::number(Choice.EdgeRefine));
    }
}

} // namespace tintavo
