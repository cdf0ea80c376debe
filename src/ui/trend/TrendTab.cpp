/*
 * Shows the polled IO values as a time chart with a window selector, pause and live buttons, a
 * hover read-out and CSV, PNG or SVG export. Each poll from the TIoPollWatch goes into a
 * TTrendHistory. The chart either follows the newest time (live) or stays where the user or
 * showRange put it (paused), and every range change asks for one single-shot redraw that decimates
 * each column to min/max pairs per pixel slice. Analog columns (those with a unit) get one value
 * axis per unit, and digital columns are step lines in lanes of their own rect, below the analog
 * one when both exist. graphs_ keeps one entry per history column, null where no graph exists, so
 * column and graph indexes match everywhere, and settingRange_ marks range changes made by code so
 * that only the user's drags and wheel turns pause the chart.
 */
#include "ui/trend/TrendTab.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>

#include "device/DeviceSession.h"
#include "i18n/ResStrings.h"
#include "ui/mainwindow/LogColours.h"

namespace kvtio {

namespace {

// Maps each text key to its English and Chinese caption for TrendText; the function-local static
// is built on the first call.
const QHash<QString, TTextPair>& table() {
    static const QHash<QString, TTextPair> t = {
        {QStringLiteral("tab"), {"Trend", "趋势"}},
        {QStringLiteral("window.tip"), {"Time window the chart shows", "图表显示的时间范围"}},
        {QStringLiteral("w.60"), {"1 min", "1 分钟"}},
        {QStringLiteral("w.300"), {"5 min", "5 分钟"}},
        {QStringLiteral("w.900"), {"15 min", "15 分钟"}},
        {QStringLiteral("w.3600"), {"1 h", "1 小时"}},
        {QStringLiteral("w.21600"), {"6 h", "6 小时"}},
        {QStringLiteral("w.86400"), {"24 h", "24 小时"}},
        {QStringLiteral("pause"), {"Pause", "暂停"}},
        {QStringLiteral("pause.tip"),
         {"Keep the chart where it is; the values go on being kept", "图表停在当前位置，数值继续保留"}},
        {QStringLiteral("live"), {"Live", "实时"}},
        {QStringLiteral("live.tip"), {"Follow the newest values again", "重新跟随最新数值"}},
        {QStringLiteral("export"), {"Export", "导出"}},
        {QStringLiteral("export.csv"), {"Values as CSV…", "数值导出为 CSV…"}},
        {QStringLiteral("export.png"), {"Chart as PNG…", "图表保存为 PNG…"}},
        {QStringLiteral("export.svg"), {"Chart as SVG…", "图表保存为 SVG…"}},
        {QStringLiteral("filter.csv"), {"CSV files (*.csv)", "CSV 文件 (*.csv)"}},
        {QStringLiteral("filter.png"), {"PNG images (*.png)", "PNG 图像 (*.png)"}},
        {QStringLiteral("filter.svg"), {"SVG images (*.svg)", "SVG 图像 (*.svg)"}},
        {QStringLiteral("export.failed"), {"Cannot write %1: %2", "无法写入 %1：%2"}},
        {QStringLiteral("export.title"), {"Export", "导出"}},
        {QStringLiteral("empty"),
         {"No values yet: read the IO (F5) or turn on the automatic refresh.", "尚无数值：请读取（F5）或打开自动刷新。"}},
        {QStringLiteral("hover"),
         {"Point at the chart to read every channel at that time. Drag to pan, turn the wheel to zoom.",
          "鼠标指向图表可读取该时刻的所有通道。拖动可平移，滚轮可缩放。"}},
        {QStringLiteral("st.timeout"), {"no answer", "无应答"}},
        {QStringLiteral("st.exception"), {"the module refused the read", "模块拒绝读取"}},
        {QStringLiteral("st.lost"), {"the link was lost", "连接已断开"}},
        {QStringLiteral("st.gap"), {"not read", "未读取"}},
        {QStringLiteral("digital"), {"DI / DO", "DI / DO"}},
    };
    return t;
}

// The time windows in seconds; retranslate looks up each item's caption as "w.<seconds>", so every
// entry here needs a matching key in the table.
constexpr int kWindows[] = {60, 300, 900, 3600, 21600, 86400};
constexpr int kDefaultWindow = 300;
// The least time between two redraws while the chart follows the polls.
constexpr int kRedrawGapMs = 200;
// A step line sits in the lower part of its lane.
constexpr double kLaneHeight = 0.7;

// A column without a unit is a DI or DO bit; the chart, colours and read-out all split columns by
// this test.
bool isDigital(const TIoColumn& c) { return c.Unit.isEmpty(); }

}  // namespace

QString TrendText(const char* key) { return PairText(table(), QString::fromLatin1(key)); }

// The order matters: history_ takes its columns from polls_ before buildChart reads them, the
// captions are set only once every widget exists, and setPaused(false) comes last so the first
// view already follows the newest time.
TTrendTab::TTrendTab(TDeviceSession* session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("trendPage"));
    polls_ = new TIoPollWatch(session, this);
    history_ = std::make_unique<TTrendHistory>(polls_->columns());
    // Every poll is stored and, while live, moves the view.
    connect(polls_, &TIoPollWatch::polled, this, &TTrendTab::addPoll);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    window_ = new QComboBox(this);
    window_->setObjectName(QStringLiteral("trendWindow"));
    // Each item holds its window in seconds as data; its caption stays empty until retranslate.
    for (const int s : kWindows) window_->addItem(QString(), s);
    // findData(300) picks the second item, the 5 min window.
    window_->setCurrentIndex(window_->findData(kDefaultWindow));
    connect(window_, &QComboBox::currentIndexChanged, this, [this] {
        if (paused_) {
            // Keeps the middle of what is shown.
            const qint64 mid = (viewFromMs() + viewToMs()) / 2, half = 500LL * windowSeconds();
            showRange(mid - half, mid + half);
        } else {
            followNewest();
        }
    });
    pause_ = new QToolButton(this);
    pause_->setObjectName(QStringLiteral("trendPause"));
    pause_->setCheckable(true);
    pause_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    pause_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Checking the button pauses the chart; unchecking it follows the newest values again.
    connect(pause_, &QToolButton::toggled, this, [this](bool on) { setPaused(on); });
    live_ = new QToolButton(this);
    live_->setObjectName(QStringLiteral("trendLive"));
    live_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    live_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Live only resumes following; setPaused also unchecks the pause button.
    connect(live_, &QToolButton::clicked, this, [this] { setPaused(false); });
    export_ = new QToolButton(this);
    export_->setObjectName(QStringLiteral("trendExport"));
    export_->setPopupMode(QToolButton::InstantPopup);
    export_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportMenu_ = new QMenu(export_);
    for (const char* kind : {"csv", "png", "svg"}) {
        QAction* a = exportMenu_->addAction(QString());
        a->setData(QString::fromLatin1(kind));
        // The action's data ("csv", "png" or "svg") also builds its caption key in retranslate.
        connect(a, &QAction::triggered, this, [this, kind] { askExport(QString::fromLatin1(kind)); });
    }
    export_->setMenu(exportMenu_);
    setFocusProxy(window_);  // the keyboard starts at the time window
    bar->addWidget(window_);
    bar->addWidget(pause_);
    bar->addWidget(live_);
    bar->addWidget(export_);
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("trendReadout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its own row below the buttons, two lines high so that a long read-out
    // wraps without moving the chart.
    readout_->setWordWrap(true);
    readout_->setMinimumWidth(50);
    // Ignored width keeps a long read-out from widening the window; the text wraps instead.
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Two text lines plus 4 pixels of room.
    readout_->setFixedHeight(2 * readout_->fontMetrics().lineSpacing() + 4);
    readout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bar->addStretch(1);
    layout->addLayout(bar);
    layout->addWidget(readout_);

    buildChart();
    layout->addWidget(plot_, 1);

    // A single-shot timer merges many range changes and polls into one redraw.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);
    connect(redrawTimer_, &QTimer::timeout, this, &TTrendTab::redraw);

    retranslate();
    applyColours();
    setPaused(false);
}

TTrendTab::~TTrendTab() = default;

void TTrendTab::buildChart() {
    plot_ = new QCustomPlot(this);
    plot_->setObjectName(QStringLiteral("trendPlot"));
    plot_->setMinimumHeight(220);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->installEventFilter(this);
    plot_->setMouseTracking(true);
    // Long polylines drawn in one go: a day of min/max pairs stays a redraw
    // of a few milliseconds.
    plot_->setPlottingHint(QCP::phFastPolylines, true);  // the read-out follows the mouse without a button held

    // units_ lists each unit once, in the order its first column appears; that order decides the
    // value axes.
    const QList<TIoColumn>& cols = history_->columns();
    for (const TIoColumn& c : cols)
        if (!isDigital(c) && !units_.contains(c.Unit)) units_ << c.Unit;
    QStringList lanes;
    for (const TIoColumn& c : cols)
        if (isDigital(c)) lanes << c.Id;

    auto timeTicker = QSharedPointer<QCPAxisTickerDateTime>::create();
    timeTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    timeTicker->setTickCount(6);
    // The margin group gives both rects the same left and right margins, so their time axes line
    // up even with value axes of different widths.
    auto* margins = new QCPMarginGroup(plot_);

    // The analog inputs in the plot's own rect (with its legend); the lanes
    // of DI and DO in a rect below; a model without analog inputs has only
    // the lanes.
    QCPAxisRect* first = plot_->axisRect();
    analogRect_ = units_.isEmpty() ? nullptr : first;
    // Without analog units the lanes take the plot's own rect; with both, the lanes get a new rect
    // below it; without lanes there is no digital rect at all.
    digitalRect_ = lanes.isEmpty() ? nullptr : (analogRect_ ? new QCPAxisRect(plot_) : first);
    if (digitalRect_ && digitalRect_ != first) {
        plot_->plotLayout()->addElement(1, 0, digitalRect_);
        plot_->plotLayout()->setRowStretchFactor(0, 2);
        // The lanes' row grows with their count but never below 0.6: 8 lanes give max(0.6, 0.67) =
        // 0.67, 4 lanes give 0.6.
        plot_->plotLayout()->setRowStretchFactor(1, std::max(0.6, lanes.size() / 12.0));
        // Only the lowest time axis carries the times.
        analogRect_->axis(QCPAxis::atBottom)->setTickLabels(false);
    }
    for (QCPAxisRect* r : {analogRect_, digitalRect_}) {
        if (!r) continue;
        r->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
        r->axis(QCPAxis::atBottom)->setTicker(timeTicker);
        // Drag and zoom act on time only, never on the value axes.
        r->setRangeDrag(Qt::Horizontal);
        r->setRangeZoom(Qt::Horizontal);
        r->setRangeDragAxes(r->axis(QCPAxis::atBottom), nullptr);
        r->setRangeZoomAxes(r->axis(QCPAxis::atBottom), nullptr);
        // Copies every time-range change to the other rect; settingRange_ is saved and restored
        // around the copy so that the copy's own rangeChanged neither loops back nor counts as a
        // user move.
        connect(r->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, r](const QCPRange& range) {
                    // Both time axes show one range.
                    for (QCPAxisRect* o : {analogRect_, digitalRect_})
                        if (o && o != r && o->axis(QCPAxis::atBottom)->range() != range) {
                            const bool was = settingRange_;
                            settingRange_ = true;
                            o->axis(QCPAxis::atBottom)->setRange(range);
                            settingRange_ = was;
                        }
                    // Range changes made by setXRange or by the copy above arrive with
                    // settingRange_ set and so do not pause the chart.
                    if (!settingRange_) userMovedRange();
                });
        // One hover cursor per rect, in that rect's axes; showReadout moves and shows them
        // together.
        auto* line = new QCPItemStraightLine(plot_);
        line->setClipAxisRect(r);
        line->point1->setAxes(r->axis(QCPAxis::atBottom), r->axis(QCPAxis::atLeft));
        line->point2->setAxes(r->axis(QCPAxis::atBottom), r->axis(QCPAxis::atLeft));
        line->setVisible(false);
        cursor_ << line;
    }
    if (analogRect_) {
        // One value axis per unit: the first on the left, the second on the
        // right, more on the left again.
        for (int u = 0; u < units_.size(); ++u) {
            // With units V, mA and °C, V goes on the left axis, mA on the right and °C on an added
            // left axis.
            QCPAxis* axis = u == 0   ? analogRect_->axis(QCPAxis::atLeft)
                            : u == 1 ? analogRect_->axis(QCPAxis::atRight)
                                     : analogRect_->addAxis(QCPAxis::atLeft);
            axis->setVisible(true);
            axis->setLabel(units_[u]);
            unitAxes_ << axis;
        }
        // The legend in a row of its own above the chart, so that it never
        // hides a line.
        QCPLayoutGrid* grid = plot_->plotLayout();
        // Inserting the legend row moves the analog rect to row 1 and the lanes, if any, to row 2,
        // so the stretch factors are set again for the new rows.
        grid->insertRow(0);
        grid->addElement(0, 0, plot_->legend);
        plot_->legend->setFillOrder(QCPLegend::foColumnsFirst);
        plot_->legend->setVisible(true);
        // The almost zero stretch leaves the legend row little more than its own height.
        grid->setRowStretchFactor(0, 0.001);
        grid->setRowStretchFactor(1, 2);
        if (grid->rowCount() > 2) grid->setRowStretchFactor(2, std::max(0.6, lanes.size() / 12.0));
        grid->setRowSpacing(0);
    } else {
        plot_->legend->setVisible(false);
    }
    if (digitalRect_) {
        QCPAxis* laneAxis = digitalRect_->axis(QCPAxis::atLeft);
        auto ticker = QSharedPointer<QCPAxisTickerText>::create();
        // The first lane sits on top: with 3 lanes, the labels go at 2.35, 1.35 and 0.35, the
        // middle of each lane's 0.7 high band that redraw fills from lanes-1-j upward.
        for (int j = 0; j < lanes.size(); ++j) ticker->addTick(lanes.size() - 1 - j + kLaneHeight / 2, lanes[j]);
        laneAxis->setTicker(ticker);
        laneAxis->setSubTicks(false);
        laneAxis->grid()->setVisible(false);
        // The range leaves a margin below the lowest lane and above the top lane's band.
        laneAxis->setRange(-0.3, lanes.size() - 0.1);
        // Every lane as high as its label.
        const int lane = QFontMetrics(laneAxis->tickLabelFont()).height();
        // Room for one label height per lane and one more.
        digitalRect_->setMinimumSize(0, int(lanes.size()) * lane + lane);
        if (analogRect_) analogRect_->setMinimumSize(0, 8 * lane);
    }
    const QCPScatterStyle none(QCPScatterStyle::ssNone);
    for (const TIoColumn& c : cols) {
        QCPGraph* g = nullptr;
        // Digital graphs step like the bits they show; analog ones go on the axis of their unit.
        if (isDigital(c) && digitalRect_) {
            g = plot_->addGraph(digitalRect_->axis(QCPAxis::atBottom), digitalRect_->axis(QCPAxis::atLeft));
            g->setLineStyle(QCPGraph::lsStepLeft);
            g->setAntialiased(false);  // only level and upright strokes
            g->removeFromLegend();
        } else if (!isDigital(c) && analogRect_) {
            g = plot_->addGraph(analogRect_->axis(QCPAxis::atBottom), unitAxes_[int(units_.indexOf(c.Unit))]);
            g->setLineStyle(QCPGraph::lsLine);
        }
        if (g) {
            g->setName(c.Unit.isEmpty() ? c.Id : QStringLiteral("%1 (%2)").arg(c.Id, c.Unit));
            g->setScatterStyle(none);
            g->setAdaptiveSampling(false);  // the points are decimated already
        }
        // A null entry is kept too, so that graphs_[c] always belongs to column c.
        graphs_ << g;
    }
    // The pointer's x is turned into a time in seconds on the time axis; both time axes show the
    // same range, so either rect gives the same time.
    connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        QCPAxisRect* r = analogRect_ ? analogRect_ : digitalRect_;
        if (!r) return;
        showReadout(r->axis(QCPAxis::atBottom)->pixelToCoord(e->position().x()));
    });
}

// Colours come from the widget's palette, so a palette change redraws the chart in the new scheme.
void TTrendTab::applyColours() {
    if (!plot_) return;
    const QPalette pal = palette();
    const QColor bg = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
    QColor grid = pal.color(QPalette::Mid);
    grid.setAlpha(110);
    plot_->setBackground(pal.color(QPalette::Window));
    for (QCPAxisRect* r : {analogRect_, digitalRect_}) {
        if (!r) continue;
        r->setBackground(bg);
        for (QCPAxis* a : r->axes()) {
            a->setBasePen(QPen(text));
            a->setTickPen(QPen(text));
            a->setSubTickPen(QPen(text));
            a->setTickLabelColor(text);
            a->setLabelColor(text);
            a->grid()->setPen(QPen(grid, 1, Qt::DotLine));
            a->grid()->setZeroLinePen(Qt::NoPen);
        }
    }
    if (plot_->legend) {
        plot_->legend->setBrush(Qt::NoBrush);  // on the plot's background, as the axes' words
        plot_->legend->setBorderPen(Qt::NoPen);
        plot_->legend->setTextColor(text);
    }
    // Hues that stay apart from each other, each brought to a contrast a
    // line and its legend text can be read at on this background.
    static const int hues[] = {210, 25, 130, 0, 280, 175, 50, 320};
    // Lines are lighter on a dark base colour and darker on a light one.
    const bool dark = bg.lightness() < 128;
    int analog = 0;
    for (int c = 0; c < graphs_.size(); ++c) {
        QCPGraph* g = graphs_[c];
        if (!g) continue;
        const TIoColumn& col = history_->columns()[c];
        // DI lanes of the Lamp kind take one hue and other digital lanes another; analog graphs
        // cycle through the eight hues in column order, the ninth reusing the first.
        const int hue = isDigital(col) ? (col.Key.Kind == TIoKind::Lamp ? 130 : 25) : hues[analog++ % 8];
        const QColor wanted = QColor::fromHsl(hue, 200, dark ? 170 : 90);
        g->setPen(QPen(LegibleOn(wanted, bg), isDigital(col) ? 1.2 : 1.6));
    }
    for (QCPItemStraightLine* l : cursor_) l->setPen(QPen(text, 1, Qt::DashLine));
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TTrendTab::retranslate() {
    for (int i = 0; i < window_->count(); ++i)
        window_->setItemText(i, TrendText(QStringLiteral("w.%1").arg(window_->itemData(i).toInt()).toLatin1().constData()));
    window_->setToolTip(TrendText("window.tip"));
    pause_->setText(TrendText("pause"));
    pause_->setToolTip(TrendText("pause.tip"));
    live_->setText(TrendText("live"));
    live_->setToolTip(TrendText("live.tip"));
    export_->setText(TrendText("export"));
    for (QAction* a : exportMenu_->actions())
        a->setText(TrendText(("export." + a->data().toString().toLatin1()).constData()));
    if (digitalRect_) digitalRect_->axis(QCPAxis::atLeft)->setLabel(TrendText("digital"));
    // Redoes the read-out in the new language; a negative hoverKey_ shows the hint again.
    showReadout(hoverKey_);
}

void TTrendTab::addPoll(const TIoPoll& poll) {
    // Two polls further apart than three refresh intervals (and at least
    // three seconds) had no reads between them.
    const int interval = session_->reader()->refreshInterval();
    // With a 500 ms refresh the gap limit is max(3000, 1500) = 3000 ms; with 2000 ms it is 6000
    // ms.
    history_->setMaxStepMs(std::max<qint64>(3000, 3LL * interval));
    history_->add(poll);
    // A paused chart still stores the poll but keeps its range.
    if (paused_) return;
    followNewest();
}

int TTrendTab::windowSeconds() const { return window_->currentData().toInt(); }

void TTrendTab::setWindowSeconds(int seconds) {
    // Picks the window nearest to seconds; on a tie the earlier, shorter one stays, as the test is
    // strict. 1000 s gives 900 s (100 off against 2600).
    int best = 0;
    for (int i = 0; i < window_->count(); ++i)
        if (std::abs(window_->itemData(i).toInt() - seconds) < std::abs(window_->itemData(best).toInt() - seconds))
            best = i;
    window_->setCurrentIndex(best);
}

void TTrendTab::setPaused(bool paused) {
    paused_ = paused;
    // The blocker keeps the toggled signal from calling setPaused again.
    if (pause_->isChecked() != paused) {
        const QSignalBlocker block(pause_);
        pause_->setChecked(paused);
    }
    // Live is only of use while paused.
    live_->setEnabled(paused);
    if (!paused) followNewest();
}

qint64 TTrendTab::viewFromMs() const {
    QCPAxisRect* r = analogRect_ ? analogRect_ : digitalRect_;
    // Time axes hold seconds since the epoch as doubles; this turns the left edge back into
    // rounded milliseconds, or 0 when the model has no rect.
    return r ? qint64(std::llround(r->axis(QCPAxis::atBottom)->range().lower * 1000.0)) : 0;
}

qint64 TTrendTab::viewToMs() const {
    QCPAxisRect* r = analogRect_ ? analogRect_ : digitalRect_;
    return r ? qint64(std::llround(r->axis(QCPAxis::atBottom)->range().upper * 1000.0)) : 0;
}

void TTrendTab::showRange(qint64 fromMs, qint64 toMs) {
    // Showing a chosen range implies pausing, or the next poll would move the view away.
    if (!paused_) setPaused(true);
    setXRange(fromMs / 1000.0, toMs / 1000.0);
    scheduleRedraw();
}

void TTrendTab::setXRange(double fromS, double toS) {
    // Marks the change as made by code, so the sync lambda does not take it for a user drag.
    settingRange_ = true;
    for (QCPAxisRect* r : {analogRect_, digitalRect_})
        if (r) r->axis(QCPAxis::atBottom)->setRange(fromS, toS);
    settingRange_ = false;
}

void TTrendTab::followNewest() {
    // Takes the later of the clock and the first series' last sample, so a sample stamped ahead of
    // the local clock stays in view.
    const qint64 now = std::max(QDateTime::currentMSecsSinceEpoch(), history_->size() ? history_->series(0).lastMs() : 0);
    setXRange((now - 1000LL * windowSeconds()) / 1000.0, now / 1000.0);
    scheduleRedraw();
}

void TTrendTab::userMovedRange() {
    // A drag or a turn of the wheel: the chart stays where the user put it.
    if (!paused_) setPaused(true);
    scheduleRedraw();
}

void TTrendTab::scheduleRedraw() {
    // A hidden tab draws nothing (showEvent catches up), and a pending redraw already covers this
    // request.
    if (!isVisible() || redrawTimer_->isActive()) return;
    // A paused chart redraws on the next pass of the event loop; a live one waits 200 ms so a
    // burst of polls costs one redraw.
    redrawTimer_->start(paused_ ? 0 : kRedrawGapMs);
}

void TTrendTab::redraw() {
    // Stopping covers direct calls made while a redraw is still pending.
    redrawTimer_->stop();
    if (!plot_) return;
    const qint64 from = viewFromMs(), to = viewToMs();
    QCPAxisRect* r = analogRect_ ? analogRect_ : digitalRect_;
    // One bucket per pixel of the rect's width, at least 100, or 800 when the model has no rect.
    const int buckets = std::max(100, r ? r->width() : 800);
    const int lanes = int(std::count_if(history_->columns().begin(), history_->columns().end(), isDigital));
    QVector<double> keys, values;
    // Each unit's lowest and highest value in view start inverted, so a unit with no values keeps
    // lo above hi.
    QVector<double> lo(units_.size(), std::numeric_limits<double>::max()), hi(units_.size(), -std::numeric_limits<double>::max());
    int lane = 0;
    int shown = 0;
    for (int c = 0; c < graphs_.size(); ++c) {
        QCPGraph* g = graphs_[c];
        if (!g) continue;
        const TIoColumn& col = history_->columns()[c];
        const bool digital = isDigital(col);
        // Lanes are counted in column order, as the labels were, so the n-th digital column lands
        // on the n-th label; a 0 or 1 bit becomes base or base + 0.7.
        const double base = digital ? lanes - 1 - lane++ : 0.0;
        const double scale = digital ? kLaneHeight : 1.0;
        const int u = digital ? -1 : int(units_.indexOf(col.Unit));
        keys.clear();
        values.clear();
        // The min and max of each slice of time the chart's pixels show;
        // a slice where a poll went unanswered breaks the line.
        for (const TTrendBucket& b : history_->series(c).decimate(from, to + 1, buckets)) {
            const double key = b.StartMs / 1000.0;
            if (b.HasValue) {
                keys << key;
                // Min and Max at the same time make a vertical stroke, so one pixel column shows
                // the whole swing of its slice; equal values add only one point.
                values << base + scale * b.Min;
                if (b.Max != b.Min) {
                    keys << key;
                    values << base + scale * b.Max;
                }
                if (u >= 0) {
                    lo[u] = std::min(lo[u], double(b.Min));
                    hi[u] = std::max(hi[u], double(b.Max));
                }
                ++shown;
            }
            if (b.HasGap) {
                keys << key;
                // A NaN value makes QCustomPlot break the line at that time.
                values << std::numeric_limits<double>::quiet_NaN();
            }
        }
        g->setData(keys, values, true);
        // A few samples in the view: each is a dot, so that a lone one shows.
        g->setScatterStyle(keys.size() < buckets / 8 ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                                    : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
    for (int u = 0; u < unitAxes_.size(); ++u) {
        if (lo[u] > hi[u]) continue;  // nothing of this unit in view
        // The axis gets 8% room above and below the span; a flat line gets 5% of its value, at
        // least 0.5: a steady 20 shows from 19 to 21, a steady 0 from -0.5 to 0.5.
        const double pad = hi[u] > lo[u] ? (hi[u] - lo[u]) * 0.08 : std::max(0.5, std::abs(hi[u]) * 0.05);
        unitAxes_[u]->setRange(lo[u] - pad, hi[u] + pad);
    }
    // While the pointer is off the chart the read-out shows the hint, or the empty notice if
    // nothing was stored yet.
    if (hoverKey_ < 0) readout_->setText(TrendText(history_->size() ? "hover" : "empty"));
    Q_UNUSED(shown);
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}

void TTrendTab::showReadout(double keyS) {
    hoverKey_ = keyS;
    // The cursors are hidden first and shown again only when a sample is found.
    for (QCPItemStraightLine* l : cursor_) l->setVisible(false);
    // A negative time means the pointer left the chart (see eventFilter).
    if (keyS < 0) {
        readout_->setText(TrendText(history_->size() ? "hover" : "empty"));
        readout_->setToolTip(QString());
        plot_->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const qint64 t = qint64(std::llround(keyS * 1000.0));
    // The cursor snaps to the stored sample's time, not to the pointer.
    const int i = history_->sampleAt(t);
    const QString text = readoutAt(t);
    readout_->setText(text.isEmpty() ? TrendText("hover") : text);
    readout_->setToolTip(text);
    if (i >= 0) {
        const double at = history_->series(0).timeAt(i) / 1000.0;
        for (QCPItemStraightLine* l : cursor_) {
            // Two points one unit apart on the value axis only give the infinite line its upright
            // direction; it crosses the whole rect.
            l->point1->setCoords(at, 0);
            l->point2->setCoords(at, 1);
            l->setVisible(true);
        }
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

QString TTrendTab::readoutAt(qint64 timeMs) const {
    const int i = history_->sampleAt(timeMs);
    if (i < 0) return QString();
    const QString time = QDateTime::fromMSecsSinceEpoch(history_->series(0).timeAt(i)).toString(QStringLiteral("HH:mm:ss.zzz"));
    const QString status = history_->statusAt(i);
    // A failed poll shows only its time and the status caption, for example "12:00:01.250 · no
    // answer".
    if (status != QLatin1String("ok"))
        return QStringLiteral("%1 · %2").arg(time, TrendText(("st." + status.toLatin1()).constData()));
    QStringList parts{time};
    QString di, dout;
    for (int c = 0; c < history_->columns().size(); ++c) {
        const TIoColumn& col = history_->columns()[c];
        const QString v = history_->textAt(c, i);
        if (!isDigital(col)) {
            // An analog channel without a value shows a dash between its id and unit.
            parts << QStringLiteral("%1 %2 %3").arg(col.Id, v.isEmpty() ? QStringLiteral("—") : v, col.Unit);
            continue;
        }
        // Lamp columns gather under DI, all other digital columns under DO.
        QString& bits = col.Key.Kind == TIoKind::Lamp ? di : dout;
        // With one character per bit, a space goes after every four bits: after "1010" the size is
        // 4, after "1010 0110" it is 9, both leaving 4 over a multiple of 5.
        if (!bits.isEmpty() && bits.size() % 5 == 4) bits += QLatin1Char(' ');
        bits += v.isEmpty() ? QStringLiteral("·") : v;
    }
    if (!di.isEmpty()) parts << QStringLiteral("DI ") + di;
    if (!dout.isEmpty()) parts << QStringLiteral("DO ") + dout;
    return parts.join(QStringLiteral("  "));
}

QCPGraph* TTrendTab::graphOf(const QString& columnId) const {
    // value() returns nullptr for a column without a graph.
    for (int c = 0; c < history_->columns().size(); ++c)
        if (history_->columns()[c].Id == columnId) return graphs_.value(c);
    return nullptr;
}

QString TTrendTab::exportError(const QString& path, const QString& reason) const {
    return TrendText("export.failed").arg(QDir::toNativeSeparators(path), reason);
}

bool TTrendTab::saveFile(const QString& path, QString* error, const std::function<bool(QIODevice&)>& write) const {
    // The file is replaced only once it is whole.
    QSaveFile file(path);
    // The three steps stop at the first failure; an uncommitted QSaveFile leaves any existing file
    // as it was, and the error text then comes from the file.
    if (file.open(QIODevice::WriteOnly) && write(file) && file.commit()) return true;
    if (error) *error = exportError(path, file.errorString());
    return false;
}

bool TTrendTab::exportCsv(const QString& path, QString* error) const {
    // The range from -all to all covers every stored time, so the CSV holds the whole history
    // rather than the view.
    const qint64 all = std::numeric_limits<qint64>::max() / 2;
    return saveFile(path, error, [this, all](QIODevice& out) { return history_->writeCsv(out, -all, all); });
}

bool TTrendTab::savePng(const QString& path, QString* error) const {
    return saveFile(path, error, [this](QIODevice& out) {
        // The image has the chart's current size on screen.
        return plot_->toPixmap(plot_->width(), plot_->height()).save(&out, "PNG");
    });
}

bool TTrendTab::saveSvg(const QString& path, QString* error) const {
    return saveFile(path, error, [this](QIODevice& out) {
        QSvgGenerator gen;
        gen.setOutputDevice(&out);
        gen.setSize(plot_->size());
        // Size and view box both match the widget, so one SVG unit is one pixel of the chart.
        gen.setViewBox(QRect(QPoint(0, 0), plot_->size()));
        gen.setTitle(TrendText("tab"));
        QCPPainter painter;
        if (!painter.begin(&gen)) return false;
        plot_->toPainter(&painter, plot_->width(), plot_->height());
        return painter.end();
    });
}

void TTrendTab::askExport(const QString& kind) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path = QFileDialog::getSaveFileName(
        this, TrendText(("export." + kind.toLatin1()).constData()).remove(QStringLiteral("…")),
        QStringLiteral("kvtio-trend-%1.%2").arg(stamp, kind), TrendText(("filter." + kind.toLatin1()).constData()));
    if (path.isEmpty()) return;
    QString error;
    // Any kind other than csv or png is saved as SVG.
    const bool ok = kind == QLatin1String("csv")   ? exportCsv(path, &error)
                    : kind == QLatin1String("png") ? savePng(path, &error)
                                                   : saveSvg(path, &error);
    if (!ok) QMessageBox::warning(this, TrendText("export.title"), error);
}

void TTrendTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Redraws skipped while the tab was hidden are made up here.
    if (!paused_) followNewest();
    else scheduleRedraw();
}

void TTrendTab::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Recolours the chart when the palette, for example the light or dark scheme, changes.
    if (e->type() == QEvent::PaletteChange) applyColours();
}

bool TTrendTab::eventFilter(QObject* watched, QEvent* e) {
    // Leaving the chart clears the cursor and read-out; a resize changes the bucket count, so the
    // chart is redrawn.
    if (watched == plot_ && e->type() == QEvent::Leave) showReadout(-1);
    if (watched == plot_ && e->type() == QEvent::Resize) scheduleRedraw();
    // The events are only watched, never consumed, so the chart still gets them.
    return QWidget::eventFilter(watched, e);
}

}  // namespace kvtio
