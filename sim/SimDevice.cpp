/*
 * Holds the simulated module's live values and carries out register writes on its store. The
 * constructor fills the store from the model map, keeps a copy as factory defaults and sets the
 * clock. refresh advances the random drift by the uptime and writes the clock, analog and
 * digital-input cells. A write runs in two steps: checkHoldingWrite validates it without changing
 * anything, then applyHoldingWrite stores it, sets the clock and runs a command. The clock is a
 * base time plus a timer, so it keeps running between requests without any register writes.
 */
#include "SimDevice.h"

#include <QJsonDocument>
#include <algorithm>
#include <optional>

namespace kvtio::sim {

namespace {

constexpr qint64 DriftStepMs = 500;

uint8_t bcd(int v) {
    // Packs 0..99 into two decimal nibbles, for example 59 becomes 0x59.
    return uint8_t(((v / 10) << 4) | (v % 10));
}

// -1 when the byte is not two BCD digits.
int fromBcd(uint8_t b) {
    const int hi = b >> 4, lo = b & 0x0F;
    // Nibbles A to F are not decimal digits, for example 0x5A gives -1.
    if (hi > 9 || lo > 9) return -1;
    return hi * 10 + lo;
}

bool overlaps(uint32_t start, uint32_t count, uint32_t blockStart, uint32_t blockLen) {
    // Half-open ranges, compared in 32 bits so start+count cannot wrap. For example start 105 with
    // count 2 overlaps 106..109.
    return start < blockStart + blockLen && blockStart < start + count;
}

}  // namespace

std::array<uint16_t, 4> clockRegisters(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    // The year is kept modulo 100. The weekday comes from Qt, 1 for Monday to 7 for Sunday.
    return {uint16_t((bcd(d.year() % 100) << 8) | bcd(d.month())),
            uint16_t((bcd(d.day()) << 8) | bcd(tm.hour())),
            uint16_t((bcd(tm.minute()) << 8) | bcd(tm.second())), uint16_t(d.dayOfWeek())};
}

QDateTime clockFromRegisters(const std::array<uint16_t, 4>& regs) {
    const int yy = fromBcd(uint8_t(regs[0] >> 8)), mo = fromBcd(uint8_t(regs[0]));
    const int dd = fromBcd(uint8_t(regs[1] >> 8)), hh = fromBcd(uint8_t(regs[1]));
    const int mi = fromBcd(uint8_t(regs[2] >> 8)), ss = fromBcd(uint8_t(regs[2]));
    const int weekday = regs[3] & 0xFF;
    // The weekday is only range-checked, never matched against the date. A wrong weekday is
    // accepted, and writeClockRegisters later rewrites it from the date.
    if (yy < 0 || mo < 0 || dd < 0 || hh < 0 || mi < 0 || ss < 0 || weekday < 1 || weekday > 7) return {};
    // Two-digit years read as 2000 to 2099.
    const QDate date(2000 + yy, mo, dd);
    const QTime time(hh, mi, ss);
    // QDate rejects days such as 30 February, and QTime rejects hour 24 or minute 60.
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

SimDevice::SimDevice(const DeviceProfile& profile, bool frozen, uint32_t seed)
    : m_profile(profile), m_keys(keyAddresses(profile)), m_frozen(frozen), m_rng(seed) {
    defineModelMap(m_store, m_profile);
    // The defaults snapshot holds the map's start values. restoreDefaults copies it back and then
    // refresh rewrites the live cells.
    m_defaults = m_store;
    if (frozen) {
        m_powerOnClock = QDateTime(QDate(2019, 12, 4), QTime(9, 56, 45));
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        // Drops the milliseconds so the clock starts on a whole second.
        m_powerOnClock =
            QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    }
    setClock(m_powerOnClock);
    m_uptime.start();
    // Fills the clock and analog cells so the first request or dump already sees values.
    refresh();
}

uint8_t SimDevice::id() const {
    // The address register is cut to 8 bits.
    return uint8_t(m_store.get(Table::Holding, m_keys.modbusAddr));
}

QString SimDevice::name() const {
    return registersText(m_store.read(Table::Holding, m_keys.name, 16));
}

QDateTime SimDevice::clockNow() const {
    if (m_frozen) return m_clockBase;
    // Base time plus the time since the last setClock. When frozen, the base time stands still.
    return m_clockBase.addMSecs(m_clockTimer.elapsed());
}

void SimDevice::setClock(const QDateTime& t) {
    m_clockBase = t;
    m_clockTimer.restart();
}

void SimDevice::writeClockRegisters() {
    if (!m_keys.hasClock) return;
    const auto regs = clockRegisters(clockNow());
    for (int i = 0; i < 4; ++i) m_store.set(Table::Holding, uint16_t(ClockAddr + i), regs[size_t(i)]);
}

void SimDevice::driftTo(qint64 nowMs) {
    // Counts only whole 500 ms steps and advances m_lastDriftMs by whole steps, so the remainder
    // carries over. For example, last 1000 and now 2300 give 2 steps, a new last of 2000 and 300
    // ms kept.
    qint64 steps = (nowMs - m_lastDriftMs) / DriftStepMs;
    if (steps <= 0) return;
    m_lastDriftMs += steps * DriftStepMs;
    // The drift time has already moved forward fully, so skipped steps are never replayed.
    steps = std::min<qint64>(steps, 200);  // a long idle time needs no replay step by step
    // Returns an integer from -span to span. For example, span 5 gives one of 11 values.
    auto step = [this](int span) { return int(m_rng() % uint32_t(2 * span + 1)) - span; };
    // At least 1, so the modulo below never divides by zero on profiles without I/O channels.
    const int di = std::max(1, m_profile.ioChannels());
    for (qint64 s = 0; s < steps; ++s) {
        // With the encoding given in the header, 11500..13500 keeps the temperature between 15 and
        // 35 degC.
        m_temperature = std::clamp(m_temperature + step(5), 11500, 13500);
        for (int c = 0; c < 4; ++c) {
            m_voltage[size_t(c)] = std::clamp(m_voltage[size_t(c)] + step(100), 0, 10000);
            m_current[size_t(c)] = std::clamp(m_current[size_t(c)] + step(200), 0, 20000);
        }
        // About one step in six flips one digital-input bit, chosen among the first min(di,16)
        // bits.
        if (m_rng() % 6 == 0) m_diBits = uint16_t(m_diBits ^ (1u << (m_rng() % uint32_t(std::min(di, 16)))));
    }
}

void SimDevice::refresh() {
    if (!m_frozen) driftTo(m_uptime.elapsed());
    writeClockRegisters();

    // Writes only registers the model map defines, so blocks left out of the map stay absent.
    auto setAi = [this](uint16_t addr, int value) {
        if (m_store.has(Table::Holding, addr)) m_store.set(Table::Holding, addr, uint16_t(value));
    };
    // This profile has single registers, which take the first of channels 0 and 1 that has the
    // matching transducer.
    if (m_profile.isEpsilon()) {
        setAi(25069, m_temperature);
        for (int c = 0; c < 2; ++c)
            if (m_profile.voltage(c)) {
                setAi(25073, m_voltage[size_t(c)]);
                break;
            }
        for (int c = 0; c < 2; ++c)
            if (m_profile.current(c)) {
                setAi(25077, m_current[size_t(c)]);
                break;
            }
    } else if (m_profile.analogChannels() > 0) {
        setAi(80, m_temperature);
        setAi(81, m_temperature);
        // A channel without the matching transducer reads 0 in its register, if that register
        // exists.
        for (int c = 0; c < m_profile.analogChannels(); ++c) {
            setAi(uint16_t(88 + c), m_profile.voltage(c) ? m_voltage[size_t(c)] : 0);
            setAi(uint16_t(96 + c), m_profile.current(c) ? m_current[size_t(c)] : 0);
        }
    }
    if (m_profile.hasDi()) {
        for (int i = 0; i < m_profile.ioChannels(); ++i)
            m_store.set(Table::DiscreteInputs, uint16_t(m_keys.diStart + i), (m_diBits >> i) & 1);
    }
}

uint8_t SimDevice::checkHoldingWrite(uint16_t start, const std::vector<uint16_t>& values) const {
    const uint32_t count = uint32_t(values.size());
    // Exception 2 for addresses outside the writable map, 3 below for values the register does not
    // accept.
    if (!m_store.writable(Table::Holding, start, count)) return 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t addr = start + i;
        const uint16_t v = values[i];
        if (addr == m_keys.modbusAddr && (v < 1 || v > 253)) return 3;
        if (addr == m_keys.command && v != CmdRestart && v != CmdRestoreDefaults && v != CmdFactoryReset)
            return 3;
    }
    // Lays the written words over the current clock, so a write of only the hh/mm word is still
    // checked as a whole date.
    if (m_keys.hasClock && overlaps(start, count, ClockAddr, 4)) {
        auto regs = clockRegisters(clockNow());
        for (uint32_t i = 0; i < count; ++i)
            if (start + i >= ClockAddr && start + i < ClockAddr + 4u) regs[start + i - ClockAddr] = values[i];
        if (!clockFromRegisters(regs).isValid()) return 3;
    }
    return 0;
}

void SimDevice::applyHoldingWrite(uint16_t start, const std::vector<uint16_t>& values) {
    const uint32_t count = uint32_t(values.size());
    std::optional<uint16_t> command;
    QDateTime newClock;
    // The same merge as in checkHoldingWrite, taken from the clock before this write changes
    // anything.
    if (m_keys.hasClock && overlaps(start, count, ClockAddr, 4)) {
        auto regs = clockRegisters(clockNow());
        for (uint32_t i = 0; i < count; ++i)
            if (start + i >= ClockAddr && start + i < ClockAddr + 4u) regs[start + i - ClockAddr] = values[i];
        newClock = clockFromRegisters(regs);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t addr = uint16_t(start + i);
        if (addr == m_keys.command) {
            command = values[i];  // an action, not a setting: the register keeps reading 0
            continue;
        }
        // Clock words are stored raw here, and writeClockRegisters then overwrites them from the
        // clock, with the weekday recomputed.
        m_store.set(Table::Holding, addr, values[i]);
    }
    // newClock stays invalid when the write misses the clock, and then the clock runs on
    // unchanged.
    if (newClock.isValid()) setClock(newClock);
    writeClockRegisters();
    // The command runs after every value is stored, so a restore in the same write discards the
    // other values.
    if (command) {
        switch (*command) {
            case CmdRestart:
                restart();
                break;
            case CmdRestoreDefaults:
                restoreDefaults();
                break;
            case CmdFactoryReset:
                // Defaults come first, so restart reads the output hold register from the factory
                // values.
                restoreDefaults();
                restart();
                break;
            default:
                break;
        }
    }
}

void SimDevice::writeCoil(uint16_t addr, bool on) {
    m_store.set(Table::Coils, addr, on ? 1 : 0);
}

void SimDevice::setTcpPort(uint16_t port) {
    for (uint16_t addr : {uint16_t(4214), uint16_t(20070)}) {
        m_store.set(Table::Holding, addr, port);
        // Also set in the defaults, so a restore keeps the port.
        m_defaults.set(Table::Holding, addr, port);
    }
}

void SimDevice::restart() {
    if (m_keys.hasClock) setClock(m_powerOnClock);
    writeClockRegisters();
    const uint16_t stick = m_store.get(Table::Holding, m_keys.outStick);
    // Hold values 1 and 2 keep the coils. Any other value clears the first ioChannels coils.
    if (stick != 1 && stick != 2) {
        for (int i = 0; i < m_profile.ioChannels(); ++i)
            m_store.set(Table::Coils, uint16_t(m_keys.coilStart + i), 0);
    }
}

void SimDevice::restoreDefaults() {
    // Settings go back to their factory values; the outputs and inputs stay as they are.
    std::vector<std::pair<uint16_t, uint16_t>> coils;
    // Saves the coil states, because copying the defaults would reset them.
    for (int i = 0; i < m_profile.ioChannels(); ++i) {
        const uint16_t a = uint16_t(m_keys.coilStart + i);
        coils.emplace_back(a, m_store.get(Table::Coils, a));
    }
    // Replaces the whole store, including the id and the name.
    m_store = m_defaults;
    for (const auto& [a, v] : coils) m_store.set(Table::Coils, a, v);
    refresh();
}

QJsonObject SimDevice::dump() {
    // Refreshes first, so the JSON shows current values.
    refresh();
    QJsonObject o;
    o.insert(QStringLiteral("model"), m_profile.model);
    const TModelName* info = FindModelName(m_profile.model);
    o.insert(QStringLiteral("modelName"), info ? QString::fromLatin1(info->Name) : QString());
    o.insert(QStringLiteral("id"), int(id()));
    o.insert(QStringLiteral("name"), name());
    o.insert(QStringLiteral("mac"), QString::fromLatin1(m_profile.mac.toHex().toUpper()));
    o.insert(QStringLiteral("sensors"), m_profile.sensorText());
    o.insert(QStringLiteral("frozen"), m_frozen);
    if (m_keys.hasClock) o.insert(QStringLiteral("clock"), clockNow().toString(Qt::ISODate));
    o.insert(QStringLiteral("holding"), m_store.toJson(Table::Holding));
    o.insert(QStringLiteral("input"), m_store.toJson(Table::Input));
    o.insert(QStringLiteral("coils"), m_store.toJson(Table::Coils));
    o.insert(QStringLiteral("discrete"), m_store.toJson(Table::DiscreteInputs));
    return o;
}

}  // namespace kvtio::sim
