// The main window's side of the zoom window: what it shows, and what its signals do.

#include "program/SubjectFinder.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "ui/ErrorReport.h"

#include <memory>

namespace tintavo {

namespace {

// The zoom window reads the main window's views and choice through this.
class MainDlgZoomSource final : public TZoomSource {
public:
    // Keeps a reference to the main window, not a copy, so each call below reads the window's
    // state as it is at that moment.
    explicit MainDlgZoomSource(const TMainDlg& dlg) : dlg_(dlg) {}
    ViewContent Result() const override { return dlg_.img->Shown(); }
    ViewContent Picture() const override { return dlg_.orgimg->Shown(); }
    ViewContent Mask() const override { return dlg_.ResultContent(true); }
    const TBitmap32& PictureBits() const override { return dlg_.Session().Picture; }
    // The stored choice as the panel edits it, not PassOptions, which also folds in the Central
    // Color fields, the sliders and the seeds.
    SelectionOptions Choice() const override { return dlg_.Choice; }
    int Tolerance() const override { return dlg_.Tolerance(); }
    QColorSpace ColourSpace() const override { return dlg_.PictureColourSpace(); }
    // Maps the finder's state onto the offer: Ready makes it usable, Busy marks it busy,
    // Unavailable or Failed carry the finder's own reason, and Idle asks for a picture.
    SubjectOffer Subject() const override {
        using State = TSubjectFinder::State;
        // Dereferenced unchecked: FollowSubject must have created the finder before the zoom
        // window asks.
        const TSubjectFinder* finder = dlg_.SubjectFinder;
        SubjectOffer offer;
        offer.Usable = finder->CurrentState() == State::Ready;
        offer.Busy = finder->CurrentState() == State::Busy;
        if (finder->CurrentState() == State::Unavailable ||
            finder->CurrentState() == State::Failed) {
            offer.Reason = finder->Reason();
        } else if (finder->CurrentState() == State::Idle) {
            offer.Reason = TZoomWindow::tr("Open a picture to find its subject");
        }
        return offer;
    }

private:
    const TMainDlg& dlg_;
};

} // namespace

void TMainDlg::ZoomWindow1Click() {
    // Built and wired once; later clicks reopen the same window.
    if (ZoomWindow == nullptr) {
        ZoomWindow = new TZoomWindow(std::make_unique<MainDlgZoomSource>(*this), this);
        WireZoomWindow();
    }
    ZoomWindow->Open();
}

void TMainDlg::ZoomPicked(int px, int py, Qt::KeyboardModifiers modifiers) {
    if (ReadingPicture()) {
        return; // held off until the picture being read is in
    }
    ProbeAt(px, py);
    // Shift is tested before Ctrl, so Shift+Ctrl acts as Shift. In a region mode the click edits
    // seeds; otherwise it edits the kept colours.
    if (Choice.Regions.Mode != RegionMode::All) {
        if (modifiers.testFlag(Qt::ShiftModifier)) {
            AddSeed(px, py);
        } else if (modifiers.testFlag(Qt::ControlModifier)) {
            RemoveRegionAt(px, py);
        } else {
            StartSeeds(px, py);
        }
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        AddKeptColour();
    } else if (modifiers.testFlag(Qt::ControlModifier)) {
        RemoveKeptColour();
    } else {
        PickCentralColor();
    }
}

// Most signals go through RunHandler; Probed and Picked are connected straight to their slots.
void TMainDlg::WireZoomWindow() {
    TZoomWindow* zoom = ZoomWindow;
    TZoomView* view = zoom->View;
    // It follows whatever the left view shows, and the picture as read.
    for (TImage32* shown : {img, orgimg}) {
        // Both the result view and the picture view feed the zoom window, whichever one the left
        // view shows.
        connect(shown, &TImage32::ContentChanged, zoom, &TZoomWindow::ContentChanged);
    }
    connect(zoom, &TZoomWindow::ChoiceEdited, this,
            [this](const SelectionOptions& choice) { RunHandler([&] { SetChoice(choice); }); });
    connect(zoom, &TZoomWindow::StrokesCleared, this,
            [this] { RunHandler([this] { ClearStrokes(); }); });
    connect(view, &TZoomView::Probed, this, &TMainDlg::ProbeAt);
    connect(view, &TZoomView::Picked, this, &TMainDlg::ZoomPicked);
    connect(view, &TZoomView::StrokeBegins, this,
            [this](BrushMode mode, double radius, double softness) {
                RunHandler([&] { BeginStroke(mode, radius, softness); });
            });
    connect(view, &TZoomView::StrokePainted, this,
            [this](const StrokeDiscs& discs) { RunHandler([&] { PaintStroke(discs); }); });
    connect(view, &TZoomView::StrokeEnds, this, [this] { RunHandler([this] { EndStroke(); }); });
    // ToleranceDragStarts passes index 3 to the history, past the 0 to 2 the three sliders use.
    connect(view, &TZoomView::ToleranceDragStarts, this,
            [this] { RunHandler([this] { ToleranceDragStarts(); }); });
    // In the box model the three sliders shift together: sliders at 10, 20 and 30 give a tolerance
    // of 30, so a drag to 40 shifts each by 10, to 20, 30 and 40.
    connect(view, &TZoomView::ToleranceDragged, this,
            [this](int value) { RunHandler([&] { SetTolerance(value); }); });
    connect(view, &TZoomView::ToleranceDragEnds, this,
            [this] { RunHandler([this] { ToleranceDragEnds(); }); });
}

} // namespace tintavo
