#pragma once

// "Batch": a recipe applied to many pictures, each result written to a folder exactly as
// tintavo-cli writes it with that recipe (both run batch/'s code for each picture). The
// pictures run on worker threads while the window stays responsive; Cancel lets the pictures
// under way finish and starts no other, so no result is left half written.

#include "batch/CliOptions.h"
#include "engine/formats/ExportOptions.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QTreeWidget;
class QVBoxLayout;

namespace tintavo {

class TBatchDialog : public QDialog {
    Q_OBJECT
public:
    // `recipeOf` gives the window's selection as a recipe for a result of a type; `type` is
    // the type offered first.
    TBatchDialog(QWidget* parent, std::function<std::string(ExportType)> recipeOf, ExportType type);
    ~TBatchDialog() override;
    TBatchDialog(const TBatchDialog&) = delete;
    TBatchDialog& operator=(const TBatchDialog&) = delete;

    QListWidget* Pictures = nullptr;
    QPushButton* AddPictures = nullptr;
    QPushButton* AddFolder = nullptr;
    QPushButton* ClearPictures = nullptr;
    QLineEdit* OutputFolder = nullptr;
    QPushButton* ChooseOutputFolder = nullptr;
    QComboBox* RecipeSource = nullptr; // the window's selection, or a recipe file
    QLineEdit* RecipeFile = nullptr;
    QPushButton* ChooseRecipe = nullptr;
    QComboBox* ExportTypes = nullptr;
    QProgressBar* Progress = nullptr;
    QTreeWidget* Results = nullptr; // a line a picture: its name and what became of it
    QPushButton* StartButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // Adds pictures to the list: a file as it is, a folder's picture files in name order.
    void AddPaths(const QStringList& paths);
    // Starts the batch; false, after saying why, when it cannot start (no picture, no output
    // folder, a bad recipe).
    bool Start();
    bool Running() const { return running_; }
    // No picture starts after this; those under way finish.
    void Cancel();

    // The lines of Results' second column.
    static QString DoneText();
    static QString CancelledText();

signals:
    // The batch ended: every picture done or failed, or cancelled.
    void Finished();

protected:
    void reject() override;

private:
    void BuildLayout();
    void BuildInputs(QVBoxLayout* layout);
    void BuildSettings(QVBoxLayout* layout);
    void NameControls();
    void ChooseFiles();
    void ChooseFolder(QLineEdit* field);
    void ShowRunning(bool running);
    std::optional<QString> RecipePath(ExportType type);
    std::optional<cli::CliOptions> BatchOptions(ExportType type);
    void PictureEnded(std::size_t input, const std::optional<std::string>& failure);
    void BatchEnded();

    std::function<std::string(ExportType)> recipeOf_;
    std::unique_ptr<QTemporaryDir> recipeFolder_; // the window's selection as a file
    std::atomic<bool> stop_{false};
    bool running_ = false;
    std::size_t ended_ = 0;
    std::jthread runner_; // last: joined first, while the rest is still there
};

} // namespace tintavo
