// kvtio-cli fw-serial: against kvtio-sim's serial loader (with NAK faults),
// against lrzsz's rx behind a scripted loader (a real XModem-CRC receiver),
// and its failures: a missing file, a line where no loader ever answers.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "CliTestUtil.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "UpgradeTestUtil.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// The image as an XModem receiver stores it: filled with 0x1A up to whole blocks.
QByteArray padded(const QByteArray& image) {
    QByteArray p = image;
    if (p.size() % 128) p.append(128 - p.size() % 128, char(0x1A));
    return p;
}

}  // namespace

TEST(CliFwSerial, UpgradesTheSimulatorsLoader) {
    struct Case {
        const char* what;
        int size;
        QStringList simArgs;
    };
    const Case cases[] = {
        {"no fault", 70000, {}},
        {"NAK every 3rd block", 30000, {"--fault-nak", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString fw = dir.filePath("fw.bin"), out = dir.filePath("received.bin");
        const QByteArray image = FirmwareImage(c.size, uint32_t(c.size));
        ASSERT_TRUE(WriteFile(fw, image));
        SimProcess sim;
        ASSERT_TRUE(sim.start(QStringList{"--loader", "--pty", "--firmware-out", out} + c.simArgs)) << sim.error().toStdString();
        const CliRun r = RunCliProgram({"--serial", sim.ptyPath(), "fw-serial", fw, "--wait-s", "30"}, 120000);
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); }, 5000)) << sim.stderrText().toStdString();
        EXPECT_EQ(Sha256(*ReadFile(out)), Sha256(padded(image)));
        // Not a terminal: one progress line per 10 %.
        const QStringList progress = r.err.split('\n').filter(QRegularExpression("^progress \\d+ %$"));
        EXPECT_EQ(progress.size(), 11) << r.describe();
        EXPECT_TRUE(progress.contains("progress 100 %")) << r.describe();
    }
}

TEST(CliFwSerial, FailuresAndBadUsage) {
    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.bin");
    ASSERT_TRUE(WriteFile(fw, FirmwareImage(1000)));
    // Nobody answers on the far end of the line: the deadline ends it.
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    CliRun r = RunCliProgram({"--serial", bridge.pathA(), "fw-serial", fw, "--wait-s", "1"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // A missing file and a missing port.
    r = RunCliProgram({"--serial", bridge.pathA(), "fw-serial", dir.filePath("none.bin")});
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    r = RunCliProgram({"--serial", dir.filePath("no-tty"), "fw-serial", fw, "--wait-s", "1"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    r = RunCliProgram({"fw-serial", fw});
    EXPECT_EQ(r.exitCode, 2) << r.describe();
}

// lrzsz's rx -c behind a small loader script on a socat pseudo terminal.
TEST(CliFwSerial, RxReceivesWhatTheCliSends) {
    const QString script = QStringLiteral(KVTIO_SOURCE_DIR "/tests/upgrade/rx_loader.py");
    for (const char* tool : {"socat", "rx"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (apt-get install lrzsz socat)";
    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.bin"), tty = dir.filePath("tty");
    const QByteArray image = FirmwareImage(70000, 9);
    ASSERT_TRUE(WriteFile(fw, image));
    QProcess socat;
    socat.setWorkingDirectory(dir.path());
    socat.setProcessChannelMode(QProcess::MergedChannels);
    socat.start("socat", {"PTY,raw,echo=0,link=" + tty, "EXEC:/usr/bin/python3 " + script + " out.bin"});
    ASSERT_TRUE(socat.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(tty); }, 5000));
    const CliRun r = RunCliProgram({"--serial", tty, "fw-serial", fw, "--wait-s", "30"}, 120000);
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    const bool ended = socat.waitForFinished(10000);
    if (!ended) socat.kill();
    ASSERT_TRUE(ended) << "rx did not end: " << socat.readAll().toStdString();
    const auto got = ReadFile(dir.filePath("out.bin"));
    ASSERT_TRUE(got.has_value()) << socat.readAll().toStdString();
    EXPECT_EQ(*got, padded(image));
}
