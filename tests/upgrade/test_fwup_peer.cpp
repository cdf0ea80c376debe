// Real TFTP clients (curl, tftp-hpa, atftp) fetch the firmware that an upgrade
// procedure grants, from our server on 127.0.0.1 and a high port, with and
// without options; what they store must be the file without its first four
// bytes. Writes and reads by a peer no upgrade waits for are refused.

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FwUpObservers.h"
#include "FwUpTestUtil.h"
#include "log/MemoryLogPane.h"
#include "upgrade/FwUpProcedure.h"
#include "upgrade/FwUpSvr.h"

using namespace kvtio;

namespace {

// finished is false when the client did not start or ran past its time; output then holds either
// the start error or whatever it printed.
struct RunResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs a client while the event loop keeps going (the grant is given on this
// thread).
RunResult runClient(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    // Merged channels put the client's error messages into output. Standard input from the null
    // device means any read of it sees end of file.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(5000)) {
        r.output = p.errorString();
        return r;
    }
    r.finished = test::waitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    // On timeout the client is killed and given 3 s to go, and exitCode then reflects that kill.
    if (!r.finished) {
        p.kill();
        p.waitForFinished(3000);
    }
    r.exitCode = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

class TftpPeers : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // All five probes are held at once so the five ports differ, then released so the server
        // can bind them.
        std::vector<std::unique_ptr<test::UdpProbe>> hold;
        quint16 p[5];
        for (quint16& x : p) {
            hold.push_back(std::make_unique<test::UdpProbe>());
            x = hold.back()->port();
        }
        hold.clear();
        ports = TFwUpPorts{p[0], p[1], p[2], p[3], p[4]};
        svr = std::make_shared<TFwUpSvr>(ports);
        svr->setAddressSource([] { return QStringList{QStringLiteral("127.0.0.1")}; });
        svr->CreatLogCtrl(&pane);
        // The 1 MiB after the tag is exactly 2048 blocks of 512, so a 512-byte transfer ends with
        // an empty block 2049. At 1468 it ends with a short block of 424 bytes.
        firmware = QByteArray("TAG1") + test::randomBytes(1024 * 1024, 42);
        fw = dir.filePath(QStringLiteral("fw.bin"));
        ASSERT_TRUE(test::writeFile(fw, firmware));
    }
    static QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }
    QString url() const { return QStringLiteral("tftp://127.0.0.1:%1/fw.bin").arg(ports.Tftp); }
    QString port() const { return QString::number(ports.Tftp); }

    // One upgrade of "the module at 127.0.0.1", fetched by the client.
    void fetchAndCompare(const QString& program, const QStringList& args, const QString& out) {
        TFwUpProcedure up(svr);
        QSignalSpy ends(&up, &TFwUpProcedure::finished);
        ASSERT_EQ(up.Start(fw, QStringLiteral("001122334455"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("127.0.0.1"), -1),
                  TFwUpProcedure::TStart::Started)
            << pane.lines().join(QLatin1Char('\n')).toStdString();
        const RunResult r = runClient(program, args);
        ASSERT_TRUE(r.finished) << r.output.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        // The client can exit before the procedure's finished arrives, so the test waits for it.
        ASSERT_TRUE(test::waitFor([&] { return !ends.isEmpty(); }, 10000));
        EXPECT_TRUE(ends[0][0].toBool());
        EXPECT_EQ(test::sha256(test::readFile(out)), test::sha256(firmware.mid(4)));
        EXPECT_EQ(up.StepCaption(2), QStringLiteral("3. Transfer the file(Update success and repower)"));
    }

    QTemporaryDir dir;
    TFwUpPorts ports;
    MemoryLogPane pane;
    std::shared_ptr<TFwUpSvr> svr;
    QByteArray firmware;
    QString fw;
};

TEST_F(TftpPeers, CurlFetchesWithItsDefaultOptionsWithBlksize1468AndWithoutOptions) {
    const QString curl = tool("curl");
    if (curl.isEmpty()) GTEST_SKIP() << "curl is not installed";
    // Each variant runs its own upgrade and writes its own file.
    const QStringList variants[] = {{}, {"--tftp-blksize", "1468"}, {"--tftp-no-options"}};
    int i = 0;
    for (const QStringList& extra : variants) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        const QString out = dir.filePath(QStringLiteral("curl%1.bin").arg(i++));
        fetchAndCompare(curl, QStringList{"-s", "-S", "-o", out} + extra + QStringList{url()}, out);
    }
    // curl asks for tsize: the answer is the size from the fifth byte on.
    EXPECT_TRUE(pane.lines().join(' ').contains(QLatin1String("74 73 69 7A 65 00 30 00")));  // "tsize\0" "0\0"
}

TEST_F(TftpPeers, TftpHpaFetchesInLockStep) {
    const QString tftp = tool("tftp");
    if (tftp.isEmpty()) GTEST_SKIP() << "tftp-hpa is not installed";
    const QString out = dir.filePath(QStringLiteral("hpa.bin"));
    // -m binary asks for octet mode, and -c performs the get and exits.
    fetchAndCompare(tftp, {"-m", "binary", "127.0.0.1", port(), "-c", "get", "fw.bin", out}, out);
}

TEST_F(TftpPeers, AtftpFetchesWithoutOptionsWithBlksizeAndTsizeAndWithAWindow) {
    const QString atftp = tool("atftp");
    if (atftp.isEmpty()) GTEST_SKIP() << "atftp is not installed";
    // The four variants are: no options; blksize with tsize; a window of 8 at 512-byte blocks; and
    // all three together.
    const QStringList variants[] = {
        {},
        {"--option", "blksize 1468", "--option", "tsize enable"},
        {"--option", "blksize 512", "--option", "windowsize 8"},
        {"--option", "blksize 1468", "--option", "windowsize 8", "--option", "tsize enable"},
    };
    int i = 0;
    for (const QStringList& extra : variants) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        const QString out = dir.filePath(QStringLiteral("atftp%1.bin").arg(i++));
        fetchAndCompare(atftp, extra + QStringList{"-g", "-r", "fw.bin", "-l", out, "127.0.0.1", port()}, out);
    }
    // The window was asked for ("windowsize\0" "8\0" in a logged request).
    EXPECT_TRUE(pane.lines().join(' ').contains(QLatin1String("77 69 6E 64 6F 77 73 69 7A 65 00 38 00")));
}

TEST_F(TftpPeers, WriteRequestsAreRefusedWithATftpError) {
    // The observer is registered by hand without a procedure, so any grant or read reaching it is
    // counted directly.
    test::RecordingObserver module(QStringLiteral("127.0.0.1"));
    module.data = firmware;
    svr->RegisterObserver(&module);
    ASSERT_TRUE(svr->StartServer());
    // tried counts the installed clients that ran; the test skips only when none did.
    int tried = 0;
    if (const QString curl = tool("curl"); !curl.isEmpty()) {
        ++tried;
        const RunResult r = runClient(curl, {"-s", "-S", "-T", fw, url()});
        // 69: curl's code for a TFTP permission problem (error 2, access violation).
        EXPECT_EQ(r.exitCode, 69) << r.output.toStdString();
    }
    if (const QString tftp = tool("tftp"); !tftp.isEmpty()) {
        ++tried;
        const RunResult r = runClient(tftp, {"-m", "binary", "127.0.0.1", port(), "-c", "put", fw, "fw.bin"});
        EXPECT_TRUE(r.output.contains(QLatin1String("Write requests are not served"))) << r.output.toStdString();
    }
    if (const QString atftp = tool("atftp"); !atftp.isEmpty()) {
        ++tried;
        const RunResult r = runClient(atftp, {"-p", "-l", fw, "-r", "fw.bin", "127.0.0.1", port()});
        EXPECT_NE(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QLatin1String("Write requests are not served"))) << r.output.toStdString();
    }
    if (tried == 0) GTEST_SKIP() << "no TFTP client installed";
    // A refused write reaches neither the observer's grant nor its read path.
    EXPECT_EQ(module.grants, 0);
    EXPECT_TRUE(module.reads.isEmpty());
}

TEST_F(TftpPeers, ReadByAPeerNoUpgradeWaitsForIsRefused) {
    // The only upgrade waits for 127.0.0.2; the clients ask from 127.0.0.1.
    test::RecordingObserver other(QStringLiteral("127.0.0.2"));
    other.data = firmware;
    svr->RegisterObserver(&other);
    ASSERT_TRUE(svr->StartServer());
    int tried = 0;
    const QString out = dir.filePath(QStringLiteral("refused.bin"));
    if (const QString curl = tool("curl"); !curl.isEmpty()) {
        ++tried;
        const RunResult r = runClient(curl, {"-s", "-S", "-o", out, url()});
        EXPECT_EQ(r.exitCode, 69) << r.output.toStdString();
    }
    if (const QString tftp = tool("tftp"); !tftp.isEmpty()) {
        ++tried;
        const RunResult r = runClient(tftp, {"-m", "binary", "127.0.0.1", port(), "-c", "get", "fw.bin", out});
        EXPECT_TRUE(r.output.contains(QLatin1String("no upgrade waits for this peer"))) << r.output.toStdString();
    }
    if (const QString atftp = tool("atftp"); !atftp.isEmpty()) {
        ++tried;
        const RunResult r = runClient(atftp, {"-g", "-r", "fw.bin", "-l", out, "127.0.0.1", port()});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.output.contains(QLatin1String("no upgrade waits for this peer"))) << r.output.toStdString();
    }
    if (tried == 0) GTEST_SKIP() << "no TFTP client installed";
    EXPECT_EQ(other.grants, 0);
    // The test expects one read put to the observer for each client tried, and no grant.
    EXPECT_EQ(other.reads.size(), tried);
    EXPECT_TRUE(other.completions.isEmpty());
}

}  // namespace
