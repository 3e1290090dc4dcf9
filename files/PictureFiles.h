#pragma once

#include <QString>
#include <QStringList>

namespace tintavo {

// The extension of a file name: from the last "." after the last path delimiter, dot
// included; empty when there is none.
QString FileExtension(const QString& fileName);

// The chooser's entries for opening a picture, in its "description|patterns|..." form: JPEG
// first (the default), then every type the readers know together, then one entry per type.
QString OpenPictureFilter();

// Whether a dropped file or the program's first parameter is loaded: a file whose name ends in
// ".jpg" or ".jpeg" (any case), as always, or any other whose content one of the readers knows.
bool IsPictureToLoad(const QString& path);

// The name an export is written to: ".jpg" is appended unless the name ends in exactly
// ".jpg" or ".jpeg" (case included, so photo.JPG becomes photo.JPG.jpg).
QString ExportFileName(const QString& chosen);

// The same rule for any export type: the first of its extensions (dot included) is appended
// unless the name ends in exactly one of them.
QString ExportFileName(const QString& chosen, const QStringList& extensions);

// A file of the program in its data folder: the data folder, the application title, then
// the suffix (".jpg" for the working copy, "_save.jpg" for the temporary export).
QString DataFilePath(const QString& suffix);

// Copies the finished export to the name the user chose. The bytes go to a temporary file
// beside the target which then replaces it in one step, so a failure (a read-only target, a
// missing folder, a refused name, a full disk) leaves no partial file and an existing target
// as it was. Returns an empty text on success, else the reason.
[[nodiscard]] QString CopyExportFile(const QString& from, const QString& to);

} // namespace tintavo
