// The window's life around its settings and its application: a stuck settings lock, and the
// activation handler.
#include "MainWindowFixture.h"
#include "platform/PosixIo.h"
#include "platform/Registry.h"
#include "services/U_TovikUtils.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgLifecycleTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // Under a lock that does not move, the window's settings writes (seven values for each
    // panel change, two more when the zoom window closes) stall once in all, not once per
    // value; once the lock is let go, the next change is kept again.
    void settingsWritesUnderAStuckLockStallOnce() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 300, 200));
        dlg_->ZoomWindow1Click();
        TZoomWindow* zoom = dlg_->ZoomWindow;
        const fs::path hive = sandbox_->configHome() / "Orvane/registry.reg";
        const std::string before = test::readFile(hive);
        // A lock taken through another open file conflicts as another process's would.
        platform::Fd holder(
            ::open((sandbox_->configHome() / "Orvane/registry.lock").c_str(), O_RDWR | O_CLOEXEC));
        QCOMPARE(::flock(holder.Get(), LOCK_EX), 0);
        constexpr std::chrono::milliseconds bound{1000};
        platform::SetHiveLockWaitForTests(bound);
        const auto restore =
            qScopeGuard([] { platform::SetHiveLockWaitForTests(std::chrono::seconds(5)); });
        QElapsedTimer stalled;
        stalled.start();
        zoom->ModelBox->setCurrentIndex(1);
        zoom->Strength->setValue(50);
        zoom->GreyBox->setCurrentIndex(1);
        zoom->close();
        QVERIFY2(stalled.elapsed() >= bound.count() && stalled.elapsed() < 2 * bound.count(),
                 QByteArray::number(stalled.elapsed()));
        QCOMPARE(test::readFile(hive), before);

        holder.Reset();
        zoom->Strength->setValue(60);
        QCOMPARE(QString::fromStdString(ReadProductString("Tintavo", "SelectionStrength")),
                 QStringLiteral("60"));
    }

    void applicationActivationReachesTheBoundHandlerOnly() {
        int calls = 0;
        dlg_->AppEvt->OnActivate = [&] {
            ++calls;
            dlg_->AppEvt->OnActivate = nullptr; // unbinds itself, as the real handler does
        };
        QEvent activate(QEvent::ApplicationActivate);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &activate);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &activate);
        QCOMPARE(calls, 1);
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgLifecycleTest>(argc, argv);
}

#include "MainDlgLifecycleTest.moc"
