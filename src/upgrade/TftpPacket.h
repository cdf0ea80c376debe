#pragma once
// TFTP packets (RFC 1350) and the option negotiation of a read request (blksize,
// tsize and timeout of RFC 2347-2349, windowsize of RFC 7440), as pure
// functions over bytes.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>
#include <optional>

namespace kvtio {

enum TTftpOpcode : uint16_t { tfRrq = 1, tfWrq = 2, tfData = 3, tfAck = 4, tfError = 5, tfOack = 6 };

enum TTftpErrorCode : uint16_t {
    teNotDefined = 0,
    teFileNotFound = 1,
    teAccessViolation = 2,
    teDiskFull = 3,
    teIllegalOperation = 4,
    teUnknownTid = 5,
    teFileExists = 6,
    teNoSuchUser = 7,
    teOptionRefused = 8,
};

using TTftpOptionList = QList<QPair<QByteArray, QByteArray>>;

struct TTftpRequest {
    uint16_t Opcode = 0;   // tfRrq or tfWrq
    QByteArray FileName;
    QByteArray Mode;       // as sent ("octet", "netascii", ...)
    TTftpOptionList Options;  // in the order sent, names as sent
};

// The opcode of a datagram; 0 when it is shorter than two bytes.
uint16_t TftpOpcodeOf(const QByteArray& datagram);

// A read or write request; nothing when the datagram is not a well-formed one
// (file name and mode each ended by a zero byte, options in name/value pairs).
std::optional<TTftpRequest> ParseTftpRequest(const QByteArray& datagram);
// The block number of an acknowledgement; nothing for anything else.
std::optional<uint16_t> ParseTftpAck(const QByteArray& datagram);
// Code and text of an error packet; nothing for anything else.
std::optional<QPair<uint16_t, QByteArray>> ParseTftpError(const QByteArray& datagram);

QByteArray BuildTftpRequest(uint16_t opcode, const QByteArray& fileName, const QByteArray& mode,
                            const TTftpOptionList& options = {});
QByteArray BuildTftpData(uint16_t block, const QByteArray& payload);
QByteArray BuildTftpAck(uint16_t block);
QByteArray BuildTftpError(uint16_t code, const QByteArray& message);
QByteArray BuildTftpOack(const TTftpOptionList& options);

inline constexpr int TftpDefaultBlockSize = 512;
inline constexpr int TftpMinBlockSize = 8;
inline constexpr int TftpMaxBlockSize = 65464;
// The largest window this server agrees to; a client asking for more gets this.
inline constexpr int TftpMaxWindowSize = 64;

// What the server agrees to for a read request. Options it does not know, or
// whose values are out of range, are left out of the answer (RFC 2347).
struct TTftpNegotiation {
    int BlockSize = TftpDefaultBlockSize;
    int WindowSize = 1;
    int TimeoutS = 0;       // 0: the server's own retransmission time
    TTftpOptionList Oack;   // the options to acknowledge, in the order asked; empty: no OACK
};

// transferSize is the number of bytes the transfer will carry when known; tsize
// is answered only then and only in octet mode (a netascii transfer is longer
// than the file).
TTftpNegotiation NegotiateTftpOptions(const TTftpOptionList& asked, std::optional<qint64> transferSize,
                                      bool octetMode);

}  // namespace kvtio
