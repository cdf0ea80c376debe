#pragma once
// Maintenance commands of the parameter page (restore defaults, factory reset,
// restart, clock synchronisation), the address of the module's built-in web
// page, and which of the commands a model offers (its profile says).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "device/ModelProfile.h"
#include "modbus/ModbusRtuRequest.h"

namespace kvtio {

enum class TMaintCmd { RestoreDefaults, FactoryReset, Restart, SyncClock };

// Whether the model offers the command (and shows its button), as its profile
// says: restore defaults, factory reset and the clock where the model has
// them, restart on every model.
bool MaintenanceShown(TMaintCmd cmd, int productType);

// The register the command writes (the register map's template key): the
// model's command register, or its clock; 0 for an unknown model.
uint16_t MaintenanceRegister(TMaintCmd cmd, int productType);

// The request. Restore defaults, factory reset and restart are function 6
// writes of 0002, 5555 and 0001 to the command register; the clock is a
// function 16 write of 4 registers from now (see encodeClock). A model that
// does not show the command gives nullopt.
std::optional<TRtuRequest> encodeMaintenance(TMaintCmd cmd, int productType, uint8_t devId,
                                             const QDateTime& now = QDateTime::currentDateTime());

// A function 16 write of four registers at addr (the models' clock register
// unless told): YY MM, DD hh, mm ss, 00 W: the last two digits of the year and
// the date and time as BCD, W the weekday 1 (Monday) to 7.
TRtuRequest encodeClock(uint8_t devId, const QDateTime& when, uint16_t addr = ClockRegister);

// Two decimal digits of value (0 to 99) read as a hexadecimal byte: 45 -> 0x45.
uint8_t ToBcd(int value);

// "YYYY-MM-DD hh:mm:ss" as a local date and time; nullopt when it is not one.
std::optional<QDateTime> ParseClockText(const QString& text);

// "http://" followed by the module's address, when that is a valid IPv4
// address; nullopt otherwise, so that nothing else is ever handed to the
// browser.
std::optional<QString> WebPageUrl(const QString& devIp);

}  // namespace kvtio
