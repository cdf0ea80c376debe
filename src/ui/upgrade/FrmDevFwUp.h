#pragma once
// The network upgrade window: the module's MAC and IP, the local address the
// module can reach, the firmware file and "不校验MAC", the start button and a
// path bar with the three steps, their countdowns and error marks. The
// procedure itself (trigger, BOOTP check and reply, TFTP grant, time-outs) is
// TFwUpProcedure's, an observer of the shared upgrade server; the window feeds
// it the boxes and shows what it reports. Several windows may run at once for
// different modules; each is closed (and freed) on its own.
//
// The main window keeps one TDevFwUpHost and calls OpenFromMain from its
// network upgrade button:
//
//   fwUpHost_.window = this;
//   fwUpHost_.serialLink = session->link()->serialLink();
//   fwUpHost_.closeSerialLink = [this] { ActionUartClose_->trigger(); };
//   fwUpHost_.logPane = cxRichEditLog;
//   TFrmDevFwUp::OpenFromMain(fwUpHost_);

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "log/LogPane.h"

#include "settings/Settings.h"
#include "transport/SerialTransport.h"
#include "upgrade/FwUpInterfaces.h"
#include "upgrade/FwUpProcedure.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kvtio {

class ILogPane;
class LogPaneWidget;
class TRefillComboBox;

// The upgrade server's log, as the main window's pane and every open upgrade
// window's pane see it: each line goes to all of them, so that a window shows
// why the server could not start (a port taken or privileged) where the user
// looks. Lines may come from the server's threads.
class TFwUpLogTee : public ILogPane {
public:
    explicit TFwUpLogTee(ILogPane* main) : main_(main) {}
    void add(ILogPane* pane);
    void remove(ILogPane* pane);
    ILogPane* mainPane() const { return main_; }

    int lineCount() const override;
    void clear() override;
    void beginUpdate() override;
    void endUpdate() override;
    void appendLine(const QString& text, const LogLineStyle& style) override;
    void scrollToEnd() override;
    QStringList lines() const override;

private:
    template <class F>
    void each(F f);
    ILogPane* main_;
    mutable std::mutex lock_;
    QList<ILogPane*> extra_;
};
class TStepPathBar;

// What the main window lends the network upgrade windows.
struct TDevFwUpHost {
    QWidget* window = nullptr;               // owner of the upgrade windows, which centre on it
    TSerialTransport* serialLink = nullptr;  // closed first when it is open
    std::function<void()> closeSerialLink;   // the main window's close-port action (else close())
    ILogPane* logPane = nullptr;             // the upgrade server logs here (and in the windows)
    std::function<QStringList()> localAddresses;  // the server's local addresses (GetLocalIpList when empty)
    TIniFwUp* ini = nullptr;                 // the program's settings when null
    TFwUpPorts ports;                        // the upgrade's ports (tests move them)
    // The firewall check (IsFirewallOn when empty) and the question shown when
    // it is on (a warning box when empty).
    std::function<bool()> firewallOn;
    std::function<void(QWidget*, const QString&)> askToCloseFirewall;
    // The upgrade server: made on the first press, kept for every later window.
    std::shared_ptr<ISubject_FwUp> server;
    // What the server logs into (the main pane and the windows').
    std::shared_ptr<TFwUpLogTee> logTee;
    // The windows opened so far (closed ones drop out by themselves).
    QList<QPointer<QDialog>> windows;

    TDevFwUpHost() = default;
    // Closes the windows still open, then lets the server go: as a member of
    // the main window this runs before the main window's own widgets (the log
    // pane the server writes to) are destroyed.
    ~TDevFwUpHost();
    TDevFwUpHost(const TDevFwUpHost&) = delete;
    TDevFwUpHost& operator=(const TDevFwUpHost&) = delete;
};

class TFrmDevFwUp : public QDialog {
    Q_OBJECT
public:
    // ini receives the entries of every started upgrade; may be null.
    TFrmDevFwUp(std::shared_ptr<ISubject_FwUp> server, TIniFwUp* ini, QWidget* parent = nullptr);
    ~TFrmDevFwUp() override;

    // The main window's network upgrade button: closes the serial link when it
    // is open, keeps traffic out of the logs while it runs, refuses with the
    // firewall question while a firewall is on, makes the server on first use
    // and opens one more window (not modal) filled from the settings. Returns
    // the window, or nullptr when the firewall stopped it.
    static TFrmDevFwUp* OpenFromMain(TDevFwUpHost& host);

    // Fills the file, MAC and device IP boxes and "不校验MAC" from the settings;
    // the local IP box stays empty.
    void ParamInit(const QString& fileName, const QString& mac, const QString& devIp, const QString& svrIp,
                   int bindingIndex);
    // The start button.
    void cxButtonStartUpClick();
    // The browse button: the file dialog, the chosen path into the file box.
    void cxButtonEditFilePropertiesButtonClick();

    TFwUpProcedure* procedure() const { return FProcedure.get(); }
    // The window's log pane also shows the server's lines, and the window's
    // own refusals go to the main log as well.
    void setLogTee(std::shared_ptr<TFwUpLogTee> tee);
    // The window's own pane (refusals, the server's warnings).
    LogPaneWidget* logPane() const { return cxRichEditLog; }
    // A refusal in the window's pane and in the main log.
    void warn(const QString& text);
    QString stepCaption(int step) const;
    bool stepError(int step) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void retranslate();
    void fileChanged(const QString& path);
    // Why the procedure refused to start with these boxes.
    QString refusal(const QString& file, const QString& mac, const QString& devIp, const QString& svrIp) const;

    std::shared_ptr<ISubject_FwUp> FFwUpSvr;
    std::unique_ptr<TFwUpProcedure> FProcedure;

    QLabel* cxLabelHint;
    QLabel* cxLabelDevMac;
    QLineEdit* cxTextEditDevMac;
    QLabel* cxLabelDevIp;
    QLineEdit* cxTextEditDevIp;
    QLabel* cxLabelLoIp;
    TRefillComboBox* cxComboBoxLoIp;
    QLabel* cxLabelFile;
    QLineEdit* cxButtonEditFile;
    QToolButton* cxButtonEditFileBrowse;
    QCheckBox* cxCheckBoxNoChkMac;
    QPushButton* cxButtonStartUp;
    TStepPathBar* RzPathBar1;
    LogPaneWidget* cxRichEditLog;
    std::shared_ptr<TFwUpLogTee> logTee_;
};

}  // namespace kvtio
