// The main window's selection beyond the render pass's own: the options chosen in the zoom
// window's panel, several kept colours, the filter of a chosen selection and the settings
// that remember the choice.

#include "engine/mask/GuidedEdge.h"
#include "engine/mask/RegionFilter.h"
#include "engine/selection/Selection.h"
#include "engine/selection/SelectionNames.h"
#include "platform/ProductIdentity.h"
#include "platform/ProgramPath.h"
#include "program/IntegerField.h"
#include "program/SelectionHistory.h"
#include "program/SubjectFinder.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "services/U_Log.h"
#include "services/U_TovikUtils.h"
#include "ui/ErrorReport.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QSlider>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

// A kept choice by its name (engine/selection/SelectionNames.h): the first choice when it names
// none.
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
    // Until the first seed is placed a region mode keeps what the colours keep; the subject
    // needs none (every subject keeps its colour), but without a usable model it is not had.
    options.Regions.Seeds = Seeds;
    const bool bySubject = options.Regions.Mode == RegionMode::Subject;
    const TSubjectFinder::State subject = SubjectFinder->CurrentState();
    if (bySubject ? subject == TSubjectFinder::State::Unavailable ||
                        subject == TSubjectFinder::State::Failed
                  : Seeds.empty()) {
        options.Regions.Mode = RegionMode::All;
    }
    return options;
}

void TMainDlg::FollowCoverage() {
    // The notice comes from the session's own thread: the coverage is taken on this one.
    session_.OnCoverageBuilt([this](std::uint64_t build) {
        QMetaObject::invokeMethod(
            this, [this, build] { RunHandler([&] { CoverageBuilt(build); }); },
            Qt::QueuedConnection);
    });
}

void TMainDlg::FollowSubject() {
    // Beside the program file as the run report names it: the build tree's share folder, or the
    // installed one.
    SubjectFinder = new TSubjectFinder(
        FindSubjectModel(std::filesystem::path(platform::ProgramFilePath()).parent_path()), this);
    // Another model in the shipped one's place: one line in the run log, and it runs.
    connect(SubjectFinder, &TSubjectFinder::Warned, this,
            [this](const QString& warning) { Log(warning, LogInfo); });
    connect(SubjectFinder, &TSubjectFinder::Found, this,
            [this](std::shared_ptr<const SubjectCoverage> subject) {
                RunHandler([&] {
                    if (session_.SetSubject(std::move(subject))) {
                        resultsBuilt_ = false;
                        ShowResult();
                    }
                });
            });
    connect(SubjectFinder, &TSubjectFinder::StateChanged, this, [this] {
        if (ZoomWindow != nullptr) {
            ZoomWindow->ShowChoice();
        }
        // A subject that cannot be had: the pass keeps what the colours keep instead of
        // waiting for it.
        const TSubjectFinder::State state = SubjectFinder->CurrentState();
        if (Choice.Regions.Mode == RegionMode::Subject && session_.HasResults() &&
            (state == TSubjectFinder::State::Unavailable ||
             state == TSubjectFinder::State::Failed)) {
            RunHandler([this] { process_btnClick(); });
        }
    });
}

void TMainDlg::CoverageBuilt(std::uint64_t build) {
    if (session_.CoverageBuilt(build)) {
        ShowResult();
    }
}

// ---- Touch-up strokes ---------------------------------------------------------------------

bool TMainDlg::HasStrokes() const {
    return session_.LaidStrokes() != nullptr;
}

void TMainDlg::BeginStroke(BrushMode mode, double radius, double softness) {
    session_.StopStroke();
    if (RenderLock || !session_.HasResults() || session_.Picture.IsEmpty()) {
        return;
    }
    session_.FitStrokes(session_.Picture.Width(), session_.Picture.Height());
    // Strokes lie on results ruled by a selection rule: the written ones become such.
    if (session_.RuleResults()) {
        resultsBuilt_ = false;
    }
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
    if (session_.Ruled()) {
        DropResults();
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
    if (options.Regions.Mode == RegionMode::All || session_.Picture.IsEmpty()) {
        return;
    }
    const std::vector<std::size_t> holding = session_.SeedsAt(options, RegionSeed{px, py});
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
