/*
 * Simulates a module's network boot loader. A UDP trigger starts the loader, which broadcasts
 * BOOTP requests while it has no address, takes the first matching reply, reads the boot file from
 * the named server by TFTP and writes it out. state_ goes from Running to Bootp on the trigger, to
 * Tftp on a reply, and back to Running on finish or fail; the handlers and timers check it and
 * ignore events meant for another state. start must succeed first: it binds the trigger and BOOTP
 * ports and opens the packet socket that sendRaw writes to. Results go to print_ as the lines
 * listed in the help text.
 */
#include "NetBoot.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvtio::sim {

namespace {

// The loader's own view of the packets; nothing here comes from the tool.
constexpr int kBootpSize = 300;
// Byte offsets of the BOOTP fields used: transaction id, seconds, flags, your and server address,
// client hardware address, server name, boot file and vendor area.
constexpr int kOffXid = 4, kOffSecs = 8, kOffFlags = 10, kOffYi = 16, kOffSi = 20, kOffChaddr = 28,
              kOffSname = 44, kOffFile = 108, kOffVend = 236;

// TFTP opcodes.
constexpr quint16 kRrq = 1, kData = 3, kAck = 4, kError = 5, kOack = 6;

quint16 rd16(const QByteArray& b, int at) { return quint16((quint8(b[at]) << 8) | quint8(b[at + 1])); }

void wr16(QByteArray& b, quint16 v) {
    b += char(v >> 8);
    b += char(v & 0xFF);
}

// Internet checksum: 16-bit big-endian words are summed, an odd last byte counts as a high byte,
// carries are folded back until none remain, and the result is inverted. sum lets a caller start
// from a partial sum. Fold example: 0x2A001 becomes 0xA001 + 2 = 0xA003.
quint16 checksum(const QByteArray& bytes, quint32 sum = 0) {
    for (int i = 0; i + 1 < bytes.size(); i += 2) sum += rd16(bytes, i);
    if (bytes.size() % 2) sum += quint8(bytes[bytes.size() - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Base 10 after trimming; the range is inclusive, and out is left unchanged on failure.
bool parseNumber(const QString& s, long long lo, long long hi, long long& out) {
    bool ok = false;
    const long long v = s.trimmed().toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// Returns 1 when opt is one of these options and was taken, and 0 when it is no netboot option. It
// returns -1, with *error set when error is given, when the value is missing or bad. value fetches
// the option's argument and returns false when there is none.
int parseNetBootOption(const QString& opt, const std::function<bool(QString&)>& value, NetBootOptions& out,
                       QString* error) {
    auto bad = [&](const QString& msg) {
        if (error) *error = msg;
        return -1;
    };
    QString s;
    long long n = 0;
    if (opt == QLatin1String("--netboot")) {
        out.enabled = true;
    } else if (opt == QLatin1String("--firmware-tag")) {
        if (!value(s) || !QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{8}$")).match(s).hasMatch())
            return bad(QStringLiteral("--firmware-tag takes 8 hexadecimal digits (4 bytes)"));
        // Eight hex digits give exactly the 4 bytes put in the server-name field.
        out.tag = QByteArray::fromHex(s.toLatin1());
    } else if (opt == QLatin1String("--firmware-out")) {
        if (!value(s) || s.isEmpty()) return bad(QStringLiteral("--firmware-out needs a file path"));
        out.firmwareOut = s;
    } else if (opt == QLatin1String("--tftp-blksize")) {
        if (!value(s) || !parseNumber(s, 8, 65464, n)) return bad(QStringLiteral("--tftp-blksize takes 8 to 65464"));
        out.blockSize = int(n);
    } else if (opt == QLatin1String("--fault-tftp-drop")) {
        if (!value(s) || !parseNumber(s, 0, 1000000, n))
            return bad(QStringLiteral("--fault-tftp-drop takes a period N (every Nth data block)"));
        out.faultDrop = int(n);
    } else if (opt == QLatin1String("--netboot-ports")) {
        // With no value, parts is empty and the count check below reports it.
        const QStringList parts = value(s) ? s.split(QLatin1Char(',')) : QStringList();
        long long p[4] = {};
        if (parts.size() != 4) return bad(QStringLiteral("--netboot-ports takes TRIGGER,SERVER,CLIENT,TFTP"));
        for (int i = 0; i < 4; ++i)
            if (!parseNumber(parts[i], 1, 65535, p[i]))
                return bad(QStringLiteral("--netboot-ports takes four ports 1 to 65535"));
        out.triggerPort = quint16(p[0]);
        out.serverPort = quint16(p[1]);
        out.clientPort = quint16(p[2]);
        out.tftpPort = quint16(p[3]);
    } else if (opt == QLatin1String("--netboot-if")) {
        if (!value(s) || s.isEmpty()) return bad(QStringLiteral("--netboot-if needs an interface name"));
        out.iface = s;
    } else if (opt == QLatin1String("--netboot-tries")) {
        if (!value(s) || !parseNumber(s, 1, 3600, n)) return bad(QStringLiteral("--netboot-tries takes 1 to 3600"));
        out.bootpTries = int(n);
    } else {
        return 0;
    }
    return 1;
}

QString netBootHelpText() {
    return QStringLiteral(R"(Network boot loader (run inside a network namespace; needs CAP_NET_RAW):
  --netboot              wait for the upgrade trigger (6 x AA, then the MAC 4 times)
                         on UDP port 9; then broadcast BOOTP requests from
                         0.0.0.0:68 every second, read the firmware by TFTP from
                         the server of the reply, and go back to waiting
  --mac HEX              the module's MAC (also the BOOTP client address)
  --firmware-tag HEX8    the 4-byte firmware tag sent in the server-name field
                         (default 00000000)
  --firmware-out PATH    write the received firmware there (replaced as a whole)
  --tftp-blksize N       ask for TFTP block size N (default: no options)
  --fault-tftp-drop N    ignore every Nth data block the first time it arrives
  --netboot-ports T,S,C,F  trigger, BOOTP server, BOOTP client, TFTP ports
                         (default 9,67,68,69)
  --netboot-if NAME      broadcast on this interface only (default: all)
  --netboot-tries N      BOOTP requests before giving up (default 60)
  Stdout lines: "netboot trigger", "netboot bootp yiaddr=A siaddr=B",
  "netboot done BYTES", "netboot failed: WHY".
)");
}

NetBoot::NetBoot(const NetBootOptions& options, const QByteArray& mac, std::function<void(const QString&)> print,
                 bool trace, QObject* parent)
    : QObject(parent), opt_(options), mac_(mac), print_(std::move(print)), trace_(trace) {
    // Each socket's readyRead goes to its handler. The BOOTP request repeats every second while no
    // reply comes, and TFTP is retried after two seconds without data.
    connect(&trigger_, &QUdpSocket::readyRead, this, &NetBoot::onTrigger);
    connect(&bootp_, &QUdpSocket::readyRead, this, &NetBoot::onBootpReply);
    connect(&tftp_, &QUdpSocket::readyRead, this, &NetBoot::onTftpData);
    bootpTimer_.setInterval(1000);
    connect(&bootpTimer_, &QTimer::timeout, this, &NetBoot::sendBootpRequest);
    tftpTimer_.setInterval(2000);
    connect(&tftpTimer_, &QTimer::timeout, this, &NetBoot::onTftpTimeout);
}

NetBoot::~NetBoot() {
    if (rawFd_ >= 0) ::close(rawFd_);
}

bool NetBoot::start(QString* error) {
    if (!trigger_.bind(QHostAddress::AnyIPv4, opt_.triggerPort)) {
        if (error) *error = QStringLiteral("trigger port %1: %2").arg(opt_.triggerPort).arg(trigger_.errorString());
        return false;
    }
    if (!bootp_.bind(QHostAddress::AnyIPv4, opt_.clientPort)) {
        if (error) *error = QStringLiteral("BOOTP client port %1: %2").arg(opt_.clientPort).arg(bootp_.errorString());
        return false;
    }
    rawFd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (rawFd_ < 0) {
        if (error)
            *error = QStringLiteral("packet socket: %1 (the boot loader needs CAP_NET_RAW)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void NetBoot::trace(const QString& what) const {
    if (trace_) std::fprintf(stderr, "[netboot] %s\n", what.toUtf8().constData());
}

void NetBoot::onTrigger() {
    while (trigger_.hasPendingDatagrams()) {
        const QNetworkDatagram dg = trigger_.receiveDatagram();
        const QByteArray b = dg.data();
        trace(QStringLiteral("trigger port: %1 bytes from %2").arg(b.size()).arg(dg.senderAddress().toString()));
        QByteArray expected(6, char(0xAA));
        for (int i = 0; i < 4; ++i) expected += mac_;
        // Only an exact match is a trigger: six 0xAA bytes, then this module's MAC four times, 30
        // bytes for a 6-byte MAC.
        if (b != expected) continue;
        if (state_ != State::Running) continue;  // already in the loader
        print_(QStringLiteral("netboot trigger"));
        // The module restarts into its loader, which asks for its address.
        state_ = State::Bootp;
        // A fresh transaction id per trigger lets onBootpReply tell replies to this run from older
        // ones.
        xid_ = QRandomGenerator::global()->generate();
        bootpSent_ = 0;
        // Start of the seconds count that each request carries.
        loaderStartMs_ = QDateTime::currentMSecsSinceEpoch();
        sendBootpRequest();
        bootpTimer_.start();
    }
}

bool NetBoot::sendRaw(int ifindex, const QByteArray& udpPayload) {
    // IPv4 header from 0.0.0.0 to 255.255.255.255, then UDP.
    const quint16 udpLen = quint16(8 + udpPayload.size());
    QByteArray udp;
    wr16(udp, opt_.clientPort);
    wr16(udp, opt_.serverPort);
    wr16(udp, udpLen);
    wr16(udp, 0);
    udp += udpPayload;
    // UDP pseudo header: source and destination address, a zero byte, protocol 17 and the UDP
    // length. The checksum over it and the UDP part goes into UDP bytes 6 and 7.
    QByteArray pseudo(8, '\0');  // source 0.0.0.0, destination below
    pseudo.replace(4, 4, QByteArray(4, char(0xFF)));
    pseudo += char(0);
    pseudo += char(17);
    wr16(pseudo, udpLen);
    quint16 ucs = checksum(pseudo + udp);
    // A computed zero is sent as 0xFFFF, because a zero UDP checksum means that none was computed.
    if (ucs == 0) ucs = 0xFFFF;
    udp[6] = char(ucs >> 8);
    udp[7] = char(ucs & 0xFF);

    QByteArray ip;
    // Version 4 with a five-word header and no options.
    ip += char(0x45);
    ip += char(0);
    wr16(ip, quint16(20 + udp.size()));
    wr16(ip, 0);        // id
    wr16(ip, 0);        // flags, fragment
    ip += char(64);     // ttl
    ip += char(17);     // UDP
    wr16(ip, 0);        // checksum, below
    ip += QByteArray(4, '\0');
    ip += QByteArray(4, char(0xFF));
    // Computed while the checksum field is still zero, then written into header bytes 10 and 11.
    const quint16 ics = checksum(ip);
    ip[10] = char(ics >> 8);
    ip[11] = char(ics & 0xFF);
    const QByteArray frame = ip + udp;

    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = ifindex;
    // The link-layer destination is the all-ones broadcast address.
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    // Counts as sent only when the whole frame went out in one call.
    return ::sendto(rawFd_, frame.constData(), size_t(frame.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == frame.size();
}

void NetBoot::sendBootpRequest() {
    if (state_ != State::Bootp) {
        bootpTimer_.stop();
        return;
    }
    // Checked before counting, so bootpTries requests go out in all, and the failure comes on the
    // timer tick after the last one.
    if (bootpSent_ >= opt_.bootpTries) {
        bootpTimer_.stop();
        fail(QStringLiteral("no BOOTP reply after %1 requests").arg(bootpSent_));
        return;
    }
    ++bootpSent_;
    QByteArray p(kBootpSize, '\0');
    p[0] = 1;  // request
    p[1] = 1;  // Ethernet
    p[2] = 6;
    p[3] = 0;
    for (int i = 0; i < 4; ++i) p[kOffXid + i] = char(xid_ >> (24 - 8 * i));
    // Seconds since the trigger, 16 bits, big-endian.
    const qint64 secs = (QDateTime::currentMSecsSinceEpoch() - loaderStartMs_) / 1000;
    p[kOffSecs] = char((secs >> 8) & 0xFF);
    p[kOffSecs + 1] = char(secs & 0xFF);
    p[kOffFlags] = 0;
    p[kOffFlags + 1] = 0;
    // The MAC is the client hardware address, and a reply must echo it to be taken.
    p.replace(kOffChaddr, 6, mac_);
    // The tag goes at the start of the server-name field.
    p.replace(kOffSname, 4, opt_.tag);
    // Five bytes at the start of the vendor area; the rest of the 300-byte packet stays zero.
    const char cookie[] = {char(99), char(130), char(83), char(99), char(0xFF)};
    p.replace(kOffVend, 5, QByteArray(cookie, 5));

    int sent = 0;
    for (const QNetworkInterface& itf : QNetworkInterface::allInterfaces()) {
        const auto f = itf.flags();
        // When an interface name is set, only that interface is used, whatever its flags;
        // otherwise every interface that is up, not loopback and able to broadcast.
        if (!opt_.iface.isEmpty() ? itf.name() != opt_.iface
                                  : (!f.testFlag(QNetworkInterface::IsUp) || f.testFlag(QNetworkInterface::IsLoopBack) ||
                                     !f.testFlag(QNetworkInterface::CanBroadcast)))
            continue;
        if (sendRaw(itf.index(), p)) {
            ++sent;
            trace(QStringLiteral("BOOTP request %1 on %2").arg(bootpSent_).arg(itf.name()));
        } else {
            trace(QStringLiteral("BOOTP request on %1: %2").arg(itf.name(), QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    // Not a failure: the timer keeps repeating the request until the tries run out.
    if (sent == 0) trace(QStringLiteral("no interface to broadcast on"));
}

void NetBoot::onBootpReply() {
    while (bootp_.hasPendingDatagrams()) {
        const QNetworkDatagram dg = bootp_.receiveDatagram();
        const QByteArray b = dg.data();
        trace(QStringLiteral("BOOTP port: %1 bytes from %2:%3")
                  .arg(b.size())
                  .arg(dg.senderAddress().toString())
                  .arg(dg.senderPort()));
        // A reply must reach at least the vendor area to hold the fields read below.
        if (state_ != State::Bootp || b.size() < kOffVend) continue;
        quint32 xid = 0;
        for (int i = 0; i < 4; ++i) xid = (xid << 8) | quint8(b[kOffXid + i]);
        // Op 2 marks a reply; it must also carry this run's xid and this module's MAC.
        if (b[0] != 2 || xid != xid_ || b.mid(kOffChaddr, 6) != mac_) continue;
        auto addr = [&](int at) {
            quint32 v = 0;
            for (int i = 0; i < 4; ++i) v = (v << 8) | quint8(b[at + i]);
            return QHostAddress(v);
        };
        // The 128-byte boot file field is cut at its first NUL; an empty name falls back to
        // firmware.bin.
        QByteArray file = b.mid(kOffFile, 128);
        const qsizetype nul = file.indexOf('\0');
        if (nul >= 0) file.truncate(nul);
        bootpTimer_.stop();
        const QHostAddress yi = addr(kOffYi), si = addr(kOffSi);
        print_(QStringLiteral("netboot bootp yiaddr=%1 siaddr=%2").arg(yi.toString(), si.toString()));
        // startTftp leaves the Bootp state, so further replies in this loop are skipped.
        startTftp(yi, si, file.isEmpty() ? QByteArray("firmware.bin") : file);
    }
}

void NetBoot::startTftp(const QHostAddress& yiaddr, const QHostAddress& siaddr, const QByteArray& bootFile) {
    state_ = State::Tftp;
    // Closes the socket left open by an earlier finish.
    tftp_.close();
    // The loader takes the address it was given; it must be this module's.
    if (!tftp_.bind(yiaddr, 0)) {
        fail(QStringLiteral("cannot use the given address %1: %2").arg(yiaddr.toString(), tftp_.errorString()));
        return;
    }
    server_ = siaddr;
    serverTid_ = 0;
    bootFile_ = bootFile;
    // 512 until an OACK sets another size.
    blockSize_ = 512;
    received_ = 0;
    data_.clear();
    dropped_.clear();
    tftpRetries_ = 0;
    sendRrq();
    tftpTimer_.start();
}

void NetBoot::sendRrq() {
    QByteArray rrq;
    wr16(rrq, kRrq);
    // Read request: opcode, file name and mode, each string NUL-terminated, plus the blksize
    // option only when one was asked for. It goes to the fixed TFTP port, while the data come from
    // another port that is learned as serverTid_.
    rrq += bootFile_ + '\0' + "octet" + '\0';
    if (opt_.blockSize > 0) rrq += QByteArray("blksize") + '\0' + QByteArray::number(opt_.blockSize) + '\0';
    tftp_.writeDatagram(rrq, server_, opt_.tftpPort);
}

void NetBoot::sendAck(quint16 block) {
    QByteArray ack;
    wr16(ack, kAck);
    wr16(ack, block);
    tftp_.writeDatagram(ack, server_, serverTid_);
}

void NetBoot::onTftpData() {
    while (tftp_.hasPendingDatagrams()) {
        const QNetworkDatagram dg = tftp_.receiveDatagram();
        const QByteArray b = dg.data();
        if (b.size() < 4) continue;
        const quint16 from = quint16(dg.senderPort());
        if (state_ != State::Tftp) {
            // Done: the server did not hear our last ACK and sends the last
            // block again.
            if (received_ > 0 && from == serverTid_ && rd16(b, 0) == kData && rd16(b, 2) == quint16(received_ & 0xFFFF))
                sendAck(rd16(b, 2));
            continue;
        }
        // The sender is compared with siaddr as a plain IPv4 address.
        if (QHostAddress(dg.senderAddress().toIPv4Address()) != server_) continue;
        // The first packet from the server fixes its transfer ID. Packets from any other port get
        // error 5 and leave the transfer alone.
        if (serverTid_ == 0) serverTid_ = from;
        if (from != serverTid_) {
            QByteArray e;
            wr16(e, kError);
            wr16(e, 5);
            e += "Unknown transfer ID";
            e += '\0';
            tftp_.writeDatagram(e, dg.senderAddress(), from);
            continue;
        }
        const quint16 op = rd16(b, 0);
        if (op == kError) {
            fail(QStringLiteral("TFTP error %1 %2").arg(rd16(b, 2)).arg(QString::fromLatin1(b.mid(4)).remove(QChar(0))));
            return;
        }
        if (op == kOack) {
            // An OACK counts only before the first data block: its blksize replaces 512, and ACK 0
            // asks for block 1.
            if (received_ != 0) continue;
            const QList<QByteArray> parts = b.mid(2).split('\0');
            for (int i = 0; i + 1 < parts.size(); i += 2)
                if (parts[i].toLower() == "blksize") blockSize_ = parts[i + 1].toInt();
            tftpRetries_ = 0;
            sendAck(0);
            continue;
        }
        if (op != kData) continue;
        const quint16 block = rd16(b, 2);
        const quint64 expected = received_ + 1;
        // received_ is 64-bit, but block numbers on the wire are 16 bits, so they are compared
        // modulo 65536: after block 65535 the next expected block is 65536, sent as 0.
        if (block != quint16(expected & 0xFFFF)) {
            // A repeat of what we already have: our ACK was lost.
            if (received_ > 0 && block == quint16(received_ & 0xFFFF)) sendAck(block);
            continue;
        }
        // Fault injection: the first arrival of every Nth block is ignored, e.g. with N = 3,
        // blocks 3, 6 and 9 once each. dropped_ remembers them, so the repeat is taken.
        if (opt_.faultDrop > 0 && expected % quint64(opt_.faultDrop) == 0 && !dropped_.contains(expected)) {
            dropped_.insert(expected);
            trace(QStringLiteral("dropping data block %1").arg(expected));
            continue;
        }
        const QByteArray payload = b.mid(4);
        data_ += payload;
        received_ = expected;
        tftpRetries_ = 0;
        sendAck(block);
        // Restarts the two-second wait for the next block.
        tftpTimer_.start();
        // A block shorter than the block size ends the file; a file of an exact multiple of the
        // block size ends with an empty block.
        if (payload.size() < blockSize_) {
            finish();
            return;
        }
    }
}

void NetBoot::onTftpTimeout() {
    if (state_ != State::Tftp) {
        tftpTimer_.stop();
        return;
    }
    // The sixth timeout with no block or OACK in between fails; taking either resets the count.
    if (++tftpRetries_ > 5) {
        fail(QStringLiteral("TFTP: no data"));
        return;
    }
    // Until the server has answered, the request itself is repeated. After that the last ACK is
    // sent again, which is ACK 0 after an OACK with no data yet.
    if (serverTid_ == 0)
        sendRrq();
    else
        sendAck(quint16(received_ & 0xFFFF));
}

void NetBoot::fail(const QString& why) {
    bootpTimer_.stop();
    tftpTimer_.stop();
    // The TFTP socket is closed here, unlike after finish. state_ goes back to Running, so a new
    // trigger is accepted.
    tftp_.close();
    state_ = State::Running;
    print_(QStringLiteral("netboot failed: %1").arg(why));
}

void NetBoot::finish() {
    tftpTimer_.stop();
    // The socket stays open until the next upgrade, to answer a repeated last block.
    state_ = State::Running;
    if (!opt_.firmwareOut.isEmpty()) {
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves any earlier file in place.
        QSaveFile out(opt_.firmwareOut);
        if (!out.open(QIODevice::WriteOnly) || out.write(data_) != data_.size() || !out.commit()) {
            print_(QStringLiteral("netboot failed: cannot write %1").arg(opt_.firmwareOut));
            // state_ is already Running, so the next trigger can start over after a failed write.
            return;
        }
    }
    print_(QStringLiteral("netboot done %1").arg(data_.size()));
}

}  // namespace kvtio::sim
