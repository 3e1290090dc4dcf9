// The main window's recipes: the selection and the export choice saved as tintavo-cli's
// options in a file, a recipe opened onto the picture shown, and the batch that applies one to
// many pictures.

#include "batch/CliOptions.h"
#include "batch/OutputFile.h"
#include "batch/Recipe.h"
#include "files/C_WideDialogs.h"
#include "program/BatchDialog.h"
#include "program/ExportOptionsDialog.h"
#include "program/IntegerField.h"
#include "program/SelectionHistory.h"
#include "program/U_MainDlg.h"
#include "services/U_Log.h"
#include "ui/ErrorReport.h"
#include "ui/U_MsgDlg.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSlider>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace tintavo {

namespace {

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString RecipeChooserFilter() {
    return TMainDlg::tr("Tintavo recipe") + QStringLiteral("|*.recipe");
}

// The --pick points of a recipe on a picture: scaled to its size (when the recipe says which
// size they were chosen on) and checked to lie in it, as tintavo-cli does. Without a picture
// they stay as they are.
std::vector<cli::PickPoint> PicksOnPicture(const cli::CliOptions& options, const TBitmap32& picture,
                                           const QString& path) {
    if (picture.IsEmpty()) {
        return options.Picks;
    }
    try {
        return cli::PicksOn(options, picture.Width(), picture.Height());
    } catch (const cli::PickError& error) {
        throw std::runtime_error(path.toStdString() + ": " + error.what());
    }
}

// The export choice a recipe gives.
ExportChoice ExportChoiceOf(const cli::CliOptions& options) {
    ExportChoice choice;
    choice.Quality = options.Quality;
    choice.Lossless = options.Lossless;
    choice.KeepMetadata = options.KeepMetadata;
    choice.RemoveLocation = options.StripGps;
    return choice;
}

} // namespace

void TMainDlg::BuildRecipeActions() {
    // Between the export's options and Close, a group of their own.
    File1->insertSeparator(Close1);
    SaveRecipe1 = new QAction(tr("Save Recipe..."), File1);
    OpenRecipe1 = new QAction(tr("Open Recipe..."), File1);
    Batch1 = new QAction(tr("Batch..."), File1);
    File1->insertActions(Close1, {SaveRecipe1, OpenRecipe1, Batch1});
    File1->insertSeparator(Close1);
    connect(SaveRecipe1, &QAction::triggered, this,
            [this] { RunHandler([this] { SaveRecipe1Click(); }); });
    connect(OpenRecipe1, &QAction::triggered, this,
            [this] { RunHandler([this] { OpenRecipe1Click(); }); });
    connect(Batch1, &QAction::triggered, this, [this] { RunHandler([this] { Batch1Click(); }); });
}

std::string TMainDlg::RecipeOf(ExportType type) const {
    cli::CliOptions options;
    options.Selection = PassOptions();
    options.Selection.Regions.Seeds.clear();
    // A pick is a seed and its colour, both already in the selection; in the mode that keeps
    // every pixel the colours keep, a seed does nothing.
    if (options.Selection.Regions.Mode != RegionMode::All) {
        for (const RegionSeed& seed : Seeds) {
            options.Picks.push_back({seed.X, seed.Y});
        }
        options.PickSize = cli::PictureSize{PictureWidth, PictureHeight};
    }
    options.Filter = History->Filtered();
    const ExportChoice choice = ReadExportChoice();
    options.Format = type;
    options.Quality = choice.Quality;
    options.Lossless = choice.Lossless && HasLosslessMode(type);
    options.KeepMetadata = choice.KeepMetadata;
    options.StripGps = choice.KeepMetadata && choice.RemoveLocation;
    return cli::RecipeText(options);
}

bool TMainDlg::SaveRecipe(const QString& path) {
    try {
        const std::string text = RecipeOf(LastExportType());
        cli::OutputFile file(ToPath(path));
        if (std::fwrite(text.data(), 1, text.size(), file.File()) != text.size()) {
            throw std::runtime_error(path.toStdString() + ": cannot write the recipe");
        }
        file.Commit();
    } catch (const std::exception& error) {
        Log(QStringLiteral("Unable to save the recipe : ") + QString::fromUtf8(error.what()),
            LogError);
        ShowMsg(
            this,
            tr("Unable to save the recipe: %1").arg(QString::fromUtf8(error.what())).toStdString(),
            MsgOk, MsgError);
        return false;
    }
    Log(QStringLiteral("Recipe saved : ") + path, LogInfo);
    return true;
}

bool TMainDlg::OpenRecipe(const QString& path) {
    if (ReadingPicture()) {
        return false; // held off until the picture being read is in
    }
    Selection selection;
    cli::CliOptions options;
    try {
        options = cli::ReadRecipe(ToPath(path));
        const TBitmap32& picture = session_.Picture;
        selection.options = options.Selection;
        for (const cli::PickPoint& pick : PicksOnPicture(options, picture, path)) {
            selection.options.Regions.Seeds.push_back({pick.X, pick.Y});
            if (!picture.IsEmpty()) {
                const TColor32 colour = picture.PixelAt(pick.X, pick.Y);
                selection.options.Colours.push_back({static_cast<std::int32_t>(RedOf(colour)),
                                                     static_cast<std::int32_t>(GreenOf(colour)),
                                                     static_cast<std::int32_t>(BlueOf(colour))});
            }
        }
    } catch (const std::exception& error) {
        // A recipe's misspelt key, read before the fault, is often its cause.
        if (const auto* usage = dynamic_cast<const cli::UsageError*>(&error)) {
            for (const std::string& warning : usage->Warnings()) {
                Log(QString::fromUtf8(warning), LogInfo);
            }
        }
        const QString reason = QString::fromUtf8(error.what());
        Log(QStringLiteral("Unable to open the recipe : ") + reason, LogError);
        ShowMsg(this, tr("Unable to open the recipe: %1").arg(reason).toStdString(), MsgOk,
                MsgError);
        return false;
    }
    Log(QStringLiteral("Opening recipe : ") + path, LogInfo);
    for (const std::string& warning : options.Warnings) {
        Log(QString::fromUtf8(warning), LogInfo);
    }
    if (selection.options.Colours.empty()) {
        selection.options.Colours.emplace_back();
    }
    // The box of another model takes no part: the sliders keep what they show.
    if (selection.options.Model != ColourModel::RgbBox) {
        selection.options.Box = {dist_r->value(), dist_g->value(), dist_b->value()};
    }
    selection.filtered = options.Filter;
    selection.strokes = StrokeCount();
    KeepExportChoice(ExportChoiceOf(options));
    if (options.Format) {
        SetLastExportType(*options.Format);
    }
    History->Apply(selection);
    return true;
}

void TMainDlg::SaveRecipe1Click() {
    int index = 1;
    const bool confirmed = ExecuteChooser(RecipeChooserFilter(), index);
    if (!confirmed) {
        return;
    }
    QString target = WOD->FileName;
    if (QFileInfo(target).suffix().isEmpty()) {
        target += QStringLiteral(".recipe");
    }
    if (QFile::exists(target) &&
        AskQuestion(
            this,
            tr("%1 already exists.\r\nDo you want to replace it ?").arg(target).toStdString()) !=
            IdYes) {
        return;
    }
    SaveRecipe(target);
}

void TMainDlg::OpenRecipe1Click() {
    int index = 1;
    const bool confirmed = ExecuteChooser(RecipeChooserFilter(), index);
    if (confirmed) {
        OpenRecipe(WOD->FileName);
    }
}

void TMainDlg::Batch1Click() {
    TBatchDialog dialog(
        this, [this](ExportType type) { return RecipeOf(type); }, LastExportType());
    dialog.exec();
}

} // namespace tintavo
