// Serial firmware upgrade speed.
//
// 1. Against lrzsz's rx: an image sent over a pseudo terminal (socat) to
//    "rx -c", by our sender and by lrzsz's sx, one after the other in the same
//    run; wall time from starting the sender to its end, median of the runs.
// 2. Against kvtio-sim's loader paced at a line speed: the time from the
//    receiver's "C" to the acknowledged EOT beside the time the line needs for
//    it (each block 133 bytes plus its ACK, then EOT and ACK, 10 bits a byte).
//
//   bench_xmodem [--size 65536] [--runs 3] [--baud 115200] [--no-sx] [--no-rx]

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "upgrade/SerialUpgradeJob.h"

using namespace kvtio;

namespace {

// Runs the event loop until cond holds: checked whenever an event was handled
// (a finished job, a process state change), and at the latest every 50 ms, so
// that the waiting adds no wake-ups of its own to what is measured.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    // The timer's timeouts are events, so WaitForMoreEvents returns at least every 50 ms even when
    // nothing else happens; without it a condition such as a file appearing would not be rechecked
    // until some unrelated event arrived.
    tick.start(50);
    while (!cond()) {
        // The limit is only checked between wake-ups, so a wait can run over it by about one tick.
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Takes a copy so that sorting leaves the caller's vector in order; an even count averages the two
// middle values, e.g. {1, 3, 4, 9} gives 3.5, and an empty one gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, which then compares unequal to any
    // non-empty padded image.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "rx -c" behind socat on a pseudo terminal at dir/tty.
class RxLine {
public:
    bool start(const QString& dir) {
        dir_ = dir;
        // Removes the previous run's output so a run cannot pass on a file left behind by an
        // earlier one.
        QFile::remove(dir + QStringLiteral("/out.bin"));
        proc_.setWorkingDirectory(dir);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("socat"), {QStringLiteral("PTY,raw,echo=0,link=") + tty(),
                                              QStringLiteral("EXEC:rx -q -c -b out.bin")});
        // Ready once socat is running and has created the link to its pseudo terminal, allowing 5
        // s for each.
        return proc_.waitForStarted(5000) && waitUntil([&] { return QFileInfo::exists(tty()); }, 5000);
    }
    bool waitEnd() {
        // socat exits once rx has ended, so received() should only be read after this, when
        // out.bin is complete.
        return waitUntil([&] { return proc_.state() == QProcess::NotRunning; }, 30000);
    }
    QString tty() const { return dir_ + QStringLiteral("/tty"); }
    QByteArray received() const { return readFile(dir_ + QStringLiteral("/out.bin")); }
    ~RxLine() {
        // Kills socat if a run left it going, so its link at dir/tty is gone before the next
        // RxLine creates it again.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }

private:
    QString dir_;
    QProcess proc_;
};

struct JobTimes {
    bool ok = false;
    double total = 0;     // start to end
    double transfer = 0;  // the receiver's "C" to the acknowledged EOT
};

JobTimes runJob(const TSerialUpgradeOptions& o) {
    JobTimes r;
    TSerialUpgradeJob job(o);
    QElapsedTimer clock;
    // Both stay -1 until their signal fires: with no transferStarted the transfer time is 0, and
    // with no finished ok stays false.
    qint64 started = -1, ended = -1;
    bool done = false;
    QObject::connect(&job, &TSerialUpgradeJob::transferStarted, [&] { started = clock.nsecsElapsed(); });
    QObject::connect(&job, &TSerialUpgradeJob::finished, [&](TUpgradeResult res, const QString& msg) {
        ended = clock.nsecsElapsed();
        done = true;
        r.ok = res == TUpgradeResult::Success;
        if (!r.ok) std::fprintf(stderr, "upgrade failed: %s\n", msg.toUtf8().constData());
    });
    // Started just before the job, so total includes opening the port and any dialogue before the
    // transfer.
    clock.start();
    job.start();
    waitUntil([&] { return done; }, 600000);
    r.total = ended / 1e9;
    r.transfer = started >= 0 ? (ended - started) / 1e9 : 0;
    return r;
}

// kvtio-sim's loader on a pseudo terminal.
class SimLoader {
public:
    bool start(int baud, const QString& out) {
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral(KVTIO_BIN_DIR "/kvtio-sim"),
                    {"--loader", "--pty", "--baud", QString::number(baud), "--firmware-out", out});
        if (!proc_.waitForStarted(5000)) return false;
        return waitUntil(
                   [&] {
                       while (proc_.canReadLine()) {
                           const QString line = QString::fromUtf8(proc_.readLine()).trimmed();
                           // The simulator prints its pseudo terminal's path as a line starting
                           // with '/' and then "ready"; only the first such path is kept.
                           if (path_.isEmpty() && line.startsWith(QLatin1Char('/'))) path_ = line;
                           if (line == QLatin1String("ready")) ready_ = true;
                       }
                       // Also stops when the simulator exits, so a failed start fails at once
                       // instead of after 10 s; ready_ then decides the result.
                       return ready_ || proc_.state() == QProcess::NotRunning;
                   },
                   10000) &&
               ready_;
    }
    QString path() const { return path_; }
    ~SimLoader() {
        // Asks the simulator to stop, kills it after 3 s, and waits again so the process is
        // reaped.
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) proc_.kill();
        proc_.waitForFinished(1000);
    }

private:
    QProcess proc_;
    QString path_;
    bool ready_ = false;
};

// Talks the loader into its transfer by hand ("H", "F", "Y") and leaves its
// "C" unread on the line for the sender that comes next.
bool openLoader(const QString& path) {
    // O_NOCTTY keeps the pseudo terminal from becoming this process's controlling terminal;
    // O_CLOEXEC keeps the descriptor out of the sh and sx children started later.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio{};
    // Raw mode so the loader's bytes arrive unchanged, with no line editing or echo; if the
    // attributes cannot be read the line is used as it is.
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    QByteArray seen;
    // Reads one byte at a time, polling every 100 ms for up to 5 s, so nothing after the awaited
    // text is taken from the line; clearing seen makes each step match only output that came after
    // the previous one.
    auto await = [&](const QByteArray& text) {
        QElapsedTimer t;
        t.start();
        while (!seen.contains(text) && t.elapsed() < 5000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char c;
                if (::read(fd, &c, 1) == 1) seen.append(c);
            }
        }
        const bool ok = seen.contains(text);
        seen.clear();
        return ok;
    };
    // Each key is sent only after the prompt before it has been seen, short-circuiting on the
    // first failure; after "Y" nothing is read, so the loader's "C" is left for the sender.
    const bool ok = ::write(fd, "H", 1) == 1 && await("update firmware\r\n") && ::write(fd, "F", 1) == 1 &&
                    await("'N'\r\n>") && ::write(fd, "Y", 1) == 1;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("XModem upgrade speed against lrzsz rx and a paced kvtio-sim loader"));
    p.addHelpOption();
    p.addOption({"size", "image size in bytes", "N", "65536"});
    p.addOption({"runs", "runs per sender", "N", "3"});
    p.addOption({"baud", "line speed of the paced simulator", "N", "115200"});
    p.addOption({"no-sx", "leave lrzsz sx out"});
    p.addOption({"no-rx", "leave the comparison over rx out"});
    p.process(app);
    const int size = p.value("size").toInt();
    // At least one run, so every median has a value.
    const int runs = std::max(1, p.value("runs").toInt());
    const int baud = p.value("baud").toInt();
    // sx takes part in both comparisons only when it is on PATH and not turned off.
    const bool withSx = !p.isSet("no-sx") && !QStandardPaths::findExecutable(QStringLiteral("sx")).isEmpty();

    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    QByteArray image(size, '\0');
    // A fixed pattern: byte 0 is 0, byte 1 is 131, and byte 256 is (256 * 131 + 1) & 0xFF = 1, so
    // each 256-byte stretch is shifted from the one before.
    for (int i = 0; i < size; ++i) image[i] = char((i * 131 + (i >> 8)) & 0xFF);
    {
        QFile f(fw);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != size) return 1;
    }
    // The receivers store whole blocks, so output is compared with the padded image; the block
    // count feeds the line-time formula.
    const QByteArray padded = XModemPadded(image);
    const int blocks = XModemBlockCount(size);

    if (p.isSet("no-rx")) {
        // only the paced simulator
    } else if (QStandardPaths::findExecutable(QStringLiteral("rx")).isEmpty() ||
               QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        std::printf("rx or socat missing: the lrzsz comparison is left out (apt-get install lrzsz socat)\n");
    } else {
        std::vector<double> ours, oursTransfer, theirs;
        for (int r = 0; r < runs; ++r) {
            {
                RxLine rx;
                if (!rx.start(dir.path())) return 1;
                TSerialUpgradeOptions o;
                o.port = rx.tty();
                o.file = fw;
                // With no dialogue the job goes straight to the transfer, as rx sends its "C"
                // without a menu.
                o.dialogue = false;  // rx is a bare receiver
                const JobTimes t = runJob(o);
                rx.waitEnd();
                if (!t.ok || rx.received() != padded) {
                    std::fprintf(stderr, "our sender: rx did not receive the image\n");
                    return 1;
                }
                ours.push_back(t.total);
                oursTransfer.push_back(t.transfer);
            }
            if (withSx) {
                RxLine rx;
                if (!rx.start(dir.path())) return 1;
                QProcess sx;
                QElapsedTimer clock;
                clock.start();
                // exec makes sx replace the shell, so the exit code is sx's; the paths arrive as
                // $1 and $2 without being reparsed, and sx talks to the line over its stdin and
                // stdout.
                sx.start(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec sx -q -b \"$1\" <\"$2\" >\"$2\""),
                          QStringLiteral("sh"), fw, rx.tty()});
                if (!sx.waitForStarted(5000)) return 1;
                waitUntil([&] { return sx.state() == QProcess::NotRunning; }, 600000);
                // Measured from start to sx's exit, as sx reports no separate transfer time.
                const double s = clock.nsecsElapsed() / 1e9;
                rx.waitEnd();
                if (sx.exitCode() != 0 || rx.received() != padded) {
                    std::fprintf(stderr, "sx: rx did not receive the image\n");
                    return 1;
                }
                theirs.push_back(s);
            }
        }
        std::printf("%d bytes (%d blocks) over a pty to \"rx -c\", median of %d runs\n", size, blocks, runs);
        std::printf("  ours      %.3f s (of which \"C\" to acknowledged EOT %.3f s)\n", median(ours),
                    median(oursTransfer));
        if (withSx) {
            std::printf("  lrzsz sx  %.3f s\n", median(theirs));
            // Below 1 means our sender took less time than sx.
            std::printf("  ratio ours / sx  %.3f\n", median(ours) / median(theirs));
        }
    }

    // A baud of 0 or less leaves out the paced comparison.
    if (baud > 0) {
        std::vector<double> transfer, sxTimes;
        for (int r = 0; r < runs; ++r) {
            if (withSx) {
                const QString out = dir.filePath(QStringLiteral("sim-sx.bin"));
                QFile::remove(out);
                SimLoader sim;
                // sx cannot hold the loader's dialogue, so openLoader leads it into the transfer
                // first and sx finds the "C" waiting.
                if (!sim.start(baud, out) || !openLoader(sim.path())) return 1;
                QProcess sx;
                QElapsedTimer clock;
                clock.start();
                sx.start(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec sx -q -b \"$1\" <\"$2\" >\"$2\""),
                          QStringLiteral("sh"), fw, sim.path()});
                if (!sx.waitForStarted(5000)) return 1;
                waitUntil([&] { return sx.state() == QProcess::NotRunning; }, 600000);
                sxTimes.push_back(clock.nsecsElapsed() / 1e9);
                // The simulator writes its output file on its own, possibly after sx has exited,
                // so the file is awaited for up to 5 s.
                if (sx.exitCode() != 0 || !waitUntil([&] { return QFileInfo::exists(out); }, 5000) ||
                    readFile(out) != padded) {
                    std::fprintf(stderr, "sx: the simulator did not receive the image\n");
                    return 1;
                }
            }
            const QString out = dir.filePath(QStringLiteral("sim-out.bin"));
            QFile::remove(out);
            SimLoader sim;
            if (!sim.start(baud, out)) return 1;
            TSerialUpgradeOptions o;
            o.port = sim.path();
            o.file = fw;
            // The job opens the pseudo terminal at the same speed the simulator paces it.
            o.baud = quint32(baud);
            const JobTimes t = runJob(o);
            if (!t.ok || !waitUntil([&] { return QFileInfo::exists(out); }, 5000) ||
                readFile(out) != padded) {
                std::fprintf(stderr, "the simulator did not receive the image\n");
                return 1;
            }
            transfer.push_back(t.transfer);
        }
        // Stop and wait: every block and its ACK cross the line one after the
        // other, then the EOT and its ACK.
        const double line = (double(blocks) * (XModemBlockSize + 1) + 2) * 10.0 / baud;
        const double got = median(transfer);
        std::printf("%d bytes to kvtio-sim's loader paced at %d baud, median of %d runs\n", size, baud, runs);
        std::printf("  transfer (\"C\" to acknowledged EOT)  %.3f s\n", got);
        std::printf("  line time of blocks and ACKs        %.3f s\n", line);
        // E.g. 6.25 s against a line time of 5.956 s prints +4.9 %.
        std::printf("  over line time                      %+.1f %%\n", (got / line - 1) * 100);
        if (withSx) {
            const double sxGot = median(sxTimes);
            std::printf("  lrzsz sx to the same loader (start to exit) %.3f s (%+.1f %%)\n", sxGot,
                        (sxGot / line - 1) * 100);
        }
        // The payload rate uses the unpadded size; the raw rate is baud / 10 bytes a second, 11520
        // B/s at 115200 baud.
        std::printf("  payload rate %.0f B/s of %.0f B/s raw line rate (%.1f %%)\n", size / got, baud / 10.0,
                    size / got / (baud / 10.0) * 100);
    }
    return 0;
}
