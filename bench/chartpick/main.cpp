// A day of trend samples of every channel of an EPSILON module (18 series:
// 8 DI and 6 DO as steps, 4 voltages), decimated to the chart's width as
// min/max pairs with the gaps kept, drawn by Qt Charts and by QCustomPlot
// into an image of the chart's size: the time to hand over the points and to
// draw them (median and maximum of --runs).
//
//   QT_QPA_PLATFORM=offscreen bench_chartpick [--width 1600] [--runs 20]

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCommandLineParser>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QRandomGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <qcustomplot.h>
#include <vector>

#include "device/TrendBuffer.h"

using namespace kvtio;

namespace {

struct Channel {
    TTrendSeries series{86400};
    bool step = false;
    double offset = 0;  // steps stacked one above the other
};

// The decimated points of a channel: min and max of each bucket, NaN where a
// bucket held only a gap.
void points(const Channel& c, qint64 from, qint64 to, int width, QVector<double>* xs, QVector<double>* ys) {
    xs->clear();
    ys->clear();
    for (const TTrendBucket& b : c.series.decimate(from, to, width)) {
        const double x = double(b.StartMs) / 1000.0;
        if (!b.HasValue) {
            if (b.HasGap) {
                xs->append(x);
                ys->append(std::nan(""));
            }
            continue;
        }
        xs->append(x);
        ys->append(b.Min + c.offset);
        if (b.Max != b.Min) {
            xs->append(x);
            ys->append(b.Max + c.offset);
        }
    }
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-42s %8.2f %8.2f\n", what, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("width"), QStringLiteral("chart width"), QStringLiteral("px"), QStringLiteral("1600")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("redraws timed"), QStringLiteral("N"), QStringLiteral("20")});
    p.process(app);
    const int width = p.value(QStringLiteral("width")).toInt();
    const int height = 600;
    const int runs = p.value(QStringLiteral("runs")).toInt();

    std::vector<Channel> channels(18);
    for (int i = 0; i < 14; ++i) {
        channels[size_t(i)].step = true;
        channels[size_t(i)].offset = 1.5 * i;
    }
    QRandomGenerator rng(42);
    const qint64 start = 1'700'000'000'000;
    const int seconds = 86400;
    std::vector<double> level(channels.size(), 5.0);
    for (int s = 0; s < seconds; ++s) {
        const bool gap = rng.bounded(100) == 0;
        for (size_t c = 0; c < channels.size(); ++c) {
            const qint64 t = start + 1000LL * s;
            if (gap) channels[c].series.appendGap(t);
            else if (channels[c].step) channels[c].series.append(t, rng.bounded(600) == 0 ? 1 - (s / 600 % 2) : (s / 600 % 2));
            else channels[c].series.append(t, level[c] += (rng.generateDouble() - 0.5) * 0.1);
        }
    }
    const qint64 to = start + 1000LL * seconds;
    std::printf("EPSILON: 18 channels, 24 h at 1 s, one poll in 100 a gap, chart %d x %d px\n", width, height);
    std::printf("  %-42s %8s %8s\n", "", "med ms", "max ms");

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QVector<double> xs, ys;

    // ---- QCustomPlot: one graph per channel, NaN breaks the line, steps drawn as steps
    {
        QCustomPlot plot;
        plot.resize(width, height);
        plot.xAxis->setTicker(QSharedPointer<QCPAxisTickerDateTime>::create());
        for (size_t c = 0; c < channels.size(); ++c) {
            QCPGraph* g = plot.addGraph(plot.xAxis, channels[c].step ? plot.yAxis2 : plot.yAxis);
            if (channels[c].step) g->setLineStyle(QCPGraph::lsStepLeft);
        }
        plot.yAxis2->setVisible(true);
        std::vector<double> data, draw;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            for (size_t c = 0; c < channels.size(); ++c) {
                points(channels[c], to - 86400000LL, to, width, &xs, &ys);
                plot.graph(int(c))->setData(xs, ys, true);
            }
            plot.rescaleAxes();
            data.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            // Into the plot's own buffer, as on screen.
            plot.replot(QCustomPlot::rpImmediateRefresh);
            draw.push_back(t.nsecsElapsed() / 1e6);
        }
        if (!qEnvironmentVariableIsEmpty("CHARTPICK_SAVE")) plot.savePng(qEnvironmentVariable("CHARTPICK_SAVE") + "/qcp.png");
        std::printf("QCustomPlot 2.1 (libqcustomplot2.1-qt6)\n");
        report("decimate + hand over the points", data);
        report("draw", draw);
    }

    // ---- Qt Charts: a line series per stretch between gaps, steps as doubled points
    {
        auto* chartOwned = new QChart;  // the view owns it
        QChart& chart = *chartOwned;
        chart.legend()->hide();
        QChartView view(chartOwned);
        view.resize(width, height);
        view.show();  // the chart lays out only when shown
        QCoreApplication::processEvents();
        auto* axisX = new QDateTimeAxis;
        auto* axisY = new QValueAxis;
        auto* axisY2 = new QValueAxis;
        chart.addAxis(axisX, Qt::AlignBottom);
        chart.addAxis(axisY, Qt::AlignLeft);
        chart.addAxis(axisY2, Qt::AlignRight);
        std::vector<double> data, draw;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            chart.removeAllSeries();
            double lo = 1e9, hi = -1e9;
            for (size_t c = 0; c < channels.size(); ++c) {
                points(channels[c], to - 86400000LL, to, width, &xs, &ys);
                QList<QPointF> run;
                auto flush = [&] {
                    if (run.isEmpty()) return;
                    auto* s = new QLineSeries;
                    s->replace(run);
                    chart.addSeries(s);
                    s->attachAxis(axisX);
                    s->attachAxis(channels[c].step ? axisY2 : axisY);
                    run.clear();
                };
                for (int i = 0; i < xs.size(); ++i) {
                    if (std::isnan(ys[i])) {
                        flush();
                        continue;
                    }
                    const double xms = xs[i] * 1000.0;
                    if (channels[c].step && !run.isEmpty()) run.append(QPointF(xms, run.back().y()));
                    run.append(QPointF(xms, ys[i]));
                    if (!channels[c].step) {
                        lo = std::min(lo, ys[i]);
                        hi = std::max(hi, ys[i]);
                    }
                }
                flush();
            }
            axisX->setRange(QDateTime::fromMSecsSinceEpoch(to - 86400000LL), QDateTime::fromMSecsSinceEpoch(to));
            axisY->setRange(lo, hi);
            axisY2->setRange(0, 22);
            data.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            // The scene takes the new points in its event handling.
            QCoreApplication::processEvents();
            image.fill(Qt::white);
            QPainter painter(&image);
            view.render(&painter);
            draw.push_back(t.nsecsElapsed() / 1e6);
        }
        if (!qEnvironmentVariableIsEmpty("CHARTPICK_SAVE")) image.save(qEnvironmentVariable("CHARTPICK_SAVE") + "/qtcharts.png");
        std::printf("Qt Charts 6.4 (qt6-charts-dev)\n");
        report("decimate + hand over the points", data);
        report("draw", draw);
    }
    return 0;
}
