#include "program/SubjectFinder.h"

#include "engine/core/EngineError.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace tintavo {

// One picture's job: the window stops it by its flag, and waits on its lock only while the job
// reads the picture.
struct TSubjectFinder::Job {
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Done{false};
    std::mutex PictureRead;
    const TBitmap32* Picture = nullptr;
};

// The model, loaded by the first job that needs it; what every job shares.
struct TSubjectFinder::Shared {
    std::filesystem::path Path;
    std::mutex Loading;
    std::shared_ptr<const SubjectModel> Model;
    std::string Failure; // the load's, once it failed
    std::atomic<bool> Warned{false};
};

namespace {

// The model's run takes both cores for about a second: the window's own work goes first.
void LowerPriority() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

std::shared_ptr<const SubjectModel> LoadedModel(std::mutex& loading,
                                                std::shared_ptr<const SubjectModel>& model,
                                                std::string& failure,
                                                const std::filesystem::path& path) {
    const std::lock_guard lock(loading);
    if (model == nullptr && failure.empty()) {
        try {
            model = std::make_shared<const SubjectModel>(path, true);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    return model;
}

} // namespace

TSubjectFinder::TSubjectFinder(std::filesystem::path modelPath, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->Path = std::move(modelPath);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(shared_->Path, ec)) {
        // Said as the model's own check says it, so that the reason reads alike everywhere.
        shared_->Failure = shared_->Path.string() + ": no subject model there";
        SetState(State::Unavailable, QString::fromStdString(shared_->Failure));
    }
}

TSubjectFinder::~TSubjectFinder() {
    for (auto& [job, thread] : threads_) {
        job->Cancel = true;
    }
    threads_.clear(); // joins them: a model's run under way ends first
}

void TSubjectFinder::SetState(State state, const QString& reason) {
    if (state == state_ && reason == reason_) {
        return;
    }
    state_ = state;
    reason_ = reason;
    emit StateChanged();
}

void TSubjectFinder::Reap() {
    std::erase_if(threads_, [](const auto& entry) { return entry.first->Done.load(); });
}

void TSubjectFinder::Stop() {
    if (current_ == nullptr) {
        return;
    }
    current_->Cancel = true;
    // Once the lock is had the job reads the picture no more: it looks at its flag first.
    const std::lock_guard wait(current_->PictureRead);
    current_.reset();
    if (state_ != State::Unavailable) {
        SetState(State::Idle);
    }
}

void TSubjectFinder::Wait() {
    if (current_ == nullptr || state_ != State::Busy) {
        return;
    }
    for (auto& [job, thread] : threads_) {
        if (job == current_ && thread.joinable()) {
            thread.join();
        }
    }
    // Its outcome was posted to this thread: taken now rather than at the next events.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TSubjectFinder::Start(const TBitmap32& picture) {
    Stop();
    Reap();
    if (state_ == State::Unavailable || picture.IsEmpty()) {
        return;
    }
    auto job = std::make_shared<Job>();
    job->Picture = &picture;
    current_ = job;
    SetState(State::Busy);
    const auto run = [this, job, shared = shared_] {
        LowerPriority();
        std::shared_ptr<const SubjectCoverage> found;
        QString failure;
        bool unusable = false;
        try {
            std::vector<float> input;
            {
                const std::lock_guard reading(job->PictureRead);
                if (job->Cancel) {
                    return;
                }
                input = ModelInput(*job->Picture, SubjectModelInput);
            }
            const std::shared_ptr<const SubjectModel> model =
                LoadedModel(shared->Loading, shared->Model, shared->Failure, shared->Path);
            if (model == nullptr) {
                unusable = true;
                throw EngineError(shared->Failure);
            }
            if (!model->Warning().empty() && !shared->Warned.exchange(true)) {
                const QString warning = QString::fromStdString(model->Warning());
                QMetaObject::invokeMethod(
                    this, [this, warning] { emit Warned(warning); }, Qt::QueuedConnection);
            }
            const std::vector<float> map = model->Map(input, &job->Cancel);
            const std::lock_guard reading(job->PictureRead);
            if (job->Cancel || map.empty()) {
                return;
            }
            found = std::make_shared<const SubjectCoverage>(
                CoverageFromMap(map, SubjectModelInput, *job->Picture, &job->Cancel));
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, job, found, failure, unusable] { Finished(job, found, failure, unusable); },
            Qt::QueuedConnection);
    };
    try {
        threads_.emplace_back(job, std::jthread([run, job] {
                                  run();
                                  job->Done = true;
                              }));
    } catch (const std::system_error&) {
        current_.reset();
        SetState(State::Idle); // no thread to spare: the subject is not offered for this picture
    }
}

void TSubjectFinder::Finished(const std::shared_ptr<Job>& job,
                              std::shared_ptr<const SubjectCoverage> subject,
                              const QString& failure, bool unusable) {
    if (unusable) {
        SetState(State::Unavailable, failure);
    }
    if (job != current_ || job->Cancel) {
        return; // a picture since replaced
    }
    if (subject == nullptr || subject->IsEmpty()) {
        if (!unusable) {
            SetState(State::Failed, failure);
        }
        return;
    }
    SetState(State::Ready);
    emit Found(std::move(subject));
}

} // namespace tintavo
