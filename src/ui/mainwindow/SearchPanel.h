#pragma once
// The network search of the main window: the search action on its button
// beside the device box, the search parameters and the clear entry in the
// button's drop-down menu, the device list filled by the new-device handler and
// the choice of a module in the network device box.
//
// It installs itself onto a main window that already holds the device bar
// ("dxBarManager1Bar3") with the network device item ("netDeviceItem"), the
// device box "cxLookupUDPSearch" over the list "ClientDataSet2" and the count
// label "cxLabel7":
//
//   TSearchPanel::Install(this, session(), logPane(), productType());
//
// The panel follows the session's operating mode: the search is live only in
// network mode, and every switch to network mode hands the search word and
// port to the transceiver (ApplySearchParams).

#include <QObject>
#include <QPointer>
#include <QString>

#include "util/Task.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QStandardItemModel;
class QToolButton;

namespace kvtio {

class ILogPane;
class TDevice;
class TDeviceSession;
class TUdpTrx;

// The search word the models that search by host name (EPSILON, as its
// profile says) answer to: the host name of the maker's web site. Other models
// answer "VAD-AR".
inline const QString EpsilonSearchWord = QStringLiteral("www.kvt-io.com");

class TSearchPanel : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        // The word preset for the models that search by host name (the search
        // word box can still be edited).
        QString EpsilonWord = EpsilonSearchWord;
        // How long the search action keeps the action disabled while replies come in.
        int WaitMs = 500;
        // How long choosing a module waits for its TCP connection.
        int ConnectWaitMs = 300;
    };

    // Builds the search controls into window and returns the panel (owned by
    // the window). The transceiver logs to logPane. Nothing is sent before the
    // first search.
    static TSearchPanel* Install(QMainWindow* window, TDeviceSession* session, ILogPane* logPane,
                                 int productType, const TOptions& options);
    static TSearchPanel* Install(QMainWindow* window, TDeviceSession* session, ILogPane* logPane,
                                 int productType) {
        return Install(window, session, logPane, productType, TOptions());
    }

    ~TSearchPanel() override;

    // "搜索": empties the list, broadcasts the search word and takes the
    // replies for the wait; the action is disabled meanwhile, and
    // searchFinished() tells the end. Returns at once: the window stays live.
    // A search that cannot send (its port is held) keeps the list and the
    // module chosen, and says so in the log in the window's language.
    void ActionSearchExecute();
    // " 清空搜索记录": the first step of the search without searching.
    void ClearSearch();
    // Reads the word and port boxes (a port that is not a number from 1 to
    // 65535 searches on 48899) and hands them to the transceiver.
    void ApplySearchParams();
    // A module of the list chosen (or an address typed) in the device box:
    // its id becomes current at once; deviceSelected() follows once the TCP
    // connection is up or the connect wait is over. A later choice replaces
    // one still waiting.
    void SelectDevice(const QString& text);

    TUdpTrx* trx() const { return trx_; }
    QAction* actionSearch() const { return ActionSearch_; }
    QLineEdit* searchWordBox() const { return dxBarEditSearchWord_; }
    QLineEdit* searchPortBox() const { return dxBarEditSearchPort_; }

signals:
    // A search has finished its wait (the list holds what answered so far).
    void searchFinished(int count);
    // A module was chosen: its address and device id (0 when it is not listed).
    void deviceSelected(const QString& ip, int devId);

private:
    TSearchPanel(QMainWindow* window, TDeviceSession* session, const TOptions& options);
    bool build(ILogPane* logPane, int productType);
    void DoNewDev(TDevice* device);
    void modeChanged(bool serial);
    void setCount();
    TTask<> search();
    TTask<> selectDevice(QString text);

    QMainWindow* window_;
    QPointer<TDeviceSession> session_;
    TOptions options_;
    TUdpTrx* trx_ = nullptr;
    bool searching_ = false;

    QAction* ActionSearch_ = nullptr;
    QAction* dxBarButton1_ = nullptr;  // " 清空搜索记录"
    QMenu* searchMenu_ = nullptr;
    QToolButton* cxButtonUDPSearch_ = nullptr;
    QLineEdit* dxBarEditSearchWord_ = nullptr;
    QLineEdit* dxBarEditSearchPort_ = nullptr;
    QComboBox* cxLookupUDPSearch_ = nullptr;
    QLabel* cxLabel7_ = nullptr;
    QStandardItemModel* ClientDataSet2_ = nullptr;

    // The search's wait and the connect wait of a choice: they end with the
    // panel (or the session).
    TTask<> search_;
    TTask<> select_;
};

}  // namespace kvtio
