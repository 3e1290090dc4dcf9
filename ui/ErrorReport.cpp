/*
 * Turns failures into message boxes: RunHandler runs a callback and passes any exception to
 * ShowCaughtError. That takes the text of a std::exception, or a translated fallback, and
 * ShowErrorReport shows it with an error icon over the active window, after ErrorReportText has
 * added a final full stop.
 */
#include "ui/ErrorReport.h"

#include <QApplication>
#include <QCoreApplication>

#include <utility>

namespace tintavo {

QString ErrorReportText(const QString& message) {
    // A full stop is added only when the last character sorts after '.', so "Failed" gets one but
    // "Done!" or "(see log)" stay as they are; an empty message stays empty.
    if (!message.isEmpty() && message.back() > u'.') {
        return message + u'.';
    }
    return message;
}

void ShowPlainMessage(QWidget* owner, const QString& text, MsgIcon icon) {
    ShowMessageBox({owner, ApplicationTitle, text.toStdString(), MsgOk, icon});
}

void ShowErrorReport(const QString& message) {
    ShowPlainMessage(QApplication::activeWindow(), ErrorReportText(message), MsgIcon::Error);
}

void ShowCaughtError(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        ShowErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorReport(QCoreApplication::translate("tintavo::ErrorReport", "Unknown error"));
    }
}

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowCaughtError(std::current_exception());
    }
}

} // namespace tintavo
