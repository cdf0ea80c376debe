// Tasks: waits that return to the event loop, resumption from that loop and
// never inside an emitter, the arguments and time-outs of signal waits,
// cancellation (by the handle, by cancel(), by the sender's death, from inside
// the task's own code) and many tasks waiting at once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <vector>

#include "TaskRun.h"
#include "util/Task.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class TEmitter : public QObject {
    Q_OBJECT
signals:
    void value(int v, const QString& text);
    void done();
};

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

// Sets a flag when the frame that holds it goes.
struct TSentinel {
    bool* gone;
    ~TSentinel() { *gone = true; }
};

TTask<int> zeroDelays() {
    co_await Delay(0);
    co_await Delay(-5);
    co_return 7;
}

TTask<qint64> timedDelay(int ms) {
    QElapsedTimer clock;
    clock.start();
    co_await Delay(ms);
    co_return clock.elapsed();
}

TTask<> delayThenNote(int ms, bool* gone, bool* after) {
    TSentinel s{gone};
    co_await Delay(ms);
    *after = true;
}

TTask<int> add(int a, int b, int waitMs) {
    co_await Delay(waitMs);
    co_return a + b;
}

TTask<QString> sumTwice() {
    const int x = co_await add(1, 2, 1);
    const int y = co_await add(x, 4, 0);  // ends without waiting
    co_return QString::number(y);
}

}  // namespace

TEST(Task, DelayOfZeroOrLessGoesOnAtOnce) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    TTask<int> t = zeroDelays();
    EXPECT_FALSE(t.isStarted());
    t.start();
    // Ended inside start(): nothing else ran, the loop was not entered.
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(t.result(), 7);
    EXPECT_FALSE(fired);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST(Task, DelayWaitsTheWholeTimeWhileEventsKeepArriving) {
    int ticks = 0;
    QTimer busy;
    busy.setInterval(1);
    QObject::connect(&busy, &QTimer::timeout, [&] { ++ticks; });
    busy.start();
    const qint64 elapsed = RunTaskValue(timedDelay(100));
    busy.stop();
    EXPECT_GE(elapsed, 100);
    EXPECT_GT(ticks, 1) << "timers must keep running during the wait";
}

// The old nested wait ran the timer below inside a second loop (level 2);
// a task gives control back, so everything runs in the one loop.
TEST(Task, WaitsReturnToTheLoopThatRuns) {
    int timerLevel = -1, afterLevel = -1;
    QEventLoop outer;
    auto levels = [](int* after) -> TTask<> {
        co_await Delay(40);
        *after = loopLevel();
    };
    TTask<> t = levels(&afterLevel);
    QTimer::singleShot(0, [&] { t.start([&] { outer.quit(); }); });
    QTimer::singleShot(5, [&] { timerLevel = loopLevel(); });
    outer.exec();
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(timerLevel, 1);
    EXPECT_EQ(afterLevel, 1);
}

TEST(Task, ASignalWaitResumesAfterTheEmitterHasReturned) {
    TEmitter e;
    bool resumed = false;
    auto waitDone = [](TEmitter* e, bool* resumed) -> TTask<bool> {
        const bool ok = co_await Signal(e, &TEmitter::done);
        *resumed = true;
        co_return ok;
    };
    TTask<bool> t = waitDone(&e, &resumed);
    t.start();
    ASSERT_TRUE(t.isRunning());
    emit e.done();
    EXPECT_FALSE(resumed) << "the task must not run inside the emission";
    ASSERT_TRUE(RunTask(t));
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(t.result());
}

TEST(Task, ASignalWaitKeepsAnEmissionMadeBeforeTheAwaitAndItsArguments) {
    TEmitter e;
    auto early = [](TEmitter* e) -> TTask<QString> {
        auto w = Signal(e, &TEmitter::value);
        emit e->value(3, QStringLiteral("x"));  // before the co_await
        emit e->value(4, QStringLiteral("y"));  // only the first counts
        if (!co_await w) co_return QString();
        co_return QStringLiteral("%1 %2").arg(std::get<0>(*w.arguments())).arg(std::get<1>(*w.arguments()));
    };
    TTask<QString> t = early(&e);
    t.start();
    ASSERT_TRUE(t.isFinished()) << "an emission already kept does not wait";
    EXPECT_EQ(t.result(), QStringLiteral("3 x"));
}

TEST(Task, ASignalWaitTimesOutCountingFromTheAwait) {
    TEmitter e;
    auto timed = [](TEmitter* e) -> TTask<qint64> {
        QElapsedTimer clock;
        clock.start();
        const bool ok = co_await Signal(e, &TEmitter::done, 30);
        co_return ok ? -1 : clock.elapsed();
    };
    EXPECT_GE(RunTaskValue(timed(&e)), 30);
    // An emission in time wins over the time-out.
    TTask<qint64> t = timed(&e);
    QTimer::singleShot(1, &e, &TEmitter::done);
    ASSERT_TRUE(RunTask(t));
    EXPECT_EQ(t.result(), -1);
}

TEST(Task, SignalWhereWaitsForTheEmissionItAccepts) {
    TEmitter e;
    QList<int> seen;
    auto firstAbove = [](TEmitter* e, QList<int>* seen) -> TTask<int> {
        auto w = SignalWhere(e, &TEmitter::value, [seen](int v, const QString&) {
            *seen << v;
            return v > 2;
        });
        if (!co_await w) co_return -1;
        co_return std::get<0>(*w.arguments());
    };
    TTask<int> t = firstAbove(&e, &seen);
    for (int v : {1, 2, 3, 4}) QTimer::singleShot(v, &e, [&e, v] { emit e.value(v, QString()); });
    ASSERT_TRUE(RunTask(t));
    EXPECT_EQ(t.result(), 3);
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));  // no longer listening after the one it took
}

TEST(Task, TheSendersDeathCancelsTheWaitingTask) {
    auto* e = new TEmitter;
    bool gone = false, after = false;
    int ends = 0;
    auto waitOn = [](TEmitter* e, bool* gone, bool* after) -> TTask<> {
        TSentinel s{gone};
        co_await Signal(e, &TEmitter::done);
        *after = true;
    };
    TTask<> t = waitOn(e, &gone, &after);
    QEventLoop loop;
    t.start([&] {
        ++ends;
        loop.quit();
    });
    delete e;
    EXPECT_FALSE(gone) << "the cancel is carried out on a later turn of the loop, not inside the destructor";
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(t.isCancelled());
    EXPECT_TRUE(gone);
    EXPECT_FALSE(after);
    EXPECT_EQ(ends, 1);
}

// The emission came, but the sender died before the task went on: the code
// after the co_await would meet a dead sender, so the task is cancelled.
TEST(Task, ASenderThatDiesBeforeTheTaskGoesOnCancelsIt) {
    for (const bool beforeTheAwait : {false, true}) {
        SCOPED_TRACE(beforeTheAwait);
        auto* e = new TEmitter;
        bool after = false;
        auto body = [](TEmitter* e, bool beforeTheAwait, bool* after) -> TTask<> {
            auto w = Signal(e, &TEmitter::done);
            if (beforeTheAwait) {
                emit e->done();
                delete e;
            }
            co_await w;
            *after = true;
        };
        TTask<> t = body(e, beforeTheAwait, &after);
        QEventLoop loop;
        t.start([&] { loop.quit(); });
        if (!beforeTheAwait) {
            emit e->done();
            delete e;
        }
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (t.isRunning()) loop.exec();
        EXPECT_TRUE(t.isCancelled());
        EXPECT_FALSE(after);
    }
}

TEST(Task, DestroyingTheHandleEndsTheTaskWhereItWaits) {
    bool gone = false, after = false;
    {
        TTask<> t = delayThenNote(30, &gone, &after);
        t.start();
        ASSERT_TRUE(t.isRunning());
    }
    EXPECT_TRUE(gone) << "the frame goes with the handle";
    // Its delay would have run out by now: nothing comes back.
    bool otherGone = false, otherAfter = false;
    TTask<> other = delayThenNote(60, &otherGone, &otherAfter);
    ASSERT_TRUE(RunTask(other));
    EXPECT_TRUE(otherAfter);
    EXPECT_FALSE(after);
}

TEST(Task, CancelEndsAWaitingTaskOnceAndLeavesAFinishedOneAlone) {
    bool gone = false, after = false;
    int ends = 0;
    TTask<> t = delayThenNote(1000, &gone, &after);
    t.start([&] { ++ends; });
    t.cancel();
    EXPECT_TRUE(t.isCancelled());
    EXPECT_TRUE(gone);
    EXPECT_EQ(ends, 1);
    t.cancel();
    EXPECT_EQ(ends, 1);

    TTask<int> done = zeroDelays();
    done.start();
    done.cancel();
    EXPECT_TRUE(done.isFinished());
    EXPECT_FALSE(done.isCancelled());
    EXPECT_EQ(done.result(), 7);
}

// The task's own code deletes its owner (a slot it calls does): the frame
// stays until the code stops at its next wait, or at its end.
TEST(Task, AnOwnerDeletedByTheTasksOwnCodeGoesWhenTheCodeStops) {
    struct TOwner {
        TTask<> job;
    };
    for (const bool endsThere : {false, true}) {
        SCOPED_TRACE(endsThere);
        TEmitter e;
        auto* owner = new TOwner;
        QObject::connect(&e, &TEmitter::done, [&owner] {
            delete owner;
            owner = nullptr;
        });
        bool gone = false, continued = false, after = false;
        auto body = [](TEmitter* e, bool endsThere, bool* gone, bool* continued, bool* after) -> TTask<> {
            TSentinel s{gone};
            co_await Delay(1);
            emit e->done();  // deletes the owner, and so the handle
            *continued = true;
            if (endsThere) co_return;
            co_await Delay(1);
            *after = true;
        };
        owner->job = body(&e, endsThere, &gone, &continued, &after);
        owner->job.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (gone) loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(owner, nullptr);
        EXPECT_TRUE(continued);
        EXPECT_TRUE(gone);
        EXPECT_FALSE(after);
    }
}

TEST(Task, TasksAwaitTasksAndTakeTheirValues) {
    EXPECT_EQ(RunTaskValue(sumTwice()), QStringLiteral("7"));
}

TEST(Task, ATriggerFiredBeforeOrDuringTheWait) {
    auto waitFor = [](TTrigger* t) -> TTask<int> {
        co_await *t;
        co_return 1;
    };
    TTrigger early;
    early.fire();
    TTask<int> a = waitFor(&early);
    a.start();
    EXPECT_TRUE(a.isFinished());

    TTrigger later;
    TTask<int> b = waitFor(&later);
    b.start();
    ASSERT_TRUE(b.isRunning());
    QTimer::singleShot(1, [&] { later.fire(); });
    EXPECT_TRUE(RunTask(b));
}

// Many tasks wait at once in one thread (as a job engine runs one per module):
// each goes on when its own wait ends, in the order the waits end.
TEST(Task, ManyTasksWaitAtOnceOnOneThread) {
    constexpr int n = 20;
    int inFlight = 0, most = 0, ended = 0;
    QElapsedTimer clock;
    clock.start();
    QList<int> order;
    std::vector<qint64> due(n);
    auto one = [](int k, int ms, int* inFlight, int* most, QList<int>* order, qint64* due,
                  const QElapsedTimer* clock) -> TTask<> {
        *most = std::max(*most, ++*inFlight);
        *due = clock->elapsed() + ms;
        co_await Delay(ms);
        --*inFlight;
        *order << k;
    };
    std::vector<TTask<>> tasks;
    QEventLoop loop;
    for (int k = 0; k < n; ++k) {
        tasks.push_back(one(k, 10 * (n - k), &inFlight, &most, &order, &due[size_t(k)], &clock));
        tasks.back().start([&] {
            if (++ended == n) loop.quit();
        });
    }
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ended, n);
    EXPECT_EQ(most, n);
    ASSERT_EQ(order.size(), n);
    // Later starts wait less (the reverse order), whatever the machine's load
    // did to the starts: each ends after every wait that was due before it
    // (a millisecond's rounding allowed).
    for (int i = 1; i < n; ++i)
        EXPECT_LE(due[size_t(order[i - 1])], due[size_t(order[i])] + 1)
            << order[i - 1] << " before " << order[i];
}

#include "test_task.moc"
