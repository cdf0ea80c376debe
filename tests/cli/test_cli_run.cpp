// kvtio-cli against the module simulator: read, io, do, raw and scan over a
// pseudo terminal and over TCP, a module that never answers, error replies and
// usage errors.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "CliTestUtil.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "modbus/Crc.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Upper-case hex with a space between bytes, e.g. bytes 0x01 0xAB give "01 AB", the form the raw
// command prints and accepts.
QString hexLine(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

// "V1.2.3" from the software version register, "V2.1" from the hardware one.
QString softwareVersion(int reg) {
    // High byte in decimal, then the next two nibbles in hex, upper-cased: 0x0123 gives "V1.2.3",
    // 0x01AB gives "V1.A.B", 0x0A23 gives "V10.2.3".
    return QStringLiteral("V%1.%2.%3").arg(reg >> 8).arg((reg >> 4) & 0xF, 0, 16).arg(reg & 0xF, 0, 16).toUpper();
}
// Same as the software form but the low nibble is dropped: 0x0215 gives "V2.1".
QString hardwareVersion(int reg) { return QStringLiteral("V%1.%2").arg(reg >> 8).arg((reg >> 4) & 0xF, 0, 16).toUpper(); }

// Each test starts its own simulator through startSim; serial() and tcp() build the CLI's carrier
// options from that simulator, so they are only meaningful after startSim has succeeded.
class CliAgainstSim : public ::testing::Test {
protected:
    void startSim(const QStringList& extra) {
        // Port 0 lets the system pick a free TCP port, which tcpPort() reports; the tests compare
        // a dump taken before a CLI run with what the CLI read, so the simulator's values must not
        // move between the two.
        QStringList args = {"--pty", "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms", "1"};
        args << extra;
        ASSERT_TRUE(sim.start(args)) << sim.error().toStdString();
    }
    // Built fresh on each call from the running simulator, so after a restart it points at the new
    // pseudo terminal.
    QStringList serial() const { return {"--serial", sim.ptyPath(), "--baud", "115200", "--delay-ms", "0"}; }
    QStringList tcp() const {
        // Reads the port at call time, so a restarted simulator's new port is used.
        return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "--delay-ms", "0"};
    }
    // The one simulator process of the test; startSim adds the model and fault options to the
    // fixed transport options.
    SimProcess sim;
};

}  // namespace

TEST_F(CliAgainstSim, ReadOverPseudoTerminalShowsTheModulesContents) {
    startSim({"--model", "13", "--id", "9"});
    // Taken before the run and used as the expected values for every row below.
    const QJsonObject dump = sim.dump();
    // With --lang zh the labels carry Chinese captions, which the label checks below expect
    // verbatim.
    const CliRun r = RunCliProgram(serial() << "--lang" << "zh" << "--model" << "13" << "--id" << "9" << "read" << "--json");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QJsonObject read = r.json();

    EXPECT_EQ(RowValues(read, "device-name"), QStringList{dump["name"].toString()});
    EXPECT_EQ(RowValues(read, "modbus-address"), QStringList{"9"});
    // The TCP client port row is the plain value of holding register 4213.
    EXPECT_EQ(RowValues(read, "tcp-client-port"),
              QStringList{QString::number(SimProcess::holding(dump, 4213))});
    // The RS485 row yields four separate values, in this order.
    EXPECT_EQ(RowValues(read, "rs485"), (QStringList{"9600", "NONE", "8", "1"}));
    // Model 13 with voltage transducers: calibration rows of V1 and V2 only.
    EXPECT_EQ(RowValues(read, "voltage1-calibration").size(), 2);
    // With only voltage transducers configured, no current calibration row is produced.
    EXPECT_TRUE(RowValues(read, "current1-calibration").isEmpty());

    const QJsonObject labels = read["labels"].toObject();
    EXPECT_EQ(labels["device-name"].toString(), "设备名称:" + dump["name"].toString());
    EXPECT_EQ(labels["software-version"].toString(), "MCU软件版本:" + softwareVersion(SimProcess::holding(dump, 180)));
    EXPECT_EQ(labels["hardware-version"].toString(), "MCU硬件版本:" + hardwareVersion(SimProcess::holding(dump, 181)));
    // Compared as exact text, so the simulator's clock must read the same on every run.
    EXPECT_EQ(labels["clock"].toString(), "2019-12-04 09:56:45 3");

    const QJsonObject io = read["io"].toObject();
    for (int k = 1; k <= 4; ++k) {
        // DO-k is coil k-1, so DO-1 is coil 0 and DO-4 is coil 3.
        EXPECT_EQ(io["do"].toObject()[QStringLiteral("DO-%1").arg(k)].toBool(), SimProcess::coil(dump, k - 1) == 1) << k;
    }
    EXPECT_FALSE(io["do"].toObject().contains("DO-5"));  // a 4-channel model
    const QJsonObject analog = io["analog"].toObject();
    ASSERT_TRUE(analog.contains("voltage1"));
    // Register 88 is in thousandths: 2500 gives 2.5.
    EXPECT_DOUBLE_EQ(analog["voltage1"].toObject()["value"].toDouble(), SimProcess::holding(dump, 88) / 1000.0);
    ASSERT_TRUE(analog.contains("temperature1"));
    EXPECT_DOUBLE_EQ(analog["temperature1"].toObject()["value"].toDouble(),
                     SimProcess::holding(dump, 80) / 100.0 - 100.0);
    EXPECT_EQ(read["logic"].toArray().size(), 8);
    EXPECT_FALSE(read["report"].toObject().isEmpty());
}

TEST_F(CliAgainstSim, ReadOverTcpOfEpsilonUsesItsOwnMap) {
    startSim({"--model", "20"});
    const QJsonObject dump = sim.dump();
    const CliRun r = RunCliProgram(tcp() << "--lang" << "zh" << "--model" << "EPSILON" << "read" << "--json");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QJsonObject read = r.json();
    EXPECT_EQ(RowValues(read, "device-name"), QStringList{dump["name"].toString()});
    // EPSILON's own RS485 row, under the one id the other models use too.
    EXPECT_EQ(RowValues(read, "rs485").size(), 4);
    int rs485Rows = 0;
    // A bool adds as 0 or 1, so this counts rows with the id "rs485"; exactly one means the
    // model's own row replaces the shared one rather than sitting beside it.
    for (const auto& v : read["rows"].toArray()) rs485Rows += v.toObject()["row"].toString() == "rs485";
    EXPECT_EQ(rs485Rows, 1);
    const QJsonObject labels = read["labels"].toObject();
    EXPECT_EQ(labels["mac"].toString(), "MAC:" + dump["mac"].toString());
    // EPSILON reports eight digital inputs.
    EXPECT_EQ(read["io"].toObject()["di"].toObject().size(), 8);
    EXPECT_TRUE(read["logic"].toArray().isEmpty());  // EPSILON has no logic instructions
}

TEST_F(CliAgainstSim, DoSwitchesTheCoilAndIoReadsItBack) {
    startSim({"--model", "11"});
    // The same sequence runs over the pseudo terminal and then over TCP against one simulator;
    // switching DO-3 off at the end leaves the coil off again for the second pass.
    for (const bool viaTcp : {false, true}) {
        const QStringList carrier = viaTcp ? tcp() : serial();
        CliRun r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "do" << "3" << "on");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.out.trimmed(), "DO-3\ton");
        // DO-3 is coil index 2.
        EXPECT_EQ(SimProcess::coil(sim.dump(), 2), 1);

        r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "io" << "--json");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_TRUE(r.json()["do"].toObject()["DO-3"].toBool());

        r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "do" << "3" << "off");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(SimProcess::coil(sim.dump(), 2), 0);
    }
    // A model with four outputs has no DO-5.
    const CliRun r = RunCliProgram(serial() << "--model" << "13" << "do" << "5" << "on");
    // The CLI is told model 13, which has four outputs, so channel 5 is refused with exit 2, the
    // code the usage errors get too.
    EXPECT_EQ(r.exitCode, 2) << r.describe();
}

TEST_F(CliAgainstSim, RawSendsTheBytesAndPrintsTheReply) {
    startSim({"--model", "11"});
    const QJsonObject dump = sim.dump();
    // Registers 180 and 181 are the software and hardware versions.
    const int sw = SimProcess::holding(dump, 180), hw = SimProcess::holding(dump, 181);
    QByteArray reply = QByteArray::fromHex("010304");
    // The expected reply is address 01, function 03, byte count 04, then both registers high byte
    // first: 0x0123 becomes 01 23.
    reply.append(char(sw >> 8)).append(char(sw & 0xFF)).append(char(hw >> 8)).append(char(hw & 0xFF));
    const QString expected = hexLine(AppendCrc16(reply));

    for (const bool viaTcp : {false, true}) {
        const QStringList carrier = viaTcp ? tcp() : serial();
        // The tool appends the CRC...
        CliRun r = RunCliProgram(QStringList(carrier) << "raw" << "01 03 00 B4 00 02" << "--crc");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.out.trimmed(), expected);
        // ...or the bytes go out exactly as typed.
        r = RunCliProgram(QStringList(carrier) << "raw" << hexLine(AppendCrc16(QByteArray::fromHex("010300B40002"))));
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.out.trimmed(), expected);
    }
    // Without the CRC the module stays silent.
    const CliRun r = RunCliProgram(serial() << "--wait-ms" << "300" << "raw" << "010300B40002");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
}

TEST_F(CliAgainstSim, ScanListsTheAnsweringId) {
    startSim({"--model", "11", "--id", "5"});
    // A short interval keeps the walk over all ids quick; the output is the answering id and the
    // device name.
    const CliRun r = RunCliProgram(serial() << "--interval-ms" << "5" << "scan");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out.trimmed(), "5 IO-MODULE");
}

TEST_F(CliAgainstSim, ExceptionReplyEmptiesTheRowAndExitsOne) {
    // The injected exception hits one register read; the rest of the read goes on.
    startSim({"--model", "11", "--fault-exception", "177"});
    const CliRun r = RunCliProgram(serial() << "-v" << "--model" << "11" << "read" << "--json");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("数据异常")) << r.describe();
    // The failed row keeps its slot but holds one empty value.
    EXPECT_EQ(RowValues(r.json(), "modbus-address"), QStringList{""});
    // Everything else was still read.
    EXPECT_EQ(RowValues(r.json(), "device-name"), QStringList{"IO-MODULE"});
}

TEST(CliNoModule, SilentLineEndsAfterSixTimeOutsWithExitOne) {
    PtyPair line;  // nobody answers on the far side
    ASSERT_TRUE(line.isOpen()) << line.error().toStdString();
    // No simulator on the far side: every request times out; the 20 ms interval keeps the run
    // short.
    const CliRun r = RunCliProgram({"--serial", line.slavePath(), "--model", "11", "--interval-ms", "20", "-v", "read"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // Six time-outs in a row empty the queue: nothing more is waited for.
    EXPECT_EQ(r.err.count(QRegularExpression("数据超时 01 03 ")), 6) << r.describe();
}

TEST(CliUsage, BadCommandLinesExitTwoWithAMessage) {
    const QList<QStringList> bad = {
        {},
        {"read"},
        {"--serial", "/dev/null", "read"},
        {"--tcp", "127.0.0.1", "--model", "11", "do", "1", "sideways"},
        {"--tcp", "127.0.0.1", "scan"},
        {"--frobnicate"},
    };
    // Each case must fail with exit 2, a "kvtio-cli: " message on stderr and nothing on stdout.
    for (const QStringList& args : bad) {
        const CliRun r = RunCliProgram(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString() << "\n" << r.describe();
        EXPECT_TRUE(r.err.startsWith("kvtio-cli: ")) << r.describe();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Help goes to stdout with exit 0, both overall and per command.
    CliRun r = RunCliProgram({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Commands:"));
    r = RunCliProgram({"raw", "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("--crc"));
    // A port that does not exist is a device failure, not a usage error.
    r = RunCliProgram({"--serial", "/dev/kvtio-no-such-port", "--model", "11", "read"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // Nothing is expected to listen on local port 1, so the connect fails.
    r = RunCliProgram({"--tcp", "127.0.0.1:1", "--model", "11", "read"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
}

TEST_F(CliAgainstSim, ALateReplyIsNeverShownAsAnotherRowsValue) {
    startSim({"--model", "BETAT-NET", "--sensors", "V,V,-,-"});
    // A baseline run against the healthy simulator supplies the expected value of each row.
    const CliRun good = RunCliProgram(serial() << "--model" << "13" << "--sensors" << "V,V,-,-" << "read" << "--json");
    ASSERT_EQ(good.exitCode, 0) << good.describe();
    // The restarted simulator gets a new TCP port, which shows up in the module's TCP port row.
    const QString oldPort = QString::number(sim.tcpPort());
    sim.stop();
    // Replies come 200 ms late while the CLI waits less, so a late reply lands while a later
    // request is outstanding.
    startSim({"--model", "BETAT-NET", "--sensors", "V,V,-,-", "--fault-slow", "5", "--slow-ms", "200"});
    const CliRun r = RunCliProgram(serial() << "--model" << "13" << "--sensors" << "V,V,-,-" << "--interval-ms" << "30"
                                            << "read" << "--json");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("数据超时")) << r.describe();
    // Every row shows the module's own value, or nothing.
    const QJsonArray rows = r.json()["rows"].toArray();
    ASSERT_FALSE(rows.isEmpty()) << r.describe();
    int shown = 0;
    for (const QJsonValue& v : rows) {
        const QString name = v.toObject()["row"].toString();
        const QStringList values = RowValues(r.json(), name);
        // Rows left empty by a time-out are skipped; only rows that show something are compared.
        if (values.join(QString()).isEmpty()) continue;
        ++shown;
        QStringList expected = RowValues(good.json(), name);
        // The module's TCP port register holds the new simulator's port.
        if (expected == QStringList{oldPort}) expected = QStringList{QString::number(sim.tcpPort())};
        EXPECT_EQ(values, expected) << name.toStdString();
    }
    // At least one row must have been read, or the comparison above checked nothing.
    EXPECT_GT(shown, 0);
}

TEST_F(CliAgainstSim, ALostConnectionIsNeverTakenForAnAnswer) {
    // The simulator drops the TCP connection at the first request.
    startSim({"--model", "11", "--fault-drop", "1"});
    CliRun r = RunCliProgram(tcp() << "--model" << "11" << "io" << "--json");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("the link was lost")) << r.describe();
    // Outputs that were never read are unknown, not "off".
    const QJsonObject dout = r.json()["do"].toObject();
    ASSERT_FALSE(dout.isEmpty()) << r.describe();
    for (const QString& k : dout.keys()) EXPECT_TRUE(dout[k].isNull()) << k.toStdString();

    r = RunCliProgram(tcp() << "--model" << "11" << "io");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // In text form an unknown output prints "-".
    EXPECT_TRUE(r.out.contains("DO-1\t-")) << r.describe();

    // A write whose reply never came must not be reported as done: nothing on stdout and no
    // success message.
    r = RunCliProgram(tcp() << "--model" << "11" << "do" << "1" << "on");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_FALSE(r.err.contains("the module answered")) << r.describe();
    EXPECT_TRUE(r.out.isEmpty()) << r.describe();

    r = RunCliProgram(tcp() << "--model" << "11" << "read");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
}

TEST_F(CliAgainstSim, RawWithAnExceptionReplyExitsOne) {
    startSim({"--model", "11"});
    // Function code 0x2B is unknown to the module: exception 01.
    const CliRun r = RunCliProgram(serial() << "raw" << "01 2B 00 00" << "--crc");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // The reply bytes are still printed even though the exit code is 1.
    EXPECT_TRUE(r.out.startsWith("01 AB 01")) << r.describe();
    EXPECT_TRUE(r.err.contains("illegal function")) << r.describe();
}

TEST(CliNoModule, AScanThatFindsNobodyExitsOne) {
    PtyPair line;
    ASSERT_TRUE(line.isOpen()) << line.error().toStdString();
    // A 1 ms interval keeps the scan over every id short.
    const CliRun r = RunCliProgram({"--serial", line.slavePath(), "--interval-ms", "1", "scan"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_TRUE(r.err.contains("no device answered")) << r.describe();
}

TEST(CliNoModule, FailuresNameTheSystemsReason) {
    CliRun r = RunCliProgram({"--serial", "/dev/kvtio-no-such-port", "--model", "11", "read"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // The message names the port path before the system's error text.
    EXPECT_TRUE(r.err.contains("/dev/kvtio-no-such-port: ")) << r.describe();
    EXPECT_TRUE(r.err.contains("No such file")) << r.describe();
    r = RunCliProgram({"--tcp", "127.0.0.1:1", "--model", "11", "read"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // Connecting to local port 1 is expected to be refused.
    EXPECT_TRUE(r.err.contains("refused")) << r.describe();
}

// The three programs say their version (and the desktop program its usage)
// without a display.
TEST(CliUsage, VersionOfEveryProgramWithoutADisplay) {
    // The desktop program is checked only where it was built.
    for (const char* program : {"kvtio-cli", "kvtio-sim", "kvtio"}) {
        const QString path = QStringLiteral(KVTIO_BIN_DIR "/") + QLatin1String(program);
        if (!QFileInfo::exists(path)) continue;  // the desktop program is not built without widgets
        for (const QStringList& args : {QStringList{"--version"}, QStringList{"--help"}}) {
            // Only the desktop program is asked for --help.
            if (args[0] == "--help" && QLatin1String(program) != QLatin1String("kvtio")) continue;
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // With every display variable gone, the programs must print and exit without opening a
            // window.
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
            p.setProcessEnvironment(env);
            p.start(path, args);
            // Ten seconds, so a program waiting for a display fails instead of hanging.
            ASSERT_TRUE(p.waitForFinished(10000)) << program;
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << program;
            EXPECT_EQ(p.exitCode(), 0) << program << ' ' << args[0].toStdString();
            // The version output must be the program name, a space and a number with exactly two
            // dots.
            if (args[0] == "--version")
                EXPECT_TRUE(out.startsWith(QLatin1String(program) + QStringLiteral(" ")) &&
                            out.trimmed().count('.') == 2)
                    << out.toStdString();
            else
                EXPECT_TRUE(out.contains("--demo")) << out.toStdString();
        }
    }
}
