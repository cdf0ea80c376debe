#pragma once
// The Modbus master of one session: a single queue of requests, the send timer
// that paces them, time-outs, and the matching of replies to the request that
// waits. Each submitted request is a TModbusRequest that signals how it ended.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "modbus/Carrier.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuRequest.h"
#include "util/SessionContext.h"

namespace kvtio {

// How a request ended.
enum class TRequestOutcome {
    Pending,    // queued or waiting
    Answered,   // its own reply came (read data, or the write's echo)
    Exception,  // the module answered with its exception reply (function code | 0x80)
    Mismatch,   // a reply that is not this request's came while it waited: the
                // line is out of step (a reply held back or left over from
                // before), so the request ends without a value
    TimedOut,   // three send-timer ticks without its reply
    Cancelled,  // the queue was emptied before it ended
    LinkLost,   // the link went away while it was queued
    Sent        // a request that waits for no reply went out (the id scan's probes)
};
QString OutcomeName(TRequestOutcome o);

class TModbusMaster;

class TModbusRequest : public QObject {
    Q_OBJECT
public:
    ~TModbusRequest() override;

    // The request as asked.
    const TRtuRequest& request() const { return request_; }
    // Its frame without CRC, as it goes out and as the log shows it.
    QByteArray frame() const { return frame_; }
    uint8_t devId() const { return request_.DevId; }
    uint8_t funCode() const { return request_.functionCode(); }
    TRequestOutcome outcome() const { return outcome_; }
    bool isFinished() const { return outcome_ != TRequestOutcome::Pending; }
    bool isSent() const { return sent_; }
    // Send-timer ticks since it went out.
    int ticks() const { return ticks_; }
    // How many times it went out (more than once only with retries).
    int tries() const { return tries_; }
    // The reply that ended it (Answered, Exception), or the one that did not
    // match it (Mismatch).
    const TrModbusRtuRcv& reply() const { return reply_; }
    // What the reply said (Answered, Exception, Mismatch).
    const TRtuAnswer& answer() const { return answer_; }
    // The data bytes of a read reply (empty unless Answered).
    QByteArray value() const { return outcome_ == TRequestOutcome::Answered ? answer_.Data : QByteArray(); }
    // The exception code of an exception reply (0 for any other outcome).
    uint8_t exceptionCode() const;

    // What the submitter keeps with the request, when it is a T.
    template <class T>
    T* intent() const {
        return intent_.as<T>();
    }
    // The register or bit count the pacing uses.
    uint16_t pacingLen() const { return len_; }

signals:
    // Emitted once, when the request ends; the master deletes the request
    // when control returns to the event loop.
    void finished();

private:
    friend class TModbusMaster;
    TModbusRequest(TModbusMaster* master, const TRtuRequest& request, uint16_t len, bool expectsReply,
                   TRequestIntent intent);

    TModbusMaster* master_;
    TRtuRequest request_;
    QByteArray frame_;
    TRequestIntent intent_;
    uint16_t len_ = 0;
    bool expectsReply_ = true;
    bool queued_ = false;
    bool sent_ = false;
    int ticks_ = 0;
    int tries_ = 0;  // times it went out
    TRequestOutcome outcome_ = TRequestOutcome::Pending;
    TrModbusRtuRcv reply_;
    TRtuAnswer answer_;
};

// The send timer's interval for a head request: serial links pace by baud rate
// and function code (scan probes faster), the network waits 1500 ms. A
// request that went out is given up after three intervals without a reply.
int SendIntervalMs(bool serial, quint32 baud, uint8_t funCode, uint16_t len, TLinkMode mode);

// Where the master stands. Two time rules come on top: after an answer the
// next request waits for the pause, and after a reply that went missing or did
// not fit it waits until the line has been quiet (both hold in any state).
enum class TMasterState {
    Idle,     // nothing queued, and the queue's running empty has been told
    Ready,    // requests wait (or the queue has just run empty): the head goes out at the next step
    Waiting,  // the head went out and waits for its reply
    Closed    // the master is closing down: nothing goes out any more
};

class TModbusMaster : public QObject {
    Q_OBJECT
public:
    // ctx: the session's context (not owned): the link kind (which carrier)
    // and who holds the line (the queue, the id scan, the firmware loader).
    explicit TModbusMaster(TSessionContext* ctx, QObject* parent = nullptr);
    ~TModbusMaster() override;

    // ---- the master's settings --------------------------------------------
    // How long a request that went out waits for its reply before it is given
    // up (or goes out again): 0 (the default) paces it by the line, three send
    // intervals of SendIntervalMs; otherwise the send timer ticks at a third
    // of it.
    void setTimeoutMs(int ms) { timeoutMs_ = std::max(0, ms); }
    int timeoutMs() const { return timeoutMs_; }
    // How often a request that got no reply goes out again before it ends as
    // timed out (0: never, the default).
    void setRetries(int n) { retries_ = std::max(0, n); }
    int retries() const { return retries_; }
    // The pause after an answered read (or an exception) before the next
    // request goes out (10 ms unless told).
    void setPauseMs(int ms) { pauseMs_ = std::max(0, ms); }
    int pauseMs() const { return pauseMs_; }
    // How long the line must stay silent after a time-out or a mismatched
    // reply before anything goes out again (500 ms unless told).
    void setQuietMs(int ms) { quietMs_ = std::max(0, ms); }
    int quietMs() const { return quietMs_; }
    // Manual ticks: the send timer never runs by itself (tests drive tick()).
    void setManualTicks(bool manual);

    // The carriers (not owned) for the serial and the network mode; their
    // OnReply and OnTraffic are bound to the master.
    void setCarriers(IRequestCarrier* serial, IRequestCarrier* network);
    IRequestCarrier* carrier() const;

    // Queues a request. len: the register or bit count the pacing uses for
    // writes. With sendNow the send step runs at once (it sends an idle head
    // but never ages a waiting one). intent: what the submitter keeps with the
    // request. The request belongs to the master; connect to its finished()
    // before control returns to the event loop. nullptr, with nothing queued,
    // for a request no frame can carry (TRtuRequest::isValid).
    TModbusRequest* submit(const TRtuRequest& request, uint16_t len = 0, bool sendNow = false,
                           bool expectsReply = true, TRequestIntent intent = {});
    // The send step run directly (a press, a write): sends the head if it has
    // not gone out; a waiting head is not aged.
    void sendStep();
    // One tick of the send timer: sends an idle head or ages a waiting one
    // (three ticks give it up, or send it again while retries are left).
    void tick();
    // A reply from the link. The waiting request takes its own reply or its
    // exception reply (its function code with bit 7 set); any other reply
    // from its module (another function code, another byte count, the echo
    // of another write) shows that the line is out of step: the request ends
    // as Mismatch and the next one waits for a quiet line, as after a
    // time-out.
    void handleReply(const TrModbusRtuRcv& reply);

    // Every queued request ends (Cancelled, or LinkLost).
    void cancelAll(TRequestOutcome why = TRequestOutcome::Cancelled);
    // Before the master goes away: every queued request ends as Cancelled,
    // and every request is deleted with the master.
    void closeDown();
    int size() const { return int(queue_.size()); }
    bool isEmpty() const { return queue_.empty(); }
    TModbusRequest* head() const { return queue_.empty() ? nullptr : queue_.front(); }
    // The queued requests in order, head first (a view: nothing is copied).
    const std::deque<TModbusRequest*>& requests() const { return queue_; }

    TMasterState state() const { return state_; }
    // The send timer's interval of the last send step.
    int sendInterval() const { return timer_.interval(); }
    int consecutiveTimeouts() const { return timeouts_; }
    // Whether the next send waits for a quiet line (after a time-out or a
    // mismatched reply, until the next request has gone out).
    bool resynchronising() const { return quietNeededMs_ > 0; }

signals:
    // A request has ended, just before its own finished(): one connection
    // follows every request.
    void requestFinished(kvtio::TModbusRequest* request);
    // Every piece of traffic on the carrier in use.
    void traffic(const kvtio::TTrafficEvent& event);
    // A reply that no waiting request took (id scan replies, late replies).
    void unmatchedReply(const kvtio::TrModbusRtuRcv& reply);
    // A request timed out (before its finished()).
    void requestTimedOut(kvtio::TModbusRequest* request);
    // A request got no reply and goes out again (retries left).
    void requestRetried(kvtio::TModbusRequest* request);
    // A reply did not match the waiting request (before its finished()).
    void replyMismatched(kvtio::TModbusRequest* request, const kvtio::TrModbusRtuRcv& reply);
    // Six time-outs in a row: the queue has been emptied.
    void timeoutsExceeded();
    // The queue has run empty after holding requests.
    void drained();

private:
    void finish(TModbusRequest* r, TRequestOutcome o);
    void sendHead();
    // A queue that has run empty is told once, and the master goes idle.
    void reportIfDrained();
    void noteActivity();
    // Whether the time rules let the head go out now; when not, the step
    // runs again once they may.
    bool mayGoOut();
    void wakeIn(qint64 ms);
    int computeInterval(const TModbusRequest& head) const;
    void restartTimer();
    // After a reply that went missing or did not fit.
    void loseStep();
    // Takes the head off the queue.
    TModbusRequest* popHead();
    // A request is being deleted: it leaves the queue.
    void forget(TModbusRequest* r);
    friend class TModbusRequest;

    TSessionContext* ctx_;
    IRequestCarrier* serial_ = nullptr;
    IRequestCarrier* net_ = nullptr;
    std::deque<TModbusRequest*> queue_;
    // The lists of requests being cancelled (cancelAll may run inside a slot
    // of a request it cancels).
    std::vector<std::vector<TModbusRequest*>*> cancelling_;
    TMasterState state_ = TMasterState::Idle;
    QTimer timer_;
    QTimer wake_;  // the end of the pause or of the quiet wait
    bool manualTicks_ = false;
    int timeoutMs_ = 0;
    int retries_ = 0;
    int pauseMs_ = 10;
    int quietMs_ = 500;
    int timeouts_ = 0;
    QDeadlineTimer pauseUntil_{0};  // the next request goes out no sooner
    int quietNeededMs_ = 0;         // silence the line owes before the next send
    QElapsedTimer sinceActivity_;
};

}  // namespace kvtio
