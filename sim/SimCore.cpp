/*
 * Runs one request through the slave logic and the fault plan, and writes the trace. process
 * traces the frame and lets the slave build a reply, then appends the CRC. Only when the frame
 * names the device's own nonzero id does it draw the next fault decision, trace the faults that
 * fire and spoil the reply's CRC on a bad-CRC fault. Trace lines carry the seconds since
 * construction.
 */
#include "SimCore.h"

#include <cstdio>

#include "modbus/Crc.h"

namespace kvtio::sim {

SimCore::SimCore(SimDevice& device, const FaultSettings& faults, int turnaroundMs, bool trace)
    : m_device(device), m_slave(device), m_plan(faults), m_turnaroundMs(turnaroundMs), m_trace(trace) {
    m_slave.setFailingAddresses(faults.exceptionAddrs);
    m_clock.start();
}

QString SimCore::hex(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size() * 3);
    // Prints each byte as two uppercase hex digits and a space, so the text ends in a space.
    for (char c : bytes) s += QStringLiteral("%1 ").arg(uint8_t(c), 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

void SimCore::trace(const QString& link, const QString& what, const QByteArray& bytes) {
    if (!m_trace) return;
    // Seconds with three decimals in a 9-wide field, then the link left-aligned in 4 columns, then
    // what and the hex.
    const QString line = QStringLiteral("[%1] %2 %3 %4\n")
                             .arg(double(m_clock.elapsed()) / 1000.0, 9, 'f', 3)
                             .arg(link, -4)
                             .arg(what, hex(bytes));
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

Outcome SimCore::process(const QByteArray& frame, const QString& link) {
    trace(link, QStringLiteral("rx"), frame);
    Outcome out;
    // Taken before the slave handles the frame, so a write that changes the id is still counted
    // against the old id. Broadcasts and other ids do not advance the fault plan.
    const bool addressed = !frame.isEmpty() && uint8_t(frame[0]) == m_device.id() && m_device.id() != 0;
    if (const auto reply = m_slave.handle(frame)) {
        QByteArray bytes = AppendCrc16(*reply);
        out.reply = bytes;
    }
    if (addressed) {
        out.faults = m_plan.next();
        if (out.faults.any()) {
            QStringList names;
            if (out.faults.drop) names << QStringLiteral("drop");
            if (out.faults.noReply) names << QStringLiteral("noreply");
            if (out.faults.badCrc) names << QStringLiteral("badcrc");
            if (out.faults.split) names << QStringLiteral("split");
            if (out.faults.join) names << QStringLiteral("join");
            if (out.faults.slow) names << QStringLiteral("slow");
            if (out.faults.hold) names << QStringLiteral("hold");
            trace(link,
                  QStringLiteral("fault #%1: %2").arg(out.faults.index).arg(names.join(QLatin1Char(','))));
        }
        if (out.reply && out.faults.badCrc) {
            QByteArray& r = *out.reply;
            // Inverts every bit of the first CRC byte, for example 0x3C becomes 0xC3, so the frame
            // cannot pass a CRC check.
            r[r.size() - 2] = char(uint8_t(r[r.size() - 2]) ^ 0xFF);
        }
    }
    return out;
}

}  // namespace kvtio::sim
