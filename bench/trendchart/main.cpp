// The Trend page of an EPSILON module (model 20, four voltage inputs) holding
// 24 h of polls at one a second, one in a hundred unanswered: the memory of
// its history and of the process, and the time of a redraw (decimation of
// every channel, handing the points to the chart, drawing it) for windows of
// 1 h and 24 h at the page's size.
//
//   QT_QPA_PLATFORM=offscreen bench_trendchart [--hours 24] [--runs 20] [--width 1280]

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/DeviceSession.h"
#include "ui/trend/TrendTab.h"

using namespace kvtio;

namespace {

// Resident memory of this process in MB.
double residentMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1048576.0 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("hours"), QStringLiteral("history"), QStringLiteral("H"), QStringLiteral("24")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("redraws timed"), QStringLiteral("N"), QStringLiteral("20")});
    p.addOption({QStringLiteral("width"), QStringLiteral("page width"), QStringLiteral("px"), QStringLiteral("1280")});
    p.process(app);
    const int seconds = p.value(QStringLiteral("hours")).toInt() * 3600;
    const int runs = p.value(QStringLiteral("runs")).toInt();

    TDeviceSession session;
    session.setupModel(20, TSensorFlags::FromLetters(QStringLiteral("V,V,V,V")));
    const double before = residentMb();
    TTrendTab tab(&session);
    tab.resize(p.value(QStringLiteral("width")).toInt(), 700);
    tab.show();
    QCoreApplication::processEvents();
    tab.setPaused(true);

    const QList<TIoColumn>& columns = tab.history().columns();
    QRandomGenerator rng(42);
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    const qint64 start = end - 1000LL * seconds;
    std::vector<double> level(size_t(columns.size()), 5.0);
    QElapsedTimer fill;
    fill.start();
    TIoPoll poll;
    for (int s = 0; s < seconds; ++s) {
        poll.Time = QDateTime::fromMSecsSinceEpoch(start + 1000LL * s);
        if (rng.bounded(100) == 0) {
            poll.Status = QStringLiteral("timeout");
            poll.Values = QStringList(columns.size(), QString());
        } else {
            poll.Status = QStringLiteral("ok");
            poll.Values.clear();
            for (int c = 0; c < columns.size(); ++c) {
                if (columns[c].Unit.isEmpty()) {
                    poll.Values << ((s / 600 + c) % 2 ? QStringLiteral("1") : QStringLiteral("0"));
                } else {
                    level[size_t(c)] += (rng.generateDouble() - 0.5) * 0.1;
                    poll.Values << QString::number(level[size_t(c)], 'f', 3);
                }
            }
        }
        tab.addPoll(poll);
    }
    const qint64 fillMs = fill.elapsed();
    const double after = residentMb();
    std::printf("EPSILON (V,V,V,V): %lld channels, %d polls (%d h at 1 s), one in 100 unanswered, page %d x %d px\n",
                static_cast<long long>(columns.size()), seconds, seconds / 3600, tab.width(), tab.height());
    std::printf("  history: %.1f MB of samples; process grew by %.1f MB; filled in %lld ms\n",
                tab.history().bytes() / 1048576.0, after - before, static_cast<long long>(fillMs));
    std::printf("  window   redraw: median ms   max ms\n");
    for (const qint64 window : {qint64(3600), qint64(seconds)}) {
        tab.showRange(end - 1000 * window, end);
        tab.redraw();  // the first draw lays the chart out
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            tab.redraw();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("  %4lld h   %15.2f   %6.2f\n", static_cast<long long>(window / 3600), ms[ms.size() / 2], ms.back());
    }
    return 0;
}
