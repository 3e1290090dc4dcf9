// The main window's picture files: the Load command, loading a picture as the working copy,
// and the export of the rendered picture.

#include "engine/formats/AvifWriter.h"
#include "engine/formats/ExifExport.h"
#include "engine/formats/ExportWriter.h"
#include "engine/formats/JpegWriter.h"
#include "files/C_WideDialogs.h"
#include "files/PictureFiles.h"
#include "program/ExportOptionsDialog.h"
#include "program/SelectionHistory.h"
#include "program/TApplication.h"
#include "program/U_MainDlg.h"
#include "services/RecentFiles.h"
#include "services/U_Log.h"
#include "ui/U_MsgDlg.h"

#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSlider>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tintavo {

namespace {

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The types Save offers, JPEG first (AVIF only where libheif can encode it).
std::vector<ExportType> OfferedExportTypes() {
    std::vector<ExportType> offered;
    for (const ExportType type : ExportTypes) {
        if (type != ExportType::Avif || CanWriteAvif()) {
            offered.push_back(type);
        }
    }
    return offered;
}

QStringList ExtensionsOf(ExportType type) {
    QStringList extensions;
    for (const char* extension : ExportExtensions(type)) {
        extensions.append(QString::fromLatin1(extension));
    }
    return extensions;
}

// "JPEG|*.jpg;*.jpeg|PNG|*.png|...": the chooser's list for Save.
QString ExportChooserFilter(const std::vector<ExportType>& offered) {
    QStringList parts;
    for (const ExportType type : offered) {
        QStringList patterns;
        for (const QString& extension : ExtensionsOf(type)) {
            patterns.append(u'*' + extension);
        }
        parts.append(QString::fromLatin1(ExportTypeName(type)) + u'|' + patterns.join(u';'));
    }
    return parts.join(u'|');
}

// The export of `picture`, the session's result, as `type` with the choices made. What it
// carries of the picture's metadata follows tintavo-cli's rule (KeptMetadata), read with the
// picture: no second read of the file.
ExportOptions OptionsFor(ExportType type, const ExportChoice& choice, const PictureSession& session,
                         const TBitmap32& picture) {
    ExportOptions options;
    options.Type = type;
    options.Quality = choice.Quality;
    options.Lossless = choice.Lossless;
    options.Metadata = KeptMetadata(session.Metadata(), picture.Width(), picture.Height(),
                                    {choice.KeepMetadata, choice.RemoveLocation});
    return options;
}

} // namespace

void TMainDlg::load_btnClick() {
    // The one chooser serves the export too, which sets its own list and puts this one back.
    WOD->Filter = OpenPictureFilter();
    if (WOD->Execute()) {
        LoadPicture(WOD->FileName);
    }
}

void TMainDlg::LoadPicture(const QString& Path) {
    LoadPictureFile(Path, true);
}

void TMainDlg::LoadPictureFile(const QString& Path, bool remember) {
    // A new picture starts a new history.
    const auto fresh = qScopeGuard([this] { History->Clear(); });
    Log(QStringLiteral("Loading : ") + Path, LogInfo);
    // Touch-up strokes belong to the picture they were painted on.
    ForgetStrokes();
    Seeds.clear();
    filename_txt->setText(Path);
    WorkFile = DataFilePath(QStringLiteral(".jpg"));
    // Picking the working copy itself must not delete the very file about to be copied.
    std::error_code ignored;
    if (!std::filesystem::equivalent(ToPath(Path), ToPath(WorkFile), ignored)) {
        if (QFile::exists(WorkFile)) {
            QFile::remove(WorkFile);
        }
        // A failed copy is found out by the render pass, which then finds no working copy.
        std::filesystem::copy_file(ToPath(Path), ToPath(WorkFile),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    // Each slider that really moves renders once with the thresholds as they stand then.
    dist_r->setValue(40);
    dist_g->setValue(40);
    dist_b->setValue(40);
    ShowMask = false;
    process_btnClick();
    // A pass that could not read the picture forgets the working copy.
    if (remember && !WorkFile.isEmpty()) {
        NoteRecentFile(ApplicationTitle, QFile::encodeName(Path).toStdString());
        RefreshRecentMenu();
    }
}

ExportType TMainDlg::LastExportType() const {
    const std::vector<ExportType> offered = OfferedExportTypes();
    const std::size_t index = static_cast<std::size_t>(ExportFilterIndex - 1);
    return index < offered.size() ? offered[index] : ExportType::Jpeg;
}

void TMainDlg::SetLastExportType(ExportType type) {
    const std::vector<ExportType> offered = OfferedExportTypes();
    const auto found = std::find(offered.begin(), offered.end(), type);
    if (found != offered.end()) {
        ExportFilterIndex = static_cast<int>(found - offered.begin()) + 1;
    }
}

void TMainDlg::ExportOptions1Click() {
    TExportOptionsDialog dialog(this, ReadExportChoice());
    if (dialog.exec() == QDialog::Accepted) {
        KeepExportChoice(dialog.Choice());
    }
}

bool TMainDlg::ExecuteChooser(const QString& filter, int& index) {
    const QString openFilter = WOD->Filter;
    const int openIndex = WOD->FilterIndex;
    WOD->Filter = filter;
    WOD->FilterIndex = index;
    const bool confirmed = WOD->Execute();
    index = WOD->FilterIndex;
    WOD->Filter = openFilter;
    WOD->FilterIndex = openIndex;
    return confirmed;
}

void TMainDlg::save_btnClick() {
    // The one chooser offers the export types for Save, and keeps its own list for loading.
    const std::vector<ExportType> offered = OfferedExportTypes();
    const bool confirmed = ExecuteChooser(ExportChooserFilter(offered), ExportFilterIndex);
    if (!confirmed || !RenderBitmap) {
        return;
    }
    const std::size_t typeIndex = static_cast<std::size_t>(ExportFilterIndex - 1);
    const ExportType type = typeIndex < offered.size() ? offered[typeIndex] : ExportType::Jpeg;
    const QString target = type == ExportType::Jpeg
                               ? ExportFileName(WOD->FileName)
                               : ExportFileName(WOD->FileName, ExtensionsOf(type));
    if (QFile::exists(target)) {
        const QString question =
            tr("%1 already exists.\r\nDo you want to replace it ?").arg(target);
        if (AskQuestion(this, question.toStdString()) != IdYes) {
            return;
        }
    }
    Log(QStringLiteral("Exporting to : ") + target, LogInfo);

    // One temporary name whatever the type, the one a portable close removes.
    const QString temporary = DataFilePath(QStringLiteral("_save.jpg"));
    if (QFile::exists(temporary)) {
        QFile::remove(temporary);
    }
    // A failure to write the temporary file reaches the general error report. The render is
    // built at full resolution for the export only.
    BuildResults();
    {
        const auto release = qScopeGuard([this] { ReleaseResults(); });
        // At the defaults this is the written export, byte for byte, for a picture without a
        // profile.
        WriteExportFile(*RenderBitmap, ToPath(temporary),
                        OptionsFor(type, ReadExportChoice(), session_, *RenderBitmap));
    }

    const QString failure = CopyExportFile(temporary, target);
    if (!failure.isEmpty()) {
        // The log keeps its own words in every language; the box speaks the user's.
        Log(QStringLiteral("Unable to save ") + target + QStringLiteral(" : ") + failure, LogError);
        ShowMsg(this, tr("Unable to save %1 : %2").arg(target, failure).toStdString(), MsgOk,
                MsgError);
    }
}

} // namespace tintavo
