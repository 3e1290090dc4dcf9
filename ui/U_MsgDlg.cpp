/*
 * Shows message boxes through one entry point, ShowMessageBox, which hands each request to an
 * installed answerer when there is one. Otherwise it builds a QMessageBox, mapping the button set
 * and icon in and the pressed button out to the Id answers. ShowMsg and AskQuestion fill a request
 * from a message kind. The launch functions pass files to the platform's shell opener, which
 * UseDesktopServicesForLaunching can point at QDesktopServices.
 */
#include "ui/U_MsgDlg.h"

#include "platform/PathUtils.h"
#include "platform/ShellLaunch.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QUrl>

namespace tintavo {

namespace {

// A function-local static, so it exists before first use; it stays empty until
// SetMessageBoxAnswerer installs one, and while empty every request opens a real box.
MessageBoxAnswerer& InstalledAnswerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

// Any code other than the three listed, MsgOk included, gives a single Ok button.
QMessageBox::StandardButtons ButtonsOf(int buttons) {
    switch (buttons) {
    case MsgYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgYesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgOkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon QtIconOf(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A button without an Id mapping, or a box closed without one of the four, answers 0.
int AnswerOf(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Ok:
        return IdOk;
    case QMessageBox::Cancel:
        return IdCancel;
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    default:
        return 0;
    }
}

int ShowRealBox(const MessageBoxRequest& request) {
    QMessageBox box(QtIconOf(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), ButtonsOf(request.buttons),
                    request.owner);
    // Plain text as the platform box shows it: no rich-text guessing.
    box.setTextFormat(Qt::PlainText);
    return AnswerOf(box.exec());
}

// Local targets are made absolute and opened as file URLs; anything else is parsed tolerantly as a
// URL.
bool OpenWithDesktopServices(const std::string& target) {
    const QString text = QString::fromStdString(target);
    if (platform::IsLocalTarget(target)) {
        const QString path = QString::fromStdString(platform::LocalPathOf(target));
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }
    return QDesktopServices::openUrl(QUrl(text, QUrl::TolerantMode));
}

} // namespace

// Returns the answerer it replaces, so a caller can put it back afterwards by passing that value
// in again.
MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    MessageBoxAnswerer previous = std::move(InstalledAnswerer());
    InstalledAnswerer() = std::move(answerer);
    return previous;
}

std::string MsgCaption(int kind) {
    switch (kind) {
    case MsgMessage:
        return QCoreApplication::translate("tintavo::MsgCaption", "Message").toStdString();
    case MsgWarning:
        return QCoreApplication::translate("tintavo::MsgCaption", "Warning").toStdString();
    case MsgError:
        return QCoreApplication::translate("tintavo::MsgCaption", "Error").toStdString();
    case MsgQuestion:
        return QCoreApplication::translate("tintavo::MsgCaption", "Question").toStdString();
    case MsgInformation:
        return QCoreApplication::translate("tintavo::MsgCaption", "Information").toStdString();
    default:
        return {};
    }
}

MsgIcon MsgKindIcon(int kind) {
    switch (kind) {
    case MsgWarning:
        return MsgIcon::Warning;
    case MsgError:
        return MsgIcon::Error;
    case MsgQuestion:
        return MsgIcon::Question;
    case MsgInformation:
        return MsgIcon::Information;
    default:
        return MsgIcon::None;
    }
}

int ShowMsg(QWidget* owner, const std::string& text, int buttons, int kind) {
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = MsgCaption(kind);
    request.text = text;
    // Codes outside the range from MsgOk to MsgOkCancel fall back to MsgOk; the kind picks both
    // the caption and the icon, and a kind with no caption gets an empty one.
    request.buttons = buttons >= MsgOk && buttons <= MsgOkCancel ? buttons : MsgOk;
    request.icon = MsgKindIcon(kind);
    return ShowMessageBox(request);
}

int ShowMessageBox(const MessageBoxRequest& request) {
    // The installed answerer is used when it tests true, and its return value stands in for the
    // pressed button.
    if (const MessageBoxAnswerer& answerer = InstalledAnswerer()) {
        return answerer(request);
    }
    return ShowRealBox(request);
}

int AskQuestion(QWidget* owner, const std::string& text) {
    return ShowMsg(owner, text, MsgYesNo, MsgQuestion);
}

// The parameters, verb and show command are not used; environment references in the file name are
// expanded before it is opened.
bool LaunchFile(const std::string& file, const std::string& /*parameters*/,
                const std::string& /*verb*/, int /*showCommand*/) {
    return platform::ShellOpen(platform::ExpandEnvironmentReferences(file));
}

bool LaunchFromWindow(QWidget* /*owner*/, const std::string& /*verb*/, const std::string& file,
                      const std::string& /*parameters*/, const std::string& /*folder*/,
                      int /*showCommand*/) {
    // Unlike LaunchFile, the name goes to the opener as given, without expanding environment
    // references.
    return platform::ShellOpen(file);
}

void UseDesktopServicesForLaunching() {
    // Sends later ShellOpen calls, from both launch functions, to QDesktopServices.
    platform::SetShellOpener(OpenWithDesktopServices);
}

} // namespace tintavo
