/*
 * Builds the fixed-size modal "About" dialog: a banner picture, two labels with the program's
 * title and file version, three buttons that open the maker's mail, web site and forum addresses,
 * and an OK button that accepts. The constructor only lays out the controls. RefreshTexts fills
 * the labels and the window title, and ShowAbout calls it before each exec, so the texts are
 * current on every showing. The most recently constructed dialog is kept in a file-level pointer
 * that Instance returns; its destructor clears the pointer only if it still refers to that dialog.
 */
#include "about/U_about.h"

#include "about/C_TextStorage.h"
#include "platform/ProgramPath.h"
#include "ui/DialogStyle.h"
#include "ui/ErrorReport.h"
#include "update/U_ZelkFct.h"
#include "update/U_Zelk_Lite.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace tintavo {

namespace {

// Set by each constructor, so it refers to the newest dialog; it stays null until one is built.
TAboutDlg* g_instance = nullptr;

QString ProgramVersionText() {
    // The version is read from the running program's own file each time, not from a constant.
    return QString::fromStdString(GetFileVersionText(platform::ProgramFilePath()));
}

// A control of the form with its name and place.
template <class Control> Control* Named(Control* control, const char* name, const QRect& place) {
    // The place is relative to the parent control, so the children's coordinates count from their
    // group box.
    control->setObjectName(name);
    control->setGeometry(place);
    return control;
}

} // namespace

std::string MakerSiteAddress(const std::string& path) {
    return SiteAddress(MakerWebSite(ApplicationTitle), path);
}

TAboutDlg::TAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName("AboutDlg");
    setWindowTitle(tr("About"));
    setFixedSize(389, 285);
    // The maker's dialog font at 8 points (11 pixels), the layout being in pixels.
    setFont(DialogFont(11));
    // Group boxes as the layout expects them: the frame line half a line below the box's
    // top with the caption on it, so controls placed from y = 16 fall inside.
    setStyleSheet(GroupBoxStyleSheet());
    setModal(true);

    TS_about = new TTextStorage(this);
    TS_about->Items = {tr("About"), tr("Application Name :"), tr("Version :"), "unused"};
    TS_about->Loaded();

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    const QPixmap banner(":/about/banner.gif");
    Image1->setPixmap(banner);
    // If the banner resource does not load, the label still takes 388 x 96 pixels, so all_grp at y
    // = 97 stays just below it.
    Image1->setGeometry(0, 0, banner.isNull() ? 388 : banner.width(),
                        banner.isNull() ? 96 : banner.height());

    all_grp = Named(new QGroupBox(this), "all_grp", {1, 97, 384, 184});

    Application_grp =
        Named(new QGroupBox(tr("Application"), all_grp), "Application_grp", {5, 12, 249, 53});

    appname_lbl = new QLabel(tr("Application name :"), Application_grp);
    appname_lbl->setObjectName("appname_lbl");
    // The labels are only moved here; RefreshTexts sets their final text and adjustSize gives them
    // their width.
    appname_lbl->move(8, 16);
    version_lbl = new QLabel(tr("Version :"), Application_grp);
    version_lbl->setObjectName("version_lbl");
    version_lbl->move(8, 32);

    orvane_grp = Named(new QGroupBox("Orvane", all_grp), "orvane_grp", {260, 12, 113, 117});

    email_btn = Named(new QPushButton(tr("Email"), orvane_grp), "email_btn", {8, 16, 97, 28});
    web_btn = Named(new QPushButton(tr("Web Site"), orvane_grp), "web_btn", {8, 48, 97, 28});
    forum_btn = Named(new QPushButton(tr("Forums"), orvane_grp), "forum_btn", {8, 80, 97, 28});

    ok_btn = Named(new QPushButton(tr("Ok"), all_grp), "ok_btn", {274, 139, 81, 33});
    ok_btn->setDefault(true);

    connect(email_btn, &QPushButton::clicked, this, &TAboutDlg::email_btnClick);
    connect(web_btn, &QPushButton::clicked, this, &TAboutDlg::web_btnClick);
    connect(forum_btn, &QPushButton::clicked, this, &TAboutDlg::forum_btnClick);
    // OK accepts, so ShowAbout returns true; closing from the title bar rejects, so it returns
    // false.
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);

    g_instance = this;
}

TAboutDlg::~TAboutDlg() {
    // A dialog destroyed after a newer one was built leaves the newer one's pointer in place.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

TAboutDlg* TAboutDlg::Instance() {
    return g_instance;
}

void TAboutDlg::RefreshTexts() {
    const QString title = QString::fromLatin1(ApplicationTitle);
    // Each text is its stored entry, a space, then the title, for example "About" followed by the
    // title.
    setWindowTitle(TS_about->Lookup("About") + " " + title);
    appname_lbl->setText(TS_about->Lookup("Application Name :") + " " + title);
    appname_lbl->adjustSize();
    version_lbl->setText(TS_about->Lookup("Version :") + " " + ProgramVersionText());
    version_lbl->adjustSize();
}

bool TAboutDlg::ShowAbout() {
    RefreshTexts();
    return exec() == QDialog::Accepted;
}

QString TAboutDlg::EmailAddress() {
    // The prefix turns the contact address into a mail link rather than a page address.
    return QString("mailto:") + MakerContactAddress;
}

QString TAboutDlg::WebSiteAddress() {
    return QString::fromStdString(MakerSiteAddress("/"));
}

QString TAboutDlg::ForumAddress() {
    return QString::fromStdString(MakerSiteAddress("/forum"));
}

void TAboutDlg::email_btnClick() {
    launch(EmailAddress());
}

void TAboutDlg::web_btnClick() {
    launch(WebSiteAddress());
}

void TAboutDlg::forum_btnClick() {
    launch(ForumAddress());
}

// The launcher's result is discarded, so a failure to open the address is not reported by this
// dialog.
void TAboutDlg::launch(const QString& address) {
    (void)LaunchFromWindow(this, "", address.toStdString(), "", "", 1);
}

} // namespace tintavo

#include "moc_U_about.cpp"
