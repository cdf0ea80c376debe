// A whole serial upgrade over a pseudo terminal against kvtio-sim's loader,
// with the loader's faults; the loader's receiver spoken to by hand; the
// job's own failures (file, port, no loader).

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PtyPair.h"
#include "SimProcess.h"
#include "UpgradeTestUtil.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

TSerialUpgradeOptions FastOptions(const QString& port, const QString& file) {
    TSerialUpgradeOptions o;
    o.port = port;
    o.file = file;
    o.promptIntervalMs = 100;
    // Long enough that a loaded machine never outwaits a real answer (a late
    // ACK would be taken for the next block's), short for the silence faults.
    o.answerTimeoutMs = 600;
    o.loaderWaitMs = 20000;
    return o;
}

}  // namespace

TEST(UpgradeSim, ImageArrivesIdenticalWithFaults) {
    struct Case {
        const char* what;
        int size;
        QStringList simArgs;
        int silences;  // blocks left unanswered once (each sent again after the time-out)
    };
    const Case cases[] = {
        {"no fault", 70000, {}, 0},
        {"NAK every 3rd block", 70000, {"--fault-nak", "3"}, 0},
        {"silence every 40th block", 20000, {"--fault-silent", "40"}, 3},
        {"both on the same blocks", 20000, {"--fault-nak", "4", "--fault-silent", "16"}, 9},
        {"paced at 115200 with NAKs", 16384, {"--baud", "115200", "--fault-nak", "7"}, 0},
        {"exact blocks, NAK every block", 2048, {"--fault-nak", "1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString fw = dir.filePath(QStringLiteral("fw.bin"));
        const QString out = dir.filePath(QStringLiteral("received.bin"));
        const QByteArray image = FirmwareImage(c.size, uint32_t(c.size));
        ASSERT_TRUE(WriteFile(fw, image));

        SimProcess sim;
        ASSERT_TRUE(sim.start(QStringList{"--loader", "--pty", "--firmware-out", out} + c.simArgs))
            << sim.error().toStdString();
        const JobRun run = RunJob(FastOptions(sim.ptyPath(), fw), 60000);
        ASSERT_EQ(run.result, TUpgradeResult::Success) << run.describe();
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); }, 5000))
            << sim.stderrText().toStdString();
        const auto got = ReadFile(out);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(Sha256(*got), Sha256(XModemPadded(image)));
        EXPECT_EQ(run.log.filter(QStringLiteral("No answer to")).size(), c.silences) << run.describe();
        EXPECT_EQ(run.progress.last(), 100);
        EXPECT_EQ(run.states, (QList<TeStatus>{sRetry, sWait, sSucceed}));
    }
}

// The simulator's receiver itself, spoken to byte by byte: what our sender is
// checked against must refuse what a real receiver refuses.
TEST(UpgradeSim, LoaderReceiverRefusesBadBlocks) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("received.bin"));
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--loader", "--pty", "--firmware-out", out})) << sim.error().toStdString();
    RawTty tty(sim.ptyPath());
    ASSERT_TRUE(tty.isOpen());

    ASSERT_TRUE(tty.write("H"));
    ASSERT_FALSE(tty.readUntil("'F': update firmware\r\n", 3000).isEmpty());
    ASSERT_TRUE(tty.write("F"));
    ASSERT_FALSE(tty.readUntil("Sure to update, 'Y' or 'N'\r\n>", 3000).isEmpty());
    ASSERT_TRUE(tty.write("Y"));
    ASSERT_EQ(tty.readUntil("C", 3000), QByteArray("C"));

    const QByteArray a(128, 'a'), b(128, 'b');
    const QByteArray ack(1, char(0x06)), nak(1, char(0x15));
    auto answer = [&](const QByteArray& sent) {
        tty.write(sent);
        for (QDeadlineTimer d(3000); !d.hasExpired();) {
            const QByteArray got = tty.readUntil(ack, 50);
            if (!got.isEmpty()) return got.right(1);
            const QByteArray n = tty.readUntil(nak, 50);
            if (!n.isEmpty()) return n.right(1);
        }
        return QByteArray();
    };
    QByteArray badCrc = BuildXModemBlock(1, a);
    badCrc[132] = char(badCrc[132] ^ 0x01);
    QByteArray badComplement = BuildXModemBlock(1, a);
    badComplement[2] = char(0x00);

    EXPECT_EQ(answer(badCrc), nak);
    EXPECT_EQ(answer(badComplement), nak);
    EXPECT_EQ(answer(BuildXModemBlock(1, a)), ack);
    EXPECT_EQ(answer(BuildXModemBlock(1, a)), ack) << "a repeat of the last block is taken again";
    // A block cut short is given up after a pause.
    EXPECT_EQ(answer(BuildXModemBlock(2, b).left(60)), nak);
    EXPECT_EQ(answer(BuildXModemBlock(2, b)), ack);
    EXPECT_EQ(answer(QByteArray(1, char(0x04))), ack);

    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); }, 5000));
    EXPECT_EQ(ReadFile(out).value_or(QByteArray()), a + b) << "the repeat is not stored twice";

    // A block out of sequence ends the transfer with CAN CAN.
    ASSERT_TRUE(tty.write("HFY"));
    ASSERT_EQ(tty.readUntil("C", 3000).right(1), QByteArray("C"));
    tty.write(BuildXModemBlock(5, a));
    EXPECT_FALSE(tty.readUntil(QByteArray(2, char(0x18)), 3000).isEmpty());
}

TEST(UpgradeJob, FileAndPortFailures) {
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteFile(fw, FirmwareImage(1000)));
    {
        // No file: bad usage, the port is not even tried.
        const JobRun run =
            RunJob(FastOptions(QStringLiteral("/dev/null-no-port"), dir.filePath("missing.bin")), 5000);
        EXPECT_EQ(run.result, TUpgradeResult::BadUsage) << run.describe();
        EXPECT_TRUE(run.message.contains(QStringLiteral("missing.bin")));
        EXPECT_TRUE(run.states.isEmpty());
    }
    {
        const JobRun run = RunJob(FastOptions(QStringLiteral("/dev/kvtio-no-such-port"), fw), 5000);
        EXPECT_EQ(run.result, TUpgradeResult::Failed) << run.describe();
        EXPECT_EQ(run.states, QList<TeStatus>{sCommErr});
        EXPECT_TRUE(run.log.contains(QStringLiteral("/dev/kvtio-no-such-port Open Failure ")))
            << run.describe();
    }
}

// Nobody answers the prompts: the job keeps prompting until its deadline,
// then fails instead of waiting for ever.
TEST(UpgradeJob, NoLoaderEndsAtTheDeadline) {
    PtyPair pty;
    ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    ASSERT_TRUE(WriteFile(fw, FirmwareImage(1000)));
    TSerialUpgradeOptions o = FastOptions(pty.slavePath(), fw);
    o.promptIntervalMs = 30;
    o.loaderWaitMs = 400;
    const JobRun run = RunJob(o, 5000);
    EXPECT_EQ(run.result, TUpgradeResult::Failed) << run.describe();
    EXPECT_EQ(run.lastStatus, sFail);
    EXPECT_TRUE(run.message.contains(QStringLiteral("loader"))) << run.describe();
    const QByteArray prompts = pty.readMasterNow();
    EXPECT_GE(prompts.count('H'), 3) << prompts.toStdString();
    EXPECT_EQ(prompts.count('H'), prompts.size()) << "nothing but prompts";
}
