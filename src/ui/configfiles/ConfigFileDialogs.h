#pragma once
// The parameter page's configuration-file buttons: "保存配置…" saves the
// module's settings to a file, "载入配置…" shows what a file would change and
// writes it, "比较…" shows the differences between a file and the module.
// Each button needs one call from the main window:
//
//   connect(btnSave, &QPushButton::clicked, this, [this] {
//       saving_ = SaveConfigurationDialog(this, *session);   // a task the window keeps
//       saving_.start();
//   });
//   connect(btnLoad, &QPushButton::clicked, this, [this] { LoadConfigurationDialog(this, *session); });
//   connect(btnCompare, &QPushButton::clicked, this, [this] { CompareConfigurationDialog(this, *session); });
//
// The session must have its model set up and a link that can read. Reading
// and writing the module never block the window: the event loop runs on.

#include <QDialog>
#include <QString>

#include "config/ConfigFile.h"
#include "config/ConfigRestore.h"
#include "device/DeviceSession.h"
#include "util/Task.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kvtio {

// Button captions in the current language.
QString SaveConfigCaption();     // "保存配置…" / "Save configuration…"
QString LoadConfigCaption();     // "载入配置…" / "Load configuration…"
QString CompareConfigCaption();  // "比较…" / "Compare…"

// Asks for the file, reads the module and saves; the task ends after the
// last message. Destroying the task gives up the save where it waits.
TTask<> SaveConfigurationDialog(QWidget* parent, TDeviceSession& session);
void LoadConfigurationDialog(QWidget* parent, TDeviceSession& session);
void CompareConfigurationDialog(QWidget* parent, TDeviceSession& session);

// The difference table between a file and the module, and (to load a file)
// the write with its summary.
class TConfigDiffDialog : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { Compare, Restore };
    TConfigDiffDialog(TDeviceSession& session, const TConfigFile& file, const QString& fileName, Purpose purpose,
                      QWidget* parent = nullptr);

    // Reads the module and fills the table; refreshed() tells the end (false
    // when the module did not answer). A call while one runs replaces it.
    void refresh();
    // Restore: writes what differs and reads it back; the summary follows,
    // then written().
    void writeNow();
    // A read or a write is under way (the buttons are disabled meanwhile).
    bool isBusy() const { return job_.isRunning(); }

    QTableWidget* table() const { return table_; }
    QCheckBox* identityBox() const { return identity_; }
    QCheckBox* secretsBox() const { return secrets_; }
    QPushButton* writeButton() const { return write_; }
    QString summary() const;

signals:
    void refreshed(bool answered);
    void written(const kvtio::TRestoreResult& result);

private:
    TRestoreOptions options() const;
    void fill(const QList<TConfigDifference>& diffs);
    void busy(bool on);
    TTask<> compare();
    TTask<> write();

    TDeviceSession& session_;
    TConfigFile file_;
    Purpose purpose_;
    QTableWidget* table_;
    QCheckBox* identity_;
    QCheckBox* secrets_;
    QLabel* status_;
    QPushButton* refresh_;
    QPushButton* write_ = nullptr;
    QPushButton* close_;
    // The read or write under way: it ends with the dialog.
    TTask<> job_;
};

}  // namespace kvtio
