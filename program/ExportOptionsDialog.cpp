/*
 * Loads and stores the four export settings under fixed setting names through the kept-settings
 * helpers, and shows them in a dialog. The dialog writes no settings itself: it starts from the
 * choice it is given, and Choice reports what its controls hold.
 */
#include "program/ExportOptionsDialog.h"

#include "program/KeptSettings.h"
#include "ui/DialogStyle.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QString>
#include <QVBoxLayout>

#include <string>

namespace tintavo {

namespace {

constexpr char QualitySetting[] = "ExportQuality";
constexpr char LosslessSetting[] = "ExportLossless";
constexpr char KeepMetadataSetting[] = "ExportKeepMetadata";
constexpr char RemoveLocationSetting[] = "ExportRemoveLocation";

} // namespace

ExportChoice ReadExportChoice() {
    ExportChoice choice;
    // A stored quality outside 1 to 100, or none at all, leaves the default 90.
    choice.Quality = ReadWholeNumber(QualitySetting, 1, 100).value_or(choice.Quality);
    choice.Lossless = ReadSwitch(LosslessSetting);
    choice.KeepMetadata = ReadSwitch(KeepMetadataSetting);
    choice.RemoveLocation = ReadSwitch(RemoveLocationSetting);
    return choice;
}

void KeepExportChoice(const ExportChoice& choice) {
    // Quality is kept as decimal text, which ReadWholeNumber reads back within the same 1 to 100
    // range.
    KeepSetting(QualitySetting, std::to_string(choice.Quality));
    KeepSwitch(LosslessSetting, choice.Lossless);
    KeepSwitch(KeepMetadataSetting, choice.KeepMetadata);
    KeepSwitch(RemoveLocationSetting, choice.RemoveLocation);
}

TExportOptionsDialog::TExportOptionsDialog(QWidget* parent, const ExportChoice& choice)
    : QDialog(parent) {
    setWindowTitle(tr("Export options"));
    setFont(DialogFont(11));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    Quality = new QSpinBox(this);
    // The same range ReadExportChoice accepts, so a value read from the settings shows unchanged.
    Quality->setRange(1, 100);
    Quality->setValue(choice.Quality);
    form->addRow(tr("Quality (JPEG, WebP, AVIF, JPEG XL):"), Quality);

    Lossless = new QCheckBox(tr("Lossless WebP, AVIF and JPEG XL"), this);
    Lossless->setChecked(choice.Lossless);
    layout->addWidget(Lossless);

    KeepMetadata = new QCheckBox(tr("Keep metadata"), this);
    KeepMetadata->setToolTip(tr("The picture's EXIF (orientation 1, the exported size) and XMP"));
    KeepMetadata->setChecked(choice.KeepMetadata);
    layout->addWidget(KeepMetadata);

    RemoveLocation = new QCheckBox(tr("Remove location"), this);
    RemoveLocation->setToolTip(tr("Leave the GPS data out of the kept metadata"));
    RemoveLocation->setChecked(choice.RemoveLocation);
    // Enabled only while KeepMetadata is checked, now and after every toggle. While disabled it
    // keeps its checked state, and Choice reports that state as it is.
    RemoveLocation->setEnabled(choice.KeepMetadata);
    layout->addWidget(RemoveLocation);
    connect(KeepMetadata, &QCheckBox::toggled, RemoveLocation, &QCheckBox::setEnabled);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ExportChoice TExportOptionsDialog::Choice() const {
    // The braced values follow ExportChoice's field order: Quality, Lossless, KeepMetadata,
    // RemoveLocation.
    return {Quality->value(), Lossless->isChecked(), KeepMetadata->isChecked(),
            RemoveLocation->isChecked()};
}

} // namespace tintavo
