// The search responder answering a real broadcast. Broadcasts never leave the
// machine's own namespace: the simulator and the searching peer sit in two
// network namespaces made for this test and joined by a veth pair.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>

#include "SimProcess.h"

using namespace kvtio;

namespace {

// Success needs a normal exit with code 0; out gets stdout followed by stderr, so an ip error or a
// Python traceback shows up in one string.
bool sh(const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(args.first(), args.mid(1));
    // A command still running after 10 s is killed and counted as failed, and out is left
    // untouched.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(3000);
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class SimNetns : public testing::Test {
protected:
    void SetUp() override {
        // Namespaces and veth links need root and iproute2, so without either the test is skipped,
        // not failed.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            GTEST_SKIP() << "iproute2 is not installed";
        // The process id keeps namespace and interface names distinct between concurrent runs.
        const QString tag = QString::number(getpid());
        nsSim = QStringLiteral("kvtsim-m-") + tag;
        nsPc = QStringLiteral("kvtsim-p-") + tag;
        const QString vm = QStringLiteral("kvm") + tag, vp = QStringLiteral("kvp") + tag;
        // The steps must run in this order: both namespaces exist before the veth pair puts one
        // end in each, and the last step gives the limited broadcast address a route out of the
        // peer's veth end.
        const QList<QStringList> steps = {
            {"ip", "netns", "add", nsSim},
            {"ip", "netns", "add", nsPc},
            {"ip", "link", "add", vm, "netns", nsSim, "type", "veth", "peer", "name", vp, "netns", nsPc},
            {"ip", "-n", nsSim, "addr", "add", "10.99.7.1/24", "dev", vm},
            {"ip", "-n", nsPc, "addr", "add", "10.99.7.2/24", "dev", vp},
            {"ip", "-n", nsSim, "link", "set", vm, "up"},
            {"ip", "-n", nsPc, "link", "set", vp, "up"},
            {"ip", "-n", nsSim, "link", "set", "lo", "up"},
            {"ip", "-n", nsPc, "route", "add", "255.255.255.255/32", "dev", vp},
        };
        for (const QStringList& s : steps) {
            QString out;
            ASSERT_TRUE(sh(s, &out)) << s.join(' ').toStdString() << ": " << out.toStdString();
        }
        // Set only after every step succeeded; TearDown deletes the namespaces only then.
        made = true;
    }
    void TearDown() override {
        // The simulator runs inside its namespace, so it is stopped before that namespace is
        // deleted.
        sim.stop();
        if (!made) return;
        sh({"ip", "netns", "del", nsSim});
        sh({"ip", "netns", "del", nsPc});
    }
    // Sends the word from the peer namespace to dest and prints "sender|reply" of the first answer.
    QString searchFromPeer(const QString& dest, const QString& word = QStringLiteral("VAD-AR"),
                           int timeoutS = 3) {
        // SO_BROADCAST lets the socket send to broadcast addresses; on timeout recvfrom raises,
        // nothing reaches stdout, and the caller gets only Python's error text.
        const char* script = R"PY(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("0.0.0.0", 0))
s.settimeout(float(sys.argv[3]))
s.sendto(sys.argv[2].encode(), (sys.argv[1], 48899))
data, addr = s.recvfrom(1500)
print("%s:%d|%s" % (addr[0], addr[1], data.decode("utf-8")))
)PY";
        QString out;
        sh({"ip", "netns", "exec", nsPc, "/usr/bin/python3", "-c", QString::fromUtf8(script), dest, word,
            QString::number(timeoutS)},
           &out);
        return out.trimmed();
    }

    QString nsSim, nsPc;
    bool made = false;
    test::SimProcess sim;
};

TEST_F(SimNetns, BroadcastSearchIsAnsweredWithTheAddressItArrivedOn) {
    sim.setLauncher({"ip", "netns", "exec", nsSim});
    ASSERT_TRUE(
        sim.start({"--model", "11", "--udp-search", "48899", "--id", "12", "--mac", "02:00:0A:63:07:01"}))
        << sim.error().toStdString();
    // The reply comes from the simulator's veth address and search port and carries that address,
    // the MAC without colons, the name and the id from --id.
    const QString expected = QStringLiteral("10.99.7.1:48899|10.99.7.1,02000A630701,IO-MODULE,12");
    // Limited broadcast, directed subnet broadcast and unicast all arrive on the same interface,
    // so each must give the same reply.
    EXPECT_EQ(searchFromPeer(QStringLiteral("255.255.255.255")), expected);
    EXPECT_EQ(searchFromPeer(QStringLiteral("10.99.7.255")), expected);
    EXPECT_EQ(searchFromPeer(QStringLiteral("10.99.7.1")), expected);
}

TEST_F(SimNetns, AnotherWordGetsNoReply) {
    sim.setLauncher({"ip", "netns", "exec", nsSim});
    ASSERT_TRUE(
        sim.start({"--model", "20", "--udp-search", "0.0.0.0:48899", "--search-word", "io.example.com"}))
        << sim.error().toStdString();
    // A one-second timeout keeps the expected silence short; with no reply the output holds no
    // '|'.
    EXPECT_FALSE(searchFromPeer(QStringLiteral("255.255.255.255"), QStringLiteral("VAD-AR"), 1)
                     .contains(QLatin1Char('|')));
    // Without --mac and --id the reply carries MAC 001122334455 and id 1.
    EXPECT_TRUE(searchFromPeer(QStringLiteral("255.255.255.255"), QStringLiteral("io.example.com"))
                    .endsWith(QLatin1String("|10.99.7.1,001122334455,IO-MODULE,1")));
}

}  // namespace
