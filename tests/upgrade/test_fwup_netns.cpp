// Whole network upgrades with real broadcasts, which never leave the machine's
// own namespace: the test thread moves into a "PC" network namespace made for
// the test (the upgrade server's thread starts there too), and each module sits
// in a namespace of its own joined to it by a veth pair. The module is
// kvtio-sim's boot loader, or one made of real clients (bootpc and curl).
// Needs root; skips otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FwUpTestUtil.h"
#include "ChildProcess.h"
#include "log/MemoryLogPane.h"
#include "upgrade/FwUpProcedure.h"
#include "upgrade/FwUpSvr.h"
#include "util/TextUtils.h"

using namespace kvtio;

namespace {

bool sh(const QStringList& args, QString* out = nullptr) { return test::runCommand(args, out); }

QString simProgram() { return QStringLiteral(KVTIO_BIN_DIR "/kvtio-sim"); }

// One module's namespace and the two ends of its veth pair: ifPc lives in the PC's namespace and
// carries pcIp, ifMod lives in ns and carries ip, and mac is twelve hex digits without separators.
struct Module {
    QString ns, ifPc, ifMod, pcIp, ip, mac;
};

class NetnsUpgrade : public testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when not root or when ip is missing; made stays false, so
        // TearDown deletes nothing.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            GTEST_SKIP() << "iproute2 is not installed";
        ASSERT_TRUE(dir.isValid());
        // The process ID in every namespace and interface name keeps concurrent runs apart, and
        // the short interface prefixes keep names within the kernel's 15-character limit.
        const QString tag = QString::number(getpid());
        nsPc = QStringLiteral("kvtfw-p-") + tag;
        // Each module gets a /24 of its own, so the PC side holds one address per module and each
        // PC address reaches only one module.
        modules = {
            {QStringLiteral("kvtfw-a-") + tag, QStringLiteral("kfpa") + tag, QStringLiteral("kfma") + tag,
             QStringLiteral("10.99.41.1"), QStringLiteral("10.99.41.2"), QStringLiteral("02000A632902")},
            {QStringLiteral("kvtfw-b-") + tag, QStringLiteral("kfpb") + tag, QStringLiteral("kfmb") + tag,
             QStringLiteral("10.99.42.1"), QStringLiteral("10.99.42.2"), QStringLiteral("02000A632A02")},
        };
        QList<QStringList> steps = {{"ip", "netns", "add", nsPc}, {"ip", "-n", nsPc, "link", "set", "lo", "up"}};
        for (const Module& m : modules) {
            QString macColons;
            // Inserts a colon before every pair but the first, so "02000A632902" becomes
            // "02:00:0A:63:29:02", the form ip expects.
            for (int i = 0; i < 12; i += 2) macColons += (i ? ":" : "") + m.mac.mid(i, 2);
            steps += QList<QStringList>{
                {"ip", "netns", "add", m.ns},
                {"ip", "link", "add", m.ifPc, "netns", nsPc, "type", "veth", "peer", "name", m.ifMod, "netns", m.ns},
                {"ip", "-n", m.ns, "link", "set", m.ifMod, "address", macColons},
                {"ip", "-n", nsPc, "addr", "add", m.pcIp + "/24", "dev", m.ifPc},
                {"ip", "-n", m.ns, "addr", "add", m.ip + "/24", "dev", m.ifMod},
                {"ip", "-n", nsPc, "link", "set", m.ifPc, "up"},
                {"ip", "-n", m.ns, "link", "set", m.ifMod, "up"},
                {"ip", "-n", m.ns, "link", "set", "lo", "up"},
                {"ip", "-n", m.ns, "route", "add", "255.255.255.255/32", "dev", m.ifMod},
            };
        }
        // Set before any step runs, so a failure partway still has TearDown delete the namespaces
        // already made.
        made = true;
        for (const QStringList& s : steps) {
            QString out;
            ASSERT_TRUE(sh(s, &out)) << s.join(' ').toStdString() << ": " << out.toStdString();
        }
        // This thread (and every thread it starts) now lives in the PC's namespace.
        homeNs = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int pcNs = ::open(QByteArray("/run/netns/" + nsPc.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(homeNs, 0);
        ASSERT_GE(pcNs, 0);
        // setns moves only the calling thread. homeNs, opened just before, lets TearDown move it
        // back.
        ASSERT_EQ(::setns(pcNs, CLONE_NEWNET), 0) << std::strerror(errno);
        ::close(pcNs);
        // Set only once setns has succeeded, so TearDown switches back only when a switch
        // happened.
        inPc = true;
        // Both veths must be up and running before the address list is taken.
        ASSERT_TRUE(test::waitFor([] { return GetLocalIpList().size() == 2; }, 5000)) << "veths not up";

        // Each image is a four-byte tag followed by random bytes. The loader is told the tag and
        // stores what follows it, which the tests compare with firmware.mid(4).
        firmware[0] = QByteArray("K1\x07\x01", 4) + test::randomBytes(300 * 1024 + 11, 1);
        firmware[1] = QByteArray("K2\x07\x02", 4) + test::randomBytes(200 * 1024, 2);
        for (int i = 0; i < 2; ++i) {
            fw[i] = dir.filePath(QStringLiteral("fw%1.bin").arg(i));
            ASSERT_TRUE(test::writeFile(fw[i], firmware[i]));
        }
    }

    // Stops the loaders, drops the procedures before the fixture's own reference to the server,
    // then moves back to the original namespace before deleting the namespaces.
    void TearDown() override {
        for (auto& s : sims) s.stop();
        procedures.clear();
        svr.reset();
        if (inPc) {
            EXPECT_EQ(::setns(homeNs, CLONE_NEWNET), 0);
            ::close(homeNs);
        }
        if (!made) return;
        sh({"ip", "netns", "del", nsPc});
        for (const Module& m : modules) sh({"ip", "netns", "del", m.ns});
    }

    // kvtio-sim's boot loader in module i's namespace.
    void startSim(int i, const QStringList& extra) {
        // ip netns exec starts the simulator inside the module's namespace, and --firmware-out
        // names the file where it stores the firmware it received.
        ASSERT_TRUE(sims[i].start(QStringList{"ip", "netns", "exec", modules[i].ns, simProgram(), "--netboot",
                                              "--mac", modules[i].mac, "--trace", "--firmware-out", out(i)} +
                                  extra));
        // Waiting for "ready" ensures the loader is listening before any trigger is sent.
        ASSERT_TRUE(sims[i].waitForOutput(QStringLiteral("ready"), 10000)) << sims[i].output().toStdString();
    }
    QString out(int i) const { return dir.filePath(QStringLiteral("received%1.bin").arg(i)); }
    // The image's first four bytes as hex text, the form that --firmware-tag takes.
    QString tagHex(int i) const { return QString::fromLatin1(firmware[i].left(4).toHex()); }

    TFwUpProcedure* startUpgrade(int i, bool checkMac = true) {
        if (!svr) {
            // Made after every child process has started: a fork while the
            // server's thread runs is more than ThreadSanitizer follows.
            svr = std::make_shared<TFwUpSvr>();  // the real ports: this namespace is ours
            svr->CreatLogCtrl(&pane);
        }
        // Each call appends one procedure and one finished spy, so spies[n] belongs to the n-th
        // upgrade started.
        auto p = std::make_unique<TFwUpProcedure>(svr);
        p->setNoChkMac(!checkMac);
        spies.push_back(std::make_unique<QSignalSpy>(p.get(), &TFwUpProcedure::finished));
        // The PC address's position in the local address list, or -1 if absent, is passed as the
        // binding index.
        const int index = GetLocalIpList().indexOf(modules[i].pcIp);
        const auto r = p->Start(fw[i], modules[i].mac, modules[i].ip, modules[i].pcIp, index);
        EXPECT_EQ(r, TFwUpProcedure::TStart::Started) << pane.lines().join('\n').toStdString();
        procedures.push_back(std::move(p));
        return procedures.back().get();
    }
    // Waits for the end of upgrade n (in start order); true when it succeeded.
    bool waitEnd(size_t n, int ms = 60000) {
        if (!test::waitFor([&] { return !spies[n]->isEmpty(); }, ms)) return false;
        // The first argument of the first finished emission is the success flag.
        return (*spies[n])[0][0].toBool();
    }
    QString diagnostics() const {
        QString d = pane.lines().join('\n');
        for (const auto& s : sims) d += QStringLiteral("\n--- sim output:\n") + s.output();
        return d;
    }

    QTemporaryDir dir;
    QString nsPc;
    QList<Module> modules;
    bool made = false, inPc = false;
    int homeNs = -1;
    MemoryLogPane pane;
    std::shared_ptr<TFwUpSvr> svr;
    std::vector<std::unique_ptr<TFwUpProcedure>> procedures;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    test::ChildProcess sims[2];
    QByteArray firmware[2];
    QString fw[2];
};

TEST_F(NetnsUpgrade, SimulatedBootLoaderReceivesTheFirmwareWithoutItsTag) {
    startSim(0, {"--firmware-tag", tagHex(0)});
    TFwUpProcedure* up = startUpgrade(0);
    ASSERT_TRUE(waitEnd(0)) << diagnostics().toStdString();
    // The loader may write its file after the server has reported the end, so the test polls for
    // the file.
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out(0)); }, 5000));
    EXPECT_EQ(test::sha256(test::readFile(out(0))), test::sha256(firmware[0].mid(4)));
    EXPECT_EQ(up->StepCaption(0), QStringLiteral("1. Enter upgrade state(Update success and repower)"));
    EXPECT_EQ(up->StepCaption(1), QStringLiteral("2. Verify upgrade info(Update success and repower)"));
    EXPECT_EQ(up->StepCaption(2), QStringLiteral("3. Transfer the file(Update success and repower)"));
    const QString log = pane.lines().join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("[Tx ->][10.99.41.1:9 -> 10.99.41.2:9]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("[Rx <-][[BOOTP] 10.99.41.1:67 <- 0.0.0.0:68]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("[Tx ->][10.99.41.1:67 -> 255.255.255.255:68]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("[Rx <-][[BOOTP] 10.99.41.1:69 <- 10.99.41.2:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Request file firmware.bin"))) << log.toStdString();
}

TEST_F(NetnsUpgrade, DroppedBlocksAreSentAgainAndTheFileStaysWhole) {
    // After its tag the image holds 307211 bytes: 209 blocks of 1468 and a last block of 399.
    // Block 180 therefore falls inside the transfer, and the simulator's output must report
    // dropping it.
    startSim(0, {"--firmware-tag", tagHex(0), "--tftp-blksize", "1468", "--fault-tftp-drop", "60"});
    startUpgrade(0);
    ASSERT_TRUE(waitEnd(0)) << diagnostics().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out(0)); }, 5000));
    EXPECT_EQ(test::sha256(test::readFile(out(0))), test::sha256(firmware[0].mid(4)));
    EXPECT_TRUE(sims[0].output().contains(QLatin1String("dropping data block 180"))) << diagnostics().toStdString();
}

TEST_F(NetnsUpgrade, TwoModulesAtOnceEachGetTheirOwnFirmware) {
    startSim(0, {"--firmware-tag", tagHex(0)});
    // Module 1's image holds exactly 204800 bytes after its tag, 200 blocks of 1024, so its
    // transfer must end with an empty block 201.
    startSim(1, {"--firmware-tag", tagHex(1), "--tftp-blksize", "1024"});
    startUpgrade(0);
    startUpgrade(1);
    EXPECT_TRUE(waitEnd(0)) << diagnostics().toStdString();
    EXPECT_TRUE(waitEnd(1)) << diagnostics().toStdString();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(out(i)); }, 5000)) << i;
        EXPECT_EQ(test::sha256(test::readFile(out(i))), test::sha256(firmware[i].mid(4))) << i;
    }
    // Each reply left on the address its request came in on.
    const QString log = pane.lines().join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("[Tx ->][10.99.42.1:67 -> 255.255.255.255:68]")));
    EXPECT_TRUE(log.contains(QLatin1String("[Rx <-][[BOOTP] 10.99.42.1:67 <- 0.0.0.0:68]")));
}

TEST_F(NetnsUpgrade, WrongFirmwareTagEndsTheUpgradeAtStepTwo) {
    // The loader announces a tag other than the image's first four bytes.
    startSim(0, {"--firmware-tag", "DEADBEEF"});
    TFwUpProcedure* up = startUpgrade(0);
    EXPECT_FALSE(waitEnd(0)) << diagnostics().toStdString();
    // Exactly one end is reported, its second argument names the reason, step index 1 is marked
    // failed, and nothing is stored.
    ASSERT_EQ(spies[0]->size(), 1);
    EXPECT_EQ((*spies[0])[0][1].value<TFwUpProcedure::TEnd>(), TFwUpProcedure::TEnd::TagMismatch);
    EXPECT_TRUE(up->StepError(1));
    EXPECT_FALSE(QFile::exists(out(0)));
}

TEST_F(NetnsUpgrade, BootLoaderOfRealClientsBootpcAndCurl) {
    for (const char* t : {"bootpc", "curl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty())
            GTEST_SKIP() << t << " is not installed";
    // bootpc leaves the server-name field empty: the firmware's tag is four zero bytes.
    firmware[0] = QByteArray(4, '\0') + test::randomBytes(256 * 1024 + 5, 5);
    ASSERT_TRUE(test::writeFile(fw[0], firmware[0]));
    const QString received = dir.filePath(QStringLiteral("curl.bin"));
    test::ChildProcess loader;
    // The script runs in module 0's namespace and is given the module's interface, MAC, output
    // file and TFTP options; it prints ready once it listens.
    ASSERT_TRUE(loader.start({"ip", "netns", "exec", modules[0].ns, "sh",
                              QStringLiteral(KVTIO_SOURCE_DIR "/tests/upgrade/real_bootloader.sh"), modules[0].ifMod,
                              modules[0].mac, received, "--tftp-blksize", "1468"}));
    ASSERT_TRUE(loader.waitForOutput(QStringLiteral("ready"), 10000)) << loader.output().toStdString();
    startUpgrade(0);
    const bool ok = waitEnd(0);
    // The upgrade's end is awaited first; after it, the script gets up to 20 s more to exit.
    const int code = loader.wait(20000);
    const QString output = loader.output();
    ASSERT_TRUE(ok) << output.toStdString() << diagnostics().toStdString();
    // The script's output must show the address BOOTP gave it together with the server's address.
    EXPECT_TRUE(output.contains(QStringLiteral("bootp %1 %2").arg(modules[0].ip, modules[0].pcIp)))
        << output.toStdString();
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_EQ(test::sha256(test::readFile(received)), test::sha256(firmware[0].mid(4)));
}

}  // namespace
