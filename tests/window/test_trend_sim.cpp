// The Trend page against kvtio-sim: the chart holds the simulator's values at
// the times of the polls, a time the module did not answer is a gap, the
// exports hold what was polled, and dragging the chart stops its following.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <qcustomplot.h>

#include "SimProcess.h"
#include "WindowFixture.h"
#include "device/DeviceSession.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/LogColours.h"
#include "ui/trend/TrendTab.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class TrendSim : public WindowTest {
protected:
    // EPSILON (one voltage input, the temperature, 8 DI, 8 DO) on the
    // simulator's pseudo terminal, the port open, the Trend page shown.
    bool start() {
        if (!sim.start({QStringLiteral("--model"), QStringLiteral("20"), QStringLiteral("--pty"), QStringLiteral("--frozen"),
                        QStringLiteral("--sensors"), QStringLiteral("V,-,-,-")})) {
            ADD_FAILURE() << sim.error().toStdString();
            return false;
        }
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx.ProductType = 20;
        ctx.setVoltage(1, true);
        ctx.DevId = 1;
        w = std::make_unique<TFrmMain>();
        if (!w->FormShow()) return false;
        w->resize(1200, 800);
        w->show();
        child<QComboBox>(w.get(), "dxBarComboCommName")->setCurrentText(sim.ptyPath());
        child<QComboBox>(w.get(), "dxBarComboBaud")->setCurrentText(QStringLiteral("115200"));
        w->findChild<QAction*>(QStringLiteral("ActionUartOpen"))->trigger();
        if (!w->session()->link()->serialOpen()) return false;
        w->findChild<QAction*>(QStringLiteral("actionTrend"))->trigger();
        trend = w->trendTab();
        return trend && child<QTabWidget>(w.get(), "cxPageControl1")->currentWidget() == trend;
    }
    // The automatic refresh at 100 ms until the history holds n more polls.
    bool refreshPolls(int n) {
        const int until = trend->history().size() + n;
        auto* toggle = child<QCheckBox>(w.get(), "dxToggleSwitch1");
        w->session()->reader()->setRefreshInterval(100);
        if (!toggle->isChecked()) toggle->click();
        const bool ok = waitFor([&] { return trend->history().size() >= until; }, 30000);
        if (toggle->isChecked()) toggle->click();
        waitFor([&] { return w->session()->queueSize() == 0; }, 10000);
        return ok;
    }
    // The chart's points of a column.
    QList<QPointF> points(const char* id) const {
        QList<QPointF> out;
        QCPGraph* g = trend->graphOf(QString::fromLatin1(id));
        if (!g) return out;
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) out << QPointF(it->key, it->value);
        return out;
    }

    SimProcess sim;
    std::unique_ptr<TFrmMain> w;
    TTrendTab* trend = nullptr;
};

}  // namespace

TEST_F(TrendSim, TheChartHoldsThePolledValuesAtTheirTimesAndAnUnansweredTimeIsAGap) {
    ASSERT_TRUE(start());
    trend->setWindowSeconds(60);
    ASSERT_TRUE(refreshPolls(5));
    const TTrendHistory& h = trend->history();
    int volt = -1, di1 = -1;
    for (int c = 0; c < h.columns().size(); ++c) {
        if (h.columns()[c].Id == QLatin1String("voltage1")) volt = c;
        if (h.columns()[c].Id == QLatin1String("DI-1")) di1 = c;
    }
    ASSERT_GE(volt, 0);
    ASSERT_GE(di1, 0);
    // DI-1 is the simulator's lowest discrete input.
    const QJsonObject discrete = sim.dump()[QStringLiteral("discrete")].toObject();
    ASSERT_FALSE(discrete.isEmpty());
    int lowest = 1 << 30;
    for (const QString& k : discrete.keys()) lowest = std::min(lowest, k.toInt());
    const int simDi1 = discrete[QString::number(lowest)].toInt();

    trend->redraw();
    // Each poll is in the chart: a point of the slice of time holding it,
    // with the simulator's value.
    const QList<QPointF> volts = points("voltage1");
    const double slice = (trend->viewToMs() - trend->viewFromMs()) / 1000.0 / trend->plot()->axisRect()->width();
    for (int i = 0; i < h.size(); ++i) {
        ASSERT_EQ(h.statusAt(i), QStringLiteral("ok"));
        EXPECT_EQ(h.textAt(volt, i), QStringLiteral("2.500"));
        EXPECT_EQ(h.textAt(di1, i), QString::number(simDi1));
        const double t = h.series(volt).timeAt(i) / 1000.0;
        const bool found = std::any_of(volts.begin(), volts.end(), [&](const QPointF& p) {
            return p.x() <= t + 1e-6 && t < p.x() + slice + 1e-3 && std::abs(p.y() - 2.5) < 1e-6;
        });
        EXPECT_TRUE(found) << "poll " << i << " at " << qint64(t * 1000);
    }
    // The read-out of a poll's time names the simulator's values.
    const QString readout = trend->readoutAt(h.series(volt).timeAt(h.size() - 1));
    EXPECT_TRUE(readout.contains(QStringLiteral("voltage1 2.500 V"))) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QStringLiteral("DI %1").arg(simDi1))) << readout.toStdString();

    // The module stops answering: the polls time out and the chart has a gap
    // between the last value before and the first after.
    const qint64 before = h.series(volt).lastMs();
    w->session()->master()->setTimeoutMs(200);
    ASSERT_EQ(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    const int atStop = h.size();
    const bool timedOut = refreshPolls(2);
    ::kill(pid_t(sim.pid()), SIGCONT);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(h.statusAt(atStop), QStringLiteral("timeout"));
    const qint64 stale = h.series(volt).timeAt(atStop);
    w->session()->master()->setTimeoutMs(0);
    w->session()->clearQueue();
    ASSERT_TRUE(refreshPolls(3));
    const qint64 after = h.series(volt).lastMs();
    trend->redraw();
    const QList<QPointF> again = points("voltage1");
    const bool gap = std::any_of(again.begin(), again.end(), [&](const QPointF& p) {
        return std::isnan(p.y()) && p.x() * 1000 > before - 1000 && p.x() * 1000 < after;
    });
    EXPECT_TRUE(gap) << "no gap between " << before << " and " << after;
    EXPECT_TRUE(trend->readoutAt(stale).contains(QStringLiteral("no answer"))) << trend->readoutAt(stale).toStdString();
    // No point of the chart carries a value from the stale time.
    for (int i = 0; i < h.size(); ++i) {
        if (h.statusAt(i) != QLatin1String("ok")) {
            EXPECT_EQ(h.textAt(volt, i), QString()) << i;
        }
    }
}

TEST_F(TrendSim, ExportsHoldWhatWasPolledAndAFailureSaysWhy) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(refreshPolls(3));
    const QString csv = path(QStringLiteral("trend.csv"));
    QString error;
    ASSERT_TRUE(trend->exportCsv(csv, &error)) << error.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), trend->history().size() + 1);
    const QStringList header = lines[0].split(QLatin1Char(','));
    EXPECT_EQ(header.first(), QStringLiteral("time"));
    EXPECT_EQ(header.last(), QStringLiteral("status"));
    const int volt = int(header.indexOf(QStringLiteral("voltage1")));
    ASSERT_GT(volt, 0);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList row = lines[i].split(QLatin1Char(','));
        EXPECT_EQ(row.size(), header.size());
        EXPECT_EQ(row[volt], QStringLiteral("2.500"));
        EXPECT_EQ(row.last(), QStringLiteral("ok"));
    }

    ASSERT_TRUE(trend->savePng(path(QStringLiteral("trend.png")), &error)) << error.toStdString();
    const QImage png(path(QStringLiteral("trend.png")));
    EXPECT_EQ(png.size(), trend->plot()->size());
    ASSERT_TRUE(trend->saveSvg(path(QStringLiteral("trend.svg")), &error)) << error.toStdString();
    QFile svg(path(QStringLiteral("trend.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray svgText = svg.readAll();
    EXPECT_TRUE(svgText.contains("<svg")) << svgText.left(200).toStdString();
    EXPECT_TRUE(svgText.contains("DI-1"));  // the lanes' names are text in it

    EXPECT_FALSE(trend->exportCsv(path(QStringLiteral("no/such/folder/t.csv")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write "))) << error.toStdString();
}

TEST_F(TrendSim, DraggingOrZoomingStopsTheFollowingAndLiveResumesIt) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(refreshPolls(2));
    EXPECT_FALSE(trend->paused());
    QCustomPlot* plot = trend->plot();
    const QPointF mid(plot->axisRect()->center());
    QWheelEvent wheel(mid, plot->mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    EXPECT_TRUE(trend->paused());
    EXPECT_TRUE(child<QToolButton>(w.get(), "trendPause")->isChecked());
    const qint64 from = trend->viewFromMs(), to = trend->viewToMs();
    ASSERT_TRUE(refreshPolls(2));
    // The polls go on being kept; the chart stays where the user put it.
    EXPECT_EQ(trend->viewFromMs(), from);
    EXPECT_EQ(trend->viewToMs(), to);
    child<QToolButton>(w.get(), "trendLive")->click();
    EXPECT_FALSE(trend->paused());
    EXPECT_GE(trend->viewToMs(), trend->history().series(0).lastMs());
    EXPECT_EQ(trend->viewToMs() - trend->viewFromMs(), 1000LL * trend->windowSeconds());
}

// Every line of the chart and the axes' words stand out from the chart's
// background in the light and in the dark palette.
TEST(TrendColours, LinesAndWordsAreLegibleInBothPalettes) {
    TDeviceSession session;
    ASSERT_TRUE(session.setupModel(20, TSensorFlags::FromLetters(QStringLiteral("V,A,V,A"))));
    TTrendTab tab(&session);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette pal;
        pal.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
        pal.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xef, 0xef, 0xef));
        pal.setColor(QPalette::Text, dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(Qt::black));
        tab.setPalette(pal);
        QCustomPlot* plot = tab.plot();
        int lines = 0;
        for (int i = 0; i < plot->graphCount(); ++i) {
            QCPGraph* g = plot->graph(i);
            const QColor bg = g->keyAxis()->axisRect()->backgroundBrush().color();
            EXPECT_GE(ContrastRatio(g->pen().color(), bg), MinTextContrast) << g->name().toStdString();
            ++lines;
        }
        EXPECT_EQ(lines, int(tab.history().columns().size()));
        for (QCPAxisRect* r : plot->axisRects())
            for (QCPAxis* a : r->axes())
                EXPECT_GE(ContrastRatio(a->tickLabelColor(), tab.palette().color(QPalette::Window)), MinTextContrast);
    }
}
