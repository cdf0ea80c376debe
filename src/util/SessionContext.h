#pragma once
// What one working session with a module knows about its set-up: the device id,
// how the module is reached (serial line, or host and TCP port), the model and
// its fitted transducers, the pause after each reply, who uses the serial line
// and whether the raw-send tool appends a CRC. Every engine object of a session
// reads these from the one context the session hands it, so several sessions
// live side by side in one process. The window's settings object loads it from
// and saves it to the settings file.

#include <QString>
#include <array>
#include <cstdint>

namespace kvtio {

// Who uses the serial line: the request queue (Modbus), the device-id scan, or
// the firmware loader (its menu, its confirmation, the XModem transfer).
enum TLinkMode : int { lmScan = 0, lmModbus = 1, lmLoaderMenu = 2, lmXModem = 3, lmLoaderConfirm = 4 };

struct TSessionContext {
    int DevId = 0;             // the current device id (0: none chosen)
    bool UseUart = true;       // serial line (true) or network (false)
    QString DevIp;             // the module's address in network mode
    uint16_t NetPort = 28899;  // the module's TCP port
    int ProductType = 0;       // model code 11 to 20 (0: none chosen)
    std::array<bool, 4> IsEletric{false, false, false, false};  // current transducer on channel 1..4
    std::array<bool, 4> IsVoltage{true, true, true, true};      // voltage transducer on channel 1..4
    int16_t DelaySendMs = 10;  // pause after each decoded reply
    TLinkMode LinkMode = lmModbus;
    bool AppendCrc = false;    // the raw-send tool appends a CRC

    // Channel n (1 to 4) of the sensor flags; false for any other n.
    bool eletric(int n) const { return n >= 1 && n <= 4 && IsEletric[size_t(n - 1)]; }
    bool voltage(int n) const { return n >= 1 && n <= 4 && IsVoltage[size_t(n - 1)]; }
    void setEletric(int n, bool on) {
        if (n >= 1 && n <= 4) IsEletric[size_t(n - 1)] = on;
    }
    void setVoltage(int n, bool on) {
        if (n >= 1 && n <= 4) IsVoltage[size_t(n - 1)] = on;
    }
};

}  // namespace kvtio
