#pragma once
// The register map of each model with its factory contents.

#include <cstdint>
#include <vector>

#include "DeviceProfile.h"
#include "RegisterStore.h"

namespace kvtio::sim {

// Addresses the module's own behaviour needs (they differ between EPSILON and the rest).
struct KeyAddresses {
    uint16_t name;        // device name, 16 registers
    uint16_t modbusAddr;  // the module's device id
    uint16_t command;     // command register (restart, defaults, factory reset)
    uint16_t outStick;    // output hold mode
    uint16_t serial;      // baud rate and line control, 2 registers
    bool hasClock;        // clock at ClockAddr, 4 registers
    uint16_t coilStart;   // first DO coil
    uint16_t diStart;     // first DI
};

inline constexpr uint16_t ClockAddr = 106;

// What the simulator knows of a model beyond its name: the shape of its map.
struct RegisterLayout {
    int ioChannels = 0;      // DO (and DI) channels
    int analogChannels = 0;  // analog channels whose transducers count
    bool hasDi = false;
    bool ethernetModule = false;  // the Ethernet module's own addresses (EPSILON)
};
// The layout of a model code; all zero for an unknown one.
const RegisterLayout& registerLayout(int model);

KeyAddresses keyAddresses(const DeviceProfile& p);

// Defines every block of the model's map (as fitted with p.sensors) with its
// factory contents. Analog values and the clock hold start values that the
// device refreshes before every request.
void defineModelMap(RegisterStore& store, const DeviceProfile& p);

// Text in n registers: UTF-8, two bytes per register high byte first, zero padded
// (cut at n * 2 bytes).
std::vector<uint16_t> textRegisters(const QString& text, int n);
QString registersText(const std::vector<uint16_t>& regs);

}  // namespace kvtio::sim
