// The main window's form: its size and layout at creation and when it grows, the settings a
// portable copy imports, the focus order, the shortcuts and the white band's text.
#include "MainWindowFixture.h"

#include <QHash>

#include <algorithm>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgFormTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    void windowAtCreation() {
        QCOMPARE(dlg_->windowTitle(), QStringLiteral("Tintavo"));
        QCOMPARE(dlg_->Client->size(), QSize(825, 660));
        // Opens at its smallest size, the written one; it may grow and be maximised.
        QCOMPARE(dlg_->minimumSize(), dlg_->size());
        QVERIFY(dlg_->maximumSize().width() > dlg_->width());
        QVERIFY(dlg_->maximumSize().height() > dlg_->height());
        QVERIFY(dlg_->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!dlg_->save_btn->isEnabled());
        QVERIFY(dlg_->img->Shown().IsEmpty());
        QVERIFY(dlg_->Session().Picture.IsEmpty());
        QCOMPARE(dlg_->instructions_lbl->text(),
                 QStringLiteral("\r\nStep 1 : Load your picture\r\nStep 2 : Set the Central "
                                "Color\r\nStep 3 : Adjust thresholds to select to proper "
                                "neighbourhood\r\nStep 4 : Save your work"));
        // A few positions of the layout, relative to their group or the client area.
        QCOMPARE(dlg_->GroupBox2->geometry(), QRect(8, 168, 345, 121));
        QCOMPARE(dlg_->dist_b->geometry(), QRect(64, 80, 164, 33));
        QCOMPARE(dlg_->rbase_txt->geometry(), QRect(144, 16, 49, 21));
        QCOMPARE(dlg_->pb->geometry(), QRect(16, 45, 337, 9));
        QCOMPARE(dlg_->img->geometry(), QRect(8, 360, 400, 300));
        QCOMPARE(dlg_->orgimg->geometry(), QRect(416, 360, 400, 300));
        QCOMPARE(dlg_->dist_r->maximum(), 255);
        QCOMPARE(dlg_->dist_r->tickInterval(), 10);
        QVERIFY(!dlg_->r_txt->isEnabled());
        QVERIFY(dlg_->RenderBitmap == nullptr);
        QCOMPARE(dlg_->save_btn->shortcut(), QKeySequence());
    }

    void enlargingTheWindowGrowsTheViews() {
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));
        const QSize written = dlg_->size();
        QHash<QWidget*, QRect> atCreation;
        for (QWidget* child : dlg_->findChildren<QWidget*>()) {
            atCreation.insert(child, child->geometry());
        }
        // Larger: the views share the extra width and take the extra height; the controls
        // stay where they were.
        dlg_->resize(written + QSize(201, 120));
        QTRY_COMPARE(dlg_->Client->size(), QSize(825 + 201, 660 + 120));
        QCOMPARE(dlg_->img->geometry(), QRect(8, 360, 500, 420));
        QCOMPARE(dlg_->orgimg->geometry(), QRect(516, 360, 501, 420));
        QCOMPARE(dlg_->GroupBox2->geometry(), atCreation.value(dlg_->GroupBox2));
        QCOMPARE(dlg_->Image1->geometry(), atCreation.value(dlg_->Image1));
        // Never smaller than written; back at the written size, every widget is where it was.
        dlg_->resize(written - QSize(100, 100));
        QTRY_COMPARE(dlg_->size(), written);
        dlg_->resize(written);
        QTRY_COMPARE(dlg_->Client->size(), QSize(825, 660));
        for (auto it = atCreation.cbegin(); it != atCreation.cend(); ++it) {
            if (it.key()->isWindow()) {
                continue; // menus and the zoom window are placed by themselves
            }
            QVERIFY2(it.key()->geometry() == it.value(), it.key()->metaObject()->className());
        }
    }

    void aPortableCopyImportsItsSettingsAtCreation() {
        test::writeFile(root() / "bin" / "settings.ini", "[Settings]\r\nColour=blue\r\n");
        dlg_ = std::make_unique<TMainDlg>();
        const std::string hive = test::readFile(sandbox_->configHome() / "Orvane/registry.reg");
        QVERIFY(QString::fromStdString(hive).contains(QStringLiteral("\"Colour\"=\"blue\"")));
        QVERIFY(dlg_->instructions_lbl->text().startsWith(QStringLiteral("\r\nStep 1")));
    }

    void tabOrderFollowsTheLayout() {
        dlg_->show();
        // Top to bottom and left to right as the window reads: the Picture line, the row of
        // Thresholds, Central Color and On the fly Color, the row of Action and Display, then
        // the views (Tab reaches them for their keyboard cursor, a click does not). The window
        // opens on Load.
        QCOMPARE(dlg_->focusWidget(), dlg_->load_btn);
        QCOMPARE(dlg_->img->focusPolicy(), Qt::TabFocus);
        QList<QWidget*> chain;
        for (QWidget* w = dlg_->filename_txt; chain.size() < 24; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) != 0) {
                chain.append(w);
            }
        }
        const QList<QWidget*> expected = std::initializer_list<QWidget*>{
            dlg_->filename_txt, dlg_->load_btn,     dlg_->dist_r,     dlg_->dist_g,
            dlg_->dist_b,       dlg_->narrow_btn,   dlg_->medium_btn, dlg_->large_btn,
            dlg_->temp_btn,     dlg_->rbase_txt,    dlg_->gbase_txt,  dlg_->bbase_txt,
            dlg_->JvImgBtn1,    dlg_->r_txt,        dlg_->g_txt,      dlg_->b_txt,
            dlg_->process_btn,  dlg_->filter_btn,   dlg_->reset_btn,  dlg_->save_btn,
            dlg_->showpic_btn,  dlg_->showmask_btn, dlg_->img,        dlg_->orgimg};
        QCOMPARE(chain, expected);
    }

    void shortcutsReachTheirCommandsFromAnyControl() {
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg_.get()));
        const QList<std::pair<QAction*, QKeySequence>> shortcuts = {
            {dlg_->LoadFile1, QKeySequence(QStringLiteral("Ctrl+O"))},
            {dlg_->Close1, QKeySequence(QStringLiteral("Ctrl+Q"))},
            {dlg_->Openlogfile1, QKeySequence(QStringLiteral("Ctrl+L"))},
            {dlg_->Checkforupdate1, QKeySequence(QStringLiteral("Ctrl+G"))},
            {dlg_->About1, QKeySequence(QStringLiteral("Ctrl+B"))},
            {dlg_->Undo1, QKeySequence(QStringLiteral("Ctrl+Z"))},
            {dlg_->Redo1, QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}};
        for (const auto& [action, keys] : shortcuts) {
            QCOMPARE(action->shortcut(), keys);
        }
        QVERIFY(dlg_->Redo1->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Y"))));
        // Edit sits between File and "?".
        const QList<QAction*> menus = dlg_->menuBar()->actions();
        QCOMPARE(menus.indexOf(dlg_->Edit1->menuAction()),
                 menus.indexOf(dlg_->File1->menuAction()) + 1);
        // Undo and redo from a slider, and from a number field with no typing of its own.
        dlg_->narrow_btnClick();
        QTest::keyClick(dlg_->dist_r, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(dlg_->dist_b->value(), 0);
        dlg_->rbase_txt->setFocus();
        QTest::keyClick(dlg_->rbase_txt, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(dlg_->dist_b->value(), 15);
        QTest::keyClick(dlg_->rbase_txt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(dlg_->dist_b->value(), 0);
        QTest::keyClick(dlg_->rbase_txt, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(dlg_->dist_b->value(), 15);
        // A field with typing of its own undoes that first.
        const QString typedOver = dlg_->rbase_txt->text();
        QTest::keyClicks(dlg_->rbase_txt, QStringLiteral("7"));
        QTest::keyClick(dlg_->rbase_txt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(dlg_->rbase_txt->text(), typedOver);
        QCOMPARE(dlg_->dist_b->value(), 15);
        // From inside a number field, Ctrl+O still opens the chooser.
        dlg_->rbase_txt->setFocus();
        QTest::keyClick(dlg_->rbase_txt, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(chooserSaw_.size(), size_t{1});
        // Ctrl+Q closes the window as its close box does.
        QTest::keyClick(dlg_->filename_txt, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!dlg_->isVisible());
    }

    // A dark desktop theme leaves the white band's title and instructions dark on white.
    void whiteBandKeepsDarkTextOnADarkTheme() {
        const QPalette saved = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
        QPalette dark(QColor(45, 45, 45));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        QApplication::setPalette(dark);
        dlg_ = std::make_unique<TMainDlg>();
        dlg_->AppEvt->OnActivate = nullptr;
        const QImage band = dlg_->Client->grab(QRect(0, 0, 690, 97)).toImage();
        for (const QLabel* label : {dlg_->title_lbl, dlg_->instructions_lbl}) {
            int darkest = 255;
            const QRect r = label->geometry() & band.rect();
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    darkest = std::min(darkest, qGray(band.pixel(x, y)));
                }
            }
            QVERIFY2(darkest < 100, qPrintable(label->text()));
        }
        QCOMPARE(band.pixelColor(400, 2), QColor(Qt::white));
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgFormTest>(argc, argv);
}

#include "MainDlgFormTest.moc"
