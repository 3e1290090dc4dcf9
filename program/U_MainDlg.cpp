#include "program/U_MainDlg.h"

#include "files/C_WideDialogs.h"
#include "platform/ProgramPath.h"
#include "program/Artwork.h"
#include "program/IntegerField.h"
#include "program/SubjectFinder.h"
#include "program/TApplication.h"
#include "program/TImage32.h"
#include "program/ZoomWindow.h"
#include "services/U_Log.h"
#include "services/U_TovikUtils.h"
#include "ui/DialogStyle.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace tintavo {

namespace {

// The client area at its written size, and a hook for when the window gives it more.
constexpr int ClientWidth = 825;
constexpr int ClientHeight = 660;

class ClientArea final : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> Resized;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (Resized) {
            Resized();
        }
    }
};

template <typename T> T* Place(T* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top, int width = 60,
                  int height = 13) {
    auto* label = new QLabel(caption, parent);
    return Place(label, left, top, width, height);
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, int left, int top, int width = 75,
                        int height = 25) {
    auto* button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    return Place(button, left, top, width, height);
}

QSlider* MakeTrackbar(QWidget* parent, int left, int top) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 255);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(10);
    slider->setValue(0);
    return Place(slider, left, top, 164, 33);
}

QToolButton* MakeImageButton(QWidget* parent, const QPixmap& picture) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(picture));
    button->setIconSize(picture.size());
    button->setFocusPolicy(Qt::TabFocus);
    // Decorative: a flat picture with no frame, even under the pointer.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return Place(button, 4, 13, 68, 100);
}

IntegerField* MakeNumberEdit(QWidget* parent, int left, int top) {
    return Place(new IntegerField(parent), left, top, 49, 21);
}

QGroupBox* MakeGroup(QWidget* parent, const QString& caption, int left, int top, int width,
                     int height) {
    return Place(new QGroupBox(caption, parent), left, top, width, height);
}

// The text as the run log keeps it: UTF-8, the system encoding here.
std::string LogText(const QString& text) {
    return text.toStdString();
}

// Runs a member handler through the general error report when the signal fires.
template <typename Sender, typename Signal>
void Wire(TMainDlg* window, Sender* sender, Signal signal, void (TMainDlg::*handler)()) {
    QObject::connect(sender, signal, window, [window, handler] {
        RunHandler([window, handler] { (window->*handler)(); });
    });
}

// A slider's change handler runs for every change of its position and, besides, for every
// scroll action of the user that leaves the position where it was (Home at 0, a click on the
// thumb): touching a slider renders again, for instance after typing a Central Color.
void WireTrackbar(TMainDlg* window, QSlider* slider, void (TMainDlg::*handler)()) {
    Wire(window, slider, &QSlider::valueChanged, handler);
    const auto unchanged = [window, slider, handler] {
        if (slider->sliderPosition() == slider->value()) {
            RunHandler([window, handler] { (window->*handler)(); });
        }
    };
    // The action has moved the slider's position but not yet its value: a move shows as a
    // difference between the two, and valueChanged follows.
    QObject::connect(slider, &QAbstractSlider::actionTriggered, window, unchanged);
    QObject::connect(slider, &QAbstractSlider::sliderReleased, window, unchanged);
}

} // namespace

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationActivate && watched == QCoreApplication::instance()) {
        Fire();
    } else if (event->type() == QEvent::Show && watched == parent()) {
        // Some desktops never activate a new window (no window manager, some Wayland
        // compositors): shortly after the window is shown the handler runs all the same.
        // Whichever comes first runs it; a handler that unbinds itself runs once.
        QTimer::singleShot(ShownActivationDelayMs, this, &TApplicationEvents::Fire);
    }
    return false;
}

void TApplicationEvents::Fire() {
    // A copy: the handler may unbind itself while it runs.
    const std::function<void()> handler = OnActivate;
    if (handler) {
        handler();
    }
}

TMainDlg::TMainDlg(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromLatin1(ApplicationTitle));
    setWindowIcon(QIcon(TintavoLogo(128)));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont(11));

    BuildLayout();
    BuildMenus();
    SetTabOrder();
    NameControls();

    WOD = std::make_unique<TWideOpenDialog>(this);
    WOD->Filter = QStringLiteral("JPEG|*.jpg;*.jpeg");
    WOD->FilterIndex = 1;

    AppEvt = new TApplicationEvents(this);
    AppEvt->OnActivate = [this] { RunHandler([this] { AppEvtActivate(); }); };
    FollowCoverage();
    FollowSubject();

    // Opens at the client area's written size plus the menu bar, and never gets smaller; a
    // larger window gives the room to the picture views.
    adjustSize();
    setMinimumSize(sizeHint());
    resize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2,
             area.top() + (area.height() - height()) / 2);
    }

    // The window opens on its first step, Load: on the button rather than on the file name
    // field before it, which would keep Ctrl+C for its own text. Loading leaves the focus
    // where it is.
    load_btn->setFocus();

    RunHandler([this] { FormCreate(); });
}

TMainDlg::~TMainDlg() {
    // The soft edge and the subject under way read the picture, which goes with the window.
    session_.CancelCoverage();
    SubjectFinder->Stop();
    // A picture still being read is dropped when its read ends.
    AbandonRawRead();
    RunHandler([this] { FormDestroy(); });
}

void TMainDlg::BuildLayout() {
    auto* client = new ClientArea(this);
    client->Resized = [this] { GrowViews(); };
    Client = client;
    Client->setMinimumSize(ClientWidth, ClientHeight);
    setCentralWidget(Client);
    QWidget* c = Client;
    // Group boxes as the layout expects them: the frame line half a line below the box's
    // top with the caption sitting on it, so controls placed from y = 13 fall inside.
    Client->setStyleSheet(GroupBoxStyleSheet());
    // Built in the form's order, which is also the order of the controls among their siblings.
    BuildTopBand(c);
    BuildPictureAndThresholds(c);
    BuildColorGroups(c);
    BuildActionAndViews(c);
    WireControls();
}

void TMainDlg::BuildTopBand(QWidget* c) {
    Shape1 = Place(new QWidget(c), 0, 0, 825, 97);
    Shape1->setAutoFillBackground(true);
    QPalette white = Shape1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Shape1->setPalette(white);

    title_lbl = MakeLabel(c, tr("Welcome to Tintavo !"), 8, 8, 400, 16);
    title_lbl->setFont(DialogFont(13, true));
    instructions_lbl = MakeLabel(c, QStringLiteral("instructions_lbl"), 16, 24, 673, 73);
    instructions_lbl->setWordWrap(true);
    instructions_lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Dark text on the white band whatever the desktop's colours (a dark theme's text is
    // near white).
    for (QLabel* onWhite : {title_lbl, instructions_lbl}) {
        QPalette dark = onWhite->palette();
        dark.setColor(QPalette::WindowText, Qt::black);
        dark.setColor(QPalette::Text, Qt::black);
        onWhite->setPalette(dark);
    }
    Image1 = MakeLabel(c, QString(), 696, -18, 128, 128);
    Image1->setPixmap(TintavoLogo(128));
    Image1->setScaledContents(true);
}

void TMainDlg::BuildPictureAndThresholds(QWidget* c) {
    // "Picture".
    GroupBox6 = MakeGroup(c, tr("Picture"), 8, 104, 808, 57);
    filename_txt = Place(new QLineEdit(GroupBox6), 8, 19, 457, 21);
    load_btn = MakeButton(GroupBox6, tr("Load"), 472, 16);

    // "Thresholds".
    GroupBox2 = MakeGroup(c, tr("Thresholds"), 8, 168, 345, 121);
    temp_btn = MakeImageButton(GroupBox2, PaletteArt(64));
    dist_r = MakeTrackbar(GroupBox2, 64, 16);
    dist_g = MakeTrackbar(GroupBox2, 64, 48);
    dist_b = MakeTrackbar(GroupBox2, 64, 80);
    distr_lbl = MakeLabel(GroupBox2, QStringLiteral("distr_lbl"), 232, 16, 52);
    distg_lbl = MakeLabel(GroupBox2, QStringLiteral("distr_lbl"), 232, 48, 52);
    distb_lbl = MakeLabel(GroupBox2, QStringLiteral("distr_lbl"), 232, 80, 52);
    narrow_btn = MakeButton(GroupBox2, tr("Narrow"), 286, 13, 51);
    medium_btn = MakeButton(GroupBox2, tr("Medium"), 286, 45, 51);
    large_btn = MakeButton(GroupBox2, tr("Large"), 286, 77, 51);
}

void TMainDlg::BuildColorGroups(QWidget* c) {
    // "Central Color (CC)".
    GroupBox3 = MakeGroup(c, tr("Central Color (CC)"), 360, 168, 217, 121);
    JvImgBtn1 = MakeImageButton(GroupBox3, DropperArt(64));
    Label1 = MakeLabel(GroupBox3, tr("Red"), 104, 16, 38);
    Label2 = MakeLabel(GroupBox3, tr("Green"), 104, 40, 38);
    Label3 = MakeLabel(GroupBox3, tr("Blue"), 104, 64, 38);
    rbase_txt = MakeNumberEdit(GroupBox3, 144, 16);
    gbase_txt = MakeNumberEdit(GroupBox3, 144, 40);
    bbase_txt = MakeNumberEdit(GroupBox3, 144, 64);
    // Centred on the same axis as the classic 123-pixel box, a little wider so that the
    // fallback face still breaks the hint into two lines.
    Label9 =
        MakeLabel(GroupBox3, tr("Click on the picture to set the Central Color"), 77, 89, 135, 26);
    Label9->setWordWrap(true);
    Label9->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // "On the fly Color".
    GroupBox4 = MakeGroup(c, tr("On the fly Color"), 584, 168, 233, 121);
    QFont heading = DialogFont(11, true);
    heading.setUnderline(true);
    Label7 = MakeLabel(GroupBox4, tr("Color"), 48, 16, 50);
    Label7->setFont(heading);
    Label8 = MakeLabel(GroupBox4, tr("Distance from CC"), 104, 16, 120);
    Label8->setFont(heading);
    Label4 = MakeLabel(GroupBox4, tr("Red"), 8, 40, 38);
    Label5 = MakeLabel(GroupBox4, tr("Green"), 8, 64, 38);
    Label6 = MakeLabel(GroupBox4, tr("Blue"), 8, 88, 38);
    r_txt = MakeNumberEdit(GroupBox4, 48, 37);
    g_txt = MakeNumberEdit(GroupBox4, 48, 61);
    b_txt = MakeNumberEdit(GroupBox4, 48, 85);
    for (IntegerField* probe : {r_txt, g_txt, b_txt}) {
        probe->setEnabled(false);
    }
    diffr_lbl = MakeLabel(GroupBox4, QStringLiteral("diffr_lbl"), 120, 36, 100);
    diffg_lbl = MakeLabel(GroupBox4, QStringLiteral("Label1"), 121, 60, 100);
    diffb_lbl = MakeLabel(GroupBox4, QStringLiteral("Label1"), 121, 84, 100);
}

void TMainDlg::BuildActionAndViews(QWidget* c) {
    // "Action".
    GroupBox5 = MakeGroup(c, tr("Action"), 8, 296, 369, 60);
    process_btn = MakeButton(GroupBox5, tr("Render"), 14, 15);
    process_btn->setFont(DialogFont(11, true));
    filter_btn = MakeButton(GroupBox5, tr("Filter"), 102, 15);
    reset_btn = MakeButton(GroupBox5, tr("Reset"), 190, 15);
    save_btn = MakeButton(GroupBox5, tr("Save"), 278, 15);
    save_btn->setEnabled(false);
    pb = Place(new QProgressBar(GroupBox5), 16, 45, 337, 9);
    pb->setTextVisible(false);
    pb->setRange(0, 100);
    pb->setValue(0);
    // A camera RAW being read shows a busy bar in the progress bar's place.
    read_pb = Place(new QProgressBar(GroupBox5), 16, 45, 337, 9);
    read_pb->setTextVisible(false);
    read_pb->setRange(0, 0);
    read_pb->hide();

    // "Display".
    GroupBox1 = MakeGroup(c, tr("Display"), 384, 296, 193, 60);
    showpic_btn = MakeButton(GroupBox1, tr("Picture"), 6, 20);
    showmask_btn = MakeButton(GroupBox1, tr("Mask"), 102, 20);

    // Picture views.
    img = Place(new TImage32(c), 8, 360, 400, 300);
    orgimg = Place(new TImage32(c), 416, 360, 400, 300);
}

void TMainDlg::GrowViews() {
    // The controls keep their places; the views share the extra width and take the extra
    // height, and the white band reaches across. At the written size this is the written
    // layout.
    if (img == nullptr) {
        return; // still being built
    }
    const int wider = std::max(0, Client->width() - ClientWidth);
    const int taller = std::max(0, Client->height() - ClientHeight);
    Shape1->setGeometry(0, 0, ClientWidth + wider, 97);
    img->setGeometry(8, 360, 400 + wider / 2, 300 + taller);
    orgimg->setGeometry(416 + wider / 2, 360, 400 + wider - wider / 2, 300 + taller);
}

void TMainDlg::WireControls() {
    Wire(this, load_btn, &QPushButton::clicked, &TMainDlg::load_btnClick);
    WireTrackbar(this, dist_r, &TMainDlg::dist_rChange);
    WireTrackbar(this, dist_g, &TMainDlg::dist_gChange);
    WireTrackbar(this, dist_b, &TMainDlg::dist_bChange);
    Wire(this, narrow_btn, &QPushButton::clicked, &TMainDlg::narrow_btnClick);
    Wire(this, medium_btn, &QPushButton::clicked, &TMainDlg::medium_btnClick);
    Wire(this, large_btn, &QPushButton::clicked, &TMainDlg::large_btnClick);
    Wire(this, process_btn, &QPushButton::clicked, &TMainDlg::process_btnClick);
    Wire(this, filter_btn, &QPushButton::clicked, &TMainDlg::filter_btnClick);
    Wire(this, reset_btn, &QPushButton::clicked, &TMainDlg::reset_btnClick);
    Wire(this, save_btn, &QPushButton::clicked, &TMainDlg::save_btnClick);
    Wire(this, showpic_btn, &QPushButton::clicked, &TMainDlg::showpic_btnClick);
    Wire(this, showmask_btn, &QPushButton::clicked, &TMainDlg::showmask_btnClick);
    for (TImage32* view : {img, orgimg}) {
        connect(view, &TImage32::MouseMove, this,
                [this](TImage32* sender, Qt::KeyboardModifiers shift, int x, int y) {
                    RunHandler([&] { imgMouseMove(sender, shift, x, y); });
                });
        connect(view, &TImage32::MouseDown, this,
                [this](TImage32* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                       int y) { RunHandler([&] { imgMouseDown(sender, button, shift, x, y); }); });
    }
}

void TMainDlg::BuildMenus() {
    QMenuBar* bar = menuBar();
    File1 = bar->addMenu(tr("File"));
    LoadFile1 = File1->addAction(tr("Load File"));
    LoadFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ExportOptions1 = File1->addAction(tr("Export options"));
    Close1 = File1->addAction(tr("Close"));
    Close1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    BuildRecentMenu();
    BuildRecipeActions();
    connect(File1, &QMenu::aboutToShow, this, &TMainDlg::RefreshRecentMenu);
    BuildEditMenu();
    BuildClipboardActions();

    View1 = bar->addMenu(tr("View"));
    ZoomWindow1 = View1->addAction(tr("Zoom Window"));
    ZoomWindow1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));

    N1 = bar->addMenu(QStringLiteral("?"));
    Openlogfile1 = N1->addAction(tr("Open log file"));
    Openlogfile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    Checkforupdate1 = N1->addAction(tr("Check for update..."));
    Checkforupdate1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    N2 = N1->addSeparator();
    ChangeLog1 = N1->addAction(tr("Change Log"));
    BugreportFeaturerequestKnownissues1 =
        N1->addAction(tr("Bug report, Feature request, Known issues"));
    N3 = N1->addSeparator();
    About1 = N1->addAction(tr("About..."));
    About1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));

    // The actions live in the menu bar of this window, so their shortcuts reach them from
    // any control of the window.
    for (QAction* action :
         {LoadFile1, Close1, ZoomWindow1, Openlogfile1, Checkforupdate1, About1}) {
        action->setShortcutContext(Qt::WindowShortcut);
    }
    Wire(this, LoadFile1, &QAction::triggered, &TMainDlg::load_btnClick);
    Wire(this, ExportOptions1, &QAction::triggered, &TMainDlg::ExportOptions1Click);
    Wire(this, Close1, &QAction::triggered, &TMainDlg::Close1Click);
    Wire(this, ZoomWindow1, &QAction::triggered, &TMainDlg::ZoomWindow1Click);
    Wire(this, Openlogfile1, &QAction::triggered, &TMainDlg::Openlogfile1Click);
    Wire(this, Checkforupdate1, &QAction::triggered, &TMainDlg::Checkforupdate1Click);
    Wire(this, ChangeLog1, &QAction::triggered, &TMainDlg::ChangeLog1Click);
    Wire(this, BugreportFeaturerequestKnownissues1, &QAction::triggered,
         &TMainDlg::BugreportFeaturerequestKnownissues1Click);
    Wire(this, About1, &QAction::triggered, &TMainDlg::About1Click);
}

void TMainDlg::SetTabOrder() {
    // The layout as it reads, top to bottom and left to right: the Picture line; the row of
    // Thresholds, Central Color and On the fly Color; the row of Action and Display; then the
    // two views (Tab reaches them for their keyboard cursor). Inside a group the controls go
    // column by column, the decorative picture buttons last.
    const QList<QWidget*> order = std::initializer_list<QWidget*>{
        filename_txt, load_btn,  dist_r,      dist_g,       dist_b,      narrow_btn,
        medium_btn,   large_btn, temp_btn,    rbase_txt,    gbase_txt,   bbase_txt,
        JvImgBtn1,    r_txt,     g_txt,       b_txt,        process_btn, filter_btn,
        reset_btn,    save_btn,  showpic_btn, showmask_btn, img,         orgimg};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

void TMainDlg::Log(const QString& message, int level) const {
    AddToLog(RunLog.get(), LogText(message), level);
}

void TMainDlg::FormCreate() {
    if (!IsInstalled(ProductName)) {
        // Not even the chooser's visited folders go into the profile of a portable copy.
        WOD->PrivateState = true;
        // A settings value that cannot be written is reported; the window is prepared anyway.
        try {
            ImportSettings(ApplicationTitle, platform::ProgramFolder() + "settings.ini");
        } catch (const RegistryError& error) {
            ReportSettingsFailure(error);
        }
    }
    QString text;
    for (const QString& step :
         {tr("Step 1 : Load your picture"), tr("Step 2 : Set the Central Color"),
          tr("Step 3 : Adjust thresholds to select to proper neighbourhood"),
          tr("Step 4 : Save your work")}) {
        text += QStringLiteral("\r\n") + step;
    }
    instructions_lbl->setText(text);
    ReadChoiceSettings();
}

void TMainDlg::closeEvent(QCloseEvent* event) {
    // Kept before closing hands the settings on (and, portable, takes them away).
    if (ZoomWindow != nullptr && ZoomWindow->isVisible()) {
        ZoomWindow->Keep();
    }
    bool proceed = false;
    RunHandler([&] { proceed = FormClose(); });
    if (proceed) {
        session_.CancelCoverage();
        // A picture still being read is not waited for: its result is dropped.
        AbandonRawRead();
        if (ZoomWindow != nullptr) {
            ZoomWindow->hide();
        }
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainDlg::Close1Click() {
    close();
}

} // namespace tintavo
