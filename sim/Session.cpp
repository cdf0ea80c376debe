#include "Session.h"

namespace kvtio::sim {

Session::Session(SimCore& core, LinkIo& io, QObject* parent) : QObject(parent), m_core(core), m_io(io) {
    m_gap.setSingleShot(true);
    connect(&m_gap, &QTimer::timeout, this, [this] { cut(true); });
}

void Session::receive(const QByteArray& bytes) {
    if (m_dropped || bytes.isEmpty()) return;
    m_cutter.feed(bytes);
    cut(false);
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
    if (f.drop && m_io.dropConnection()) {
        // The connection is gone; whatever this session still holds goes with it.
        m_dropped = true;
        m_pending.clear();
        m_held.clear();
        m_gap.stop();
        return;
    }
    if (!out.reply || f.noReply || f.drop) return;

    QByteArray bytes = *out.reply;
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
    if (m_dropped) return;
    m_core.trace(m_io.linkName(), QStringLiteral("tx"), bytes);
    m_io.writeBytes(bytes);
}

void Session::done() {
    m_busy = false;
    pump();
}

}  // namespace kvtio::sim
