/*
 * Helpers for picture files: the chooser's open filter, whether a dropped path is loaded, the
 * export's final name and data-folder paths, and the copy of a finished export to its target.
 * IsPictureToLoad trusts a JPEG extension and otherwise sniffs the file's first bytes.
 * CopyExportFile streams through a QSaveFile, so the target only changes when the copy commits.
 */
#include "files/PictureFiles.h"

#include "engine/formats/PictureFormat.h"
#include "engine/formats/PictureReader.h"
#include "platform/PathUtils.h"
#include "platform/ProductIdentity.h"
#include "platform/ProgramPath.h"
#include "services/U_TovikUtils.h"

#include <QFile>
#include <QSaveFile>

#include <filesystem>
#include <vector>

namespace tintavo {

QString FileExtension(const QString& fileName) {
    return QString::fromStdString(platform::ExtractFileExt(fileName.toStdString()));
}

QString OpenPictureFilter() {
    // The names camera RAW files usually carry (the reader tells them by content, whatever
    // their name).
    const QString raw = QStringLiteral("*.cr2;*.cr3;*.crw;*.nef;*.nrw;*.arw;*.srf;*.sr2;*.dng;"
                                       "*.raf;*.orf;*.rw2;*.rwl;*.pef;*.srw;*.x3f;*.mrw;*.3fr;"
                                       "*.fff;*.iiq;*.erf;*.mef;*.mos;*.kdc;*.dcr");
    // The RAW patterns appear twice: inside "All pictures", where the trailing ";" after "*.bmp"
    // joins the two lists, and again as the Camera RAW entry.
    return QStringLiteral("JPEG|*.jpg;*.jpeg"
                          "|All pictures|*.jpg;*.jpeg;*.jpe;*.png;*.webp;*.heic;*.heif;*.hif;"
                          "*.avif;*.tif;*.tiff;*.jxl;*.bmp;") +
           raw +
           QStringLiteral("|PNG|*.png|WebP|*.webp|HEIF|*.heic;*.heif;*.hif|AVIF|*.avif"
                          "|TIFF|*.tif;*.tiff|JPEG XL|*.jxl|Camera RAW|") +
           raw + QStringLiteral("|Bitmap|*.bmp");
}

bool IsPictureToLoad(const QString& path) {
    const QString extension = FileExtension(path);
    if (extension.compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0 ||
        extension.compare(QLatin1String(".jpeg"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Read without waiting: a FIFO dropped on the window must not hold it.
    const std::vector<std::uint8_t> start =
        ReadPictureFileStart(std::filesystem::path(QFile::encodeName(path).toStdString()), 32);
    // Only the first 32 bytes are asked for; any start the detector does not recognise leaves the
    // path unloaded.
    return DetectPictureFormat(start) != PictureFormat::Unknown;
}

QString ExportFileName(const QString& chosen) {
    return ExportFileName(chosen, {QStringLiteral(".jpg"), QStringLiteral(".jpeg")});
}

QString ExportFileName(const QString& chosen, const QStringList& extensions) {
    // QStringList::contains compares case-sensitively by default, so with the JPEG list
    // "photo.JPG" gives ".JPG", is not found, and becomes "photo.JPG.jpg"; an empty list keeps the
    // name as chosen.
    if (extensions.isEmpty() || extensions.contains(FileExtension(chosen))) {
        return chosen;
    }
    return chosen + extensions.constFirst();
}

QString DataFilePath(const QString& suffix) {
    const std::string folder = GetDataFolder(platform::ProgramFilePath(), ApplicationTitle);
    // The folder and the title are joined as they are, with no separator added here.
    return QString::fromStdString(folder) + QString::fromLatin1(ApplicationTitle) + suffix;
}

QString CopyExportFile(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return source.errorString();
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        return target.errorString();
    }
    // The copy goes in 1 MiB reads, so a large export is never held whole in memory.
    constexpr qint64 chunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray bytes = source.read(chunk);
        // An empty read with no error simply ends at atEnd; only a failed read aborts and discards
        // the temporary file.
        if (bytes.isEmpty() && source.error() != QFileDevice::NoError) {
            target.cancelWriting();
            return source.errorString();
        }
        if (target.write(bytes) != bytes.size()) {
            target.cancelWriting();
            return target.errorString();
        }
    }
    // Commit is the step that replaces the target; any earlier return leaves an existing file as
    // it was.
    if (!target.commit()) {
        return target.errorString();
    }
    return {};
}

} // namespace tintavo
