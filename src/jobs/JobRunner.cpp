/*
 * Runs one task per target, with targets that share a link key queued in one lane so they never
 * overlap. At most Jobs lanes are busy at a time. Every target has a report row from the start,
 * marked skipped and "not started", and settle() overwrites it when the module ends. Each lane's
 * timers handle the per-module deadline, the grace period after a cancel, and the wait before a
 * retry. finished is emitted once, when no lane is busy and every lane has been started or the run
 * was cancelled.
 */
#include "jobs/JobRunner.h"

#include <QHash>

namespace kvtio {

namespace {

// Refused, skipped and ok outcomes are final; only failures and unreachable modules are tried
// again.
bool worthRetrying(TJobOutcome o) { return o == TJobOutcome::Unreachable || o == TJobOutcome::Failed; }

}  // namespace

TJobRunner::TJobRunner(TJobOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (options_.Jobs < 1) options_.Jobs = 1;
}

// Disconnecting first keeps signals sent while a task is destroyed from reaching this runner.
TJobRunner::~TJobRunner() {
    for (auto& lane : lanes_)
        if (lane->Task) {
            lane->Task->disconnect(this);
            lane->Task.reset();
        }
}

int TJobRunner::running() const {
    int n = 0;
    // A lane counts as busy while it holds a module, including retry waits and the gap between
    // retire and settle.
    for (const auto& lane : lanes_) n += lane->Current >= 0;
    return n;
}

// Lanes are created in order of first appearance. For example, targets on links x, y, x give lane
// x with modules 0 and 2, and lane y with module 1.
void TJobRunner::start(const QList<TJobTarget>& targets, TJobTaskFactory factory) {
    targets_ = targets;
    factory_ = std::move(factory);
    report_ = TJobReport();
    report_.Operation = options_.Operation;
    report_.Started = QDateTime::currentDateTime();
    lanes_.clear();
    nextLane_ = 0;
    done_ = 0;
    cancelled_ = false;
    running_ = true;
    QHash<QString, Lane*> byLink;
    for (int i = 0; i < targets_.size(); ++i) {
        TJobResult r;
        r.Target = targets_[i];
        r.Operation = options_.Operation;
        r.Outcome = TJobOutcome::Skipped;
        r.Reason = QStringLiteral("not started");
        report_.Results.append(r);
        const QString link = targets_[i].lane();
        Lane* lane = byLink.value(link);
        if (!lane) {
            lanes_.push_back(std::make_unique<Lane>());
            lane = lanes_.back().get();
            byLink.insert(link, lane);
            for (QTimer* t : {&lane->Deadline, &lane->Backoff, &lane->Grace}) t->setSingleShot(true);
            // On the deadline the task is asked to cancel and is given the grace period. If it
            // finishes in time, onTaskFinished reports the timeout; otherwise abandon does.
            connect(&lane->Deadline, &QTimer::timeout, this, [this, lane] {
                if (!lane->Task) return;
                lane->TimedOut = true;
                lane->Task->cancel();
                lane->Grace.start(options_.CancelGraceMs);
            });
            connect(&lane->Grace, &QTimer::timeout, this, [this, lane] { abandon(*lane); });
            // After a cancel, a pending retry settles the module as skipped instead. After attempt
            // 2, the reason reads "interrupted before attempt 3; last: " followed by the previous
            // reason.
            connect(&lane->Backoff, &QTimer::timeout, this, [this, lane] {
                if (cancelled_) {
                    TJobResult r = report_.Results[lane->Current];
                    r.Outcome = TJobOutcome::Skipped;
                    r.Reason = QStringLiteral("interrupted before attempt %1; last: %2").arg(lane->Attempt + 1).arg(r.Reason);
                    settle(*lane, r);
                    return;
                }
                attempt(*lane);
            });
        }
        lane->Queue.append(i);
    }
    // Start from the event loop, so that the caller has connected everything
    // and finished can never come before start returns.
    QTimer::singleShot(0, this, [this] {
        fill();
        checkDone();
    });
}

// nextLane_ only grows, so each lane is opened once. After that, a lane goes through its queue by
// itself through settle and startNext.
void TJobRunner::fill() {
    while (!cancelled_ && running() < options_.Jobs && nextLane_ < int(lanes_.size())) startNext(*lanes_[size_t(nextLane_++)]);
}

void TJobRunner::startNext(Lane& lane) {
    if (cancelled_ || lane.Queue.isEmpty()) {
        lane.Current = -1;
        return;
    }
    // The clock starts once per module, so its duration covers all attempts and the waits between
    // them.
    lane.Current = lane.Queue.takeFirst();
    lane.Attempt = 0;
    lane.Clock.start();
    attempt(lane);
}

void TJobRunner::attempt(Lane& lane) {
    ++lane.Attempt;
    lane.TimedOut = false;
    const int index = lane.Current;
    lane.Task = factory_(index, targets_[index]);
    // When the factory returns no task, the module is refused at once, with no retry.
    if (!lane.Task) {
        TJobResult r = report_.Results[index];
        r.Outcome = TJobOutcome::Refused;
        r.Reason = QStringLiteral("this operation cannot be done on this module");
        settle(lane, r);
        return;
    }
    TJobTask* task = lane.Task.get();
    connect(task, &TJobTask::progress, this, [this, index](int percent, const QString& step) {
        emit moduleProgress(index, percent, step);
    });
    connect(task, &TJobTask::finished, this, [this, &lane, task](const TJobResult& result) {
        // Only the lane's current task may settle it; the captured pointer identifies which
        // attempt sent the signal.
        if (lane.Task.get() != task) return;  // an abandoned attempt that ended late
        onTaskFinished(lane, result);
    });
    emit moduleStarted(index, lane.Attempt);
    if (options_.ModuleTimeoutMs > 0) lane.Deadline.start(options_.ModuleTimeoutMs);
    task->start();
}

void TJobRunner::retire(Lane& lane, std::function<void()> then) {
    // The task goes once its signal has returned, and before the link is used
    // again: a serial port is free only when the task that opened it is gone.
    TJobTask* old = lane.Task.release();
    old->disconnect(this);
    QTimer::singleShot(0, this, [old, then = std::move(then)] {
        delete old;
        then();
    });
}

// A timeout turns any result into a failure. With a 30000 ms limit, the reason reads "no result
// within 30 s", followed by the task's reason in parentheses when it has one.
void TJobRunner::onTaskFinished(Lane& lane, TJobResult result) {
    lane.Deadline.stop();
    lane.Grace.stop();
    if (lane.TimedOut) {
        result.Outcome = TJobOutcome::Failed;
        result.Reason = QStringLiteral("no result within %1 s").arg(options_.ModuleTimeoutMs / 1000.0, 0, 'g', 3) +
                        (result.Reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.Reason));
    }
    // Up to Retries + 1 attempts are made. Each retry waits BackoffMs doubled per attempt, capped
    // at 1024 times: with 500 ms the waits are 500, then 1000, then 2000. The reason is kept in
    // the row so that a cancel during the wait can quote it.
    if (!cancelled_ && worthRetrying(result.Outcome) && lane.Attempt <= options_.Retries) {
        report_.Results[lane.Current].Reason = result.Reason;
        retire(lane, [this, &lane] { lane.Backoff.start(options_.BackoffMs << std::min(lane.Attempt - 1, 10)); });
        return;
    }
    retire(lane, [this, &lane, result] { settle(lane, result); });
}

// Used when the grace period runs out. The task is dropped without waiting, and a late finish is
// already disconnected. A user cancel gives skipped, and a timeout gives failed.
void TJobRunner::abandon(Lane& lane) {
    if (!lane.Task) return;
    lane.Task->disconnect(this);
    lane.Task.release()->deleteLater();
    TJobResult r = report_.Results[lane.Current];
    r.Outcome = cancelled_ && !lane.TimedOut ? TJobOutcome::Skipped : TJobOutcome::Failed;
    r.Reason = lane.TimedOut ? QStringLiteral("no result within %1 s").arg(options_.ModuleTimeoutMs / 1000.0, 0, 'g', 3)
                             : QStringLiteral("interrupted; the module did not stop in time");
    settle(lane, r);
}

// Target, attempts, duration and end time are filled in by the runner, whatever the task set. The
// freed lane takes its next module before other lanes are opened.
void TJobRunner::settle(Lane& lane, TJobResult result) {
    const int index = lane.Current;
    result.Target = targets_[index];
    if (result.Operation.isEmpty()) result.Operation = options_.Operation;
    result.Attempts = lane.Attempt;
    result.DurationMs = lane.Clock.isValid() ? lane.Clock.elapsed() : 0;
    result.Ended = QDateTime::currentDateTime();
    report_.Results[index] = result;
    ++done_;
    lane.Current = -1;
    emit moduleFinished(index, result);
    startNext(lane);
    fill();
    checkDone();
}

// Running tasks are asked to stop and given the grace period; a timer already running for a
// timeout is not restarted. Pending retries fire now so they settle as skipped. Queued modules
// keep their skipped rows with the new reason.
void TJobRunner::cancel() {
    if (!running_ || cancelled_) return;
    cancelled_ = true;
    for (auto& lane : lanes_) {
        if (lane->Task) {
            lane->Task->cancel();
            if (!lane->Grace.isActive()) lane->Grace.start(options_.CancelGraceMs);
        } else if (lane->Backoff.isActive()) {
            lane->Backoff.stop();
            lane->Backoff.start(0);  // settles the module as skipped
        }
        for (int i : lane->Queue) report_.Results[i].Reason = QStringLiteral("not started: interrupted");
        lane->Queue.clear();
    }
    // Deferred so that retries fired above can settle before the check runs.
    QTimer::singleShot(0, this, [this] { checkDone(); });
}

void TJobRunner::checkDone() {
    if (!running_ || running() > 0) return;
    // Without a cancel, the run ends only after every lane has been opened; a cancel skips that
    // requirement.
    if (!cancelled_ && nextLane_ < int(lanes_.size())) return;
    running_ = false;
    report_.Ended = QDateTime::currentDateTime();
    emit finished();
}

}  // namespace kvtio
