#pragma once
// The Modules page of the main window: a list of modules (from the network
// search, the serial id scan, a hosts file or typed in) and operations that
// run over the selected ones as one job (read versions, set clocks, restart,
// apply a configuration file), each module's row showing its progress and
// how it ended. The page is a front end over the engine's job runner and
// module tasks: it never waits in place, so the window keeps answering.

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "jobs/JobReport.h"
#include "jobs/JobRunner.h"
#include "jobs/JobTargets.h"
#include "jobs/ModuleTasks.h"
#include "upgrade/FwUpInterfaces.h"
#include "util/Task.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QGroupBox;
class QDialog;
class QMessageBox;

namespace kvtio {

// A value of a module with the time it was read (or listed).
struct TModuleValue {
    QString Text;
    QDateTime At;
};

// One row of the list.
struct TModuleRow {
    TJobTarget Target;
    TModuleValue Mac, Name, Model, Firmware;
    QDateTime LastRun;                 // when the last job that took this module began
    std::optional<TJobOutcome> Outcome;
    QString Operation;                 // of the last result
    QString Reason;
    QDateTime ResultAt;
    enum class State { Idle, Waiting, Running } Now = State::Idle;
    int Percent = 0;
    QString Step;                      // the step under way, as the task tells it
    QString Note;                      // said of the module while it runs (a cancel it does not obey)
};

class TModulesPage : public QWidget {
    Q_OBJECT
public:
    explicit TModulesPage(QWidget* parent = nullptr);
    ~TModulesPage() override;

    // Where the window's lists come from: the network search's (IP, name,
    // MAC, id) with the TCP port to use, the serial id scan's (id, name) with
    // the serial port it ran on.
    void setSearchList(QStandardItemModel* list, std::function<quint16()> tcpPort);
    void setScanList(QStandardItemModel* list, std::function<QString()> serialPort);
    // The line settings, model and language a job uses (read when it starts).
    void setLinkOptions(std::function<TModuleLinkOptions()> options) { linkOptions_ = std::move(options); }
    // Every caption in the window's language.
    void retranslate();

    // ---- the list ------------------------------------------------------------
    // Adds the targets not listed yet; the count added.
    int addTargets(const QList<TJobTarget>& targets);
    int addFromSearch();
    int addFromScan();
    // A hosts file; false with the reason.
    bool openHostsFile(const QString& path, QString* error = nullptr);
    // One line as a hosts file has it ("10.0.0.5:502 3 BETAT-NET").
    bool addByText(const QString& text, QString* error = nullptr);
    void removeSelected();
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);
    int rowCount() const { return int(rows_.size()); }
    const TModuleRow& row(int i) const { return rows_[i]; }
    QTableView* table() const { return table_; }

    // ---- operations on the selected modules ----------------------------------
    void readVersions();
    void setClocks(const QDateTime& when = QDateTime());
    // Asks first (a box that is not waited for); the restart follows a yes.
    void askRestart();
    void restartSelected();
    // Compares the selected modules with the file, shows the rows that differ
    // and restores the file onto the modules that differ once confirmed.
    bool applyFile(const QString& path, QString* error = nullptr);
    // Gives the one selected module on a serial line a new module address
    // (asks for it first); the row follows it to the new id once confirmed.
    void askSetAddress();
    // "Sweep…": the line settings and ids to try on the scan's serial port;
    // the modules found join the list. The dialog is returned (open, not waited for).
    class TSweepDialog* openSweep();
    void setAddress(int row, int newId);
    // "Upgrade firmware…": asks for the firmware file, then askFwUpgrade.
    void chooseFirmware();
    // Asks whether to upgrade the selected modules with path (a box that is
    // not waited for, returned open); the upgrade follows a yes. Null when
    // the file cannot be served (said in the summary).
    QMessageBox* askFwUpgrade(const QString& path);
    // Upgrades the firmware of the given rows (the selected ones when empty)
    // over the network, one module after the other: each row shows the step
    // under way with its countdown and ends with the upgrade's result. Rows
    // without a MAC end refused. False (with the reason) when the file
    // cannot be served.
    bool upgradeFirmware(const QString& path, QList<int> rows = {}, QString* error = nullptr);
    // The ports the upgrade server binds (the trigger, BOOTP, TFTP); tests
    // use free high ones.
    void setFwUpPorts(const TFwUpPorts& ports) { fwUpPorts_ = ports; }
    // No new module starts; those under way end skipped.
    void cancelJob();
    bool isRunning() const;
    TJobRunner* runner() const { return runner_.get(); }
    void setJobs(int n);

    bool exportList(const QString& path, QString* error = nullptr) const;
    bool exportReport(const QString& path, QString* error = nullptr) const;
    const TJobReport& lastReport() const { return lastReport_; }
    QString summary() const;
    // The confirmation of the last apply (open while it waits for the user).
    QDialog* diffDialog() const { return diffDialog_; }

    // Colours the rows use, from the palette they are drawn on.
    static QColor OutcomeColor(TJobOutcome outcome, const QPalette& palette);
    static QColor StaleColor(const QPalette& palette);

signals:
    // A job (or the comparison of an apply) ended.
    void jobFinished();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds targets, each named as the list it came from names it.
    int addNamedTargets(const QList<TJobTarget>& targets, const QStringList& names);
    void build();
    void render(int row);
    void renderAll();
    void fitColumns();
    void updateButtons();
    void startJob(TModuleOp op, const QList<int>& rows, TModuleOpOptions options,
                  std::function<void()> then = {});
    // Runs factory's tasks over rows as one job named operation.
    void startRunner(const QString& operation, const QList<int>& rows, TJobOptions jobOptions, TJobTaskFactory factory,
                     std::function<void()> then = {});
    void takeResult(int row, const TJobResult& result);
    void showDifferences(const QString& path, const QList<int>& rows);
    void openFileDialog(bool save, const QString& filter, std::function<void(const QString&)> then);
    void say(const QString& text);
    TModuleLinkOptions currentLinkOptions() const;

    QList<TModuleRow> rows_;
    QStandardItemModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QGroupBox* group_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* jobsLabel_ = nullptr;
    QSpinBox* jobs_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* openList_ = nullptr;
    QPushButton* fromSearch_ = nullptr;
    QPushButton* fromScan_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* exportList_ = nullptr;
    QPushButton* readVersions_ = nullptr;
    QPushButton* setClocks_ = nullptr;
    QPushButton* restart_ = nullptr;
    QPushButton* applyFile_ = nullptr;
    QPushButton* exportReport_ = nullptr;
    QPushButton* setAddress_ = nullptr;
    QPushButton* fwUpgrade_ = nullptr;
    TFwUpPorts fwUpPorts_;
    QPushButton* sweep_ = nullptr;
    int sweepModel_ = 0;
    QPushButton* cancel_ = nullptr;

    QPointer<QStandardItemModel> searchList_;
    QPointer<QStandardItemModel> scanList_;
    std::function<quint16()> tcpPort_;
    std::function<QString()> serialPort_;
    std::function<TModuleLinkOptions()> linkOptions_;

    std::unique_ptr<TJobRunner> runner_;
    QList<int> jobRows_;  // the list rows of the job's targets, in its order
    QString jobOp_;  // the running job's operation word
    QList<QList<TConfigDifference>> jobDiffs_;  // Diff: by job index
    TJobReport lastReport_;
    QString lastNote_;
    QPointer<QDialog> diffDialog_;
    std::optional<TConfigFile> applying_;
    std::unique_ptr<TDeviceSession> addressSession_;
    TTask<> addressTask_;
    std::optional<TJobReport> mergeInto_;  // the comparison's report, while its restore runs
    QList<int> mergeRows_;                 // the list rows of that report
};

}  // namespace kvtio
