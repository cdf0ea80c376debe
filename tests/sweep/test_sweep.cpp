// kvtio-cli sweep and set-address against kvtio-sim: simulators sitting on
// line settings, each on its own line or several on one line through the test
// bus. kvtio-cli runs with the line tap preloaded, so that a simulator on a
// pseudo terminal learns the parity the sweep set.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "CliTestUtil.h"
#include "PtyBus.h"
#include "PtyPair.h"
#include "SimProcess.h"

using namespace kvtio::test;

namespace {

// Each test gets a fresh notes directory. QProcess children inherit the environment, so setting it
// in SetUp reaches simulators started later, and TearDown keeps it from leaking into later tests.
class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(notes_.isValid());
        // The simulators and the bus read the tap's notes here.
        qputenv("KVTIO_LINE_NOTES", QFile::encodeName(notes_.path()));
    }
    void TearDown() override { qunsetenv("KVTIO_LINE_NOTES"); }

    // kvtio-cli with the line tap.
    CliRun cli(const QStringList& args, int timeoutMs = 120000) {
        // The systemEnvironment() snapshot already holds the variable set in SetUp. LD_PRELOAD is
        // added only for kvtio-cli, and tests that call RunCliProgram directly run without the
        // tap.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KVTIO_LINETAP));
        env.insert(QStringLiteral("KVTIO_LINE_NOTES"), notes_.path());
        return RunCliProgram(args, timeoutMs, env);
    }

    // Model 11 on a pty with the given id and name; an empty line leaves out --line, so the
    // simulator keeps its own setting, e.g. simArgs(7, "SEVEN", "19200,even").
    static QStringList simArgs(int id, const QString& name, const QString& line) {
        QStringList a{"--model", "11", "--pty", "--id", QString::number(id), "--name", name};
        if (!line.isEmpty()) a << "--line" << line;
        return a;
    }

    // "BAUD PARITY ID NAME|duplicate" per found module, from the JSON output,
    // one line each.
    static std::string findings(const CliRun& r) { return foundList(r).join(QLatin1Char('\n')).toStdString(); }
    // Output that is not a JSON array yields an empty list, so findings() is "" for the no-answer
    // tests; a duplicate entry shows "duplicate" in place of its name.
    static QStringList foundList(const CliRun& r) {
        QStringList out;
        for (const auto& v : QJsonDocument::fromJson(r.out.toUtf8()).array()) {
            const QJsonObject o = v.toObject();
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(o["baud"].toInteger())
                       .arg(o["parity"].toString())
                       .arg(o["id"].toInt())
                       .arg(o["duplicate"].toBool() ? QStringLiteral("duplicate") : o["name"].toString());
        }
        return out;
    }

    QTemporaryDir notes_;
};

std::string lines(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// The sweep's probes as the bus heard them: "BAUD PARITY ID" per frame.
QStringList probesHeard(const PtyBus& bus) {
    QStringList probes;
    QByteArray pending;
    QString setting;
    for (const PtyBus::Heard& h : bus.heard()) {
        const QString s = QStringLiteral("%1 %2").arg(h.baud).arg(h.parity);
        if (s != setting) pending.clear();
        setting = s;
        pending += h.bytes;
        while (pending.size() >= 8) {
            probes << QStringLiteral("%1 %2").arg(s).arg(uint8_t(pending[0]));
            pending.remove(0, 8);
        }
    }
    return probes;
}

// Ids 5, 6, 7, 8 and 200 across 3 bauds by 2 parities give 30 probes. The findings follow sweep
// order, so 19200 comes before 4800.
TEST_F(Sweep, FindsEachModuleAtItsOwnLineSettingAmongSilentIds) {
    SimProcess a, b;
    ASSERT_TRUE(a.start(simArgs(7, "SEVEN", "19200,even"))) << a.error().toStdString();
    ASSERT_TRUE(b.start(simArgs(200, "TWO-HUNDRED", "4800,none"))) << b.error().toStdString();
    PtyBus bus({a.ptyPath(), b.ptyPath()});
    ASSERT_TRUE(bus.isOpen()) << bus.error().toStdString();

    const CliRun r = cli({"--serial", bus.path(), "sweep", "--bauds", "9600,19200,4800", "--parities", "none,even",
                          "--ids", "5-8,200", "--wait-ms", "150", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(findings(r), lines({"19200 even 7 SEVEN", "4800 none 200 TWO-HUNDRED"})) << r.describe();
    // Every setting was asked at every id (5 ids x 6 settings), and the sims
    // heard at the settings the sweep set.
    const QStringList probes = probesHeard(bus);
    // Every id is asked at every setting, including the ones a simulator is not on, e.g. 7 at
    // 19200 none.
    EXPECT_EQ(probes.size(), 30) << lines(probes);
    EXPECT_TRUE(probes.contains(QStringLiteral("19200 none 7"))) << lines(probes);
    EXPECT_TRUE(probes.contains(QStringLiteral("4800 even 200"))) << lines(probes);
}

TEST_F(Sweep, TextOutputOneLinePerModule) {
    SimProcess a;
    ASSERT_TRUE(a.start(simArgs(7, "SEVEN", "19200,even"))) << a.error().toStdString();
    const CliRun r = cli({"--serial", a.ptyPath(), "sweep", "--bauds", "9600,19200", "--parities", "none,even",
                          "--ids", "1-10", "--wait-ms", "150"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out, QStringLiteral("19200 even 7 SEVEN\n")) << r.describe();
    // Not a terminal: nothing on standard error.
    EXPECT_EQ(r.err, QString()) << r.describe();
}

// The order is 19200 none, then 19200 even, which finds 7, then 4800 none, which finds 200; with
// both ids found, only those 6 probes are sent.
TEST_F(Sweep, StopsOnceEveryIdAskedIsFound) {
    SimProcess a, b;
    ASSERT_TRUE(a.start(simArgs(7, "SEVEN", "19200,even"))) << a.error().toStdString();
    ASSERT_TRUE(b.start(simArgs(200, "TWO-HUNDRED", "4800,none"))) << b.error().toStdString();
    PtyBus bus({a.ptyPath(), b.ptyPath()});
    ASSERT_TRUE(bus.isOpen()) << bus.error().toStdString();

    const CliRun r = cli({"--serial", bus.path(), "sweep", "--bauds", "19200,4800,9600", "--parities", "none,even",
                          "--ids", "7,200", "--wait-ms", "150", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(findings(r), lines({"19200 even 7 SEVEN", "4800 none 200 TWO-HUNDRED"})) << r.describe();
    // Nothing after the probe that found the last id: not 4800 even, not 9600.
    EXPECT_EQ(lines(probesHeard(bus)), lines({"19200 none 7", "19200 none 200", "19200 even 7", "19200 even 200",
                                              "4800 none 7", "4800 none 200"}));
}

// All three share 9600 none; the two simulators at id 9 reply at once and their frames mix on the
// bus, so id 9 reads as garbled.
TEST_F(Sweep, TwoModulesAtOneIdAreFlaggedAsPossibleDuplicate) {
    SimProcess three, nineA, nineB;
    ASSERT_TRUE(three.start(simArgs(3, "THREE", "9600,none"))) << three.error().toStdString();
    ASSERT_TRUE(nineA.start(simArgs(9, "NINE-A", "9600,none"))) << nineA.error().toStdString();
    ASSERT_TRUE(nineB.start(simArgs(9, "NINE-B", "9600,none"))) << nineB.error().toStdString();
    PtyBus bus({three.ptyPath(), nineA.ptyPath(), nineB.ptyPath()});
    ASSERT_TRUE(bus.isOpen()) << bus.error().toStdString();

    struct Case {
        const char* ids;
        QStringList expected;
    };
    // With 9 alone in the range, an id outside it shows the line is quiet.
    for (const Case& c : {Case{"1-10", {"9600 none 3 THREE", "9600 none 9 duplicate"}}, Case{"9", {"9600 none 9 duplicate"}}}) {
        const CliRun r = cli({"--serial", bus.path(), "sweep", "--bauds", "9600", "--parities", "none", "--ids", c.ids,
                              "--wait-ms", "150", "--json"});
        EXPECT_EQ(r.exitCode, 0) << c.ids << r.describe();
        EXPECT_EQ(findings(r), lines(c.expected)) << c.ids << r.describe();
    }
    // Id 8 is silent and id 9 is garbled, which the text output reports as a possible duplicate.
    const CliRun text = cli({"--serial", bus.path(), "sweep", "--bauds", "9600", "--parities", "none", "--ids", "8-9",
                             "--wait-ms", "150"});
    EXPECT_EQ(text.out, QStringLiteral("9600 none 9 (possible duplicate address: garbled replies only)\n")) << text.describe();
}

// A talker that answers every request with bytes that form no frame: what a
// sweep meets at a setting where the line is garbled everywhere.
class NoiseTalker {
public:
    // The thread polls the master every 50 ms so that stop_ is seen soon. Each chunk read, of up
    // to 256 bytes, gets the same fixed junk reply, one per read and not per frame.
    NoiseTalker() {
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{pair_.masterFd(), POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                char buf[256];
                if (::read(pair_.masterFd(), buf, sizeof buf) > 0) {
                    const QByteArray junk = QByteArray::fromHex("5A A5 13 37 42 00 FF 7E 01 99 C3 3C");
                    (void)!::write(pair_.masterFd(), junk.constData(), size_t(junk.size()));
                }
            }
        });
    }
    // The thread is joined before the members are destroyed, so pair_ is still open while the
    // thread uses its fd.
    ~NoiseTalker() {
        stop_ = true;
        thread_.join();
    }
    QString path() const { return pair_.slavePath(); }

private:
    PtyPair pair_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Seven sits at 19200, so at 9600 it is silent and only the noise answers, making all six ids
// garbled; the sweep reports a garbled line and exits 1.
TEST_F(Sweep, GarbledEverywhereIsAGarbledLineNotDuplicates) {
    SimProcess seven;
    ASSERT_TRUE(seven.start(simArgs(7, "SEVEN", "19200,none"))) << seven.error().toStdString();
    NoiseTalker noise;
    PtyBus bus({seven.ptyPath(), noise.path()});
    ASSERT_TRUE(bus.isOpen()) << bus.error().toStdString();
    const CliRun r = cli({"--serial", bus.path(), "sweep", "--bauds", "9600", "--parities", "none", "--ids", "1-6",
                          "--wait-ms", "150", "--json"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(findings(r), std::string()) << r.describe();
    EXPECT_TRUE(r.err.contains(QStringLiteral("9600 none: garbled replies at every id asked"))) << r.describe();
}

// The simulator is at 19200 even, a setting the sweep never tries, so nothing answers at any id.
TEST_F(Sweep, NothingAnsweringExitsOne) {
    SimProcess a;
    ASSERT_TRUE(a.start(simArgs(7, "SEVEN", "19200,even"))) << a.error().toStdString();
    const CliRun r = cli({"--serial", a.ptyPath(), "sweep", "--bauds", "9600,4800", "--parities", "none,even",
                          "--ids", "1-8", "--wait-ms", "100", "--json"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(findings(r), std::string()) << r.describe();
    EXPECT_TRUE(r.err.contains(QStringLiteral("no module answered"))) << r.describe();
}

// Runs kvtio-cli directly, without the tap, against a simulator on its own default setting. Exit
// statuses are 128 plus the signal number (SIGINT 2, SIGTERM 15). The signal arrives while ids 3
// to 253 remain, and only the line already found may be printed.
TEST_F(Sweep, StopSignalsPrintWhatWasFound) {
    SimProcess a;
    ASSERT_TRUE(a.start(simArgs(2, "TWO", ""))) << a.error().toStdString();
    for (const auto& [signo, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        QProcess p;
        p.start(CliProgram(), {"--serial", a.ptyPath(), "sweep", "--bauds", "9600", "--parities", "none", "--ids",
                               "1-253", "--wait-ms", "150"});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Once id 2 is printed the sweep is on its way through the silent ids.
        QByteArray out;
        while (!out.contains("9600 none 2 TWO\n") && p.waitForReadyRead(20000)) out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("9600 none 2 TWO\n")) << out.toStdString();
        ::kill(pid_t(p.processId()), signo);
        ASSERT_TRUE(p.waitForFinished(10000));
        out += p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), status) << signo;
        EXPECT_EQ(out, QByteArray("9600 none 2 TWO\n"));
        EXPECT_TRUE(p.readAllStandardError().contains("sweep stopped"));
    }
}

// After the move, dump() shows id 42 and a raw read of one holding register at id 42 answers; the
// second set-address asks old id 1, which is silent now, so it exits 1.
TEST_F(Sweep, SetAddressMovesTheSimulatorAndConfirms) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "11", "--pty", "--id", "1"})) << sim.error().toStdString();
    const CliRun r = cli({"--serial", sim.ptyPath(), "--id", "1", "set-address", "42"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out, QStringLiteral("1 → 42 confirmed\n")) << r.describe();
    EXPECT_EQ(sim.dump()["id"].toInt(), 42);
    // A read at 42 works; 1 is silent now.
    const CliRun at42 = cli({"--serial", sim.ptyPath(), "--id", "42", "raw", "2A 03 00 B1 00 01", "--crc"});
    EXPECT_EQ(at42.exitCode, 0) << at42.describe();
    EXPECT_TRUE(at42.out.startsWith(QStringLiteral("2A 03 02 00 2A"))) << at42.describe();
    const CliRun again = cli({"--serial", sim.ptyPath(), "--id", "1", "set-address", "5", "--wait-ms", "300"});
    EXPECT_EQ(again.exitCode, 1) << again.describe();
    EXPECT_TRUE(again.out.contains(QStringLiteral("1 → 5 not done: no module answered at 1"))) << again.describe();
}

// Port 0 lets the simulator bind any free port; tcpPort() gives the port it got, and the JSON
// result carries old, new and status.
TEST_F(Sweep, SetAddressOverTcp) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "11", "--tcp", "127.0.0.1:0", "--id", "3"})) << sim.error().toStdString();
    const CliRun r = cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "--id", "3", "set-address", "77",
                          "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QJsonObject j = r.json();
    EXPECT_EQ(j["old"].toInt(), 3);
    EXPECT_EQ(j["new"].toInt(), 77);
    EXPECT_EQ(j["status"].toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(sim.dump()["id"].toInt(), 77);
}

// Only 1 to 253 are accepted. A bad value must exit 2 with the range message before any open,
// which the missing device path would turn into "cannot open"; against the simulator, its id stays
// 1.
TEST_F(Sweep, SetAddressOutOfRangeIsRefusedBeforeTheLineIsTouched) {
    // A port that does not exist: touching it would fail with exit 1.
    for (const char* bad : {"0", "254", "x", "-3"}) {
        const CliRun r = RunCliProgram({"--serial", "/nonexistent/tty", "set-address", bad});
        EXPECT_EQ(r.exitCode, 2) << bad << r.describe();
        EXPECT_TRUE(r.err.contains(QStringLiteral("from 1 to 253"))) << bad << r.describe();
        EXPECT_FALSE(r.err.contains(QStringLiteral("cannot open"))) << bad << r.describe();
    }
    // And the simulator heard nothing.
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "11", "--pty", "--id", "1"})) << sim.error().toStdString();
    for (const char* bad : {"0", "254"}) {
        const CliRun r = RunCliProgram({"--serial", sim.ptyPath(), "set-address", bad});
        EXPECT_EQ(r.exitCode, 2) << bad << r.describe();
    }
    EXPECT_EQ(sim.dump()["id"].toInt(), 1);
}

// Each misuse must exit 2 with its own message, e.g. baud 12 is rejected, a sweep over --tcp is
// refused, and sweep options are refused with read.
TEST_F(Sweep, UsageErrors) {
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--serial", "/dev/null", "sweep", "--bauds", "12"}, "--bauds needs"},
        {{"--serial", "/dev/null", "sweep", "--parities", "sometimes"}, "--parities needs"},
        {{"--serial", "/dev/null", "sweep", "--ids", "0-300"}, "--ids needs"},
        {{"--tcp", "127.0.0.1", "sweep"}, "serial port only"},
        {{"--serial", "/dev/null", "read", "--bauds", "9600", "--model", "11"}, "go with the sweep command"},
        {{"--serial", "/dev/null", "sweep", "extra"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        const CliRun r = RunCliProgram(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString() << r.describe();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << c.args.join(' ').toStdString() << r.describe();
    }
}

}  // namespace
