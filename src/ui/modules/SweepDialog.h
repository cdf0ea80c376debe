#pragma once
// "Sweep…" of the Modules page: the line settings and device ids to try on
// one serial port, run with the engine's sweep (progress and stop); each
// module found is handed on as it turns up.

#include <QDialog>
#include <memory>

#include "jobs/JobTargets.h"
#include "jobs/Sweep.h"
#include "util/Task.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kvtio {

class TSweepDialog : public QDialog {
    Q_OBJECT
public:
    // port: the serial port swept; model: whose name probe is sent.
    TSweepDialog(const QString& port, int model, QWidget* parent = nullptr);
    ~TSweepDialog() override;

    // Starts with the texts in the boxes; false (the reason shown) when one is wrong.
    bool startSweep();
    void stopSweep();
    bool isRunning() const { return task_.isRunning(); }
    void retranslate();

signals:
    // A module answered at setting (found as the sweep goes).
    void moduleFound(const kvtio::TJobTarget& target, const QString& name, const QString& setting);
    void sweepEnded();

private:
    QString port_;
    int model_ = 0;
    QLineEdit* bauds_ = nullptr;
    QLineEdit* parities_ = nullptr;
    QLineEdit* ids_ = nullptr;
    QLabel* note_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::unique_ptr<TSweep> sweep_;
    TTask<TSweepReport> task_;
    int probes_ = 0;
    int total_ = 1;
};

}  // namespace kvtio
