// Real XModem peers: lrzsz's rx receiving from our sender (behind a scripted
// loader, and alone), and lrzsz's sx sending to the simulator's loader.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "SimProcess.h"
#include "UpgradeTestUtil.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

const QString kScript = QStringLiteral(KVTIO_SOURCE_DIR "/tests/upgrade/rx_loader.py");
const QString kPython = QStringLiteral("/usr/bin/python3");

QString missingTool(const QStringList& tools) {
    for (const QString& t : tools) {
        if (t.startsWith(QLatin1Char('/')) ? !QFileInfo(t).isExecutable()
                                           : QStandardPaths::findExecutable(t).isEmpty())
            return t;
    }
    return QString();
}

// socat offering a pseudo terminal at a path, with a program on the far side.
class SocatLine {
public:
    // The program runs in dir (rx only writes files below its working folder).
    bool start(const QString& dir, const QString& link, const QString& exec) {
        link_ = link;
        proc_.setWorkingDirectory(dir);
        proc_.setProgram(QStringLiteral("socat"));
        proc_.setArguments({QStringLiteral("PTY,raw,echo=0,link=") + link, QStringLiteral("EXEC:") + exec});
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start();
        if (!proc_.waitForStarted(5000)) return false;
        return WaitUntil([&] { return QFileInfo::exists(link) || proc_.state() == QProcess::NotRunning; },
                         5000) &&
               QFileInfo::exists(link);
    }
    // Waits for the far side's program to end (socat ends with it).
    bool waitForEnd(int ms) {
        return WaitUntil([&] { return proc_.state() == QProcess::NotRunning; }, ms);
    }
    QString output() { return QString::fromLocal8Bit(proc_.readAll()); }
    ~SocatLine() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000)) proc_.kill();
            proc_.waitForFinished(1000);
        }
    }

private:
    QString link_;
    QProcess proc_;
};

}  // namespace

// The module's loader shows its menu and confirmation, then rx takes the line;
// what rx stores is the image filled up to whole blocks.
TEST(UpgradePeer, RxBehindALoaderReceivesTheImage) {
    const QString missing = missingTool({QStringLiteral("socat"), QStringLiteral("rx"), kPython});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (apt-get install lrzsz socat python3)";

    struct Case {
        const char* what;
        int size;
        bool dialogue;
    };
    const Case cases[] = {
        {"loader dialogue, then rx", 70000, true},
        {"rx alone, no dialogue", 9000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString fw = dir.filePath(QStringLiteral("fw.bin"));
        const QString out = dir.filePath(QStringLiteral("out.bin"));
        const QString tty = dir.filePath(QStringLiteral("tty"));
        const QByteArray image = FirmwareImage(c.size, 7);
        ASSERT_TRUE(WriteFile(fw, image));

        SocatLine line;
        const QString exec = c.dialogue ? QStringLiteral("%1 %2 out.bin").arg(kPython, kScript)
                                        : QStringLiteral("rx -q -c -b out.bin");
        ASSERT_TRUE(line.start(dir.path(), tty, exec)) << line.output().toStdString();

        TSerialUpgradeOptions o;
        o.port = tty;
        o.file = fw;
        o.dialogue = c.dialogue;
        o.promptIntervalMs = 200;
        o.answerTimeoutMs = 3000;
        o.loaderWaitMs = 30000;
        const JobRun run = RunJob(o, 60000);
        ASSERT_EQ(run.result, TUpgradeResult::Success) << run.describe() << line.output().toStdString();
        ASSERT_TRUE(line.waitForEnd(10000)) << "rx did not end";
        const auto got = ReadFile(out);
        ASSERT_TRUE(got.has_value()) << line.output().toStdString();
        EXPECT_EQ(got->size(), XModemBlockCount(c.size) * 128);
        EXPECT_EQ(*got, XModemPadded(image));
        EXPECT_EQ(run.progress.last(), 100);
        if (c.dialogue) {
            EXPECT_EQ(run.states, (QList<TeStatus>{sRetry, sWait, sSucceed}));
        }
    }
}

// A real sender against the simulator's loader: the receiver our sender is
// tested with takes what lrzsz sends as well.
TEST(UpgradePeer, SxSendsToTheSimulatorsLoader) {
    const QString missing = missingTool({QStringLiteral("sx"), QStringLiteral("sh")});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (apt-get install lrzsz)";
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    const QString out = dir.filePath(QStringLiteral("received.bin"));
    const QByteArray image = FirmwareImage(20000, 3);
    ASSERT_TRUE(WriteFile(fw, image));

    SimProcess sim;
    ASSERT_TRUE(sim.start({"--loader", "--pty", "--firmware-out", out})) << sim.error().toStdString();
    {
        RawTty tty(sim.ptyPath());
        ASSERT_TRUE(tty.isOpen());
        ASSERT_TRUE(tty.write("H"));
        ASSERT_FALSE(tty.readUntil("'F': update firmware\r\n", 3000).isEmpty());
        ASSERT_TRUE(tty.write("F"));
        ASSERT_FALSE(tty.readUntil("'Y' or 'N'\r\n>", 3000).isEmpty());
        ASSERT_TRUE(tty.write("Y"));
    }
    // sx takes the line; the loader's receiver asks again with "C" if sx
    // missed the first one.
    QProcess sx;
    sx.setProcessChannelMode(QProcess::MergedChannels);
    sx.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("exec sx -q -b \"$1\" <\"$2\" >\"$2\""),
              QStringLiteral("sh"), fw, sim.ptyPath()});
    ASSERT_TRUE(sx.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return sx.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(sx.exitCode(), 0) << sx.readAll().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(out); }, 5000)) << sim.stderrText().toStdString();
    EXPECT_EQ(ReadFile(out).value_or(QByteArray()), XModemPadded(image));
}
