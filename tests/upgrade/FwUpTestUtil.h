#pragma once
// Helpers of the network upgrade tests: BOOTP requests as a boot loader sends
// them, firmware files, and a TFTP client on 127.0.0.1 that the tests steer
// block by block.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <functional>
#include <optional>

#include "upgrade/BootpPacket.h"
#include "upgrade/TftpPacket.h"

namespace kvtio::test {

// A request as a module's boot loader sends it: op 1, Ethernet, no flags.
inline QByteArray bootpRequest(const QByteArray& mac6, const QByteArray& tag4, quint32 xid = 0x12345678) {
    QByteArray p(BootpPacketSize, '\0');
    p[0] = 1;
    p[1] = 1;
    p[2] = 6;
    for (int i = 0; i < 4; ++i) p[4 + i] = char(xid >> (24 - 8 * i));
    p.replace(28, 6, mac6);
    p.replace(44, 4, tag4);
    p[108] = 'f';
    p[236] = char(99);
    p[299] = char(0x5A);
    return p;
}

// Pseudo-random bytes, the same for the same seed.
inline QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = char(g.generate() & 0xFF);
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray sha256(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); }

// Spins the event loop until pred holds or timeoutMs passed.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// A UDP socket on 127.0.0.1 that the tests drive by hand. Waiting for a
// datagram keeps the event loop running, so that the server's reports reach
// the test thread meanwhile.
class UdpProbe {
public:
    explicit UdpProbe(quint16 port = 0, const char* ip = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~UdpProbe() {
        if (fd_ >= 0) ::close(fd_);
    }
    UdpProbe(const UdpProbe&) = delete;
    UdpProbe& operator=(const UdpProbe&) = delete;

    bool bound() const { return bound_; }
    quint16 port() const { return port_; }

    void sendTo(const QByteArray& bytes, quint16 port, const char* ip = "127.0.0.1") {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        ::sendto(fd_, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }

    struct Datagram {
        QByteArray bytes;
        QString ip;
        quint16 port = 0;
    };
    std::optional<Datagram> receive(int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                QByteArray buf(65536, Qt::Uninitialized);
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n =
                    ::recvfrom(fd_, buf.data(), size_t(buf.size()), 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n >= 0) {
                    char ip[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                    return Datagram{buf.left(n), QString::fromLatin1(ip), ntohs(from.sin_port)};
                }
            }
            QCoreApplication::processEvents();
            if (deadline.hasExpired()) return std::nullopt;
        }
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    quint16 port_ = 0;
};

// A free UDP port on 127.0.0.1 (free when asked).
inline quint16 freeUdpPort() {
    UdpProbe p;
    return p.port();
}

// A read transfer driven by the test: request, then acknowledge what arrives,
// with hooks to drop blocks or stop answering.
struct TftpFetch {
    QByteArray data;
    QByteArray oack;                 // the option acknowledgement, if any
    std::optional<QPair<uint16_t, QByteArray>> error;
    quint16 serverTid = 0;
    int dataPackets = 0;
    int duplicates = 0;
    bool complete = false;
};

// Fetches by TFTP from 127.0.0.1:port. windowSize > 1 asks for a window and
// acknowledges the last block of each window (or, after a gap, the last block
// in order). dropOnce(n) returns true to ignore absolute block n the first time.
inline TftpFetch tftpFetch(UdpProbe& probe, quint16 port, const TTftpOptionList& options, int blockSize = 512,
                           int windowSize = 1, const std::function<bool(quint64)>& dropOnce = {},
                           int timeoutMs = 5000, const QByteArray& mode = "octet",
                           const QByteArray& fileName = "fw.bin") {
    TftpFetch r;
    probe.sendTo(BuildTftpRequest(tfRrq, fileName, mode, options), port);
    quint64 have = 0;  // blocks received in order
    QSet<quint64> dropped;
    int inWindow = 0;
    bool gapReported = false;
    for (;;) {
        const auto dg = probe.receive(timeoutMs);
        if (!dg) return r;
        if (r.serverTid == 0) r.serverTid = dg->port;
        const uint16_t op = TftpOpcodeOf(dg->bytes);
        if (op == tfError) {
            r.error = ParseTftpError(dg->bytes);
            return r;
        }
        if (op == tfOack) {
            r.oack = dg->bytes;
            probe.sendTo(BuildTftpAck(0), r.serverTid);
            continue;
        }
        if (op != tfData) continue;
        ++r.dataPackets;
        const uint16_t block = uint16_t((uint8_t(dg->bytes[2]) << 8) | uint8_t(dg->bytes[3]));
        const quint64 expected = have + 1;
        if (block != uint16_t(expected & 0xFFFF)) {
            ++r.duplicates;
            // Out of order: say once where we are (with a window this asks for
            // the rest again); in lock-step answer a repeat of the last block.
            if ((windowSize > 1 && !gapReported) || (windowSize == 1 && block == uint16_t(have & 0xFFFF)))
                probe.sendTo(BuildTftpAck(uint16_t(have & 0xFFFF)), r.serverTid);
            gapReported = true;
            inWindow = 0;
            continue;
        }
        gapReported = false;
        if (dropOnce && !dropped.contains(expected) && dropOnce(expected)) {
            dropped.insert(expected);
            continue;
        }
        const QByteArray payload = dg->bytes.mid(4);
        r.data += payload;
        have = expected;
        const bool last = payload.size() < blockSize;
        if (++inWindow >= windowSize || last) {
            probe.sendTo(BuildTftpAck(block), r.serverTid);
            inWindow = 0;
        }
        if (last) {
            r.complete = true;
            return r;
        }
    }
}

// A lock-step read without options that the test advances block by block, so
// that other clients can be run between two of its acknowledgements.
//
//   SteppedTftpRead a(probe, ports.Tftp);
//   a.begin();               // block 1 in hand, not acknowledged
//   while (a.next()) {}      // acknowledge and take the next, up to the last
//   a.ack();                 // the last block's acknowledgement ends the transfer
class SteppedTftpRead {
public:
    SteppedTftpRead(UdpProbe& probe, quint16 port) : probe_(probe), port_(port) {}

    QByteArray data;
    quint64 blocks = 0;  // received in order
    std::optional<QPair<uint16_t, QByteArray>> error;

    // Sends the request and waits for block 1.
    bool begin(const QByteArray& fileName = "fw.bin", int timeoutMs = 3000) {
        probe_.sendTo(BuildTftpRequest(tfRrq, fileName, "octet"), port_);
        return take(timeoutMs);
    }
    // Acknowledges the block in hand and waits for the next one; false when the
    // block in hand was the last (not acknowledged then), on an error or on a
    // time-out.
    bool next(int timeoutMs = 3000) {
        if (blocks == 0 || last_) return false;
        ack();
        return take(timeoutMs);
    }
    void ack() { probe_.sendTo(BuildTftpAck(uint16_t(blocks & 0xFFFF)), serverTid_); }
    bool lastInHand() const { return last_; }

private:
    bool take(int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const auto dg = probe_.receive(int(qMax<qint64>(1, deadline.remainingTime())));
            if (!dg) return false;
            if (serverTid_ != 0 && dg->port != serverTid_) continue;
            const uint16_t op = TftpOpcodeOf(dg->bytes);
            if (op == tfError) {
                error = ParseTftpError(dg->bytes);
                return false;
            }
            if (op != tfData || dg->bytes.size() < 4) continue;
            const uint16_t block = uint16_t((uint8_t(dg->bytes[2]) << 8) | uint8_t(dg->bytes[3]));
            if (block != uint16_t((blocks + 1) & 0xFFFF)) continue;  // a copy sent while we kept still
            serverTid_ = dg->port;
            ++blocks;
            data += dg->bytes.mid(4);
            last_ = dg->bytes.size() - 4 < TftpDefaultBlockSize;
            return true;
        }
    }

    UdpProbe& probe_;
    quint16 port_;
    quint16 serverTid_ = 0;
    bool last_ = false;
};

}  // namespace kvtio::test
