#include "modbus/ModbusMaster.h"

#include <algorithm>

namespace kvtio {

QString OutcomeName(TRequestOutcome o) {
    switch (o) {
        case TRequestOutcome::Pending: return QStringLiteral("pending");
        case TRequestOutcome::Answered: return QStringLiteral("answered");
        case TRequestOutcome::Exception: return QStringLiteral("exception");
        case TRequestOutcome::Mismatch: return QStringLiteral("mismatch");
        case TRequestOutcome::TimedOut: return QStringLiteral("timed out");
        case TRequestOutcome::Cancelled: return QStringLiteral("cancelled");
        case TRequestOutcome::LinkLost: return QStringLiteral("link lost");
        case TRequestOutcome::Sent: return QStringLiteral("sent");
    }
    return QString();
}

// ---- TModbusRequest ------------------------------------------------------------

TModbusRequest::TModbusRequest(TModbusMaster* master, const TRtuRequest& request, uint16_t len,
                               bool expectsReply, TRequestIntent intent)
    : QObject(master),
      master_(master),
      request_(request),
      frame_(EncodeRtuRequest(request)),
      intent_(std::move(intent)),
      len_(len),
      expectsReply_(expectsReply) {}

TModbusRequest::~TModbusRequest() {
    // A request deleted while still queued (or being cancelled) leaves no
    // dangling entry behind.
    if (queued_ && master_) master_->forget(this);
}

uint8_t TModbusRequest::exceptionCode() const {
    return outcome_ == TRequestOutcome::Exception ? answer_.ExceptionCode : 0;
}

// ---- pacing ----------------------------------------------------------------------

int SendIntervalMs(bool serial, quint32 baud, uint8_t funCode, uint16_t len, TLinkMode mode) {
    if (!serial) return 1500;
    const qint64 b = std::max<qint64>(baud, 300);
    if (funCode == 1 || funCode == 2 || funCode == 3) {
        if (mode == lmScan) return int(std::max<qint64>(2000 / (b / 300), 100));
        return int(52 * 15000 / b + 2020);
    }
    return int((qint64(len) + 83) * 15000 / b + 2210);
}

// ---- TModbusMaster --------------------------------------------------------------

TModbusMaster::TModbusMaster(TSessionContext* ctx, QObject* parent) : QObject(parent), ctx_(ctx) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &TModbusMaster::tick);
    timer_.start();
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &TModbusMaster::sendStep);
    sinceActivity_.start();
}

TModbusMaster::~TModbusMaster() {
    timer_.stop();
    wake_.stop();
    setCarriers(nullptr, nullptr);
    for (TModbusRequest* r : queue_) {
        r->disconnect();
        r->queued_ = false;  // deleted as a child after the queue is gone
    }
}

void TModbusMaster::setCarriers(IRequestCarrier* serial, IRequestCarrier* network) {
    for (IRequestCarrier* c : {serial_, net_})
        if (c) {
            c->OnReply = nullptr;
            c->OnTraffic = nullptr;
        }
    serial_ = serial;
    net_ = network;
    for (IRequestCarrier* c : {serial_, net_})
        if (c) {
            c->OnReply = [this](const TrModbusRtuRcv& r) { handleReply(r); };
            c->OnTraffic = [this, c](const TTrafficEvent& e) {
                if (e.kind != TTrafficEvent::Sent) noteActivity();
                if (c == carrier()) emit traffic(e);
            };
        }
}

IRequestCarrier* TModbusMaster::carrier() const {
    return ctx_->UseUart ? serial_ : net_;
}

void TModbusMaster::setManualTicks(bool manual) {
    manualTicks_ = manual;
    if (manual)
        timer_.stop();
    else
        timer_.start();
}

int TModbusMaster::computeInterval(const TModbusRequest& head) const {
    // Three ticks give a request up: a time-out of its own is cut in three.
    if (timeoutMs_ > 0) return std::max(1, (timeoutMs_ + 2) / 3);
    const quint32 baud = serial_ ? serial_->baudRate() : 0;
    return SendIntervalMs(ctx_->UseUart, baud, head.funCode(), head.len_, ctx_->LinkMode);
}

void TModbusMaster::restartTimer() {
    if (!manualTicks_ && state_ != TMasterState::Closed) timer_.start();
}

TModbusRequest* TModbusMaster::submit(const TRtuRequest& request, uint16_t len, bool sendNow, bool expectsReply,
                                      TRequestIntent intent) {
    if (!request.isValid()) return nullptr;
    auto* r = new TModbusRequest(this, request, len, expectsReply, std::move(intent));
    r->queued_ = true;
    queue_.push_back(r);
    if (state_ == TMasterState::Idle) state_ = TMasterState::Ready;
    if (sendNow) sendStep();
    return r;
}

TModbusRequest* TModbusMaster::popHead() {
    TModbusRequest* head = queue_.front();
    queue_.pop_front();
    if (state_ == TMasterState::Waiting) state_ = TMasterState::Ready;
    return head;
}

void TModbusMaster::forget(TModbusRequest* r) {
    const auto it = std::find(queue_.begin(), queue_.end(), r);
    if (it != queue_.end()) {
        // The waiting head's reply may still come: it is nobody's now.
        if (it == queue_.begin() && state_ == TMasterState::Waiting) {
            state_ = TMasterState::Ready;
            loseStep();
        }
        queue_.erase(it);
    }
    for (std::vector<TModbusRequest*>* list : cancelling_)
        for (TModbusRequest*& c : *list)
            if (c == r) c = nullptr;
}

void TModbusMaster::finish(TModbusRequest* r, TRequestOutcome o) {
    if (!r || r->isFinished()) return;
    r->queued_ = false;
    r->outcome_ = o;
    emit requestFinished(r);
    emit r->finished();
    // While the master closes down its requests go with it (they are its
    // children): nothing to post.
    if (state_ != TMasterState::Closed) r->deleteLater();
}

void TModbusMaster::reportIfDrained() {
    if (!queue_.empty() || state_ == TMasterState::Idle || state_ == TMasterState::Closed) return;
    state_ = TMasterState::Idle;
    emit drained();
}

void TModbusMaster::noteActivity() {
    sinceActivity_.restart();
}

void TModbusMaster::loseStep() {
    // Whatever else the line still owes (replies held back and queued behind
    // the one that came) must pass before anything is asked again.
    quietNeededMs_ = quietMs_;
    sinceActivity_.restart();
}

void TModbusMaster::wakeIn(qint64 ms) {
    // A wake-up already due comes no later than this one would (activity
    // only moves the quiet moment on) and looks again itself when it comes
    // too early.
    if (!wake_.isActive() || wake_.remainingTime() > ms) wake_.start(int(std::max<qint64>(ms, 0)));
}

bool TModbusMaster::mayGoOut() {
    if (!pauseUntil_.hasExpired()) {
        wakeIn(pauseUntil_.remainingTime());
        return false;
    }
    if (quietNeededMs_ > 0) {
        // Bytes of the late reply may still be on their way: look again once
        // the line has been silent long enough.
        const qint64 left = quietNeededMs_ - sinceActivity_.elapsed();
        if (left > 0) {
            wakeIn(left);
            return false;
        }
    }
    return true;
}

void TModbusMaster::closeDown() {
    state_ = TMasterState::Closed;
    timer_.stop();
    cancelAll(TRequestOutcome::Cancelled);
}

void TModbusMaster::cancelAll(TRequestOutcome why) {
    // The requests being cancelled stay known until each has ended, so that
    // a slot that deletes one of them (or cancels again) leaves no dangling
    // entry.
    std::vector<TModbusRequest*> gone(queue_.begin(), queue_.end());
    queue_.clear();
    if (state_ == TMasterState::Waiting) state_ = TMasterState::Ready;
    pauseUntil_ = QDeadlineTimer(0);
    wake_.stop();
    cancelling_.push_back(&gone);
    for (size_t i = 0; i < gone.size(); ++i) finish(gone[i], why);
    cancelling_.pop_back();
    reportIfDrained();
}

// The send step. Ticks of the send timer (aging) and direct runs (no aging)
// share it.
void TModbusMaster::sendStep() {
    timer_.stop();
    struct Restart {
        TModbusMaster* m;
        ~Restart() { m->restartTimer(); }
    } restart{this};
    if (state_ == TMasterState::Closed) return;
    if (queue_.empty()) {
        reportIfDrained();
        return;
    }
    TModbusRequest* head = queue_.front();
    timer_.setInterval(computeInterval(*head));
    switch (ctx_->LinkMode) {
        case lmScan:
            // Probes are not waited for: whoever answers is handed on as an
            // unmatched reply.
            if (!pauseUntil_.hasExpired()) {
                wakeIn(pauseUntil_.remainingTime());
                return;
            }
            popHead();
            if (IRequestCarrier* c = serial_) c->send(head->frame());
            head->sent_ = true;
            ++head->tries_;
            finish(head, TRequestOutcome::Sent);
            reportIfDrained();
            break;
        case lmModbus:
            if (!head->sent_ && mayGoOut()) sendHead();
            break;
        default:
            break;  // the loader holds the line: the queue waits
    }
}

void TModbusMaster::tick() {
    if (state_ == TMasterState::Waiting && ctx_->LinkMode == lmModbus) {
        TModbusRequest* head = queue_.front();
        timer_.stop();
        if (++head->ticks_ >= 3) {
            loseStep();
            if (head->tries_ <= retries_) {
                // Retries left: it goes out again once the line is quiet.
                head->sent_ = false;
                state_ = TMasterState::Ready;
                emit requestRetried(head);
                sendStep();
                return;
            }
            popHead();
            emit requestTimedOut(head);
            finish(head, TRequestOutcome::TimedOut);
            if (++timeouts_ > 5) {
                timeouts_ = 0;
                cancelAll(TRequestOutcome::Cancelled);
                emit timeoutsExceeded();
            }
            reportIfDrained();
        }
        restartTimer();
        return;
    }
    sendStep();
}

void TModbusMaster::sendHead() {
    TModbusRequest* head = queue_.front();
    // The head counts as sent whatever the link says: a failed send ends by
    // time-out like an unanswered one.
    head->sent_ = true;
    head->ticks_ = 0;
    ++head->tries_;
    quietNeededMs_ = 0;
    if (!head->expectsReply_) {
        popHead();
        if (IRequestCarrier* c = carrier()) c->send(head->frame());
        finish(head, TRequestOutcome::Sent);
        reportIfDrained();
        return;
    }
    state_ = TMasterState::Waiting;
    if (IRequestCarrier* c = carrier()) {
        c->discardInput();  // nothing that arrived before this request is its reply
        c->send(head->frame());
    }
}

void TModbusMaster::handleReply(const TrModbusRtuRcv& reply) {
    noteActivity();
    TModbusRequest* head = queue_.empty() ? nullptr : queue_.front();
    // Any answer of the module the queue talks to is a sign of life.
    if (head && reply.DevId == head->devId()) timeouts_ = 0;
    if (state_ != TMasterState::Waiting || !head || ctx_->LinkMode != lmModbus || reply.DevId != head->devId()) {
        // No request waits for it, or another module answered: not ours.
        emit unmatchedReply(reply);
        return;
    }
    if (reply.MoreInBurst) {
        // Frames that came in together with a later one are replies the
        // module owed from before (held back, late): only the newest can be
        // the answer to what was just asked.
        emit unmatchedReply(reply);
        return;
    }
    popHead();
    head->reply_ = reply;
    head->answer_ = AnswerTo(head->request_, reply);
    switch (head->answer_.Result) {
        case TRtuAnswer::Exception:
            // The module refused the request: it ends with the exception, and
            // the next one goes out after the usual pause.
            pauseUntil_ = QDeadlineTimer(pauseMs_);
            finish(head, TRequestOutcome::Exception);
            sendStep();
            return;
        case TRtuAnswer::Mismatch:
            // Another function code, another byte count, an echo of something
            // else: a reply to an earlier request (held back, or left over
            // from before). The reply that follows may be of the same shape
            // as what the next request asks for without being its answer, so
            // the request ends here and the line is given time to fall quiet.
            loseStep();
            emit replyMismatched(head, reply);
            finish(head, TRequestOutcome::Mismatch);
            sendStep();
            return;
        case TRtuAnswer::Values:
            // A write's echo lets the next request go at once; a read's data
            // is followed by the pause.
            if (head->request_.isRead()) pauseUntil_ = QDeadlineTimer(pauseMs_);
            finish(head, TRequestOutcome::Answered);
            sendStep();
            return;
    }
}

}  // namespace kvtio
