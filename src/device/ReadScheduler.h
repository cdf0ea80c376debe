#pragma once
// The read scheduler of a session: the read-all of everything a model shows
// (with its progress), the IO panel's reads, the automatic refresh, and the
// device-id scan. It queues reads on the session's Modbus master once the
// link owner says the link may take them, and tells the state model what the
// scan finds.

#include <QObject>
#include <QTimer>
#include <memory>

#include "device/DataBind.h"
#include "device/RegisterMap.h"
#include "device/SessionLink.h"
#include "device/SessionState.h"
#include "modbus/ModbusMaster.h"

namespace kvtio {

class TReadScheduler : public QObject {
    Q_OBJECT
public:
    // The master, link and state are the session's (not owned).
    TReadScheduler(TModbusMaster* master, TSessionLink* link, TSessionState* state,
                   QObject* parent = nullptr);
    ~TReadScheduler() override;

    void setModel(std::shared_ptr<const TRegisterMap> map) { map_ = std::move(map); }

    // ---- read-all -------------------------------------------------------------
    // "读取参数": read everything shown; false when nothing was queued (nor a
    // connection started for it).
    bool readAll();
    void QueryData(int vDevId);
    void UartQueryData();
    void TCPQueryData();
    // Reads the IO blocks (DI, DO, analog) of the model; false when it has
    // none or the link is not up.
    bool readIo();
    // An answered read of the session: the read-all's progress moves on.
    void readAnswered();

    // ---- automatic refresh ("自动刷新") -----------------------------------------
    void setAutoRefresh(bool on);
    bool autoRefreshToggle() const { return refreshToggle_; }
    bool refreshTimerActive() const { return tmrRefresh_.isActive(); }
    void setRefreshInterval(int ms) { tmrRefresh_.setInterval(ms); }
    int refreshInterval() const { return tmrRefresh_.interval(); }
    // Stops the refresh timer; with toggleOff the toggle goes off too.
    void stopRefresh(bool toggleOff);
    // The refresh ends and the queue has the line again.
    void CloseSearchAndReadWrite();
    // One tick of the refresh timer.
    void tmrRefreshTimer();

    // ---- device-id scan (serial only) -------------------------------------------
    bool startScan();
    void stopScan();
    bool scanRunning() const { return scanRunning_; }
    // A probe of the scan went out.
    void probeSent(const TDataBind& probe);

signals:
    void autoRefreshChanged(bool toggleOn);
    void scanRunningChanged(bool running);
    // The scan has sent its last probe and the last answers have had time to
    // come in.
    void scanFinished();

private:
    void scanReply(const TrModbusRtuRcv& d);
    TModbusRequest* queue(std::unique_ptr<TDataBind> request);

    TModbusMaster* master_;
    TSessionLink* link_;
    TSessionState* state_;
    std::shared_ptr<const TRegisterMap> map_;
    QTimer tmrRefresh_;
    QTimer scanGrace_;
    bool refreshToggle_ = false;
    bool scanRunning_ = false;
};

}  // namespace kvtio
