/*
 * Reads and writes TFTP datagrams as byte arrays: the parsers check opcode and length before
 * reading fields, and the builders write fields high byte first with zero-terminated strings.
 * NegotiateTftpOptions turns a request's option list into the values a read transfer uses, plus
 * the list to send back in an OACK. No function keeps state, so they may be called in any order.
 */
#include "upgrade/TftpPacket.h"

namespace kvtio {

namespace {

// High byte first, as on the wire: 0x0102 gives the bytes 01 02.
void putU16(QByteArray& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v & 0xFF);
}

// Checks no bounds; callers make sure that at + 1 lies inside the datagram.
uint16_t getU16(const QByteArray& b, int at) {
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

// A decimal option value without sign, blanks or anything after the digits.
std::optional<qint64> optionNumber(const QByteArray& value) {
    // Twelve digits at most keeps v far below the qint64 limit, so the sum cannot overflow.
    if (value.isEmpty() || value.size() > 12) return std::nullopt;
    qint64 v = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

uint16_t TftpOpcodeOf(const QByteArray& datagram) {
    // 0 is no TFTP opcode, so a short datagram fails every opcode test of the callers.
    return datagram.size() < 2 ? 0 : getU16(datagram, 0);
}

std::optional<TTftpRequest> ParseTftpRequest(const QByteArray& datagram) {
    const uint16_t op = TftpOpcodeOf(datagram);
    if (op != tfRrq && op != tfWrq) return std::nullopt;
    // Zero-terminated strings after the opcode.
    QList<QByteArray> strings;
    qsizetype at = 2;
    // Every string must end in a zero byte; trailing bytes without one make the whole request
    // invalid.
    while (at < datagram.size()) {
        const qsizetype nul = datagram.indexOf('\0', at);
        if (nul < 0) return std::nullopt;
        strings << datagram.mid(at, nul - at);
        at = nul + 1;
    }
    if (strings.size() < 2 || strings[0].isEmpty() || strings[1].isEmpty()) return std::nullopt;
    TTftpRequest r;
    r.Opcode = op;
    r.FileName = strings[0];
    r.Mode = strings[1];
    // Some clients pad the request with zero bytes: empty trailing strings are not options.
    while (strings.size() > 2 && strings.last().isEmpty()) strings.removeLast();
    // After file name and mode the strings must pair up; an odd count, such as a name without its
    // value, refuses the request.
    if ((strings.size() - 2) % 2 != 0) return std::nullopt;
    for (qsizetype i = 2; i + 1 < strings.size(); i += 2) r.Options.append({strings[i], strings[i + 1]});
    return r;
}

std::optional<uint16_t> ParseTftpAck(const QByteArray& datagram) {
    if (datagram.size() < 4 || TftpOpcodeOf(datagram) != tfAck) return std::nullopt;
    return getU16(datagram, 2);
}

std::optional<QPair<uint16_t, QByteArray>> ParseTftpError(const QByteArray& datagram) {
    if (datagram.size() < 4 || TftpOpcodeOf(datagram) != tfError) return std::nullopt;
    // The text runs to the first zero byte, or to the end when the sender left that byte out.
    QByteArray msg = datagram.mid(4);
    const qsizetype nul = msg.indexOf('\0');
    if (nul >= 0) msg.truncate(nul);
    return QPair<uint16_t, QByteArray>(getU16(datagram, 2), msg);
}

QByteArray BuildTftpRequest(uint16_t opcode, const QByteArray& fileName, const QByteArray& mode,
                            const TTftpOptionList& options) {
    QByteArray out;
    putU16(out, opcode);
    out += fileName + '\0' + mode + '\0';
    for (const auto& o : options) out += o.first + '\0' + o.second + '\0';
    return out;
}

QByteArray BuildTftpData(uint16_t block, const QByteArray& payload) {
    QByteArray out;
    out.reserve(4 + payload.size());
    putU16(out, tfData);
    putU16(out, block);
    out += payload;
    return out;
}

QByteArray BuildTftpAck(uint16_t block) {
    QByteArray out;
    putU16(out, tfAck);
    putU16(out, block);
    return out;
}

QByteArray BuildTftpError(uint16_t code, const QByteArray& message) {
    QByteArray out;
    putU16(out, tfError);
    putU16(out, code);
    out += message + '\0';
    return out;
}

QByteArray BuildTftpOack(const TTftpOptionList& options) {
    QByteArray out;
    putU16(out, tfOack);
    for (const auto& o : options) out += o.first + '\0' + o.second + '\0';
    return out;
}

TTftpNegotiation NegotiateTftpOptions(const TTftpOptionList& asked, std::optional<qint64> transferSize,
                                      bool octetMode) {
    TTftpNegotiation n;
    // Only the first occurrence of each option counts, matched without regard to case; the OACK
    // keeps the name as the client spelt it.
    bool seenBlk = false, seenTsize = false, seenTimeout = false, seenWindow = false;
    for (const auto& [name, value] : asked) {
        const QByteArray key = name.toLower();
        const auto v = optionNumber(value);
        if (key == "blksize" && !seenBlk) {
            seenBlk = true;
            // A size below the minimum is refused, while one above the maximum is lowered: 100000
            // becomes 65464.
            if (!v || *v < TftpMinBlockSize) continue;
            n.BlockSize = int(qMin<qint64>(*v, TftpMaxBlockSize));
            n.Oack.append({name, QByteArray::number(n.BlockSize)});
        } else if (key == "tsize" && !seenTsize) {
            seenTsize = true;
            // The client's value only has to be a number; the answer carries transferSize, so
            // asking 0 for a 2048-byte file is answered 2048.
            if (!v || !transferSize || !octetMode) continue;
            n.Oack.append({name, QByteArray::number(*transferSize)});
        } else if (key == "timeout" && !seenTimeout) {
            seenTimeout = true;
            if (!v || *v < 1 || *v > 255) continue;
            n.TimeoutS = int(*v);
            n.Oack.append({name, QByteArray::number(n.TimeoutS)});
        } else if (key == "windowsize" && !seenWindow) {
            seenWindow = true;
            // Any window from 1 to 65535 is accepted but lowered to the server's limit: 128
            // becomes 64.
            if (!v || *v < 1 || *v > 65535) continue;
            n.WindowSize = int(qMin<qint64>(*v, TftpMaxWindowSize));
            n.Oack.append({name, QByteArray::number(n.WindowSize)});
        }
    }
    return n;
}

}  // namespace kvtio
