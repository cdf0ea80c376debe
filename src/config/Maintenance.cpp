/*
 * Turns a maintenance button into its Modbus request. MaintenanceShown and MaintenanceRegister
 * read the model profile to learn whether the command exists and which register it targets.
 * encodeMaintenance refuses a command the model lacks before it picks the fixed word or the clock
 * block. encodeClock packs the date and time into eight BCD bytes, which make four registers.
 * ParseClockText and WebPageUrl check user text before it becomes a time or a browser address.
 */
#include "config/Maintenance.h"

#include "device/DataBind.h"
#include "device/ModelProfile.h"
#include "util/TextUtils.h"

namespace kvtio {

bool MaintenanceShown(TMaintCmd cmd, int productType) {
    const TModelProfile* m = ModelProfileFor(productType);
    if (!m) return false;
    switch (cmd) {
        case TMaintCmd::RestoreDefaults:
            return m->RestoreDefaults;
        case TMaintCmd::SyncClock:
            return m->hasClock();
        case TMaintCmd::FactoryReset:
            return m->FactoryReset;
        case TMaintCmd::Restart:
            return true;
    }
    // Reached only for a value outside the enum, since every case above returns.
    return false;
}

uint16_t MaintenanceRegister(TMaintCmd cmd, int productType) {
    const TModelProfile* m = ModelProfileFor(productType);
    if (!m) return 0;
    switch (cmd) {
        case TMaintCmd::RestoreDefaults:
        case TMaintCmd::FactoryReset:
        case TMaintCmd::Restart:
            return m->CommandAddr;
        case TMaintCmd::SyncClock:
            return m->hasClock() ? uint16_t(m->ClockAddr) : 0;
    }
    return 0;
}

uint8_t ToBcd(int value) {
    // Wrapping into 0 to 99 also covers negatives: -7 gives ((-7 % 100) + 100) % 100 = 93, so both
    // nibbles stay decimal digits.
    value = ((value % 100) + 100) % 100;
    return uint8_t(((value / 10) << 4) | (value % 10));
}

TRtuRequest encodeClock(uint8_t devId, const QDateTime& when, uint16_t addr) {
    const QDate d = when.date();
    const QTime t = when.time();
    QByteArray data;
    data.append(char(ToBcd(d.year() % 100)));
    data.append(char(ToBcd(d.month())));
    data.append(char(ToBcd(d.day())));
    data.append(char(ToBcd(t.hour())));
    data.append(char(ToBcd(t.minute())));
    data.append(char(ToBcd(t.second())));
    // The zero byte sits before the weekday, so the block is 8 bytes and so exactly 4 registers.
    data.append('\0');
    data.append(char(d.dayOfWeek()));  // Qt counts Monday 1 to Sunday 7, as the module does
    return TRtuRequest::writeRegisters(devId, addr, WordsFromBytes(data));
}

std::optional<TRtuRequest> encodeMaintenance(TMaintCmd cmd, int productType, uint8_t devId,
                                             const QDateTime& now) {
    // Checking this first means reg is never the 0 of an unknown or clockless model when a request
    // is built.
    if (!MaintenanceShown(cmd, productType)) return std::nullopt;
    const uint16_t reg = MaintenanceRegister(cmd, productType);
    switch (cmd) {
        case TMaintCmd::RestoreDefaults:
            return TRtuRequest::writeRegister(devId, reg, 0x0002);
        case TMaintCmd::FactoryReset:
            return TRtuRequest::writeRegister(devId, reg, 0x5555);
        case TMaintCmd::Restart:
            return TRtuRequest::writeRegister(devId, reg, 0x0001);
        case TMaintCmd::SyncClock:
            return encodeClock(devId, now, reg);
    }
    return std::nullopt;
}

std::optional<QDateTime> ParseClockText(const QString& text) {
    // The text must follow this exact layout; a wrong field or an impossible date gives an invalid
    // QDateTime.
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

std::optional<QString> WebPageUrl(const QString& devIp) {
    if (!IsValidIPv4(devIp)) return std::nullopt;
    return QStringLiteral("http://") + devIp.trimmed();
}

}  // namespace kvtio
