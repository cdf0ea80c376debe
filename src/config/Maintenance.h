#pragma once
// Maintenance commands of the parameter page (restore defaults, factory reset,
// restart, clock synchronisation), the address of the module's built-in web
// page, and which of these each model offers.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace kvtio {

enum class TMaintCmd { RestoreDefaults, FactoryReset, Restart, SyncClock };

// Whether the model shows the command's button: restore defaults and the clock
// on every model but EPSILON, factory reset on EPSILON only, restart on all.
bool MaintenanceShown(TMaintCmd cmd, int productType);

// The register the command writes (the register map's template key): the
// command register 179 (25068 on EPSILON for factory reset and restart), the
// clock 106.
uint16_t MaintenanceRegister(TMaintCmd cmd, int productType);

// The request without CRC. Restore defaults, factory reset and restart are
// function 6 writes of 0002, 5555 and 0001 to the command register; the clock
// is a function 16 write of 4 registers from now (see encodeClock). A model
// that does not show the command gives nullopt.
std::optional<QByteArray> encodeMaintenance(TMaintCmd cmd, int productType, uint8_t devId,
                                            const QDateTime& now = QDateTime::currentDateTime());

// id, 10, 00, 6A, 00, 04, 08, YY, MM, DD, hh, mm, ss, 00, W: the last two digits
// of the year and the date and time as BCD, W the weekday 1 (Monday) to 7.
QByteArray encodeClock(uint8_t devId, const QDateTime& when);

// Two decimal digits of value (0 to 99) read as a hexadecimal byte: 45 -> 0x45.
uint8_t ToBcd(int value);

// "YYYY-MM-DD hh:mm:ss" as a local date and time; nullopt when it is not one.
std::optional<QDateTime> ParseClockText(const QString& text);

// "http://" followed by the module's address, when that is a valid IPv4
// address; nullopt otherwise, so that nothing else is ever handed to the
// browser.
std::optional<QString> WebPageUrl(const QString& devIp);

// Which parts of the main window a model shows beyond the grid rows.
struct TFeatureVisibility {
    bool RestoreButton = false;      // cxButtonRestore
    bool ResetButton = false;        // cxButtonReset and its spacer
    bool RestartButton = false;      // cxButtonRestart
    bool TimingButton = false;       // cxButtonTiming and cxLabelDateTime
    bool MacLabel = false;           // cxLabel24
    int HwVersionLabelWidth = 0;     // cxLabel6
    bool SerialUpgrade = false;      // dxBarLargeButtonFwUp (serial mode only)
    bool NetworkUpgrade = false;     // dxBarLargeButtonEthFwUp (network mode only)
    bool LogicArea = false;          // the instruction rows and cxCheckBoxCondition
    bool ReportArea = false;         // cxGroupBoxReportParam
    bool ReportDI = false;           // cxgrpbxEnableDI
    bool ReportTemperature = false;  // cxgrpbxEnableTemp and pnlTemp
};
TFeatureVisibility FeatureVisibility(int productType);

}  // namespace kvtio
