#pragma once
// Program-wide constants, switches and values shared by the windows, the
// command-line front end and the engine. Everything but ShowStream lives on the
// user-interface (main) thread.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

namespace kvtio {

inline const QString BroadcastAddr = QStringLiteral("255.255.255.255");
inline constexpr int DefUartSendIntervalMs = 1200;
inline constexpr int DefUdpSendIntervalMs = 1000;
inline const QStringList ParityNames = {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN"),
                                        QStringLiteral("MARK"), QStringLiteral("SPACE")};

// One mode for the whole application, shared by the serial links and the
// request scheduler.
enum TLinkMode : int { lmScan = 0, lmModbus = 1, lmLoaderMenu = 2, lmXModem = 3, lmLoaderConfirm = 4 };

// Traffic entries reach the log only while this is on; log writers on other
// threads read it too.
inline std::atomic<bool> ShowStream{true};
inline bool AppendCrc = false;
inline uint16_t NetPort = 28899;
inline int16_t DelaySendMs = 100;
inline bool IsEletric1 = false, IsEletric2 = false, IsEletric3 = false, IsEletric4 = false;
inline bool IsVoltage1 = true, IsVoltage2 = true, IsVoltage3 = true, IsVoltage4 = true;
inline bool UseUart = true;
inline TLinkMode LinkMode = lmModbus;
inline int CurDevId = 0;
inline int ProductType = 0;
inline int TransducerType1 = 0, TransducerType2 = 0, TransducerType3 = 0, TransducerType4 = 0;
inline int RunningCopies = 0;
inline QString DevIp;
inline QString CloudUserName;

// Channel n (1 to 4) of the sensor flags; out-of-range channels read false.
inline bool& IsEletric(int n) {
    static bool none = false;
    switch (n) {
        case 1: return IsEletric1;
        case 2: return IsEletric2;
        case 3: return IsEletric3;
        case 4: return IsEletric4;
        default: none = false; return none;
    }
}
inline bool& IsVoltage(int n) {
    static bool none = false;
    switch (n) {
        case 1: return IsVoltage1;
        case 2: return IsVoltage2;
        case 3: return IsVoltage3;
        case 4: return IsVoltage4;
        default: none = false; return none;
    }
}

// Puts every program-wide value back to its start value (used when a front end
// starts a fresh session in the same process, and by tests).
inline void ResetGlobals() {
    ShowStream = true;
    AppendCrc = false;
    NetPort = 28899;
    DelaySendMs = 100;
    IsEletric1 = IsEletric2 = IsEletric3 = IsEletric4 = false;
    IsVoltage1 = IsVoltage2 = IsVoltage3 = IsVoltage4 = true;
    UseUart = true;
    LinkMode = lmModbus;
    CurDevId = 0;
    ProductType = 0;
    TransducerType1 = TransducerType2 = TransducerType3 = TransducerType4 = 0;
    RunningCopies = 0;
    DevIp.clear();
    CloudUserName.clear();
}

}  // namespace kvtio
