/*
 * Incoming bytes pass through the frame cutter into a queue of pending requests, and pump answers
 * them one at a time while no reply is in flight. Each answer schedules its send on a single-shot
 * timer, whose end calls done to clear m_busy and pump again. m_held and m_owed carry replies
 * across requests for the join and hold faults. Once the link has dropped, m_dropped silences
 * every path, including timers already running.
 */
#include "Session.h"

#include <optional>

namespace kvtio::sim {

Session::Session(SimCore& core, LinkIo& io, QObject* parent) : QObject(parent), m_core(core), m_io(io) {
    m_gap.setSingleShot(true);
    // Silence after a partial frame lets the cutter decide on what it holds.
    connect(&m_gap, &QTimer::timeout, this, [this] { cut(true); });
    m_owedTimer.setSingleShot(true);
    m_owedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_owedTimer, &QTimer::timeout, this, &Session::releaseOwed);
}

void Session::releaseOwed() {
    // The owed timer runs out only when no request came within the hold time.
    if (m_owed.isEmpty() || m_dropped) return;
    if (m_busy) {
        // A reply is on its way out: the owed one follows it.
        m_owedTimer.start(1);
        // Retry shortly until the reply in flight has gone out.
        return;
    }
    const QByteArray bytes = m_owed;
    m_owed.clear();
    m_core.trace(m_io.linkName(), QStringLiteral("held reply goes out"));
    m_busy = true;
    QTimer::singleShot(m_io.txTimeMs(int(bytes.size())), this, [this, bytes] {
        send(bytes);
        done();
    });
}

void Session::receive(const QByteArray& bytes) {
    if (m_dropped || bytes.isEmpty()) return;
    m_cutter.feed(bytes);
    cut(false);
    // The gap timer restarts only while bytes of an unfinished frame remain.
    if (m_cutter.buffered() > 0)
        m_gap.start(m_io.gapMs());
    else
        m_gap.stop();
}

void Session::cut(bool gapElapsed) {
    QByteArray skipped;
    const auto frames = m_cutter.take(gapElapsed, &skipped);
    if (!skipped.isEmpty()) m_core.trace(m_io.linkName(), QStringLiteral("skip"), skipped);
    for (const QByteArray& f : frames) m_pending.push_back(f);
    pump();
}

void Session::pump() {
    while (!m_busy && !m_dropped && !m_pending.empty()) {
        const QByteArray frame = m_pending.front();
        m_pending.pop_front();
        answer(frame);
    }
}

void Session::answer(const QByteArray& frame) {
    const Outcome out = m_core.process(frame, m_io.linkName());
    const FaultDecision& f = out.faults;
    // On links that cannot drop, such as serial lines, the drop fault only withholds the reply.
    if (f.drop && m_io.dropConnection()) {
        // The connection is gone; whatever this session still holds goes with it.
        m_dropped = true;
        m_pending.clear();
        m_held.clear();
        m_owed.clear();
        m_owedTimer.stop();
        m_gap.stop();
        return;
    }
    std::optional<QByteArray> reply;
    if (out.reply && !f.noReply && !f.drop) reply = out.reply;
    // Example: A's reply is held. When B arrives, B gets A's reply, B's reply becomes owed and the
    // hold timer restarts.
    if (!m_owed.isEmpty()) {
        // Out of step: this request gets the reply owed from before, and its
        // own reply waits in that one's place.
        const QByteArray owed = m_owed;
        m_owed = reply.value_or(QByteArray());
        // A request without a reply leaves nothing owed, so nothing will go out later.
        if (m_owed.isEmpty())
            m_owedTimer.stop();
        else
            m_owedTimer.start(m_core.faults().holdMs);
        reply = owed;
    } else if (f.hold && reply) {
        m_owed = *reply;
        m_owedTimer.start(m_core.faults().holdMs);
        return;
    }
    if (!reply) return;

    QByteArray bytes = *reply;
    // With join, one reply waits and goes out in front of the next.
    if (!m_held.isEmpty()) {
        bytes.prepend(m_held);
        m_held.clear();
    } else if (f.join) {
        m_held = bytes;
        return;
    }

    m_busy = true;
    // A paced line carries the request at line speed too: the module starts
    // its turnaround only once the request's last byte would have arrived.
    const int delay = m_io.txTimeMs(int(frame.size())) + (f.slow ? m_core.faults().slowMs : m_core.turnaroundMs());
    // A 7-byte reply splits into 3 then 4 bytes; the session stays busy until the second part is
    // sent.
    if (f.split && bytes.size() >= 2) {
        const QByteArray first = bytes.left(bytes.size() / 2);
        const QByteArray second = bytes.mid(bytes.size() / 2);
        const int gap = m_core.faults().splitGapMs;
        QTimer::singleShot(delay + m_io.txTimeMs(int(first.size())), this, [this, first, second, gap] {
            send(first);
            QTimer::singleShot(gap + m_io.txTimeMs(int(second.size())), this, [this, second] {
                send(second);
                done();
            });
        });
    } else {
        QTimer::singleShot(delay + m_io.txTimeMs(int(bytes.size())), this, [this, bytes] {
            send(bytes);
            done();
        });
    }
}

void Session::send(const QByteArray& bytes) {
    // Timers scheduled before a drop still fire and must not write.
    if (m_dropped) return;
    m_core.trace(m_io.linkName(), QStringLiteral("tx"), bytes);
    m_io.writeBytes(bytes);
}

void Session::done() {
    m_busy = false;
    pump();
}

}  // namespace kvtio::sim
