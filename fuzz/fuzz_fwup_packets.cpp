// What the network upgrade server takes from the network: BOOTP datagrams on
// its port 67, TFTP requests on 69, and whatever a peer sends to a running
// transfer.
//
// The whole input is one datagram for the packet parsers. Then it drives a read
// transfer of a small stream: each step takes a choice byte (a datagram of the
// following length from the peer or from a stranger, or a time-out). A transfer
// must never deliver more than the stream, never finish twice, and once
// finished stay so.

#include <netinet/in.h>

#include <QBuffer>
#include <QByteArray>

#include "FuzzSupport.h"
#include "upgrade/BootpPacket.h"
#include "upgrade/TftpPacket.h"
#include "upgrade/TftpTransfer.h"

using namespace kvtio;
using kvtio::fuzz::InputReader;

namespace {

class OwnedBuffer : public QBuffer {
public:
    explicit OwnedBuffer(QByteArray b) : bytes_(std::move(b)) {
        setBuffer(&bytes_);
        open(QIODevice::ReadOnly);
    }

private:
    QByteArray bytes_;
};

void parsers(const QByteArray& d) {
    const bool request = IsBootpRequest(d);
    const auto packet = TBootpPacket::fromBytes(d);
    KVTIO_FUZZ_CHECK(packet.has_value() == (d.size() == BootpPacketSize));
    if (request) KVTIO_FUZZ_CHECK(packet && packet->ucOp == 1);
    if (packet) {
        KVTIO_FUZZ_CHECK(packet->toBytes() == d);
        const auto reply = BuildBootpReply(*packet, QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.1"));
        KVTIO_FUZZ_CHECK(reply && reply->ucOp == 2);
        KVTIO_FUZZ_CHECK(reply->toBytes().mid(24) == d.mid(24));
        KVTIO_FUZZ_CHECK(BootpClientMac(*packet).size() == 12);
    }

    if (const auto r = ParseTftpRequest(d)) {
        KVTIO_FUZZ_CHECK(r->Opcode == tfRrq || r->Opcode == tfWrq);
        KVTIO_FUZZ_CHECK(!r->FileName.isEmpty() && !r->Mode.isEmpty());
        for (bool octet : {true, false}) {
            const TTftpNegotiation n = NegotiateTftpOptions(r->Options, d.size(), octet);
            KVTIO_FUZZ_CHECK(n.BlockSize >= TftpMinBlockSize && n.BlockSize <= TftpMaxBlockSize);
            KVTIO_FUZZ_CHECK(n.WindowSize >= 1 && n.WindowSize <= TftpMaxWindowSize);
            KVTIO_FUZZ_CHECK(n.TimeoutS >= 0 && n.TimeoutS <= 255);
            KVTIO_FUZZ_CHECK(n.Oack.size() <= r->Options.size());
        }
        // What we build parses back the same.
        const auto again = ParseTftpRequest(BuildTftpRequest(r->Opcode, r->FileName, r->Mode, r->Options));
        KVTIO_FUZZ_CHECK(again && again->Options == r->Options);
    }
    if (const auto ack = ParseTftpAck(d)) KVTIO_FUZZ_CHECK(BuildTftpAck(*ack) == d.left(4));
    ParseTftpError(d);
}

void transfer(InputReader& in) {
    const int size = in.u16() % 3000;
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char(i * 7);
    TTftpTransferConfig cfg;
    cfg.BlockSize = 8 + in.byte() % 64;
    cfg.WindowSize = 1 + in.byte() % 8;
    cfg.MaxRetries = in.byte() % 4;
    cfg.Netascii = in.byte() & 1;
    if (in.byte() & 1) cfg.Oack = {{"blksize", QByteArray::number(cfg.BlockSize)}};
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(0x0A000002);
    peer.sin_port = htons(2000);
    sockaddr_in stranger = peer;
    stranger.sin_port = htons(2001);
    // No socket: the transfer runs its logic and sends nothing.
    TTftpTransfer t(-1, peer, std::make_unique<OwnedBuffer>(data), cfg);
    TTftpTransfer::Clock now = 0;
    t.start(now);
    bool wasFinished = false;
    for (int step = 0; step < 400 && !in.empty(); ++step) {
        const uint8_t c = in.byte();
        now += 10;
        switch (c % 4) {
            case 0: t.onTimeout(now); break;
            case 1: t.onDatagram(in.bytes(c / 4 % 16), stranger, now); break;
            default: t.onDatagram(in.bytes(c / 4 % 16), peer, now); break;
        }
        if (wasFinished) KVTIO_FUZZ_CHECK(t.finished());
        wasFinished = t.finished();
        // At most one retransmission of the window per time-out or repeated ACK.
        const uint64_t maxBlocks = (uint64_t(size) * 2 / uint64_t(cfg.BlockSize) + 2) * uint64_t(step + 2) *
                                   uint64_t(cfg.WindowSize);
        KVTIO_FUZZ_CHECK(t.blocksSent() <= maxBlocks);
    }
    if (t.finished() && t.succeeded()) KVTIO_FUZZ_CHECK(t.failure().isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray whole(reinterpret_cast<const char*>(data), qsizetype(size));
    parsers(whole);
    InputReader in(data, size);
    transfer(in);
    return 0;
}
