// restore against a real Modbus RTU slave (libmodbus on a pseudo terminal)
// that logs every request it serves: only the registers that differ from the
// file are written, identity rows are left alone, and a dry run or a refused
// file writes nothing.

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "CliTestUtil.h"
#include "PtyPair.h"
#include "config/Logic.h"
#include "config/Report.h"
#include "device/RegisterMap.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Requests are logged only when their first byte is this id. Each fill also stores it in holding
// register 177.
constexpr int kSlaveId = 17;
constexpr int kRegisters = 4400;  // every block model 11 reads

// A libmodbus RTU slave that keeps (function code, address, count) of every
// request addressed to it.
class LoggingSlave {
public:
    using Request = std::tuple<int, int, int>;

    // Opens the RTU line at 9600 baud, 8N1, with kRegisters holding registers. fill runs before
    // the thread starts, so the test's values are in place before the first request. On a set-up
    // error, error_ is set and no thread is started.
    LoggingSlave(const QString& path, const std::function<void(modbus_mapping_t*)>& fill) {
        ctx_ = modbus_new_rtu(path.toLocal8Bit().constData(), 9600, 'N', 8, 1);
        map_ = modbus_mapping_new(64, 64, kRegisters, 64);
        if (!ctx_ || !map_) {
            error_ = QStringLiteral("libmodbus set-up failed");
            return;
        }
        fill(map_);
        modbus_set_slave(ctx_, kSlaveId);
        if (modbus_connect(ctx_) != 0) {
            error_ = QStringLiteral("modbus_connect: ") + QString::fromLocal8Bit(modbus_strerror(errno));
            return;
        }
        // A 100 ms indication timeout makes modbus_receive return regularly, so the loop sees
        // stop_ within about that time.
        modbus_set_indication_timeout(ctx_, 0, 100000);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before join; the thread notices it within one indication timeout.
    ~LoggingSlave() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        if (map_) modbus_mapping_free(map_);
    }
    QString error() const { return error_; }
    // Hands over and empties the log under the mutex, so each later check sees only the requests
    // made since the previous call.
    std::vector<Request> takeLog() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Request> out;
        out.swap(log_);
        return out;
    }
    // Keeps only the write function codes 5, 6, 15 and 16. The set ignores order and merges equal
    // requests.
    static std::set<Request> writes(const std::vector<Request>& log) {
        std::set<Request> w;
        for (const Request& r : log)
            if (std::get<0>(r) == 5 || std::get<0>(r) == 6 || std::get<0>(r) == 15 || std::get<0>(r) == 16) w.insert(r);
        return w;
    }
    // Read only while no request is in flight.
    const uint16_t* registers() const { return map_->tab_registers; }

private:
    // The log entry reads the function code from byte 1 and the big-endian address and count from
    // bytes 2 to 5. rc >= 6 ensures those bytes exist. Timeouts, CRC errors, bad data and EINTR
    // keep the loop going; any other error ends the thread.
    void serve() {
        uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int rc = modbus_receive(ctx_, req);
            if (rc > 0) {
                if (req[0] == kSlaveId && rc >= 6) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    log_.emplace_back(req[1], req[2] << 8 | req[3], req[4] << 8 | req[5]);
                }
                modbus_reply(ctx_, req, rc, map_);
            } else if (rc < 0 && errno != ETIMEDOUT && errno != EMBBADCRC && errno != EMBBADDATA && errno != EINTR) {
                return;
            }
        }
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Request> log_;
    QString error_;
};

// Packs the name into 16 registers, high byte first and padded with NUL to 32 bytes; for example
// "LIBMODBUS" starts with 0x4C49 for "LI".
void putName(uint16_t* regs, const char* name) {
    QByteArray raw(name);
    raw.resize(32, '\0');
    for (int i = 0; i < 16; ++i) regs[i] = uint16_t((uint8_t(raw[2 * i]) << 8) | uint8_t(raw[2 * i + 1]));
}

// The ASSERT can only leave this helper, so the caller goes on even if the file could not be
// written.
void writeJson(const QString& path, const QJsonObject& o) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
}

// An unreadable or unparsable file gives an empty object.
QJsonObject readJson(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

}  // namespace

TEST(ConfigFileLibmodbus, RestoreWritesExactlyTheDifferingRegisters) {
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    const int wanIp = FindGridRow("wan-ip")->addressFor(ptAlphaNet);
    const int wanG = FindGridRow("wan-gateway")->addressFor(ptAlphaNet);
    const int tcpcPort = FindGridRow("tcp-client-port")->addressFor(ptAlphaNet);
    LoggingSlave slave(bridge.pathB(), [&](modbus_mapping_t* map) {
        putName(map->tab_registers + FindGridRow("device-name")->addressFor(ptAlphaNet), "LIBMODBUS");
        map->tab_registers[177] = kSlaveId;
        // Each address register holds two octets, high first: 0xC0A8 and 0x0114 are 192.168.1.20.
        map->tab_registers[wanIp] = 0xC0A8;
        map->tab_registers[wanIp + 1] = 0x0114;
        map->tab_registers[tcpcPort] = 502;
    });
    ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
    // The options shared by every run: the slave's line, its id, and no delay.
    const QStringList carrier = {"--serial", bridge.pathA(), "--id", QString::number(kSlaveId), "--delay-ms", "0"};

    QTemporaryDir dir;
    const QString file = dir.filePath("alpha.json");
    // Saving only reads; the log is emptied here so later checks start clean.
    CliRun r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "save" << file);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(LoggingSlave::writes(slave.takeLog()).empty());  // saving writes nothing

    // The file differs from the slave in two rows, one identity row, one
    // report setting and one instruction.
    QJsonObject o = readJson(file);
    QJsonObject rows = o["rows"].toObject();
    ASSERT_EQ(rows["tcp-client-port"].toArray(), QJsonArray{"502"});
    rows["tcp-client-port"] = QJsonArray{"9000"};
    rows["wan-gateway"] = QJsonArray{"10.1.2.3"};
    rows["wan-ip"] = QJsonArray{"10.9.9.9"};
    o["rows"] = rows;
    QJsonArray report = o["report"].toArray();
    ASSERT_EQ(report.at(0).toString(), "do=off");
    report[0] = "do=on";
    o["report"] = report;
    QJsonArray logic = o["logic"].toArray();
    ASSERT_EQ(logic.at(2).toString(), "3 off");
    logic[2] = "3 on follow DI-2 DO-4 - - 0";
    o["logic"] = logic;
    writeJson(file, o);

    // A file with one refused value: not a single request.
    QJsonObject bad = o;
    QJsonObject badRows = rows;
    // 70000 does not fit a 16-bit port, so the file is refused with exit code 2 before any
    // request, reads included.
    badRows["tcp-client-port"] = QJsonArray{"70000"};
    bad["rows"] = badRows;
    const QString badFile = dir.filePath("bad.json");
    writeJson(badFile, bad);
    r = RunCliProgram(QStringList(carrier) << "restore" << badFile);
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    EXPECT_TRUE(slave.takeLog().empty());

    // A dry run reads and lists, and writes nothing.
    r = RunCliProgram(QStringList(carrier) << "restore" << file << "--dry-run");
    // A dry run that finds differences exits with 1. There are four differences: the identity row
    // wan-ip is not compared by default.
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_TRUE(r.out.contains("4 difference(s)")) << r.describe();
    EXPECT_TRUE(LoggingSlave::writes(slave.takeLog()).empty());

    r = RunCliProgram(QStringList(carrier) << "restore" << file);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(r.out.contains("\trestored\t4 write(s)")) << r.describe();
    // Each differing item is one function-16 write: the port takes 1 register, the gateway 2, the
    // instruction row 4 and the report's DO enable 1.
    const std::set<LoggingSlave::Request> expected = {
        {16, tcpcPort, 1}, {16, wanG, 2}, {16, LogicRowAddress(2), 4}, {16, ReportDoAddr(ptAlphaNet), 1}};
    EXPECT_EQ(LoggingSlave::writes(slave.takeLog()), expected);
    const uint16_t* regs = slave.registers();
    EXPECT_EQ(regs[tcpcPort], 9000);
    EXPECT_EQ(regs[wanG], 0x0A01);
    EXPECT_EQ(regs[wanG + 1], 0x0203);
    // The report setting do=on is stored as 0xFFFF.
    EXPECT_EQ(regs[ReportDoAddr(ptAlphaNet)], 0xFFFF);
    EXPECT_EQ(regs[wanIp], 0xC0A8);  // identity row left alone
    EXPECT_EQ(regs[wanIp + 1], 0x0114);

    // With the identity rows the address goes too, and nothing else.
    r = RunCliProgram(QStringList(carrier) << "restore" << file << "--with-identity");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // The other rows already match after the previous restore, so with identity rows allowed only
    // wan-ip is written, as two registers.
    EXPECT_EQ(LoggingSlave::writes(slave.takeLog()), (std::set<LoggingSlave::Request>{{16, wanIp, 2}}));
    EXPECT_EQ(regs[wanIp], 0x0A09);

    // Password rows: saved only when asked, and written back only when asked.
    const int password = FindGridRow("password")->addressFor(ptAlphaNet);
    EXPECT_FALSE(readJson(file)["rows"].toObject().contains("password"));
    const QString secrets = dir.filePath("secrets.json");
    r = RunCliProgram(QStringList(carrier) << "--model" << "11" << "save" << secrets << "--include-secrets");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    o = readJson(secrets);
    rows = o["rows"].toObject();
    ASSERT_TRUE(rows.contains("password")) << QJsonDocument(o).toJson().constData();
    rows["password"] = QJsonArray{"s3cret"};
    o["rows"] = rows;
    writeJson(secrets, o);
    // Discards the save's reads, so the next check sees only what restore sends.
    slave.takeLog();
    r = RunCliProgram(QStringList(carrier) << "restore" << secrets);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // Without --include-secrets the password row is ignored, so nothing differs and nothing is
    // written.
    EXPECT_TRUE(r.out.contains("\tidentical\t")) << r.describe();
    EXPECT_TRUE(LoggingSlave::writes(slave.takeLog()).empty());
    r = RunCliProgram(QStringList(carrier) << "restore" << secrets << "--include-secrets");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // The password row spans 8 registers with two characters each, high byte first, so "s3" lands
    // in the first one.
    EXPECT_EQ(LoggingSlave::writes(slave.takeLog()), (std::set<LoggingSlave::Request>{{16, password, 8}}));
    EXPECT_EQ(regs[password], ('s' << 8) | '3');
}

// A backup always restores: instruction 8 holds bytes that no instruction
// line can say (27 07 01 01 00 00 00 00) and the report's DI enable a value
// that is neither on nor off. Saved from one libmodbus slave, the file goes
// back onto a copy byte for byte; on a copy that differs in one row only,
// exactly that row is written.
TEST(ConfigFileLibmodbus, ABackupRestoresWhatTheTextsCannotSay) {
    const int tcpcPort = FindGridRow("tcp-client-port")->addressFor(ptBetaNet);
    // Builds a fill for one slave. tcpc sets the TCP client port, and logic decides whether
    // instruction 8's first four bytes are present. The returned lambda copies its inputs, so it
    // can run after this call has ended.
    const auto fill = [&](uint16_t tcpc, bool logic) {
        return [=](modbus_mapping_t* map) {
            map->tab_registers[177] = kSlaveId;
            map->tab_registers[tcpcPort] = tcpc;
            map->tab_registers[ReportDiAddr(ptBetaNet)] = 0x1234;
            if (logic) {
                map->tab_registers[170] = 0x2707;
                map->tab_registers[171] = 0x0101;
            }
        };
    };
    PtyBridge original;
    ASSERT_TRUE(original.isOpen()) << original.error().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath("backup.json");
    {
        LoggingSlave slave(original.pathB(), fill(502, true));
        ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
        const CliRun r = RunCliProgram({"--serial", original.pathA(), "--id", QString::number(kSlaveId), "--delay-ms",
                                        "0", "--model", "13", "save", file});
        ASSERT_EQ(r.exitCode, 0) << r.describe();
    }
    const QJsonObject saved = readJson(file);
    // The raw words of instruction 8 are saved under address 170, four words long, next to the
    // text, which cannot express them.
    EXPECT_EQ(saved["registers"].toObject()["170"].toString(), "2707 0101 0000 0000");
    EXPECT_EQ(saved["logic"].toArray().at(7).toString(), "8 on follow - - - - 0");

    PtyBridge copyLine;
    ASSERT_TRUE(copyLine.isOpen()) << copyLine.error().toStdString();
    // The copy differs from the saved slave only in its port (600 instead of 502), so only that
    // register must be written.
    LoggingSlave copy(copyLine.pathB(), fill(600, true));
    ASSERT_TRUE(copy.error().isEmpty()) << copy.error().toStdString();
    const QStringList carrier = {"--serial", copyLine.pathA(), "--id", QString::number(kSlaveId), "--delay-ms", "0"};
    CliRun r = RunCliProgram(QStringList(carrier) << "restore" << file);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(r.out.contains("\trestored\t1 write(s)")) << r.describe();
    EXPECT_EQ(LoggingSlave::writes(copy.takeLog()), (std::set<LoggingSlave::Request>{{16, tcpcPort, 1}}));
    EXPECT_EQ(copy.registers()[tcpcPort], 502);

    // A copy whose instruction 8 and DI enable were cleared gets the saved bytes.
    PtyBridge clearedLine;
    ASSERT_TRUE(clearedLine.isOpen()) << clearedLine.error().toStdString();
    // A copy with instruction 8 cleared and a DI enable of 0, so both must come back from the
    // saved words.
    LoggingSlave cleared(clearedLine.pathB(), [&](modbus_mapping_t* map) {
        fill(502, false)(map);
        map->tab_registers[ReportDiAddr(ptBetaNet)] = 0;
    });
    ASSERT_TRUE(cleared.error().isEmpty()) << cleared.error().toStdString();
    r = RunCliProgram({"--serial", clearedLine.pathA(), "--id", QString::number(kSlaveId), "--delay-ms", "0", "restore",
                       file});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(LoggingSlave::writes(cleared.takeLog()),
              (std::set<LoggingSlave::Request>{{16, 170, 4}, {16, ReportDiAddr(ptBetaNet), 1}}));
    const uint16_t* regs = cleared.registers();
    EXPECT_EQ(regs[170], 0x2707);
    EXPECT_EQ(regs[171], 0x0101);
    // The saved zero words are written back too, as part of the four-register write.
    EXPECT_EQ(regs[172], 0);
    EXPECT_EQ(regs[ReportDiAddr(ptBetaNet)], 0x1234);
}

// A file saved before rows had ids (version 1: rows by the grid's row names,
// no register words, labels with their captions) restores as it always did.
TEST(ConfigFileLibmodbus, AVersionOneFileStillRestores) {
    const int tcpcPort = FindGridRow("tcp-client-port")->addressFor(ptAlphaNet);
    const int wanG = FindGridRow("wan-gateway")->addressFor(ptAlphaNet);
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    LoggingSlave slave(bridge.pathB(), [&](modbus_mapping_t* map) {
        map->tab_registers[177] = kSlaveId;
        map->tab_registers[tcpcPort] = 502;
    });
    ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath("v1.json");
    // A version-1 file, with rows keyed by grid row name, no register words, and an identity label
    // that keeps its caption.
    writeJson(file, QJsonDocument::fromJson(R"({
        "format": "kvtio-config", "version": 1, "model": 11, "modelName": "ALPHA-NET", "sensors": "V,V,V,V",
        "identity": {"cxLabel3": "Dev Name:OLD", "deviceId": 17},
        "rows": {"tcp-client-port": ["9000"], "wan-gateway": ["10.1.2.3"],
                 "wan-ip": ["10.9.9.9"]},
        "report": ["do=on", "di=off"],
        "logic": ["1 off", "3 on follow DI-2 DO-4 - - 0"]})").object());
    const QStringList carrier = {"--serial", bridge.pathA(), "--id", QString::number(kSlaveId), "--delay-ms", "0"};
    CliRun r = RunCliProgram(QStringList(carrier) << "restore" << file);
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    // The same four writes as from a current file; wan-ip is not written because identity rows
    // were not asked for.
    EXPECT_TRUE(r.out.contains("\trestored\t4 write(s)")) << r.describe();
    EXPECT_EQ(LoggingSlave::writes(slave.takeLog()),
              (std::set<LoggingSlave::Request>{
                  {16, tcpcPort, 1}, {16, wanG, 2}, {16, LogicRowAddress(2), 4}, {16, ReportDoAddr(ptAlphaNet), 1}}));
    EXPECT_EQ(slave.registers()[tcpcPort], 9000);
    // After the restore, diff finds nothing and exits with 0, where the dry run above exited with
    // 1 when it found differences.
    r = RunCliProgram(QStringList(carrier) << "diff" << file);
    EXPECT_EQ(r.exitCode, 0) << r.describe();
}
