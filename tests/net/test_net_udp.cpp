// The UDP server and the transceiver over unicast on the loopback: binding
// rules, log entries, sends per binding, a port held by another program, and
// replies of every shape. Nothing here broadcasts: the broadcast search runs in
// network namespaces (test_net_netns).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include "NetTestUtil.h"
#include "net/UdpSvr.h"
#include "net/UdpTrx.h"
#include "util/Globals.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

const QHostAddress kLo1(QStringLiteral("127.0.0.1")), kLo2(QStringLiteral("127.0.0.2")),
    kLo3(QStringLiteral("127.0.0.3"));

class UdpSvrTest : public testing::Test {
protected:
    void SetUp() override {
        ShowStream = true;
        svr.SetLocalIpSource([this] { return ips; });
        port = freeUdpPort();
        ASSERT_NE(port, 0);
    }
    QStringList ips{"127.0.0.1"};
    MemoryLogPane pane;
    TUdpSvr svr;
    quint16 port = 0;
};

TEST_F(UdpSvrTest, UnchangedBindingsStayOpenAndAnyChangeRebuildsThem) {
    svr.CreatLogCtrl(&pane);
    ips = {"127.0.0.1", "127.0.0.2"};
    ASSERT_TRUE(svr.F5Bindings(port));
    ASSERT_TRUE(svr.Active());
    ASSERT_EQ(svr.BindingCount(), 2);
    QUdpSocket* first[2] = {svr.Binding(0).Socket, svr.Binding(1).Socket};
    EXPECT_EQ(svr.Binding(0).IP, "127.0.0.1");
    EXPECT_EQ(svr.Binding(1).Port, port);
    EXPECT_EQ(svr.Binding(1).Index, 1);
    EXPECT_NE(svr.Binding(0).InterfaceIndex, 0);  // the loopback's index

    const QList<LogEntry> hints = entriesOfKind(pane, ">[Hint]");
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0].msg, "Local IP:\n127.0.0.1\n127.0.0.2\n\n");

    // Same addresses, same port: nothing is closed or reopened, nothing logged.
    EXPECT_TRUE(svr.F5Bindings(port));
    EXPECT_EQ(svr.Binding(0).Socket, first[0]);
    EXPECT_EQ(svr.Binding(1).Socket, first[1]);
    EXPECT_EQ(entriesOfKind(pane, ">[Hint]").size(), 1);

    // No local address at all: the server stays as it was.
    ips.clear();
    EXPECT_TRUE(svr.F5Bindings(port));
    EXPECT_TRUE(svr.Active());
    EXPECT_EQ(svr.Binding(0).Socket, first[0]);

    // The same addresses in another order count as a change.
    ips = {"127.0.0.2", "127.0.0.1"};
    EXPECT_TRUE(svr.F5Bindings(port));
    ASSERT_EQ(svr.BindingCount(), 2);
    EXPECT_EQ(svr.Binding(0).IP, "127.0.0.2");
    EXPECT_NE(svr.Binding(0).Socket, first[0]);
    EXPECT_NE(svr.Binding(0).Socket, first[1]);
    EXPECT_EQ(entriesOfKind(pane, ">[Hint]").size(), 2);

    // So does another port.
    const quint16 other = freeUdpPort();
    EXPECT_TRUE(svr.F5Bindings(other));
    EXPECT_EQ(svr.Binding(1).Port, other);
    EXPECT_EQ(entriesOfKind(pane, ">[Hint]").size(), 3);

    // An inactive server with the same bindings is reopened.
    QUdpSocket* before = svr.Binding(0).Socket;
    EXPECT_TRUE(svr.SetActive(false) == false);
    EXPECT_EQ(svr.Binding(0).Socket, nullptr);
    EXPECT_TRUE(svr.F5Bindings(other));
    EXPECT_TRUE(svr.Active());
    EXPECT_NE(svr.Binding(0).Socket, before);
}

TEST_F(UdpSvrTest, NoAddressOnAFreshServerIsNotAFailure) {
    ips.clear();
    svr.CreatLogCtrl(&pane);
    EXPECT_TRUE(svr.F5Bindings(port));
    EXPECT_FALSE(svr.Active());
    EXPECT_EQ(svr.BindingCount(), 0);
    EXPECT_TRUE(pane.entries().isEmpty());
}

TEST_F(UdpSvrTest, PortHeldByAnotherProgramIsNamedAndNothingIsSent) {
    PortHolder holder;
    ASSERT_TRUE(holder.start("127.0.0.1", 0)) << "python3 could not hold a port";
    svr.CreatLogCtrl(&pane);

    EXPECT_FALSE(svr.F5Bindings(holder.port()));
    EXPECT_FALSE(svr.Active());
    EXPECT_EQ(svr.BindingCount(), 0);
    svr.SendStrTo("127.0.0.1", holder.port(), "VAD-AR", -1);

    const QList<LogEntry> entries = logEntries(pane);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].head.startsWith(">[Hint]"));
    EXPECT_EQ(entries[0].msg, "Local IP:\n127.0.0.1\n\n");
    EXPECT_TRUE(entries[1].head.startsWith(">[Warn]"));
    EXPECT_EQ(entries[1].msg, QStringLiteral("Port Is Occupied\nPort: %1\nProcess ID: %2\nPath: %3")
                                  .arg(holder.port())
                                  .arg(holder.pid())
                                  .arg(holder.exePath()));
    EXPECT_EQ(entries[1].style.rgb, 0xFF0000u);

    // The first datagram the holder sees is this probe: the server sent nothing before it.
    QUdpSocket probe;
    probe.writeDatagram("probe", kLo1, holder.port());
    EXPECT_TRUE(holder.line().endsWith(" " + QByteArray("probe").toHex()));
}

TEST_F(UdpSvrTest, WithoutLogWriterABusyPortFailsQuietly) {
    PortHolder holder;
    ASSERT_TRUE(holder.start("127.0.0.1", 0)) << "python3 could not hold a port";
    EXPECT_FALSE(svr.F5Bindings(holder.port()));  // the bind itself is refused
    EXPECT_FALSE(svr.Active());
    EXPECT_EQ(svr.BindingCount(), 0);
    // A later call on a free port recovers.
    EXPECT_TRUE(svr.F5Bindings(port));
    EXPECT_TRUE(svr.Active());
}

TEST_F(UdpSvrTest, TrafficEntriesAndTheReadEvent) {
    svr.CreatLogCtrl(&pane);
    ASSERT_TRUE(svr.F5Bindings(port));
    QUdpSocket mod;
    ASSERT_TRUE(mod.bind(kLo1, 0));

    svr.SendStrTo("127.0.0.1", mod.localPort(), QStringLiteral("VAD-AR é\U0001F600"), -1);
    const QNetworkDatagram sent = nextDatagram(mod);
    EXPECT_EQ(sent.data(), "VAD-AR ??");  // one byte per character, also beyond 16 bits
    EXPECT_EQ(sent.senderPort(), port);

    QList<QPair<QByteArray, TUdpBinding>> reads;
    svr.OnUDPRead = [&](const QByteArray& d, const TUdpBinding& b) { reads.append({d, b}); };
    mod.writeDatagram("ERR: unknown", kLo1, port);
    ASSERT_TRUE(WaitUntil([&] { return reads.size() == 1; }));
    mod.writeDatagram("OK \xE6\xA8\xA1\xFF", kLo1, port);
    ASSERT_TRUE(WaitUntil([&] { return reads.size() == 2; }));
    EXPECT_EQ(reads[0].first, "ERR: unknown");
    EXPECT_EQ(reads[0].second.PeerIP, "127.0.0.1");
    EXPECT_EQ(reads[0].second.PeerPort, mod.localPort());
    EXPECT_EQ(reads[0].second.Index, 0);

    const QList<LogEntry> e = logEntries(pane);
    ASSERT_EQ(e.size(), 4);  // hint, tx, rx err, rx ok
    const QString out = QStringLiteral("[127.0.0.1:%1 -> 127.0.0.1:%2]").arg(port).arg(mod.localPort());
    const QString in = QStringLiteral("[127.0.0.1:%1 <- 127.0.0.1:%2]").arg(port).arg(mod.localPort());
    EXPECT_TRUE(e[1].head.startsWith(">[Tx ->]" + out + "[")) << e[1].head.toStdString();
    EXPECT_TRUE(e[1].head.endsWith("[Asc]"));
    EXPECT_EQ(e[1].msg, "VAD-AR ??");
    EXPECT_EQ(e[1].style.rgb, 0x0000FFu);
    EXPECT_TRUE(e[2].head.startsWith(">[Rx <-]" + in + "["));
    EXPECT_EQ(e[2].msg, "ERR: unknown");
    EXPECT_EQ(e[2].style.rgb, 0xFF0000u);
    EXPECT_TRUE(e[2].style.bold);
    EXPECT_EQ(e[3].msg, QStringLiteral("OK 模\uFFFD"));
    EXPECT_EQ(e[3].style.rgb, 0x008000u);
    EXPECT_FALSE(e[3].style.bold);

    // With the show-stream switch off only the traffic disappears.
    ShowStream = false;
    svr.SendStrTo("127.0.0.1", mod.localPort(), "x", -1);
    EXPECT_TRUE(nextDatagram(mod).isValid());
    EXPECT_EQ(logEntries(pane).size(), 4);
    ShowStream = true;
}

TEST_F(UdpSvrTest, SendOnOneBindingOrOnAll) {
    ips = {"127.0.0.1", "127.0.0.2"};
    svr.CreatLogCtrl(&pane);
    ASSERT_TRUE(svr.F5Bindings(port));
    QUdpSocket rcv;
    ASSERT_TRUE(rcv.bind(kLo3, 0));
    auto sources = [&](int expected) {
        QStringList from;
        for (int i = 0; i < expected; ++i) {
            const QNetworkDatagram d = nextDatagram(rcv);
            if (!d.isValid()) break;
            from << QStringLiteral("%1:%2").arg(d.senderAddress().toString()).arg(d.senderPort());
        }
        return from;
    };
    const QString a = QStringLiteral("127.0.0.1:%1").arg(port), b = QStringLiteral("127.0.0.2:%1").arg(port);

    svr.SendBufTo("127.0.0.3", rcv.localPort(), "one", 1);
    EXPECT_EQ(sources(1), QStringList({b}));
    svr.SendBufTo("127.0.0.3", rcv.localPort(), "all", -1);
    EXPECT_EQ(sources(2), QStringList({a, b}));
    svr.SendBufTo("127.0.0.3", rcv.localPort(), "five", 5);  // not an index of the two: both send
    EXPECT_EQ(sources(2), QStringList({a, b}));
    EXPECT_EQ(entriesOfKind(pane, ">[Tx ->]").size(), 5);

    // An inactive server sends nothing; the next datagram there is a probe.
    svr.SetActive(false);
    svr.SendBufTo("127.0.0.3", rcv.localPort(), "none", -1);
    QUdpSocket probe;
    probe.writeDatagram("probe", kLo3, rcv.localPort());
    EXPECT_EQ(nextDatagram(rcv).data(), "probe");
    EXPECT_EQ(entriesOfKind(pane, ">[Tx ->]").size(), 5);
}

TEST_F(UdpSvrTest, ARefusedSendIsAWarningNotATrafficEntry) {
    svr.CreatLogCtrl(&pane);
    ASSERT_TRUE(svr.F5Bindings(port));
    QStringList exceptions;
    svr.OnUDPException = [&](const QString& m) { exceptions << m; };
    svr.SendBufTo("127.0.0.1", port, QByteArray(70000, 'x'), -1);  // larger than any datagram
    ASSERT_EQ(exceptions.size(), 1);
    const QList<LogEntry> warn = entriesOfKind(pane, ">[Warn]");
    ASSERT_EQ(warn.size(), 1);
    EXPECT_EQ(warn[0].msg, exceptions[0]);
    EXPECT_TRUE(entriesOfKind(pane, ">[Tx ->]").isEmpty());
    EXPECT_TRUE(svr.Active());
}

// The transceiver on a loopback binding, with "modules" answering by unicast.
class TrxTest : public testing::Test {
protected:
    void SetUp() override {
        trx.UdpSvr()->SetLocalIpSource([] { return QStringList{"127.0.0.1"}; });
        trx.CreatLogCtrl(&pane);
        trx.RegisterOnNewDev([this](TDevice* d) { added << d; });
        port = freeUdpPort();
        ASSERT_TRUE(trx.UdpSvr()->F5Bindings(port));
    }
    // A module socket on 127.0.0.1 with its own port.
    std::unique_ptr<QUdpSocket> module(const QHostAddress& at = kLo1) {
        auto s = std::make_unique<QUdpSocket>();
        EXPECT_TRUE(s->bind(at, 0));
        return s;
    }
    int received() const { return entriesOfKind(pane, ">[Rx <-]").size(); }

    MemoryLogPane pane;
    TUdpTrx trx;
    QList<TDevice*> added;
    quint16 port = 0;
};

TEST_F(TrxTest, RepliesOfAnyShapeListValidOnesOncePerSender) {
    auto m1 = module(), m2 = module(), m3 = module(kLo2);
    const QByteArray valid = "127.0.0.1,001122334455,IO-MODULE,1";
    QByteArray invalidUtf8 = "127.0.0.9,001122334455,\xC3\x28\xFF,2";
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i) binary[i] = char(i * 7 + 3);

    const QList<QPair<QUdpSocket*, QByteArray>> plan = {
        {m1.get(), valid},
        {m1.get(), valid},                               // same sender again: ignored
        {m1.get(), "127.0.0.1,001122334455,OTHER,2"},    // a valid text from a listed sender: ignored too
        {m2.get(), valid},                               // same module from another port: listed again
        {m3.get(), QByteArray(65507, 'A')},              // the largest datagram
        {m3.get(), QByteArray(65507, ',')},
        {m3.get(), binary},
        {m3.get(), "ERR 5"},
        {m3.get(), "127.0.0.3,001122334455,IO"},
        {m3.get(), "127.0.0.3,001122334455,IO,1,X"},
        {m3.get(), "127.0.0.3,001122334455,IO,V1.0"},
        {m3.get(), invalidUtf8},                         // invalid bytes in the name only: still a module
    };
    for (const auto& [sock, data] : plan) ASSERT_EQ(sock->writeDatagram(data, kLo1, port), data.size());
    ASSERT_TRUE(WaitUntil([&] { return received() == plan.size(); })) << received();

    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(trx.GetDevices().Count(), 3);
    EXPECT_EQ(added[0]->BindPeerPort, m1->localPort());
    EXPECT_EQ(added[0]->DsName, "IO-MODULE");
    EXPECT_EQ(added[1]->BindPeerPort, m2->localPort());
    EXPECT_EQ(added[2]->DsIp, "127.0.0.9");
    EXPECT_EQ(added[2]->DsName, QStringLiteral("\uFFFD(\uFFFD"));
    EXPECT_EQ(added[2]->BindPeerIP, "127.0.0.2");
    EXPECT_EQ(entriesOfKind(pane, ">[Rx <-]").at(7).style.rgb, 0xFF0000u);  // "ERR 5"

    // A new search forgets them; the same modules are listed again.
    trx.ClearDevices();
    added.clear();
    m1->writeDatagram(valid, kLo1, port);
    ASSERT_TRUE(WaitUntil([&] { return added.size() == 1; }));
}

TEST_F(TrxTest, ThousandsOfRepliesKeepTheLoopResponsive) {
    auto junk = module(), dup = module();
    const QByteArray valid = "127.0.0.1,0011223344AA,DUP,9";
    const int logLinesBefore = pane.lineCount();
    int expected = 0;
    // A timer that notes how far the log got each time the loop runs it.
    QList<int> seenAtTick;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { seenAtTick << (pane.lineCount() - logLinesBefore) / 2; });
    tick.start(0);
    QElapsedTimer clock;
    clock.start();
    // Bursts a little smaller than the socket's receive buffer, so that none is
    // dropped and every one can be counted. Each burst is queued before the
    // loop runs again.
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 100; ++i) {
            junk->writeDatagram(QByteArray::number(burst * 1000 + i) + ",garbage,\"", kLo1, port);
            dup->writeDatagram(valid, kLo1, port);
        }
        expected += 200;
        ASSERT_TRUE(WaitUntil([&] { return received() == expected; })) << received() << " of " << expected;
    }
    EXPECT_EQ(added.size(), 1);
    // The timer ran while a burst was being worked through, not only between bursts.
    EXPECT_TRUE(std::any_of(seenAtTick.begin(), seenAtTick.end(), [](int n) { return n % 200 != 0; }));
    std::printf("[          ] %d replies handled in %lld ms\n", expected, qint64(clock.elapsed()));
}

TEST_F(TrxTest, AHandlerThatRebuildsTheBindingsMidBatch) {
    // The new-device handler rebinds to another port while more replies wait
    // on the old socket: the rest of them are dropped with it, nothing breaks,
    // and the new binding works.
    const quint16 next = freeUdpPort();
    trx.RegisterOnNewDev([&](TDevice* d) {
        added << d;
        if (added.size() == 1) trx.UdpSvr()->F5Bindings(next);
    });
    std::vector<std::unique_ptr<QUdpSocket>> mods;
    for (int i = 0; i < 10; ++i) {
        mods.push_back(module());
        mods.back()->writeDatagram(QByteArray("127.0.0.1,00112233440") + QByteArray::number(i) + ",M,1", kLo1, port);
    }
    ASSERT_TRUE(WaitUntil([&] { return trx.UdpSvr()->Binding(0).Port == next; }));
    const int before = int(added.size());
    auto late = module();
    late->writeDatagram("127.0.0.1,001122334499,LATE,1", kLo1, next);
    ASSERT_TRUE(WaitUntil([&] { return int(added.size()) == before + 1; }));
    EXPECT_EQ(added.back()->DsName, "LATE");
    EXPECT_EQ(added.back()->BindPort, next);
}

TEST_F(TrxTest, TextToADeviceGoesBackToItsSenderOnItsBinding) {
    auto m = module();
    m->writeDatagram("127.0.0.1,001122334455,IO-MODULE,1", kLo1, port);
    ASSERT_TRUE(WaitUntil([&] { return added.size() == 1; }));
    trx.SendStrToDev(added[0], "AT+VER\r\n");
    const QNetworkDatagram d = nextDatagram(*m);
    EXPECT_EQ(d.data(), "AT+VER\r\n");
    EXPECT_EQ(d.senderPort(), port);
}

TEST_F(TrxTest, ActiveSwitch) {
    EXPECT_TRUE(trx.GetIsActive());
    EXPECT_TRUE(trx.SetIsActive(false));
    EXPECT_FALSE(trx.GetIsActive());
    EXPECT_TRUE(trx.SetIsActive(true));
    EXPECT_TRUE(trx.GetIsActive());
    EXPECT_EQ(trx.UdpSvr()->Binding(0).Port, port);
}

}  // namespace
