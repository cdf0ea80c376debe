// Module commands over many modules as jobs, against kvtio-sim over TCP on
// 127.0.0.1: fifty modules saved, restored (one differing row each),
// clock-set and inventoried, with three silent and two refusing modules that
// end unreachable and refused while the rest end ok; a resumed run touches
// only those five. Then the per-module output of read-type commands, models
// taken from the hosts file, and a write that is read back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "CliTestUtil.h"
#include "SimProcess.h"
#include "device/RegisterMap.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

CliRun runExpect(const QStringList& args, int expected, int timeoutMs = 180000) {
    CliRun r = RunCliProgram(args, timeoutMs);
    EXPECT_EQ(r.exitCode, expected) << args.join(' ').toStdString() << "\n" << r.describe();
    return r;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject reportOf(const QString& path) { return QJsonDocument::fromJson(readFile(path)).object(); }

QStringList resultsOf(const QJsonObject& report) {
    QStringList out;
    for (const auto& m : report["modules"].toArray()) out << m.toObject()["result"].toString();
    return out;
}

QString writeLines(const QTemporaryDir& dir, const QString& name, const QStringList& lines) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("# modules\n" + lines.join('\n') + '\n').toUtf8());
    return path;
}

constexpr int kModules = 50;
const QList<int> kSilent = {7, 23, 41};
const QList<int> kRefusing = {12, 33};

// The result each module should end with when silent and refusing modules
// are in the list and refusing ones refuse what the command touches.
QStringList expected(bool refusingTouched) {
    QStringList out;
    for (int k = 0; k < kModules; ++k)
        out << (kSilent.contains(k)                         ? "unreachable"
                : kRefusing.contains(k) && refusingTouched ? "refused"
                                                           : "ok");
    return out;
}

}  // namespace

TEST(CliJobsSim, FiftyModulesSavedRestoredClockSetAndInventoriedWithSilentAndRefusingOnes) {
    const int gateway = FindGridRow("wan-gateway")->addressFor(13);
    ASSERT_GT(gateway, 0);
    QTemporaryDir dir;

    // The file to restore: a module whose gateway differs from the others'.
    SimProcess source;
    ASSERT_TRUE(source.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << source.error().toStdString();
    const QStringList sourceCarrier = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(source.tcpPort()), "--model", "13",
                                       "--delay-ms", "0"};
    runExpect(QStringList(sourceCarrier) << "write" << "wan-gateway=10.7.7.7", 0);
    const QString file = dir.filePath("site.json");
    runExpect(QStringList(sourceCarrier) << "save" << file, 0);

    std::vector<std::unique_ptr<SimProcess>> sims;
    QList<quint16> ports;
    QStringList hostLines;
    for (int k = 0; k < kModules; ++k) {
        sims.push_back(std::make_unique<SimProcess>());
        QStringList args = {"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"};
        if (kSilent.contains(k)) args << "--fault-noreply" << "1";
        if (kRefusing.contains(k)) args << "--fault-exception" << QString::number(gateway);
        ASSERT_TRUE(sims.back()->start(args)) << sims.back()->error().toStdString();
        ports << sims.back()->tcpPort();
        hostLines << QStringLiteral("127.0.0.1:%1 1 BETAT-NET").arg(ports.last());
    }
    const QString hosts = writeLines(dir, "hosts", hostLines);
    const QStringList job = {"--hosts", hosts, "--delay-ms", "0", "--interval-ms", "100", "--jobs", "16"};

    // save DIR: one file per module that answered, named by its address.
    const QString saved = dir.filePath("saved");
    const QString saveReport = dir.filePath("save.json");
    CliRun r = runExpect(QStringList(job) << "--report" << saveReport << "save" << saved, 1);
    EXPECT_EQ(resultsOf(reportOf(saveReport)), expected(true)) << r.describe();
    EXPECT_EQ(QDir(saved).entryList(QDir::Files).size(), kModules - kSilent.size() - kRefusing.size());
    EXPECT_TRUE(QFile::exists(QDir(saved).filePath(QStringLiteral("127.0.0.1_%1_id1.json").arg(ports[0]))));
    EXPECT_TRUE(r.err.contains("50 module(s): 45 ok, 0 failed, 3 unreachable, 2 refused, 0 skipped")) << r.describe();

    // restore: every module differs in its gateway.
    const QString restoreReport = dir.filePath("restore.json");
    r = runExpect(QStringList(job) << "--report" << restoreReport << "restore" << file, 1);
    QJsonObject rep = reportOf(restoreReport);
    EXPECT_EQ(resultsOf(rep), expected(true)) << r.describe();
    EXPECT_EQ(rep["modules"].toArray()[0].toObject()["changed"].toArray(), QJsonArray({"wan-gateway"}));
    for (int k = 0; k < kModules; ++k)
        if (!kSilent.contains(k) && !kRefusing.contains(k))
            EXPECT_EQ(SimProcess::holding(sims[size_t(k)]->dump(), gateway), 0x0A07) << k;

    // sync-clock and inventory do not touch the refused register.
    const QString clockReport = dir.filePath("clock.json");
    r = runExpect(QStringList(job) << "--report" << clockReport << "sync-clock" << "--time" << "2031-05-06 07:08:09", 1);
    rep = reportOf(clockReport);
    EXPECT_EQ(resultsOf(rep), expected(false)) << r.describe();
    EXPECT_TRUE(rep["modules"].toArray()[0].toObject()["clock"].toString().startsWith("2031-05-06 07:08:0"))
        << QJsonDocument(rep["modules"].toArray()[0].toObject()).toJson().toStdString();

    const QString inventory = dir.filePath("inventory.json");
    r = runExpect(QStringList(job) << "--report" << inventory << "inventory", 1);
    rep = reportOf(inventory);
    EXPECT_EQ(resultsOf(rep), expected(false)) << r.describe();
    const QJsonObject first = rep["modules"].toArray()[0].toObject();
    EXPECT_EQ(first["name"].toString(), "IO-MODULE");
    EXPECT_EQ(first["model"].toString(), "BETAT-NET");
    EXPECT_FALSE(first["firmware"].toString().isEmpty());
    EXPECT_FALSE(first["hardware"].toString().isEmpty());
    EXPECT_TRUE(first["clock"].toString().startsWith("2031-05-06")) << first["clock"].toString().toStdString();
    EXPECT_EQ(readFile(dir.filePath("inventory.csv")).count('\n'), kModules + 1);

    // The five come back healthy on their ports: --resume touches only them.
    for (int k : kSilent + kRefusing) {
        sims[size_t(k)]->stop();
        sims[size_t(k)] = std::make_unique<SimProcess>();
        ASSERT_TRUE(sims[size_t(k)]->start({"--model", "13", "--tcp", QStringLiteral("127.0.0.1:%1").arg(ports[k]), "--frozen"}))
            << sims[size_t(k)]->error().toStdString();
    }
    const QString resumed = dir.filePath("resumed.json");
    r = runExpect({"--resume", restoreReport, "--delay-ms", "0", "--report", resumed, "restore", file}, 0);
    rep = reportOf(resumed);
    EXPECT_EQ(resultsOf(rep), QStringList(5, "ok")) << r.describe();
    QStringList resumedPorts;
    for (const auto& m : rep["modules"].toArray()) resumedPorts << QString::number(m.toObject()["port"].toInt());
    QStringList fivePorts;
    for (int k = 0; k < kModules; ++k)
        if (kSilent.contains(k) || kRefusing.contains(k)) fivePorts << QString::number(ports[k]);
    EXPECT_EQ(resumedPorts, fivePorts);
    for (int k : kSilent + kRefusing) EXPECT_EQ(SimProcess::holding(sims[size_t(k)]->dump(), gateway), 0x0A07) << k;
}

// Read-type commands print each module's output under its own heading (or,
// with --json, one array entry per module); a hosts file names each module's
// model, so modules of different models are read in one job.
TEST(CliJobsSim, PerModuleOutputAndModelsFromTheHostsFile) {
    SimProcess a, b;
    ASSERT_TRUE(a.start({"--model", "13", "--sensors", "V,V,-,-", "--tcp", "127.0.0.1:0", "--frozen", "--name", "NORTH"}));
    ASSERT_TRUE(b.start({"--model", "20", "--tcp", "127.0.0.1:0", "--frozen", "--name", "SOUTH", "--mac", "0A1B2C3D4E5F"}));
    QTemporaryDir dir;
    const QString hosts = writeLines(dir, "hosts", {QStringLiteral("127.0.0.1:%1 1 13 V,V,-,-").arg(a.tcpPort()),
                                                    QStringLiteral("127.0.0.1:%1 1 EPSILON").arg(b.tcpPort())});
    const QString report = dir.filePath("inv.json");
    CliRun r = runExpect({"--hosts", hosts, "--delay-ms", "0", "--report", report, "inventory"}, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.describe();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("127.0.0.1:%1\tNORTH\tBETAT-NET\t").arg(a.tcpPort()))) << r.describe();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("127.0.0.1:%1\tSOUTH\tEPSILON\t").arg(b.tcpPort()))) << r.describe();
    const QJsonArray modules = reportOf(report)["modules"].toArray();
    EXPECT_EQ(modules[1].toObject()["mac"].toString(), "0A:1B:2C:3D:4E:5F") << r.describe();

    r = runExpect({"--hosts", hosts, "--delay-ms", "0", "io", "--json"}, 0);
    const QJsonArray io = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(io.size(), 2) << r.describe();
    EXPECT_EQ(io[0].toObject()["result"].toString(), "ok");
    EXPECT_EQ(io[0].toObject()["output"].toObject()["analog"].toObject()["voltage1"].toObject()["text"].toString(),
              "2.500") << r.describe();
    EXPECT_TRUE(io[1].toObject()["output"].toObject().contains("di")) << r.describe();

    r = runExpect({"--tcp", QStringLiteral("127.0.0.1:%1").arg(a.tcpPort()), "--tcp",
                   QStringLiteral("127.0.0.1:%1").arg(b.tcpPort()), "--model", "13", "--delay-ms", "0", "read"},
                  1);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("== 127.0.0.1:%1\n").arg(a.tcpPort()))) << r.describe();
    EXPECT_TRUE(r.out.contains(QStringLiteral("== 127.0.0.1:%1\n").arg(b.tcpPort()))) << r.describe();
    EXPECT_TRUE(r.out.contains(QStringLiteral("127.0.0.1:%1\tok").arg(a.tcpPort()))) << r.describe();
    // An EPSILON read as model 13 does not answer every block: it does not end ok.
    EXPECT_FALSE(r.out.contains(QStringLiteral("127.0.0.1:%1\tok").arg(b.tcpPort()))) << r.describe();
}

// A write over many modules is read back; the module address is not (the
// module answers at the new one from the next request on).
TEST(CliJobsSim, WritesAreReadBack) {
    SimProcess a, b;
    ASSERT_TRUE(a.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"}));
    ASSERT_TRUE(b.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"}));
    QTemporaryDir dir;
    const QString report = dir.filePath("w.json");
    const QStringList carriers = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(a.tcpPort()), "--tcp",
                                  QStringLiteral("127.0.0.1:%1").arg(b.tcpPort()), "--model", "13", "--delay-ms", "0"};
    CliRun r = runExpect(QStringList(carriers) << "--report" << report << "write" << "device-name=Hall-7" << "wan-gateway=10.1.2.3", 0);
    const QJsonArray modules = reportOf(report)["modules"].toArray();
    ASSERT_EQ(modules.size(), 2);
    for (const auto& m : modules) {
        EXPECT_EQ(m.toObject()["result"].toString(), "ok");
        EXPECT_EQ(m.toObject()["reason"].toString(), "every value read back");
        EXPECT_EQ(m.toObject()["changed"].toArray(), QJsonArray({"device-name", "wan-gateway"}));
    }
    EXPECT_EQ(SimProcess::holding(b.dump(), FindGridRow("wan-gateway")->addressFor(13)), 0x0A01);
}

// On a terminal, standard error shows the job's progress: a bar with the
// totals, redrawn in place; without a terminal nothing of it is written.
TEST(CliJobsSim, ProgressOnATerminalOnly) {
    if (QStandardPaths::findExecutable("script").isEmpty()) GTEST_SKIP() << "script (util-linux) is not installed";
    SimProcess a, b;
    ASSERT_TRUE(a.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"}));
    ASSERT_TRUE(b.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"}));
    const QStringList args = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(a.tcpPort()), "--tcp",
                              QStringLiteral("127.0.0.1:%1").arg(b.tcpPort()), "--model", "13", "--delay-ms", "0", "inventory"};
    const CliRun plain = runExpect(args, 0);
    EXPECT_FALSE(plain.err.contains("\x1b[")) << plain.describe();
    EXPECT_FALSE(plain.err.contains("[#")) << plain.describe();

    // script runs the command on a pseudo terminal and copies what it wrote.
    const QStringList command = QStringList(CliProgram()) << args;
    QStringList quoted;
    for (const QString& w : command) quoted << "'" + w + "'";
    QProcess p;
    p.start("script", {"-qec", quoted.join(' '), "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString shown = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains("[##############################] 2/2  ok 2")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\x1b[")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("2 module(s): 2 ok")) << shown.toStdString();
}
