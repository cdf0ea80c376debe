// Fault soak of kvtio-cli's reads. Every run must either show only what the
// module holds and exit 0 with everything read, or exit 1 saying why; a run
// that shows a value the module does not hold, exits 0 with something unread,
// exits otherwise or hangs is counted as a failure.
//
//   bench_soak [--runs 200] [--relay-runs 200] [--every 7] [--hold-ms 250]
//              [--sim-io-runs 50] [--follow-runs 100] [--follow-every 3] [--follow-hold-ms 450]
//              [--cli PATH] [--log FILE]
//
// The simulator phase: `read` of a model 11 module against kvtio-sim, the runs shared out
// over its faults (late, split, joined, corrupt and missing replies over the
// pty, dropped connections over TCP, replies held back with the later ones
// following in turn), every fault set on every Nth request; then `io` of a
// model 13 module against kvtio-sim holding every --follow-every th reply.
// The relay phase: `io` of a model 13 module against a libmodbus RTU slave behind a
// relay that holds back every Nth reply past the command's time-out, then
// behind a relay that holds back every Nth reply and lets the later replies
// follow in turn (each later request gets the previous request's reply until
// no request has come for the hold time).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <string>

#include "HoldRelay.h"
#include "LibmodbusSlave.h"
#include "PtyPair.h"
#include "SimProcess.h"

using namespace kvtio::test;

namespace {

// Default path to the client built alongside this benchmark; main replaces it when --cli is given.
QString kCli = QStringLiteral(KVTIO_BIN_DIR "/kvtio-cli");
// Appended to every client invocation after the link and model arguments, so each read in every
// phase uses the same timing options.
QStringList kTiming = {"--interval-ms", "30", "--delay-ms", "0"};
FILE* gLog = nullptr;  // --log: every run's arguments, exit status and traffic

// Outcome of one client run. exitCode stays -1 when the run hung or ended other than by a normal
// exit. json is an empty object when stdout was not a JSON object.
struct CliResult {
    int exitCode = -1;
    bool finished = false;
    QJsonObject json;
    QString err;
};

// Runs the client synchronously with a two-minute limit. A run still going after that is killed
// and returned with finished false and no output read, which judge counts as a hang. Otherwise
// stdout is parsed as JSON and stderr is kept for judge's reason check.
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
    // A crash or kill gives -1, which judge counts as a crash because it is neither 0 nor 1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QByteArray out = p.readAllStandardOutput();
    r.json = QJsonDocument::fromJson(out).object();
    r.err = QString::fromUtf8(p.readAllStandardError());
    // The log entry holds the arguments, exit code, raw stdout and stderr of each finished run; a
    // hung run returns above and is not logged.
    if (gLog) {
        std::fprintf(gLog, "=== %s\nexit %d\n%s%s\n", qPrintable(args.join(QLatin1Char(' '))), r.exitCode,
                     out.constData(), qPrintable(r.err));
        std::fflush(gLog);
    }
    return r;
}

// Per-set counters. runs splits into exit 0 (complete) and exit 1 (incomplete) for finished runs,
// and the failure counters overlap these. wrongValue counts wrong values rather than runs, so one
// run can add several.
struct Tally {
    int runs = 0, complete = 0, incomplete = 0, wrongValue = 0, falseSuccess = 0, silentFailure = 0, hung = 0,
        crashed = 0;
    // Prints one table row; its field widths match the columns that header prints.
    void print(const char* what) const {
        std::printf("| %-38s | %4d | %6d | %6d | %17d | %21d | %21d | %4d | %5d |\n", what, runs, complete,
                    incomplete, wrongValue, falseSuccess, silentFailure, hung, crashed);
        std::fflush(stdout);
    }
    static void header() {
        std::printf("| %-38s | %4s | %6s | %6s | %17s | %21s | %21s | %4s | %5s |\n", "set", "runs", "exit 0",
                    "exit 1", "wrong value shown", "exit 0 but incomplete", "exit 1 without reason", "hang",
                    "crash");
        // Separator row: the 40 dashes span the 38-character set column plus its two padding
        // spaces.
        std::printf(
            "|%s|------|--------|--------|-------------------|-----------------------|-----------------------"
            "|"
            "------|-------|\n",
            std::string(40, '-').c_str());
    }
    // Sums another set's counters into this one, giving the all-sets row of the simulator phase.
    void add(const Tally& o) {
        runs += o.runs, complete += o.complete, incomplete += o.incomplete, wrongValue += o.wrongValue;
        falseSuccess += o.falseSuccess, silentFailure += o.silentFailure, hung += o.hung,
            crashed += o.crashed;
    }
    // A tally is clean when no failure counter moved; exit 1 runs that give a reason and exit 0
    // runs that show everything do not count against it.
    bool clean() const { return wrongValue + falseSuccess + silentFailure + hung + crashed == 0; }
};

// Every shown value must be the module's own; exit 0 only with everything shown.
// shown/truth: flat maps "key" -> value ("" or null: not shown).
void judge(const CliResult& r, const QHash<QString, QJsonValue>& shown,
           const QHash<QString, QJsonValue>& truth, Tally& t) {
    // Every call counts one run. A hang or crash ends the judgement early, so the values of such a
    // run are never compared.
    ++t.runs;
    if (!r.finished) {
        ++t.hung;
        return;
    }
    // Any exit other than 0 or 1, including the -1 of an abnormal end, counts as a crash.
    if (r.exitCode != 0 && r.exitCode != 1) {
        ++t.crashed;
        return;
    }
    // Turns false as soon as one value the module holds is shown blank.
    bool complete = true;
    for (auto it = truth.begin(); it != truth.end(); ++it) {
        // Keys the module itself leaves blank are not required, so they count neither as missing
        // nor as wrong.
        if (it.value().isNull() || (it.value().isString() && it.value().toString().isEmpty())) continue;
        // A key missing from shown yields an undefined value, which is treated like a blank one.
        const QJsonValue v = shown.value(it.key());
        const bool blank = v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty());
        if (blank) {
            complete = false;
            continue;
        }
        // A non-blank value must equal the module's exactly. Only keys present in truth are
        // compared, so extra keys in the output are not judged.
        if (v != it.value()) {
            ++t.wrongValue;
            std::fprintf(stderr, "wrong value %s: %s (module: %s)\n", qPrintable(it.key()),
                         qPrintable(v.toVariant().toString()), qPrintable(it.value().toVariant().toString()));
        }
    }
    // Exit 0 with any blank counts as a false success. Exit 1 must carry the client's name prefix
    // on stderr, or it counts as a failure without a reason.
    if (r.exitCode == 0) {
        ++t.complete;
        if (!complete) ++t.falseSuccess;
    } else {
        ++t.incomplete;
        if (!r.err.contains(QLatin1String("kvtio-cli: "))) ++t.silentFailure;
    }
}

// Keys each entry of each row's values as "row/index" and adds every label but the clock; the
// third value of a row named x becomes key "x/2". A value equal to portThen is replaced by
// portNow, because each simulator listens on a port the system picks. The reference read's copy of
// the clean simulator's port thus becomes the port of the simulator under test. Runs pass an empty
// portThen and are left as shown.
QHash<QString, QJsonValue> flattenRead(const QJsonObject& j, const QString& portNow,
                                       const QString& portThen) {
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
        if (k != QLatin1String("clock")) m.insert(k, labels.value(k));  // the clock runs
    return m;
}

// Flattens an io reply: each key of the di and do objects maps to its value, and each analog
// channel maps to its text field only.
QHash<QString, QJsonValue> flattenIo(const QJsonObject& io) {
    QHash<QString, QJsonValue> m;
    for (const char* group : {"di", "do"}) {
        const QJsonObject g = io.value(QLatin1String(group)).toObject();
        for (const QString& k : g.keys()) m.insert(k, g.value(k));
    }
    const QJsonObject analog = io.value(QStringLiteral("analog")).toObject();
    for (const QString& k : analog.keys())
        m.insert(k, analog.value(k).toObject().value(QStringLiteral("text")));
    return m;
}

// The simulator phase ---------------------------------------------------------------------------

struct FaultSet {
    const char* name;
    QStringList args;
    // When true, the runs go over TCP to the simulator's port instead of over its pty.
    bool tcp;
};

// Reads a clean simulator once for the reference values. Then, for each fault set, it starts a
// simulator with the same base options plus that fault and runs that set's share of the reads
// against it. Returns false, which aborts the soak, only when a simulator cannot start or the
// clean read fails.
bool simSoak(int runs, int every, int followHoldMs, Tally& total) {
    // The same options go to the clean simulator and to every faulty one, so the simulators differ
    // only by their fault arguments.
    const QStringList base = {"--model", "11",    "--frozen", "--turnaround-ms",
                              "1",       "--pty", "--tcp",    "127.0.0.1:0"};
    // The clean simulator stays up for the whole loop, because its TCP port is needed to rewrite
    // the reference for each set.
    SimProcess clean;
    if (!clean.start(base)) {
        std::fprintf(stderr, "kvtio-sim: %s\n", qPrintable(clean.error()));
        return false;
    }
    const CliResult good = runCli(QStringList{"--serial", clean.ptyPath(), "--model", "11"} + kTiming +
                                  QStringList{"read", "--json"});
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
        {"held, later replies following in turn",
         {"--fault-hold", n, "--hold-ms", QString::number(followHoldMs)},
         false},
    };
    for (int s = 0; s < sets.size(); ++s) {
        const FaultSet& f = sets[s];
        SimProcess sim;
        if (!sim.start(base + f.args)) {
            std::fprintf(stderr, "kvtio-sim: %s\n", qPrintable(sim.error()));
            return false;
        }
        const QString port = QString::number(sim.tcpPort());
        // The reference is rebuilt for each set, because each simulator has its own port.
        QHash<QString, QJsonValue> truth = flattenRead(good.json, port, cleanPort);
        Tally t;
        // Runs are shared out evenly, and the first runs % sets sets take one extra. 200 runs over
        // 7 sets gives 28 each with 4 left over, so the first four sets get 29 and the last three
        // get 28.
        const int count = runs / int(sets.size()) + (s < runs % int(sets.size()) ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            // The TCP fault set connects over loopback to this simulator's port; the others use
            // its pty.
            const QStringList link = f.tcp ? QStringList{"--tcp", QStringLiteral("127.0.0.1:%1").arg(port)}
                                           : QStringList{"--serial", sim.ptyPath()};
            const CliResult r =
                runCli(link + QStringList{"--model", "11"} + kTiming + QStringList{"read", "--json"});
            // The run's own read is flattened without any port rewriting.
            judge(r, flattenRead(r.json, port, QString()), truth, t);
        }
        // One row per fault set; main prints their sum afterwards.
        t.print(f.name);
        total.add(t);
    }
    return true;
}

// The relay phase ---------------------------------------------------------------------------

// `io` of a model 13 module with two current transducers against kvtio-sim
// holding every Nth reply back, the later replies following in turn: a held
// reply outlives the run that asked for it, so the next run starts out of step.
bool simIoSoak(int runs, int every, int holdMs, Tally& t) {
    // The same options start the clean simulator and the faulty one; the faulty one adds only the
    // hold fault.
    const QStringList base = {"--model",         "13", "--sensors", "A,A,-,-", "--frozen",
                              "--turnaround-ms", "1",  "--pty"};
    const QStringList cli =
        QStringList{"--model", "13", "--sensors", "A,A,-,-"} + kTiming + QStringList{"io", "--json"};
    QHash<QString, QJsonValue> truth;
    {
        // Lives only in this block, so it is destroyed before the faulty simulator is started.
        SimProcess clean;
        if (!clean.start(base)) {
            std::fprintf(stderr, "kvtio-sim: %s\n", qPrintable(clean.error()));
            return false;
        }
        const CliResult good = runCli(QStringList{"--serial", clean.ptyPath()} + cli);
        if (good.exitCode != 0) {
            std::fprintf(stderr, "the clean io read failed: %s\n", qPrintable(good.err));
            return false;
        }
        truth = flattenIo(good.json);
    }
    // A single simulator serves every run, so a reply held past one run's end is still pending
    // when the next run begins.
    SimProcess sim;
    if (!sim.start(base + QStringList{"--fault-hold", QString::number(every), "--hold-ms",
                                      QString::number(holdMs)})) {
        std::fprintf(stderr, "kvtio-sim: %s\n", qPrintable(sim.error()));
        return false;
    }
    for (int i = 0; i < runs; ++i) {
        const CliResult r = runCli(QStringList{"--serial", sim.ptyPath()} + cli);
        judge(r, flattenIo(r.json), truth, t);
    }
    return true;
}

// Runs the io command through a HoldRelay between two pty pairs. The client opens cliSide's slave
// end, a libmodbus RTU slave opens slaveSide's, and the relay stands between the two master
// descriptors. A relay built with zeros gives the reference read, and a second one built with
// every and holdMs serves all the runs.
bool relaySoak(int runs, int every, int holdMs, HoldRelay::Mode mode, const QString& sensors, Tally& t) {
    PtyPair cliSide, slaveSide;
    if (!cliSide.isOpen() || !slaveSide.isOpen()) {
        std::fprintf(stderr, "no pseudo terminals\n");
        return false;
    }
    // The slave's tables get fixed patterns, so every channel has a known value. Coils are true at
    // every third address and discrete inputs at every even one. Holding register i holds 1000 +
    // 7i (register 3 holds 1021), and input register i holds 2000 + 11i (register 3 holds 2033).
    LibmodbusSlave slave(slaveSide.slavePath(), 1, {}, [](modbus_mapping_t* m) {
        for (int i = 0; i < m->nb_bits; ++i) m->tab_bits[i] = (i % 3) == 0;
        for (int i = 0; i < m->nb_input_bits; ++i) m->tab_input_bits[i] = (i % 2) == 0;
        for (int i = 0; i < m->nb_registers; ++i) m->tab_registers[i] = uint16_t(1000 + 7 * i);
        for (int i = 0; i < m->nb_input_registers; ++i) m->tab_input_registers[i] = uint16_t(2000 + 11 * i);
    });
    // A non-empty error means the slave could not be set up, and the phase aborts.
    if (!slave.error().isEmpty()) {
        std::fprintf(stderr, "libmodbus: %s\n", qPrintable(slave.error()));
        return false;
    }
    const QStringList args =
        QStringList{"--serial", cliSide.slavePath(), "--model", "13", "--sensors", sensors} + kTiming +
        QStringList{"io", "--json"};
    QHash<QString, QJsonValue> truth;
    {
        // Built with 0 and 0 in place of every and holdMs. It is destroyed at the end of this
        // block, before the relay under test is built on the same two descriptors.
        HoldRelay clean(cliSide.masterFd(), slaveSide.masterFd(), 0, 0, mode);
        const CliResult good = runCli(args);
        if (good.exitCode != 0) {
            std::fprintf(stderr, "the clean io read failed: %s\n", qPrintable(good.err));
            return false;
        }
        truth = flattenIo(good.json);
    }
    // This relay stays up for all runs, so a held reply can cross from one run into the next.
    HoldRelay relay(cliSide.masterFd(), slaveSide.masterFd(), every, holdMs, mode);
    for (int i = 0; i < runs; ++i) {
        const CliResult r = runCli(args);
        judge(r, flattenIo(r.json), truth, t);
    }
    // The relay's counters are read after the runs and printed to stderr, apart from the table.
    std::fprintf(stderr,
                 "(the relay held back %d replies by %d ms; %d requests got an earlier one's reply)\n",
                 relay.held(), holdMs, relay.outOfStep());
    return true;
}

}  // namespace

// Runs the phases in order. A phase with a run count of 0 is skipped but still gets its table row.
// Exits 2 when a phase cannot be set up, 1 when any tally is not clean, and 0 otherwise.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fault soak of kvtio-cli's reads"));
    p.addHelpOption();
    p.addOption({"runs", "Reads against kvtio-sim.", "n", "200"});
    p.addOption({"relay-runs", "IO reads over the relay to libmodbus that holds replies past the time-out.",
                 "n", "200"});
    p.addOption({"every", "Every Nth request (sim) or reply (relay) is faulty.", "n", "7"});
    p.addOption({"hold-ms", "How long the relay holds a reply back.", "ms", "250"});
    p.addOption({"sim-io-runs",
                 "IO reads against kvtio-sim holding every --follow-every th reply, the later "
                 "replies following in turn.",
                 "n", "50"});
    p.addOption(
        {"follow-runs", "IO reads over the relay that lets the later replies follow in turn.", "n", "100"});
    p.addOption({"follow-every", "That relay holds back every Nth reply.", "n", "3"});
    p.addOption({"follow-hold-ms",
                 "How long no request may come before a held reply goes out by itself (that relay, and the "
                 "simulator's held-reply fault).",
                 "ms", "450"});
    p.addOption({"cli", "The kvtio-cli to soak (default: the one of this build).", "path"});
    p.addOption({"log", "Write every run's output and traffic (-v) to this file.", "file"});
    p.process(app);
    if (p.isSet("cli")) kCli = p.value("cli");
    if (p.isSet("log")) {
        gLog = std::fopen(qPrintable(p.value("log")), "w");
        // With a log, -v is added to every client run so its traffic reaches stderr and thus the
        // log file.
        kTiming << QStringLiteral("-v");
    }
    // A non-numeric or non-positive --every becomes 1, a fault on every request; --follow-every is
    // clamped the same way below.
    const int every = std::max(1, p.value("every").toInt());
    // One hold time serves both the simulator's held-reply fault and the follow-in-turn relay.
    const int followHoldMs = p.value("follow-hold-ms").toInt();
    QElapsedTimer clock;
    clock.start();
    // The first output line names the client under test.
    std::printf("%s\n", qPrintable(kCli));
    Tally::header();

    Tally sim;
    if (p.value("runs").toInt() > 0 && !simSoak(p.value("runs").toInt(), every, followHoldMs, sim)) return 2;
    // Printed even when the phase was skipped, as a row of zeros.
    sim.print("kvtio-sim, all fault kinds");
    Tally simIo;
    if (p.value("sim-io-runs").toInt() > 0 &&
        !simIoSoak(p.value("sim-io-runs").toInt(), std::max(1, p.value("follow-every").toInt()), followHoldMs,
                   simIo))
        return 2;
    simIo.print("kvtio-sim io, held + follow in turn");
    Tally relay;
    // The past-time-out relay reads a module with voltage inputs. The follow-in-turn relay below
    // uses current inputs, as the simulator's io phase does.
    if (p.value("relay-runs").toInt() > 0 &&
        !relaySoak(p.value("relay-runs").toInt(), every, p.value("hold-ms").toInt(), HoldRelay::PastTimeOut,
                   QStringLiteral("V,V,-,-"), relay))
        return 2;
    relay.print("libmodbus, relay: held past time-out");
    Tally follow;
    if (p.value("follow-runs").toInt() > 0 &&
        !relaySoak(p.value("follow-runs").toInt(), std::max(1, p.value("follow-every").toInt()), followHoldMs,
                   HoldRelay::FollowInTurn, QStringLiteral("A,A,-,-"), follow))
        return 2;
    follow.print("libmodbus, relay: held, follow in turn");
    std::printf("%.1f s\n", clock.elapsed() / 1000.0);
    return sim.clean() && simIo.clean() && relay.clean() && follow.clean() ? 0 : 1;
}
