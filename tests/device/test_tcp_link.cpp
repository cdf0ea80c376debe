/*
 * Drives a TRtuLink over a TTcpTransport against a QTcpServer on the loopback address, with the
 * test playing the module through the accepted socket. The fixture listens on a free port, hands a
 * fresh transport to the link with TcpLineRules, and collects every parsed reply and every
 * disconnect through the link's callbacks. connectLink must run before write or peer is used,
 * because peer is only set once the link reports open and the server has a connection queued. The
 * tests check the bytes on the wire, how received bytes are cut into frames, the lines in the
 * memory log pane, and how a TDeviceSession's queue behaves when the connection drops or the
 * module answers with garbage.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "FakeCarrier.h"
#include "WaitUntil.h"
#include "device/DeviceSession.h"
#include "log/MemoryLogPane.h"
#include "modbus/Crc.h"
#include "modbus/RtuLink.h"
#include "transport/TcpTransport.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::test::WaitUntil;
using kvtio::test::WarningsIn;

namespace {

// Lets expected frames be written as hex text.
QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A module's server port on 127.0.0.1 that the test writes through.
class TcpLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, read back later through serverPort(), so runs
        // never clash on a fixed port.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The fixture does not keep this pointer; tests reach the transport again through
        // link->transport().
        auto* tcp = new TTcpTransport;
        tcp->setLog(&log);
        link = std::make_unique<TRtuLink>(tcp, TcpLineRules);
        // These callbacks only change replies and disconnects while events are processed, which is
        // why every check on them sits inside WaitUntil.
        link->OnReply = [this](const TrModbusRtuRcv& r) { replies.append(r); };
        link->OnDisconnected = [this] { ++disconnects; };
    }
    void TearDown() override {
        // replies and disconnects are declared after link, so they would be destroyed before it;
        // resetting here ends the link first, while its callbacks can still reach live members.
        link.reset();
    }
    bool connectLink() {
        link->connectTo(QStringLiteral("127.0.0.1"), server.serverPort());
        // Both ends must be ready: the link open on its side and the accepted connection queued on
        // the server; a timeout returns false and leaves peer null.
        if (!WaitUntil([&] { return link->isOpen() && server.hasPendingConnections(); })) return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
    void write(const QByteArray& bytes) {
        // flush pushes the bytes onto the socket at once, so they do not wait for the peer's own
        // write notification.
        peer->write(bytes);
        peer->flush();
    }
    QStringList lines() const { return pane.lines(); }
    int linesContaining(const QString& text) const { return int(lines().filter(text).size()); }

    // pane is declared before log because log is built with its address.
    MemoryLogPane pane;
    TRichEditCtrl log{&pane};
    QTcpServer server;
    // Set by connectLink; nextPendingConnection hands out a socket parented to the server.
    QTcpSocket* peer = nullptr;
    std::unique_ptr<TRtuLink> link;
    QList<TrModbusRtuRcv> replies;
    int disconnects = 0;
};

}  // namespace

TEST_F(TcpLinkTest, ConnectsSendsWithCrcAndLogs) {
    ASSERT_TRUE(connectLink());
    EXPECT_EQ(lines().filter(QStringLiteral("已连接:127.0.0.1")).size(), 1);
    // send appends the CRC, so the 6 request bytes leave as 8, ending in 84 0A.
    ASSERT_TRUE(link->send(H("010300000001")));
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesAvailable() >= 8; }));
    EXPECT_EQ(peer->readAll(), H("010300000001840A"));
    // The sent frame is logged once as spaced upper-case hex, CRC included, with a trailing space.
    EXPECT_EQ(linesContaining(QStringLiteral("01 03 00 00 00 01 84 0A ")), 1);
    ASSERT_TRUE(link->sendRaw(*ParseRawHex(QStringLiteral("0103000"))));  // a lone last digit gives a zero byte
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesAvailable() >= 4; }));
    // Unlike send, sendRaw adds no CRC: exactly the 4 parsed bytes arrive.
    EXPECT_EQ(peer->readAll(), H("01030000"));
}

TEST_F(TcpLinkTest, FramesAreCutByTheirModbusLength) {
    ASSERT_TRUE(connectLink());
    // a is 01 03, count 2, two data bytes and CRC: 7 bytes; b is a function 5 reply with no count
    // byte, so its length must come from the function code alone.
    const QByteArray a = AppendCrc16(H("0103020123"));
    const QByteArray b = AppendCrc16(H("01050002FF00"));
    // One reply in two pieces, then two replies in one piece.
    write(a.left(4));
    // Waiting until the first 4 bytes have left makes the link see the reply in two reads, with
    // only 01 03 02 01 in the first.
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesToWrite() == 0; }));
    write(a.mid(4));
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0].FunCode, 3);
    // Value keeps the data bytes after the count byte, not the header or the CRC.
    EXPECT_EQ(replies[0].Value, H("0123"));
    EXPECT_EQ(replies[0].Len, 0);  // the TCP path leaves it 0
    write(a + b);
    // a + b in one write yields two further replies, 3 in all.
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[2].FunCode, 5);
    EXPECT_EQ(replies[2].Value, H("02FF00"));
    // Each frame is one received line, whatever the pieces were.
    EXPECT_EQ(linesContaining(QStringLiteral("01 03 02 01 23 ")), 2);
}

TEST_F(TcpLinkTest, NoiseIsLoggedAndDoesNotHoldBackTheNextReply) {
    // The false start below claims a byte count of 0xFF; the test relies on the 20 ms gap set here
    // to give it up instead of waiting for 255 more bytes that never come.
    link->transport()->setGapMs(20);
    ASSERT_TRUE(connectLink());
    QByteArray bad = AppendCrc16(H("0103020123"));
    // Byte 6 is the last CRC byte of the 7-byte frame, so the data still parses but the CRC check
    // fails.
    bad[6] = char(bad[6] ^ 0x55);
    write(bad);
    // A false start that claims a long reply and never completes.
    write(H("0103FF00"));
    // Noise still leaves a received line in the log even though no reply is passed on.
    ASSERT_TRUE(WaitUntil([&] { return lines().filter(QStringLiteral("[Rx <-]")).size() >= 1; }));
    EXPECT_TRUE(replies.isEmpty());
    write(AppendCrc16(H("0103020456")));
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0].Value, H("0456"));
}

TEST_F(TcpLinkTest, DropsAndErrors) {
    ASSERT_TRUE(connectLink());
    peer->close();
    // The peer closing reaches the link as exactly one OnDisconnected call.
    ASSERT_TRUE(WaitUntil([&] { return disconnects == 1; }));
    EXPECT_FALSE(link->isOpen());
    EXPECT_FALSE(link->send(H("010300000001")));
    EXPECT_EQ(WarningsIn(pane).last(), QStringLiteral("Send failure !"));

    // Nobody listens any more: the error is logged and the socket closed.
    const quint16 port = server.serverPort();
    server.close();
    link->connectTo(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(WaitUntil([&] { return WarningsIn(pane).last().startsWith(QStringLiteral("错误:")); }));
    EXPECT_EQ(WarningsIn(pane).last(), QStringLiteral("错误:10061"));
    EXPECT_FALSE(link->isOpen());
}

TEST_F(TcpLinkTest, ADroppedConnectionEmptiesTheSessionsQueue) {
    // The fixture's own link is not used here; the session builds its own link to the same server.
    link.reset();
    TDeviceSession session(&pane);
    session.context().DelaySendMs = 0;
    // With manual ticks the master's timer does not drive it, so the queue is expected to empty
    // through the dropped connection and not through a time-out.
    session.master()->setManualTicks(true);
    session.setupModel(11, TSensorFlags());
    session.useNetwork();
    session.link()->addNetworkDevice(QStringLiteral("127.0.0.1"), 1);
    ASSERT_TRUE(session.link()->connectTcp(QStringLiteral("127.0.0.1"), server.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections() && session.link()->tcpActive(); }));
    peer = server.nextPendingConnection();
    session.link()->setCurDevId(1);
    ASSERT_TRUE(session.reader()->readAll());
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesAvailable() >= 8; }));
    // The first request that readAll puts on the wire, CRC included.
    EXPECT_EQ(peer->readAll(), AppendCrc16(H("010310880010")));
    // The module answers half of the name and goes away.
    write(H("010320414243"));
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesToWrite() == 0; }));
    peer->close();
    ASSERT_TRUE(WaitUntil([&] { return session.queueSize() == 0; }));
    EXPECT_FALSE(session.link()->tcpActive());
    // The partial answer stores nothing in the device-name row.
    EXPECT_EQ(session.state()->rowValue(QStringLiteral("device-name")), QString());
}

TEST_F(TcpLinkTest, AnyBytesFromTheModuleLeaveTheQueueRunning) {
    link.reset();
    TDeviceSession session(&pane);
    session.context().DelaySendMs = 0;
    // A 15 ms time-out makes each garbage answer end quickly, so five rounds fit in the waits
    // below.
    session.master()->setTimeoutMs(15);
    session.setupModel(13, TSensorFlags::FromLetters(QStringLiteral("V,V")));
    session.useNetwork();
    session.link()->addNetworkDevice(QStringLiteral("127.0.0.1"), 1);
    ASSERT_TRUE(session.link()->connectTcp(QStringLiteral("127.0.0.1"), server.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections() && session.link()->tcpActive(); }));
    peer = server.nextPendingConnection();
    session.link()->setCurDevId(1);
    // The "module" answers every request with noise, a valid frame of some
    // other block, or a well-formed reply cut at a random place.
    auto* rng = QRandomGenerator::global();
    QObject::connect(peer, &QTcpSocket::readyRead, [&] {
        peer->readAll();
        QByteArray out;
        switch (rng->bounded(3)) {
            case 0:
                // Between 1 and 299 random bytes.
                out.resize(rng->bounded(1, 300));
                for (auto& b : out) b = char(rng->bounded(256));
                break;
            case 1:
                out = AppendCrc16(H("0103") + QByteArray(1, char(2 * rng->bounded(1, 20))) +
                                  QByteArray(40, 'x'));
                break;
            default:
                // The full frame is 4 + 31 + 2 = 37 bytes, and bounded(1, 37) keeps 1 to 36 of
                // them, so the reply is never complete.
                out = AppendCrc16(H("01032000") + QByteArray(31, '\x7F')).left(rng->bounded(1, 37));
                break;
        }
        peer->write(out);
    });
    QSignalSpy drained(&session, &TDeviceSession::queueDrained);
    for (int round = 0; round < 5; ++round) {
        // If the link dropped on the garbage, later rounds are skipped rather than failing on a
        // closed link.
        if (!session.link()->tcpActive()) break;
        ASSERT_TRUE(session.reader()->readAll());
        // Each round must drain its queue within 20 s; the round number is printed on failure.
        ASSERT_TRUE(WaitUntil([&] { return session.queueSize() == 0; }, 20000)) << round;
    }
    EXPECT_GE(drained.count(), 1);
}

TEST_F(TcpLinkTest, AnEmptyRequestIsRefusedNotSentAsABareCrc) {
    ASSERT_TRUE(connectLink());
    // An empty request is refused before any CRC is computed or anything is written.
    EXPECT_FALSE(link->send(QByteArray()));
    const QStringList warnings = WarningsIn(pane);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.last(), QStringLiteral("Send failure !"));
    // A request after it arrives alone: nothing of the refused one went out.
    ASSERT_TRUE(link->send(H("010300000001")));
    ASSERT_TRUE(WaitUntil([&] { return peer->bytesAvailable() >= 8; }));
    EXPECT_EQ(peer->readAll(), H("010300000001840A"));
}

TEST_F(TcpLinkTest, ReplyHandlerMayWaitInsideTheEventLoop) {
    // The master pauses after each reply with the event loop running; a frame
    // that arrives meanwhile is handed on after the earlier ones, none twice.
    ASSERT_TRUE(connectLink());
    const QByteArray a = AppendCrc16(H("0103020001"));
    const QByteArray b = AppendCrc16(H("0103020002"));
    const QByteArray c = AppendCrc16(H("0103020003"));
    QList<int> order;
    bool wrote = false;
    // The handler writes c and then spins the event loop until all three replies are in, so b and
    // c must be delivered from inside this nested loop while a's handler is still running.
    link->OnReply = [&](const TrModbusRtuRcv& r) {
        order.append(uint8_t(r.Value.at(1)));
        if (!wrote) {
            wrote = true;
            write(c);
            WaitUntil([&] { return order.size() == 3; }, 1000);
        }
    };
    write(a + b);
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 3; }, 3000));
    // Delivery keeps arrival order, and no frame is handed on twice.
    EXPECT_EQ(order, QList<int>({1, 2, 3}));
}
