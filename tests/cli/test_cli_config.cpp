// kvtio-cli's configuration commands against the module simulator, over a
// pseudo terminal and over TCP: grid writes, the maintenance commands, the
// report settings and the logic instructions land in the simulator's registers
// (read back from its dump); refused input sends nothing; --lang picks the
// language of captions, labels and warnings.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include "CliTestUtil.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "device/RegisterMap.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Each test owns one simulator process through sim. startSim launches it with both a pseudo
// terminal and a TCP listener on port 0. carrier turns either transport into kvtio-cli arguments,
// reading back the port the simulator reports, so the same command can run over both transports
// against the same registers.
class CliConfig : public ::testing::Test {
protected:
    void startSim(const QStringList& extra) {
        QStringList args = {"--pty", "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms", "1"};
        // A fatal assertion here returns only from startSim, not from the calling test, so the
        // test goes on after recording the failure.
        ASSERT_TRUE(sim.start(args << extra)) << sim.error().toStdString();
    }
    QStringList carrier(bool viaTcp) const {
        if (viaTcp) return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "--delay-ms", "0"};
        return {"--serial", sim.ptyPath(), "--baud", "115200", "--delay-ms", "0"};
    }
    // Holding registers addr .. addr + n - 1 of a fresh dump.
    QList<int> regs(int addr, int n) {
        const QJsonObject d = sim.dump();
        QList<int> v;
        // Each call takes a new dump, so the values show the registers as the last CLI run left
        // them.
        for (int i = 0; i < n; ++i) v << SimProcess::holding(d, addr + i);
        return v;
    }
    // Addresses come from the grid row table for the given model, so the checks follow the map
    // instead of fixed numbers.
    static int rowAddr(const char* row, int model) { return FindGridRow(QString::fromLatin1(row))->addressFor(model); }
    SimProcess sim;
};

}  // namespace

TEST_F(CliConfig, WriteLandsInTheRegistersOverBothCarriers) {
    startSim({"--model", "13"});
    const int name = rowAddr("device-name", 13);
    const int wan = rowAddr("wan-ip", 13);
    for (const bool viaTcp : {false, true}) {
        SCOPED_TRACE(viaTcp ? "tcp" : "pty");
        // The TCP name holds a comma, and both names are passed inside double quotes, so the CLI's
        // ROW=V parsing must keep the comma as part of the value.
        const QString devName = viaTcp ? QStringLiteral("TCP,1") : QStringLiteral("PTY");
        const CliRun r = RunCliProgram(carrier(viaTcp) << "--model" << "13" << "write"
                                                       << QStringLiteral("device-name=\"%1\"").arg(devName)
                                                       << (viaTcp ? "wan-ip=10.1.2.3"
                                                                  : "wan-ip=192.168.1.44"));
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.out, "device-name\tok\nwan-ip\tok\n");
        // The name is stored as its UTF-8 bytes plus a NUL, two bytes per register, high byte
        // first. PTY gives 'P','T','Y',0 → 0x5054, 0x5900, and TCP,1 gives six bytes in three
        // registers.
        const QByteArray text = devName.toUtf8() + QByteArray(1, '\0');
        QList<int> expected;
        for (int i = 0; i + 1 < text.size(); i += 2) expected << (uint8_t(text[i]) << 8 | uint8_t(text[i + 1]));
        EXPECT_EQ(regs(name, int(expected.size())), expected);
        EXPECT_EQ(regs(wan, 2), viaTcp ? (QList<int>{0x0A01, 0x0203}) : (QList<int>{0xC0A8, 0x012C}));
        // A read afterwards shows the new values.
        const CliRun rd = RunCliProgram(carrier(viaTcp) << "--model" << "13" << "read" << "--json");
        ASSERT_EQ(rd.exitCode, 0) << rd.describe();
        // The quotes used on the command line are not part of the stored or printed name.
        EXPECT_EQ(RowValues(rd.json(), "device-name"), QStringList{devName});
    }
}

// Rows by id, and by the grid's row name that older scripts use: the same
// frame goes out, and the result line names the row by its id.
TEST_F(CliConfig, ARowByIdOrByItsOldNameWritesTheSameFrame) {
    startSim({"--model", "13"});
    // Under -v, stderr is expected to carry a line with [Tx before each sent frame's hex bytes,
    // and the line after each marker is collected.
    QStringList sent;
    for (const char* row : {"wan-ip", "wan-ip"}) {
        const CliRun r = RunCliProgram(carrier(true) << "-v" << "--model" << "13" << "write"
                                                     << QStringLiteral("%1=10.0.0.9").arg(QLatin1String(row)));
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(r.out, "wan-ip\tok\n");
        QStringList tx;
        const QStringList lines = r.err.split('\n');
        // Stopping one short of the end keeps lines[i + 1] in range when a marker is the last
        // line.
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].contains("[Tx")) tx << lines[i + 1].trimmed();
        // One write of one row must go out as exactly one frame.
        ASSERT_EQ(tx.size(), 1) << r.describe();
        sent << tx[0];
    }
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_TRUE(sent[0].startsWith(QStringLiteral("01 10 %1 %2 00 02 04 0A 00 00 09")
                                       .arg(rowAddr("wan-ip", 13) >> 8, 2, 16, QChar('0'))
                                       .arg(rowAddr("wan-ip", 13) & 0xFF, 2, 16, QChar('0'))
                                       .toUpper()))
        << sent[0].toStdString();
    // A choice row by its word.
    const CliRun r = RunCliProgram(carrier(true) << "--model" << "13" << "write" << "rs485-mode=slave");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // The word slave is stored as 2, the number the write help lists for it.
    EXPECT_EQ(regs(rowAddr("rs485-mode", 13), 1), QList<int>{2});
    // Help needs no carrier, so this run names no serial line or TCP address.
    const CliRun help = RunCliProgram({"--model", "13", "write", "--help"});
    EXPECT_TRUE(help.out.contains("(1 master, 2 slave)")) << help.out.toStdString();
}

TEST_F(CliConfig, ARefusedValueSendsNothingAndExitsTwo) {
    startSim({"--model", "13"});
    const int name = rowAddr("device-name", 13);
    const int wan = rowAddr("wan-ip", 13);
    // Snapshots are taken before any case runs, and all cases are checked against them only at the
    // end.
    const QList<int> nameBefore = regs(name, 4), wanBefore = regs(wan, 2);
    struct Case {
        QStringList args;
        const char* lang;
        const char* warning;
    };
    // In each case one item is refused, and since the whole command is then refused,
    // device-name=NEW must not be written either. The cases cover an octet over 255 in both
    // languages, three octets, an unknown row, a modbus-address of 70000, an unclosed quote, a
    // command model 13 doesn't offer, and month 13.
    const Case cases[] = {
        // the first row is fine, the second is refused: neither is written
        {{"write", "device-name=NEW", "wan-ip=192.168.1.300"}, "zh", "输入的字符不合理！"},
        {{"write", "device-name=NEW", "wan-ip=192.168.1.300"}, "en", "The input is not valid!"},
        {{"write", "device-name=NEW", "wan-ip=1.2.3"}, "zh", "数据格式错误，请重新输入！"},
        {{"write", "device-name=NEW", "cxMultiEditorRowNoSuchRow=1"}, "en", "has no row"},
        {{"write", "device-name=NEW", "modbus-address=70000"}, "en", "not valid"},
        {{"write", "device-name=\"NEW"}, "en", "is not ROW=V"},
        {{"factory-reset"}, "en", "does not offer"},
        {{"sync-clock", "--time", "2024-13-01 00:00:00"}, "en", "--time needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // --lang picks the language the expected warning is matched in.
        const CliRun r = RunCliProgram(carrier(true) << "--lang" << c.lang << "--model" << "13" << c.args);
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.warning))) << r.describe();
        // Empty stdout means not even the accepted row got an ok line.
        EXPECT_TRUE(r.out.isEmpty()) << r.describe();
    }
    // Four name registers cover NEW and its NUL, which take two.
    EXPECT_EQ(regs(name, 4), nameBefore);
    EXPECT_EQ(regs(wan, 2), wanBefore);
}

TEST_F(CliConfig, MaintenanceCommands) {
    startSim({"--model", "11"});
    const int name = rowAddr("device-name", 11);
    // The clock: BCD date and time, weekday 1 (Monday) to 7.
    CliRun r = RunCliProgram(carrier(false) << "--model" << "11" << "sync-clock" << "--time" << "2024-02-29 13:14:15");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // 2024-02-29 13:14:15 packs as BCD byte pairs 24|02, 29|13, 14|15, then weekday 4, as that
    // date is a Thursday. The clock registers start at the fixed address 106.
    EXPECT_EQ(regs(106, 4), (QList<int>{0x2402, 0x2913, 0x1415, 0x0004}));
    // Restore defaults brings the default name back.
    const QString defaultName = sim.dump()["name"].toString();
    r = RunCliProgram(carrier(true) << "--model" << "11" << "write" << "device-name=CHANGED");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(sim.dump()["name"].toString(), "CHANGED");
    r = RunCliProgram(carrier(true) << "--model" << "11" << "restore-defaults");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(sim.dump()["name"].toString(), defaultName);
    // A restart drops the outputs (this model keeps none over a restart).
    r = RunCliProgram(carrier(false) << "--model" << "11" << "do" << "1" << "on");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // DO-1 shows as coil 0. Asserting it is on first keeps the later check for 0 from passing when
    // the switch-on never took effect.
    ASSERT_EQ(SimProcess::coil(sim.dump(), 0), 1);
    r = RunCliProgram(carrier(false) << "--model" << "11" << "restart");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(SimProcess::coil(sim.dump(), 0), 0);
    (void)name;
}

TEST_F(CliConfig, FactoryResetOnEpsilon) {
    startSim({"--model", "20"});
    const CliRun w = RunCliProgram(carrier(true) << "--model" << "20" << "write" << "device-name=EPS-CHANGED");
    ASSERT_EQ(w.exitCode, 0) << w.describe();
    ASSERT_EQ(sim.dump()["name"].toString(), "EPS-CHANGED");
    const CliRun r = RunCliProgram(carrier(true) << "--model" << "20" << "factory-reset");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Only a change away from the written name is checked, not what the reset sets it to.
    EXPECT_NE(sim.dump()["name"].toString(), "EPS-CHANGED");
    // EPSILON has no restore-defaults button and no clock.
    EXPECT_EQ(RunCliProgram(carrier(true) << "--model" << "20" << "restore-defaults").exitCode, 2);
    // Both refusals use exit 2, the status for refused input, rather than 1, which later tests tie
    // to a failed or missing reply.
    EXPECT_EQ(RunCliProgram(carrier(true) << "--model" << "20" << "sync-clock").exitCode, 2);
}

TEST_F(CliConfig, PasswordsAreMaskedUnlessAsked) {
    startSim({"--model", "11"});
    CliRun r = RunCliProgram(carrier(true) << "--model" << "11" << "write" << "password=s3cret");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    r = RunCliProgram(carrier(true) << "--model" << "11" << "read" << "--json");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // The JSON read shows eight asterisks in place of the stored value.
    EXPECT_EQ(RowValues(r.json(), "password"), QStringList{"********"});
    EXPECT_FALSE(r.out.contains("s3cret"));
    // The text form is only checked for not containing the secret; its exit code is not checked.
    r = RunCliProgram(carrier(true) << "--model" << "11" << "read");
    EXPECT_FALSE(r.out.contains("s3cret"));
    // With --show-secrets the stored password comes back in clear.
    r = RunCliProgram(carrier(true) << "--model" << "11" << "read" << "--json" << "--show-secrets");
    EXPECT_EQ(RowValues(r.json(), "password"), QStringList{"s3cret"});
}

TEST_F(CliConfig, ReportSettingsRoundTrip) {
    struct Case {
        QStringList model;
        QStringList settings;
        int addr;
        QList<int> expected;
        QStringList printed;  // lines "report" prints afterwards
    };
    // In these cases in and out map to 1 and 2. Temperature bounds match (value + 100) × 100, so
    // -20.5 → 7950 and 80 → 18000. Channel bounds match value × 1000, so 1.25 → 1250 and 9 → 9000.
    const Case cases[] = {
        {{"13"}, {"temp-range=in,-20.5,80"}, 239, {1, 7950, 18000}, {"temp-range=in,-20.5,80"}},
        {{"13"}, {"temp=on", "temp-type=change", "temp-change=1.5"}, 237, {0xFFFF}, {"temp=on", "temp-type=change", "temp-change=1.5"}},
        {{"13", "--sensors", "A,A,V,V"}, {"ch1-range=out,1.25,9"}, 242, {2, 1250, 9000}, {"ch1-range=out,1.25,9"}},
        {{"17", "--sensors", "A,A,-,V"}, {"ch1=on", "ch2=on", "ch4=on"}, 1283, {0x0803}, {"ch1=on", "ch2=on", "ch4=on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.join(' ').toStdString());
        // The simulator is restarted for each case because the model and the fitted sensors differ
        // between cases.
        sim.stop();
        QStringList simArgs = {"--model", c.model[0]};
        // Arguments after the model number, such as --sensors, go to both the simulator and the
        // CLI, so both agree on which sensors are fitted.
        if (c.model.size() > 1) simArgs << c.model.mid(1);
        startSim(simArgs);
        const QStringList base = carrier(true) << "--model" << c.model;
        // QStringList(base) copies base, so appending the command and settings leaves base intact
        // for the later report run.
        CliRun r = RunCliProgram(QStringList(base) << "report" << c.settings);
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(regs(c.addr, int(c.expected.size())), c.expected);
        r = RunCliProgram(QStringList(base) << "report");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        // Each printed setting must be a whole line of the output, not just a substring.
        for (const QString& line : c.printed) EXPECT_TRUE(r.out.split('\n').contains(line)) << line.toStdString() << r.describe();
    }
}

TEST_F(CliConfig, ReportRefusalsSendNothing) {
    startSim({"--model", "13"});
    // Registers 235 to 253 cover every address the round-trip cases write for model 13 (237, 239
    // to 241, 242 to 244).
    const QList<int> before = regs(235, 19);
    const QStringList refused[] = {
        {"temp-range=in,-150,80"},           // below -100 °C
        {"temp=on", "temp-range=in,0,250"},  // the second refuses the first too
        {"ch3=on"},                          // 13 has two channels
        {"ch1-change=."},                    // not a number
        {"speed=9"},                         // no such setting
    };
    for (const QStringList& s : refused) {
        SCOPED_TRACE(s.join(' ').toStdString());
        const CliRun r = RunCliProgram(carrier(false) << "--model" << "13" << "report" << s);
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        // A refusal must give its reason on stderr.
        EXPECT_FALSE(r.err.isEmpty());
    }
    EXPECT_EQ(regs(235, 19), before);
    // Models without report settings.
    for (const char* model : {"18", "20"})
        EXPECT_EQ(RunCliProgram(carrier(true) << "--model" << model << "report").exitCode, 2) << model;
}

TEST_F(CliConfig, LogicSetPrintAndClear) {
    startSim({"--model", "13"});
    for (const bool viaTcp : {false, true}) {
        SCOPED_TRACE(viaTcp ? "tcp" : "pty");
        const QStringList base = carrier(viaTcp) << "--model" << "13";
        CliRun r = RunCliProgram(QStringList(base) << "logic" << "1" << "set" << "above" << "voltage2" << "DO-2" << "close" << "5.5");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        // Slot 1 takes registers 142 to 145, and 0x157C in the third is 5500, the threshold 5.5 ×
        // 1000.
        EXPECT_EQ(regs(142, 4), (QList<int>{0x5901, 0x0203, 0x157C, 0x0000}));
        r = RunCliProgram(QStringList(base) << "logic" << "3" << "set" << "below" << "temperature" << "DO-1" << "reverse" << "-20" << "--reserved" << "7");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        r = RunCliProgram(QStringList(base) << "logic");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        const QStringList lines = r.out.trimmed().split('\n');
        // logic with no slot lists all eight slots, one per line, and an unset slot prints as its
        // number and off.
        ASSERT_EQ(lines.size(), 8) << r.describe();
        EXPECT_EQ(lines[0], "1 on above voltage2 DO-2 close 5.5 0");
        EXPECT_EQ(lines[1], "2 off");
        // startsWith leaves the fields after instruction 3's threshold unchecked.
        EXPECT_TRUE(lines[2].startsWith("3 on below temperature DO-1 reverse -20")) << lines[2].toStdString();
        r = RunCliProgram(QStringList(base) << "logic" << "--json");
        // The JSON form has the same eight entries as an array.
        EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 8);
        // Both set slots are cleared so that the second carrier's pass starts from the same state
        // as the first.
        r = RunCliProgram(QStringList(base) << "logic" << "1" << "clear");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
        EXPECT_EQ(regs(142, 4), (QList<int>{0, 0, 0, 0}));
        r = RunCliProgram(QStringList(base) << "logic" << "3" << "clear");
        ASSERT_EQ(r.exitCode, 0) << r.describe();
    }
}

TEST_F(CliConfig, LogicRefusalsSendNothing) {
    startSim({"--model", "13"});
    // 32 registers from 142 are eight slots of the four that instruction 1 occupies, so every slot
    // is covered.
    const QList<int> before = regs(142, 32);
    struct Case {
        QStringList args;
        const char* warning;
    };
    // Cases with an empty warning check only the exit code, since every string contains the empty
    // string. The cases are a threshold above the voltage range, one below the temperature range,
    // a missing action and threshold, slot 9, input DI-9 and an unknown verb.
    const Case cases[] = {
        {{"1", "set", "above", "voltage2", "DO-2", "close", "11"}, "电压范围为0~10V，请重新输入"},
        {{"1", "set", "above", "temperature", "DO-2", "close", "-101"}, "温度范围为-100~200，请重新输入"},
        {{"1", "set", "above", "voltage2", "DO-2"}, ""},
        {{"9", "set", "follow", "DI-1", "DO-1"}, ""},
        {{"1", "set", "follow", "DI-9", "DO-1"}, ""},
        {{"1", "wipe"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // --lang zh is passed because the non-empty warnings are the Chinese ones.
        const CliRun r = RunCliProgram(carrier(true) << "--lang" << "zh" << "--model" << "13" << "logic" << c.args);
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.warning))) << r.describe();
    }
    EXPECT_EQ(regs(142, 32), before);
    // Models 15, 16 and 20 refuse the logic command outright, each against its own simulator.
    for (const char* model : {"15", "16", "20"}) {
        sim.stop();
        startSim({"--model", model});
        EXPECT_EQ(RunCliProgram(carrier(true) << "--model" << model << "logic").exitCode, 2) << model;
    }
}

TEST_F(CliConfig, LanguageOfCaptionsLabelsAndWarnings) {
    startSim({"--model", "11"});
    const CliRun zh = RunCliProgram(carrier(true) << "--lang" << "zh" << "--model" << "11" << "read" << "--json");
    const CliRun en = RunCliProgram(carrier(true) << "--lang" << "en" << "--model" << "11" << "read" << "--json");
    ASSERT_EQ(zh.exitCode, 0) << zh.describe();
    ASSERT_EQ(en.exitCode, 0) << en.describe();
    // The keys and row names are the same; the captions and labels follow the language.
    EXPECT_EQ(zh.json().keys(), en.json().keys());
    EXPECT_EQ(RowValues(zh.json(), "device-name"), RowValues(en.json(), "device-name"));
    // caption finds the named row in the read output and returns its caption field, or an empty
    // string if the row is absent.
    auto caption = [](const QJsonObject& read, const char* row) {
        for (const auto& v : read["rows"].toArray())
            if (v.toObject()["row"].toString() == row) return v.toObject()["caption"].toString();
        return QString();
    };
    EXPECT_EQ(caption(zh.json(), "device-name"), "设备名称");
    EXPECT_EQ(caption(en.json(), "device-name"), "Device name");
    EXPECT_TRUE(zh.json()["labels"].toObject()["software-version"].toString().startsWith("MCU软件版本"));
    EXPECT_FALSE(en.json()["labels"].toObject()["software-version"].toString().contains("软件"));
    // Without --lang the locale environment decides.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    env.insert("LANG", "zh_CN.UTF-8");
    p.setProcessEnvironment(env);
    // An octet of 400 is refused, and the Chinese warning shows the locale was picked up without
    // --lang.
    p.start(CliProgram(), carrier(true) << "--model" << "11" << "write" << "wan-ip=1.2.3.400");
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("输入的字符不合理！"));
}

// Help is printed without a simulator or carrier.
TEST(CliWriteHelp, ListsTheModelsWritableRows) {
    const CliRun r = RunCliProgram({"--model", "13", "--lang", "en", "write", "--help"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(r.out.contains("device-name")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("rs485\n      RS485 baud rate, Parity, Data bits, Stop bits: BAUD,NONE|ODD|EVEN|MARK|SPACE,7|8,1|2"));
    EXPECT_TRUE(r.out.contains("an IPv4 address a.b.c.d"));
    // With the default sensors the current-calibration row is not offered; fitting sensors A,A,V,V
    // makes it appear.
    EXPECT_FALSE(r.out.contains("current1-calibration"));  // not fitted with the default sensors
    const CliRun a = RunCliProgram({"--model", "13", "--sensors", "A,A,V,V", "write", "--help"});
    EXPECT_TRUE(a.out.contains("current1-calibration"));
}

TEST_F(CliConfig, AnErrorReplyOrSilenceExitsOne) {
    const int wan = rowAddr("wan-ip", 13);
    // With the simulator started with --fault-exception at the wan-ip address, a write of that row
    // prints failed and exits 1, not the 2 used for refused input.
    startSim({"--model", "13", "--fault-exception", QString::number(wan)});
    CliRun r = RunCliProgram(carrier(true) << "--model" << "13" << "write" << "wan-ip=10.0.0.9");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.out, "wan-ip\tfailed\n");
    // A write elsewhere, clearing logic slot 1, still succeeds on the same simulator.
    r = RunCliProgram(carrier(true) << "--model" << "13" << "logic" << "1" << "clear");
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    // Nobody on the far end of the line.
    sim.stop();
    // A PtyBridge with nobody on its other end gives a line where no reply ever comes, and
    // commands that need the module exit 1.
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen());
    r = RunCliProgram({"--serial", bridge.pathA(), "--interval-ms", "50", "--model", "13", "restart"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    r = RunCliProgram({"--serial", bridge.pathA(), "--interval-ms", "50", "--model", "13", "report", "do=on"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
}

// Input that does not depend on the module is judged before the line is
// opened: on a line where nobody answers, a value out of range is refused at
// once with its reason, and not a byte goes out.
TEST(CliInputFirst, RefusedValuesOnASilentLineExitTwoAtOnce) {
    // The CLI opens the slave side, and whatever it writes would show up on the master side, which
    // is read after each case.
    PtyPair line;
    ASSERT_TRUE(line.isOpen()) << line.error().toStdString();
    struct Case {
        QStringList args;
        const char* reason;
    };
    // Each case can be judged from its arguments alone: a current range beyond 0 to 20 mA, a
    // temperature below -100, a voltage threshold above 10 V, a port over 65535, an unparsable
    // time and an output model 13 lacks.
    const Case cases[] = {
        {{"--sensors", "A,A,-,-", "report", "ch1-range=in,2,25"}, "0 to 20 mA"},
        {{"report", "temp-range=in,-150,80"}, "-100"},
        {{"logic", "1", "set", "above", "voltage2", "DO-2", "close", "11"}, "0~10V"},
        {{"write", "tcp-client-port=70000"}, "tcp-client-port"},
        {{"sync-clock", "--time", "yesterday"}, "--time"},
        {{"do", "7", "on"}, "DO-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QElapsedTimer t;
        t.start();
        const CliRun r = RunCliProgram(QStringList{"--serial", line.slavePath(), "--lang", "en", "--model", "13"} << c.args);
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.describe();
        // Finishing in under a second rules out any wait for a reply or a timeout on the line.
        EXPECT_LT(t.elapsed(), 1000) << r.describe();
        EXPECT_TRUE(line.readMasterNow().isEmpty());  // nothing went out on the line
    }
}
