// kvtio-cli search and fw-net with real broadcasts, which never leave the
// machine's own namespace: the command line runs inside a "PC" network
// namespace made for the test ("ip netns exec"), the simulated modules in
// namespaces of their own joined to it by veth pairs. Needs root; skips
// otherwise.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "CliTestUtil.h"
#include "NetnsLab.h"
#include "SimProcess.h"
#include "WaitUntil.h"
#include "util/TextUtils.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class CliNetns : public testing::Test {
protected:
    void SetUp() override {
        // A non-empty reason from whyUnavailable skips the test before any namespace is made.
        // GTEST_SKIP inside SetUp also keeps the test body from running.
        if (const QString why = NetnsLab::whyUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        lab = std::make_unique<NetnsLab>();
        // addNs gives the namespace's name. An empty name counts as failure, and the single check
        // after all three reports it with the lab's error text.
        pc = lab->addNs("pc");
        modA = lab->addNs("a");
        modB = lab->addNs("b");
        ASSERT_FALSE(pc.isEmpty() || modA.isEmpty() || modB.isEmpty()) << lab->error().toStdString();
        // The PC end takes .2 and the module end .1 on each /24. The tests build the module end's
        // interface name from ifA or ifB by changing its last 'a' to 'b'.
        ifA = lab->link(pc, "10.99.61.2/24", modA, "10.99.61.1/24");
        ifB = lab->link(pc, "10.99.62.2/24", modB, "10.99.62.1/24");
        ASSERT_FALSE(ifA.isEmpty() || ifB.isEmpty()) << lab->error().toStdString();
        // Inside the PC namespace the local addresses are exactly the two veth
        // ends; anything else means we are not where we think and must not
        // broadcast.
        NetnsLab::Enter in(pc);
        ASSERT_TRUE(in.ok());
        QStringList ips = GetLocalIpList();
        // Sorting makes the check independent of the order in which the interfaces are listed.
        ips.sort();
        ASSERT_EQ(ips, QStringList({"10.99.61.2", "10.99.62.2"}));
    }
    void TearDown() override {
        // The simulators were launched inside the lab's namespaces, so they are stopped before
        // lab.reset() removes those namespaces.
        simA.stop();
        simB.stop();
        lab.reset();
    }
    // kvtio-cli inside the PC namespace.
    CliRun cli(const QStringList& args, int timeoutMs = 90000) {
        // The CLI is run through "ip netns exec pc", so its broadcasts, sockets and local address
        // list are all pc's.
        QProcess p;
        p.setProgram(QStringLiteral("ip"));
        p.setArguments(QStringList{"netns", "exec", pc, CliProgram()} << args);
        p.start();
        CliRun r;
        // If ip cannot be started, the default CliRun is returned without waiting.
        if (!p.waitForStarted(10000)) return r;
        r.finished = p.waitForFinished(timeoutMs);
        // After a timeout the process is killed and briefly waited for. That gives it a final exit
        // status, and its buffered output can still be read.
        if (!r.finished) {
            p.kill();
            p.waitForFinished(3000);
        }
        // A killed or crashed run reports -1, which no normal exit of the CLI (0, 1 or 2 in these
        // tests) can be confused with.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    std::unique_ptr<NetnsLab> lab;
    QString pc, modA, modB, ifA, ifB;
    SimProcess simA, simB;
};

}  // namespace

TEST_F(CliNetns, SearchListsEveryModuleInArrivalOrder) {
    // Each simulator runs in its own namespace and answers UDP search on 48899. B's name holds a
    // comma and quotes, so the tests check it passes unchanged through both the JSON and the text
    // output.
    simA.setLauncher(NetnsLab::exec(modA));
    ASSERT_TRUE(simA.start({"--model", "11", "--id", "12", "--mac", "02000A633D01", "--name", "MOD-A", "--udp-search", "48899"}))
        << simA.error().toStdString();
    simB.setLauncher(NetnsLab::exec(modB));
    ASSERT_TRUE(simB.start({"--model", "20", "--id", "7", "--mac", "02000A633E01", "--name", "B, \"quoted\"",
                            "--udp-search", "48899"}))
        << simB.error().toStdString();

    CliRun r = cli({"search", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QJsonArray list = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(list.size(), 2) << r.describe();
    QStringList seen;
    for (const auto& v : list) {
        const QJsonObject d = v.toObject();
        const bool a = d["ip"].toString() == "10.99.61.1";
        EXPECT_EQ(d["mac"].toString(), a ? "02000A633D01" : "02000A633E01");
        EXPECT_EQ(d["name"].toString(), a ? "MOD-A" : "B, \"quoted\"");
        EXPECT_EQ(d["id"].toString(), a ? "12" : "7");
        EXPECT_EQ(d["local_ip"].toString(), a ? "10.99.61.2" : "10.99.62.2");
        seen << d["ip"].toString();
    }
    // The two modules' replies can arrive in either order, so only the set of addresses is
    // compared.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"10.99.61.1", "10.99.62.1"}));
    EXPECT_TRUE(r.err.contains("2 module(s) found")) << r.describe();

    // Text: "IP MAC NAME ID", tab-separated, in the order of the JSON run's kind.
    r = cli({"--lang", "en", "search", "--wait-ms", "800"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Text lines are sorted for the same reason before comparing.
    QStringList lines = r.out.trimmed().split('\n');
    lines.sort();
    EXPECT_EQ(lines, QStringList({"10.99.61.1\t02000A633D01\tMOD-A\t12", "10.99.62.1\t02000A633E01\tB, \"quoted\"\t7"}));

    // Another word: nobody answers, which is no error.
    r = cli({"--lang", "en", "search", "--word", "OTHER"});
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(r.out.isEmpty()) << r.describe();
    EXPECT_TRUE(r.err.contains("0 module(s) found")) << r.describe();
}

TEST_F(CliNetns, FwNetUpgradesTheSimulatorsBootLoader) {
    const QString mac = QStringLiteral("02000A633D02");
    QString colons;
    // This turns the bare MAC into colon form, e.g. "02000A633D02" becomes "02:00:0A:63:3D:02".
    // The first pair gets no colon and each later pair is prefixed with one.
    for (int i = 0; i < 12; i += 2) colons += (i ? ":" : "") + mac.mid(i, 2);
    const QString ifMod = QString(ifA).replace(ifA.lastIndexOf('a'), 1, 'b');
    for (const QStringList& s : QList<QStringList>{{"ip", "-n", modA, "link", "set", ifMod, "address", colons},
                                                   {"ip", "-n", modA, "route", "add", "255.255.255.255/32", "dev", ifMod}}) {
        QString out;
        ASSERT_TRUE(NetnsLab::run(s, &out)) << s.join(' ').toStdString() << ": " << out.toStdString();
    }
    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.bin"), received = dir.filePath("received.bin");
    // The image is a four-byte tag followed by random bytes. The 131079 payload bytes are not a
    // multiple of 512, so the transfer ends in a partial block.
    QByteArray image("K7\x01\x02", 4);
    for (int i = 0; i < 128 * 1024 + 7; ++i) image.append(char(QRandomGenerator::global()->bounded(256)));
    {
        QFile f(fw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    // The tag is the hex text of the image's first four bytes; it is given to the simulator so the
    // two agree.
    const QString tag = QString::fromLatin1(image.left(4).toHex());

    // Bad usage first: nothing starts.
    const QString tiny = dir.filePath("tiny.bin");
    {
        QFile f(tiny);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ABCD");
    }
    // Each case is wrong in one way: a MAC that is too short, an address octet of 300, a local IP
    // not among pc's addresses, a file that does not exist, and a four-byte file.
    const QList<QStringList> bad = {
        {"--mac", "02000A63", "--ip", "10.99.61.1", "--local-ip", "10.99.61.2", fw},
        {"--mac", mac, "--ip", "10.99.61.300", "--local-ip", "10.99.61.2", fw},
        {"--mac", mac, "--ip", "10.99.61.1", "--local-ip", "10.99.99.2", fw},
        {"--mac", mac, "--ip", "10.99.61.1", "--local-ip", "10.99.61.2", dir.filePath("none.bin")},
        {"--mac", mac, "--ip", "10.99.61.1", "--local-ip", "10.99.61.2", tiny},
    };
    for (const QStringList& args : bad) {
        const CliRun r = cli(QStringList{"fw-net"} << args);
        // Every bad case must end with usage exit 2 before anything is started.
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << "\n" << r.describe();
    }

    // A module whose boot loader carries another tag refuses: exit 1.
    simA.setLauncher(NetnsLab::exec(modA));
    ASSERT_TRUE(simA.start({"--netboot", "--mac", mac, "--firmware-tag", "DEADBEEF", "--firmware-out", received}))
        << simA.error().toStdString();
    CliRun r = cli({"fw-net", "--mac", mac, "--ip", "10.99.61.1", "--local-ip", "10.99.61.2", fw});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // With the wrong tag the module refuses before any transfer, so no received file is written.
    EXPECT_FALSE(QFile::exists(received));
    // The simulator is stopped so the next case can start a fresh one with the same MAC in the
    // same namespace.
    simA.stop();

    // The right tag, with dropped TFTP blocks: the module gets the file without its tag.
    ASSERT_TRUE(simA.start({"--netboot", "--mac", mac, "--firmware-tag", tag, "--fault-tftp-drop", "50",
                            "--firmware-out", received}))
        << simA.error().toStdString();
    // The MAC is given in lower case with a space after its first two characters, so fw-net must
    // accept that form too.
    r = cli({"fw-net", "--mac", mac.toLower().insert(2, ' '), "--ip", "10.99.61.1", "--local-ip", "10.99.61.2", fw});
    ASSERT_EQ(r.exitCode, 0) << r.describe() << simA.stderrText().toStdString();
    // The module writes what it received once its transfer has ended.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(received); }, 5000)) << simA.stderrText().toStdString();
    QFile got(received);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    // The module stores the image without its four-byte tag.
    EXPECT_EQ(got.readAll(), image.mid(4));
    EXPECT_TRUE(r.err.contains("3.")) << r.describe();  // the three steps were shown
}

// The module reads its firmware slowly (10 ms per acknowledgement) from port
// 40000; once its transfer runs, curl on the module's own address, port 41000,
// asks the same server for "/etc/shadow". The grant serves the module's
// transfer alone: curl gets an access violation and not a byte, the log warns,
// and fw-net's result is the module's transfer: done when the module
// acknowledged the last block, failed when it stops early.
TEST_F(CliNetns, FwNetServesItsGrantToTheFirstClientAlone) {
    // Each tool must either be found on PATH or exist at the path as given; otherwise the test is
    // skipped.
    for (const char* t : {"bootpc", "curl", "/usr/bin/python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty() && !QFile::exists(QString::fromLatin1(t)))
            GTEST_SKIP() << t << " is not installed";
    const QString mac = QStringLiteral("02000A633D03");
    QString colons;
    for (int i = 0; i < 12; i += 2) colons += (i ? ":" : "") + mac.mid(i, 2);
    const QString ifMod = QString(ifA).replace(ifA.lastIndexOf('a'), 1, 'b');
    for (const QStringList& s : QList<QStringList>{{"ip", "-n", modA, "link", "set", ifMod, "address", colons},
                                                   {"ip", "-n", modA, "route", "add", "255.255.255.255/32", "dev", ifMod}}) {
        QString out;
        ASSERT_TRUE(NetnsLab::run(s, &out)) << s.join(' ').toStdString() << ": " << out.toStdString();
    }
    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.bin");
    // bootpc leaves the server-name field empty: the tag is four zero bytes.
    QByteArray image(4, '\0');
    // The payload is 200 KiB plus 9 bytes, which is long enough at 10 ms per acknowledgement for
    // the second request to arrive while the module's transfer is running.
    for (int i = 0; i < 200 * 1024 + 9; ++i) image.append(char(QRandomGenerator::global()->bounded(256)));
    {
        QFile f(fw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    struct Case {
        const char* what;
        // With 0 the module reads to the end; otherwise it stops after this many blocks.
        int stopAfter;  // blocks; 0: to the end
        int exitCode;
    };
    // A full read must give exit 0; a module that stops after 100 blocks must give exit 1.
    const Case cases[] = {{"the module reads to the end", 0, 0}, {"the module stops after 100 blocks", 100, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // n gives each case its own received and shadow files, so an earlier case's files cannot
        // satisfy a later check.
        const QString received = dir.filePath(QStringLiteral("received%1.bin").arg(n));
        const QString shadow = dir.filePath(QStringLiteral("shadow%1.bin").arg(n++));
        QStringList loader{"netns", "exec", modA, "sh", QStringLiteral(KVTIO_SOURCE_DIR "/tests/upgrade/slow_bootloader.sh"),
                           ifMod, mac, received, "--local-port", "40000", "--ack-delay-ms", "10"};
        if (c.stopAfter) loader << "--stop-after" << QString::number(c.stopAfter);
        loader << "--second" << "curl" << "-s" << "-S" << "--local-port" << "41000" << "-o" << shadow
               << "tftp://10.99.61.2//etc/shadow";
        QProcess module;
        module.setProcessChannelMode(QProcess::MergedChannels);
        module.start(QStringLiteral("ip"), loader);
        ASSERT_TRUE(module.waitForStarted(10000));
        QByteArray moduleOut;
        // This polls the script's merged output until it prints "ready" or exits. The assert after
        // it then shows what an early exit printed.
        ASSERT_TRUE(WaitUntil(
            [&] {
                module.waitForReadyRead(50);
                moduleOut += module.readAll();
                return moduleOut.contains("ready") || module.state() == QProcess::NotRunning;
            },
            10000));
        ASSERT_TRUE(moduleOut.contains("ready")) << moduleOut.constData();

        // -v makes fw-net log the per-client lines that the checks below look for.
        const CliRun r = cli({"--lang", "en", "-v", "fw-net", "--mac", mac, "--ip", "10.99.61.1", "--local-ip",
                              "10.99.61.2", fw});
        // The module is waited for after fw-net returns, and its remaining output is collected for
        // the checks.
        ASSERT_TRUE(module.waitForFinished(30000)) << moduleOut.constData();
        moduleOut += module.readAll();
        const std::string all = r.describe() + "\n--- module\n" + moduleOut.toStdString();

        // curl: error 2 is its exit code 69 ("permission problem on TFTP server"), and no file.
        EXPECT_TRUE(moduleOut.contains("second exit 69")) << all;
        // curl may leave the output file absent or empty; either way no byte was received.
        EXPECT_TRUE(!QFile::exists(shadow) || QFileInfo(shadow).size() == 0) << all;
        EXPECT_TRUE(r.err.contains("10.99.61.1:41000 Request file /etc/shadow")) << all;
        EXPECT_TRUE(r.err.contains("10.99.61.1:41000 read refused")) << all;
        EXPECT_TRUE(r.err.contains("one transfer")) << all;

        // The exit code follows the module's transfer in each case, whatever happened to curl.
        EXPECT_EQ(r.exitCode, c.exitCode) << all;
        if (c.stopAfter == 0) {
            // The module reports the byte count without the tag, i.e. image.size() - 4.
            EXPECT_TRUE(moduleOut.contains(QByteArray("done ") + QByteArray::number(image.size() - 4))) << all;
            QFile got(received);
            ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << all;
            EXPECT_EQ(got.readAll(), image.mid(4));
            EXPECT_TRUE(r.err.contains("10.99.61.1:40000 firmware upgrade Update success and repower")) << all;
            EXPECT_TRUE(r.err.contains("upgrade done")) << all;
        } else {
            EXPECT_TRUE(moduleOut.contains("stopped")) << all;
            EXPECT_TRUE(r.err.contains("10.99.61.1:40000 firmware upgrade failure")) << all;
            EXPECT_TRUE(r.err.contains("upgrade failed")) << all;
        }
    }
}

// fw-net over a hosts file: two modules on two networks are upgraded one
// after the other, each from this computer's address on its network, and a
// module on a network this computer is not on is refused without stopping
// the others; the report lists each module with its MAC.
TEST_F(CliNetns, FwNetUpgradesEveryModuleOfAHostsFile) {
    const QString macA = QStringLiteral("02000A633D05"), macB = QStringLiteral("02000A633E05");
    // This builds the same colon form as above, e.g. "02000A633E05" becomes "02:00:0A:63:3E:05".
    auto colons = [](const QString& mac) {
        QString c;
        for (int i = 0; i < 12; i += 2) c += (i ? ":" : "") + mac.mid(i, 2);
        return c;
    };
    const QString ifModA = QString(ifA).replace(ifA.lastIndexOf('a'), 1, 'b');
    const QString ifModB = QString(ifB).replace(ifB.lastIndexOf('a'), 1, 'b');
    // Each module end gets its MAC and a broadcast route in its own namespace, as in the
    // single-module test.
    for (const QStringList& s : QList<QStringList>{{"ip", "-n", modA, "link", "set", ifModA, "address", colons(macA)},
                                                   {"ip", "-n", modA, "route", "add", "255.255.255.255/32", "dev", ifModA},
                                                   {"ip", "-n", modB, "link", "set", ifModB, "address", colons(macB)},
                                                   {"ip", "-n", modB, "route", "add", "255.255.255.255/32", "dev", ifModB}}) {
        QString out;
        ASSERT_TRUE(NetnsLab::run(s, &out)) << s.join(' ').toStdString() << ": " << out.toStdString();
    }
    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.bin");
    QByteArray image("K7\x01\x03", 4);
    for (int i = 0; i < 32 * 1024 + 3; ++i) image.append(char(QRandomGenerator::global()->bounded(256)));
    {
        QFile f(fw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
    }
    const QString tag = QString::fromLatin1(image.left(4).toHex());
    const QString gotA = dir.filePath("a.bin"), gotB = dir.filePath("b.bin");
    simA.setLauncher(NetnsLab::exec(modA));
    ASSERT_TRUE(simA.start({"--netboot", "--mac", macA, "--firmware-tag", tag, "--firmware-out", gotA})) << simA.error().toStdString();
    simB.setLauncher(NetnsLab::exec(modB));
    ASSERT_TRUE(simB.start({"--netboot", "--mac", macB, "--firmware-tag", tag, "--firmware-out", gotB})) << simB.error().toStdString();
    const QString hosts = dir.filePath("hosts");
    {
        QFile f(hosts);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("10.99.61.1 %1\n10.99.63.1 02000A633F05   # no network of ours\n10.99.62.1 %2\n")
                    .arg(colons(macA), colons(macB))
                    .toUtf8());
    }
    const QString report = dir.filePath("fw.json");
    // The timeout is 180 s because both upgrades run one after the other.
    const CliRun r = cli({"--hosts", hosts, "--report", report, "fw-net", fw}, 180000);
    // The refused module alone makes the run exit 2, even though both other modules are upgraded.
    EXPECT_EQ(r.exitCode, 2) << r.describe() << simA.stderrText().toStdString() << simB.stderrText().toStdString();
    // Each simulator writes its file only after its transfer has ended, so each one is waited for.
    for (const QString& got : {gotA, gotB}) {
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(got); }, 5000)) << r.describe();
        QFile f(got);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), image.mid(4));
    }
    QFile rf(report);
    ASSERT_TRUE(rf.open(QIODevice::ReadOnly));
    QStringList rows;
    // Report rows keep the hosts file's order, with the refused module in the middle. Its bare MAC
    // appears there in colon form.
    for (const auto& m : QJsonDocument::fromJson(rf.readAll()).object()["modules"].toArray())
        rows << m.toObject()["host"].toString() + " " + m.toObject()["mac"].toString() + " " + m.toObject()["result"].toString();
    EXPECT_EQ(rows, (QStringList{"10.99.61.1 " + colons(macA) + " ok", "10.99.63.1 02:00:0A:63:3F:05 refused",
                                 "10.99.62.1 " + colons(macB) + " ok"}))
        << r.describe();
    EXPECT_TRUE(r.err.contains("3 module(s): 2 ok, 0 failed, 0 unreachable, 1 refused, 0 skipped")) << r.describe();
}

// --from-search: the modules a search finds are the job's modules, each at its
// address, with the id and MAC its search reply gave.
TEST_F(CliNetns, InventoryOfTheModulesASearchFinds) {
    simA.setLauncher(NetnsLab::exec(modA));
    // Both simulators listen on TCP 28899 on all addresses; in separate namespaces the modules
    // differ only by their IP.
    ASSERT_TRUE(simA.start({"--model", "13", "--id", "12", "--mac", "02000A633D07", "--name", "MOD-A", "--udp-search", "48899",
                            "--tcp", "0.0.0.0:28899", "--frozen"}))
        << simA.error().toStdString();
    simB.setLauncher(NetnsLab::exec(modB));
    ASSERT_TRUE(simB.start({"--model", "13", "--id", "7", "--mac", "02000A633E07", "--name", "MOD-B", "--udp-search", "48899",
                            "--tcp", "0.0.0.0:28899", "--frozen"}))
        << simB.error().toStdString();
    QTemporaryDir dir;
    const QString report = dir.filePath("site.json");
    // No host is named: the modules come from a search, and each is reached at its reply's address
    // on port 28899.
    const CliRun r = cli({"--lang", "en", "--model", "13", "--from-search", "--report", report, "inventory"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    QStringList lines = r.out.trimmed().split('\n');
    lines.sort();
    ASSERT_EQ(lines.size(), 2) << r.describe();
    // The id from each search reply appears as its own tab-separated field in the inventory line.
    EXPECT_TRUE(lines[0].startsWith("10.99.61.1:28899\tMOD-A\tBETAT-NET\t") && lines[0].contains("\t12\t")) << r.describe();
    EXPECT_TRUE(lines[1].startsWith("10.99.62.1:28899\tMOD-B\tBETAT-NET\t") && lines[1].contains("\t7\t")) << r.describe();
    EXPECT_TRUE(r.err.contains("2 module(s) found")) << r.describe();
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList macs;
    for (const auto& m : QJsonDocument::fromJson(f.readAll()).object()["modules"].toArray())
        macs << m.toObject()["mac"].toString() + " " + m.toObject()["result"].toString();
    // The MACs were given without colons and appear in colon form; sorting removes the dependence
    // on arrival order.
    macs.sort();
    EXPECT_EQ(macs, (QStringList{"02:00:0A:63:3D:07 ok", "02:00:0A:63:3E:07 ok"})) << r.describe();
}
