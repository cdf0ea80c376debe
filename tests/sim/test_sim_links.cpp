// The simulator's links and injected faults: reply faults over TCP, the pseudo
// terminal (reopening, pacing, garbage) and the UDP search responder on 127.0.0.1.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <functional>
#include <set>

#include "RtuTestLink.h"
#include "SimProcess.h"

using namespace kvtio;
using namespace kvtio::simtest;

namespace {

QByteArray reply(const QByteArray& withoutCrc) {
    // The expected frame with its CRC, in the same hex form as hex(). Comparing strings shows both
    // frames in full when a test fails.
    return hex(AppendCrc16(withoutCrc));
}

// Request k reads k registers of the logic block, so its reply tells which request it answers.
QByteArray numbered(int k) {
    return readRequest(1, 3, 142, k);
}
int replyNumber(const QByteArray& r) {
    // Inverts numbered(): k registers give 5 + 2k bytes, so an 11-byte reply is number 3. Empty or
    // short frames give 0.
    return r.size() >= 5 ? (int(r.size()) - 5) / 2 : 0;
}

// Polls cond every 20 ms. It returns false only if cond is still false when the deadline has
// passed.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

class SimFaults : public testing::Test {
protected:
    void start(QStringList extra) {
        // Port 0 lets the simulator pick a free port. A zero turnaround keeps the timing tests
        // fast unless a test passes its own value in extra.
        QStringList args{"--model", "11", "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms", "0"};
        args += extra;
        ASSERT_TRUE(sim.start(args)) << sim.error().toStdString();
        ASSERT_TRUE(link.connectTo(sim.tcpPort()));
    }
    bool sendAll(int from, int to) {
        QByteArray all;
        for (int k = from; k <= to; ++k) all += AppendCrc16(numbered(k));
        // One write, so the requests reach the simulator back to back rather than one per round
        // trip.
        return link.writeRaw(all);
    }
    test::SimProcess sim;
    TcpRtuLink link;
};

TEST_F(SimFaults, NoReplyToEveryNthRequest) {
    start({"--fault-noreply", "3"});
    ASSERT_TRUE(sendAll(1, 8));
    std::vector<int> answered;
    // With every 3rd request unanswered, 3 and 6 of the 8 get no reply, so only 6 reads are made.
    for (int i = 0; i < 6; ++i) answered.push_back(replyNumber(link.readReply()));
    EXPECT_EQ(answered, (std::vector<int>{1, 2, 4, 5, 7, 8}));
    // Requests for other ids do not count: the 9th request to this id is the next to go unanswered.
    ASSERT_TRUE(link.send(readRequest(2, 3, 142, 1)));
    ASSERT_TRUE(sendAll(9, 10));
    EXPECT_EQ(replyNumber(link.readReply()), 10);
}

TEST_F(SimFaults, BadCrcOnEveryNthReply) {
    start({"--fault-badcrc", "2"});
    ASSERT_TRUE(sendAll(1, 4));
    for (int k = 1; k <= 4; ++k) {
        const QByteArray r = link.readReply();
        ASSERT_EQ(replyNumber(r), k);
        // Period 2 spoils the even replies, so odd-numbered replies pass the CRC check and even
        // ones fail it.
        EXPECT_EQ(FrameCrcValid(r), k % 2 == 1) << k;
        // Only the CRC is spoilt.
        EXPECT_EQ(hex(r.left(r.size() - 2)), hex(AppendCrc16(r.left(r.size() - 2)).left(r.size() - 2)));
    }
}

TEST_F(SimFaults, SplitReplyComesInTwoPieces) {
    start({"--fault-split", "2", "--split-gap-ms", "300"});
    // The first reply comes whole. The second, 16 registers or 37 bytes, is the one split.
    EXPECT_EQ(replyNumber(link.transact(numbered(1))), 1);
    ASSERT_TRUE(link.send(numbered(16)));
    const QByteArray first = link.readSome(3000);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 37);
    // The first piece goes into the buffer so that readReply waits out the 300 ms gap and appends
    // the rest.
    link.buffer() = first;
    const QByteArray whole = link.readReply();
    EXPECT_EQ(whole.size(), 37);
    EXPECT_TRUE(FrameCrcValid(whole));
}

TEST_F(SimFaults, JoinedReplyGoesOutWithTheNextOne) {
    start({"--fault-join", "2", "--turnaround-ms", "200"});
    EXPECT_EQ(replyNumber(link.transact(numbered(1))), 1);
    ASSERT_TRUE(sendAll(2, 3));
    // Unjoined, reply 2 would come alone 200 ms before reply 3.
    QByteArray chunk = link.readSome(3000);
    // Reply 2 has 2 registers and reply 3 has 3, so 9 + 11 = 20 bytes arrive together.
    const int both = (5 + 4) + (5 + 6);
    QDeadlineTimer deadline(1000);
    while (chunk.size() < both && !deadline.hasExpired()) {
        const QByteArray more = link.readSome(int(deadline.remainingTime()));
        if (more.isEmpty()) break;
        chunk += more;
    }
    ASSERT_EQ(chunk.size(), both);
    EXPECT_EQ(replyNumber(chunk.left(9)), 2);
    EXPECT_TRUE(FrameCrcValid(chunk.left(9)));
    EXPECT_EQ(replyNumber(chunk.mid(9)), 3);
    EXPECT_TRUE(FrameCrcValid(chunk.mid(9)));
}

TEST_F(SimFaults, SlowReplyWaitsLonger) {
    start({"--fault-slow", "2", "--slow-ms", "400"});
    EXPECT_EQ(replyNumber(link.transact(numbered(1))), 1);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(replyNumber(link.transact(numbered(2))), 2);
    // The second reply is the slow one, so the round trip takes at least the 400 ms delay.
    EXPECT_GE(t.elapsed(), 400);
}

// A held reply comes as the answer to the next request, whose own reply is
// held in its place; once no request comes for the hold time, the reply still
// held goes out by itself and the replies are in step again.
TEST_F(SimFaults, HeldReplyAndTheRepliesAfterItFollowInTurn) {
    start({"--fault-hold", "2", "--hold-ms", "300"});
    EXPECT_EQ(replyNumber(link.transact(numbered(1))), 1);
    ASSERT_TRUE(link.send(numbered(2)));
    // Reply 2 is being held, so nothing arrives in 150 ms and the buffer stays empty.
    EXPECT_TRUE(link.readReply(150).isEmpty());
    EXPECT_EQ(replyNumber(link.transact(numbered(3))), 2);
    EXPECT_EQ(replyNumber(link.transact(numbered(4))), 3);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(replyNumber(link.readReply(3000)), 4);
    // 250 rather than 300 leaves room for the part of the hold time that passed before the timer
    // started.
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(replyNumber(link.transact(numbered(5))), 5);
}

TEST_F(SimFaults, DropClosesTheConnectionAndTheNextClientIsServed) {
    start({"--fault-drop", "2"});
    EXPECT_EQ(replyNumber(link.transact(numbered(1))), 1);
    ASSERT_TRUE(link.send(numbered(2)));
    // The second request closes the connection, so readSome returns empty and no reply is formed.
    EXPECT_TRUE(link.readReply().isEmpty());
    EXPECT_TRUE(link.socket().state() == QAbstractSocket::UnconnectedState ||
                link.socket().waitForDisconnected(3000));
    TcpRtuLink again;
    ASSERT_TRUE(again.connectTo(sim.tcpPort()));
    // Request 3 is not a multiple of 2, so the new client gets a normal reply.
    EXPECT_EQ(replyNumber(again.transact(numbered(3))), 3);
}

TEST_F(SimFaults, ExceptionForRequestsTouchingAnAddress) {
    start({"--fault-exception", "177", "--fault-exception", "0x00EA"});
    // Addresses 177 and 0x00EA (234) are faulted. 174 + 5 covers 174 to 178 and touches 177, so
    // the read is refused. 178 to 180 and 235 to 236 miss both, so those reads are answered
    // normally.
    EXPECT_EQ(hex(link.transact(readRequest(1, 3, 174, 5))), reply(QByteArray::fromHex("018304")));
    EXPECT_EQ(hex(link.transact(writeSingle(1, 6, 177, 5))), reply(QByteArray::fromHex("018604")));
    EXPECT_EQ(hex(link.transact(readRequest(1, 3, 178, 3))),
              reply(QByteArray::fromHex("010306000100000123")));
    EXPECT_EQ(hex(link.transact(readRequest(1, 3, 235, 2))), reply(QByteArray::fromHex("01030400000000")));
}

TEST_F(SimFaults, SeededFaultsRepeatWithTheSeed) {
    // Runs one simulator with seed 42 and noreply period 3. It collects the request numbers the
    // trace reports as unanswered, then counts the replies that do arrive.
    auto run = [](std::set<int>& faults, int& answered) {
        test::SimProcess sim;
        ASSERT_TRUE(sim.start({"--model", "11", "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms", "0",
                               "--trace", "--seed", "42", "--fault-noreply", "3"}))
            << sim.error().toStdString();
        TcpRtuLink link;
        ASSERT_TRUE(link.connectTo(sim.tcpPort()));
        QByteArray all;
        for (int k = 1; k <= 30; ++k) all += AppendCrc16(numbered(k));
        ASSERT_TRUE(link.writeRaw(all));
        // Every request has been handled once the trace shows the last one.
        ASSERT_TRUE(waitFor([&] { return sim.stderrText().count(QStringLiteral(" rx ")) >= 30; }));
        const QRegularExpression re(QStringLiteral("fault #(\\d+): noreply"));
        for (auto it = re.globalMatch(sim.stderrText()); it.hasNext();)
            faults.insert(it.next().captured(1).toInt());
        answered = 0;
        // Only as many reads as there are expected replies, so none waits out a full time-out for
        // a dropped reply.
        for (int i = 0; i < 30 - int(faults.size()); ++i) answered += link.readReply().isEmpty() ? 0 : 1;
    };
    std::set<int> a, b;
    int answeredA = 0, answeredB = 0;
    run(a, answeredA);
    run(b, answeredB);
    // The same seed gives the same set. The set must not be every 3rd request, so seeding changes
    // which requests are dropped.
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, (std::set<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));
    EXPECT_EQ(answeredA, 30 - int(a.size()));
}

// ---- pseudo terminal ----

TEST(SimPty, ReopeningTheTerminalKeepsItWorking) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "12", "--pty", "--frozen", "--turnaround-ms", "0"}))
        << sim.error().toStdString();
    ASSERT_TRUE(sim.ptyPath().startsWith(QLatin1String("/dev/"))) << sim.ptyPath().toStdString();
    PtyRtuLink link;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(link.open(sim.ptyPath())) << round;
        // Register 177 holds the module id, which is 1 by default, so the reply value is 0001.
        EXPECT_EQ(hex(link.transact(readRequest(1, 3, 177, 1))), reply(QByteArray::fromHex("0103020001")))
            << round;
        link.close();
    }
    EXPECT_TRUE(sim.isRunning());
}

TEST(SimPty, SerialPortOpensClosesAndReopens) {
    // The tool's own serial component: it locks, sets the line and flushes on open.
    test::SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "17", "--pty", "--frozen", "--sensors", "A,V,A,V"}))
        << sim.error().toStdString();
    for (int round = 0; round < 3; ++round) {
        QSerialPort port(sim.ptyPath());
        port.setBaudRate(9600);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.write(AppendCrc16(readRequest(1, 3, 96, 1)));
        QByteArray got;
        QDeadlineTimer deadline(3000);
        // A one-register reply is 5 + 2 = 7 bytes, so the read stops there or at the deadline.
        while (got.size() < 7 && !deadline.hasExpired())
            if (port.waitForReadyRead(int(deadline.remainingTime()))) got += port.readAll();
        EXPECT_EQ(hex(got), reply(QByteArray::fromHex("010302"
                                                      "0FA0")))
            << round;  // 4.000 mA
        port.close();
    }
}

TEST(SimPty, RepliesNobodyReadAreDropped) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "12", "--pty", "--frozen", "--turnaround-ms", "50", "--trace"}))
        << sim.error().toStdString();
    PtyRtuLink link;
    ASSERT_TRUE(link.open(sim.ptyPath()));
    ASSERT_TRUE(link.send(readRequest(1, 3, 180, 1)));
    // Closing before the 50 ms turnaround leaves the 7-byte reply unread on the simulator's side.
    link.close();  // gone before the reply
    ASSERT_TRUE(waitFor([&] { return sim.stderrText().contains(QLatin1String("dropped 7 unread bytes")); }))
        << sim.stderrText().toStdString();
    ASSERT_TRUE(link.open(sim.ptyPath()));
    // After reopening, only the new reply arrives, not the one dropped earlier.
    EXPECT_EQ(hex(link.transact(readRequest(1, 3, 177, 1))), reply(QByteArray::fromHex("0103020001")));
}

TEST(SimPty, GarbageOnTheLineIsSkippedAfterAGap) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "20", "--pty", "--frozen", "--turnaround-ms", "0", "--baud", "115200"}))
        << sim.error().toStdString();
    PtyRtuLink link;
    ASSERT_TRUE(link.open(sim.ptyPath()));
    // An incomplete request right before a valid one: once the line falls silent the
    // module gives the broken start up and finds the request behind it.
    ASSERT_TRUE(link.writeRaw(QByteArray::fromHex("011000")));
    // The 3 stray bytes come just before this request. Over the same open link, the reply must
    // still match the request behind them.
    EXPECT_EQ(hex(link.transact(readRequest(1, 4, 30000, 2))), reply(QByteArray::fromHex("010404012302"
                                                                                         "10")));
    ASSERT_TRUE(link.writeRaw(QByteArray::fromHex("7F7F7F7F")));
    EXPECT_EQ(hex(link.transact(readRequest(1, 3, 25001, 1))), reply(QByteArray::fromHex("0103020001")));
}

TEST(SimPty, RepliesArePacedAtTheLineSpeed) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "11", "--pty", "--frozen", "--turnaround-ms", "0", "--baud", "1200"}))
        << sim.error().toStdString();
    PtyRtuLink link;
    ASSERT_TRUE(link.open(sim.ptyPath()));
    QElapsedTimer t;
    t.start();
    const QByteArray r = link.transact(readRequest(1, 3, 4232, 16));
    // 16 registers give 5 + 32 = 37 bytes.
    EXPECT_EQ(r.size(), 37);
    // 37 bytes of 10 bits at 1200 bit/s take 308 ms on a real line.
    EXPECT_GE(t.elapsed(), 300);
}

// ---- UDP search on the loopback interface ----

class SimSearch : public testing::Test {
protected:
    void start(QStringList extra) {
        // Both links listen on the loopback interface with ports the simulator picks; udpPort and
        // tcpPort report them.
        QStringList args{"--model", "13", "--udp-search", "127.0.0.1:0", "--tcp", "127.0.0.1:0", "--frozen"};
        args += extra;
        ASSERT_TRUE(sim.start(args)) << sim.error().toStdString();
        ASSERT_GT(sim.udpPort(), 0);
        // The client socket takes any free loopback port to send from and receive replies on.
        ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    }
    QByteArray search(const QByteArray& word) {
        udp.writeDatagram(word, QHostAddress::LocalHost, sim.udpPort());
        QDeadlineTimer deadline(3000);
        while (!udp.hasPendingDatagrams())
            if (deadline.hasExpired() || !udp.waitForReadyRead(int(deadline.remainingTime()))) return {};
        const QNetworkDatagram dg = udp.receiveDatagram();
        // The reply must come from the port the search was sent to.
        EXPECT_EQ(dg.senderPort(), sim.udpPort());
        return dg.data();
    }
    test::SimProcess sim;
    QUdpSocket udp;
};

TEST_F(SimSearch, SearchWordIsAnsweredWithIpMacNameId) {
    start({"--id", "4"});
    EXPECT_EQ(search("VAD-AR"), QByteArray("127.0.0.1,001122334455,IO-MODULE,4"));
}

TEST_F(SimSearch, OnlyTheExactWordIsAnswered) {
    start({"--search-word", "kvt.example.com", "--ip", "192.168.1.20", "--mac", "0A0B0C0D0E0F"});
    // None of these get a reply: the first datagram to come back answers the last one.
    for (const char* w : {"VAD-AR", "kvt.example.com\r\n", "KVT.EXAMPLE.COM", ""})
        udp.writeDatagram(QByteArray(w), QHostAddress::LocalHost, sim.udpPort());
    // If any of the four wrong words had been answered, that reply would arrive first and the
    // comparison would fail.
    EXPECT_EQ(search("kvt.example.com"), QByteArray("192.168.1.20,0A0B0C0D0E0F,IO-MODULE,1"));
    // Exactly one datagram came back for the five sent.
    EXPECT_FALSE(udp.hasPendingDatagrams());
}

TEST_F(SimSearch, ReplyFollowsTheModuleNameAndId) {
    start({"--name", "Hall 3, \"east\""});
    // A name containing a comma or quote is wrapped in quotes, with each inner quote doubled, as
    // in CSV.
    EXPECT_EQ(search("VAD-AR"), QByteArray("127.0.0.1,001122334455,\"Hall 3, \"\"east\"\"\",1"));
    TcpRtuLink link;
    ASSERT_TRUE(link.connectTo(sim.tcpPort()));
    std::vector<int> name(16, 0);
    name[0] = 0xE6B5;  // UTF-8 of 测 (E6 B5 8B) and 试 (E8 AF 95)
    name[1] = 0x8BE8;
    name[2] = 0xAF95;
    const QByteArray w = writeMultiple(1, 4232, name);
    // A write of multiple registers is answered with the first 6 bytes of the request: id, fc,
    // start and count.
    EXPECT_EQ(hex(link.transact(w)), reply(w.left(6)));
    // Writing 200 to register 177 changes the module id, which the next search reports.
    EXPECT_EQ(hex(link.transact(writeSingle(1, 6, 177, 200))), reply(writeSingle(1, 6, 177, 200)));
    EXPECT_EQ(QString::fromUtf8(search("VAD-AR")), QStringLiteral("127.0.0.1,001122334455,测试,200"));
}

// ---- command line ----

TEST(SimCommandLine, BadArgumentsAreRefusedWithAReason) {
    const QStringList bad[] = {
        {"--tcp", "127.0.0.1:0"},                             // no model
        {"--model", "21", "--tcp", "0"},                      // unknown model
        {"--model", "11"},                                    // no link
        {"--model", "11", "--tcp", "0", "--id", "254"},       // id out of range
        {"--model", "11", "--tcp", "0", "--sensors", "A,V"},  // three channels missing
        {"--model", "11", "--tcp", "host:1"},                 // not an address
        {"--model", "11", "--tcp", "0", "--bogus"},
    };
    for (const QStringList& args : bad) {
        QProcess p;
        p.start(test::SimProcess::program(), args);
        ASSERT_TRUE(p.waitForFinished(5000));
        // Each refused command line exits with status 2 and a message prefixed with the program
        // name.
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().startsWith("kvtio-sim: ")) << args.join(' ').toStdString();
    }
    QProcess help;
    help.start(test::SimProcess::program(), {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    // --help exits with status 0 and must mention every option listed here.
    for (const char* opt : {"--model",         "--sensors",       "--id",
                            "--pty",           "--serial",        "--baud",
                            "--tcp",           "--udp-search",    "--search-word",
                            "--fault-noreply", "--fault-badcrc",  "--fault-split",
                            "--split-gap-ms",  "--fault-join",    "--fault-slow",
                            "--slow-ms",       "--fault-drop",    "--fault-exception",
                            "--fault-hold",    "--hold-ms",
                            "--seed",          "--turnaround-ms", "--trace",
                            "--frozen",        "--dump-on-start"})
        EXPECT_TRUE(text.contains(opt)) << opt;
}

TEST(SimCommandLine, SerialDeviceLinkOverASecondPty) {
    // A pty made by socat stands in for a serial device the simulator is pointed at.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        GTEST_SKIP() << "socat is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("line-a")), b = dir.filePath(QStringLiteral("line-b"));
    QProcess socat;
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("PTY,raw,echo=0,link=") + a, QStringLiteral("PTY,raw,echo=0,link=") + b});
    ASSERT_TRUE(socat.waitForStarted(5000));
    // socat creates the two links asynchronously, so the test waits until both paths exist.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(a) && QFileInfo::exists(b); }));
    test::SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "16", "--serial", a, "--frozen", "--turnaround-ms", "0", "--id", "33"}))
        << sim.error().toStdString();
    PtyRtuLink link;
    ASSERT_TRUE(link.open(b));
    // Id 33 is 0x21. Sixteen coils fit in 2 data bytes, all clear at first.
    EXPECT_EQ(hex(link.transact(readRequest(33, 1, 0, 16))), reply(QByteArray::fromHex("2101020000")));
    // 0xFF00 is the Modbus value that sets a coil. A single-coil write is echoed unchanged.
    EXPECT_EQ(hex(link.transact(writeSingle(33, 5, 15, 0xFF00))), reply(writeSingle(33, 5, 15, 0xFF00)));
    // Coil 15 is the top bit of the second byte, so that byte now reads 0x80.
    EXPECT_EQ(hex(link.transact(readRequest(33, 1, 0, 16))), reply(QByteArray::fromHex("2101020080")));
    // The simulator stops before socat, so its serial device is still present while it shuts down.
    sim.stop();
    socat.terminate();
    socat.waitForFinished(3000);
}

}  // namespace
