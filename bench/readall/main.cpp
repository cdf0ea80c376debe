// Read-all of a BETAT-NET module (model 13, two voltage inputs) against kvtio-sim
// over a pseudo terminal whose replies the simulator paces at the line speed.
// For each speed it prints the engine's wall time, the wire-time limit
// (every byte of every request and reply at 10 bits a byte, plus the module's
// turnaround and the reply delay per request), their ratio, and the wall time
// of pymodbus' serial client reading the same blocks one after another.
//
//   bench_readall [--bauds 9600,115200] [--runs 3] [--turnaround-ms 5]
//                 [--delays 10,0] [--no-pymodbus]
//
// The reply delay (10 ms by default in the settings) is the engine's own pause
// after each reply; pymodbus has none, so the table shows the engine with the
// default delay and without it.
//
// The runs are interleaved: each round runs pymodbus and the engine with each
// delay once (in reverse order every other round), so that a change in the
// machine's load during the benchmark does not favour one of them.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "device/DeviceSession.h"
#include "log/MemoryLogPane.h"

using namespace kvtio;

namespace {

const int kModel = 13;
const QString kSensors = QStringLiteral("V,V,-,-");

// kvtio-sim on a pseudo terminal, paced at baud.
class Sim {
public:
    bool start(int baud, int turnaroundMs) {
        proc_.setProgram(QStringLiteral(KVTIO_BIN_DIR "/kvtio-sim"));
        proc_.setArguments({"--model", QString::number(kModel), "--sensors", kSensors, "--frozen", "--pty",
                            "--baud", QString::number(baud), "--turnaround-ms",
                            QString::number(turnaroundMs)});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        if (!proc_.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            while (proc_.canReadLine()) {
                const QString line = QString::fromUtf8(proc_.readLine()).trimmed();
                if (path_.isEmpty() && line.startsWith(QLatin1Char('/'))) path_ = line;
                if (line == QLatin1String("ready")) return !path_.isEmpty();
            }
            if (!proc_.waitForReadyRead(200) && proc_.state() != QProcess::Running) return false;
        }
        return false;
    }
    ~Sim() {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) proc_.kill();
        proc_.waitForFinished(1000);
    }
    QString path() const { return path_; }

private:
    QProcess proc_;
    QString path_;
};

struct Run {
    double seconds = 0;
    int requests = 0;
    qint64 wireBytes = 0;
    int warnings = 0;
};

// Bytes on the wire for one read request and its reply.
qint64 exchangeBytes(const TDataBind& b) {
    const int data = b.FunCodeR <= 2 ? (b.Len + 7) / 8 : 2 * b.Len;
    return 8 + 5 + data;
}

bool engineRun(int baud, int turnaroundMs, int delayMs, Run& out) {
    Sim sim;
    if (!sim.start(baud, turnaroundMs)) {
        std::fprintf(stderr, "kvtio-sim did not start\n");
        return false;
    }
    MemoryLogPane pane;
    TDeviceSession session(&pane);
    session.context().DelaySendMs = int16_t(delayMs);
    session.setupModel(kModel, TSensorFlags::FromLetters(kSensors));
    session.link()->setCurDevId(1);
    if (!session.link()->openSerial(sim.path(), quint32(baud))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(sim.path()));
        return false;
    }
    const TRegisterMap* m = session.registerMap();
    out.requests = int(m->FBindQueue.size()) + m->FDataDictionary.size();
    out.wireBytes = 0;
    for (const auto& b : m->FBindQueue) out.wireBytes += exchangeBytes(*b);
    for (const auto& [key, b] : m->FDataDictionary) out.wireBytes += exchangeBytes(*b);

    QEventLoop loop;
    QObject::connect(&session, &TDeviceSession::queueDrained, &loop, &QEventLoop::quit);
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    if (!session.reader()->readAll()) return false;
    loop.exec();
    out.seconds = t.nsecsElapsed() / 1e9;
    out.warnings = 0;
    const auto lines = pane.lines();
    for (const QString& l : lines)
        if (l.contains(QLatin1String("[Warn]"))) ++out.warnings;
    return session.queueSize() == 0;
}

bool pymodbusRun(int baud, int turnaroundMs, double& seconds, int& errors) {
    Sim sim;
    if (!sim.start(baud, turnaroundMs)) return false;
    auto map = BuildRegisterMap(kModel, TSensorFlags::FromLetters(kSensors));
    QJsonArray blocks;
    auto add = [&](const TDataBind& b) { blocks.append(QJsonArray{b.FunCodeR, b.StartAddr, b.Len}); };
    for (const auto& b : map->FBindQueue) add(*b);
    for (const auto& [key, b] : map->FDataDictionary) add(*b);
    QProcess py;
    py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(KVTIO_BENCH_DIR "/pymodbus_readall.py"), sim.path(), QString::number(baud),
              QString::fromUtf8(QJsonDocument(blocks).toJson(QJsonDocument::Compact))});
    if (!py.waitForFinished(300000) || py.exitCode() != 0) return false;
    const QJsonObject r = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    if (!r.contains(QStringLiteral("seconds"))) return false;
    seconds = r.value(QStringLiteral("seconds")).toDouble();
    errors = r.value(QStringLiteral("errors")).toInt();
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Read-all wall time against kvtio-sim"));
    p.addHelpOption();
    p.addOption({"bauds", "Line speeds, comma-separated.", "list", "9600,115200"});
    p.addOption({"runs", "Runs per speed (the median is shown).", "n", "3"});
    p.addOption({"turnaround-ms", "The simulator's delay before each reply.", "ms", "5"});
    p.addOption({"delays", "The engine's pauses after each decoded reply, comma-separated.", "list", "10,0"});
    p.addOption({"no-pymodbus", "Skip the pymodbus comparison."});
    p.process(app);

    const int runs = std::max(1, p.value("runs").toInt());
    const int turnaround = p.value("turnaround-ms").toInt();
    const bool withPy = !p.isSet("no-pymodbus") && QFileInfo::exists(QStringLiteral("/usr/bin/python3"));

    std::printf(
        "read-all of model %d (%s) over a pty paced by kvtio-sim, turnaround %d ms, median of %d interleaved rounds\n",
        kModel, qPrintable(kSensors), turnaround, runs);
    std::printf("%8s %7s %9s %10s %10s %10s %7s %12s %8s\n", "baud", "delay", "requests", "engine s",
                "limit s", "engine/lim", "warns", "pymodbus s", "eng/py");
    std::vector<int> delays;
    for (const QString& d : p.value("delays").split(QLatin1Char(','), Qt::SkipEmptyParts)) delays.push_back(std::max(0, d.toInt()));
    for (const QString& b : p.value("bauds").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int baud = b.toInt();
        if (baud <= 0) continue;
        // Every round runs each contender once, pymodbus and the engine with
        // each delay, so that a machine that is busier for a while weighs on
        // all of them alike; every other round runs them in reverse order.
        struct Contender {
            int delay;  // -1 for pymodbus
            std::vector<double> seconds;
            Run run;
            int warnings = 0;
        };
        std::vector<Contender> contenders;
        if (withPy) contenders.push_back({-1, {}, {}, 0});
        for (int delay : delays) contenders.push_back({delay, {}, {}, 0});
        int pyErrors = 0;
        for (int i = 0; i < runs; ++i) {
            for (size_t k = 0; k < contenders.size(); ++k) {
                Contender& c = contenders[i % 2 ? contenders.size() - 1 - k : k];
                if (c.delay < 0) {
                    double s = 0;
                    int errors = 0;
                    if (pymodbusRun(baud, turnaround, s, errors)) {
                        c.seconds.push_back(s);
                        pyErrors += errors;
                    }
                    continue;
                }
                if (!engineRun(baud, turnaround, c.delay, c.run)) {
                    std::fprintf(stderr, "engine run failed at %d baud\n", baud);
                    return 1;
                }
                c.seconds.push_back(c.run.seconds);
                c.warnings += c.run.warnings;
            }
        }
        const bool havePy = withPy && !contenders.front().seconds.empty();
        const double pm = havePy ? median(contenders.front().seconds) : 0;
        for (const Contender& c : contenders) {
            if (c.delay < 0) continue;
            const Run& r = c.run;
            const double limit = r.wireBytes * 10.0 / baud + r.requests * (turnaround + c.delay) / 1000.0;
            const double e = median(c.seconds);
            std::printf("%8d %7d %9d %10.3f %10.3f %10.3f %7d %12s %8s\n", baud, c.delay, r.requests, e, limit,
                        e / limit, c.warnings, havePy ? qPrintable(QString::number(pm, 'f', 3)) : "-",
                        havePy ? qPrintable(QString::number(e / pm, 'f', 3)) : "-");
        }
        if (pyErrors) std::printf("         pymodbus reported %d errors\n", pyErrors);
        if (withPy && !havePy) std::printf("         pymodbus did not complete a run\n");
    }
    return 0;
}
