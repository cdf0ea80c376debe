#pragma once
// The main window's two firmware upgrade buttons at the end of the device bar
// ("dxBarManager1Bar3"):
//   - "dxBarLargeButtonFwUp", the serial upgrade: every model but EPSILON, in
//     serial mode; it closes the main serial link (the window's close-port
//     action "ActionUartClose") and opens the serial upgrade window modally;
//   - "dxBarLargeButtonEthFwUp", the network upgrade: EPSILON only, in network
//     mode; it opens one more network upgrade window each press.
// Both follow the session's operating mode. One call installs them:
//
//   TUpgradeButtons::Install(this, session(), logPane(), productType());

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMainWindow;
class QToolButton;

namespace kvtio {

class ILogPane;
class TDeviceSession;
class TFrmFwUp;
struct TDevFwUpHost;

class TUpgradeButtons : public QObject {
    Q_OBJECT
public:
    // Builds both buttons onto window's device bar and returns the object
    // that runs them (owned by the window); nullptr without that bar.
    static TUpgradeButtons* Install(QMainWindow* window, TDeviceSession* session, ILogPane* logPane,
                                    int productType);
    ~TUpgradeButtons() override;

    // The serial button: closes the main link, then the modal upgrade window.
    // Returns the window's result.
    int dxBarLargeButtonFwUpClick();
    // The network button: one more network upgrade window.
    void dxBarLargeButtonEthFwUpClick();

    QToolButton* serialButton() const { return dxBarLargeButtonFwUp_; }
    QToolButton* networkButton() const { return dxBarLargeButtonEthFwUp_; }
    // What the network windows borrow from the main window (tests move the
    // ports and replace the firewall check).
    TDevFwUpHost& host() { return *host_; }
    // Runs with the serial upgrade window before it is shown.
    void setBeforeSerialShow(std::function<void(TFrmFwUp&)> f) { beforeSerialShow_ = std::move(f); }

private:
    TUpgradeButtons(QMainWindow* window, TDeviceSession* session, int productType);
    void modeChanged(bool serial);

    QMainWindow* window_;
    QPointer<TDeviceSession> session_;
    int productType_;
    std::unique_ptr<TDevFwUpHost> host_;
    std::function<void(TFrmFwUp&)> beforeSerialShow_;
    std::function<void()> reopenLink_;
    QToolButton* dxBarLargeButtonFwUp_ = nullptr;
    QToolButton* dxBarLargeButtonEthFwUp_ = nullptr;
    // Their places on the bar: a bar shows or hides its widgets by these.
    QAction* fwUpItem_ = nullptr;
    QAction* ethFwUpItem_ = nullptr;
};

}  // namespace kvtio
