// The main window as its tests drive it: a sandbox and a program path of their own, the
// message boxes and the file chooser answered by the test, the run log in the sandbox, and the
// pictures and helpers the window tests share.
#pragma once

#include "common/TestSandbox.h"
#include "engine/mask/BrushOverlay.h"
#include "engine/render/RenderPass.h"
#include "engine/render/ViewSampling.h"
#include "engine/selection/Selection.h"
#include "files/C_WideDialogs.h"
#include "platform/ProgramPath.h"
#include "program/IntegerField.h"
#include "program/TApplication.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"
#include "program/ZoomWindow.h"
#include "services/U_Log.h"
#include "ui/U_MsgDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QToolButton>
#include <QtTest>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tintavo::test {

namespace fs = std::filesystem;

// A picture whose every pixel differs from its neighbours, so that an off-by-one in a
// coordinate mapping shows: red follows x, green follows y, blue mixes both.
TBitmap32 Pattern(int width, int height);
// A run-length bitmap whose header claims width x height and whose one code ends it.
std::string HugeRunLengthBitmap(std::int32_t width, std::int32_t height);
// The pattern, written as a JPEG.
QString WriteJpeg(const fs::path& path, int width, int height);
bool SameBitmap(const TBitmap32& a, const TBitmap32& b);
// A red ball lit from the right (a quarter of its brightness at its left edge) and a blue
// square, on mid grey.
QString WriteBall(const fs::path& path);
// Two identical red discs on grey, centred at (60, 80) and (180, 80).
QString WriteTwoDiscs(const fs::path& path);
int CountKept(const TBitmap32& mask, const std::function<bool(int, int)>& where);
TBitmap32 Copy(const TBitmap32& source);

// A window made fresh for each test function: Open() in the test class's init(), Close() in
// its cleanup().
class MainWindowFixture {
protected:
    std::unique_ptr<test::TestSandbox> sandbox_;
    std::unique_ptr<platform::ScopedProgramPathOverride> program_;
    std::unique_ptr<ScopedMessageBoxAnswerer> boxes_;
    std::unique_ptr<TMainDlg> dlg_;
    std::vector<MessageBoxRequest> asked_;
    std::deque<std::optional<QString>> chooserAnswers_;
    std::vector<QString> chooserSaw_;
    std::vector<QString> chooserLists_; // the Filter of each use
    std::optional<int> chooserPick_;    // the list entry the next use confirms
    int answer_ = IdYes;

    fs::path root() const { return sandbox_->root(); }

    // Occurrences of a message in the run log.
    int Count(const QString& message) const {
        int n = 0;
        for (const std::string& line : dlg_->RunLog->Lines()) {
            if (QString::fromStdString(line).endsWith(u'\t' + message)) {
                ++n;
            }
        }
        return n;
    }
    int Renders() const { return Count(QStringLiteral("Rendering...")); }

    // The chooser answers the next queued path (nothing: cancel) and records what it showed.
    void Choose(std::optional<QString> answer) { chooserAnswers_.push_back(std::move(answer)); }

    void Load(const QString& path) {
        Choose(path);
        dlg_->load_btnClick();
    }

    void SetThresholds(int value) {
        for (QSlider* s : {dlg_->dist_r, dlg_->dist_g, dlg_->dist_b}) {
            s->setValue(value);
        }
    }

    // The full-resolution results, built as Filter and Save build them.
    const TBitmap32& Render() const {
        dlg_->BuildResults();
        return *dlg_->RenderBitmap;
    }
    const TBitmap32& Mask() const {
        dlg_->BuildResults();
        return *dlg_->MaskBitmap;
    }

    // The left view shows `full`: a picture of its size, drawn as nearest-neighbour samples
    // of exactly its pixels.
    bool ShowsInLeftView(const TBitmap32& full) const {
        const ViewContent shown = dlg_->img->Shown();
        const TBitmap32& drawn = dlg_->img->Sampled();
        TBitmap32 expected;
        SamplePicture(full, FitSampling(full.Width(), full.Height(), drawn.Width(), drawn.Height()),
                      expected);
        return shown.Width == full.Width() && shown.Height == full.Height() &&
               SameBitmap(drawn, expected);
    }

    TBitmap32 Expected(int r, int g, int b, int t) const {
        TBitmap32 render;
        TBitmap32 mask;
        RenderPixels(dlg_->Session().Picture, CentralColor{r, g, b}, Thresholds{t, t, t}, render,
                     mask);
        return render;
    }

    // The zoom window at 100 %, and the view point over a picture pixel.
    TZoomView* ZoomAtOneToOne() {
        dlg_->ZoomWindow1Click();
        TZoomView* view = dlg_->ZoomWindow->View;
        QTest::keyClick(view, Qt::Key_1);
        view->grab();
        return view;
    }
    static QPointF Over(TZoomView* view, int x, int y) {
        return view->DrawnRect().topLeft() + QPointF(x + 0.5, y + 0.5);
    }
    static void Click(TZoomView* view, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        SendMouse(view, QEvent::MouseMove, at, Qt::NoButton);
        SendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        SendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, modifiers);
    }
    TBitmap32 ExpectedSelection(const BrushOverlay* brush = nullptr) const {
        TBitmap32 render;
        TBitmap32 mask;
        RenderSelection(dlg_->Session().Picture, dlg_->PassOptions(), render, mask, brush);
        return render;
    }

    // A pointer event as the zoom window's picture area receives it.
    static void SendMouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButton button,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, at, view->mapToGlobal(at), button, held, modifiers);
        QCoreApplication::sendEvent(view, &event);
    }

    void Open() {
        sandbox_ = std::make_unique<test::TestSandbox>();
        fs::create_directories(root() / "bin");
        program_ = std::make_unique<platform::ScopedProgramPathOverride>(
            (root() / "bin/tintavo").string());
        asked_.clear();
        chooserAnswers_.clear();
        chooserSaw_.clear();
        answer_ = IdYes;
        boxes_ = std::make_unique<ScopedMessageBoxAnswerer>([this](const MessageBoxRequest& r) {
            asked_.push_back(r);
            return answer_;
        });
        chooserLists_.clear();
        chooserPick_.reset();
        TWideOpenDialog::SetAnswerer([this](TWideOpenDialog& chooser) {
            chooserSaw_.push_back(chooser.FileName);
            chooserLists_.push_back(chooser.Filter);
            if (chooserPick_) {
                chooser.FilterIndex = *std::exchange(chooserPick_, std::nullopt);
            }
            std::optional<QString> answer;
            if (!chooserAnswers_.empty()) {
                answer = chooserAnswers_.front();
                chooserAnswers_.pop_front();
            }
            return answer;
        });
        dlg_ = std::make_unique<TMainDlg>();
        // The first activation belongs to the lifecycle tests: here it would replace the log.
        dlg_->AppEvt->OnActivate = nullptr;
        dlg_->RunLog = std::make_unique<TTovikLog>((root() / "test.log").string(), false, 10000);
    }

    void Close() {
        dlg_.reset();
        TWideOpenDialog::SetAnswerer({});
        boxes_.reset();
        program_.reset();
        sandbox_.reset();
    }
};

// Runs one window test class under the program's own application object.
template <class Test> int RunWindowTest(int argc, char* argv[]) {
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tintavo"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace tintavo::test
