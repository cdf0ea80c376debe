// kvtio-cli against real third-party Modbus slaves: libmodbus on a pseudo
// terminal (read, do, raw), pymodbus serving RTU frames over TCP (read) and
// pymodbus on a serial line answering two ids (scan).

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "CliTestUtil.h"
#include "LibmodbusSlave.h"
#include "PtyPair.h"
#include "device/RegisterMap.h"
#include "modbus/Crc.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Both libmodbus tests give this id to the slave and also store it at register 177, where the
// modbus-address row reads it back.
constexpr int kSlaveId = 17;
constexpr int kRegisters = 4400;  // covers every block model 11 reads

// Packs a name into 16 registers, two bytes to a register with the first byte in the high half.
// The name is padded with NUL bytes up to 32 and cut off beyond that. For example, "LIBMODBUS"
// gives 0x4C49 ('L','I') as its first register, and registers 5 through 15 are 0.
void putName(uint16_t* regs, const char* name) {
    QByteArray raw(name);
    raw.resize(32, '\0');
    for (int i = 0; i < 16; ++i) regs[i] = uint16_t((uint8_t(raw[2 * i]) << 8) | uint8_t(raw[2 * i + 1]));
}

// pymodbus (Debian's, for /usr/bin/python3) as a slave process.
class PymodbusSlave {
public:
    // Kills a server that is still running so that it does not outlive the test.
    ~PymodbusSlave() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(3000);
        }
    }
    // Reports true only if /usr/bin/python3 can import pymodbus within 20 seconds and exits
    // normally with code 0. The tests that need it are skipped otherwise.
    static bool available() {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {"-c", "import pymodbus"});
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Starts it and waits for its first line ("tcp PORT" or "ready").
    QString start(const QStringList& args) {
        // The script path comes from the build-time macro KVTIO_PYMODBUS_SLAVE, and the caller's
        // arguments follow it.
        p_.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(KVTIO_PYMODBUS_SLAVE)} << args);
        if (!p_.waitForStarted(10000)) return QString();
        // Blocks until one whole line has arrived. If the process does not start, or 20 seconds
        // pass without output, the result is an empty string, and the callers' startsWith or
        // equality checks then fail.
        while (!p_.canReadLine()) {
            if (!p_.waitForReadyRead(20000)) return QString();
        }
        return QString::fromUtf8(p_.readLine()).trimmed();
    }
    // Returns standard error for failure messages. Calling it consumes what has been read so far.
    QString stderrText() { return QString::fromUtf8(p_.readAllStandardError()); }

private:
    QProcess p_;
};

}  // namespace

// The CLI runs on one end of a pseudo-terminal pair, and the libmodbus slave serves the other end.
TEST(CliLibmodbus, ReadDoAndRawAgainstALibmodbusSlave) {
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    // The mapping is seeded before serving: a device name at 4232, the id at 177, a software
    // version word at 180, and input bits 32 and 35, which the read shows as DI-1 and DI-4.
    LibmodbusSlave slave(bridge.pathB(), kSlaveId, LibmodbusSlave::Sizes{64, 64, kRegisters, 64}, [](modbus_mapping_t* map) {
        putName(map->tab_registers + 4232, "LIBMODBUS");
        map->tab_registers[177] = kSlaveId;
        map->tab_registers[180] = 0x0315;
        map->tab_input_bits[32] = 1;  // DI-1
        map->tab_input_bits[35] = 1;  // DI-4
    });
    ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
    // The carrier arguments are shared by every run in this test. "--delay-ms 0" removes the wait
    // between requests.
    const QStringList carrier = {"--serial", bridge.pathA(), "--id", QString::number(kSlaveId), "--delay-ms", "0"};

    // With "--lang zh" the software-version label uses the Chinese prefix, and the check below
    // compares that exact text.
    CliRun r = RunCliProgram(QStringList(carrier) << "--lang" << "zh" << "--model" << "11" << "read" << "--json");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(RowValues(r.json(), "device-name"), QStringList{"LIBMODBUS"});
    EXPECT_EQ(RowValues(r.json(), "modbus-address"), QStringList{"17"});
    EXPECT_EQ(r.json()["labels"].toObject()["software-version"].toString(), "MCU软件版本:V3.1.5");
    const QJsonObject di = r.json()["io"].toObject()["di"].toObject();
    EXPECT_TRUE(di["DI-1"].toBool());
    EXPECT_FALSE(di["DI-2"].toBool());
    EXPECT_TRUE(di["DI-4"].toBool());

    // "do 2" addresses coil index 1 of the slave, because the coil table counts from 0. The test
    // then reads the slave's mapping directly to confirm the write took effect.
    r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "do" << "2" << "on");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(slave.mapping()->tab_bits[1], 1);
    r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "do" << "2" << "off");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(slave.mapping()->tab_bits[1], 0);

    // A standard Modbus RTU read of one holding register at 0x00B1 (177) from id 0x11. The slave
    // answers with its byte count and the value 0x0011. The expected text is that reply with its
    // CRC appended, printed in uppercase hex with spaces between bytes.
    r = RunCliProgram(QStringList(carrier) << "raw" << "11 03 00 B1 00 01" << "--crc");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out.trimmed(), QString::fromLatin1(AppendCrc16(QByteArray::fromHex("1103020011")).toHex(' ').toUpper()));
}

TEST(CliPymodbus, ReadOverTcpFromPymodbus) {
    if (!PymodbusSlave::available()) GTEST_SKIP() << "pymodbus is not installed for /usr/bin/python3 (python3-pymodbus)";
    PymodbusSlave slave;
    const QString first = slave.start({"tcp"});
    ASSERT_TRUE(first.startsWith("tcp ")) << first.toStdString() << slave.stderrText().toStdString();
    // The server's first line has the form "tcp PORT", so the port number is everything after the
    // first four characters.
    const QString port = first.mid(4);
    const CliRun r = RunCliProgram({"--tcp", "127.0.0.1:" + port, "--lang", "zh", "--model", "11", "--delay-ms", "0", "read", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(RowValues(r.json(), "device-name"), QStringList{"PYMODBUS-1"});
    // These expected values come from the pymodbus server script, not from anything this test
    // writes.
    EXPECT_EQ(RowValues(r.json(), "rs485"), (QStringList{"9600", "NONE", "8", "1"}));
    EXPECT_EQ(RowValues(r.json(), "tcp-client-port"), QStringList{"502"});
    const QJsonObject labels = r.json()["labels"].toObject();
    EXPECT_EQ(labels["clock"].toString(), "2019-12-04 09:56:45 3");
    EXPECT_EQ(labels["hardware-version"].toString(), "MCU硬件版本:V2.1");
    EXPECT_TRUE(r.json()["io"].toObject()["do"].toObject()["DO-2"].toBool());
}

// The pymodbus server answers on ids 3 and 200 on one serial line. Scan is expected to list both,
// in ascending id order, with the name each id reports.
TEST(CliPymodbus, ScanFindsBothIdsOfASerialPymodbusServer) {
    if (!PymodbusSlave::available()) GTEST_SKIP() << "pymodbus is not installed for /usr/bin/python3 (python3-pymodbus)";
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    PymodbusSlave slave;
    const QString first = slave.start({"serial", bridge.pathB(), "3", "200"});
    ASSERT_EQ(first, "ready") << slave.stderrText().toStdString();
    // Scan takes no --model. A 20 ms interval keeps the sweep over all ids short.
    const CliRun r = RunCliProgram({"--serial", bridge.pathA(), "--interval-ms", "20", "scan", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    QStringList found;
    for (const auto& v : QJsonDocument::fromJson(r.out.toUtf8()).array())
        found << QStringLiteral("%1 %2").arg(v.toObject()["id"].toInt()).arg(v.toObject()["name"].toString());
    EXPECT_EQ(found, (QStringList{"3 PYMODBUS-3", "200 PYMODBUS-200"})) << r.describe();
}

// Writes, report settings and logic instructions land in the registers of a
// libmodbus slave; refused input leaves them as they were.
TEST(CliLibmodbus, ConfigurationWritesLandInTheSlavesRegisters) {
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    // Only the id is seeded here. Every other register starts as libmodbus leaves it, which the
    // zero checks below rely on.
    LibmodbusSlave slave(bridge.pathB(), kSlaveId, LibmodbusSlave::Sizes{64, 64, kRegisters, 64}, [](modbus_mapping_t* map) {
        map->tab_registers[177] = kSlaveId;
    });
    ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
    // This is a pointer into the slave's live mapping, so each call to at() reads whatever the
    // slave holds after the latest run.
    const uint16_t* regs = slave.mapping()->tab_registers;
    auto at = [regs](int addr, int n) {
        QList<int> v;
        for (int i = 0; i < n; ++i) v << regs[addr + i];
        return v;
    };
    const QStringList carrier = {"--serial", bridge.pathA(), "--id", QString::number(kSlaveId), "--delay-ms", "0"};
    auto run = [&](const QString& model, const QStringList& args) {
        return RunCliProgram(QStringList(carrier) << "--model" << model << args);
    };
    // The register addresses come from the grid row table for model 13, so the test follows
    // whatever layout that table defines.
    const int wan = FindGridRow("wan-ip")->addressFor(13);
    const int name = FindGridRow("device-name")->addressFor(13);

    // grid rows
    CliRun r = run("13", {"write", "wan-ip=192.168.1.44", "device-name=AB"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(at(wan, 2), (QList<int>{0xC0A8, 0x012C}));
    EXPECT_EQ(at(name, 2), (QList<int>{0x4142, 0}));
    // The whole write is refused with exit code 2 because 300 is not a valid octet. The valid
    // device-name is not sent either, so both rows keep their earlier values.
    r = run("13", {"write", "device-name=CD", "wan-ip=192.168.1.300"});
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    EXPECT_EQ(at(name, 2), (QList<int>{0x4142, 0}));  // nothing was sent
    EXPECT_EQ(at(wan, 2), (QList<int>{0xC0A8, 0x012C}));

    // report settings of a model 13 and a model 17
    r = run("13", {"report", "temp-range=in,-20.5,80"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(at(239, 3), (QList<int>{1, 7950, 18000}));
    r = run("13", {"--sensors", "A,A,V,V", "report", "ch2-range=out,1.52,20"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(at(245, 3), (QList<int>{2, 1520, 20000}));
    // A lower limit of -150 is refused with exit code 2, and the earlier range triple at 239 stays
    // unchanged.
    r = run("13", {"report", "temp-range=in,-150,80"});
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    EXPECT_EQ(at(239, 3), (QList<int>{1, 7950, 18000}));
    r = run("17", {"--sensors", "A,A,-,V", "report", "ch1=on", "ch2=on", "ch4=on"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(at(1283, 1), QList<int>{0x0803});
    r = run("17", {"--sensors", "A,A,-,V", "report", "ch4-range=in,1.25,9"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Model 17 places channel ranges at 1496 plus 24 registers per channel, so ch4 lands at 1496 +
    // 96 = 1592.
    EXPECT_EQ(at(1496 + 24 * 4, 3), (QList<int>{1, 1250, 9000}));

    // logic instructions at 142 + 4 x (N - 1)
    r = run("13", {"logic", "1", "set", "above", "voltage2", "DO-2", "close", "5.5"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(at(142, 4), (QList<int>{0x5901, 0x0203, 0x157C, 0x0000}));
    // Row 8 sits at 142 + 4 × 7 = 170. Only a non-zero result is checked, not its exact encoding.
    r = run("13", {"logic", "8", "set", "follow", "DI-2", "DO-4"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_NE(at(170, 4), (QList<int>{0, 0, 0, 0}));
    // This instruction is refused with exit code 2, so row 8 still holds the earlier follow
    // instruction, as the check after the clear confirms.
    r = run("13", {"logic", "8", "set", "above", "voltage1", "DO-1", "close", "10.5"});
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    // Clearing row 1 zeroes its four registers and leaves row 8 untouched.
    r = run("13", {"logic", "1", "clear"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(at(142, 4), (QList<int>{0, 0, 0, 0}));
    EXPECT_NE(at(170, 4), (QList<int>{0, 0, 0, 0}));
    // "logic" with no further words lists the rows, one line per row, starting with row 1.
    r = run("13", {"logic"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(r.out.startsWith("1 off\n")) << r.describe();
    EXPECT_TRUE(r.out.contains("\n8 on follow DI-2 DO-4")) << r.describe();
}

// One job over libmodbus slaves on two serial lines (ids 17 and 42) and a
// third line nobody answers on: a write is read back from each slave, a
// restore writes only the slave that differs, and the silent module ends
// unreachable without stopping the others. (A libmodbus slave misses the
// request that follows one addressed to another id, so the silent module has
// a line of its own.)
TEST(CliLibmodbus, WriteAndRestoreOverSeveralSerialLinesAsOneJob) {
    // Line C has no slave on it, so the module listed for it never answers.
    PtyBridge lineA, lineB, lineC;
    ASSERT_TRUE(lineA.isOpen() && lineB.isOpen() && lineC.isOpen()) << lineA.error().toStdString();
    auto init = [](int id) {
        return [id](modbus_mapping_t* map) {
            putName(map->tab_registers + 4232, "LIBMODBUS");
            map->tab_registers[177] = uint16_t(id);
        };
    };
    LibmodbusSlave a(lineA.pathB(), 17, LibmodbusSlave::Sizes{64, 64, kRegisters, 64}, init(17));
    LibmodbusSlave b(lineB.pathB(), 42, LibmodbusSlave::Sizes{64, 64, kRegisters, 64}, init(42));
    ASSERT_TRUE(a.error().isEmpty() && b.error().isEmpty()) << a.error().toStdString() << b.error().toStdString();
    // The address of the wan-gateway row for model 11 is used to read both slaves' two gateway
    // registers.
    const int gateway = FindGridRow("wan-gateway")->addressFor(11);
    auto gatewayOf = [gateway](LibmodbusSlave& s) {
        return QList<int>{s.mapping()->tab_registers[gateway], s.mapping()->tab_registers[gateway + 1]};
    };
    QTemporaryDir dir;
    const QString modules = dir.filePath("modules");
    {
        QFile f(modules);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each line of the modules file gives a serial path, an id and a model. Text after "#" is
        // ignored on the third line.
        f.write(QStringLiteral("%1 17 11\n%2 42 11\n%3 5 11   # nobody\n").arg(lineA.pathA(), lineB.pathA(), lineC.pathA()).toUtf8());
    }
    const QString report = dir.filePath("write.json");
    CliRun r = RunCliProgram({"--hosts", modules, "--delay-ms", "0", "--interval-ms", "50", "--report", report, "write",
                              "wan-gateway=10.5.5.5"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(gatewayOf(a), (QList<int>{0x0A05, 0x0505}));
    EXPECT_EQ(gatewayOf(b), (QList<int>{0x0A05, 0x0505}));
    QFile rf(report);
    ASSERT_TRUE(rf.open(QIODevice::ReadOnly));
    QStringList results;
    // The report lists the modules in file order. Each entry is reduced to "result reason" for the
    // comparison.
    for (const auto& m : QJsonDocument::fromJson(rf.readAll()).object()["modules"].toArray())
        results << m.toObject()["result"].toString() + " " + m.toObject()["reason"].toString();
    EXPECT_EQ(results, (QStringList{"ok every value read back", "ok every value read back",
                                    "unreachable the module did not answer"}))
        << r.describe();

    // The file from line A; line B's slave is then set apart.
    const QString file = dir.filePath("a.json");
    r = RunCliProgram({"--serial", lineA.pathA(), "--id", "17", "--model", "11", "--delay-ms", "0", "save", file});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Changing one register on B makes it differ from the saved file while A still matches it.
    b.mapping()->tab_registers[gateway] = 0x0A09;
    r = RunCliProgram({"--hosts", modules, "--delay-ms", "0", "--interval-ms", "50", "restore", file});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << r.describe();
    // A is reported identical, B restored and C no-answer. Each output line starts with the
    // module's path and id.
    EXPECT_TRUE(lines[0].startsWith(lineA.pathA() + " id 17\tidentical")) << r.describe();
    EXPECT_TRUE(lines[1].startsWith(lineB.pathA() + " id 42\trestored")) << r.describe();
    EXPECT_TRUE(lines[2].startsWith(lineC.pathA() + " id 5\tno-answer")) << r.describe();
    // The restore wrote B's gateway back to the saved value.
    EXPECT_EQ(gatewayOf(b), (QList<int>{0x0A05, 0x0505}));
}

// Two pymodbus servers of RTU frames over TCP in one job: a write read back
// from both, then a restore that writes only the one that differs.
TEST(CliPymodbus, WriteAndRestoreOnTwoServersAsOneJob) {
    if (!PymodbusSlave::available()) GTEST_SKIP() << "pymodbus is not installed for /usr/bin/python3 (python3-pymodbus)";
    PymodbusSlave s1, s2;
    const QString f1 = s1.start({"tcp"}), f2 = s2.start({"tcp"});
    ASSERT_TRUE(f1.startsWith("tcp ") && f2.startsWith("tcp ")) << s1.stderrText().toStdString();
    const QString t1 = "127.0.0.1:" + f1.mid(4), t2 = "127.0.0.1:" + f2.mid(4);
    // Two --tcp carriers in one argument list form one job over both servers.
    const QStringList both = {"--tcp", t1, "--tcp", t2, "--model", "11", "--delay-ms", "0"};
    CliRun r = RunCliProgram(QStringList(both) << "write" << "wan-gateway=10.6.6.6");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Each server contributes one "ok" line, so the output must contain that text exactly twice.
    EXPECT_EQ(r.out.count("\tok\tevery value read back"), 2) << r.describe();

    QTemporaryDir dir;
    const QString file = dir.filePath("one.json");
    r = RunCliProgram({"--tcp", t1, "--model", "11", "--delay-ms", "0", "save", file});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Only t2 is changed after the save, so the restore must write to t2 and leave t1 as it is.
    r = RunCliProgram({"--tcp", t2, "--model", "11", "--delay-ms", "0", "write", "wan-gateway=10.9.9.9"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    r = RunCliProgram(QStringList(both) << "restore" << file);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.describe();
    EXPECT_TRUE(lines[0].startsWith(t1 + "\tidentical")) << r.describe();
    EXPECT_TRUE(lines[1].startsWith(t2 + "\trestored")) << r.describe();
    // Reading t2 afterwards confirms that the restore brought back 10.6.6.6.
    r = RunCliProgram({"--tcp", t2, "--model", "11", "--delay-ms", "0", "read", "--json"});
    EXPECT_EQ(RowValues(r.json(), "wan-gateway"), QStringList{"10.6.6.6"}) << r.describe();
}
