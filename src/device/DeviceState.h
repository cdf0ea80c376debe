#pragma once
// Typed keys of what a session shows besides the grid rows (which go by row
// name): the header fields above the grid, and the IO panel's elements (lamps,
// switches, meters and thermometers) and the panels that hold them.

#include <QHashFunctions>
#include <QtGlobal>

namespace kvtio {

enum class THeaderField {
    DeviceName,       // "设备名称:..."
    SoftwareVersion,  // "MCU软件版本:V1.2.3"
    HardwareVersion,  // "MCU硬件版本:V2.1"
    Mac,              // "MAC:0A1B2C3D4E5F" (EPSILON)
    DateTime,         // the module's clock, "2019-12-04 09:56:45 3"
    ScanCount         // modules found by the scan (or listed by the search)
};
inline constexpr THeaderField AllHeaderFields[] = {THeaderField::DeviceName, THeaderField::SoftwareVersion,
                                                   THeaderField::HardwareVersion, THeaderField::Mac,
                                                   THeaderField::DateTime, THeaderField::ScanCount};

// What an IO element shows: a DI lamp (channel 1..8), a DO switch (1..16), the
// voltage or the current of analog channel 1..4, or a temperature (1: the live
// reading; 2: the spare instrument beside it, which keeps the disabled look).
enum class TIoKind { Lamp, Switch, Voltage, Current, Temperature };

struct TIoKey {
    TIoKind Kind = TIoKind::Lamp;
    int Channel = 0;

    static constexpr TIoKey lamp(int k) { return {TIoKind::Lamp, k}; }
    static constexpr TIoKey output(int k) { return {TIoKind::Switch, k}; }
    static constexpr TIoKey voltage(int n) { return {TIoKind::Voltage, n}; }
    static constexpr TIoKey current(int n) { return {TIoKind::Current, n}; }
    static constexpr TIoKey temperature(int n) { return {TIoKind::Temperature, n}; }
    // A meter or a thermometer.
    constexpr bool isAnalog() const {
        return Kind == TIoKind::Voltage || Kind == TIoKind::Current || Kind == TIoKind::Temperature;
    }
    constexpr bool operator==(const TIoKey&) const = default;
};
inline size_t qHash(const TIoKey& k, size_t seed = 0) noexcept {
    return qHashMulti(seed, int(k.Kind), k.Channel);
}

// Every analog reading in panel order: voltages 1 to 4, currents 1 to 4, then
// the live temperature and the spare one.
inline constexpr TIoKey AllAnalogKeys[] = {
    TIoKey::voltage(1), TIoKey::voltage(2),     TIoKey::voltage(3),    TIoKey::voltage(4),
    TIoKey::current(1), TIoKey::current(2),     TIoKey::current(3),    TIoKey::current(4),
    TIoKey::temperature(1), TIoKey::temperature(2)};

// The panels of the IO page.
enum class TIoPanel {
    Lamps,         // DI lamps 1 to 8
    Thermometers,  // both thermometers
    SwitchesLow,   // DO switches 1 to 8
    AnalogLow,     // meters of channels 1 and 2
    SwitchesHigh,  // DO switches 9 to 16
    AnalogHigh     // meters of channels 3 and 4
};

}  // namespace kvtio
