#pragma once

// The main window: every control of the form, the main-window state and all handlers.
// The picture, the selection of the last pass and its results live in a picture session
// (engine/session/PictureSession.h): the window wires its controls to it and its views draw from
// it. Handler bodies live in program/: the form in U_MainDlg.cpp; the render pass, the filter, the
// sliders and the colour probe in U_MainDlg_Pass.cpp; the picture files (Load, loading the working
// copy, Save and the export) in U_MainDlg_Files.cpp; the lifecycle group (activation, drops,
// closing, update outcome, the "?" menu) in U_MainDlg_Lifecycle.cpp; the Edit menu (undo and redo
// of the selection) in U_MainDlg_Undo.cpp.

#include <QColorSpace>
#include <QCoreApplication>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "engine/formats/ExportOptions.h"

#include "engine/mask/BrushOverlay.h"
#include "engine/render/RenderPass.h"
#include "engine/render/ViewSampling.h"
#include "engine/selection/Selection.h"
#include "engine/session/PictureSession.h"
#include "program/TImage32.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QImage;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class QWidget;

namespace tintavo {

class IntegerField;
class SelectionHistory;
struct Selection;
class TBitmap32;
class TImage32;
class TTovikLog;
class TWideOpenDialog;
class TZelkLite;
class TSubjectFinder;
class TZoomWindow;

// The application-events component: forwards the application's activation to whatever
// handler is bound. The handler may unbind itself (clear OnActivate) to run only once.
// Where the desktop never activates the window, the handler runs shortly after the parent
// window is shown.
class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject* parent);
    std::function<void()> OnActivate;
    static constexpr int ShownActivationDelayMs = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fire();
};

class TMainDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainDlg(QWidget* parent = nullptr);
    ~TMainDlg() override;
    TMainDlg(const TMainDlg&) = delete;
    TMainDlg& operator=(const TMainDlg&) = delete;

    // ---- Controls (owned by Qt's parent chain) -------------------------------------------
    QWidget* Client = nullptr; // the client area, 825 x 660 at the least
    QWidget* Shape1 = nullptr;
    QLabel* title_lbl = nullptr;
    QLabel* instructions_lbl = nullptr;
    QLabel* Image1 = nullptr;

    QGroupBox* GroupBox6 = nullptr; // "Picture"
    QLineEdit* filename_txt = nullptr;
    QPushButton* load_btn = nullptr;

    QGroupBox* GroupBox2 = nullptr; // "Thresholds"
    QToolButton* temp_btn = nullptr;
    QSlider* dist_r = nullptr;
    QSlider* dist_g = nullptr;
    QSlider* dist_b = nullptr;
    QLabel* distr_lbl = nullptr;
    QLabel* distg_lbl = nullptr;
    QLabel* distb_lbl = nullptr;
    QPushButton* narrow_btn = nullptr;
    QPushButton* medium_btn = nullptr;
    QPushButton* large_btn = nullptr;

    QGroupBox* GroupBox3 = nullptr; // "Central Color (CC)"
    QToolButton* JvImgBtn1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    IntegerField* rbase_txt = nullptr;
    IntegerField* gbase_txt = nullptr;
    IntegerField* bbase_txt = nullptr;
    QLabel* Label9 = nullptr;

    QGroupBox* GroupBox4 = nullptr; // "On the fly Color"
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    IntegerField* r_txt = nullptr;
    IntegerField* g_txt = nullptr;
    IntegerField* b_txt = nullptr;
    QLabel* diffr_lbl = nullptr;
    QLabel* diffg_lbl = nullptr;
    QLabel* diffb_lbl = nullptr;

    QGroupBox* GroupBox5 = nullptr; // "Action"
    QPushButton* process_btn = nullptr;
    QPushButton* filter_btn = nullptr;
    QPushButton* reset_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QProgressBar* pb = nullptr;
    // Busy, in pb's place, while a camera RAW is read on a worker thread; hidden otherwise.
    QProgressBar* read_pb = nullptr;

    QGroupBox* GroupBox1 = nullptr; // "Display"
    QPushButton* showpic_btn = nullptr;
    QPushButton* showmask_btn = nullptr;

    TImage32* img = nullptr;
    TImage32* orgimg = nullptr;

    // Menu bar (MainMenu1 is the window's menu bar).
    QMenu* File1 = nullptr;
    QAction* LoadFile1 = nullptr;
    QMenu* OpenRecent1 = nullptr;      // the pictures opened last, newest first
    QAction* ExportOptions1 = nullptr; // beyond the written menu: the export's type options
    QAction* SaveRecipe1 = nullptr;    // the selection and export options kept in a file
    QAction* OpenRecipe1 = nullptr;
    QAction* Batch1 = nullptr; // a recipe applied to many pictures
    QAction* Close1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* ZoomWindow1 = nullptr;
    QMenu* N1 = nullptr;
    QAction* Openlogfile1 = nullptr;
    QAction* Checkforupdate1 = nullptr;
    QAction* N2 = nullptr;
    QAction* ChangeLog1 = nullptr;
    QAction* BugreportFeaturerequestKnownissues1 = nullptr;
    QAction* N3 = nullptr;
    QAction* About1 = nullptr;

    // Non-visual components.
    std::unique_ptr<TWideOpenDialog> WOD;
    TApplicationEvents* AppEvt = nullptr;
    // The zoom window, made when first opened (owned by Qt's parent chain).
    TZoomWindow* ZoomWindow = nullptr;
    // Finds each picture's subject in the background, for the Subject region (owned by Qt's
    // parent chain).
    TSubjectFinder* SubjectFinder = nullptr;

    // ---- Main-window state (all empty, zero or false at creation) ------------------------
    std::unique_ptr<TBitmap32> RenderBitmap;
    std::unique_ptr<TBitmap32> MaskBitmap;
    int PictureWidth = 0;
    int PictureHeight = 0;
    // The colour space the picture's pixels are in when its profile says so: invalid for an
    // sRGB picture or one without a profile, whose pixels are drawn as they are.
    const QColorSpace& PictureColourSpace() const { return pictureColourSpace_; }
    bool ShowMask = false;
    bool RenderLock = false;
    QString WorkFile;
    std::unique_ptr<QStringList> DroppedFiles;
    std::unique_ptr<TTovikLog> RunLog;
    // Shared only so that this header needs no definition of the client; the window is its
    // one owner.
    std::shared_ptr<TZelkLite> Updater;
    bool QuietUpdateCheck = false;
    // The Save chooser's type (1-based in its list, JPEG first), as last confirmed.
    int ExportFilterIndex = 1;
    // Undo and redo of the selection (owned by the window).
    SelectionHistory* History = nullptr;

    // The picture as read and the results of the last pass, which the views draw from.
    const PictureSession& Session() const { return session_; }

    // ---- Operations used across the window ----------------------------------------------
    void LoadPicture(const QString& Path);
    // The full-resolution RenderBitmap and MaskBitmap of the last pass (and filter). A pass
    // brings the views up to date from the pixels they show only; whatever reads the two
    // buffers calls this first (Save and Copy do). Does nothing when they are built.
    void BuildResults();
    // Lets go of the full-resolution results: the session builds them again when asked.
    void ReleaseResults();
    // The colour probe at picture pixel (px, py): the picture as read into the "On the fly
    // Color" fields, and the distances to the Central Color. Outside the picture: nothing.
    void ProbeAt(int px, int py);
    // The Central Color becomes the colour the probe last showed, and the pass runs.
    void PickCentralColor();
    // The selection chosen in the zoom window's panel (U_MainDlg_Selection.cpp): the model,
    // its tolerances, the soft edge, the grey and the strength. Its Colours and Box take no
    // part: the kept colours are the Central Color and MoreColours, the box the thresholds.
    SelectionOptions Choice;
    // The kept colours after the Central Color (several colours, from the zoom window).
    std::vector<CentralColor> MoreColours;
    // A change of the panel: one pass, one undo step, kept as settings.
    void SetChoice(const SelectionOptions& choice);
    // The colour the probe last showed joins the kept colours, or the kept colour nearest
    // to it leaves them (the last one stays); the pass runs.
    void AddKeptColour();
    void RemoveKeptColour();
    // The options of the pass: the choice with the kept colours and the thresholds.
    SelectionOptions PassOptions() const;
    // The seeds of a region mode (picture pixels, from the zoom window): with none yet, every
    // pixel the colours keep is kept. Presses in the zoom window place them: a plain one starts
    // over with one seed and its colour, with Shift a seed and its colour join them, with Ctrl
    // the seeds whose region holds the pixel leave (their region with them). Each runs the pass.
    std::vector<RegionSeed> Seeds;
    void StartSeeds(int px, int py);
    void AddSeed(int px, int py);
    void RemoveRegionAt(int px, int py);
    // A drag of the active model's tolerance (the right button in the zoom window): its value
    // now, a new value (clamped to its range; the pass runs), and the drag's start and end, so
    // that the drag is one undo step.
    int Tolerance() const;
    void SetTolerance(int value);
    void ToleranceDragStarts();
    void ToleranceDragEnds();
    // What the left view shows of the results, the picture or the mask (for the zoom window's
    // overlay, whatever the main window's choice).
    ViewContent ResultContent(bool mask) const;
    // Touch-up strokes from the zoom window, laid over the computed selection: they stay
    // across renders, filters and choices until the next Load; each is one undo step.
    // A stroke starts at a press, takes a disc at each point (picture coordinates, pixel
    // centres at whole numbers) and ends at the release. Without a rendered picture nothing
    // is painted.
    void BeginStroke(BrushMode mode, double radius, double softness);
    void PaintStroke(const std::vector<std::pair<double, double>>& points);
    void EndStroke();
    // Takes every stroke away (one undo step).
    void ClearStrokes();
    // True while strokes lie on the picture.
    bool HasStrokes() const;
    // The strokes laid on the picture, for the undo history.
    std::size_t StrokeCount() const { return session_.StrokeCount(); }
    // Lays exactly the first `count` strokes of those painted since the load (undo, redo).
    void ReplayStrokes(std::size_t count);
    // Recipes (U_MainDlg_Recipe.cpp): the selection and the export choice as tintavo-cli's
    // options would give them, for a result of `type` (batch/Recipe.h has the file's form).
    std::string RecipeOf(ExportType type) const;
    // Writes RecipeOf the last export type to `path`; false (after saying why) when it fails.
    bool SaveRecipe(const QString& path);
    // Applies a recipe to the picture shown, one undo step; its picks are scaled to the
    // picture's size. False (after saying why) when the file is no good recipe.
    bool OpenRecipe(const QString& path);
    // The type Save exported to last (its chooser's choice), and that choice set (a type Save
    // does not offer leaves it as it is).
    ExportType LastExportType() const;
    void SetLastExportType(ExportType type);
    // Adds a line to the run log when it exists (it is created at first activation).
    void Log(const QString& message, int level) const;
    // True while the soft edge of the last pass or filter is being built: the views show the
    // selection with a hard edge until then.
    bool SoftEdgePending() const { return session_.CoveragePending(); }
    // True while a camera RAW is read on a worker thread: what would open another picture or
    // change this one is held off until it is read.
    bool ReadingPicture() const { return rawRead_ != nullptr; }

public slots:
    // Window creation.
    void FormCreate();

    // Render pass, filter, thresholds, display choice.
    void process_btnClick();
    void filter_btnClick();
    void dist_rChange();
    void dist_gChange();
    void dist_bChange();
    void narrow_btnClick();
    void medium_btnClick();
    void large_btnClick();
    void reset_btnClick();
    void showpic_btnClick();
    void showmask_btnClick();

    // Colour probe and central colour (sender is the view that saw the event).
    void imgMouseMove(tintavo::TImage32* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgMouseDown(tintavo::TImage32* Sender, Qt::MouseButton Button,
                      Qt::KeyboardModifiers Shift, int X, int Y);

    // Picture files.
    void load_btnClick();
    void save_btnClick();
    // "Export options": the dialog, its choice kept as settings when confirmed.
    void ExportOptions1Click();
    // Runs the one file chooser with `filter`, starting on the list's `index` and leaving there
    // the one chosen, then gives the chooser its loading list back; true when confirmed.
    bool ExecuteChooser(const QString& filter, int& index);
    void SaveRecipe1Click();
    void OpenRecipe1Click();
    void Batch1Click();

    // Menu commands handled with the window.
    void Close1Click();
    void ZoomWindow1Click();
    void Undo1Click();
    void Redo1Click();
    // Clipboard and recent files (bodies in U_MainDlg_Clipboard.cpp).
    void Copy1Click();
    void Paste1Click();
    void OpenRecentFile(const QString& path);

    // Lifecycle (bodies in U_MainDlg_Lifecycle.cpp).
    void AppEvtActivate();
    void StartRunLog(const std::string& title, const std::string& program);
    void ResetSelectionControls();
    // Runs on every attempt to close the window; returning false (or throwing) keeps it open.
    bool FormClose();
    // Runs once, when the window is destroyed.
    void FormDestroy();
    void FilesDropped(QObject* Sender);
    // The window takes dropped files and dropped pictures (first activation calls it).
    void AcceptDrops();
    void Checkforupdate1Click();
    void UpdateCheckDone();
    void About1Click();
    void ChangeLog1Click();
    void BugreportFeaturerequestKnownissues1Click();
    void Openlogfile1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void BuildTopBand(QWidget* c);
    void BuildPictureAndThresholds(QWidget* c);
    void BuildColorGroups(QWidget* c);
    void BuildActionAndViews(QWidget* c);
    // Sizes the picture views to the client area (the written layout at its written size).
    void GrowViews();
    void WireControls();
    // The zoom window's signals wired to the selection (U_MainDlg_Zoom.cpp), and what its
    // click or Enter does: a seed in a region mode, a kept colour otherwise.
    void WireZoomWindow();
    void ZoomPicked(int px, int py, Qt::KeyboardModifiers modifiers);
    void BuildMenus();
    void BuildEditMenu();
    void BuildClipboardActions();
    // Accessible names and descriptions (U_MainDlg_Access.cpp).
    void NameControls();
    void DescribeViews();
    // Where the keyboard cursor of a view last probed the picture, for its description.
    struct KeyboardProbe {
        TImage32* View = nullptr;
        int X = 0;
        int Y = 0;
    };
    std::optional<KeyboardProbe> keyboardProbe_;
    void BuildRecentMenu();
    void BuildRecipeActions();
    void RefreshRecentMenu();
    // Loads picture pixels handed over by the clipboard or a drop (no file of their own):
    // written to a temporary file, loaded from it as a file is, and the file removed again.
    void LoadPictureData(const QImage& picture);
    // Loads a picture file; a file the user named joins the recent files once it rendered.
    void LoadPictureFile(const QString& path, bool remember);
    void RestoreSelection(const Selection& selection);
    void ReadChoiceSettings();
    void KeepChoiceSettings() const;
    void SetTabOrder();
    void ApplyPreset(int red, int green, int blue);
    // Reads the working copy into the session unless it holds it as it is.
    bool ReadWorkingCopy();
    // Points the right view and the profile the views draw through at the picture read.
    void ShowPicture();
    // Points the left view at what the results show (the picture or the mask).
    void ShowResult();
    // Empties the full-resolution results after the session's results changed.
    void DropResults();
    // Moves the progress bar to each row a full-resolution build has done.
    std::function<void(std::int32_t row)> RowsOnBar() const;
    // False while RenderBitmap and MaskBitmap may differ from the session's results.
    bool resultsBuilt_ = true;

    // The colour space the picture's profile describes, for drawing.
    QColorSpace pictureColourSpace_;
    // The picture, the selection and its results, and the strokes.
    PictureSession session_;
    // The session's coverage builds reach the window through a queued call; a build older than
    // the latest is dropped.
    void FollowCoverage();
    void CoverageBuilt(std::uint64_t build);
    // The subject finder made and followed: each subject found goes to the session.
    void FollowSubject();
    void StrokesChanged();
    void ForgetStrokes();
    void ThresholdChanged(const QSlider* slider, QLabel* label);

    // A camera RAW is read on a worker thread (U_MainDlg_RawRead.cpp); the rest of its load
    // (ContinueLoading) follows once it is read, as it follows a read on this thread.
    struct RawRead;
    std::shared_ptr<RawRead> rawRead_;
    // A read done elsewhere, which the next pass takes instead of reading the working copy.
    std::optional<PictureFileRead> readPicture_;
    // The inputs held off while reading, with whether each was enabled.
    std::vector<std::pair<QWidget*, bool>> heldWidgets_;
    std::vector<std::pair<QAction*, bool>> heldActions_;
    // True when the working copy is a camera RAW the session does not hold: it is read
    // elsewhere (StartRawRead), and the load goes on once it is read.
    bool RawReadWanted() const;
    void StartRawRead(const QString& path, bool remember);
    // What the session holds per picture pixel besides the picture, for the read's memory check.
    std::uint64_t HeldBytesPerPixel() const;
    void RawReadDone(const std::shared_ptr<RawRead>& read);
    // Forgets the read under way: its result is dropped when it ends.
    void AbandonRawRead();
    void HoldInputs();
    void ReleaseInputs();
    // What a load does once the picture can be read: the thresholds and display reset, the
    // pass, and the recent files.
    void ContinueLoading(const QString& path, bool remember);

    // Lifecycle members (activation, drops, closing, update outcome)
public:
    // The program's command line as first activation reports it (the first parameter is
    // logged, and loaded when it names a JPEG file); tests replace it before the window is
    // activated.
    QStringList CommandLine = QCoreApplication::arguments();
    // A settings value that could not be written (a read-only or full configuration folder):
    // logged (once the log exists) and shown, the message box once per run at most, and not
    // before the start-up has finished.
    void ReportSettingsFailure(const std::exception& error);

private:
    void LoadCommandLinePicture();
    bool SettingsFailureShown = false;
    bool StartedUp = false;
    QStringList UnloggedFailures;
    QString UnshownSettingsFailure;
};

} // namespace tintavo
