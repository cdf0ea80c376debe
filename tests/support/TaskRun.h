#pragma once
// Running a task (util/Task.h) to its end from a test.

#include <QEventLoop>
#include <QTimer>

#include "util/Task.h"

namespace kvtio::test {

// Starts task (unless started already) and turns the test's event loop until
// it has ended; a task still running after timeoutMs is cancelled. True when
// it finished.
template <typename T>
bool RunTask(TTask<T>& task, int timeoutMs = 60000) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A task started by the test itself tells its end to someone else: look.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!task.isRunning()) loop.quit();
    });
    if (task.isStarted())
        poll.start(1);
    else
        task.start([&loop] { loop.quit(); });
    if (task.isRunning()) {
        limit.start(timeoutMs);
        loop.exec();
    }
    // The end callback refers to this loop: the task does not outlive the call.
    if (task.isRunning()) task.cancel();
    return task.isFinished();
}

template <typename T>
bool RunTask(TTask<T>&& task, int timeoutMs = 60000) {
    TTask<T> own = std::move(task);
    return RunTask(own, timeoutMs);
}

// The value of a task run to its end (a default value when it did not finish).
template <typename T>
T RunTaskValue(TTask<T> task, int timeoutMs = 60000) {
    return RunTask(task, timeoutMs) ? std::move(task.result()) : T{};
}

}  // namespace kvtio::test
