// The serial upgrade window sending an image to kvtio-sim's loader over a
// pseudo terminal, the simulator pacing its side at a line speed: the time from
// the receiver's "C" to the acknowledged EOT beside the line time of the blocks
// and their ACKs. The window hands each answer on as soon as it arrives once
// the blocks run. Traffic stays out of the log, as when the main window opens
// the upgrade.
//
//   bench_fwwin [--size 65536] [--runs 3] [--baud 115200]
// Runs offscreen unless a platform is chosen.

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "ui/upgrade/FrmFwUp.h"
#include "upgrade/XModem.h"
#include "util/Globals.h"

using namespace kvtio;

namespace {

bool waitUntil(const std::function<bool()>& cond, int ms) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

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
                           if (path_.isEmpty() && line.startsWith(QLatin1Char('/'))) path_ = line;
                           if (line == QLatin1String("ready")) ready_ = true;
                       }
                       return ready_ || proc_.state() == QProcess::NotRunning;
                   },
                   10000) &&
               ready_;
    }
    QString path() const { return path_; }
    ~SimLoader() {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) proc_.kill();
        proc_.waitForFinished(1000);
    }

private:
    QProcess proc_;
    QString path_;
    bool ready_ = false;
};

// Seconds from the "C" to the acknowledged EOT; negative on failure.
double runOnce(const QString& fw, const QByteArray& image, int baud) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    SimLoader sim;
    if (!sim.start(baud, out)) return -1;
    TFrmFwUp w;
    w.upgrade()->dialog()->setPromptIntervalMs(50);
    w.findChild<QComboBox*>(QStringLiteral("cxComboBoxComNo"))->setEditText(sim.path());
    if (!w.SelectFile(fw)) return -1;
    QElapsedTimer clock;
    qint64 started = -1, ended = -1;
    QObject::connect(w.upgrade(), &TFwUpgrade::transferStarted, [&] { started = clock.nsecsElapsed(); });
    QObject::connect(w.upgrade(), &TFwUpgrade::finished,
                     [&](bool ok) { ended = ok ? clock.nsecsElapsed() : -2; });
    clock.start();
    w.cxButtonFwUpClick();
    if (!waitUntil([&] { return ended != -1; }, 600000) || ended < 0 || started < 0) return -1;
    if (!waitUntil([&] { return QFile::exists(out); }, 5000)) return -1;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly) || f.readAll() != XModemPadded(image)) return -1;
    return (ended - started) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"size", "image size in bytes", "N", "65536"});
    p.addOption({"runs", "runs per row (median)", "N", "3"});
    p.addOption({"baud", "line speed of the paced simulator", "N", "115200"});
    p.process(app);
    const int size = p.value("size").toInt(), runs = std::max(1, p.value("runs").toInt()),
              baud = p.value("baud").toInt();

    // As the main window's button runs it: no traffic in the log.
    ShowStream.store(false);
    QTemporaryDir dir;
    const QString fw = dir.filePath(QStringLiteral("fw.bin"));
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i) image[i] = char((i * 131 + 7) & 0xFF);
    {
        QFile f(fw);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != size) return 1;
    }
    const int blocks = XModemBlockCount(size);
    // Stop and wait: each block and its ACK cross the line one after the other, then EOT and its ACK.
    const double line = (double(blocks) * (XModemBlockSize + 1) + 2) * 10.0 / baud;
    std::printf(
        "%d bytes (%d blocks) from the upgrade window to kvtio-sim's loader paced at %d baud, median of %d "
        "runs\n",
        size, blocks, baud, runs);
    std::printf("  line time of blocks and ACKs                 %.3f s\n", line);
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const double s = runOnce(fw, image, baud);
        if (s < 0) {
            std::printf("  run failed\n");
            return 1;
        }
        t.push_back(s);
    }
    const double m = median(t);
    std::printf("  window, answers handed on at once            %.3f s (%+.1f %% over line time)\n", m,
                (m / line - 1) * 100);
    return 0;
}
