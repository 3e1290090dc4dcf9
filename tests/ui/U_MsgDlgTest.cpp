/*
 * Tests the message box and launch helpers. ScopedMessageBoxAnswerer takes each request before any
 * window is shown and returns a chosen answer. Real QMessageBox windows are pressed by a
 * zero-delay timer once their modal loop runs, which checks that titles, icons and button sets map
 * onto Qt's and that the pressed button comes back as the platform identifier. ScopedShellOpener
 * records each launch target instead of opening it.
 */
#include "ui/U_MsgDlg.h"
#include "common/TestSandbox.h"
#include "platform/ShellLaunch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <vector>

using namespace tintavo;

class MsgDlgTest : public QObject {
    Q_OBJECT

private:
    // Presses a button of the next message box once it is shown, and notes what it showed.
    void pressWhenShown(QMessageBox::StandardButton button) {
        // A zero-delay single shot runs only when an event loop turns, which here is the modal
        // loop of the box opened by the next call. So this must be called before that call, and
        // the box is then the active modal widget.
        QTimer::singleShot(0, this, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            shownTitle_ = box->windowTitle();
            shownIcon_ = box->icon();
            shownButtons_ = box->standardButtons();
            // Clicking ends the modal loop, so the tested call returns with this button's answer.
            box->button(button)->click();
        });
    }

    // Filled in by the timer callback, and read by each check right after its call returns.
    QString shownTitle_;
    QMessageBox::Icon shownIcon_ = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shownButtons_;

private slots:
    void captionsAndIconsFollowTheKind() {
        std::vector<MessageBoxRequest> seen;
        // The answerer keeps a copy of each request and answers IdOk, so no window appears.
        ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
            seen.push_back(request);
            return IdOk;
        });
        QCOMPARE(ShowMsg(nullptr, "hello", MsgOk, MsgWarning), int(IdOk));
        QCOMPARE(ShowMsg(nullptr, "plain", MsgOk, MsgMessage), int(IdOk));
        // Out-of-range values for both buttons and kind: the checks below show that the request
        // falls back to OK alone, no icon and an empty caption.
        ShowMsg(nullptr, "bad", 9, 12);
        QCOMPARE(seen.size(), std::size_t(3));
        QCOMPARE(seen[0].caption, std::string("Warning"));
        QVERIFY(seen[0].icon == MsgIcon::Warning);
        QCOMPARE(seen[0].text, std::string("hello"));
        QCOMPARE(seen[1].caption, std::string("Message"));
        QVERIFY(seen[1].icon == MsgIcon::None);
        QCOMPARE(seen[2].caption, std::string(""));
        QVERIFY(seen[2].icon == MsgIcon::None);
        QCOMPARE(seen[2].buttons, int(MsgOk));
        QCOMPARE(MsgCaption(MsgError), std::string("Error"));
        QCOMPARE(MsgCaption(MsgInformation), std::string("Information"));
    }

    void askQuestionIsYesNoWithTheQuestionKind() {
        MessageBoxRequest seen;
        ScopedMessageBoxAnswerer answerer([&](const MessageBoxRequest& request) {
            seen = request;
            return IdNo;
        });
        QCOMPARE(AskQuestion(nullptr, "Download?"), int(IdNo));
        QCOMPARE(seen.caption, std::string("Question"));
        QCOMPARE(seen.buttons, int(MsgYesNo));
        QVERIFY(seen.icon == MsgIcon::Question);
    }

    void realBoxesShowAndAnswerWithThePlatformIdentifiers() {
        pressWhenShown(QMessageBox::Yes);
        QCOMPARE(AskQuestion(nullptr, "Really?"), int(IdYes));
        QCOMPARE(shownTitle_, QString("Question"));
        QCOMPARE(shownIcon_, QMessageBox::Question);
        QCOMPARE(shownButtons_, QMessageBox::Yes | QMessageBox::No);

        pressWhenShown(QMessageBox::No);
        QCOMPARE(AskQuestion(nullptr, "Really?"), int(IdNo));

        pressWhenShown(QMessageBox::Cancel);
        QCOMPARE(ShowMsg(nullptr, "x", MsgYesNoCancel, MsgError), int(IdCancel));
        QCOMPARE(shownTitle_, QString("Error"));
        QCOMPARE(shownIcon_, QMessageBox::Critical);

        pressWhenShown(QMessageBox::Ok);
        QCOMPARE(ShowMsg(nullptr, "x", MsgOkCancel, MsgInformation), int(IdOk));
        QCOMPARE(shownButtons_, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(shownIcon_, QMessageBox::Information);

        pressWhenShown(QMessageBox::Ok);
        // An unknown button value such as 17 still shows a single OK button.
        QCOMPARE(ShowMsg(nullptr, "x", 17, MsgMessage), int(IdOk));
        QCOMPARE(shownButtons_, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shownIcon_, QMessageBox::NoIcon);
    }

    void launchingExpandsReferencesAndRefusesMissingFiles() {
        tintavo::test::TestSandbox sandbox;
        std::vector<std::string> opened;
        platform::ScopedShellOpener opener([&](const std::string& target) {
            opened.push_back(target);
            return true;
        });
        tintavo::test::writeFile(sandbox.root() / "Tintavo.log", "x");
        sandbox.setEnv("TEMP", sandbox.root().string());
        // %TEMP% is expanded from the environment, here the sandbox root, and the file must exist
        // before the opener is called.
        QVERIFY(LaunchFile("%TEMP%/Tintavo.log"));
        QVERIFY(!LaunchFile("%TEMP%/missing.log"));
        // A web address goes to the opener as written, with no check that it exists.
        QVERIFY(LaunchFile("https://www.orvane.example/?download"));
        QVERIFY(LaunchFromWindow(nullptr, "", "https://www.orvane.example/forum", "", "", 1));
        // This form takes the file as written.
        QVERIFY(!LaunchFromWindow(nullptr, "", "%TEMP%/Tintavo.log", "", "", 1));
        // Three targets, not four: LaunchFromWindow does not expand %TEMP%, so its literal path
        // does not exist and is refused before it reaches the opener.
        QCOMPARE(opened.size(), std::size_t(3));
        QCOMPARE(opened[0], (sandbox.root() / "Tintavo.log").string());
        QCOMPARE(opened[1], std::string("https://www.orvane.example/?download"));
    }
};

QTEST_MAIN(MsgDlgTest)
#include "U_MsgDlgTest.moc"
