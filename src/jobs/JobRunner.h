#pragma once
// Runs one operation over many modules: modules on different links at the
// same time (up to a limit), modules on one link one after another; each
// module within a bounded time, retried with back-off where it could not be
// reached; one module's failure never stops the others.
//
//   TJobRunner runner(options);
//   connect(&runner, &TJobRunner::moduleFinished, ...);
//   connect(&runner, &TJobRunner::finished, ...);
//   runner.start(targets, [](int, const TJobTarget& t) { return std::make_unique<MyTask>(t); });
//   ...                                  // later, on SIGINT:
//   runner.cancel();                     // no new module starts; those under way stop and end skipped
//
// A task is one module's work, written against the event loop (it never
// waits in place): start() begins, finished() ends it once.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "jobs/JobReport.h"

namespace kvtio {

class TJobTask : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Begins the work; finished follows once, later (never from within start).
    virtual void start() = 0;
    // Asks the work to stop after its current request; it then ends skipped.
    virtual void cancel() = 0;

signals:
    void progress(int percent, const QString& step);
    void finished(const kvtio::TJobResult& result);
};

// Makes the task of one attempt at targets[index]; none when the operation
// cannot be done on that module (it ends refused).
using TJobTaskFactory = std::function<std::unique_ptr<TJobTask>(int index, const TJobTarget& target)>;

struct TJobOptions {
    QString Operation;
    int Jobs = 8;             // links worked at the same time
    int Retries = 0;          // further attempts for a module that could not be reached or failed
    int BackoffMs = 1000;     // before the first retry; doubled for each further one
    int ModuleTimeoutMs = 120000;  // one attempt at one module
    int CancelGraceMs = 5000;      // a task that does not end this long after cancel is abandoned
};

class TJobRunner : public QObject {
    Q_OBJECT
public:
    explicit TJobRunner(TJobOptions options, QObject* parent = nullptr);
    ~TJobRunner() override;

    void start(const QList<TJobTarget>& targets, TJobTaskFactory factory);
    void cancel();
    bool isRunning() const { return running_; }
    bool isCancelled() const { return cancelled_; }
    // One result per target, in the targets' order (skipped until run).
    const TJobReport& report() const { return report_; }
    int running() const;
    int done() const { return done_; }

signals:
    void moduleStarted(int index, int attempt);
    void moduleProgress(int index, int percent, const QString& step);
    void moduleFinished(int index, const kvtio::TJobResult& result);
    void finished();

private:
    struct Lane {
        QList<int> Queue;  // target indexes still to start, in order
        int Current = -1;  // the target under way
        int Attempt = 0;
        std::unique_ptr<TJobTask> Task;
        QTimer Deadline;
        QTimer Backoff;
        QTimer Grace;
        QElapsedTimer Clock;  // since the target's first attempt
        bool TimedOut = false;
    };

    void fill();
    void startNext(Lane& lane);
    void attempt(Lane& lane);
    void onTaskFinished(Lane& lane, TJobResult result);
    void retire(Lane& lane, std::function<void()> then);
    void abandon(Lane& lane);
    void settle(Lane& lane, TJobResult result);
    void checkDone();

    TJobOptions options_;
    TJobTaskFactory factory_;
    QList<TJobTarget> targets_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    int nextLane_ = 0;  // lanes before this one have been started
    TJobReport report_;
    int done_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
};

}  // namespace kvtio
