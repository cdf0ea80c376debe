#pragma once
// CRC-16 of Modbus RTU, shared by every carrier, the raw-send tool and the
// module simulator.

#include <QByteArray>
#include <cstdint>

namespace kvtio {

// CRC-16 of the first len bytes of value (bit by bit, preset 0xFFFF,
// polynomial 0xA001, no final XOR), in the low 16 bits of the result.
int CRCCheck(const uint8_t* value, int len);

inline int CRCCheck(const QByteArray& value, int len) {
    if (len > value.size()) len = int(value.size());
    return CRCCheck(reinterpret_cast<const uint8_t*>(value.constData()), len);
}

// frame + CRC low byte + CRC high byte.
inline QByteArray AppendCrc16(QByteArray frame) {
    const int crc = CRCCheck(frame, int(frame.size()));
    frame.append(char(crc & 0xFF));
    frame.append(char((crc >> 8) & 0xFF));
    return frame;
}

// True when the last two bytes of frame are the CRC of the bytes before them.
inline bool FrameCrcValid(const uint8_t* frame, int n) {
    if (n < 2) return false;
    const int crc = CRCCheck(frame, n - 2);
    return crc == (frame[n - 2] | (frame[n - 1] << 8));
}
inline bool FrameCrcValid(const QByteArray& frame) {
    return FrameCrcValid(reinterpret_cast<const uint8_t*>(frame.constData()), int(frame.size()));
}

}  // namespace kvtio
