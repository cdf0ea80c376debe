// 1 MiB over loopback by TFTP: the upgrade server's TFTP component against
// tftpd-hpa (in.tftpd), in the same run, fetched by curl with block sizes 512
// and 1468 (curl offers no window), and by atftp with a window of 8 where it
// offers one. Prints the median and the best wall time of each client run
// (process start to exit) and the ratio ours / tftpd-hpa.
//
//   bench_tftp [--runs 15] [--size 1048576]
//
// tftpd-hpa runs as "in.tftpd -L -a 127.0.0.1:PORT -s DIR" (its chroot needs
// root). Every fetched file is checked against the original.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "upgrade/FwUpSvr.h"

using namespace kvtio;

namespace {

// Grants every read from 127.0.0.1: the file, whole.
class GrantAll : public IObserver_FwUp {
public:
    // Keeps only the path; the file is opened anew for each read request.
    explicit GrantAll(QString path) : path_(std::move(path)) {}
    void HandleBootpPkt(const TBootpPacket&, const TFwUpBinding&) override {}
    // Counts transfers the server reports as failed; main prints the count at the end.
    void HandleTftpTransferComplete(bool ok, const TFwUpPeer&) override { failures += ok ? 0 : 1; }
    void HandleReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) override {
        if (peer.Ip != QLatin1String("127.0.0.1")) return;
        auto f = std::make_unique<QFile>(path_);
        if (!f->open(QIODevice::ReadOnly)) return;
        stream = std::move(f);
        grant = true;
    }
    void HandleTftpUdpRead(const QByteArray&, const TFwUpBinding&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&, int) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&, int) override { return false; }
    QString GetDevIp() const override { return QStringLiteral("127.0.0.1"); }
    bool GetbEnable() const override { return true; }
    void SetbEnable(bool) override {}
    int failures = 0;

private:
    QString path_;
};

// Gets a free UDP port on loopback by binding port 0. The socket closes on return, leaving the
// port free for the caller to bind.
quint16 freePort() {
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

// Wall time of one client run in milliseconds; -1 when it failed. The event
// loop runs meanwhile, idle between events like a window's (our server grants
// on this thread).
double runOnce(const QString& program, const QStringList& args) {
    // Output is discarded, because only the exit code and the time are used.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QEventLoop loop;
    // Either signal ends the wait, so a client that fails to start does not leave the loop running
    // forever.
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // When start fails at once the process is already not running, and the loop is skipped.
    if (p.state() != QProcess::NotRunning) loop.exec();
    // Time runs from just before start to the loop's exit, so process start-up is included.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(1000);
    // A crash or a non-zero exit makes the run -1 whatever its time was.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

// SHA-256 of the whole file, or an empty array when the file cannot be opened.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct Stats {
    double median = -1, best = -1;
    bool ok = true;
};

// Sorts the successful times. median takes element size/2, the upper middle for even counts: 15
// runs gives index 7 and 4 runs gives index 2. best takes the smallest. With no successful runs
// both stay -1, and ok is passed through unchanged.
Stats summarize(std::vector<double> t, bool ok) {
    Stats s;
    s.ok = ok;
    if (t.empty()) return s;
    std::sort(t.begin(), t.end());
    s.median = t[t.size() / 2];
    s.best = t.front();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("TFTP over loopback: the upgrade server against tftpd-hpa"));
    cli.addHelpOption();
    cli.addOption({QStringLiteral("runs"), QStringLiteral("runs per case"), QStringLiteral("N"), QStringLiteral("15")});
    cli.addOption({QStringLiteral("size"), QStringLiteral("file size in bytes"), QStringLiteral("BYTES"),
                   QStringLiteral("1048576")});
    cli.process(app);
    // Both values are clamped to at least 1.
    const int runs = qMax(1, cli.value(QStringLiteral("runs")).toInt());
    const qint64 size = qMax<qint64>(1, cli.value(QStringLiteral("size")).toLongLong());

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString atftp = QStandardPaths::findExecutable(QStringLiteral("atftp"));
    QString tftpd = QStandardPaths::findExecutable(QStringLiteral("in.tftpd"));
    // Falls back to /usr/sbin and /sbin when in.tftpd is not on PATH.
    if (tftpd.isEmpty()) tftpd = QStandardPaths::findExecutable(QStringLiteral("in.tftpd"), {"/usr/sbin", "/sbin"});
    // atftp is optional, and its cases are added only when it is found.
    if (curl.isEmpty() || tftpd.isEmpty()) {
        std::fprintf(stderr, "bench_tftp needs curl and tftpd-hpa (in.tftpd)\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString served = dir.filePath(QStringLiteral("root"));
    QDir().mkpath(served);
    const QString file = served + QStringLiteral("/fw.bin");
    {
        QByteArray data(size, Qt::Uninitialized);
        // A fixed seed gives the same file content on every run of the benchmark.
        QRandomGenerator g(1);
        // Each byte is the low 8 bits of one 32-bit draw.
        for (qint64 i = 0; i < size; ++i) data[i] = char(g.generate() & 0xFF);
        QFile f(file);
        // An open failure or a short write ends the benchmark with 2.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != size) return 2;
    }
    const QByteArray want = fileHash(file);
    const QString out = dir.filePath(QStringLiteral("out.bin"));

    // Ours.
    TFwUpPorts ports{freePort(), freePort(), freePort(), freePort(), freePort()};
    // The server gets five ports from freePort; the clients below use only ports.Tftp.
    auto svr = std::make_shared<TFwUpSvr>(ports);
    svr->setAddressSource([] { return QStringList{QStringLiteral("127.0.0.1")}; });
    GrantAll grant(file);
    svr->RegisterObserver(&grant);
    if (!svr->StartServer()) {
        std::fprintf(stderr, "cannot start the upgrade server on 127.0.0.1\n");
        return 1;
    }
    // tftpd-hpa.
    const quint16 hpaPort = freePort();
    QProcess hpa;
    hpa.setProcessChannelMode(QProcess::ForwardedChannels);
    // in.tftpd gets its own free port and serves the directory that holds the file.
    hpa.start(tftpd, {"-L", "-a", QStringLiteral("127.0.0.1:%1").arg(hpaPort), "-s", served});
    if (!hpa.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start in.tftpd\n");
        return 1;
    }
    QThread::msleep(300);  // it binds right after starting; a first fetch below checks that it answers

    struct Case {
        const char* name;
        QString program;
        std::function<QStringList(quint16)> args;
    };
    // Each case builds its client arguments for a given port. The lambdas capture out by
    // reference, so every run writes the same output file.
    std::vector<Case> cases = {
        {"curl blksize 512", curl,
         [&](quint16 p) {
             return QStringList{"-s", "-o", out, "--tftp-blksize", "512",
                                QStringLiteral("tftp://127.0.0.1:%1/fw.bin").arg(p)};
         }},
        {"curl blksize 1468", curl,
         [&](quint16 p) {
             return QStringList{"-s", "-o", out, "--tftp-blksize", "1468",
                                QStringLiteral("tftp://127.0.0.1:%1/fw.bin").arg(p)};
         }},
    };
    if (!atftp.isEmpty()) {
        cases.push_back({"atftp blksize 512", atftp, [&](quint16 p) {
                             return QStringList{"--option", "blksize 512", "-g", "-r", "fw.bin", "-l", out,
                                                "127.0.0.1", QString::number(p)};
                         }});
        cases.push_back({"atftp blksize 1468 windowsize 8", atftp, [&](quint16 p) {
                             return QStringList{"--option", "blksize 1468", "--option", "windowsize 8", "-g", "-r",
                                                "fw.bin", "-l", out, "127.0.0.1", QString::number(p)};
                         }});
    }

    std::printf("%lld bytes over loopback, %d runs per case; wall time of the client in ms\n", (long long)size,
                runs);
    std::printf("%-34s %12s %12s %14s %14s %8s\n", "case", "ours median", "ours best", "hpa median", "hpa best",
                "ratio");
    bool allOk = true;
    for (const Case& c : cases) {
        // checked(port) yields one run against that server. The output file is removed first, so a
        // file left by an earlier run cannot pass the hash check. A run that exits 0 with content
        // differing from the source counts as failed (-1).
        auto checked = [&](quint16 port) {
            return [&, port] {
                QFile::remove(out);
                const double ms = runOnce(c.program, c.args(port));
                if (ms >= 0 && fileHash(out) != want) return -1.0;
                return ms;
            };
        };
        // Warm up both (page cache, first-run costs).
        checked(ports.Tftp)();
        checked(hpaPort)();
        // Alternate the two servers so that both meet the same load of the machine.
        std::vector<double> a, b;
        bool okA = true, okB = true;
        for (int i = 0; i < runs; ++i) {
            const double x = checked(ports.Tftp)();
            const double y = checked(hpaPort)();
            // Failed runs are left out of the times but mark that server's case as not ok.
            if (x < 0) okA = false; else a.push_back(x);
            if (y < 0) okB = false; else b.push_back(y);
        }
        const Stats ours = summarize(a, okA);
        const Stats theirs = summarize(b, okB);
        allOk = allOk && ours.ok && theirs.ok;
        // The ratio is our median over tftpd-hpa's. It prints as 0 when tftpd-hpa had no
        // successful run, since its median is then -1.
        std::printf("%-34s %12.2f %12.2f %14.2f %14.2f %8.2f%s\n", c.name, ours.median, ours.best, theirs.median,
                    theirs.best, theirs.median > 0 ? ours.median / theirs.median : 0.0,
                    ours.ok && theirs.ok ? "" : "  (some runs failed)");
    }
    std::printf("tftpd-hpa 5.2 has no windowsize option: with atftp's window it answers in lock-step.\n");
    // Failures reported to our server's observer, printed only when there were any.
    if (grant.failures) std::printf("our server reported %d failed transfers\n", grant.failures);
    // in.tftpd is asked to stop and given three seconds to exit before the benchmark returns.
    hpa.terminate();
    hpa.waitForFinished(3000);
    // Exit 1 when any run of any case failed.
    return allOk ? 0 : 1;
}
