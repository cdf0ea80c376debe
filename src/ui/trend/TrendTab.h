#pragma once
// The Trend page: every analog input and the temperature of the model over
// time (one value axis per unit), and the DI and DO states as step lines in
// lanes of their own below, fed by every poll of the IO (reads and the
// automatic refresh). A time window to pick (1 min to 24 h) that follows the
// newest values; dragging or zooming the time axis pauses the following,
// Pause/Live go back and forth; a read-out of every channel at the time under
// the mouse; polls that went unanswered and pauses without polls are gaps.
// The history exports as CSV (the rows of a record file), the chart as PNG
// and SVG.

#include <QWidget>
#include <functional>
#include <memory>

#include "device/IoPoll.h"
#include "device/TrendHistory.h"

class QCustomPlot;
class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QComboBox;
class QIODevice;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace kvtio {

class TDeviceSession;

// The Trend page's words in the window's language, by key.
QString TrendText(const char* key);

class TTrendTab : public QWidget {
    Q_OBJECT
public:
    // The session must have its model set up and outlive the page.
    explicit TTrendTab(TDeviceSession* session, QWidget* parent = nullptr);
    ~TTrendTab() override;

    const TTrendHistory& history() const { return *history_; }
    // Adds a poll as the session's polls do.
    void addPoll(const TIoPoll& poll);

    // The time window the chart follows, in seconds (60 to 86400).
    void setWindowSeconds(int seconds);
    int windowSeconds() const;
    // Paused: the chart stays where it is while the polls go on being kept.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // The chart's time range, in ms since the epoch.
    qint64 viewFromMs() const;
    qint64 viewToMs() const;
    // Shows [fromMs, toMs] (pausing the following).
    void showRange(qint64 fromMs, qint64 toMs);

    // The chart's line of a column ("voltage1", "DI-3"); nullptr when none.
    QCPGraph* graphOf(const QString& columnId) const;
    QCustomPlot* plot() const { return plot_; }
    // The read-out of every channel at a time, as the page shows it under
    // the mouse.
    QString readoutAt(qint64 timeMs) const;

    // The exports; false with the reason in error.
    bool exportCsv(const QString& path, QString* error) const;
    bool savePng(const QString& path, QString* error) const;
    bool saveSvg(const QString& path, QString* error) const;

    // Decimates the history into the chart for its time range and draws it now.
    void redraw();
    void retranslate();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildChart();
    void applyColours();
    void scheduleRedraw();
    void followNewest();
    void setXRange(double fromS, double toS);
    void userMovedRange();
    void showReadout(double keyS);
    void askExport(const QString& kind);
    QString exportError(const QString& path, const QString& reason) const;
    // Writes a file through write(); false with the reason when it cannot.
    bool saveFile(const QString& path, QString* error, const std::function<bool(QIODevice&)>& write) const;

    TDeviceSession* session_;
    std::unique_ptr<TTrendHistory> history_;
    TIoPollWatch* polls_;
    QCustomPlot* plot_ = nullptr;
    QCPAxisRect* analogRect_ = nullptr;
    QCPAxisRect* digitalRect_ = nullptr;
    QList<QCPAxis*> unitAxes_;     // one per unit, in the order of the units
    QStringList units_;
    QList<QCPGraph*> graphs_;      // one per column (nullptr for none)
    QList<QCPItemStraightLine*> cursor_;
    QComboBox* window_ = nullptr;
    QToolButton* pause_ = nullptr;
    QToolButton* live_ = nullptr;
    QToolButton* export_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QLabel* readout_ = nullptr;
    QTimer* redrawTimer_ = nullptr;
    bool paused_ = false;
    bool settingRange_ = false;
    double hoverKey_ = -1;  // the time under the mouse (s), -1 when none
};

}  // namespace kvtio
