// The main window's render pass, filter, thresholds, display choice and colour probe: the
// controls wired to the picture session, which holds the picture and the results.

#include "engine/core/TBitmap32.h"
#include "engine/formats/PicturePreview.h"
#include "engine/mask/RegionFilter.h"
#include "engine/render/ViewSampling.h"
#include "program/IntegerField.h"
#include "program/SelectionHistory.h"
#include "program/SubjectFinder.h"
#include "program/TApplication.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "services/U_Log.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tintavo {

// ---- Render pass ------------------------------------------------------------------------

namespace {

// What the window holds per picture pixel besides the picture itself for the selection chosen:
// the full-resolution render and mask while they are built; with a soft edge also the hard
// mask, the coverage (built on the worker, then held) and the edge's distances, a byte a pixel.
std::uint64_t HeldBytesFor(const SelectionOptions& choice) {
    constexpr std::uint64_t results = 2 * sizeof(TColor32);
    return choice.Feather > 0 ? results + 2 * sizeof(TColor32) + 1 : results;
}

} // namespace

std::uint64_t TMainDlg::HeldBytesPerPixel() const {
    return HeldBytesFor(Choice);
}

void TMainDlg::process_btnClick() {
    // A pass waits for the picture being read elsewhere; the load runs one once it is read.
    if (RenderLock || ReadingPicture() || WorkFile.isEmpty() || !QFile::exists(WorkFile)) {
        return;
    }
    // The working copy may be read again into the picture the soft edge is built from.
    session_.CancelCoverage();
    History->PassStarts();

    // A view that had the keyboard gets it back once shown again.
    QWidget* const focusedView = img->hasFocus()      ? static_cast<QWidget*>(img)
                                 : orgimg->hasFocus() ? orgimg
                                                      : nullptr;
    img->setVisible(false);
    orgimg->setVisible(false);
    save_btn->setEnabled(false);

    // The results of the last pass are gone; this pass's are described below and built at
    // full resolution only when something reads them.
    for (std::unique_ptr<TBitmap32>* result : {&MaskBitmap, &RenderBitmap}) {
        if (!*result) {
            *result = std::make_unique<TBitmap32>();
        }
        (*result)->Resize(0, 0);
    }
    session_.ClearResults();
    resultsBuilt_ = true;

    // Whatever happens from here on, the progress bar ends at 0.
    const auto progressReset = qScopeGuard([bar = pb] { bar->setValue(0); });

    Log(QStringLiteral("Rendering..."), LogInfo);

    if (!ReadWorkingCopy()) {
        ShowResult();
        Log(QStringLiteral("Unable to load file"), LogInfo);
        ShowPlainMessage(this, tr("Unable to load file"));
        filename_txt->clear();
        WorkFile.clear();
        return;
    }

    PictureWidth = session_.Picture.Width();
    PictureHeight = session_.Picture.Height();

    pb->setMinimum(0);
    pb->setValue(0);
    // A range of 0..0 would make the bar show a busy animation instead of progress.
    pb->setMaximum(std::max(PictureHeight, 1));

    resultsBuilt_ = false;
    session_.Select(PassOptions());
    ShowResult();
    img->setVisible(true);
    orgimg->setVisible(true);
    save_btn->setEnabled(true);
    if (focusedView != nullptr) {
        focusedView->setFocus(Qt::OtherFocusReason);
    }
}

bool TMainDlg::ReadWorkingCopy() {
    const std::string path = QFile::encodeName(WorkFile).toStdString();
    if (session_.HoldsFile(path)) {
        return true;
    }
    // A camera RAW read on a worker thread is taken as it was read.
    std::optional<PictureFileRead> done = std::exchange(readPicture_, std::nullopt);
    // A slow format's quick first view (a HEIF thumbnail), painted before its full decode.
    TBitmap32 preview;
    PreviewFullSize full;
    if (!done && ReadPicturePreviewFile(preview, path, 2048, {}, &full)) {
        PaintFirstView({img, orgimg}, preview, full.Width, full.Height);
    }
    bool read = true;
    // The subject's job reads the picture about to be rewritten.
    SubjectFinder->Stop();
    try {
        if (done) {
            session_.TakeFile(std::move(*done));
        } else {
            session_.ReadFile(path, HeldBytesPerPixel());
        }
        SubjectFinder->Start(session_.Picture);
    } catch (const std::exception&) {
        read = false;
    }
    ShowPicture();
    return read;
}

void TMainDlg::ShowPicture() {
    pictureColourSpace_ = ViewColourSpace(session_.Profile());
    orgimg->SetColourSpace(pictureColourSpace_);
    img->SetColourSpace(pictureColourSpace_);
    orgimg->SetPicture(&session_.Picture);
    if (ZoomWindow != nullptr && ZoomWindow->View != nullptr) {
        ZoomWindow->View->Redraw();
    }
}

void TMainDlg::BuildResults() {
    if (resultsBuilt_ || !MaskBitmap || !RenderBitmap) {
        return;
    }
    if (PassOptions().Regions.Mode == RegionMode::Subject) {
        // The results wait for the subject still being found.
        SubjectFinder->Wait();
    }
    if (session_.FinishCoverage()) {
        ShowResult();
    }
    // The bar follows a full-resolution build row by row and ends at 0, as a pass's does.
    const auto progressReset = qScopeGuard([bar = pb] { bar->setValue(0); });
    session_.Render(*RenderBitmap, *MaskBitmap, RowsOnBar());
    resultsBuilt_ = true;
}

std::function<void(std::int32_t row)> TMainDlg::RowsOnBar() const {
    return [bar = pb](std::int32_t row) { bar->setValue(row + 1); };
}

void TMainDlg::ReleaseResults() {
    if (!session_.HasResults() || !MaskBitmap || !RenderBitmap) {
        return;
    }
    DropResults();
}

void TMainDlg::DropResults() {
    if (MaskBitmap && RenderBitmap) {
        MaskBitmap->Resize(0, 0);
        RenderBitmap->Resize(0, 0);
        resultsBuilt_ = false;
    }
}

ViewContent TMainDlg::ResultContent(bool mask) const {
    if (!session_.HasResults()) {
        return {};
    }
    const PictureSession* session = &session_;
    return {session->Picture.Width(), session->Picture.Height(),
            [session, mask](const ViewSampling& sampling, TBitmap32& out) {
                session->Sample(mask, sampling, out);
            }};
}

void TMainDlg::ShowResult() {
    img->SetContent(ResultContent(ShowMask));
    DescribeViews();
}

// ---- Mask filter -------------------------------------------------------------------------

void TMainDlg::filter_btnClick() {
    if (!MaskBitmap) {
        return;
    }
    const SelectionHistory::Step step(*History, SelectionHistory::Kind::Filter);
    Log(QStringLiteral("Filtering..."), LogInfo);
    if (session_.HasResults()) {
        // The bar follows the build of the mask it cleans; the render follows from the
        // picture and the cleaned mask, built when read.
        const auto progressReset = qScopeGuard([bar = pb] { bar->setValue(0); });
        session_.Filter(RowsOnBar());
        DropResults();
    }
    ShowResult();
}

// ---- Thresholds and display choice --------------------------------------------------------

void TMainDlg::ThresholdChanged(const QSlider* slider, QLabel* label) {
    label->setText(QString::number(slider->value()));
    process_btnClick();
}

void TMainDlg::dist_rChange() {
    ThresholdChanged(dist_r, distr_lbl);
}
void TMainDlg::dist_gChange() {
    ThresholdChanged(dist_g, distg_lbl);
}
void TMainDlg::dist_bChange() {
    ThresholdChanged(dist_b, distb_lbl);
}

void TMainDlg::ApplyPreset(int red, int green, int blue) {
    const SelectionHistory::Step step(*History, SelectionHistory::Kind::Preset);
    // Red and green change under the lock; the blue change, unlocked, renders once for all.
    RenderLock = true;
    const auto unlock = qScopeGuard([this] { RenderLock = false; });
    dist_r->setValue(red);
    dist_g->setValue(green);
    RenderLock = false;
    dist_b->setValue(blue);
}

void TMainDlg::narrow_btnClick() {
    ApplyPreset(15, 15, 15);
}
void TMainDlg::medium_btnClick() {
    ApplyPreset(30, 30, 30);
}
void TMainDlg::large_btnClick() {
    ApplyPreset(50, 50, 50);
}
void TMainDlg::reset_btnClick() {
    ApplyPreset(dist_r->maximum(), dist_g->maximum(), dist_b->maximum());
}

void TMainDlg::showpic_btnClick() {
    ShowMask = false;
    ShowResult();
}

void TMainDlg::showmask_btnClick() {
    ShowMask = true;
    ShowResult();
}

// ---- Colour probe and central colour -------------------------------------------------------

void TMainDlg::imgMouseMove(TImage32* Sender, Qt::KeyboardModifiers /*Shift*/, int X, int Y) {
    const TRect r = orgimg->PictureRect();
    if (X < 0 || X >= r.Right || Y < 0 || Y >= r.Bottom) {
        return;
    }
    const TRect s = Sender != nullptr ? Sender->PictureRect() : r;
    if (s.Right <= 0 || s.Bottom <= 0) {
        return;
    }
    const std::int64_t px = std::int64_t{X} * PictureWidth / s.Right;
    const std::int64_t py = std::int64_t{Y} * PictureHeight / s.Bottom;
    const int x = static_cast<int>(std::min<std::int64_t>(px, INT32_MAX));
    const int y = static_cast<int>(std::min<std::int64_t>(py, INT32_MAX));
    ProbeAt(x, y);
    // A move of the keyboard cursor: the view tells a screen reader the colour under it.
    if (Sender != nullptr && Sender->hasFocus() && x < session_.Picture.Width() &&
        y < session_.Picture.Height()) {
        keyboardProbe_ = KeyboardProbe{Sender, x, y};
        DescribeViews();
    }
}

void TMainDlg::ProbeAt(int px, int py) {
    // The picture read last is what the views show; never read outside it.
    if (px < 0 || py < 0 || px >= session_.Picture.Width() || py >= session_.Picture.Height()) {
        return;
    }
    const TColor32 col = session_.Picture.PixelAt(px, py);
    r_txt->setText(QString::number(RedOf(col)));
    g_txt->setText(QString::number(GreenOf(col)));
    b_txt->setText(QString::number(BlueOf(col)));
    const auto distance = [](const IntegerField* probe, const IntegerField* central) {
        return QString::number(std::llabs(std::int64_t{probe->Value()} - central->Value()));
    };
    diffr_lbl->setText(distance(r_txt, rbase_txt));
    diffg_lbl->setText(distance(g_txt, gbase_txt));
    diffb_lbl->setText(distance(b_txt, bbase_txt));
}

void TMainDlg::imgMouseDown(TImage32* /*Sender*/, Qt::MouseButton /*Button*/,
                            Qt::KeyboardModifiers /*Shift*/, int X, int Y) {
    const TRect r = orgimg->PictureRect();
    if (X > r.Right || Y > r.Bottom) {
        return;
    }
    PickCentralColor();
}

void TMainDlg::PickCentralColor() {
    MoreColours.clear();
    rbase_txt->SetValue(r_txt->Value());
    gbase_txt->SetValue(g_txt->Value());
    bbase_txt->SetValue(b_txt->Value());
    process_btnClick();
}

} // namespace tintavo
