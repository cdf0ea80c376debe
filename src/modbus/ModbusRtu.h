#pragma once
// Modbus RTU frames as the tool sends and receives them.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace kvtio {

// One reply whose CRC is valid. Byte 2 (the byte count of read replies) is
// skipped; Value holds bytes 3 .. n-3.
struct TrModbusRtuRcv {
    uint8_t DevId = 0;
    uint8_t FunCode = 0;
    uint8_t Len = 0;         // number of value bytes; the TCP path leaves it 0
    uint16_t StartAddr = 0;  // a reply carries no address: always 0
    QByteArray Value;
    QString DataTypes;       // always empty: the kind comes from the waiting request
};

// Request head kept by the serial link; nothing depends on it.
#pragma pack(push, 1)
struct TrModbusRtuSend {
    union {
        struct {
            int32_t Reserved;
            uint8_t DevId;
            uint8_t FunCode;
            uint16_t StartAddr;
            uint16_t Len;
        } Head;
        uint8_t Raw[10];
    };
};
#pragma pack(pop)

}  // namespace kvtio
