#pragma once

// The export's options beyond the written JPEG: the quality of the lossy types, lossless WebP
// and JPEG XL, and the metadata kept. Remembered as settings of the product; at their defaults
// the export is the written one, byte for byte.

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace tintavo {

struct ExportChoice {
    int Quality = 90; // 1 to 100, of JPEG, WebP, AVIF and JPEG XL
    bool Lossless = false;
    bool KeepMetadata = false;   // EXIF (orientation 1, the upright size) and XMP
    bool RemoveLocation = false; // with KeepMetadata: the GPS data goes
};

// The choice kept in the settings; anything missing or out of range is the default.
ExportChoice ReadExportChoice();
// Keeps the choice in the settings (best effort, as the window's other settings).
void KeepExportChoice(const ExportChoice& choice);

// "Export options": the choice's controls with OK and Cancel.
class TExportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    TExportOptionsDialog(QWidget* parent, const ExportChoice& choice);

    // What the controls hold now.
    ExportChoice Choice() const;

    QSpinBox* Quality = nullptr;
    QCheckBox* Lossless = nullptr;
    QCheckBox* KeepMetadata = nullptr;
    QCheckBox* RemoveLocation = nullptr;
};

} // namespace tintavo
