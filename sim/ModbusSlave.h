#pragma once
// Modbus RTU slave logic: one request frame in, the reply frame out.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <set>

#include "SimDevice.h"

namespace kvtio::sim {

class ModbusSlave {
public:
    explicit ModbusSlave(SimDevice& device) : m_device(device) {}

    // Requests touching one of these addresses (any table) get exception 04.
    void setFailingAddresses(std::set<uint16_t> addrs) { m_failing = std::move(addrs); }

    // frame: a whole request with a valid CRC. Returns the reply without CRC,
    // or nullopt when the module stays silent (another device id, broadcast).
    // Writes to the device id take effect for the next request: the reply to
    // this one still carries the id the request was sent to.
    std::optional<QByteArray> handle(const QByteArray& frame);

private:
    bool touchesFailing(uint32_t start, uint32_t count) const;

    SimDevice& m_device;
    std::set<uint16_t> m_failing;
};

}  // namespace kvtio::sim
