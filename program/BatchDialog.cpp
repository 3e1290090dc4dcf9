/*
 * Collects pictures, an output folder, a recipe and an export type, turns them into the command
 * line tintavo-cli takes, and runs the resulting plan on a std::jthread. Start gets the options
 * through BatchOptions and RecipePath, refuses results that would land on an input, fills one
 * Results row per picture and starts the runner. The runner posts PictureEnded for each picture
 * and BatchEnded at the end back to the window's thread as queued calls, so Results, Progress and
 * ended_ are only touched there. stop_ is the flag the worker and the window share; Cancel, reject
 * and the destructor set it.
 */
#include "program/BatchDialog.h"

#include "batch/BatchPlan.h"
#include "batch/CliOptions.h"
#include "batch/FileNames.h"
#include "batch/KeepPlan.h"
#include "batch/PictureRun.h"
#include "engine/formats/AvifWriter.h"
#include "files/PictureFiles.h"
#include "platform/ProgramPath.h"
#include "ui/DialogStyle.h"
#include "ui/U_MsgDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace tintavo {

namespace {

// The name --format takes for a type: its longest extension without the dot.
std::string FormatName(ExportType type) {
    // Adding 1 skips the first character, the dot, of the last extension listed.
    return ExportExtensions(type).back() + 1;
}

// An input whose result would land on an input of the batch (its own or another's) fails
// before anything runs: a batch never replaces a picture it reads.
void RefuseInputsAsOutputs(cli::BatchPlan& plan, const std::vector<fs::path>& inputs) {
    const cli::InputFiles files(inputs);
    std::vector<std::size_t> work;
    // Only indices still in plan.work are checked; those the plan already failed keep their own
    // reason.
    for (const std::size_t i : plan.work) {
        // Under gives the input that the output names, if any. Such an index gets a failure
        // message and drops out of the work; the others keep their order.
        if (const auto input = files.Under(plan.outputs[i])) {
            plan.failures[i] = inputs[i].string() + ": its result " + plan.outputs[i].string() +
                               " names the input " + input->string() + "; nothing is written";
        } else {
            work.push_back(i);
        }
    }
    plan.work = std::move(work);
}

} // namespace

TBatchDialog::TBatchDialog(QWidget* parent, std::function<std::string(ExportType)> recipeOf,
                           ExportType type)
    : QDialog(parent), recipeOf_(std::move(recipeOf)) {
    setWindowTitle(tr("Batch"));
    setFont(DialogFont(11));
    BuildLayout();
    for (const ExportType offered : tintavo::ExportTypes) {
        // AVIF is offered only when it can be written.
        if (offered != ExportType::Avif || CanWriteAvif()) {
            ExportTypes->addItem(QString::fromLatin1(ExportTypeName(offered)),
                                 static_cast<int>(offered));
        }
    }
    // findData gives -1 when `type` is not among the items, as with AVIF that cannot be written,
    // and max turns that into the first item.
    ExportTypes->setCurrentIndex(std::max(0, ExportTypes->findData(static_cast<int>(type))));
    NameControls();
    // Sets the enabled state of an idle dialog. This includes RecipeFile, which stays disabled
    // until "A recipe file" is chosen.
    ShowRunning(false);
}

TBatchDialog::~TBatchDialog() {
    // Tells the runner to start no more pictures. runner_, declared last, is destroyed first and
    // joins the thread before the widgets and stop_ go away.
    stop_ = true;
}

QString TBatchDialog::DoneText() {
    return tr("Done");
}

QString TBatchDialog::CancelledText() {
    return tr("Cancelled");
}

void TBatchDialog::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    BuildInputs(layout);
    BuildSettings(layout);
    Progress = new QProgressBar(this);
    layout->addWidget(Progress);
    Results = new QTreeWidget(this);
    Results->setHeaderLabels({tr("Picture"), tr("Result")});
    Results->setRootIsDecorated(false);
    Results->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The results list shares the spare height with the picture list.
    layout->addWidget(Results, 1);
    auto* buttons = new QHBoxLayout;
    StartButton = new QPushButton(tr("Start"), this);
    CancelButton = new QPushButton(tr("Cancel"), this);
    CloseButton = new QPushButton(tr("Close"), this);
    buttons->addStretch();
    for (QPushButton* button : {StartButton, CancelButton, CloseButton}) {
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
    connect(CancelButton, &QPushButton::clicked, this, &TBatchDialog::Cancel);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 560);
}

void TBatchDialog::BuildInputs(QVBoxLayout* layout) {
    layout->addWidget(new QLabel(tr("Pictures:"), this));
    Pictures = new QListWidget(this);
    layout->addWidget(Pictures, 1);
    auto* row = new QHBoxLayout;
    AddPictures = new QPushButton(tr("Add Pictures..."), this);
    AddFolder = new QPushButton(tr("Add Folder..."), this);
    ClearPictures = new QPushButton(tr("Clear"), this);
    for (QPushButton* button : {AddPictures, AddFolder, ClearPictures}) {
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    connect(AddPictures, &QPushButton::clicked, this, &TBatchDialog::ChooseFiles);
    connect(AddFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Add Folder..."));
        if (!folder.isEmpty()) {
            AddPaths({folder});
        }
    });
    // Clear empties only the picture list; Results keeps the last batch's lines until the next
    // Start.
    connect(ClearPictures, &QPushButton::clicked, Pictures, &QListWidget::clear);
}

void TBatchDialog::BuildSettings(QVBoxLayout* layout) {
    auto* form = new QFormLayout;
    auto* outputRow = new QHBoxLayout;
    OutputFolder = new QLineEdit(this);
    ChooseOutputFolder = new QPushButton(tr("Choose..."), this);
    outputRow->addWidget(OutputFolder, 1);
    outputRow->addWidget(ChooseOutputFolder);
    form->addRow(tr("Output folder:"), outputRow);
    auto* recipeRow = new QHBoxLayout;
    RecipeSource = new QComboBox(this);
    RecipeSource->addItems({tr("The current selection"), tr("A recipe file")});
    RecipeFile = new QLineEdit(this);
    ChooseRecipe = new QPushButton(tr("Choose..."), this);
    recipeRow->addWidget(RecipeSource);
    recipeRow->addWidget(RecipeFile, 1);
    recipeRow->addWidget(ChooseRecipe);
    form->addRow(tr("Recipe:"), recipeRow);
    ExportTypes = new QComboBox(this);
    form->addRow(tr("Export type:"), ExportTypes);
    layout->addLayout(form);
    connect(ChooseOutputFolder, &QPushButton::clicked, this,
            [this] { ChooseFolder(OutputFolder); });
    connect(ChooseRecipe, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, tr("Recipe:"), QString(), tr("Tintavo recipe") + QStringLiteral(" (*.recipe)"));
        if (!file.isEmpty()) {
            RecipeFile->setText(file);
            // Picking a file also switches the source to the file, which through fileChosen
            // enables the field.
            RecipeSource->setCurrentIndex(1);
        }
    });
    // Runs on every change of source: the field is editable only for a recipe file, and only while
    // no batch runs.
    const auto fileChosen = [this](int index) {
        RecipeFile->setEnabled(index == 1 && !running_);
        ChooseRecipe->setEnabled(!running_);
    };
    connect(RecipeSource, &QComboBox::currentIndexChanged, this, fileChosen);
}

void TBatchDialog::NameControls() {
    const std::pair<QWidget*, QString> names[] = {
        {Pictures, tr("Pictures")},
        {AddPictures, tr("Add pictures")},
        {AddFolder, tr("Add a folder")},
        {ClearPictures, tr("Clear the pictures")},
        {OutputFolder, tr("Output folder")},
        {ChooseOutputFolder, tr("Choose the output folder")},
        {RecipeSource, tr("Recipe")},
        {RecipeFile, tr("Recipe file")},
        {ChooseRecipe, tr("Choose a recipe file")},
        {ExportTypes, tr("Export type")},
        {Progress, tr("Progress")},
        {Results, tr("Results")},
        {StartButton, tr("Start")},
        {CancelButton, tr("Cancel")},
        {CloseButton, tr("Close")}};
    for (const auto& [widget, name] : names) {
        // These names reach screen readers and similar tools; the visible labels stay as they are.
        widget->setAccessibleName(name);
    }
}

void TBatchDialog::ChooseFiles() {
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Add Pictures..."));
    AddPaths(files);
}

void TBatchDialog::ChooseFolder(QLineEdit* field) {
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Output folder:"), field->text());
    if (!folder.isEmpty()) {
        field->setText(folder);
    }
}

void TBatchDialog::AddPaths(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A path that is not a folder is added as it is, without checking that it is a picture. A
        // folder adds only its direct files that IsPictureToLoad accepts, not its subfolders'
        // files. Paths already in the list are added again.
        if (!info.isDir()) {
            Pictures->addItem(info.absoluteFilePath());
            continue;
        }
        const QDir folder(info.absoluteFilePath());
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            if (IsPictureToLoad(folder.filePath(name))) {
                Pictures->addItem(folder.filePath(name));
            }
        }
    }
}

void TBatchDialog::ShowRunning(bool running) {
    running_ = running;
    // Every input control, Start and Close are disabled while running, leaving Cancel as the one
    // button to press.
    for (QWidget* widget :
         {static_cast<QWidget*>(AddPictures), static_cast<QWidget*>(AddFolder),
          static_cast<QWidget*>(ClearPictures), static_cast<QWidget*>(OutputFolder),
          static_cast<QWidget*>(ChooseOutputFolder), static_cast<QWidget*>(RecipeSource),
          static_cast<QWidget*>(ChooseRecipe), static_cast<QWidget*>(ExportTypes),
          static_cast<QWidget*>(StartButton), static_cast<QWidget*>(CloseButton)}) {
        widget->setEnabled(!running);
    }
    // RecipeFile also depends on the source, as in fileChosen.
    RecipeFile->setEnabled(!running && RecipeSource->currentIndex() == 1);
    CancelButton->setEnabled(running);
}

void TBatchDialog::reject() {
    // Escape and the window's close both arrive here; during a batch they only cancel.
    if (running_) {
        Cancel(); // the dialog closes once the pictures under way are written
        return;
    }
    QDialog::reject();
}

void TBatchDialog::Cancel() {
    stop_ = true;
}

std::optional<QString> TBatchDialog::RecipePath(ExportType type) {
    if (RecipeSource->currentIndex() == 1) {
        if (RecipeFile->text().isEmpty()) {
            ShowMsg(this, tr("Choose a recipe file.").toStdString(), MsgOk, MsgError);
            return std::nullopt;
        }
        return RecipeFile->text();
    }
    // The window's selection goes through a recipe too, so that the batch reads exactly what
    // tintavo-cli would read from a saved one.
    recipeFolder_ = std::make_unique<QTemporaryDir>();
    const QString path = recipeFolder_->filePath(QStringLiteral("selection.recipe"));
    const std::string text = recipeOf_(type);
    QFile file(path);
    // A short write counts as a failure, as do a folder that could not be made and a file that
    // could not be opened.
    if (!recipeFolder_->isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
        ShowMsg(this, tr("Unable to save the recipe: %1").arg(path).toStdString(), MsgOk, MsgError);
        return std::nullopt;
    }
    return path;
}

std::optional<cli::CliOptions> TBatchDialog::BatchOptions(ExportType type) {
    // Checked before RecipePath, so no recipe is written for a batch that cannot start.
    if (Pictures->count() == 0 || OutputFolder->text().isEmpty()) {
        ShowMsg(this, tr("Add the pictures and choose an output folder.").toStdString(), MsgOk,
                MsgError);
        return std::nullopt;
    }
    const std::optional<QString> recipe = RecipePath(type);
    if (!recipe) {
        return std::nullopt;
    }
    // tintavo-cli's own command line: --recipe FILE --format TYPE --out-dir DIR -- PICTURE...
    std::vector<std::string> args{
        "--recipe",  QFile::encodeName(*recipe).toStdString(),
        "--format",  FormatName(type),
        "--out-dir", QFile::encodeName(OutputFolder->text()).toStdString(),
        "--"};
    // Pictures follow the "--", so one whose name starts with a dash is still read as an input.
    // encodeName turns each name into the bytes the file system uses.
    for (int row = 0; row < Pictures->count(); ++row) {
        args.push_back(QFile::encodeName(Pictures->item(row)->text()).toStdString());
    }
    try {
        cli::CliOptions options = cli::ParseArguments(args);
        std::error_code ec;
        // The error_code form does not throw, so a path that cannot be checked counts as no
        // folder. The UsageError thrown here is caught below along with ParseArguments' own errors
        // and shown.
        if (!fs::is_directory(*options.OutDir, ec)) {
            throw cli::UsageError(options.OutDir->string() + ": no such folder");
        }
        return options;
    } catch (const std::exception& error) {
        ShowMsg(this, error.what(), MsgOk, MsgError);
        return std::nullopt;
    }
}

bool TBatchDialog::Start() {
    const auto type = static_cast<ExportType>(ExportTypes->currentData().toInt());
    std::optional<cli::CliOptions> options;
    // Start is public, so running_ keeps a second batch from starting even though the button is
    // disabled.
    if (running_ || !(options = BatchOptions(type))) {
        return false;
    }
    // tintavo-cli's plan: a result that would replace an earlier one's fails at once.
    cli::BatchPlan plan =
        cli::PlanBatch(options->Inputs, *options->OutDir, ExportExtensions(type).front());
    RefuseInputsAsOutputs(plan, options->Inputs);
    Results->clear();
    // One row per plan entry, in the order of the Pictures list. Entries the plan already failed
    // show their reason; the rest show "Waiting".
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
        const auto* failure = plan.failures[i] ? &*plan.failures[i] : nullptr;
        new QTreeWidgetItem(
            Results, {Pictures->item(static_cast<int>(i))->text(),
                      failure ? tr("Failed: %1").arg(QString::fromUtf8(*failure)) : tr("Waiting")});
    }
    // Entries that already failed count as ended from the start. With 10 pictures of which 2 are
    // refused, work holds 8 and the bar starts at 2 of 10.
    ended_ = plan.outputs.size() - plan.work.size();
    Progress->setRange(0, static_cast<int>(plan.outputs.size()));
    Progress->setValue(static_cast<int>(ended_));
    // Reset before the new thread starts, so a cancel of the previous batch cannot stop this one.
    // The runner_ assignment below first joins the previous thread, which may still be returning
    // after posting BatchEnded.
    stop_ = false;
    ShowRunning(true);
    // tintavo-cli's keep plan, made once from the options.
    runner_ = std::jthread([this, keep = cli::PlanOf(*options), plan = std::move(plan)]() mutable {
        // The subject or object model, when the recipe's region needs it: loaded once for the
        // batch, as tintavo-cli loads it; one that cannot be used fails every picture with its
        // reason.
        std::unique_ptr<SubjectModel> subject;
        std::unique_ptr<const ObjectModel> object;
        std::optional<std::string> modelFailure;
        try {
            // Models are looked for beside the program file. A load that throws is kept in
            // modelFailure rather than ending the thread, so every picture still reports a result.
            const fs::path programFolder = fs::path(platform::ProgramFilePath()).parent_path();
            subject = cli::LoadSubjectModel(keep, programFolder);
            object = cli::LoadObjectModel(keep, programFolder);
        } catch (const std::exception& error) {
            modelFailure = error.what();
        }
        cli::RunBatchPlan(
            plan,
            [&](std::size_t i) {
                // With modelFailure set, the picture is not run and reports that reason; otherwise
                // a throw from KeepPicture becomes its failure.
                std::optional<std::string> failure = modelFailure;
                try {
                    if (!failure) {
                        cli::KeepPicture(keep, keep.Inputs[i], plan.outputs[i], subject.get());
                    }
                } catch (const std::exception& error) {
                    failure = error.what();
                }
                // The result reaches the window's thread as a queued call, with failure copied
                // into the lambda. Qt drops the call when `this` has already been destroyed.
                QMetaObject::invokeMethod(
                    this, [this, i, failure] { PictureEnded(i, failure); }, Qt::QueuedConnection);
            },
            nullptr, &stop_);
        // Posted once RunBatchPlan has returned, whether every picture ran or stop_ ended the run
        // early.
        QMetaObject::invokeMethod(
            this, [this] { BatchEnded(); }, Qt::QueuedConnection);
    });
    return true;
}

void TBatchDialog::PictureEnded(std::size_t input, const std::optional<std::string>& failure) {
    // The row index equals the input index because Start created the rows in plan order; a missing
    // row is skipped.
    if (QTreeWidgetItem* item = Results->topLevelItem(static_cast<int>(input))) {
        item->setText(1, failure ? tr("Failed: %1").arg(QString::fromUtf8(*failure)) : DoneText());
    }
    Progress->setValue(static_cast<int>(++ended_));
}

void TBatchDialog::BatchEnded() {
    // The pictures never started: a cancelled batch leaves them as they were.
    for (int row = 0; row < Results->topLevelItemCount(); ++row) {
        // Rows still reading "Waiting" were never reported by PictureEnded. The comparison uses
        // the same translated text that Start wrote.
        QTreeWidgetItem* item = Results->topLevelItem(row);
        if (item->text(1) == tr("Waiting")) {
            item->setText(1, CancelledText());
        }
    }
    // Re-enables the inputs before Finished, so a receiver of the signal finds Running false.
    ShowRunning(false);
    emit Finished();
}

} // namespace tintavo
