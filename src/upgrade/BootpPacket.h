#pragma once
// The BOOTP packet of the network upgrade (RFC 951 layout with a 64-byte vendor
// area, 300 bytes), the upgrade-mode trigger and the reply built from a request.
// Multi-byte fields hold their bytes in network order, exactly as they travel.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace kvtio {

inline constexpr int BootpPacketSize = 300;
inline constexpr int UpModeTriggerSize = 30;

#pragma pack(push, 1)
struct TBootpPacket {
    uint8_t ucOp;             // 1 request, 2 reply
    uint8_t ucHType;          // 1 Ethernet
    uint8_t ucHLen;           // 6
    uint8_t ucHops;
    uint8_t ulXID[4];         // transaction id
    uint8_t usSecs[2];        // seconds since the client started
    uint8_t usFlags[2];
    uint8_t ulCIAddr[4];      // client IP
    uint8_t ulYIAddr[4];      // "your" IP, given to the client
    uint8_t ulSIAddr[4];      // the TFTP server to use
    uint8_t ulGIAddr[4];      // relay agent
    uint8_t pucCHAddr[16];    // the first 6 bytes are the module's MAC
    uint8_t pcSName[64];      // the module puts its 4-byte firmware tag first
    uint8_t pcFile[128];      // boot file name
    uint8_t bootpb1, bootpb2, bootpb3, bootpb4, bootpb5, bootpb6;
    uint8_t NiAddr[4];
    uint8_t PxeUseSet[54];

    // The same 300 bytes as a byte array.
    uint8_t* ArrByte() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* ArrByte() const { return reinterpret_cast<const uint8_t*>(this); }

    QByteArray toBytes() const;
    // The packet held by exactly 300 bytes; nothing for any other length.
    static std::optional<TBootpPacket> fromBytes(const QByteArray& bytes);
};
#pragma pack(pop)
static_assert(sizeof(TBootpPacket) == BootpPacketSize, "the BOOTP packet is 300 bytes");

// True for a datagram the upgrade passes on: exactly 300 bytes, a request (op 1)
// for Ethernet (htype 1, hlen 6), not relayed (hops 0) and without flags.
bool IsBootpRequest(const QByteArray& datagram);

// The 30-byte trigger that puts a module into upgrade mode: six bytes AA, then
// the MAC four times. Empty when mac is not 12 hexadecimal digits.
QByteArray BuildUpModeTrigger(const QString& mac);

// The four bytes of a dotted IPv4 text in network order (each item read by the
// program's integer conversion, as IsValidIPv4 accepts it). Nothing when the
// text is not a valid address.
std::optional<QByteArray> IPv4ToBytes(const QString& ip);

// The answer to a request: op 2, client and "your" address = devIp, server
// address = svrIp, every other byte as received. Nothing when one of the
// addresses is invalid.
std::optional<TBootpPacket> BuildBootpReply(const TBootpPacket& request, const QString& devIp,
                                            const QString& svrIp);

// The first six bytes of the client hardware address as 12 upper-case digits.
QString BootpClientMac(const TBootpPacket& p);

// The firmware tag the module puts at the start of the server-name field.
QByteArray BootpFirmwareTag(const TBootpPacket& p);

}  // namespace kvtio
