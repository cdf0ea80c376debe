// Fault soak of kvtio-cli's reads. Every run must either show only what the
// module holds and exit 0 with everything read, or exit 1 saying why; a run
// that shows a value the module does not hold, exits 0 with something unread,
// exits otherwise or hangs is counted as a failure.
//
//   bench_soak [--runs 200] [--relay-runs 200] [--every 7] [--hold-ms 250]
//
// The simulator phase: `read` of a model 11 module against kvtio-sim, the runs shared out
// over its faults (late, split, joined, corrupt and missing replies over the
// pty, dropped connections over TCP), every fault set on every Nth request.
// The relay phase: `io` of a model 13 module against a libmodbus RTU slave behind a
// relay that holds back every Nth reply past the command's time-out.

#include <poll.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "LibmodbusSlave.h"
#include "PtyPair.h"
#include "SimProcess.h"

using namespace kvtio::test;

namespace {

const QString kCli = QStringLiteral(KVTIO_BIN_DIR "/kvtio-cli");
const QStringList kTiming = {"--interval-ms", "30", "--delay-ms", "0"};

struct CliResult {
    int exitCode = -1;
    bool finished = false;
    QJsonObject json;
    QString err;
};

CliResult runCli(const QStringList& args) {
    QProcess p;
    p.start(kCli, args);
    CliResult r;
    r.finished = p.waitForFinished(120000);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

struct Tally {
    int runs = 0, complete = 0, incomplete = 0, wrongValue = 0, falseSuccess = 0, silentFailure = 0, hung = 0,
        crashed = 0;
    void print(const char* what) const {
        std::printf("%-34s runs %4d  exit0 %4d  exit1 %4d  | wrong values %d  exit0-incomplete %d  "
                    "exit1-without-reason %d  hung %d  crashed %d\n",
                    what, runs, complete, incomplete, wrongValue, falseSuccess, silentFailure, hung, crashed);
    }
    bool clean() const { return wrongValue + falseSuccess + silentFailure + hung + crashed == 0; }
};

// Every shown value must be the module's own; exit 0 only with everything shown.
// shown/truth: flat maps "key" -> value ("" or null: not shown).
void judge(const CliResult& r, const QHash<QString, QJsonValue>& shown, const QHash<QString, QJsonValue>& truth,
           Tally& t) {
    ++t.runs;
    if (!r.finished) {
        ++t.hung;
        return;
    }
    if (r.exitCode != 0 && r.exitCode != 1) {
        ++t.crashed;
        return;
    }
    bool complete = true;
    for (auto it = truth.begin(); it != truth.end(); ++it) {
        if (it.value().isNull() || (it.value().isString() && it.value().toString().isEmpty())) continue;
        const QJsonValue v = shown.value(it.key());
        const bool blank = v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty());
        if (blank) {
            complete = false;
            continue;
        }
        if (v != it.value()) {
            ++t.wrongValue;
            std::fprintf(stderr, "wrong value %s: %s (module: %s)\n", qPrintable(it.key()),
                         qPrintable(v.toVariant().toString()), qPrintable(it.value().toVariant().toString()));
        }
    }
    if (r.exitCode == 0) {
        ++t.complete;
        if (!complete) ++t.falseSuccess;
    } else {
        ++t.incomplete;
        if (!r.err.contains(QLatin1String("kvtio-cli: "))) ++t.silentFailure;
    }
}

QHash<QString, QJsonValue> flattenRead(const QJsonObject& j, const QString& portNow, const QString& portThen) {
    QHash<QString, QJsonValue> m;
    for (const QJsonValue& row : j.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = row.toObject();
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        for (int i = 0; i < values.size(); ++i) {
            QJsonValue v = values[i];
            if (!portThen.isEmpty() && v.toString() == portThen) v = portNow;
            m.insert(o.value(QStringLiteral("row")).toString() + QLatin1Char('/') + QString::number(i), v);
        }
    }
    const QJsonObject labels = j.value(QStringLiteral("labels")).toObject();
    for (const QString& k : labels.keys())
        if (k != QLatin1String("cxLabelDateTime")) m.insert(k, labels.value(k));  // the clock runs
    return m;
}

QHash<QString, QJsonValue> flattenIo(const QJsonObject& io) {
    QHash<QString, QJsonValue> m;
    for (const char* group : {"di", "do"}) {
        const QJsonObject g = io.value(QLatin1String(group)).toObject();
        for (const QString& k : g.keys()) m.insert(k, g.value(k));
    }
    const QJsonObject analog = io.value(QStringLiteral("analog")).toObject();
    for (const QString& k : analog.keys()) m.insert(k, analog.value(k).toObject().value(QStringLiteral("text")));
    return m;
}

// The simulator phase ---------------------------------------------------------------------------

struct FaultSet {
    const char* name;
    QStringList args;
    bool tcp;
};

bool simSoak(int runs, int every, Tally& total) {
    const QStringList base = {"--model", "11", "--frozen", "--turnaround-ms", "1", "--pty", "--tcp", "127.0.0.1:0"};
    SimProcess clean;
    if (!clean.start(base)) {
        std::fprintf(stderr, "kvtio-sim: %s\n", qPrintable(clean.error()));
        return false;
    }
    const CliResult good = runCli(QStringList{"--serial", clean.ptyPath(), "--model", "11"} + kTiming + QStringList{"read", "--json"});
    if (good.exitCode != 0) {
        std::fprintf(stderr, "the clean read failed: %s\n", qPrintable(good.err));
        return false;
    }
    const QString cleanPort = QString::number(clean.tcpPort());
    const QString n = QString::number(every);
    const QList<FaultSet> sets = {
        {"late (slow 200 ms)", {"--fault-slow", n, "--slow-ms", "200"}, false},
        {"split", {"--fault-split", n, "--split-gap-ms", "40"}, false},
        {"joined", {"--fault-join", n}, false},
        {"corrupt (bad CRC)", {"--fault-badcrc", n}, false},
        {"missing (no reply)", {"--fault-noreply", n}, false},
        {"dropped connection (TCP)", {"--fault-drop", n}, true},
    };
    for (int s = 0; s < sets.size(); ++s) {
        const FaultSet& f = sets[s];
        SimProcess sim;
        if (!sim.start(base + f.args)) {
            std::fprintf(stderr, "kvtio-sim: %s\n", qPrintable(sim.error()));
            return false;
        }
        const QString port = QString::number(sim.tcpPort());
        QHash<QString, QJsonValue> truth = flattenRead(good.json, port, cleanPort);
        Tally t;
        const int count = runs / int(sets.size()) + (s < runs % int(sets.size()) ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            const QStringList link = f.tcp ? QStringList{"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)}
                                           : QStringList{"--serial", sim.ptyPath()};
            const CliResult r = runCli(link + QStringList{"--model", "11"} + kTiming + QStringList{"read", "--json"});
            judge(r, flattenRead(r.json, port, QString()), truth, t);
        }
        t.print(f.name);
        total.runs += t.runs, total.complete += t.complete, total.incomplete += t.incomplete;
        total.wrongValue += t.wrongValue, total.falseSuccess += t.falseSuccess;
        total.silentFailure += t.silentFailure, total.hung += t.hung, total.crashed += t.crashed;
    }
    return true;
}

// The relay phase ---------------------------------------------------------------------------

// Copies requests from the command's line to the slave's, and replies back,
// holding every Nth reply back for holdMs.
class Relay {
public:
    Relay(int cliFd, int slaveFd, int every, int holdMs)
        : cli_(cliFd), slave_(slaveFd), every_(every), holdMs_(holdMs), thread_([this] { run(); }) {}
    ~Relay() {
        stop_ = true;
        thread_.join();
    }
    int held() const { return held_; }

private:
    using Clock = std::chrono::steady_clock;
    void run() {
        QByteArray pending;  // a reply being collected
        std::deque<std::pair<Clock::time_point, QByteArray>> out;
        Clock::time_point lastRx{};
        while (!stop_) {
            pollfd fds[2] = {{cli_, POLLIN, 0}, {slave_, POLLIN, 0}};
            ::poll(fds, 2, 2);
            char buf[512];
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(cli_, buf, sizeof buf);
                if (n > 0 && ::write(slave_, buf, size_t(n)) < 0) return;
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(slave_, buf, sizeof buf);
                if (n > 0) {
                    pending.append(buf, int(n));
                    lastRx = Clock::now();
                }
            }
            // A reply is whole after 5 ms of silence.
            if (!pending.isEmpty() && Clock::now() - lastRx > std::chrono::milliseconds(5)) {
                const bool hold = every_ > 0 && ++replies_ % every_ == 0;
                if (hold) ++held_;
                out.emplace_back(Clock::now() + std::chrono::milliseconds(hold ? holdMs_ : 0), pending);
                pending.clear();
            }
            while (!out.empty() && out.front().first <= Clock::now()) {
                if (::write(cli_, out.front().second.constData(), size_t(out.front().second.size())) < 0) return;
                out.pop_front();
            }
        }
    }
    int cli_, slave_, every_, holdMs_;
    int replies_ = 0;
    std::atomic<int> held_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool relaySoak(int runs, int every, int holdMs, Tally& t) {
    PtyPair cliSide, slaveSide;
    if (!cliSide.isOpen() || !slaveSide.isOpen()) {
        std::fprintf(stderr, "no pseudo terminals\n");
        return false;
    }
    LibmodbusSlave slave(slaveSide.slavePath(), 1, {}, [](modbus_mapping_t* m) {
        for (int i = 0; i < m->nb_bits; ++i) m->tab_bits[i] = (i % 3) == 0;
        for (int i = 0; i < m->nb_input_bits; ++i) m->tab_input_bits[i] = (i % 2) == 0;
        for (int i = 0; i < m->nb_registers; ++i) m->tab_registers[i] = uint16_t(1000 + 7 * i);
        for (int i = 0; i < m->nb_input_registers; ++i) m->tab_input_registers[i] = uint16_t(2000 + 11 * i);
    });
    if (!slave.error().isEmpty()) {
        std::fprintf(stderr, "libmodbus: %s\n", qPrintable(slave.error()));
        return false;
    }
    const QStringList args = QStringList{"--serial", cliSide.slavePath(), "--model", "13", "--sensors", "V,V,-,-"} +
                             kTiming + QStringList{"io", "--json"};
    QHash<QString, QJsonValue> truth;
    {
        Relay clean(cliSide.masterFd(), slaveSide.masterFd(), 0, 0);
        const CliResult good = runCli(args);
        if (good.exitCode != 0) {
            std::fprintf(stderr, "the clean io read failed: %s\n", qPrintable(good.err));
            return false;
        }
        truth = flattenIo(good.json);
    }
    Relay relay(cliSide.masterFd(), slaveSide.masterFd(), every, holdMs);
    for (int i = 0; i < runs; ++i) {
        const CliResult r = runCli(args);
        judge(r, flattenIo(r.json), truth, t);
    }
    std::printf("(the relay held back %d replies by %d ms)\n", relay.held(), holdMs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fault soak of kvtio-cli's reads"));
    p.addHelpOption();
    p.addOption({"runs", "Reads against kvtio-sim.", "n", "200"});
    p.addOption({"relay-runs", "IO reads over the relay to libmodbus.", "n", "200"});
    p.addOption({"every", "Every Nth request (sim) or reply (relay) is faulty.", "n", "7"});
    p.addOption({"hold-ms", "How long the relay holds a reply back.", "ms", "250"});
    p.process(app);
    const int every = std::max(1, p.value("every").toInt());
    QElapsedTimer clock;
    clock.start();

    Tally sim;
    if (p.value("runs").toInt() > 0 && !simSoak(p.value("runs").toInt(), every, sim)) return 2;
    sim.print("kvtio-sim, all fault kinds");
    Tally relay;
    if (p.value("relay-runs").toInt() > 0 &&
        !relaySoak(p.value("relay-runs").toInt(), every, p.value("hold-ms").toInt(), relay))
        return 2;
    relay.print("libmodbus behind a delaying relay");
    std::printf("%.1f s\n", clock.elapsed() / 1000.0);
    return sim.clean() && relay.clean() ? 0 : 1;
}
