// kvtio-cli restore over many kvtio-sim modules on 127.0.0.1, one module at a
// time (--jobs 1) and many at once (--jobs 16, or the list given), in the same
// run; then the memory of a job over a long list of modules.
//
//   bench_jobs [--modules 100] [--jobs 1,16] [--list 1000] [--turnaround-ms 5]
//
// Before each restore every module is given another gateway, so that each
// restore writes one row on every module and reads it back. Printed per
// --jobs value: wall time, the speed-up over the first value, kvtio-cli's
// peak resident memory, and where a module's time goes (the median and the
// slowest duration from the job report). Then the peak memory of an
// inventory over --list targets: the modules, then closed ports on 127.0.0.1
// below the ephemeral range (each refused at once) up to the count.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kBin = QStringLiteral(KVTIO_BIN_DIR);

struct Sim {
    QProcess proc;
    quint16 port = 0;
};

bool startSim(Sim& s, int turnaroundMs) {
    s.proc.setProgram(kBin + QStringLiteral("/kvtio-sim"));
    s.proc.setArguments({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms",
                         QString::number(turnaroundMs)});
    s.proc.start();
    if (!s.proc.waitForStarted(5000)) return false;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains("ready") && t.elapsed() < 10000) {
        s.proc.waitForReadyRead(200);
        out += s.proc.readAllStandardOutput();
    }
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("tcp ")) s.port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return s.port != 0 && out.contains("ready");
}

struct Run {
    int exitCode = -1;
    double seconds = 0;
    long peakKb = 0;
    QByteArray err;
};

// kvtio-cli run as a child of this process alone, so that its resource use
// can be taken when it is reaped.
Run runCli(const QStringList& args) {
    Run r;
    QElapsedTimer t;
    t.start();
    int errPipe[2];
    if (pipe(errPipe) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(errPipe[1], 2);
        const int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        ::close(errPipe[0]);
        std::vector<QByteArray> store;
        std::vector<char*> argv;
        store.push_back((kBin + QStringLiteral("/kvtio-cli")).toLocal8Bit());
        for (const QString& a : args) store.push_back(a.toLocal8Bit());
        for (QByteArray& s : store) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(errPipe[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0) r.err.append(buf, int(n));
    ::close(errPipe[0]);
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    r.seconds = t.elapsed() / 1000.0;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKb = use.ru_maxrss;
    return r;
}

bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(text.toUtf8());
    return true;
}

QList<double> durations(const QString& report) {
    QFile f(report);
    QList<double> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const auto& m : QJsonDocument::fromJson(f.readAll()).object()[QStringLiteral("modules")].toArray())
        out << m.toObject()[QStringLiteral("duration-ms")].toDouble();
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("kvtio-cli restore over many kvtio-sim modules"));
    p.addHelpOption();
    p.addOption({QStringLiteral("modules"), QStringLiteral("simulators"), QStringLiteral("N"), QStringLiteral("100")});
    p.addOption({QStringLiteral("jobs"), QStringLiteral("--jobs values"), QStringLiteral("LIST"), QStringLiteral("1,16")});
    p.addOption({QStringLiteral("list"), QStringLiteral("targets of the memory run"), QStringLiteral("N"), QStringLiteral("1000")});
    p.addOption({QStringLiteral("turnaround-ms"), QStringLiteral("the simulators' turnaround"), QStringLiteral("N"),
                 QStringLiteral("5")});
    p.process(app);
    const int modules = p.value(QStringLiteral("modules")).toInt();
    const int listSize = p.value(QStringLiteral("list")).toInt();
    const int turnaround = p.value(QStringLiteral("turnaround-ms")).toInt();
    QList<int> jobs;
    for (const QString& j : p.value(QStringLiteral("jobs")).split(QLatin1Char(','))) jobs << j.toInt();

    std::vector<std::unique_ptr<Sim>> sims;
    for (int k = 0; k < modules; ++k) {
        sims.push_back(std::make_unique<Sim>());
        if (!startSim(*sims.back(), turnaround)) {
            std::fprintf(stderr, "kvtio-sim %d did not start\n", k);
            return 1;
        }
    }
    QTemporaryDir dir;
    QString hosts;
    for (const auto& s : sims) hosts += QStringLiteral("127.0.0.1:%1 1 13\n").arg(s->port);
    const QString hostsFile = dir.filePath(QStringLiteral("hosts"));
    writeText(hostsFile, hosts);
    const QString file = dir.filePath(QStringLiteral("site.json"));
    const QStringList first = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sims[0]->port), "--model", "13"};
    runCli(QStringList(first) << "write" << "wan-gateway=10.7.7.7");
    if (runCli(QStringList(first) << "save" << file).exitCode != 0) {
        std::fprintf(stderr, "the configuration was not saved\n");
        return 1;
    }

    std::printf("restore of one row onto %d kvtio-sim modules over TCP on 127.0.0.1 (turnaround %d ms)\n", modules,
                turnaround);
    std::printf("  jobs   wall s   speed-up   peak MB   module median ms   slowest ms   exit\n");
    double base = 0;
    for (int j : jobs) {
        // Every module differs from the file in its gateway again.
        runCli({"--hosts", hostsFile, "--jobs", "16", "write", "wan-gateway=10.1.1.1"});
        const QString report = dir.filePath(QStringLiteral("run-%1.json").arg(j));
        const Run r = runCli({"--hosts", hostsFile, "--jobs", QString::number(j), "--report", report, "restore", file});
        if (base == 0) base = r.seconds;
        const QList<double> d = durations(report);
        std::printf("  %4d   %6.2f   %8.1fx   %7.1f   %16.0f   %10.0f   %4d\n", j, r.seconds, base / r.seconds,
                    r.peakKb / 1024.0, d.isEmpty() ? 0.0 : d[d.size() / 2], d.isEmpty() ? 0.0 : d.last(), r.exitCode);
        if (r.exitCode != 0) std::fprintf(stderr, "%s\n", r.err.constData());
    }

    // A long list: the modules, then ports nobody listens on.
    QString longList = hosts;
    // Ports below the ephemeral range that nothing here listens on.
    for (int k = modules; k < listSize; ++k) longList += QStringLiteral("127.0.0.1:%1 1 13\n").arg(20000 + k);
    const QString longFile = dir.filePath(QStringLiteral("long"));
    writeText(longFile, longList);
    const QString report = dir.filePath(QStringLiteral("long.json"));
    const Run r = runCli({"--hosts", longFile, "--jobs", "16", "--report", report, "inventory"});
    std::printf("inventory over %d targets (%d modules, the rest closed ports), --jobs 16: %.2f s, peak %.1f MB, exit %d\n",
                listSize, modules, r.seconds, r.peakKb / 1024.0, r.exitCode);
    for (auto& s : sims) {
        s->proc.terminate();
        s->proc.waitForFinished(3000);
    }
    return 0;
}
