// Loading pictures: every type the window reads, the early view, the working copy, and the
// files it refuses or cannot find.
#include "MainWindowFixture.h"
#include "ToolPictures.h"
#include "engine/core/MemoryBudget.h"
#include "engine/formats/JpegWriter.h"
#include "engine/formats/PictureReader.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <tuple>
#include <utility>

using namespace tintavo;
using namespace tintavo::test;

class MainDlgLoadTest : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // Pictures of other types load by their content, and every export carries the picture's
    // RGB profile byte for byte: the render's pixels stay those of the values as decoded.
    void picturesOfOtherTypesLoadAndExportWithTheirProfile() {
        SetThresholds(40);
        const std::string p3 = test::DisplayP3Profile();
        const std::string adobe =
            test::readFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
        const std::string grey = test::readFile("/usr/share/color/icc/Gray.icc");
        if (adobe.empty() || grey.empty() || !test::HaveTools({"pnmtopng", "heif-enc"})) {
            QSKIP("icc-profiles-free, netpbm or libheif-examples is not installed");
        }
        const TBitmap32 pattern = Pattern(64, 48);
        const std::vector<std::uint8_t> jpeg = EncodeJpeg(pattern);
        const std::string plain(jpeg.begin(), jpeg.end());
        test::writeFile(root() / "p3.jpg", test::WithIccMarker(plain, p3));
        test::writeFile(root() / "grey-profile.jpg", test::WithIccMarker(plain, grey));
        test::WritePnm(root() / "pattern.ppm", test::FromBitmap(pattern));
        QVERIFY(test::RunIn(root(), "pnmtopng pattern.ppm > pattern.png"));
        test::writeFile(root() / "adobe.png",
                        test::WithIccChunk(test::readFile(root() / "pattern.png"), adobe));
        test::writeFile(root() / "p3.png",
                        test::WithIccChunk(test::readFile(root() / "pattern.png"), p3));
        QVERIFY(test::RunIn(root(), "heif-enc -q 90 p3.png -o p3-heic.jpg"));

        // The chooser opens on JPEG, then offers every type together and each alone; the
        // export's offers JPEG alone.
        Load(QString::fromStdString((root() / "p3.jpg").string()));
        const QStringList entries = ChooserNameFilters(dlg_->WOD->Filter);
        QCOMPARE(entries.value(0), QStringLiteral("JPEG (*.jpg *.jpeg)"));
        QVERIFY(entries.value(1).startsWith(QStringLiteral("All pictures (*.jpg *.jpeg")));
        for (const char* type : {"*.png", "*.webp", "*.heic", "*.avif", "*.tif", "*.jxl"}) {
            QVERIFY(entries.value(1).contains(QLatin1String(type)));
            QCOMPARE(entries.filter(QLatin1String(type)).size(), 2);
        }
        QCOMPARE(dlg_->WOD->FilterIndex, 1);

        for (const auto& [file, profile] :
             {std::pair{"p3.jpg", p3}, std::pair{"adobe.png", adobe}, std::pair{"p3-heic.jpg", p3},
              std::pair{"grey-profile.jpg", std::string()}}) {
            Load(QString::fromStdString((root() / file).string()));
            QCOMPARE(dlg_->PictureWidth, 64);
            // The views draw through the profile; a grey one describes no RGB picture.
            QCOMPARE(dlg_->PictureColourSpace().isValid(), !profile.empty());
            TBitmap32 orange;
            orange.Resize(2, 2);
            std::fill_n(orange.Bits(), 4, TColor32{0xFFC86432});
            const QRgb drawn = DrawnImage(orange, dlg_->PictureColourSpace()).pixel(0, 0);
            QCOMPARE(drawn != QRgb{0xFFC86432}, !profile.empty());
            // What is probed and kept stays the values as decoded.
            TBitmap32 decoded;
            ReadPictureFile(decoded, root() / file);
            QVERIFY(SameBitmap(dlg_->Session().Picture, decoded));
            const fs::path target = root() / (std::string(file) + "-kept.jpg");
            Choose(QString::fromStdString(target.string()));
            dlg_->save_btnClick();
            JpegEncodeSettings settings;
            settings.Icc.assign(profile.begin(), profile.end());
            const std::vector<std::uint8_t> expected = EncodeJpeg(Render(), settings);
            QCOMPARE(test::readFile(target), std::string(expected.begin(), expected.end()));
            PictureMetadata metadata;
            PictureReadOptions options;
            options.Metadata = &metadata;
            TBitmap32 exported;
            ReadPictureFile(exported, target, options);
            QCOMPARE(std::string(metadata.Icc.begin(), metadata.Icc.end()), profile);
        }
        QVERIFY(SameBitmap(Render(), Expected(0, 0, 0, 40)));
    }

    // A HEIC with a thumbnail paints it in both views before the full decode, fitted as the
    // picture will be; the pass is the same one pass with the same lines, and the views end on
    // the full picture.
    void aHeicThumbnailIsPaintedBeforeTheFullPicture() {
        if (!test::HaveTools({"pnmtopng", "heif-enc"})) {
            QSKIP("netpbm or libheif-examples is not installed");
        }
        test::WritePnm(root() / "pattern.ppm", test::FromBitmap(Pattern(64, 48)));
        QVERIFY(test::RunIn(root(), "pnmtopng pattern.ppm > pattern.png && "
                                    "heif-enc -q 90 pattern.png -o plain.heic && "
                                    "heif-enc -q 90 -t 32 pattern.png -o thumb.heic"));
        dlg_->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg_.get()));

        // Each paint of either view: whether it drew the first view, and at what size.
        struct PaintWatch : QObject {
            TMainDlg* dlg = nullptr;
            std::vector<std::tuple<QObject*, bool, TRect>> paints;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    auto* view = static_cast<TImage32*>(watched);
                    paints.emplace_back(watched, dlg->orgimg->HasContent(), view->PictureRect());
                }
                return false;
            }
        } watch;
        watch.dlg = dlg_.get();
        dlg_->img->installEventFilter(&watch);
        dlg_->orgimg->installEventFilter(&watch);

        // The lines one load adds, the file's name as X, and the passes it ran.
        int passes = 0;
        const auto loadLines = [&](const char* file) -> QStringList {
            const int renders = Renders();
            const std::size_t before = dlg_->RunLog->Lines().size();
            watch.paints.clear();
            Load(QString::fromStdString((root() / file).string()));
            QCoreApplication::processEvents();
            passes = Renders() - renders;
            // Newest first: the level and message of the lines this load added.
            QStringList lines;
            const auto& log = dlg_->RunLog->Lines();
            for (std::size_t i = 0; i + before < log.size(); ++i) {
                const QString line = QString::fromStdString(log[i]);
                lines << line.section(u'\t', 0, 0) + u'\t' +
                             line.section(u'\t', 2).replace(QLatin1String(file),
                                                            QLatin1String("X"));
            }
            return lines;
        };
        // The first load of a window runs passes of its own.
        loadLines("plain.heic");
        const QStringList thumbLines = loadLines("thumb.heic");
        const int thumbPasses = passes;
        const auto thumbPaints = watch.paints;
        const QStringList plainLines = loadLines("plain.heic");
        QCOMPARE(thumbPasses, passes);
        QCOMPARE(thumbLines, plainLines);
        for (const auto& paint : watch.paints) {
            QVERIFY(!std::get<1>(paint));
        }
        watch.paints = thumbPaints;
        // Both views painted the first view, before anything else and fitted as the full picture.
        QVERIFY(watch.paints.size() >= 2);
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& [view, first, rect] = watch.paints[i];
            QVERIFY(first);
            QVERIFY(view == dlg_->img || view == dlg_->orgimg);
            QVERIFY(rect == static_cast<TImage32*>(view)->PictureRect());
        }
        QVERIFY(std::get<0>(watch.paints[0]) != std::get<0>(watch.paints[1]));
        dlg_->img->removeEventFilter(&watch);
        dlg_->orgimg->removeEventFilter(&watch);

        TBitmap32 full;
        ReadPictureFile(full, root() / "thumb.heic");
        QVERIFY(!dlg_->orgimg->HasContent());
        QVERIFY(SameBitmap(dlg_->Session().Picture, full));
        const TBitmap32& drawn = dlg_->orgimg->Sampled();
        TBitmap32 expected;
        SamplePicture(full, FitSampling(full.Width(), full.Height(), drawn.Width(), drawn.Height()),
                      expected);
        QVERIFY(SameBitmap(drawn, expected));
    }

    // The picture is decoded once, and again as soon as the working copy changes on disk,
    // even in place, to the same size, within the same second.
    void aChangedWorkingCopyIsReadAgain() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 64, 48));
        const fs::path work = dlg_->WorkFile.toStdString();
        struct stat before {};
        QCOMPARE(::stat(work.c_str(), &before), 0);
        TBitmap32 other = Pattern(64, 48);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                other.SetPixelAt(x, y, ~other.PixelAt(x, y) | 0xFF000000u);
            }
        }
        const std::vector<std::uint8_t> bytes = EncodeJpeg(other);
        test::writeFile(work, std::string(bytes.begin(), bytes.end()));
        timespec times[2] = {before.st_atim, before.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        QCOMPARE(::utimensat(AT_FDCWD, work.c_str(), times, 0), 0);
        dlg_->process_btnClick();
        TBitmap32 read;
        ReadPictureFile(read, work);
        QVERIFY(SameBitmap(dlg_->Session().Picture, read));
        QVERIFY(ShowsInLeftView(Expected(0, 0, 0, 40)));
        // Replaced by a file that is no picture: read again, and reported.
        const fs::path text = root() / "notes.txt";
        test::writeFile(text, "no picture\n");
        fs::rename(text, work);
        dlg_->process_btnClick();
        QCOMPARE(Count(QStringLiteral("Unable to load file")), 1);
        QVERIFY(dlg_->WorkFile.isEmpty());
    }

    void aFileThatIsNoPictureIsReportedOnce() {
        SetThresholds(40);
        const fs::path text = root() / "notes.jpg";
        test::writeFile(text, "these are not the pixels you are looking for\n");
        Load(WriteJpeg(root() / "photo.jpg", 32, 24));
        Load(QString::fromStdString(text.string()));
        QCOMPARE(Renders(), 2);
        // The results of the earlier picture are gone: both buffers present and empty.
        QVERIFY(dlg_->RenderBitmap != nullptr && dlg_->RenderBitmap->IsEmpty());
        QVERIFY(dlg_->MaskBitmap != nullptr && dlg_->MaskBitmap->IsEmpty());
        QCOMPARE(Count(QStringLiteral("Unable to load file")), 1);
        QCOMPARE(asked_.size(), size_t{1});
        QCOMPARE(asked_[0].text, std::string("Unable to load file"));
        QCOMPARE(asked_[0].caption, std::string("Tintavo"));
        QCOMPARE(asked_[0].buttons, int{MsgOk});
        QCOMPARE(asked_[0].icon, MsgIcon::None);
        QVERIFY(dlg_->filename_txt->text().isEmpty());
        QVERIFY(dlg_->WorkFile.isEmpty());
        QVERIFY(dlg_->img->isHidden());
        QVERIFY(dlg_->orgimg->isHidden());
        QVERIFY(!dlg_->save_btn->isEnabled());
        QCOMPARE(dlg_->pb->value(), 0);
        // Render again: nothing happens at all.
        dlg_->process_btnClick();
        QCOMPARE(Renders(), 2);
        QCOMPARE(asked_.size(), size_t{1});
        // Filter still logs and empties the left view; nothing visible changes.
        dlg_->filter_btnClick();
        QCOMPARE(Count(QStringLiteral("Filtering...")), 1);
        QVERIFY(dlg_->img->Shown().IsEmpty());
    }

    // A dropped .jpg or .jpeg is loaded by its name, whatever it holds, so that a file that is
    // no picture gets its error reported instead of being passed over.
    void droppedJpegNamesThatHoldNoPictureAreLoadedAndReported() {
        SetThresholds(40);
        dlg_->AcceptDrops();
        int reported = 0;
        for (const auto& [name, bytes] : {std::pair{"empty.jpg", ""}, std::pair{"empty.jpeg", ""},
                                          std::pair{"garbage.jpg", "no pixels here\n"},
                                          std::pair{"garbage.JPEG", "\x01\x02"}}) {
            const QString path = QString::fromStdString((root() / name).string());
            test::writeFile(root() / name, bytes);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(dlg_.get(), &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(dlg_.get(), &drop);
            QCOMPARE(Count(QStringLiteral("Loading : ") + path), 1);
            QCOMPARE(Count(QStringLiteral("Unable to load file")), ++reported);
            QCOMPARE(asked_.size(), std::size_t(reported));
            QVERIFY(dlg_->WorkFile.isEmpty());
        }
    }

    // With a soft edge chosen the window holds more a pixel: a picture that would not leave
    // room for it fails at load, from its header, with the written message.
    void aPictureTooLargeForTheChosenSoftEdgeFailsAtLoad() {
        dlg_->ZoomWindow1Click();
        dlg_->ZoomWindow->SoftEdge->setValue(8);
        QCOMPARE(dlg_->Choice.Feather, 8);
        // Enough pixels that the picture, its render and mask fit, but not the soft edge's too.
        const std::uint64_t pixels = AvailableMemory() / 16;
        const std::int32_t width = 32768;
        const auto height = static_cast<std::int32_t>(std::min<std::uint64_t>(
            pixels / width, std::numeric_limits<std::int32_t>::max() / width));
        const fs::path huge = root() / "huge.jpg";
        test::writeFile(huge, HugeRunLengthBitmap(width, height));
        Load(QString::fromStdString(huge.string()));
        QCOMPARE(Count(QStringLiteral("Unable to load file")), 1);
        QVERIFY(dlg_->Session().Picture.IsEmpty());
    }

    void aMissingFileLeavesThePreviousPicture() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 24));
        const QString missing = QString::fromStdString((root() / "nothing-here").string());
        Load(missing);
        QCOMPARE(dlg_->filename_txt->text(), missing);
        QCOMPARE(Renders(), 1);
        QVERIFY(asked_.empty());
        QVERIFY(dlg_->save_btn->isEnabled());
        QVERIFY(!dlg_->img->isHidden());
        QCOMPARE(dlg_->img->Shown().Width, 32);
    }

    void loadingTheWorkingCopyItselfKeepsIt() {
        SetThresholds(40);
        Load(WriteJpeg(root() / "photo.jpg", 32, 24));
        const QString work = dlg_->WorkFile;
        Load(work);
        QVERIFY(QFile::exists(work));
        QCOMPARE(Renders(), 2);
        QVERIFY(dlg_->save_btn->isEnabled());
    }

    void cancelledChooserChangesNothing() {
        Choose(std::nullopt);
        dlg_->load_btnClick();
        QVERIFY(dlg_->WorkFile.isEmpty());
        QCOMPARE(dlg_->RunLog->Lines().size(), size_t{0});
    }
};

int main(int argc, char* argv[]) {
    return RunWindowTest<MainDlgLoadTest>(argc, argv);
}

#include "MainDlgLoadTest.moc"
