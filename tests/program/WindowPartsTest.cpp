// Pieces of the window that need no window: the number fields, and errors that escape a handler.
#include "MainWindowFixture.h"
#include "TestPictures.h"
#include "program/IntegerField.h"
#include "program/SubjectFinder.h"
#include "ui/ErrorReport.h"
#include "ui/U_MsgDlg.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <fstream>
#include <vector>

using namespace tintavo;
using namespace tintavo::test;

class WindowPartsTest : public QObject {
    Q_OBJECT
private slots:
    // Typed text keeps only digits and one sign at the very front. In "a1b-2 3" the minus comes
    // after a digit, so the text becomes "123". "x+7y" inserted at once becomes "+7". ValueOf
    // gives 0 for an empty text, for a lone sign, and for any number outside int. The least int is
    // written -2147483647 - 1 because the literal 2147483648 does not fit an int before it is
    // negated.
    void numberFieldsKeepDigitsAndALeadingSign() {
        IntegerField field;
        QTest::keyClicks(&field, QStringLiteral("a1b-2 3"));
        QCOMPARE(field.text(), QStringLiteral("123"));
        field.clear();
        QTest::keyClicks(&field, QStringLiteral("-42"));
        QCOMPARE(field.Value(), -42);
        field.clear();
        field.insert(QStringLiteral("x+7y"));
        QCOMPARE(field.text(), QStringLiteral("+7"));
        QCOMPARE(field.Value(), 7);
        // Filtered works without a widget: in "12-3+" neither sign is at the front, so both are
        // dropped and "123" remains.
        QCOMPARE(IntegerField::Filtered(QStringLiteral("12-3+")), QStringLiteral("123"));
        QCOMPARE(IntegerField::ValueOf(QString()), 0);
        QCOMPARE(IntegerField::ValueOf(QStringLiteral("-")), 0);
        // Eleven digits do not fit a 32-bit int, and the expected result is 0, not a clamped
        // value.
        QCOMPARE(IntegerField::ValueOf(QStringLiteral("99999999999")), 0);
        QCOMPARE(IntegerField::ValueOf(QStringLiteral("-2147483648")), -2147483647 - 1);
        QCOMPARE(IntegerField::ValueOf(QStringLiteral("300")), 300);
        field.SetValue(-3);
        QCOMPARE(field.text(), QStringLiteral("-3"));
    }

    // Another model in the shipped one's place runs, with one warning, said once.
    void theFinderWarnsOnceOfAnotherModelInTheShippedPlace() {
        QTemporaryDir folder;
        const std::filesystem::path model =
            std::filesystem::path(folder.path().toStdString()) / "u2netp.onnx";
        // The model is written under the shipped model's own file name, so the finder sees another
        // model in the shipped place.
        std::ofstream(model, std::ios::binary) << ConvolutionModel(1);
        TSubjectFinder finder(model, nullptr);
        QSignalSpy warned(&finder, &TSubjectFinder::Warned);
        QSignalSpy found(&finder, &TSubjectFinder::Found);
        const TBitmap32 picture = MakeFilled(16, 16, 0xFFC81E1Eu);
        // Each run is started, waited for and then drained with processEvents, so any signal
        // queued from the worker reaches the spies before they are counted. Two Found but one
        // Warned shows the warning is not repeated.
        for (int run = 0; run < 2; ++run) {
            finder.Start(picture);
            finder.Wait();
            QCoreApplication::processEvents();
        }
        QCOMPARE(found.size(), 2);
        QCOMPARE(warned.size(), 1);
        // The warning's first argument must start with the model path and ": ", and must stay on
        // one line.
        const QString warning = warned.front().front().toString();
        QVERIFY2(warning.startsWith(QString::fromStdString(model.string()) + QStringLiteral(": ")),
                 qPrintable(warning));
        QVERIFY(!warning.contains(QLatin1Char('\n')));
    }

    void errorsEscapingHandlersAreReportedAndTheProgramGoesOn() {
        // ErrorReportText adds a full stop unless the text already ends in "." or "!". A text
        // ending in a digit still gets one, and an empty text stays empty.
        QCOMPARE(ErrorReportText(QStringLiteral("Disk full")), QStringLiteral("Disk full."));
        QCOMPARE(ErrorReportText(QStringLiteral("Done.")), QStringLiteral("Done."));
        QCOMPARE(ErrorReportText(QStringLiteral("Really!")), QStringLiteral("Really!"));
        QCOMPARE(ErrorReportText(QStringLiteral("code 9")), QStringLiteral("code 9."));
        QCOMPARE(ErrorReportText(QString()), QString());

        std::vector<MessageBoxRequest> shown;
        ScopedMessageBoxAnswerer answer([&](const MessageBoxRequest& r) {
            shown.push_back(r);
            return int{IdOk};
        });
        // The exception is turned into a box through the answerer seam instead of escaping, and
        // the answerer records it and answers OK.
        RunHandler([] { throw std::runtime_error("Can't allocate the DIB handle"); });
        // Through the event loop too: an event handler that throws.
        struct Throwing : QObject {
            bool event(QEvent* e) override {
                if (e->type() == QEvent::User) {
                    throw std::runtime_error("Impossible d'écrire dans /x");
                }
                return QObject::event(e);
            }
        } target;
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(shown.size(), size_t{2});
        // Both reports use the program caption, the error icon and an OK button, and each text has
        // its full stop added.
        QCOMPARE(shown[0].text, std::string("Can't allocate the DIB handle."));
        QCOMPARE(shown[0].caption, std::string("Tintavo"));
        QCOMPARE(shown[0].icon, MsgIcon::Error);
        QCOMPARE(shown[0].buttons, int{MsgOk});
        QCOMPARE(shown[1].text, std::string("Impossible d'écrire dans /x."));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<WindowPartsTest>(argc, argv);
}

#include "WindowPartsTest.moc"
