#pragma once
// The serial firmware upgrade window: a modal dialog with a serial link of its
// own (115200 8N1, its log on the window's pane), the firmware file, the start
// button, the step list and a status bar with the progress. The upgrade itself
// (loader prompts, XModem-CRC blocks, retries, status) is TFwUpgrade's; the
// window's serial port feeds it and the window shows what it reports.
//
// The main window's upgrade button runs it with Execute():
//
//   TFrmFwUp::Execute(this, session->link()->serialLink(), [this] { ActionUartClose_->trigger(); });

#include <QDialog>
#include <QString>
#include <functional>

#include "transport/SerialTransport.h"
#include "upgrade/FwStatus.h"
#include "upgrade/FwUpgrade.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QStatusBar;

namespace kvtio {

class LogPaneWidget;
class TRefillComboBox;

class TFrmFwUp : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFwUp(QWidget* parent = nullptr);
    ~TFrmFwUp() override;

    // The main window's firmware-upgrade button: closes the main serial link
    // when it is open (with closeMainLink, the main window's close-port action;
    // the port's own close() when none is given), keeps traffic out of every
    // log while the window is open, shows the window modally and switches
    // traffic back on afterwards whatever happened. beforeShow, when given, runs
    // with the window before it is shown. A main link that was open is opened
    // again once the window has closed (with reopenMainLink, the main window's
    // open-port action; the port's own open() with its settings when none is
    // given). Returns the dialog's result.
    static int Execute(QWidget* parent, TSerialTransport* mainLink = nullptr,
                       const std::function<void()>& closeMainLink = {},
                       const std::function<void(TFrmFwUp&)>& beforeShow = {},
                       const std::function<void()>& reopenMainLink = {});

    // A plain line in the window's log pane.
    void AddLog(const QString& text);
    // The status bar's text; the state form also records the state.
    void SetStatus(const QString& text);
    void SetStatus(TeStatus status);
    QString statusText() const;
    int progress() const;

    // The browse button: the file dialog, then SelectFile with the chosen path.
    void cxButtonEditFilePropertiesButtonClick();
    // A file chosen by the user: its path goes into the file box and the image
    // is read once; false (and a line in the log) when it cannot be read.
    bool SelectFile(const QString& path);
    // The start button.
    void cxButtonFwUpClick();

    TSerialTransport* link() const { return FComm; }
    TFwUpgrade* upgrade() const { return FUpgrade; }

    void done(int result) override;

private:
    void buildForm();
    void stopLink();

    TSerialTransport* FComm;
    TFwUpgrade* FUpgrade;

    TRefillComboBox* cxComboBoxComNo;
    QLineEdit* cxButtonEditFile;
    QToolButton* cxButtonEditFileBrowse;
    QPushButton* cxButtonFwUp;
    LogPaneWidget* cxRichEditLog;
    QStatusBar* RzStatusBar1;
    QProgressBar* RzProgressStatus1;
    QLabel* RzStatusPane1;
    QLabel* cxLabelComNo;
    QLabel* cxLabelFirmPath;
};

}  // namespace kvtio
