// The broadcast search end to end. The searching side lives in a network
// namespace of its own with two interfaces, each joined by a veth pair to a
// namespace where a simulated module answers the search. The test's main thread
// enters the searching namespace while it searches; nothing is ever sent from
// the machine's own network.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>

#include "NetTestUtil.h"
#include "NetnsLab.h"
#include "SimProcess.h"
#include "TaskRun.h"
#include "modbus/Crc.h"
#include "net/UdpTrx.h"
#include "util/TextUtils.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class SearchNetns : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NetnsLab::whyUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        lab = std::make_unique<NetnsLab>();
        pc = lab->addNs("pc");
        modA = lab->addNs("a");
        modB = lab->addNs("b");
        ASSERT_FALSE(pc.isEmpty() || modA.isEmpty() || modB.isEmpty()) << lab->error().toStdString();
        // No route for 255.255.255.255 in the searching namespace: each
        // broadcast must leave on the interface of its own binding.
        ASSERT_FALSE(lab->link(pc, "10.99.31.2/24", modA, "10.99.31.1/24").isEmpty()) << lab->error().toStdString();
        ASSERT_FALSE(lab->link(pc, "10.99.32.2/24", modB, "10.99.32.1/24").isEmpty()) << lab->error().toStdString();
    }
    void TearDown() override {
        simA.stop();
        simB.stop();
        lab.reset();
    }

    void startSims() {
        simA.setLauncher(NetnsLab::exec(modA));
        ASSERT_TRUE(simA.start({"--model", "11", "--id", "12", "--mac", "02000A631F01", "--name", "MOD-A",
                                "--udp-search", "48899", "--tcp", "0.0.0.0:28899", "--trace"}))
            << simA.error().toStdString();
        simB.setLauncher(NetnsLab::exec(modB));
        ASSERT_TRUE(simB.start({"--model", "20", "--id", "7", "--mac", "02000A632001", "--name", "B, \"quoted\"",
                                "--udp-search", "48899", "--trace"}))
            << simB.error().toStdString();
    }

    // Inside the searching namespace the local addresses are exactly the two
    // veth ends; anything else means we are not where we think and must not
    // broadcast.
    static bool inSearchNamespace() {
        QStringList ips = GetLocalIpList();
        ips.sort();
        return ips == QStringList({"10.99.31.2", "10.99.32.2"});
    }

    static int udpRxCount(const SimProcess& sim, const QString& from) {
        return int(sim.stderrText().count(QStringLiteral("rx from ") + from));
    }

    std::unique_ptr<NetnsLab> lab;
    QString pc, modA, modB;
    SimProcess simA, simB;
};

TEST_F(SearchNetns, BroadcastListsEveryModuleOnItsOwnBinding) {
    startSims();
    NetnsLab::Enter in(pc);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(inSearchNamespace()) << GetLocalIpList().join(' ').toStdString();

    MemoryLogPane pane;
    TUdpTrx trx;
    trx.CreatLogCtrl(&pane);
    QList<TDevice*> added;
    trx.RegisterOnNewDev([&](TDevice* d) { added << d; });
    ASSERT_TRUE(RunTask(trx.SearchAndWait(500)));

    ASSERT_EQ(trx.GetDevices().Count(), 2) << pane.lines().join('\n').toStdString();
    const QStringList bound = {trx.UdpSvr()->Binding(0).IP, trx.UdpSvr()->Binding(1).IP};
    for (TDevice* d : added) {
        const bool a = d->DsIp == "10.99.31.1";
        EXPECT_EQ(d->DsIp, a ? "10.99.31.1" : "10.99.32.1");
        EXPECT_EQ(d->DsMac, a ? "02000A631F01" : "02000A632001");
        EXPECT_EQ(d->DsName, a ? "MOD-A" : "B, \"quoted\"");
        EXPECT_EQ(d->DsVer, a ? "12" : "7");
        EXPECT_EQ(d->BindIP, a ? "10.99.31.2" : "10.99.32.2");
        EXPECT_EQ(d->BindIndex, bound.indexOf(d->BindIP));
        EXPECT_EQ(d->BindPeerIP, d->DsIp);
        EXPECT_EQ(d->BindPort, 48899);
        EXPECT_EQ(d->BindPeerPort, 48899);
    }
    // One broadcast per binding, each heard only behind its own interface.
    const QList<LogEntry> tx = entriesOfKind(pane, ">[Tx ->]");
    ASSERT_EQ(tx.size(), 2);
    EXPECT_TRUE(tx[0].head.contains("[" + bound[0] + ":48899 -> 255.255.255.255:48899]"));
    EXPECT_EQ(tx[0].msg, "VAD-AR");
    EXPECT_EQ(udpRxCount(simA, "10.99.31.2:48899"), 1);
    EXPECT_EQ(udpRxCount(simA, "10.99.32.2"), 0);
    EXPECT_EQ(udpRxCount(simB, "10.99.32.2:48899"), 1);
    EXPECT_EQ(udpRxCount(simB, "10.99.31.2"), 0);

    // A second search starts from an empty list, on the same open sockets.
    QUdpSocket* sock = trx.UdpSvr()->Binding(0).Socket;
    added.clear();
    ASSERT_TRUE(RunTask(trx.SearchAndWait(500)));
    EXPECT_EQ(added.size(), 2);
    EXPECT_EQ(trx.UdpSvr()->Binding(0).Socket, sock);
    EXPECT_EQ(entriesOfKind(pane, ">[Hint]").size(), 1);

    // The chosen module answers Modbus over TCP at the listed address with the
    // listed device id: read its module-address register (177).
    TDevice* a = added[0]->DsIp == "10.99.31.1" ? added[0] : added[1];
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress(a->DsIp), 28899);
    ASSERT_TRUE(tcp.waitForConnected(3000)) << tcp.errorString().toStdString();
    QByteArray req;
    req.append(char(StrToIntDef(a->DsVer, 0))).append("\x03\x00\xB1\x00\x01", 5);
    const uint16_t crc = uint16_t(CRCCheck(reinterpret_cast<const uint8_t*>(req.constData()), int(req.size())));
    req.append(char(crc & 0xFF)).append(char(crc >> 8));
    tcp.write(req);
    QByteArray reply;
    ASSERT_TRUE(WaitUntil([&] {
        tcp.waitForReadyRead(50);
        reply += tcp.readAll();
        return reply.size() >= 7;
    }));
    EXPECT_EQ(reply.left(5), QByteArray("\x0C\x03\x02\x00\x0C", 5));
}

TEST_F(SearchNetns, PortHeldByAnotherProgramSendsNothing) {
    startSims();
    PortHolder holder;
    ASSERT_TRUE(holder.start("0.0.0.0", 48899, NetnsLab::exec(pc))) << "python3 could not hold the port";
    NetnsLab::Enter in(pc);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(inSearchNamespace());

    MemoryLogPane pane;
    TUdpTrx trx;
    trx.CreatLogCtrl(&pane);
    ASSERT_TRUE(RunTask(trx.SearchAndWait(500)));

    EXPECT_EQ(trx.GetDevices().Count(), 0);
    EXPECT_FALSE(trx.GetIsActive());
    const QList<LogEntry> e = logEntries(pane);
    ASSERT_EQ(e.size(), 2) << pane.lines().join('\n').toStdString();
    EXPECT_TRUE(e[0].msg.startsWith("Local IP:\n10.99.3"));
    EXPECT_EQ(e[1].msg, QStringLiteral("Port Is Occupied\nPort: 48899\nProcess ID: %1\nPath: %2")
                            .arg(holder.pid())
                            .arg(holder.exePath()));
    // The search wait is over: a broadcast would have reached the modules by now.
    EXPECT_EQ(udpRxCount(simA, ""), 0);
    EXPECT_EQ(udpRxCount(simB, ""), 0);
}

}  // namespace
