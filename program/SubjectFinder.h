#pragma once

#include "engine/core/TBitmap32.h"
#include "engine/mask/SubjectModel.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace tintavo {

// Finds the subject of each picture the window opens, on a thread of its own at a low priority,
// so that the window stays live while the model runs (about a second). The model is loaded once,
// by the first job, and serves every later picture; a model that cannot be loaded makes the
// finder Unavailable for the rest of the run.
class TSubjectFinder : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,        // no picture given yet, or its job was stopped
        Busy,        // the subject of the picture given last is being found
        Ready,       // it was found (and handed on by Found)
        Failed,      // the model failed on that picture (Reason says how)
        Unavailable, // no usable model (Reason says why)
    };

    // Looks for the model at `modelPath`; a missing file makes it Unavailable at once.
    TSubjectFinder(std::filesystem::path modelPath, QObject* parent);
    ~TSubjectFinder() override;
    TSubjectFinder(const TSubjectFinder&) = delete;
    TSubjectFinder& operator=(const TSubjectFinder&) = delete;

    // Starts finding the subject of `picture`, which must stay as it is until Stop() (or the
    // finder's end): the job reads it before and after the model's run. Nothing when Unavailable.
    void Start(const TBitmap32& picture);
    // Stops the job under way: once this returns the picture is read no more and may change.
    // Waits at most for the job's current read of it, never for the model's run.
    void Stop();
    // Waits for the job under way, if any, and hands on what it found (Found, StateChanged)
    // before returning: for what needs the subject now (a full-resolution build).
    void Wait();

    State CurrentState() const { return state_; }
    // Why the subject cannot be had (Unavailable, Failed): one line naming the model's file.
    const QString& Reason() const { return reason_; }

signals:
    // The subject of the picture given last to Start, on the finder's thread (the window's).
    void Found(std::shared_ptr<const tintavo::SubjectCoverage> subject);
    // CurrentState or Reason changed.
    void StateChanged();
    // The model in the shipped one's place is not it (SubjectModel::Warning): said once.
    void Warned(const QString& warning);

private:
    struct Job;
    struct Shared;
    void SetState(State state, const QString& reason = {});
    void Finished(const std::shared_ptr<Job>& job, std::shared_ptr<const SubjectCoverage> subject,
                  const QString& failure, bool unusable);
    void Reap();

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Job> current_;
    // Every job's thread until it is seen to be done; stopped jobs end on their own.
    std::vector<std::pair<std::shared_ptr<Job>, std::jthread>> threads_;
    State state_ = State::Idle;
    QString reason_;
};

} // namespace tintavo
