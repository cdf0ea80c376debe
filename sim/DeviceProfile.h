#pragma once
// What the simulated module is: its model, the transducers fitted to its analog
// channels and the identity it starts with.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "device/ModelNames.h"

namespace kvtio::sim {

enum class SensorKind { None, Current, Voltage };

// A model by its code or its name (letter case aside), from the table of names
// the program shares; nullptr when unknown. What the model holds is the
// simulator's own (ModelMap.h).
const TModelName* findModel(const QString& codeOrName);

struct DeviceProfile {
    int model = ModelNameTable[0].Code;
    std::array<SensorKind, 4> sensors{SensorKind::Voltage, SensorKind::Voltage, SensorKind::Voltage,
                                      SensorKind::Voltage};
    uint8_t id = 1;
    QString name = QStringLiteral("IO-MODULE");
    QByteArray mac = QByteArray::fromHex("001122334455");  // 6 bytes
    uint16_t tcpPort = 28899;                              // value of the TCP port register
    uint16_t softwareVersion = 0x0123;
    uint16_t hardwareVersion = 0x0210;

    // The Ethernet module's register layout (its own addresses, input
    // registers for versions and MAC, no clock).
    bool isEpsilon() const;
    // Channel c is 0-based.
    bool voltage(int c) const { return sensors[size_t(c)] == SensorKind::Voltage; }
    bool current(int c) const { return sensors[size_t(c)] == SensorKind::Current; }
    // Number of analog channels the model really has (their transducers count).
    int analogChannels() const;
    int ioChannels() const;
    bool hasDi() const;
    QString sensorText() const;  // "V,A,-,V"
};

// "A" current, "V" voltage, "-" none; four comma-separated letters.
bool parseSensors(const QString& text, std::array<SensorKind, 4>& out);

}  // namespace kvtio::sim
