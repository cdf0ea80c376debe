// The upgrade server on 127.0.0.1 with free high ports: the trigger, BOOTP
// reception and its log, starting and stopping with occupied ports, and TFTP
// read transfers driven block by block by an in-process client. Nothing here
// broadcasts: BOOTP replies are tested between network namespaces.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FwUpObservers.h"
#include "FwUpTestUtil.h"
#include "log/MemoryLogPane.h"
#include "platform/Platform.h"
#include "upgrade/FwUpProcedure.h"
#include "upgrade/FwUpSvr.h"
#include "util/TextUtils.h"

using namespace kvtio;
using test::UdpProbe;

namespace {

// The MAC 00:11:22:33:44:55 as six raw bytes, used to build BOOTP requests.
const QByteArray kMac = QByteArray::fromHex("001122334455");

// Each test gets a server on five free high ports, logging into pane, with a TFTP retransmission
// after 200 ms and three retries.
class ServerLo : public testing::Test {
protected:
    void SetUp() override {
        // Five distinct free ports.
        std::vector<std::unique_ptr<UdpProbe>> hold;
        quint16 p[5];
        for (quint16& x : p) {
            hold.push_back(std::make_unique<UdpProbe>());
            x = hold.back()->port();
        }
        // The probes are released only after all five ports are picked, so make can bind them.
        ports = TFwUpPorts{p[0], p[1], p[2], p[3], p[4]};
        hold.clear();
        make({QStringLiteral("127.0.0.1")});
    }
    // Replaces svr with a new server; tests call this again to serve another address list. The
    // address source returns its own copy of the list on each call.
    void make(const QStringList& addresses) {
        svr = std::make_shared<TFwUpSvr>(ports);
        svr->setAddressSource([addresses] { return addresses; });
        svr->CreatLogCtrl(&pane);
        svr->SetTftpTiming(200, 3);
    }
    QString logText() const { return pane.lines().join(QLatin1Char('\n')); }
    bool waitLog(const QString& part, int ms = 3000) {
        return test::waitFor([&] { return logText().contains(part); }, ms);
    }

    TFwUpPorts ports;
    MemoryLogPane pane;
    std::shared_ptr<TFwUpSvr> svr;
};

TEST_F(ServerLo, TriggerLeavesFromEachBindingOrTheChosenOneAndIsLogged) {
    // Two loopback addresses give the server two bindings, in list order.
    make({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")});
    UdpProbe device(ports.UpModeDevice);
    ASSERT_TRUE(device.bound());
    ASSERT_TRUE(svr->StartServer());
    EXPECT_EQ(svr->IpList(), (QStringList{"127.0.0.1", "127.0.0.2"}));

    // Index -1 sends one trigger from each binding. The two datagrams can arrive in either order,
    // so their senders are sorted before comparing.
    svr->TurnToUpMode(QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"), -1);
    QStringList senders;
    for (int i = 0; i < 2; ++i) {
        const auto dg = device.receive(2000);
        ASSERT_TRUE(dg) << "datagram " << i;
        EXPECT_EQ(dg->bytes, BuildUpModeTrigger(QStringLiteral("001122334455")));
        senders << QStringLiteral("%1:%2").arg(dg->ip).arg(dg->port);
    }
    senders.sort();
    EXPECT_EQ(senders, (QStringList{QStringLiteral("127.0.0.1:%1").arg(ports.UpModeLocal),
                                    QStringLiteral("127.0.0.2:%1").arg(ports.UpModeLocal)}));
    const QString hex = QStringLiteral(
        "AA AA AA AA AA AA 00 11 22 33 44 55 00 11 22 33 44 55 00 11 22 33 44 55 00 11 22 33 44 55 ");
    // The log names the sender and receiver of each trigger, and puts the trigger's bytes as hex
    // on a line of their own.
    EXPECT_TRUE(logText().contains(QStringLiteral(">[Tx ->][127.0.0.2:%1 -> 127.0.0.1:%2][")
                                       .arg(ports.UpModeLocal)
                                       .arg(ports.UpModeDevice)));
    EXPECT_TRUE(pane.lines().contains(hex));

    svr->TurnToUpMode(QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"), 1);
    const auto one = device.receive(2000);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->ip, QStringLiteral("127.0.0.2"));
    EXPECT_FALSE(device.receive(200));

    // An eleven-digit MAC sends no trigger at all.
    svr->TurnToUpMode(QStringLiteral("00112233445"), QStringLiteral("127.0.0.1"), -1);
    EXPECT_FALSE(device.receive(200));
}

TEST_F(ServerLo, BootpDatagramsAreAllLoggedAndOnlyValidRequestsReachRunningUpgrades) {
    // The observer built with false must receive no packet.
    test::RecordingObserver running(QStringLiteral("127.0.0.1")), idle(QStringLiteral("127.0.0.9"), false);
    svr->RegisterObserver(&running);
    svr->RegisterObserver(&idle);
    ASSERT_TRUE(svr->StartServer());
    UdpProbe loader;
    QByteArray flagged = test::bootpRequest(kMac, "TAG1");
    // Byte 10 is the high byte of the BOOTP flags field; setting 0x80 there sets its broadcast
    // flag.
    flagged[10] = char(0x80);
    // Four datagrams go from one port: a plain request, the flagged one, one cut to 299 bytes, and
    // one padded with 248 zero bytes. All four must be logged, the running observer must get
    // exactly one, and the other observer none.
    for (const QByteArray& b :
         {test::bootpRequest(kMac, "TAG1"), flagged, test::bootpRequest(kMac, "TAG1").left(299),
          test::bootpRequest(kMac, "TAG1") + QByteArray(248, '\0')})
        loader.sendTo(b, ports.BootpServer);
    const QString source =
        QStringLiteral("[BOOTP] 127.0.0.1:%1 <- 127.0.0.1:%2").arg(ports.BootpServer).arg(loader.port());
    ASSERT_TRUE(test::waitFor([&] { return logText().count(source) == 4; }, 3000)) << logText().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return running.packets.size() == 1; }, 2000));
    // processEvents lets any late delivery arrive before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(running.packets.size(), 1);
    EXPECT_TRUE(idle.packets.isEmpty());
    // The binding records where the request came in: the first local address, its BOOTP port, and
    // the loader's address and port.
    const TFwUpBinding& b = running.bindings[0];
    EXPECT_EQ(b.Index, 0);
    EXPECT_EQ(b.LocalIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(b.LocalPort, ports.BootpServer);
    EXPECT_EQ(b.PeerIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(b.PeerPort, loader.port());
    EXPECT_EQ(BootpFirmwareTag(running.packets[0]), QByteArray("TAG1"));
    EXPECT_TRUE(logText().contains(QStringLiteral(">[Rx <-][") + source + QStringLiteral("][")));
    // The flagged datagram's bytes appear in the log as a hex line of their own.
    EXPECT_TRUE(pane.lines().contains(BytesToHexStr(flagged, QStringLiteral(" "))));
}

TEST_F(ServerLo, OccupiedPortIsNamedWithItsProcessAndTheServerStaysDown) {
    UdpProbe squatter(ports.Tftp);
    ASSERT_TRUE(squatter.bound());
    EXPECT_FALSE(svr->StartServer());
    EXPECT_FALSE(svr->GetbServerActive());
    // The probe belongs to this test process, so the owner named is this process's ID and
    // executable path.
    const QString expected = QStringLiteral("Port is occupied\r\nPort: %1\r\nProcess ID: %2\r\nPath: %3")
                                 .arg(ports.Tftp)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(CurrentExecutablePath());
    const QString all = pane.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QString(expected).replace(QLatin1String("\r\n"), QLatin1String("\r\n"))))
        << all.toStdString();
    // The first log line is a warning header.
    EXPECT_TRUE(pane.lines().first().startsWith(QLatin1String(">[Warn][")));
}

TEST_F(ServerLo, SecondStartWithTheSameAddressesDoesNotLookForPortOwnersAgain) {
    ASSERT_TRUE(svr->StartServer());
    EXPECT_TRUE(svr->GetbServerActive());
    svr->StopServer();
    EXPECT_FALSE(svr->GetbServerActive());
    // The address list outlives the stop, so the next start uses it again.
    EXPECT_EQ(svr->IpList(), QStringList{QStringLiteral("127.0.0.1")});
    {
        UdpProbe squatter(ports.Tftp);
        ASSERT_TRUE(squatter.bound());
        EXPECT_FALSE(svr->StartServer());
        // This failure is reported only with the system's error text; there is no search for the
        // port's owner.
        EXPECT_FALSE(logText().contains(QLatin1String("Port is occupied")));
        EXPECT_TRUE(logText().contains(QStringLiteral("UDP 127.0.0.1:%1: Address already in use").arg(ports.Tftp)))
            << logText().toStdString();
        EXPECT_FALSE(svr->GetbServerActive());
    }
    // The trigger component opened before the failure is closed again.
    UdpProbe reuse(ports.UpModeLocal);
    EXPECT_TRUE(reuse.bound());
}

TEST_F(ServerLo, LastObserverLeavingStopsTheServerAndFreesThePorts) {
    test::RecordingObserver a(QStringLiteral("127.0.0.1")), b(QStringLiteral("127.0.0.3"));
    svr->RegisterObserver(&a);
    svr->RegisterObserver(&b);
    ASSERT_TRUE(svr->StartServer());
    svr->UnregisterObserver(&a);
    // With b still registered the server keeps running, and b's leaving stops it.
    EXPECT_TRUE(svr->GetbServerActive());
    svr->UnregisterObserver(&b);
    EXPECT_FALSE(svr->GetbServerActive());
    // The trigger, BOOTP and TFTP ports can be bound again afterwards.
    for (quint16 p : {ports.UpModeLocal, ports.BootpServer, ports.Tftp}) EXPECT_TRUE(UdpProbe(p).bound()) << p;
}

// Privileged ports need root or the capability; the warning says so and how to
// fix it. As root the test runs itself again without privileges.
TEST(ServerPrivileged, RefusedBindNamesThePortTheReasonAndTheFix) {
    // As root the bind would succeed, so the test program runs itself again as user and group
    // 65534 with every capability dropped, and the filter limits that run to this test alone.
    if (geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) GTEST_SKIP() << "runs as root and setpriv (util-linux) is missing to drop it";
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                          "--bounding-set=-all", CurrentExecutablePath(),
                          "--gtest_filter=ServerPrivileged.RefusedBindNamesThePortTheReasonAndTheFix"});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAll());
        // If the child could not run at all as that user, no gtest result line appears and the
        // test skips instead of failing.
        if (out.contains(QLatin1String("Permission denied")) && !out.contains(QLatin1String("[  PASSED  ]")) &&
            !out.contains(QLatin1String("[  FAILED  ]")))
            GTEST_SKIP() << "the test program cannot run as nobody here: " << out.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    MemoryLogPane pane;
    TFwUpSvr svr;  // ports 9, 67, 69
    svr.setAddressSource([] { return QStringList{QStringLiteral("127.0.0.1")}; });
    svr.CreatLogCtrl(&pane);
    EXPECT_FALSE(svr.StartServer());
    const QString log = pane.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QLatin1String("UDP 127.0.0.1:9: Permission denied"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("setcap cap_net_bind_service=+ep ") + CurrentExecutablePath()))
        << log.toStdString();
}

// ---- TFTP --------------------------------------------------------------------

class TftpLo : public ServerLo {
protected:
    void SetUp() override {
        ServerLo::SetUp();
        // With the grant starting at offset 4, a read delivers 262221 bytes: 512 full blocks of
        // 512 and a last block of 77.
        module.data = test::randomBytes(4 + 256 * 1024 + 77, 7);
        module.offset = 4;
        svr->RegisterObserver(&module);
        ASSERT_TRUE(svr->StartServer());
    }
    QByteArray expected() const { return module.data.mid(4); }
    test::RecordingObserver module{QStringLiteral("127.0.0.1")};
};

TEST_F(TftpLo, LockStepWithoutOptionsDeliversTheGrantedBytesFromTheGrantedOffset) {
    QSignalSpy done(svr.get(), &TFwUpSvr::transferFinished);
    UdpProbe client;
    // No options means plain lock step with 512-byte blocks.
    const auto r = test::tftpFetch(client, ports.Tftp, {});
    ASSERT_TRUE(r.complete) << (r.error ? r.error->second.constData() : "no answer");
    EXPECT_TRUE(r.oack.isEmpty());
    EXPECT_EQ(test::sha256(r.data), test::sha256(expected()));
    // No block arrived twice.
    EXPECT_EQ(r.duplicates, 0);
    ASSERT_TRUE(test::waitFor([&] { return module.completions.size() == 1; }, 3000));
    EXPECT_TRUE(module.completions[0].first);
    // The completion reports success together with the client's port.
    EXPECT_EQ(module.completions[0].second.Port, client.port());
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("127.0.0.1:%1 Request file fw.bin").arg(client.port())));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("127.0.0.1:%1 firmware upgrade Update success and repower").arg(client.port())));
    EXPECT_TRUE(logText().contains(QStringLiteral("[Hint][TFTP][")));
}

TEST_F(TftpLo, OptionsAreAcknowledgedWithTheSizeFromTheOffset) {
    UdpProbe client;
    const auto r = test::tftpFetch(client, ports.Tftp, {{"tsize", "0"}, {"blksize", "1468"}, {"timeout", "3"}}, 1468);
    ASSERT_TRUE(r.complete);
    // An OACK is the opcode followed by NUL-separated name and value pairs, which split returns in
    // order.
    const auto oack = TftpOpcodeOf(r.oack) == tfOack ? r.oack.mid(2).split('\0') : QList<QByteArray>();
    ASSERT_GE(oack.size(), 6);
    // tsize is answered with the size from the offset, 262221, not the 262225 bytes of data.
    EXPECT_EQ(oack.mid(0, 6), (QList<QByteArray>{"tsize", QByteArray::number(expected().size()), "blksize", "1468",
                                                 "timeout", "3"}));
    EXPECT_EQ(r.data, expected());
}

TEST_F(TftpLo, BlockNumbersGoPast65535) {
    // 65537 blocks of 8 plus one of 3 make 65538 data packets, so the block number passes 65535
    // and the 16-bit field on the wire wraps.
    module.data = test::randomBytes(4 + 65537 * 8 + 3, 9);
    UdpProbe client;
    const auto r = test::tftpFetch(client, ports.Tftp, {{"blksize", "8"}}, 8);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.dataPackets, 65538);
    EXPECT_EQ(test::sha256(r.data), test::sha256(expected()));
}

TEST_F(TftpLo, WindowRecoversLostBlocksAndAnExactMultipleEndsWithAnEmptyBlock) {
    // Exactly 100 blocks of 512, so the transfer ends with an empty block 101. The predicate drops
    // blocks 5, 40 and that empty block 101, and the resent windows repeat blocks already held,
    // which shows as duplicates.
    module.data = QByteArray("TAG1") + test::randomBytes(512 * 100, 3);
    UdpProbe client;
    const auto r = test::tftpFetch(client, ports.Tftp, {{"windowsize", "8"}}, 512, 8,
                                   [](quint64 n) { return n == 5 || n == 40 || n == 101; });
    ASSERT_TRUE(r.complete);
    EXPECT_GT(r.duplicates, 0);
    EXPECT_EQ(r.data, expected());
    ASSERT_TRUE(test::waitFor([&] { return module.completions.size() == 1; }, 3000));
    EXPECT_TRUE(module.completions[0].first);
}

TEST_F(TftpLo, LockStepRecoversALostBlockByRetransmission) {
    UdpProbe client;
    // Lock step with a window of 1, losing blocks 3 and 200; both lie within the 513 blocks.
    const auto r = test::tftpFetch(client, ports.Tftp, {}, 512, 1, [](quint64 n) { return n == 3 || n == 200; });
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.data, expected());
}

TEST_F(TftpLo, NetasciiModeConvertsLineEnds) {
    module.data = QByteArray("TAG1line 1\nline 2\r\n");
    UdpProbe client;
    const auto r = test::tftpFetch(client, ports.Tftp, {{"tsize", "0"}}, 512, 1, {}, 5000, "netascii");
    ASSERT_TRUE(r.complete);
    EXPECT_TRUE(r.oack.isEmpty());  // no size for netascii, so nothing to acknowledge
    EXPECT_EQ(r.data, QByteArray("line 1\r\nline 2\r\0\r\n", 18));
}

TEST_F(TftpLo, ForeignTransferIdGetsErrorFiveAndTheTransferGoesOn) {
    UdpProbe client, intruder;
    client.sendTo(BuildTftpRequest(tfRrq, "fw.bin", "octet"), ports.Tftp);
    const auto first = client.receive(3000);
    // The server answers from a port belonging to this transfer, first->port, and acks must go
    // there.
    ASSERT_TRUE(first);
    ASSERT_EQ(TftpOpcodeOf(first->bytes), tfData);
    // An ack sent to the transfer's port from another port gets an unknown-transfer-ID error and
    // must not disturb the transfer.
    intruder.sendTo(BuildTftpAck(1), first->port);
    const auto e = intruder.receive(3000);
    ASSERT_TRUE(e);
    const auto err = ParseTftpError(e->bytes);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->first, teUnknownTid);
    // The real peer goes on from block 1.
    QByteArray data = first->bytes.mid(4);
    client.sendTo(BuildTftpAck(1), first->port);
    for (;;) {
        const auto dg = client.receive(3000);
        ASSERT_TRUE(dg);
        ASSERT_EQ(TftpOpcodeOf(dg->bytes), tfData);
        data += dg->bytes.mid(4);
        // The block number is bytes 2 and 3, big-endian, and a payload under 512 bytes is the
        // last.
        client.sendTo(BuildTftpAck(uint16_t((uint8_t(dg->bytes[2]) << 8) | uint8_t(dg->bytes[3]))), dg->port);
        if (dg->bytes.size() - 4 < 512) break;
    }
    EXPECT_EQ(data, expected());
}

TEST_F(TftpLo, WritesUnknownOpcodesMalformedRequestsAndOtherModesAreRefused) {
    struct Case {
        QByteArray packet;
        uint16_t code;
    } cases[] = {
        {BuildTftpRequest(tfWrq, "fw.bin", "octet"), teAccessViolation},
        {BuildTftpAck(0), teIllegalOperation},
        {QByteArray("\x00\x01" "fw.bin", 8), teIllegalOperation},
        {BuildTftpRequest(tfRrq, "fw.bin", "mail"), teIllegalOperation},
    };
    for (const Case& c : cases) {
        UdpProbe client;
        client.sendTo(c.packet, ports.Tftp);
        const auto dg = client.receive(3000);
        ASSERT_TRUE(dg) << c.packet.toHex().constData();
        const auto err = ParseTftpError(dg->bytes);
        ASSERT_TRUE(err) << c.packet.toHex().constData();
        EXPECT_EQ(err->first, c.code) << c.packet.toHex().constData();
    }
    // None of them reached the observer as a read.
    EXPECT_TRUE(module.reads.isEmpty());
}

TEST_F(TftpLo, ReadThatNoUpgradeGrantsIsRefusedWithAccessViolation) {
    // Unregistering the only observer stops the server, so it is started again for the new one.
    svr->UnregisterObserver(&module);
    test::RecordingObserver other(QStringLiteral("127.0.0.2"));
    other.data = module.data;
    svr->RegisterObserver(&other);
    ASSERT_TRUE(svr->StartServer());
    UdpProbe client;
    const auto r = test::tftpFetch(client, ports.Tftp, {{"tsize", "0"}});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->first, teAccessViolation);
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_EQ(other.reads.size(), 1);
    EXPECT_EQ(other.grants, 0);
    EXPECT_TRUE(other.completions.isEmpty());
}

TEST_F(TftpLo, SilentPeerFailsTheTransferAfterTheRetries) {
    QSignalSpy done(svr.get(), &TFwUpSvr::transferFinished);
    UdpProbe client;
    client.sendTo(BuildTftpRequest(tfRrq, "fw.bin", "octet"), ports.Tftp);
    int copies = 0;
    std::optional<QPair<uint16_t, QByteArray>> err;
    // The client never acks, and the loop reads until an error arrives or three seconds pass with
    // nothing.
    while (const auto dg = client.receive(3000)) {
        if (TftpOpcodeOf(dg->bytes) == tfData) ++copies;
        if ((err = ParseTftpError(dg->bytes))) break;
    }
    EXPECT_EQ(copies, 4);  // the block and three retransmissions
    ASSERT_TRUE(err);
    EXPECT_EQ(err->first, teNotDefined);
    ASSERT_TRUE(test::waitFor([&] { return module.completions.size() == 1; }, 3000));
    EXPECT_FALSE(module.completions[0].first);
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(logText().contains(QLatin1String("firmware upgrade failure")));
}

TEST_F(TftpLo, RepeatedRequestFromOnePortStartsOneTransfer) {
    UdpProbe client;
    const QByteArray rrq = BuildTftpRequest(tfRrq, "fw.bin", "octet");
    client.sendTo(rrq, ports.Tftp);
    client.sendTo(rrq, ports.Tftp);
    const auto first = client.receive(3000);
    ASSERT_TRUE(first);
    // No second block 1 arrives within 100 ms, which is shorter than the 200 ms retransmission
    // time, and only one grant was made.
    EXPECT_FALSE(client.receive(100));
    EXPECT_EQ(module.grants, 1);
}

// ---- one transfer per grant ---------------------------------------------------

// The module at 127.0.0.1 reads its firmware slowly, block by block; a second
// client on the same address but another port asks for another file while the
// first reads, or after it. The grant serves the first client alone, and the
// upgrade ends on what that client acknowledged.
struct GrantCase {
    const char* name;
    bool secondWhileFirstReads;  // else once the upgrade has ended
    int firstStopsAfter;         // blocks; 0: reads to the last block
    bool firstAcksLast;          // acknowledges the last block it received
    bool success;
};
// Gives gtest each case's name for its messages.
void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.name; }

class OneGrant : public ServerLo, public testing::WithParamInterface<GrantCase> {
protected:
    void SetUp() override {
        ServerLo::SetUp();
        ASSERT_TRUE(dir.isValid());
        firmware = QByteArray("TAG1") + test::randomBytes(64 * 1024 + 100, 11);  // 129 blocks of 512
        fw = dir.filePath(QStringLiteral("fw.bin"));
        ASSERT_TRUE(test::writeFile(fw, firmware));
        // The procedure starts before each test, granting the read to 127.0.0.1.
        up = std::make_unique<TFwUpProcedure>(svr);
        ends = std::make_unique<QSignalSpy>(up.get(), &TFwUpProcedure::finished);
        ASSERT_EQ(up->Start(fw, QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("127.0.0.1"), -1),
                  TFwUpProcedure::TStart::Started)
            << logText().toStdString();
    }
    // The spy is reset before the procedure it watches.
    void TearDown() override {
        ends.reset();
        up.reset();
    }

    // The second client asks for "/etc/shadow" and gets an access violation
    // that names the reason, no data, and a warning in the upgrade's log.
    void expectSecondRefused(UdpProbe& second, quint16 firstPort) {
        // A lock-step read of another file name, waiting up to three seconds for answers.
        const auto r = test::tftpFetch(second, ports.Tftp, {}, 512, 1, {}, 3000, "octet", "/etc/shadow");
        EXPECT_EQ(r.dataPackets, 0);
        EXPECT_TRUE(r.data.isEmpty());
        ASSERT_TRUE(r.error) << (r.complete ? "the second client received the whole file" : "no answer");
        EXPECT_EQ(r.error->first, teAccessViolation);
        EXPECT_TRUE(r.error->second.contains("one transfer")) << r.error->second.constData();
        EXPECT_TRUE(r.error->second.contains(QByteArray::number(firstPort))) << r.error->second.constData();
        const QString who = QStringLiteral("127.0.0.1:%1 read refused").arg(second.port());
        ASSERT_TRUE(waitLog(who)) << logText().toStdString();
        const QStringList lines = pane.lines();
        qsizetype at = -1;
        // The refusal is logged as two lines, a warning header and then the line naming the peer;
        // requiring at > 0 ensures the header line exists.
        for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
            if (lines[i].contains(who)) at = i;
        ASSERT_GT(at, 0);
        EXPECT_TRUE(lines[at - 1].startsWith(QLatin1String(">[Warn][TFTP]["))) << logText().toStdString();
        EXPECT_TRUE(lines[at].contains(QLatin1String("one transfer"))) << lines[at].toStdString();
        // The request itself is shown as before.
        EXPECT_TRUE(logText().contains(QStringLiteral("127.0.0.1:%1 Request file /etc/shadow").arg(second.port())));
    }

    QTemporaryDir dir;
    QByteArray firmware;
    QString fw;
    std::unique_ptr<TFwUpProcedure> up;
    std::unique_ptr<QSignalSpy> ends;
};

TEST_P(OneGrant, SecondClientIsRefusedAndTheUpgradeEndsOnTheFirstTransferAlone) {
    const GrantCase& c = GetParam();
    UdpProbe first, second;
    test::SteppedTftpRead a(first, ports.Tftp);
    ASSERT_TRUE(a.begin()) << logText().toStdString();  // block 1 in hand: the grant is bound to this port

    if (c.secondWhileFirstReads) {
        expectSecondRefused(second, first.port());
        EXPECT_TRUE(ends->isEmpty()) << "the second client ended the upgrade";
    }
    // Reads block by block until the case's stop count is reached or next reports no more.
    while ((c.firstStopsAfter == 0 || int(a.blocks) < c.firstStopsAfter) && a.next()) {
    }
    ASSERT_FALSE(a.error) << a.error->second.constData();
    if (c.firstStopsAfter == 0) {
        ASSERT_TRUE(a.lastInHand());
        EXPECT_EQ(a.data, firmware.mid(4));
        // Acking the last block completes the transfer; without that ack the server retransmits
        // and then fails the upgrade.
        if (c.firstAcksLast) a.ack();
    }

    // A failure waits for the retransmissions (200 ms, 3 retries).
    ASSERT_TRUE(test::waitFor([&] { return !ends->isEmpty(); }, 10000)) << logText().toStdString();
    EXPECT_EQ((*ends)[0][0].toBool(), c.success);
    EXPECT_EQ((*ends)[0][1].value<TFwUpProcedure::TEnd>(),
              c.success ? TFwUpProcedure::TEnd::Success : TFwUpProcedure::TEnd::TransferFailed);
    EXPECT_EQ(up->StepCaption(2), c.success ? QStringLiteral("3. Transfer the file(Update success and repower)")
                                            : QStringLiteral("3. Transfer the file(failure)"));
    EXPECT_TRUE(logText().contains(QStringLiteral("127.0.0.1:%1 firmware upgrade %2")
                                       .arg(first.port())
                                       .arg(c.success ? "Update success and repower" : "failure")));

    // Even after the upgrade has ended, the grant still belongs to the first client's port.
    if (!c.secondWhileFirstReads) expectSecondRefused(second, first.port());
    // Nothing but the first transfer ended the upgrade, once.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends->size(), 1);
}

// Of the four cases, only a full read with the last block acknowledged succeeds, whether the
// second client comes during it or after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneGrant,
    testing::Values(GrantCase{"SecondWhileTheFirstReadsToTheEnd", true, 0, true, true},
                    GrantCase{"SecondWhileTheFirstStopsAfterThreeBlocks", true, 3, true, false},
                    GrantCase{"SecondWhileTheFirstNeverAcknowledgesItsLastBlock", true, 0, false, false},
                    GrantCase{"SecondAfterTheFirstHasEnded", false, 0, true, true}),
    [](const testing::TestParamInfo<GrantCase>& i) { return std::string(i.param.name); });

}  // namespace
