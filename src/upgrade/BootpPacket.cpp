/*
 * Converts the network upgrade's 300-byte BOOTP packet to and from raw bytes, recognises the
 * module's requests, and builds the upgrade-mode trigger and the reply to a request. Byte copies
 * into and out of the packed struct are possible because the header asserts its size is exactly
 * 300.
 */
#include "upgrade/BootpPacket.h"

#include <cstring>

#include "util/TextUtils.h"

namespace kvtio {

QByteArray TBootpPacket::toBytes() const {
    return QByteArray(reinterpret_cast<const char*>(ArrByte()), BootpPacketSize);
}

std::optional<TBootpPacket> TBootpPacket::fromBytes(const QByteArray& bytes) {
    if (bytes.size() != BootpPacketSize) return std::nullopt;
    TBootpPacket p;
    std::memcpy(p.ArrByte(), bytes.constData(), BootpPacketSize);
    return p;
}

bool IsBootpRequest(const QByteArray& datagram) {
    const auto p = TBootpPacket::fromBytes(datagram);
    // Both flag bytes must be zero, so a request with the broadcast flag or any other flag bit set
    // is not passed on.
    return p && p->ucOp == 1 && p->ucHType == 1 && p->ucHLen == 6 && p->ucHops == 0 && p->usFlags[0] == 0 &&
           p->usFlags[1] == 0;
}

QByteArray BuildUpModeTrigger(const QString& mac) {
    if (!IsValidMac(mac, QString())) return QByteArray();
    // Twelve hex digits give six bytes, e.g. "001122334455" becomes 00 11 22 33 44 55.
    const QByteArray six = QByteArray::fromHex(mac.toLatin1());
    QByteArray trigger(6, char(0xAA));
    // Six AA bytes plus four copies of the six MAC bytes make 6 + 24 = 30 bytes, which is
    // UpModeTriggerSize.
    for (int i = 0; i < 4; ++i) trigger += six;
    return trigger;
}

std::optional<QByteArray> IPv4ToBytes(const QString& ip) {
    if (!IsValidIPv4(ip)) return std::nullopt;
    QByteArray out;
    for (const QString& item : SplitText(ip, QLatin1Char('.'))) {
        int v = 0;
        TryStrToInt(item, v);
        out += char(uint8_t(v));
    }
    return out;
}

std::optional<TBootpPacket> BuildBootpReply(const TBootpPacket& request, const QString& devIp,
                                            const QString& svrIp) {
    const auto dev = IPv4ToBytes(devIp);
    const auto svr = IPv4ToBytes(svrIp);
    if (!dev || !svr) return std::nullopt;
    // The reply starts as a copy of the request, so the transaction id and client hardware address
    // come back unchanged for the module to match.
    TBootpPacket reply = request;
    reply.ucOp = 2;
    std::memcpy(reply.ulCIAddr, dev->constData(), 4);
    std::memcpy(reply.ulYIAddr, dev->constData(), 4);
    std::memcpy(reply.ulSIAddr, svr->constData(), 4);
    return reply;
}

QString BootpClientMac(const TBootpPacket& p) {
    return BufToHexStr(p.pucCHAddr, 6, QString());
}

QByteArray BootpFirmwareTag(const TBootpPacket& p) {
    return QByteArray(reinterpret_cast<const char*>(p.pcSName), 4);
}

}  // namespace kvtio
