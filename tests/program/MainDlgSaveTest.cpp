// Saving: the rendered picture in the type chosen, the export options, replacing a file, and the
// failures that leave the target untouched.
#include "MainWindowFixture.h"
#include "TestPictures.h"
#include "engine/formats/ExportWriter.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PictureReader.h"
#include "files/PictureFiles.h"
#include "program/ExportOptionsDialog.h"
#include "services/U_TovikUtils.h"

#include <algorithm>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgSaveTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    void saveWritesTheRenderedPicture() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 96, 64));
        dlg_->rbase_txt->setText(QStringLiteral("100"));
        dlg_->process_btnClick();
        dlg_->showmask_btnClick(); // the export writes the picture, not the mask on show
        const fs::path chosen = root() / "out" / "result";
        fs::create_directories(chosen.parent_path());
        Choose(QString::fromStdString(chosen.string()));
        // The mask 022 takes the group and others write bits from new files but leaves their read
        // bits, so a file created as 0666 comes out 0644. The old mask is restored right after the
        // click so that later tests are not affected by it.
        const mode_t mask = umask(022);
        dlg_->save_btnClick();
        umask(mask);

        // The chosen name had no extension, so the export gains ".jpg" from the JPEG type that the
        // chooser offers by default.
        const fs::path written = root() / "out" / "result.jpg";
        // A new export is readable as any new file of the user's is, not private.
        QVERIFY((fs::status(written).permissions() & fs::perms::others_read) != fs::perms::none);
        QCOMPARE(
            Count(QStringLiteral("Exporting to : ") + QString::fromStdString(written.string())), 1);
        const std::vector<std::uint8_t> expected = EncodeJpeg(Render());
        const std::string bytes = test::readFile(written);
        // Comparing sizes first lets std::equal walk the file's bytes without reading past the end
        // of the expected encoding.
        QCOMPARE(bytes.size(), expected.size());
        QVERIFY(
            std::equal(bytes.begin(), bytes.end(), expected.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        // The temporary export in the data folder keeps the same bytes as the target.
        QCOMPARE(test::readFile(DataFilePath(QStringLiteral("_save.jpg")).toStdString()), bytes);
        TBitmap32 back;
        ReadPictureFile(back, written);
        QCOMPARE(back.Width(), 96);
        QCOMPARE(back.Height(), 64);
        // The chooser keeps the name as confirmed, without the appended extension.
        Choose(std::nullopt);
        dlg_->load_btnClick();
        QCOMPARE(chooserSaw_.back(), QString::fromStdString(chosen.string()));
        QVERIFY(asked_.empty());
    }

    void saveWritesTheTypeChosenInTheChooser() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 40, 30));
        const std::string jpegList = "JPEG|*.jpg;*.jpeg";
        // Loading lists every type read, JPEG first.
        const std::string openList = OpenPictureFilter().toStdString();
        QCOMPARE(chooserLists_.back().toStdString(), openList);
        // The open list must begin with the JPEG entry followed by a separator, so the prefix is
        // taken one character longer than jpegList.
        QCOMPARE(openList.substr(0, jpegList.size() + 1), jpegList + "|");
        for (const auto& [index, name, extension] :
             {std::tuple{2, "PNG", ".png"}, std::tuple{5, "JPEG XL", ".jxl"},
              std::tuple{6, "TIFF", ".tiff"}}) {
            // Picks are 1-based in the save list: JPEG is 1, PNG 2, WebP 3, AVIF 4, JPEG XL 5 and
            // TIFF 6, which matches the indexes in the tuples.
            chooserPick_ = index;
            Choose(QString::fromStdString((root() / "result").string()));
            dlg_->save_btnClick();
            QCOMPARE(chooserLists_.back().toStdString(),
                     jpegList +
                         "|PNG|*.png|WebP|*.webp|AVIF|*.avif|JPEG XL|*.jxl|TIFF|*.tif;*.tiff");
            ExportOptions options;
            options.Type = *ExportTypeOfExtension(extension);
            QCOMPARE(ExportTypeName(options.Type), name);
            const fs::path expected = root() / "expected";
            // The engine writes the render with options that differ from the defaults only in the
            // type, and the window's export must match it byte for byte.
            WriteExportFile(Render(), expected, options);
            // The written name takes the type's first extension, whatever extension the tuple
            // gave.
            const fs::path written =
                root() / (std::string("result") + ExportExtensions(options.Type)[0]);
            QVERIFY(!test::readFile(written).empty());
            QVERIFY(test::readFile(written) == test::readFile(expected));
        }
        // The next Save offers the type confirmed last; loading keeps its own list.
        Choose(std::nullopt);
        dlg_->save_btnClick();
        Choose(std::nullopt);
        dlg_->load_btnClick();
        QCOMPARE(chooserLists_.back().toStdString(), openList);
        QCOMPARE(dlg_->WOD->FilterIndex, 1);
    }

    void exportOptionsAreKeptAndReachTheExport() {
        // The quality reads 90 until a choice has been kept.
        QCOMPARE(ReadExportChoice().Quality, 90);
        TExportOptionsDialog dialog(dlg_.get(), ReadExportChoice());
        QVERIFY(!dialog.RemoveLocation->isEnabled());
        dialog.Quality->setValue(75);
        dialog.KeepMetadata->setChecked(true);
        // Remove Location can only be used while Keep Metadata is checked.
        QVERIFY(dialog.RemoveLocation->isEnabled());
        dialog.RemoveLocation->setChecked(true);
        KeepExportChoice(dialog.Choice());
        const ExportChoice kept = ReadExportChoice();
        QCOMPARE(kept.Quality, 75);
        QVERIFY(kept.KeepMetadata && kept.RemoveLocation && !kept.Lossless);
        // A portable copy carries them in its settings file as the rest.
        const fs::path ini = root() / "settings.ini";
        // The kept quality must reach the settings file as an ExportQuality line.
        ExportSettings(ApplicationTitle, ini.string());
        QVERIFY(test::readFile(ini).find("ExportQuality=75") != std::string::npos);

        // A photograph stored turned: its export is upright and says so.
        SetThresholds(40);
        // The 24×16 JPEG gets an Exif payload marking it as stored turned.
        const std::string photo = test::WithAppMarker(
            test::readFile(WriteJpeg(root() / "plain.jpg", 24, 16).toStdString()), 1,
            test::ExifPayload(6));
        test::writeFile(root() / "turned.jpg", photo);
        Load(QString::fromStdString((root() / "turned.jpg").string()));
        Choose(QString::fromStdString((root() / "kept.jpg").string()));
        dlg_->save_btnClick();
        JpegEncodeSettings expected;
        expected.Quality = 75;
        const std::string exif = test::ExifPayload(6);
        // The expected Exif is the same payload passed through ExifWithOrientationOne, encoded at
        // the quality kept above.
        expected.Exif = ExifWithOrientationOne(std::vector<std::uint8_t>(exif.begin(), exif.end()));
        const std::vector<std::uint8_t> bytes = EncodeJpeg(Render(), expected);
        QVERIFY(test::readFile(root() / "kept.jpg") == std::string(bytes.begin(), bytes.end()));
        // Turned upright, the 24-wide picture renders 16 wide.
        QCOMPARE(Render().Width(), 16);
    }

    void saveAsksBeforeReplacingAFile() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 32));
        const fs::path target = root() / "keep.jpg";
        test::writeFile(target, "precious");
        // The fixture answers No to the question, so the file must keep its content and no export
        // line is logged.
        answer_ = IdNo;
        Choose(QString::fromStdString(target.string()));
        dlg_->save_btnClick();
        QCOMPARE(asked_.size(), size_t{1});
        QCOMPARE(asked_[0].icon, MsgIcon::Question);
        QVERIFY(QString::fromStdString(asked_[0].text)
                    .contains(QString::fromStdString(target.string())));
        QCOMPARE(test::readFile(target), std::string("precious"));
        QCOMPARE(Count(QStringLiteral("Exporting to : ") + QString::fromStdString(target.string())),
                 0);

        // With Yes the file is replaced by the encoded render, and the question is asked a second
        // time.
        answer_ = IdYes;
        Choose(QString::fromStdString(target.string()));
        dlg_->save_btnClick();
        QCOMPARE(asked_.size(), size_t{2});
        QCOMPARE(test::readFile(target).size(), EncodeJpeg(Render()).size());
    }

    void anUnwritableTemporaryFileIsReportedAndTheTargetUntouched() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 32));
        // A folder where the temporary export should go: it can be neither removed as a file
        // nor created, whoever runs the test.
        const QString temporary = DataFilePath(QStringLiteral("_save.jpg"));
        // A folder at the temporary path blocks writing a file there.
        fs::create_directories(temporary.toStdString());
        const fs::path target = root() / "out.jpg";
        Choose(QString::fromStdString(target.string()));
        // Clicking the button, rather than calling the slot, goes through the button's signal
        // connection.
        dlg_->save_btn->click();
        QVERIFY(!fs::exists(target));
        QCOMPARE(asked_.size(), size_t{1});
        QCOMPARE(asked_[0].caption, std::string("Tintavo"));
        QCOMPARE(asked_[0].icon, MsgIcon::Error);
        QVERIFY(QString::fromStdString(asked_[0].text)
                    .startsWith(QStringLiteral("Cannot create ") + temporary));
        // The error text must end with a full stop.
        QVERIFY(asked_[0].text.back() == '.');
        // The window carries on.
        QVERIFY(dlg_->save_btn->isEnabled());
    }

    void aFailedCopyIsReportedAndLeavesNoFile() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 32));
        // The parent folder does not exist, so writing the target fails.
        const fs::path target = root() / "no-such-folder" / "out.jpg";
        Choose(QString::fromStdString(target.string()));
        dlg_->save_btnClick();
        QVERIFY(!fs::exists(target));
        QCOMPARE(asked_.size(), size_t{1});
        QCOMPARE(asked_[0].icon, MsgIcon::Error);
        QVERIFY(QString::fromStdString(asked_[0].text)
                    .contains(QString::fromStdString(target.string())));
        const std::string newest = dlg_->RunLog->Lines()[0];
        // The rfind call at position 0 checks that the newest log line starts with "Error" and a
        // tab.
        QVERIFY(newest.rfind("Error\t", 0) == 0);

        // A read-only target stays as it was (the superuser may write anywhere: skip then).
        if (geteuid() != 0) {
            const fs::path locked = root() / "locked.jpg";
            test::writeFile(locked, "old");
            // Only the owner's read bit is left, which removes every write permission.
            fs::permissions(locked, fs::perms::owner_read);
            Choose(QString::fromStdString(locked.string()));
            dlg_->save_btnClick();
            QCOMPARE(test::readFile(locked), std::string("old"));
            QCOMPARE(asked_.back().icon, MsgIcon::Error);
            // The folder is not empty, because it holds photo.jpg and locked.jpg, so the loop
            // below has entries to check.
            QCOMPARE(fs::directory_iterator(root()) == fs::directory_iterator(), false);
            // No file named with "locked.jpg." followed by a suffix may remain beside the locked
            // target.
            for (const auto& entry : fs::directory_iterator(root())) {
                QVERIFY2(entry.path().filename().string().find("locked.jpg.") == std::string::npos,
                         "a temporary file was left beside the target");
            }
        }
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgSaveTest>(argc, argv);
}

#include "MainDlgSaveTest.moc"
