// The job runner over scripted modules: links at the same time up to the
// limit, one module at a time per link, retries with back-off, a bounded time
// per module, and an interruption that leaves a whole report.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSignalSpy>
#include <QTimer>

#include "jobs/JobRunner.h"

using namespace kvtio;

namespace {

// How a scripted module behaves: per attempt, how long it takes and how it
// ends; whether it stops when asked.
struct Script {
    // An attempt past the end of the list reuses its last outcome, so {Unreachable, Ok} means
    // unreachable once and then ok every time after.
    QList<TJobOutcome> outcomes = {TJobOutcome::Ok};  // per attempt; the last repeats
    int ms = 20;
    bool stopsWhenAsked = true;
};

// Shared by every FakeTask of a run; it records how many tasks run at once and whether two ever
// shared a lane, so the tests can check afterwards.
struct World {
    QHash<int, Script> scripts;  // by device id
    QHash<QString, int> busy;    // per lane, modules under way
    int running = 0;
    int maxRunning = 0;
    bool laneOverlap = false;
    QHash<int, int> attempts;  // by device id
    QList<int> startOrder;
};

// FakeTask ends after the script's delay with the outcome for its attempt number, and keeps
// World's counters in step while it is active.
class FakeTask : public TJobTask {
public:
    FakeTask(World& w, const TJobTarget& t) : w_(w), t_(t) {}
    // A task that is deleted while still active, such as one left behind after a timeout, still
    // gives back its lane and running count.
    ~FakeTask() override {
        if (active_) leave();
    }
    void start() override {
        const Script s = w_.scripts.value(t_.DeviceId);
        // The attempt number is kept in World, not in the task, so a retry that creates a new task
        // still gets the next outcome.
        const int attempt = w_.attempts[t_.DeviceId]++;
        w_.startOrder << t_.DeviceId;
        outcome_ = s.outcomes[std::min<qsizetype>(attempt, s.outcomes.size() - 1)];
        stops_ = s.stopsWhenAsked;
        active_ = true;
        // A second active task on one lane sets laneOverlap.
        if (++w_.busy[t_.lane()] > 1) w_.laneOverlap = true;
        w_.maxRunning = std::max(w_.maxRunning, ++w_.running);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { end(outcome_, QStringLiteral("scripted")); });
        timer_.start(s.ms);
    }
    void cancel() override {
        if (!stops_) return;
        timer_.stop();
        // The end is posted instead of done at once, so finished is never emitted from inside
        // cancel().
        QTimer::singleShot(1, this, [this] { end(TJobOutcome::Skipped, QStringLiteral("interrupted")); });
    }

private:
    void leave() {
        active_ = false;
        --w_.busy[t_.lane()];
        --w_.running;
    }
    void end(TJobOutcome o, const QString& why) {
        // The guard makes a second end do nothing, so the counters drop only once and finished is
        // emitted at most once.
        if (!active_) return;
        leave();
        TJobResult r;
        r.Outcome = o;
        // An ok result carries no reason; every other outcome carries the given text.
        r.Reason = o == TJobOutcome::Ok ? QString() : why;
        emit finished(r);
    }
    World& w_;
    TJobTarget t_;
    QTimer timer_;
    TJobOutcome outcome_ = TJobOutcome::Ok;
    bool stops_ = true;
    bool active_ = false;
};

// Without a port, each id gets a port of its own, 40000 plus the id, so id 5 uses 40005.
TJobTarget tcp(int id, int port = 0) { return TJobTarget::tcp(QStringLiteral("127.0.0.1"), quint16(port ? port : 40000 + id), id); }
TJobTarget serial(const char* line, int id) { return TJobTarget::serial(QLatin1String(line), id); }

bool runToEnd(TJobRunner& runner, int ms = 10000) {
    QSignalSpy done(&runner, &TJobRunner::finished);
    const bool ended = done.wait(ms);
    // Deferred deletes are run before returning, so any object scheduled for deletion is gone and
    // its destructor has updated World.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ended;
}

TJobTaskFactory factory(World& w) {
    // The index argument is ignored; each module gets a fresh FakeTask bound to the shared World.
    return [&w](int, const TJobTarget& t) { return std::make_unique<FakeTask>(w, t); };
}

}  // namespace

TEST(JobRunner, LinksRunTogetherUpToTheLimitAndModulesOnOneLinkTakeTurns) {
    World w;
    QList<TJobTarget> targets;
    for (int id = 1; id <= 12; ++id) targets << tcp(id);
    for (int id = 20; id <= 23; ++id) targets << serial("/dev/ttyA", id);
    for (int id = 30; id <= 32; ++id) targets << serial("/dev/ttyB", id);
    targets << tcp(40, 502) << tcp(41, 502);  // one gateway, two ids
    TJobRunner runner(TJobOptions{QStringLiteral("read"), 4});
    runner.start(targets, factory(w));
    ASSERT_TRUE(runToEnd(runner));
    // With a limit of 4 and more links than that, the peak must reach exactly 4, and no two tasks
    // may ever share a lane.
    EXPECT_EQ(w.maxRunning, 4);
    EXPECT_FALSE(w.laneOverlap);
    EXPECT_TRUE(runner.report().allOk());
    EXPECT_EQ(runner.report().Results.size(), targets.size());
    for (int i = 0; i < targets.size(); ++i) {
        // Results are compared index by index, so they must come back in input order.
        EXPECT_TRUE(runner.report().Results[i].Target.sameModule(targets[i]));
        EXPECT_EQ(runner.report().Results[i].Operation, QStringLiteral("read"));
        EXPECT_EQ(runner.report().Results[i].Attempts, 1);
    }
    // Modules of one line in their listed order.
    QList<int> lineA;
    for (int id : w.startOrder)
        if (id >= 20 && id <= 23) lineA << id;
    EXPECT_EQ(lineA, (QList<int>{20, 21, 22, 23}));
}

TEST(JobRunner, OnlyUnreachableOrFailedModulesAreRetriedWithGrowingPauses) {
    World w;
    w.scripts[1] = Script{{TJobOutcome::Unreachable, TJobOutcome::Unreachable, TJobOutcome::Ok}, 5};
    w.scripts[2] = Script{{TJobOutcome::Refused}, 5};
    w.scripts[3] = Script{{TJobOutcome::Failed}, 5};
    // Module 1 fails twice and succeeds on its third attempt; module 2 is refused, which is not
    // retried; module 3 fails every attempt and stops at three.
    TJobOptions o{QStringLiteral("write"), 8, 2, 40};
    TJobRunner runner(o);
    QElapsedTimer clock;
    clock.start();
    runner.start({tcp(1), tcp(2), tcp(3)}, factory(w));
    ASSERT_TRUE(runToEnd(runner));
    const TJobReport& r = runner.report();
    EXPECT_EQ(r.Results[0].Outcome, TJobOutcome::Ok);
    EXPECT_EQ(r.Results[0].Attempts, 3);
    EXPECT_GE(r.Results[0].DurationMs, 40 + 80);  // two pauses: 40 ms, then 80 ms
    EXPECT_EQ(r.Results[1].Outcome, TJobOutcome::Refused);
    EXPECT_EQ(r.Results[1].Attempts, 1);
    EXPECT_EQ(r.Results[2].Outcome, TJobOutcome::Failed);
    EXPECT_EQ(r.Results[2].Attempts, 3);
    // World's count confirms that the refused module was started only once, not just reported as
    // started once.
    EXPECT_EQ(w.attempts[2], 1);
}

TEST(JobRunner, AModuleThatTakesTooLongEndsFailedAndOneThatIgnoresItIsLeftBehind) {
    World w;
    w.scripts[1] = Script{{TJobOutcome::Ok}, 5000, true};
    w.scripts[2] = Script{{TJobOutcome::Ok}, 5000, false};
    w.scripts[3] = Script{{TJobOutcome::Ok}, 5};
    // Modules 1 and 2 take 5 s against the 0.1 s bound, so both end failed; module 2 ignores
    // cancel and is left behind, while module 3 finishes normally.
    TJobOptions o{QStringLiteral("restore"), 8, 0, 10, 100, 100};
    TJobRunner runner(o);
    runner.start({tcp(1), tcp(2), tcp(3)}, factory(w));
    ASSERT_TRUE(runToEnd(runner));
    const TJobReport& r = runner.report();
    EXPECT_EQ(r.Results[0].Outcome, TJobOutcome::Failed);
    EXPECT_TRUE(r.Results[0].Reason.startsWith(QStringLiteral("no result within 0.1 s"))) << r.Results[0].Reason.toStdString();
    EXPECT_EQ(r.Results[1].Outcome, TJobOutcome::Failed);
    EXPECT_EQ(r.Results[1].Reason, QStringLiteral("no result within 0.1 s"));
    EXPECT_EQ(r.Results[2].Outcome, TJobOutcome::Ok);
    EXPECT_EQ(w.running, 0);  // the abandoned task was deleted
}

TEST(JobRunner, AnInterruptionStartsNothingNewAndLeavesAWholeReport) {
    World w;
    QList<TJobTarget> targets;
    for (int id = 1; id <= 6; ++id) {
        // All six share one serial line, so they run one at a time; modules 3 to 6 take 400 ms,
        // and none of them has started when the cancel comes after module 2.
        w.scripts[id] = Script{{TJobOutcome::Ok}, id <= 2 ? 10 : 400};
        targets << serial("/dev/ttyA", id);
    }
    // Module 7 is on its own link; it fails on its first attempt and is still waiting out its 5 s
    // pause when the run is cancelled.
    w.scripts[7] = Script{{TJobOutcome::Unreachable, TJobOutcome::Ok}, 5};
    targets << tcp(7);
    TJobOptions o{QStringLiteral("sync-clock"), 8, 1, 5000};
    TJobRunner runner(o);
    QObject::connect(&runner, &TJobRunner::moduleFinished, &runner, [&runner](int index, const TJobResult&) {
        if (index == 1) runner.cancel();  // the second module of the line is done
    });
    runner.start(targets, factory(w));
    ASSERT_TRUE(runToEnd(runner));
    const TJobReport& r = runner.report();
    EXPECT_TRUE(runner.isCancelled());
    EXPECT_EQ(r.Results[0].Outcome, TJobOutcome::Ok);
    EXPECT_EQ(r.Results[1].Outcome, TJobOutcome::Ok);
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(r.Results[i].Outcome, TJobOutcome::Skipped) << i;
        EXPECT_EQ(r.Results[i].Reason, QStringLiteral("not started: interrupted")) << i;
    }
    // The network module waited for its retry: it ends skipped, its last reason kept.
    EXPECT_EQ(r.Results[6].Outcome, TJobOutcome::Skipped);
    EXPECT_TRUE(r.Results[6].Reason.contains(QStringLiteral("scripted"))) << r.Results[6].Reason.toStdString();
    // Five targets are resumed: the four that never started, and module 7.
    EXPECT_EQ(TargetsToResume(r).size(), 5);
    EXPECT_EQ(w.running, 0);
}

TEST(JobRunner, NoModulesIsAnEmptyReportAtOnce) {
    World w;
    TJobRunner runner(TJobOptions{QStringLiteral("read")});
    runner.start({}, factory(w));
    // An empty run must still emit finished, and within a second.
    ASSERT_TRUE(runToEnd(runner, 1000));
    EXPECT_TRUE(runner.report().Results.isEmpty());
    EXPECT_TRUE(runner.report().allOk());
}
