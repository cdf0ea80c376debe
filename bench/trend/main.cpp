// The trend history of every input and output of an EPSILON module (model 20,
// four voltage inputs) over 24 h at one sample a second: the memory the
// samples take, and the time the min/max decimation of a whole window takes
// for every channel (what a chart redraw needs), at chart widths of 1920 and
// 3840 pixels and windows of 1 h and 24 h.
//
//   bench_trend [--hours 24] [--runs 20]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/IoLayout.h"
#include "device/IoRecord.h"
#include "device/RegisterMap.h"
#include "device/TrendBuffer.h"

using namespace kvtio;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("hours"), QStringLiteral("history"), QStringLiteral("H"), QStringLiteral("24")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("decimations timed"), QStringLiteral("N"), QStringLiteral("20")});
    p.process(app);
    const int seconds = p.value(QStringLiteral("hours")).toInt() * 3600;
    const int runs = p.value(QStringLiteral("runs")).toInt();

    const TSensorFlags sensors = TSensorFlags::FromLetters(QStringLiteral("V,V,V,V"));
    const auto map = BuildRegisterMap(20, sensors);
    const QList<TIoColumn> columns = IoColumns(*map, IoLayoutFor(20, sensors));
    std::vector<TTrendSeries> series(size_t(columns.size()), TTrendSeries(seconds));
    QRandomGenerator rng(42);
    const qint64 start = 1'700'000'000'000;
    QElapsedTimer fill;
    fill.start();
    std::vector<double> level(series.size(), 5.0);
    for (int s = 0; s < seconds; ++s) {
        const bool gap = rng.bounded(100) == 0;  // one poll in a hundred not answered
        for (size_t c = 0; c < series.size(); ++c) {
            if (gap) {
                series[c].appendGap(start + 1000LL * s);
                continue;
            }
            level[c] += (rng.generateDouble() - 0.5) * 0.1;
            series[c].append(start + 1000LL * s, level[c]);
        }
    }
    const qint64 fillMs = fill.elapsed();
    qint64 bytes = 0;
    for (const TTrendSeries& s : series) bytes += s.bytes();
    std::printf("EPSILON (V,V,V,V): %lld channels, %d samples each (%d h at 1 s), one poll in 100 a gap\n",
                static_cast<long long>(series.size()), seconds, seconds / 3600);
    std::printf("  samples: %.1f MB (%lld bytes a sample), filled in %lld ms\n", bytes / 1048576.0,
                static_cast<long long>(bytes / std::max<qint64>(1, qint64(series.size()) * seconds)),
                static_cast<long long>(fillMs));
    std::printf("  window   width   decimation of every channel: median ms   max ms\n");
    for (const qint64 window : {qint64(3600), qint64(seconds)})
        for (const int width : {1920, 3840}) {
            std::vector<double> ms;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                qint64 sink = 0;
                const qint64 to = start + 1000LL * seconds;
                for (const TTrendSeries& s : series) sink += s.decimate(to - 1000 * window, to, width).size();
                ms.push_back(t.nsecsElapsed() / 1e6);
                if (sink < 0) std::printf("?");
            }
            std::sort(ms.begin(), ms.end());
            std::printf("  %4lld h  %6d   %38.2f   %6.2f\n", static_cast<long long>(window / 3600), width, ms[ms.size() / 2],
                        ms.back());
        }
    return 0;
}
