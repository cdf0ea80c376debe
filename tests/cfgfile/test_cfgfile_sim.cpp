// save, diff and restore through kvtio-cli against the module simulator: a
// round trip between two modules over TCP, refusals that send nothing, a dry
// run, and cloning onto three modules of one serial line with one of them
// silent.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <vector>

#include "CliTestUtil.h"
#include "SerialBus.h"
#include "SimProcess.h"
#include "config/ConfigFile.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

QStringList tcpOf(const SimProcess& sim) {
    return {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "--delay-ms", "0"};
}

// Runs kvtio-cli and fails the test unless it exits with expected.
CliRun runOk(const QStringList& args, int expected = 0) {
    CliRun r = RunCliProgram(args);
    EXPECT_EQ(r.exitCode, expected) << args.join(' ').toStdString() << "\n" << r.describe();
    return r;
}

// A read-all as JSON, the identity rows taken out.
QJsonObject settingsOf(const QStringList& carrier) {
    const CliRun r = runOk(QStringList(carrier) << "--model" << "13" << "read" << "--json");
    QJsonObject o = r.json();
    QJsonArray rows;
    for (const auto& v : o["rows"].toArray())
        if (!IsIdentityRow(v.toObject()["row"].toString())) rows.append(v);
    QJsonObject s;
    s["rows"] = rows;
    s["report"] = o["report"];
    s["logic"] = o["logic"];
    return s;
}

// Sets up a module of model 13 with settings of its own.
void configure(const QStringList& carrier, const QStringList& rows, const QStringList& report,
               const QStringList& logic) {
    const QStringList base = QStringList(carrier) << "--model" << "13";
    runOk(QStringList(base) << "write" << rows);
    runOk(QStringList(base) << "report" << report);
    runOk(QStringList(base) << "logic" << logic);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The simulator's registers without the clock (it runs between two dumps of a
// module that is not frozen; these are frozen, but the dump also holds the
// analog inputs).
QJsonObject holding(SimProcess& sim) { return sim.dump()["holding"].toObject(); }

}  // namespace

TEST(ConfigFileSim, RoundTripOntoASecondModuleAndRefusalsThatSendNothing) {
    SimProcess a, b;
    ASSERT_TRUE(a.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--name", "LINE-A"})) << a.error().toStdString();
    ASSERT_TRUE(b.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--name", "LINE-B", "--mac", "0A0B0C0D0E0F"}))
        << b.error().toStdString();
    const QStringList ca = tcpOf(a), cb = tcpOf(b);
    configure(ca, {"wan-gateway=10.1.1.1", "output-hold=2", "tcp-client-host=broker.example",
                   "voltage1-calibration=998,3", "wan-ip=10.1.1.50"},
              {"do=on", "temp=on", "temp-range=in,-20.5,80", "ch1=on", "ch1-range=out,1.5,9"},
              {"1", "set", "above", "voltage2", "DO-2", "close", "5.5"});
    configure(cb, {"wan-gateway=10.2.2.2", "username=bob", "wan-ip=10.2.2.60"},
              {"di=on", "temp-range=out,0,50", "ch1-range=in,2,3"},
              {"2", "set", "follow", "DI-1", "DO-1"});
    ASSERT_NE(settingsOf(ca), settingsOf(cb));

    QTemporaryDir dir;
    const QString file = dir.filePath("line.json");
    CliRun r = runOk(QStringList(ca) << "--model" << "13" << "save" << file);
    EXPECT_TRUE(r.out.contains("\tsaved\t")) << r.describe();
    const TConfigLoad saved = LoadConfigFile(file);
    ASSERT_TRUE(saved.File) << saved.Error.toStdString();
    EXPECT_EQ(saved.File->row("wan-gateway")->value(0), "10.1.1.1");
    EXPECT_TRUE(saved.File->Report.contains("temp-range=in,-20.5,80")) << saved.File->Report.join(' ').toStdString();
    EXPECT_TRUE(saved.File->Logic.contains("1 on above voltage2 DO-2 close 5.5 0"));
    EXPECT_FALSE(saved.File->row("password"));  // no secrets unless asked
    // The module's identity as values, not as the labels' captions.
    EXPECT_EQ(saved.File->Identity["deviceName"].toString(), "LINE-A");
    EXPECT_TRUE(saved.File->Identity["softwareVersion"].toString().startsWith('V'));
    EXPECT_FALSE(saved.File->Identity["hardwareVersion"].toString().contains(':'));
    // The calibration of a module's inputs is its own: a clone keeps it.
    EXPECT_TRUE(IsIdentityRow("voltage1-calibration"));

    // A file for another model: refused before anything goes out.
    {
        SimProcess alpha;
        ASSERT_TRUE(alpha.start({"--model", "11", "--tcp", "127.0.0.1:0", "--frozen", "--trace"})) << alpha.error().toStdString();
        r = runOk(QStringList(tcpOf(alpha)) << "--model" << "11" << "restore" << file, 2);
        EXPECT_TRUE(r.err.contains("BETAT-NET") && r.err.contains("nothing was sent")) << r.describe();
        alpha.stop();
        EXPECT_FALSE(alpha.stderrText().contains("rx")) << alpha.stderrText().toStdString();
    }

    // One bad value among good ones: nothing is written.
    const QJsonObject before = holding(b);
    {
        QJsonObject o = QJsonDocument::fromJson(readFile(file)).object();
        QJsonObject rows = o["rows"].toObject();
        rows["dns1"] = QJsonArray{"8.8.8.300"};
        o["rows"] = rows;
        const QString bad = dir.filePath("bad.json");
        writeFile(bad, QJsonDocument(o).toJson());
        r = runOk(QStringList(cb) << "restore" << bad, 2);
        EXPECT_TRUE(r.err.contains("dns1=8.8.8.300")) << r.describe();
    }
    // A dry run lists the differences and writes nothing either.
    r = runOk(QStringList(cb) << "restore" << file << "--dry-run", 1);
    EXPECT_TRUE(r.out.contains("\tdiffers\t")) << r.describe();
    EXPECT_TRUE(r.out.contains("wan-gateway\tfile 10.1.1.1\tmodule 10.2.2.2")) << r.describe();
    EXPECT_FALSE(r.out.contains("wan-ip")) << r.describe();  // identity: not compared
    EXPECT_EQ(holding(b), before);

    // The restore: afterwards both modules read the same but for identity rows.
    r = runOk(QStringList(cb) << "restore" << file);
    EXPECT_TRUE(r.out.contains("\trestored\t")) << r.describe();
    EXPECT_EQ(settingsOf(ca), settingsOf(cb));
    const QStringList wanB = RowValues(RunCliProgram(QStringList(cb) << "--model" << "13" << "read" << "--json").json(),
                                       "wan-ip");
    EXPECT_EQ(wanB, QStringList{"10.2.2.60"});  // its own address kept
    r = runOk(QStringList(cb) << "diff" << file);
    EXPECT_TRUE(r.out.contains("\tidentical\t")) << r.describe();
    r = runOk(QStringList(cb) << "restore" << file);
    EXPECT_TRUE(r.out.contains("\tidentical\t")) << r.describe();

    // Two files: the module's own and the line's differ in the identity rows only.
    const QString fileB = dir.filePath("b.json");
    runOk(QStringList(cb) << "--model" << "13" << "save" << fileB);
    runOk({"diff", file, fileB});
    r = runOk({"diff", file, fileB, "--with-identity"}, 1);
    EXPECT_TRUE(r.out.contains("wan-ip\tfirst 10.1.1.50\tsecond 10.2.2.60")) << r.describe();
}

TEST(ConfigFileSim, CloneOntoThreeModulesOfOneLineWithOneSilent) {
    SimProcess source;
    ASSERT_TRUE(source.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << source.error().toStdString();
    configure(tcpOf(source), {"wan-gateway=10.3.3.3", "tcp-client-port=9100"},
              {"do=on", "temp-range=out,-5,45"}, {"3", "set", "below", "temperature", "DO-3", "reverse", "-5"});
    QTemporaryDir dir;
    const QString file = dir.filePath("clone.json");
    runOk(QStringList(tcpOf(source)) << "--model" << "13" << "save" << file);

    SimProcess m1, m2, m3;
    ASSERT_TRUE(m1.start({"--model", "13", "--pty", "--id", "1", "--frozen"})) << m1.error().toStdString();
    ASSERT_TRUE(m2.start({"--model", "13", "--pty", "--id", "2", "--frozen", "--fault-noreply", "1"}))
        << m2.error().toStdString();
    ASSERT_TRUE(m3.start({"--model", "13", "--pty", "--id", "3", "--frozen"})) << m3.error().toStdString();
    SerialBus bus({m1.ptyPath(), m2.ptyPath(), m3.ptyPath()});
    ASSERT_TRUE(bus.isOpen()) << bus.error().toStdString();
    const QStringList line = {"--serial", bus.masterPath(), "--delay-ms", "0", "--interval-ms", "30"};
    const QJsonObject silentBefore = holding(m2);

    CliRun r = runOk(QStringList(line) << "--id" << "1-3" << "restore" << file, 1);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.describe();
    EXPECT_TRUE(lines[0].startsWith("id 1\trestored\t")) << r.describe();
    EXPECT_TRUE(lines[1].startsWith("id 2\tno-answer\t")) << r.describe();
    EXPECT_TRUE(lines[2].startsWith("id 3\trestored\t")) << r.describe();

    // The two that answered now hold the line's settings; each keeps its id.
    r = runOk(QStringList(line) << "--id" << "1,3" << "diff" << file);
    EXPECT_EQ(r.out.count("\tidentical\t"), 2) << r.describe();
    for (SimProcess* m : {&m1, &m3}) {
        const QJsonObject regs = holding(*m);
        EXPECT_EQ(SimProcess::holding(m->dump(), FindGridRow("tcp-client-port")->addressFor(13)), 9100);
        EXPECT_EQ(regs["177"].toInt(), m == &m1 ? 1 : 3);
    }
    // The silent one carried out the reads it heard but was written nothing:
    // its register store is unchanged.
    EXPECT_EQ(holding(m2), silentBefore);
}

namespace {

QString writeHosts(const QTemporaryDir& dir, const QList<quint16>& ports) {
    const QString path = dir.filePath("hosts");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# the modules of hall 3\n");
    for (quint16 p : ports) f.write(QStringLiteral("127.0.0.1:%1 1 BETAT-NET\n").arg(p).toUtf8());
    return path;
}

QJsonObject reportOf(const QString& path) { return QJsonDocument::fromJson(readFile(path)).object(); }

QStringList resultsOf(const QJsonObject& report) {
    QStringList out;
    for (const auto& m : report["modules"].toArray()) out << m.toObject()["result"].toString();
    return out;
}

}  // namespace

// Six modules on the network at once, two of them silent: the four that
// answer are restored, the report says which did not, and a resumed run
// touches only those two.
TEST(ConfigFileSim, RestoreOverManyModulesAtOnceWithAReportAndAResume) {
    SimProcess source;
    ASSERT_TRUE(source.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << source.error().toStdString();
    configure(tcpOf(source), {"wan-gateway=10.3.3.3"}, {"do=on"}, {"3", "set", "below", "temperature", "DO-3", "reverse", "-5"});
    QTemporaryDir dir;
    const QString file = dir.filePath("site.json");
    runOk(QStringList(tcpOf(source)) << "--model" << "13" << "save" << file);

    std::vector<std::unique_ptr<SimProcess>> sims;
    QList<quint16> ports;
    for (int k = 0; k < 6; ++k) {
        sims.push_back(std::make_unique<SimProcess>());
        QStringList args = {"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"};
        if (k == 1 || k == 4) args << "--fault-noreply" << "1";
        ASSERT_TRUE(sims.back()->start(args)) << sims.back()->error().toStdString();
        ports << sims.back()->tcpPort();
    }
    const QString hosts = writeHosts(dir, ports);
    const QString report = dir.filePath("run1.json");
    CliRun r = runOk({"--hosts", hosts, "--delay-ms", "0", "--wait-ms", "300", "--jobs", "4", "--report", report,
                      "restore", file},
                     1);
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << r.describe();
    for (int k = 0; k < 6; ++k) {
        const QString label = QStringLiteral("127.0.0.1:%1\t").arg(ports[k]);
        EXPECT_TRUE(lines[k].startsWith(label + (k == 1 || k == 4 ? "no-answer" : "restored"))) << r.describe();
    }
    EXPECT_TRUE(r.err.contains("6 module(s): 4 ok, 0 failed, 2 unreachable, 0 refused, 0 skipped")) << r.describe();
    QJsonObject rep = reportOf(report);
    EXPECT_EQ(resultsOf(rep), (QStringList{"ok", "unreachable", "ok", "ok", "unreachable", "ok"}));
    EXPECT_EQ(rep["operation"].toString(), "restore");
    const QJsonObject first = rep["modules"].toArray()[0].toObject();
    EXPECT_EQ(first["model"].toString(), "BETAT-NET");
    EXPECT_TRUE(first["changed"].toArray().contains(QJsonValue("wan-gateway"))) << QJsonDocument(first).toJson().toStdString();
    EXPECT_EQ(readFile(dir.filePath("run1.csv")).count('\n'), 7);
    for (int k : {0, 2, 3, 5})
        EXPECT_EQ(SimProcess::holding(sims[size_t(k)]->dump(), FindGridRow("wan-gateway")->addressFor(13)), 0x0A03);

    // The two silent modules come back to life on their ports.
    for (int k : {1, 4}) {
        sims[size_t(k)]->stop();
        sims[size_t(k)] = std::make_unique<SimProcess>();
        ASSERT_TRUE(sims[size_t(k)]->start({"--model", "13", "--tcp", QStringLiteral("127.0.0.1:%1").arg(ports[k]), "--frozen"}))
            << sims[size_t(k)]->error().toStdString();
    }
    const QString report2 = dir.filePath("run2.json");
    r = runOk({"--resume", report, "--delay-ms", "0", "--report", report2, "restore", file});
    lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.describe();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("127.0.0.1:%1\trestored").arg(ports[1]))) << r.describe();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("127.0.0.1:%1\trestored").arg(ports[4]))) << r.describe();
    EXPECT_EQ(resultsOf(reportOf(report2)), (QStringList{"ok", "ok"}));
    // Nothing is left to resume.
    r = runOk({"--resume", report2, "restore", file});
    EXPECT_TRUE(r.err.contains("nothing to resume")) << r.describe();
}

// SIGINT in the middle of a job: no further module starts, the report is
// written with the rest skipped, the exit status is 130, and --resume
// finishes the job.
TEST(ConfigFileSim, AnInterruptedJobLeavesAReportThatResumes) {
    SimProcess source;
    ASSERT_TRUE(source.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << source.error().toStdString();
    configure(tcpOf(source), {"wan-gateway=10.4.4.4"}, {"do=on"}, {"3", "set", "below", "temperature", "DO-3", "reverse", "-5"});
    QTemporaryDir dir;
    const QString file = dir.filePath("site.json");
    runOk(QStringList(tcpOf(source)) << "--model" << "13" << "save" << file);
    std::vector<std::unique_ptr<SimProcess>> sims;
    QList<quint16> ports;
    for (int k = 0; k < 5; ++k) {
        sims.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(sims.back()->start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"}));
        ports << sims.back()->tcpPort();
    }
    const QString report = dir.filePath("run.json");
    QProcess p;
    p.setProgram(CliProgram());
    p.setArguments({"--hosts", writeHosts(dir, ports), "--delay-ms", "0", "--jobs", "1", "--report", report, "restore", file});
    p.start();
    ASSERT_TRUE(p.waitForStarted());
    // The first module's line, then the interruption.
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(30000)) out += p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("\trestored\t")) << out.toStdString();
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130) << out.toStdString() << p.readAllStandardError().toStdString();
    const QStringList results = resultsOf(reportOf(report));
    ASSERT_EQ(results.size(), 5);
    EXPECT_EQ(results[0], "ok");
    EXPECT_GE(results.count("skipped"), 3) << results.join(',').toStdString();
    const int left = int(results.size() - results.count("ok"));

    const CliRun r = runOk({"--resume", report, "--delay-ms", "0", "restore", file});
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), left) << r.describe();
    for (auto& s : sims) EXPECT_EQ(SimProcess::holding(s->dump(), FindGridRow("wan-gateway")->addressFor(13)), 0x0A04);
}
