// The Modbus RTU link over a serial port on a pseudo-terminal pair: the test
// plays the module on the master side.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LinkTestUtil.h"
#include "PtyPair.h"
#include "modbus/Crc.h"
#include "modbus/RtuLink.h"
#include "transport/SerialTransport.h"

using namespace kvtio;
using kvtio::test::LogEntries;
using kvtio::test::LogEntry;
using kvtio::test::PtyPair;
using kvtio::test::WaitUntil;

namespace {

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}
QByteArray withCrc(const char* h) {
    return AppendCrc16(hex(h));
}

class RtuLinkPty : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pty.isOpen()) GTEST_SKIP() << "no pseudo terminal: " << pty.error().toStdString();
        port->CreatLogCtrl(&pane);
        link.OnReply = [this](const TrModbusRtuRcv& r) { replies.append(r); };
        link.OnTraffic = [this](const TTrafficEvent& e) { traffic.append(e); };
    }

    bool open(quint32 baud = 9600) {
        return port->open(pty.slavePath(), baud, TParity::None, TByteSize::_8, TStopBits::_1);
    }
    // Writes bytes as the module and waits until the link has handled the
    // burst they form (it ends at the next pause); returns its size.
    qsizetype writeBurst(const QByteArray& bytes) {
        QSignalSpy spy(&link, &TRtuLink::burstEnded);
        EXPECT_TRUE(pty.writeMaster(bytes));
        if (!spy.wait(5000)) return -1;
        return spy.takeFirst().at(0).value<qsizetype>();
    }
    QList<LogEntry> entriesFrom(int first) const { return LogEntries(pane).mid(first); }
    int entryCount() const { return int(LogEntries(pane).size()); }

    PtyPair pty;
    MemoryLogPane pane;
    TSerialTransport* port = new TSerialTransport;
    TRtuLink link{port, SerialLineRules};
    QList<TrModbusRtuRcv> replies;
    QList<TTrafficEvent> traffic;
};

}  // namespace

TEST_F(RtuLinkPty, ModbusReplyIsLoggedOnceAndRaised) {
    ASSERT_TRUE(open());
    const int first = entryCount();
    const QByteArray frame = withCrc("0103020 00A");
    EXPECT_EQ(writeBurst(frame), frame.size());
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].DevId, 1);
    EXPECT_EQ(replies[0].FunCode, 3);
    EXPECT_EQ(replies[0].Len, 2);
    EXPECT_EQ(replies[0].Value, hex("000A"));
    EXPECT_EQ(replies[0].Frame, frame);
    const auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, RtuFrameHex(frame));
    EXPECT_TRUE(e[0].msg.endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Rx <-][") + pty.slavePath() + QStringLiteral("][")));
    EXPECT_EQ(e[0].style.rgb, 0x008000u);
    ASSERT_EQ(traffic.size(), 1);
    EXPECT_EQ(traffic[0].kind, TTrafficEvent::Received);
    EXPECT_EQ(traffic[0].bytes, frame);
}

TEST_F(RtuLinkPty, BurstsShorterThanAFrameLeaveNoTrace) {
    ASSERT_TRUE(open());
    for (const char* bytes : {"01030200", "FF", "0000"}) {
        SCOPED_TRACE(bytes);
        const int first = entryCount();
        EXPECT_EQ(writeBurst(hex(bytes)), hex(bytes).size());
        EXPECT_TRUE(entriesFrom(first).isEmpty());
        EXPECT_TRUE(replies.isEmpty());
        EXPECT_TRUE(traffic.isEmpty());
        EXPECT_TRUE(link.framer().pending().isEmpty());
    }
}

TEST_F(RtuLinkPty, FrameInTwoPiecesAndTwoFramesTogetherArrive) {
    ASSERT_TRUE(open());
    // A long pause so that a slow test machine cannot end the burst between the
    // two pieces; the frame must be handed on with its last byte, not at the pause.
    port->setGapMs(2000);
    QSignalSpy bursts(&link, &TRtuLink::burstEnded);
    QByteArray reply = hex("010320");
    for (int i = 0; i < 32; ++i) reply.append(char(0x40 + i));
    reply = AppendCrc16(reply);

    ASSERT_TRUE(pty.writeMaster(reply.left(11)));
    ASSERT_TRUE(WaitUntil([&] { return link.framer().pending().size() == 11; }));
    EXPECT_TRUE(replies.isEmpty());
    ASSERT_TRUE(pty.writeMaster(reply.mid(11)));
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(bursts.count(), 0);
    EXPECT_EQ(replies[0].Len, 32);
    EXPECT_EQ(replies[0].Value, reply.mid(3, 32));
    EXPECT_FALSE(replies[0].MoreInBurst);

    const QByteArray echo = withCrc("011010880010");
    const QByteArray exc = hex("018302C0F1");
    ASSERT_TRUE(pty.writeMaster(echo + exc));
    ASSERT_TRUE(WaitUntil([&] { return replies.size() == 3; }));
    EXPECT_EQ(replies[1].FunCode, 16);
    EXPECT_EQ(replies[1].Value, hex("880010"));
    EXPECT_TRUE(replies[1].MoreInBurst);  // the exception came in the same read
    EXPECT_EQ(replies[2].FunCode, 0x83);
    EXPECT_TRUE(replies[2].Value.isEmpty());
    EXPECT_EQ(replies[2].Len, 0);
    EXPECT_FALSE(replies[2].MoreInBurst);

    // Each frame has exactly one Rx line, and nothing was dropped.
    int rx = 0;
    for (const LogEntry& e : LogEntries(pane))
        if (e.head.startsWith(QStringLiteral(">[Rx <-]"))) {
            ++rx;
            EXPECT_EQ(e.style.rgb, 0x008000u);
        }
    EXPECT_EQ(rx, 3);
}

TEST_F(RtuLinkPty, DroppedBytesAreLoggedAtThePause) {
    ASSERT_TRUE(open());
    const QByteArray good = withCrc("0103020 00A");
    const QByteArray echo = withCrc("011010880010");
    QByteArray bad = good;
    bad[4] = char(bad[4] ^ 0x10);
    const struct {
        const char* what;
        QByteArray bytes;
        QByteArray frame;    // the reply that must come through, if any
        QByteArray dropped;  // the bytes of the "other" line
    } cases[] = {
        {"noise before a reply", hex("FF") + good, good, hex("FF")},
        {"noise that looks like the head of a long reply", hex("00") + echo, echo, hex("00")},
        {"a reply with a bad CRC", bad, QByteArray(), bad},
        {"a bad reply then a good one", bad + good, good, bad},
        {"a reply cut short", good.left(6), QByteArray(), good.left(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replies.clear();
        traffic.clear();
        const int first = entryCount();
        EXPECT_EQ(writeBurst(c.bytes), c.bytes.size());
        if (c.frame.isEmpty()) {
            EXPECT_TRUE(replies.isEmpty());
        } else {
            ASSERT_EQ(replies.size(), 1);
            EXPECT_EQ(replies[0].FunCode, uint8_t(c.frame[1]));
            EXPECT_EQ(replies[0].Value, c.frame.mid(3, c.frame.size() - 5));
        }
        const auto e = entriesFrom(first);
        ASSERT_EQ(e.size(), c.frame.isEmpty() ? 1 : 2);
        if (!c.frame.isEmpty()) {
            EXPECT_EQ(e[0].msg, RtuFrameHex(c.frame));
        }
        EXPECT_EQ(e.last().msg, RtuFrameHex(c.dropped));
        EXPECT_TRUE(e.last().head.startsWith(QStringLiteral(">[Rx <-]")));
        EXPECT_TRUE(e.last().style.bold);
        EXPECT_FALSE(e.last().style.hasColor);
        ASSERT_FALSE(traffic.isEmpty());
        EXPECT_EQ(traffic.last().kind, TTrafficEvent::Other);
        EXPECT_EQ(traffic.last().bytes, c.dropped);
    }
}

TEST_F(RtuLinkPty, EndlessNoiseIsLoggedInBoundedPieces) {
    ASSERT_TRUE(open());
    port->setGapMs(1000);  // the noise must not pause, even on a slow machine
    QSignalSpy bursts(&link, &TRtuLink::burstEnded);
    const int first = entryCount();
    // Ten pieces of noise; each ends with two bytes that could start a frame, so
    // the link shows when it has taken the piece.
    QByteArray noise;
    for (int i = 0; i < 10; ++i) {
        QByteArray piece(300, '\0');
        piece[299] = char(1 + i % 2);
        noise += piece;
        ASSERT_TRUE(pty.writeMaster(piece));
        ASSERT_TRUE(WaitUntil([&] { return link.framer().pending() == piece.right(2); }));
    }
    // Bursts of 1024 bytes or more were ended before the line paused.
    EXPECT_EQ(bursts.count(), 2);
    ASSERT_TRUE(bursts.wait(5000));
    qsizetype total = 0;
    for (const QVariantList& b : bursts) {
        EXPECT_LE(b.at(0).value<qsizetype>(), 1024 + 300);
        total += b.at(0).value<qsizetype>();
    }
    EXPECT_EQ(total, noise.size());
    QString logged;
    for (const LogEntry& e : entriesFrom(first)) {
        EXPECT_TRUE(e.head.startsWith(QStringLiteral(">[Rx <-]")));
        logged += e.msg;
    }
    EXPECT_EQ(logged, RtuFrameHex(noise));
    EXPECT_TRUE(replies.isEmpty());
}

TEST_F(RtuLinkPty, SendsRequestsWithTheirCrcAndRawBytesAsTheyAre) {
    ASSERT_TRUE(open());
    EXPECT_EQ(link.baudRate(), 9600u);
    int first = entryCount();
    ASSERT_TRUE(link.send(hex("010300000001")));
    EXPECT_EQ(pty.readMaster(8, 5000), hex("010300000001840A"));
    auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, QStringLiteral("01 03 00 00 00 01 84 0A "));
    EXPECT_TRUE(e[0].head.startsWith(QStringLiteral(">[Tx ->][") + pty.slavePath() + QStringLiteral("][")));
    EXPECT_EQ(e[0].style.rgb, 0x0000FFu);
    ASSERT_EQ(traffic.size(), 1);
    EXPECT_EQ(traffic[0].kind, TTrafficEvent::Sent);
    EXPECT_EQ(traffic[0].bytes, hex("010300000001840A"));

    // The raw-send tool: the bytes as they are (a lone last digit gave a zero byte).
    ASSERT_TRUE(link.sendRaw(*ParseRawHex(QStringLiteral("0103000000A"))));
    EXPECT_EQ(pty.readMaster(6, 5000), hex("010300000000"));

    // Nothing to send: refused and logged, nothing reported as sent.
    first = entryCount();
    traffic.clear();
    EXPECT_FALSE(link.send(QByteArray()));
    EXPECT_FALSE(link.sendRaw(QByteArray()));
    e = entriesFrom(first);
    ASSERT_EQ(e.size(), 2);
    for (const LogEntry& l : e) EXPECT_EQ(l.msg, QStringLiteral("Send failure !"));
    EXPECT_TRUE(traffic.isEmpty());
    EXPECT_TRUE(pty.readMasterNow().isEmpty());

    // A closed port sends nothing.
    link.close();
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.send(hex("010300000001")));
    EXPECT_EQ(LogEntries(pane).last().msg, QStringLiteral("Send failure !"));
}

TEST_F(RtuLinkPty, DiscardedInputIsLoggedAndNeverHandedOn) {
    ASSERT_TRUE(open());
    port->setGapMs(2000);
    // The late reply of an earlier request, half of it in.
    const QByteArray late = withCrc("0103020001");
    ASSERT_TRUE(pty.writeMaster(late.left(4)));
    ASSERT_TRUE(WaitUntil([&] { return link.framer().pending().size() == 4; }));
    const int first = entryCount();
    link.discardInput();
    EXPECT_TRUE(link.framer().pending().isEmpty());
    auto e = entriesFrom(first);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].msg, RtuFrameHex(late.left(4)));
    ASSERT_EQ(traffic.size(), 1);
    EXPECT_EQ(traffic[0].kind, TTrafficEvent::Other);
    // Its rest is no reply either; the next whole reply is.
    const QByteArray next = withCrc("0103020002");
    ASSERT_TRUE(pty.writeMaster(late.mid(4) + next));
    ASSERT_TRUE(WaitUntil([&] { return !replies.isEmpty(); }));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].Frame, next);
    // Nothing waiting: nothing logged.
    const int before = entryCount();
    link.discardInput();
    EXPECT_EQ(entryCount(), before);
}

TEST_F(RtuLinkPty, AReopenOrALostPortForgetsHalfAReply) {
    ASSERT_TRUE(open());
    port->setGapMs(2000);
    const QByteArray reply = withCrc("0103020001");
    ASSERT_TRUE(pty.writeMaster(reply.left(4)));
    ASSERT_TRUE(WaitUntil([&] { return link.framer().pending().size() == 4; }));
    ASSERT_TRUE(open());
    EXPECT_TRUE(link.framer().pending().isEmpty());
    ASSERT_TRUE(pty.writeMaster(reply.mid(4)));
    EXPECT_FALSE(WaitUntil([&] { return !replies.isEmpty(); }, 300));
    link.discardInput();

    ASSERT_TRUE(pty.writeMaster(reply.left(4)));
    ASSERT_TRUE(WaitUntil([&] { return link.framer().pending().size() == 4; }));
    pty.closeMaster();
    ASSERT_TRUE(WaitUntil([&] { return !link.isOpen(); }));
    EXPECT_TRUE(link.framer().pending().isEmpty());
    EXPECT_TRUE(replies.isEmpty());
}

TEST_F(RtuLinkPty, ReplyHandlerMayWaitInsideTheEventLoop) {
    // The master pauses after each reply with the event loop running; frames
    // arriving meanwhile are handed on in order, none twice.
    ASSERT_TRUE(open());
    const QByteArray a = withCrc("01030200 01");
    const QByteArray b = withCrc("01030200 02");
    const QByteArray c = withCrc("01030200 03");
    QList<int> order;
    bool wrote = false;
    link.OnReply = [&](const TrModbusRtuRcv& r) {
        order.append(uint8_t(r.Value.at(1)));
        if (!wrote) {
            wrote = true;
            pty.writeMaster(c);
            WaitUntil([&] { return order.size() == 3; }, 2000);
        }
    };
    ASSERT_TRUE(pty.writeMaster(a + b));
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, QList<int>({1, 2, 3}));
}

TEST_F(RtuLinkPty, LinkMayBeDestroyedInsideItsHandler) {
    auto* ownPort = new TSerialTransport;
    auto* own = new TRtuLink(ownPort, SerialLineRules);
    ownPort->CreatLogCtrl(&pane);
    ASSERT_TRUE(ownPort->open(pty.slavePath()));
    int calls = 0;
    own->OnReply = [&](const TrModbusRtuRcv&) {
        ++calls;
        delete own;
    };
    ASSERT_TRUE(pty.writeMaster(withCrc("0103020001") + withCrc("0103020002")));
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
    EXPECT_FALSE(WaitUntil([&] { return calls > 1; }, 200));
}
