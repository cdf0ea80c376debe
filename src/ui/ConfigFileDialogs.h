#pragma once
// The parameter page's configuration-file buttons: "保存配置…" saves the
// module's settings to a file, "载入配置…" shows what a file would change and
// writes it, "比较…" shows the differences between a file and the module.
// Each button needs one call from the main window:
//
//   connect(btnSave, &QPushButton::clicked, this, [this] { SaveConfigurationDialog(this, *session); });
//   connect(btnLoad, &QPushButton::clicked, this, [this] { LoadConfigurationDialog(this, *session); });
//   connect(btnCompare, &QPushButton::clicked, this, [this] { CompareConfigurationDialog(this, *session); });
//
// The session must have its model set up and a link that can read.

#include <QDialog>
#include <QString>

#include "config/ConfigFile.h"
#include "config/ConfigRestore.h"
#include "device/DeviceSession.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kvtio {

// Button captions in the current language.
QString SaveConfigCaption();     // "保存配置…" / "Save configuration…"
QString LoadConfigCaption();     // "载入配置…" / "Load configuration…"
QString CompareConfigCaption();  // "比较…" / "Compare…"

void SaveConfigurationDialog(QWidget* parent, TDeviceSession& session);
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

    // Reads the module and fills the table; false when it did not answer.
    bool refresh();
    // Restore: writes what differs and reads it back; the summary follows.
    TRestoreResult writeNow();

    QTableWidget* table() const { return table_; }
    QCheckBox* identityBox() const { return identity_; }
    QCheckBox* secretsBox() const { return secrets_; }
    QPushButton* writeButton() const { return write_; }
    QString summary() const;

private:
    TRestoreOptions options() const;
    void fill(const QList<TConfigDifference>& diffs);
    void busy(bool on);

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
};

}  // namespace kvtio
