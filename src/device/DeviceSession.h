#pragma once
// The device data engine behind the main window and the command-line front end:
// one session with one module. It holds the session's context, the register map
// of the chosen model, the Modbus master (the single request queue with its send
// timer and time-outs), the decoding of replies into shown values, the IO panel
// logic, the device-id scan and the raw-send tool. Several sessions live side by
// side in one process. It owns no widget: the
// windows (and scripts) read its state and follow its signals: grid rows by
// row name, header fields by THeaderField, lamps and switches by channel,
// meters and thermometers by their TIoKey.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>

#include "modbus/Carrier.h"
#include "device/DataBind.h"
#include "device/DeviceState.h"
#include "device/Decode.h"
#include "device/IoLayout.h"
#include "device/ModelProfile.h"
#include "device/RegisterMap.h"
#include "device/SerialCarrier.h"
#include "device/TcpLink.h"
#include "log/LogPane.h"
#include "log/MemoryLogPane.h"
#include "log/RichEditCtrl.h"
#include "modbus/Carrier.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusRtu.h"
#include "util/SessionContext.h"

namespace kvtio {

// One module that answered the device-id scan.
struct TScanRecord {
    int DevId = 0;
    QString DevName;
    bool operator==(const TScanRecord&) const = default;
};

// One module of the network device list (as the search finds it).
struct TNetDeviceEntry {
    QString DevIP;
    int DevID = 0;
};

// The requests queued on a session, head first: a view over the master's
// queue, nothing copied. Each item is the request as the session queued it,
// its Status (sent or not) and FailCount (ticks) brought up to date as it is
// read.
class TRequestQueueView {
public:
    explicit TRequestQueueView(const std::deque<TModbusRequest*>& queue) : q_(&queue) {}

    qsizetype size() const { return qsizetype(q_->size()); }
    bool isEmpty() const { return q_->empty(); }
    TDataBind* operator[](qsizetype i) const { return item((*q_)[size_t(i)]); }
    TDataBind* front() const { return item(q_->front()); }

    class iterator {
    public:
        using Base = std::deque<TModbusRequest*>::const_iterator;
        explicit iterator(Base it) : it_(it) {}
        TDataBind* operator*() const { return item(*it_); }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator==(const iterator& o) const { return it_ == o.it_; }
        bool operator!=(const iterator& o) const { return it_ != o.it_; }

    private:
        Base it_;
    };
    iterator begin() const { return iterator(q_->begin()); }
    iterator end() const { return iterator(q_->end()); }

    // The session's request carried by r (nullptr for a request the session
    // did not queue), its state brought up to date.
    static TDataBind* item(const TModbusRequest* r);

private:
    const std::deque<TModbusRequest*>* q_;
};

class TDeviceSession : public QObject {
    Q_OBJECT
public:
    // The main log writer appends to logPane; without one the session keeps
    // its log in memory (logPane() gives it).
    explicit TDeviceSession(ILogPane* logPane = nullptr, QObject* parent = nullptr);
    ~TDeviceSession() override;

    // The session's context (device id, link kind, host and port, model,
    // sensors, reply delay, link mode, append-CRC switch): the window's
    // settings object fills it before the model is set up and reads it back
    // at the end.
    TSessionContext& context() { return ctx_; }
    const TSessionContext& context() const { return ctx_; }
    // The Modbus master of the session (its traffic signal, its request objects).
    TModbusMaster* master() { return &master_; }

    // ---- set-up -------------------------------------------------------------
    // Builds the register map, the IO layout and the logic rows of one model,
    // once per session. False for an unknown code or a second call.
    bool setupModel(int productType, const TSensorFlags& sensors);
    int productType() const { return map_ ? map_->ProductType : 0; }
    // The model's profile (none before setupModel).
    const TModelProfile* profile() const { return map_ ? map_->Profile : nullptr; }
    const TRegisterMap* registerMap() const { return map_.get(); }
    const TIoLayout& ioLayout() const { return layout_; }
    // The grid rows of the model in the grid's order.
    QList<const TGridRowDef*> gridRows() const;
    // Interface language of the label texts: 2052, 1033 or 0 (built-in English).
    void setLanguage(int lcid) { lang_ = lcid; }
    int language() const { return lang_; }

    // ---- links --------------------------------------------------------------
    // The session's own serial link and TCP connection (the carriers in use
    // unless others are set).
    TCommCtrl* serialLink() const { return comm_.get(); }
    TTcpLink* tcpLink() const { return tcp_.get(); }
    // "打开串口": opens the session's serial link.
    bool openSerial(const QString& port, quint32 baud, TParity parity = TParity::None,
                    TByteSize byteSize = TByteSize::_8, TStopBits stopBits = TStopBits::_1);
    // "关闭串口": closes it and empties the queue.
    bool closeSerial();
    // Connects the network carrier to host:port (the module's address becomes
    // DevIp, the port the TCP port); connectFinished() tells the outcome (at
    // once when the link is up already). False without a network carrier.
    bool connectTcp(const QString& host, quint16 port);
    // Other carriers (tests): not owned. Their OnReply (and OnDisconnected)
    // are bound to this session.
    void setSerialCarrier(IRequestCarrier* carrier);
    void setNetworkCarrier(INetworkCarrier* carrier);
    IRequestCarrier* serialCarrier() const { return serial_; }
    INetworkCarrier* networkCarrier() const { return net_; }
    bool serialOpen() const;
    bool tcpActive() const;

    // Operating mode: serial (the start) or network.
    void useSerial();   // "通过串口操作"
    void useNetwork();  // "通过网络操作"
    bool isSerialMode() const;

    // The current device id; the device-id edit's text rule (empty: 0, out of
    // 1..253: taken with a warning).
    void setCurDevId(int id);
    void setDeviceIdText(const QString& text);
    int curDevId() const;

    // TCP port of the module (the toolbar field); a text that is not a number
    // from 0 to 65535 is refused.
    void setTcpPort(quint16 port);
    bool setTcpPortText(const QString& text);
    quint16 tcpPort() const;

    // The network device box and the device list behind it.
    void setNetworkAddress(const QString& ip) { netAddress_ = ip; }
    QString networkAddress() const { return netAddress_; }
    void setNetworkDevices(const QList<TNetDeviceEntry>& devices) { netDevices_ = devices; }
    void addNetworkDevice(const QString& ip, int devId) { netDevices_.append({ip, devId}); }
    const QList<TNetDeviceEntry>& networkDevices() const { return netDevices_; }

    // ---- actions ------------------------------------------------------------
    // "读取参数": read everything shown; false when nothing was queued.
    bool readAll();
    void QueryData(int vDevId);
    void UartQueryData();
    void TCPQueryData();
    // Whether a write may be queued now; writes its own warning when not.
    bool WritePrecondition();
    // Runs write once a write may be queued: at once, or (network mode without
    // a connection) after connecting. False, with the warning, when refused
    // at once.
    bool whenWritable(std::function<void()> write);
    // Queues a write built from a template and sends at once.
    void queueWrite(const TDataBind& tpl, const TRtuRequest& request);
    // Queues any request and optionally runs the send step directly (which
    // sends an idle head but never ages a waiting one). The request object
    // signals its end; the session shows its outcome first. nullptr, with
    // nothing queued, for a request no frame can carry.
    TModbusRequest* queueRequest(std::unique_ptr<TDataBind> request, bool sendNow = true);
    // Reads the IO blocks (DI, DO, analog) of the model; false when it has none
    // or the link is not ready.
    bool readIo();
    // Writes DO-tag (1 to the channel count) on or off; false (with its warning)
    // when the model has no such output or the link is not ready.
    bool writeOutput(int tag, bool on);
    // A press on DO switch tag (1 to 16): writes the opposite of the shown state.
    bool pressSwitch(int tag);
    // The device-id scan (serial only) and its stop.
    bool startScan();
    void stopScan();
    bool scanRunning() const { return scanRunning_; }
    // The raw-send tool ("发送" / "校验并发送").
    bool rawSend(const QString& text, bool appendCrc);
    // The raw-send help text.
    void showCrcHelp();
    // Automatic refresh ("自动刷新").
    void setAutoRefresh(bool on);
    bool autoRefreshToggle() const { return refreshToggle_; }
    bool refreshTimerActive() const { return tmrRefresh_.isActive(); }
    void setRefreshInterval(int ms) { tmrRefresh_.setInterval(ms); }
    void CloseSearchAndReadWrite();
    // Removes every queued request.
    void clearQueue();

    // ---- the engine's steps (public so that tests and tools can drive them) -
    // One tick of the send timer (ages a waiting head).
    void TimerSendTimer();
    // The send step run directly (a press, a write): never ages the head.
    void sendStep();
    void tmrRefreshTimer();
    void ReceiveDataAndShow(const TrModbusRtuRcv& AData);
    // The send timer's interval of the last send step.
    int sendInterval() const { return master_.sendInterval(); }
    // A fixed interval instead of the computed one (0: computed).
    void setSendIntervalOverride(int ms) { master_.setSendIntervalOverride(ms); }
    // Manual ticks: the send timer never runs by itself (tests drive the step).
    void setManualTicks(bool manual);
    // How long the read, write, refresh and raw-send paths wait for a TCP
    // connection to come up (300 ms).
    void setConnectWaitMs(int ms) { connectWaitMs_ = ms; }
    int consecutiveTimeouts() const { return master_.consecutiveTimeouts(); }
    // The queued requests in order (Status: sent or not; FailCount: ticks).
    TRequestQueueView queue() const { return TRequestQueueView(master_.requests()); }
    int queueSize() const { return master_.size(); }

    // ---- state --------------------------------------------------------------
    QString rowValue(const QString& row, int editor = 0) const;
    QStringList rowValues(const QString& row) const { return rowValues_.value(row); }
    QString header(THeaderField f) const { return header_.value(int(f)); }
    bool lamp(int k) const;
    bool switchOn(int k) const;
    // Whether lamp k / switch k has been read from the module (or set by an
    // answered write) in this session.
    bool lampKnown(int k) const;
    bool switchKnown(int k) const;
    bool switchEnabled(int k) const;
    // Analog readings by key (voltage n, current n, temperature); has: read at
    // least once in this session.
    bool hasMeter(const TIoKey& key) const { return meters_.contains(key); }
    TMeterReading meter(const TIoKey& key) const { return meters_.value(key); }
    bool progressVisible() const { return progressVisible_; }
    int progress() const { return progress_; }
    const QList<TScanRecord>& scanList() const { return scanList_; }
    const TOrderedDict<TrLogicCmd>& logicDictionary() const { return FLogicDictionary; }

    // ---- logs ---------------------------------------------------------------
    TRichEditCtrl* mainLog() { return &mainLog_; }
    ILogPane* logPane() const { return pane_; }
    // The writer warnings go to: the serial link's in serial mode, the main one
    // in network mode.
    TRichEditCtrl* warnLog();
    void warn(const QString& text);

signals:
    void rowValueChanged(const QString& row, int editor, const QString& text);
    void headerChanged(kvtio::THeaderField field, const QString& text);
    void lampChanged(int k, bool on);
    void switchChanged(int k, bool on);
    void switchEnabledChanged(int k, bool enabled);
    void meterChanged(const kvtio::TIoKey& key, double value, const QString& text);
    void progressChanged(bool visible, int value);
    void scanDeviceAdded(int id, const QString& name);
    void scanRunningChanged(bool running);
    void tcpPortChanged(quint16 port);
    void curDevIdChanged(int id);
    void autoRefreshChanged(bool toggleOn);
    void modeChanged(bool serial);
    void webPageAvailable(const QString& devIp);
    void logicCmdReceived(quint16 startAddr, const kvtio::TrLogicCmd& cmd);
    void reportReceived(quint16 startAddr, const QByteArray& value);
    void reportDeltaAIReceived(quint16 startAddr, const QByteArray& value);
    void writeAcknowledged(quint16 startAddr, quint8 funCode);
    void dataError(quint16 startAddr);
    void requestTimedOut(const QByteArray& toSendBuf);
    // Every answered read with the value bytes of its reply, before the
    // session shows them.
    void readAnswered(const kvtio::TDataBind& request, const QByteArray& value);
    // Every request's end, after the session has shown it.
    void requestEnded(const kvtio::TDataBind& request, kvtio::TRequestOutcome outcome);
    // The scan has sent its last probe and the last answers have had time to
    // come in.
    void scanFinished();
    // A connection attempt is over (up, refused, or the wait ran out).
    void connectFinished(bool connected);
    // The queue has run empty after holding requests (read-all done, writes
    // answered, or the queue cleared).
    void queueDrained();

private:
    void requestFinished(TModbusRequest* r);
    // Queues the write of DO switch tag and sends it at once.
    void queueOutputWrite(const TDataBind& doTemplate, int tag, bool on);
    void decodeRead(const TDataBind& req, const QByteArray& v);
    void scanReply(const TrModbusRtuRcv& d);
    void updateDI(const QByteArray& v);
    void updateDO(const QByteArray& v);
    void updateAI(uint16_t startAddr, const QByteArray& v);
    void ShowLogicCmd(uint16_t startAddr, const TrLogicCmd& cmd);
    void setRowValue(const QString& row, int editor, const QString& text);
    void setHeader(THeaderField field, const QString& text);
    void setLamp(int k, bool on);
    void setSwitch(int k, bool on);
    void setSwitchEnabled(int k, bool enabled);
    void setMeter(const TIoKey& key, uint16_t raw);
    void setProgress(bool visible, int value);
    void stopRefresh(bool toggleOff);
    // Starts connecting to host on the TCP port; then runs once the connection
    // is up, refused or the connect wait is over (the read, write, refresh and
    // raw-send paths go on from there).
    void connectThen(const QString& host, std::function<void()> then);
    int lookupNetDevId(const QString& ip) const;

    std::unique_ptr<MemoryLogPane> ownPane_;
    ILogPane* pane_;
    TRichEditCtrl mainLog_;
    IRequestCarrier* serial_ = nullptr;
    INetworkCarrier* net_ = nullptr;

    TSessionContext ctx_;
    TModbusMaster master_{&ctx_};
    std::shared_ptr<const TRegisterMap> map_;
    TIoLayout layout_;
    TOrderedDict<TrLogicCmd> FLogicDictionary;

    QTimer tmrRefresh_;
    QTimer scanGrace_;
    int connectWaitMs_ = 300;
    int connectsPending_ = 0;
    bool refreshToggle_ = false;
    bool scanRunning_ = false;
    int lang_ = LangChinese;
    QString netAddress_;
    QList<TNetDeviceEntry> netDevices_;

    // The own links go before the members they use.
    std::unique_ptr<TCommCtrl> comm_;
    std::unique_ptr<TSerialCarrier> serialCarrier_;
    std::unique_ptr<TTcpLink> tcp_;

    QHash<QString, QStringList> rowValues_;
    QHash<int, QString> header_;
    std::array<bool, 8> lamps_{};
    std::array<bool, 16> switches_{};
    std::array<bool, 8> lampsKnown_{};
    std::array<bool, 16> switchesKnown_{};
    std::array<bool, 16> switchEnabled_{};
    QHash<TIoKey, TMeterReading> meters_;
    bool progressVisible_ = false;
    int progress_ = 0;
    QList<TScanRecord> scanList_;
};


}  // namespace kvtio
