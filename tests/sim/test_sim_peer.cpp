// Real Modbus masters against the simulator: mbpoll (libmodbus) over its
// pseudo terminal and pymodbus with the RTU framer over TCP.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>

#include "SimProcess.h"

using namespace kvtio;

namespace {

// exitCode stays -1 when the tool fails to start or outlives its timeout, leaving out and err
// empty; a crash also gives -1.
struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

ToolRun run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    // A program that cannot start within 5 s returns the empty result.
    if (!p.waitForStarted(5000)) return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// "[177]: \t1" lines of mbpoll's output.
std::map<int, QString> mbpollValues(const QString& out) {
    // Multiline mode lets ^ match each line start, so every "[ref]: value" line maps its reference
    // to the first token after it, e.g. "[177]: \t1" gives v[177] = "1", hex output stays text
    // such as "0x494F", and other lines are skipped.
    std::map<int, QString> v;
    const QRegularExpression re(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        v[m.captured(1).toInt()] = m.captured(2);
    }
    return v;
}

class MbpollOverPty : public testing::Test {
protected:
    void SetUp() override {
        mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty()) GTEST_SKIP() << "mbpoll is not installed (Debian package mbpoll)";
    }
    void startSim(const QStringList& extra) {
        // ptyPath, used by poll and write, is only meaningful after this start.
        ASSERT_TRUE(sim.start(QStringList{"--pty", "--frozen"} + extra)) << sim.error().toStdString();
    }
    // mbpoll with 0-based references, one poll.
    ToolRun poll(const QStringList& args) {
        // -o 2 sets a two-second reply timeout; the device path comes after the per-test
        // arguments.
        return run(mbpoll, QStringList{"-m", "rtu", "-b", "9600", "-P", "none", "-0", "-1", "-o", "2"} +
                               args + QStringList{sim.ptyPath()});
    }
    ToolRun write(const QStringList& args, const QString& value) {
        // The value after the device path is what mbpoll writes to the given reference.
        return run(mbpoll, QStringList{"-m", "rtu", "-b", "9600", "-P", "none", "-0", "-o", "2"} + args +
                               QStringList{sim.ptyPath(), value});
    }
    QString mbpoll;
    test::SimProcess sim;
};

TEST_F(MbpollOverPty, ReadsRegistersAndCoilsAndSwitchesACoil) {
    startSim({"--model", "11", "--id", "3"});
    ToolRun r = poll({"-a", "3", "-t", "4:hex", "-r", "4232", "-c", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    auto v = mbpollValues(r.out);
    EXPECT_EQ(v[4232], "0x494F");  // "IO"
    EXPECT_EQ(v[4233], "0x2D4D");  // "-M"
    EXPECT_EQ(v[4236], "0x4500");  // "E", then zeros

    // Registers 106 to 109 hold the clock in BCD, which stays fixed under --frozen.
    r = poll({"-a", "3", "-t", "4:hex", "-r", "106", "-c", "4"});
    v = mbpollValues(r.out);
    EXPECT_EQ(v[106], "0x1912");
    EXPECT_EQ(v[107], "0x0409");
    EXPECT_EQ(v[108], "0x5645");
    EXPECT_EQ(v[109], "0x0003");

    // Type 4 without :hex prints decimal, so 0x8003 is expected as its unsigned decimal text;
    // register 177 holds the id 3 from --id.
    r = poll({"-a", "3", "-t", "4", "-r", "174", "-c", "8"});
    v = mbpollValues(r.out);
    EXPECT_EQ(v[175], QString::number(0x8003));
    EXPECT_EQ(v[177], "3");
    EXPECT_EQ(v[180], QString::number(0x0123));
    EXPECT_EQ(v[181], QString::number(0x0210));

    r = write({"-a", "3", "-t", "0", "-r", "5"}, "1");
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("Written 1 references")));
    r = poll({"-a", "3", "-t", "0", "-r", "0", "-c", "8"});
    v = mbpollValues(r.out);
    // The size check guarantees all eight coils were parsed, since operator[] in the loop would
    // insert empty strings for missing ones.
    ASSERT_EQ(v.size(), 8u) << r.out.toStdString();
    for (int c = 0; c < 8; ++c) EXPECT_EQ(v[c], c == 5 ? "1" : "0") << c;
    // Discrete inputs start at 32 on this model.
    r = poll({"-a", "3", "-t", "1", "-r", "32", "-c", "8"});
    v = mbpollValues(r.out);
    EXPECT_EQ(v[32], "1");
    EXPECT_EQ(v[33], "0");
    EXPECT_EQ(v[34], "1");

    r = write({"-a", "3", "-t", "4", "-r", "4213"}, "1502");
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The dump reads the simulator's state directly, confirming both writes without another Modbus
    // request.
    const QJsonObject d = sim.dump();
    EXPECT_EQ(test::SimProcess::coil(d, 5), 1);
    EXPECT_EQ(test::SimProcess::holding(d, 4213), 1502);
}

TEST_F(MbpollOverPty, EpsilonInputRegistersAndRefusedAddresses) {
    startSim({"--model", "EPSILON", "--mac", "A0B1C2D3E4F5"});
    // The input registers from 30000 hold the version in two words and then the MAC in three, so
    // 30002 and 30004 are the MAC's first and last word.
    ToolRun r = poll({"-a", "1", "-t", "3:hex", "-r", "30000", "-c", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    auto v = mbpollValues(r.out);
    EXPECT_EQ(v[30000], "0x0123");
    EXPECT_EQ(v[30001], "0x0210");
    EXPECT_EQ(v[30002], "0xA0B1");
    EXPECT_EQ(v[30004], "0xE4F5");
    // 25069 is mapped but 25070 is not, so the whole two-register read is refused with an illegal
    // data address exception.
    r = poll({"-a", "1", "-t", "4", "-r", "25069", "-c", "2"});  // temperature, then nothing
    EXPECT_TRUE((r.out + r.err).contains(QLatin1String("Illegal data address")))
        << r.out.toStdString() << r.err.toStdString();
    // Another id gets no answer at all.
    r = poll({"-a", "2", "-t", "4", "-r", "25001", "-c", "1", "-o", "0.3"});
    EXPECT_TRUE((r.out + r.err).contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        << r.out.toStdString() << r.err.toStdString();
}

TEST(PymodbusOverTcp, ReadsAndWritesWithTheRtuFramer) {
    const QString python = QStringLiteral("/usr/bin/python3");
    // A failed import skips the test instead of failing it.
    if (run(python, {"-c", "import pymodbus"}).exitCode != 0)
        GTEST_SKIP() << "pymodbus is not installed for /usr/bin/python3";
    test::SimProcess sim;
    // Port 0 lets the system pick a free port, which tcpPort then reports.
    ASSERT_TRUE(sim.start({"--model", "15", "--tcp", "127.0.0.1:0", "--frozen", "--id", "17"}))
        << sim.error().toStdString();
    // The RTU framer puts RTU frames with CRC on the TCP connection, retries=0 lets a failed
    // request fail at once, and the script prints all results as one JSON object.
    const char* script = R"PY(
import json, sys
from pymodbus.client import ModbusTcpClient
from pymodbus.transaction import ModbusRtuFramer
c = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), framer=ModbusRtuFramer, timeout=3, retries=0)
assert c.connect()
out = {}
r = c.read_holding_registers(174, 4, slave=17); out["serial"] = r.registers
r = c.read_holding_registers(4214, 1, slave=17); out["port"] = r.registers
r = c.read_coils(0, 16, slave=17); out["coils0"] = [int(b) for b in r.bits[:16]]
r = c.write_coil(15, True, slave=17); out["wcoil"] = [r.address, int(r.value)]
r = c.write_coil(0, True, slave=17)
r = c.read_coils(0, 16, slave=17); out["coils1"] = [int(b) for b in r.bits[:16]]
r = c.write_registers(4171, [0xC0A8, 0x0163], slave=17); out["wregs"] = [r.address, r.count]
r = c.read_holding_registers(4171, 2, slave=17); out["ip"] = r.registers
r = c.read_holding_registers(4248, 2, slave=17); out["exc"] = [r.isError(), getattr(r, "exception_code", None)]
r = c.read_discrete_inputs(32, 1, slave=17); out["di"] = [r.isError(), getattr(r, "exception_code", None)]
c.close()
print(json.dumps(out))
)PY";
    const ToolRun r = run(python, {"-c", QString::fromUtf8(script), QString::number(sim.tcpPort())});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Only the last line of stdout is parsed, so anything printed before the JSON does not break
    // parsing.
    const QJsonObject o =
        QJsonDocument::fromJson(r.out.trimmed().split(QLatin1Char('\n')).last().toUtf8()).object();
    // The fourth register of the block at 174 holds the id 17.
    EXPECT_EQ(o["serial"].toArray(), (QJsonArray{0x0025, 0x8003, 2, 17}));
    // Register 4214 reports the TCP port the simulator actually listens on.
    EXPECT_EQ(o["port"].toArray(), (QJsonArray{int(sim.tcpPort())}));
    EXPECT_EQ(o["coils0"].toArray(), (QJsonArray{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o["wcoil"].toArray(), (QJsonArray{15, 1}));
    // Coil 0 and coil 15 are on after the two single writes.
    EXPECT_EQ(o["coils1"].toArray(), (QJsonArray{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(o["wregs"].toArray(), (QJsonArray{4171, 2}));
    EXPECT_EQ(o["ip"].toArray(), (QJsonArray{0xC0A8, 0x0163}));
    // Register 4248 is unmapped, so the read fails with exception code 2.
    EXPECT_EQ(o["exc"].toArray(), (QJsonArray{true, 2}));
    EXPECT_EQ(o["di"].toArray(), (QJsonArray{true, 2}));  // the 16-output model has no inputs
    const QJsonObject d = sim.dump();
    EXPECT_EQ(test::SimProcess::coil(d, 15), 1);
    // 4172 is the second register of the multiple write starting at 4171.
    EXPECT_EQ(test::SimProcess::holding(d, 4172), 0x0163);
}

}  // namespace
