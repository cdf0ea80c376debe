#pragma once
// The simulated module's state and behaviour behind its registers: the running
// clock, drifting analog inputs, digital inputs that change now and then, the
// command register and the device id.

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "DeviceProfile.h"
#include "ModelMap.h"
#include "RegisterStore.h"

namespace kvtio::sim {

class SimDevice {
public:
    // frozen: analog values, inputs and the clock stand still (stable values for tests).
    SimDevice(const DeviceProfile& profile, bool frozen, uint32_t seed);

    const DeviceProfile& profile() const { return m_profile; }
    const KeyAddresses& keys() const { return m_keys; }
    RegisterStore& store() { return m_store; }
    const RegisterStore& store() const { return m_store; }

    // The device id the module answers to (the module address register).
    uint8_t id() const;
    QString name() const;
    QByteArray mac() const { return m_profile.mac; }

    // Brings the clock, analog and input cells up to date; called before every request.
    void refresh();

    // Checks a write of holding registers before anything is stored. Returns 0
    // when it may go ahead, else the Modbus exception code.
    uint8_t checkHoldingWrite(uint16_t start, const std::vector<uint16_t>& values) const;
    // Stores the values and carries out what they ask (clock setting, commands,
    // a new device id). Call only after checkHoldingWrite returned 0.
    void applyHoldingWrite(uint16_t start, const std::vector<uint16_t>& values);
    void writeCoil(uint16_t addr, bool on);

    // The TCP port register (4214, EPSILON 20070), factory value included.
    void setTcpPort(uint16_t port);

    void restart();
    void restoreDefaults();

    QJsonObject dump();

    // The clock as the module's registers hold it.
    QDateTime clockNow() const;

    static constexpr uint16_t CmdRestart = 0x0001;
    static constexpr uint16_t CmdRestoreDefaults = 0x0002;
    static constexpr uint16_t CmdFactoryReset = 0x5555;

private:
    void setClock(const QDateTime& t);
    void writeClockRegisters();
    void driftTo(qint64 nowMs);

    DeviceProfile m_profile;
    KeyAddresses m_keys;
    RegisterStore m_store;
    RegisterStore m_defaults;
    bool m_frozen;
    std::mt19937 m_rng;

    QDateTime m_powerOnClock;
    QDateTime m_clockBase;
    QElapsedTimer m_clockTimer;

    QElapsedTimer m_uptime;
    qint64 m_lastDriftMs = 0;
    int m_temperature = 12550;  // degC * 100 + 10000
    std::array<int, 4> m_voltage{2500, 5000, 7500, 1234};
    std::array<int, 4> m_current{4000, 8000, 12000, 20000};
    uint16_t m_diBits = 0xA5;
};

// Clock registers: YY MM, DD hh, mm ss, 00 W (BCD, W 1 Monday .. 7 Sunday).
std::array<uint16_t, 4> clockRegisters(const QDateTime& t);
// Reads the clock registers back; invalid BCD or dates give an invalid QDateTime.
QDateTime clockFromRegisters(const std::array<uint16_t, 4>& regs);

}  // namespace kvtio::sim
