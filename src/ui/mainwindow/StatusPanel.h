#pragma once
// The main window's status bar: the link (port or host:port; open, closed or
// lost with the system's reason), the module (id and model), the last
// complete read and its age, the automatic refresh, and the counters of this
// link (requests, answered, time-outs, CRC errors, exception replies, median
// reply time). A click on the counters opens the link statistics, with reset.
// While the IO is recorded: a red dot, the file's name (its path in the
// tooltip) and the rows written; a click on it stops the recording.

#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "modbus/LinkStats.h"

class QLabel;
class QStatusBar;
class QToolButton;

namespace kvtio {

class TDeviceSession;
class TIoRecorder;

// The record button's and the status bar's red dot.
QIcon RecordDotIcon();

// The status bar's texts in the window's language (English, or Chinese when
// Chinese is the current language); the key itself when unknown.
QString StatusText(const char* key);

class TStatusPanel : public QObject {
    Q_OBJECT
public:
    TStatusPanel(QStatusBar* bar, TDeviceSession* session, int productType);

    // What the link is now, as shown ("COM3 · open", "127.0.0.1:502 · lost: ...").
    QString linkText() const;
    QString moduleText() const;
    QString lastReadText() const;
    QString refreshText() const;
    QString countersText() const;
    // "io.csv · 12 rows" while recording, empty otherwise.
    QString recordText() const;
    // The recorder whose file the status bar shows (not owned).
    void attachRecorder(TIoRecorder* recorder);
    bool linkLost() const { return !lostReason_.isNull(); }
    // When the last read that ended with every request answered finished;
    // null before one.
    QDateTime lastCompleteRead() const { return lastRead_; }
    const TLinkStats& stats() const { return stats_; }
    void resetStats();
    // Every text again (a change of language, a tick of the clock).
    void refresh();
    // The statistics dialog (opened by a click on the counters).
    void showStatistics(QWidget* parent);

private:
    TDeviceSession* session_;
    int productType_;
    TLinkStats stats_;
    QLabel* link_ = nullptr;
    QLabel* module_ = nullptr;
    QLabel* lastReadLabel_ = nullptr;
    QLabel* refresh_ = nullptr;
    QToolButton* counters_ = nullptr;
    QToolButton* record_ = nullptr;
    QPointer<TIoRecorder> recorder_;
    QTimer tick_;
    QString lostReason_;  // null while the link is not lost
    QDateTime lastRead_;
    QElapsedTimer sinceRead_;
    int failedSinceDrain_ = 0;
    int answeredSinceDrain_ = 0;
    QPointer<QWidget> statsDialog_;
};

}  // namespace kvtio
