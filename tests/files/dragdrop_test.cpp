// Drop target: what a drag is offered, what a drop delivers, and when drops stop arriving.
#include "common/TestSandbox.h"
#include "files/U_DragDrop.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QtTest>
#include <memory>

using namespace tintavo;

namespace {

// Builds the drag payload: a name containing "://" is parsed as an address such as https, and any
// other name becomes a local file URL. The object is created with new and never parented, so each
// caller owns it; the tests hold it in a unique_ptr.
QMimeData* FileData(const QStringList& names) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& name : names) {
        urls.append(name.contains("://") ? QUrl(name) : QUrl::fromLocalFile(name));
    }
    data->setUrls(urls);
    return data;
}

// Sends a whole drag (enter, move, drop) to a widget; answers whether the drop was taken.
bool DropOn(QWidget* widget, QMimeData* data, Qt::DropActions offered = Qt::CopyAction) {
    // Enter and move take an integer point, the drop a QPointF, so one position is kept and
    // converted for the first two events.
    const QPointF pos(5, 5);
    QDragEnterEvent enter(pos.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(pos.toPoint(), offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(pos, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    // Only the drop's own acceptance is returned; a rejected enter shows up here only through what
    // the target does with the drop.
    return drop.isAccepted();
}

} // namespace

class DragDropTest : public QObject {
    Q_OBJECT
private slots:
    // A registered target is expected to accept the enter and move of any payload, even plain
    // text, and to pick the copy action itself when the source offers both copy and move.
    void copyIsOfferedForAnyDrag() {
        QWidget window;
        QStringList list;
        QVERIFY(RegisterDropTarget(&window, &list, nullptr) != nullptr);
        QVERIFY(window.acceptDrops());

        // Qt delivers moves only to the widget that took the enter, so each case enters first.
        QMimeData text;
        text.setText("not a file");
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        // Copy rather than move keeps a source from deleting its file after the drop.
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(move.dropAction(), Qt::CopyAction);

        // A source that only allows moving gets no drop: files are never moved.
        QDragEnterEvent moveOnly(QPoint(1, 1), Qt::MoveAction, &text, Qt::LeftButton,
                                 Qt::NoModifier);
        // A fresh enter is sent to the same window; with only MoveAction offered there is no copy
        // to choose, so the enter must be refused.
        QApplication::sendEvent(&window, &moveOnly);
        QVERIFY(!moveOnly.isAccepted());
    }

    void dropDeliversEveryNameAndNotifies() {
        QWidget window;
        // QLineEdit takes text drops on its own, so it checks that the window's target, and not
        // the child, receives them.
        auto* edit = new QLineEdit(&window); // a child that would take text drops itself
        QStringList list;
        QList<QStringList> seen;
        QObject* sender = nullptr;
        // The callback copies the list and then clears it, so each entry in seen holds one drop's
        // names and seen.size() counts the notifications.
        TMyDropTarget* target = RegisterDropTarget(&window, &list, [&](QObject* s) {
            sender = s;
            seen.append(list);
            list.clear();
        });

        std::unique_ptr<QMimeData> data(FileData({"/tmp/a b.JPG", "/tmp/second.jpg"}));
        QVERIFY(DropOn(&window, data.get()));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0], (QStringList{"/tmp/a b.JPG", "/tmp/second.jpg"}));
        // The notification's sender is expected to be the object that RegisterDropTarget returned.
        QCOMPARE(sender, static_cast<QObject*>(target));

        // A drop on a child edit reaches the window's target, not the edit.
        QVERIFY(DropOn(edit, data.get()));
        QCOMPARE(seen.size(), 2);
        // An empty edit shows that the child did not insert the URLs as text.
        QVERIFY(edit->text().isEmpty());
    }

    void nonFilePayloadsDeliverNothing() {
        QWidget window;
        QStringList list;
        int calls = 0;
        RegisterDropTarget(&window, &list, [&](QObject*) { ++calls; });

        QMimeData text;
        text.setText("/tmp/picture.jpg");
        // Text that merely looks like a path is no file URL: the drop is refused and the callback
        // never runs.
        QVERIFY(!DropOn(&window, &text));
        QCOMPARE(calls, 0);
        QVERIFY(list.isEmpty());

        // A remote address is a name the program cannot read: notified, but nothing listed.
        std::unique_ptr<QMimeData> remote(FileData({"https://example.invalid/p.jpg"}));
        // The drop's result is ignored here; only the single notification and the still empty list
        // are checked.
        DropOn(&window, remote.get());
        QCOMPARE(calls, 1);
        QVERIFY(list.isEmpty());
    }

    void otherWindowsAreNotTargets() {
        QWidget window;
        QWidget other;
        QStringList list;
        int calls = 0;
        RegisterDropTarget(&window, &list, [&](QObject*) { ++calls; });
        std::unique_ptr<QMimeData> data(FileData({"/tmp/x.jpg"}));
        // The drop goes to a second window that has no target, so the registration on window must
        // not catch it.
        DropOn(&other, data.get());
        QCOMPARE(calls, 0);
        QVERIFY(list.isEmpty());
    }

    void noDropsAfterRevokeOrDestruction() {
        QStringList list;
        int calls = 0;
        std::unique_ptr<QMimeData> data(FileData({"/tmp/x.jpg"}));
        {
            QWidget window;
            RegisterDropTarget(&window, &list, [&](QObject*) { ++calls; });
            // Unregistering succeeds once; the second call finds nothing left and returns false,
            // and drops are switched off on the widget.
            QVERIFY(UnregisterDropTarget(&window));
            QVERIFY(!UnregisterDropTarget(&window));
            QVERIFY(!window.acceptDrops());
            DropOn(&window, data.get());
            QCOMPARE(calls, 0);
            QVERIFY(list.isEmpty());

            // The same widget can register again after a revoke, and its drops then reach the new
            // callback.
            RegisterDropTarget(&window, &list, [&](QObject*) { ++calls; });
            DropOn(&window, data.get());
            QCOMPARE(calls, 1);
            list.clear();
        }
        // The window is gone with its target; a later window gets nothing from it.
        QWidget later;
        // The later widget accepts drops yet has no target, so calls stays at 1 and list stays
        // empty.
        later.setAcceptDrops(true);
        DropOn(&later, data.get());
        QCOMPARE(calls, 1);
        QVERIFY(list.isEmpty());
        // A null widget gets no target, and unregistering a null widget reports that nothing was
        // removed.
        QVERIFY(RegisterDropTarget(nullptr, &list, nullptr) == nullptr);
        QVERIFY(!UnregisterDropTarget(nullptr));
    }

    void revokingInsideTheCallbackIsSafe() {
        QWidget window;
        QStringList list;
        int calls = 0;
        RegisterDropTarget(&window, &list, [&](QObject*) {
            ++calls;
            UnregisterDropTarget(&window);
        });
        std::unique_ptr<QMimeData> data(FileData({"/tmp/x.jpg"}));
        // The callback revokes during the first drop, so the second drop must not reach it and
        // calls stays at 1.
        DropOn(&window, data.get());
        DropOn(&window, data.get());
        QCOMPARE(calls, 1);
        // Deferred deletions are processed first, so a target removed through deleteLater during
        // the callback is gone before the search for a TMyDropTarget child.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.findChild<TMyDropTarget*>() == nullptr);
    }
};

int main(int argc, char* argv[]) {
    // The sandbox is declared before the QApplication and so outlives it; the application starts
    // and ends inside the sandbox.
    tintavo::test::TestSandbox sandbox;
    QApplication app(argc, argv);
    DragDropTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dragdrop_test.moc"
