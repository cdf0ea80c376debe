#pragma once
// The device data engine behind the main window and the command-line front end:
// one session with one module, a thin controller over its parts:
//   - the link owner (link()): serial link or TCP connection, the mode, whom
//     the session talks to, connecting and losing the link, and whether a
//     request may go out now (with the reason when not);
//   - the state model (state()): what the module was last seen to hold, when
//     each value was set, and the signals the window and scripts follow;
//   - the read scheduler (reader()): read-all, IO reads, automatic refresh,
//     device-id scan;
//   - the Modbus master (master()): the single request queue with its pacing,
//     time-outs and reply matching.
// The session sets up the model, routes each ended request to the part it
// concerns, and runs the writes and the raw-send tool. Several sessions live
// side by side in one process. It owns no widget.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "device/DataBind.h"
#include "device/Decode.h"
#include "device/DeviceState.h"
#include "device/IoLayout.h"
#include "device/ModelProfile.h"
#include "device/ReadScheduler.h"
#include "device/RegisterMap.h"
#include "device/SessionLink.h"
#include "device/SessionState.h"
#include "log/LogPane.h"
#include "log/MemoryLogPane.h"
#include "log/RichEditCtrl.h"
#include "modbus/Carrier.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusRtu.h"
#include "util/SessionContext.h"

namespace kvtio {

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

    // ---- the parts ------------------------------------------------------------
    TSessionLink* link() { return &link_; }
    const TSessionLink* link() const { return &link_; }
    TSessionState* state() { return &state_; }
    const TSessionState* state() const { return &state_; }
    TReadScheduler* reader() { return &reader_; }
    const TReadScheduler* reader() const { return &reader_; }
    TModbusMaster* master() { return &master_; }
    const TModbusMaster* master() const { return &master_; }

    // ---- set-up -------------------------------------------------------------
    // Builds the register map, the IO layout and the logic rows of one model,
    // once per session; the master's pause after a reply is the context's
    // reply delay. False for an unknown code or a second call.
    bool setupModel(int productType, const TSensorFlags& sensors);
    int productType() const { return map_ ? map_->ProductType : 0; }
    // The model's profile (none before setupModel).
    const TModelProfile* profile() const { return map_ ? map_->Profile : nullptr; }
    const TRegisterMap* registerMap() const { return map_.get(); }
    const TIoLayout& ioLayout() const { return layout_; }
    // The grid rows of the model in the grid's order.
    QList<const TGridRowDef*> gridRows() const;
    // Interface language of the label texts: 2052, 1033 or 0 (built-in English).
    void setLanguage(int lcid) { state_.setLanguage(lcid); }

    // ---- actions ------------------------------------------------------------
    // Operating mode: serial (the start) or network; the queue is emptied and
    // the refresh ends.
    void useSerial();   // "通过串口操作"
    void useNetwork();  // "通过网络操作"
    // "关闭串口": closes the serial link and empties the queue.
    void closeSerial();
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
    // Writes DO-tag (1 to the channel count) on or off; false (with its warning)
    // when the model has no such output or the link is not ready.
    bool writeOutput(int tag, bool on);
    // A press on DO switch tag (1 to 16): writes the opposite of the shown state.
    bool pressSwitch(int tag);
    // The raw-send tool ("发送" / "校验并发送").
    bool rawSend(const QString& text, bool appendCrc);
    // The raw-send help text.
    void showCrcHelp();
    // Removes every queued request.
    void clearQueue();

    // ---- the queue (public so that tests and tools can drive it) -------------
    // One tick of the send timer (ages a waiting head).
    void TimerSendTimer();
    void ReceiveDataAndShow(const TrModbusRtuRcv& AData);
    // The queued requests in order (Status: sent or not; FailCount: ticks).
    TRequestQueueView queue() const { return TRequestQueueView(master_.requests()); }
    int queueSize() const { return master_.size(); }

    // ---- logs ---------------------------------------------------------------
    TRichEditCtrl* mainLog() { return &mainLog_; }
    ILogPane* logPane() const { return pane_; }
    // The writer warnings go to: the serial link's in serial mode, the main one
    // in network mode.
    TRichEditCtrl* warnLog() const { return link_.warnLog(); }
    void warn(const QString& text) const { link_.warn(text); }

signals:
    // A write was answered by its echo.
    void writeAcknowledged(quint16 startAddr, quint8 funCode);
    // The module answered with an exception.
    void dataError(quint16 startAddr);
    void requestTimedOut(const QByteArray& frame);
    // Every answered read with the value bytes of its reply, before the
    // session shows them.
    void readAnswered(const kvtio::TDataBind& request, const QByteArray& value);
    // Every request's end, after the session has shown it.
    void requestEnded(const kvtio::TDataBind& request, kvtio::TRequestOutcome outcome);
    // The queue has run empty after holding requests (read-all done, writes
    // answered, or the queue cleared).
    void queueDrained();

private:
    void requestFinished(TModbusRequest* r);
    // Queues the write of DO switch tag and sends it at once.
    void queueOutputWrite(const TDataBind& doTemplate, int tag, bool on);

    std::unique_ptr<MemoryLogPane> ownPane_;
    ILogPane* pane_;
    TRichEditCtrl mainLog_;
    TSessionContext ctx_;
    // The link goes after the logs it writes to and before the master that
    // uses its carriers.
    TSessionLink link_;
    TModbusMaster master_{&ctx_};
    TSessionState state_;
    TReadScheduler reader_;
    std::shared_ptr<const TRegisterMap> map_;
    TIoLayout layout_;
};

}  // namespace kvtio
