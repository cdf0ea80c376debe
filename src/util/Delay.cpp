/*
 * Waits ms milliseconds: it sleeps in slices when no application object exists, and otherwise runs
 * a local event loop until a precise deadline passes.
 */
#include "util/Delay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace kvtio {

void Delay(int ms) {
    if (ms <= 0) return;
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    if (!QCoreApplication::instance()) {
        // No event loop to keep alive (plain tools): just wait.
        while (!deadline.hasExpired()) QThread::msleep(quint64(std::max<qint64>(1, deadline.remainingTime())));
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each pass rearms the timer for what is left, at least 1 ms, because a precise timer may fire
    // slightly early.
    while (!deadline.hasExpired()) {
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        loop.exec(QEventLoop::AllEvents);
    }
}

}  // namespace kvtio
