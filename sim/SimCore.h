#pragma once
// What every link of the simulator shares: the device, its slave logic, the
// fault plan, the reply timing and the trace on stderr.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "FaultPlan.h"
#include "ModbusSlave.h"
#include "SimDevice.h"

namespace kvtio::sim {

struct Outcome {
    std::optional<QByteArray> reply;  // whole frame with CRC (already spoiled for a bad-CRC fault)
    FaultDecision faults;
};

class SimCore {
public:
    SimCore(SimDevice& device, const FaultSettings& faults, int turnaroundMs, bool trace);

    SimDevice& device() { return m_device; }
    const FaultSettings& faults() const { return m_plan.settings(); }
    int turnaroundMs() const { return m_turnaroundMs; }

    // Carries out one request that arrived on the named link.
    Outcome process(const QByteArray& frame, const QString& link);

    bool tracing() const { return m_trace; }
    void trace(const QString& link, const QString& what, const QByteArray& bytes = {});

    static QString hex(const QByteArray& bytes);  // "01 03 00 6A "

private:
    SimDevice& m_device;
    ModbusSlave m_slave;
    FaultPlan m_plan;
    int m_turnaroundMs;
    bool m_trace;
    QElapsedTimer m_clock;
};

}  // namespace kvtio::sim
