// kvtio-cli watch and record: the IO polled against kvtio-sim (values, time-
// outs that are lines, a lost link opened again, SIGINT ending with a whole
// last line) and recorded from a libmodbus slave (rows in engineering units,
// a file that survives kill -9 line by line, splits with their header).

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

#include "CliTestUtil.h"
#include "LibmodbusSlave.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "WaitUntil.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

QStringList tcpOf(const SimProcess& sim) {
    return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "--model", "13", "--delay-ms", "0"};
}

const QString kFrozenLine = QStringLiteral("  DI 1010  DO 0000  voltage1 2.500 V  voltage2 5.000 V  temperature1 25.50 ℃");
const QRegularExpression kTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d"));

QStringList linesOf(const QByteArray& bytes) { return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts); }

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(CliWatch, LinesCarryTheSimulatorsValuesAndTimeOutsAreLines) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << sim.error().toStdString();
    CliRun r = RunCliProgram(QStringList(tcpOf(sim)) << "watch" << "--count" << "3" << "--interval-ms" << "100");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.describe();
    for (const QString& l : lines) {
        EXPECT_TRUE(kTime.match(l).hasMatch()) << l.toStdString();
        EXPECT_TRUE(l.endsWith(kFrozenLine)) << l.toStdString();
    }

    r = RunCliProgram(QStringList(tcpOf(sim)) << "watch" << "--count" << "2" << "--csv");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    QStringList csv = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3) << r.describe();
    EXPECT_EQ(csv[0], "time,DI-1,DI-2,DI-3,DI-4,DO-1,DO-2,DO-3,DO-4,voltage1,voltage2,temperature1,status");
    EXPECT_TRUE(csv[1].endsWith(",1,0,1,0,0,0,0,0,2.500,5.000,25.50,ok")) << csv[1].toStdString();

    r = RunCliProgram(QStringList(tcpOf(sim)) << "watch" << "--count" << "1" << "--json");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QJsonObject j = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(j["voltage2"].toDouble(), 5.0);
    EXPECT_EQ(j["DI-3"].toBool(), true);
    EXPECT_EQ(j["status"].toString(), "ok");

    // Every fourth request unanswered: such polls are lines, and the polls go on.
    SimProcess slow;
    ASSERT_TRUE(slow.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--fault-noreply", "4"}));
    r = RunCliProgram(QStringList(tcpOf(slow)) << "--lang" << "en" << "watch" << "--count" << "3" << "--interval-ms" << "100"
                                               << "--csv");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    csv = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 4) << r.describe();
    int timeouts = 0;
    for (int i = 1; i < csv.size(); ++i) {
        if (csv[i].endsWith(",timeout")) {
            ++timeouts;
            // Nothing old is shown for a poll that was not answered.
            EXPECT_TRUE(csv[i].contains(",,,,,,,,,,,,timeout")) << csv[i].toStdString();
        }
    }
    EXPECT_GE(timeouts, 1) << r.describe();
}

// SIGINT ends the watch with exit 0 and a whole last line; a lost link is a
// line, and the watch goes on once the module is back.
TEST(CliWatch, ALostLinkIsALineAndSigintEndsWithAWholeLastLine) {
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"}));
    const quint16 port = sim->tcpPort();
    QProcess p;
    p.setProgram(CliProgram());
    p.setArguments(QStringList(tcpOf(*sim)) << "--lang" << "en" << "watch" << "--interval-ms" << "100");
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    auto lines = [&] {
        out += p.readAllStandardOutput();
        return linesOf(out);
    };
    ASSERT_TRUE(WaitUntil([&] { return lines().size() >= 2; }, 10000)) << out.toStdString();
    sim->stop();
    ASSERT_TRUE(WaitUntil([&] { return lines().join('\n').contains("lost"); }, 10000)) << out.toStdString();
    sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->start({"--model", "13", "--tcp", QStringLiteral("127.0.0.1:%1").arg(port), "--frozen"}));
    ASSERT_TRUE(WaitUntil([&] { return lines().last().endsWith(kFrozenLine); }, 15000)) << out.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.endsWith('\n')) << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("trying again")) << out.toStdString();
}

namespace {

// DI-1 and DI-3 on, DO-1 and DO-4 on, 25.50 ℃ at 0x50, 4 mA and 20 mA at 0x60.
void fill(modbus_mapping_t* m) {
    m->tab_registers[0x50] = 0x3106;
    m->tab_registers[0x60] = 0x0FA0;
    m->tab_registers[0x61] = 0x4E20;
    const int coils[4] = {1, 0, 0, 1}, inputs[4] = {1, 0, 1, 0};
    for (int k = 0; k < 4; ++k) {
        m->tab_bits[k] = uint8_t(coils[k]);
        m->tab_input_bits[32 + k] = uint8_t(inputs[k]);
    }
}

}  // namespace

TEST(CliRecord, RowsFromALibmodbusSlaveSurviveKillAndSplitWithTheirHeader) {
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    LibmodbusSlave slave(bridge.pathB(), 1, LibmodbusSlave::Sizes{64, 64, 4400, 64}, fill);
    ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
    const QStringList carrier = {"--serial", bridge.pathA(), "--model", "13", "--sensors", "A,A,-,-", "--delay-ms", "0"};
    QTemporaryDir dir;
    const QString header = "time,DI-1,DI-2,DI-3,DI-4,DO-1,DO-2,DO-3,DO-4,current1,current2,temperature1,status";
    const QString values = ",1,0,1,0,1,0,0,1,4.000,20.000,25.50,ok";

    const QString file = dir.filePath("io.csv");
    CliRun r = RunCliProgram(QStringList(carrier) << "record" << file << "--count" << "3" << "--interval-ms" << "50");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    QStringList rows = linesOf(readFile(file));
    ASSERT_EQ(rows.size(), 4) << readFile(file).toStdString();
    EXPECT_EQ(rows[0], header);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(kTime.match(rows[i]).hasMatch()) << rows[i].toStdString();
        EXPECT_TRUE(rows[i].endsWith(values)) << rows[i].toStdString();
    }

    // kill -9 while recording: every line but possibly the last is whole.
    const QString killed = dir.filePath("killed.csv");
    QProcess p;
    p.setProgram(CliProgram());
    p.setArguments(QStringList(carrier) << "record" << killed << "--interval-ms" << "20");
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return linesOf(readFile(killed)).size() >= 6; }, 20000));
    p.kill();
    p.waitForFinished(5000);
    const QByteArray bytes = readFile(killed);
    rows = QString::fromUtf8(bytes).split('\n');
    if (bytes.endsWith('\n')) rows.removeLast();
    ASSERT_GE(rows.size(), 6);
    EXPECT_EQ(rows[0], header);
    for (int i = 1; i < rows.size() - 1; ++i) EXPECT_TRUE(rows[i].endsWith(values)) << rows[i].toStdString();

    // A split by size: each file begins with the header.
    const QString split = dir.filePath("part.csv");
    r = RunCliProgram(QStringList(carrier) << "record" << split << "--split" << "300" << "--count" << "6" << "--interval-ms"
                                           << "1000");
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    const QStringList parts = QDir(dir.path()).entryList({"part-*.csv"}, QDir::Files, QDir::Name);
    ASSERT_GE(parts.size(), 2) << r.describe();
    int dataRows = 0;
    for (const QString& name : parts) {
        const QStringList l = linesOf(readFile(dir.filePath(name)));
        ASSERT_FALSE(l.isEmpty());
        EXPECT_EQ(l[0], header) << name.toStdString();
        dataRows += int(l.size()) - 1;
    }
    EXPECT_EQ(dataRows, 6);
}

// --stats counts what the link did: a reply with a bad CRC is a CRC error and
// a time-out, an exception reply is counted by its code, and the reply times
// are those of the replies that came.
TEST(CliStats, CountsTheSimulatorsFaults) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--fault-badcrc", "20", "--fault-exception", "177"}))
        << sim.error().toStdString();
    const CliRun r = RunCliProgram(QStringList(tcpOf(sim)) << "--interval-ms" << "100" << "--stats" << "--json" << "read");
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    QJsonObject stats;
    for (const QString& line : r.err.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("{\"stats\"")) stats = QJsonDocument::fromJson(line.toUtf8()).object()["stats"].toObject();
    ASSERT_FALSE(stats.isEmpty()) << r.describe();
    const int crc = stats["crc-errors"].toInt();
    EXPECT_GE(crc, 2) << r.describe();
    EXPECT_EQ(stats["timeouts"].toInt(), crc) << r.describe();
    EXPECT_EQ(stats["exceptions"].toObject()["04"].toInt(), 1) << r.describe();
    EXPECT_EQ(stats["requests"].toInt(), stats["answered"].toInt() + crc + 1) << r.describe();
    EXPECT_GT(stats["answered"].toInt(), 50) << r.describe();
    const QJsonObject t = stats["reply-ms"].toObject();
    EXPECT_LE(t["median"].toDouble(), t["p95"].toDouble());
    EXPECT_LE(t["p95"].toDouble(), t["max"].toDouble());
    EXPECT_GE(t["median"].toDouble(), 0.0);
}
