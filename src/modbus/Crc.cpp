/*
 * Computes the Modbus RTU CRC-16 one bit at a time, without a lookup table; zero or negative len
 * returns 0xFFFF.
 */
#include "modbus/Crc.h"

namespace kvtio {

int CRCCheck(const uint8_t* value, int len) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < len; ++i) {
        crc ^= value[i];
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1)
                crc = uint16_t((crc >> 1) ^ 0xA001);
            else
                crc = uint16_t(crc >> 1);
        }
    }
    return crc;
}

}  // namespace kvtio
