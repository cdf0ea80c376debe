// The request queue: producers, the send step, time-outs and the automatic
// refresh.
#include <QDeadlineTimer>
#include <QPointer>

#include "device/DeviceSession.h"
#include "modbus/Crc.h"

namespace kvtio {

// Each lookup copies the master's current sent flag and tick count into the binding. A request
// that carries no TDataBind gives nullptr.
TDataBind* TRequestQueueView::item(const TModbusRequest* r) {
    TDataBind* b = r->intent<TDataBind>();
    if (!b) return nullptr;
    b->Status = r->isSent() ? osWaitResult : osUnExecuted;
    b->FailCount = r->ticks();
    return b;
}

void TDeviceSession::setManualTicks(bool manual) {
    master_.setManualTicks(manual);
}

void TDeviceSession::clearQueue() {
    master_.cancelAll(TRequestOutcome::Cancelled);
}

// A null request queues nothing and returns nullptr. The RTU request and its length are copied out
// before the binding is moved into the intent, because request is empty after the move.
TModbusRequest* TDeviceSession::queueRequest(std::unique_ptr<TDataBind> request, bool sendNow) {
    if (!request) return nullptr;
    // The request carries its binding: its end is shown through the master's
    // one requestFinished connection.
    const TRtuRequest asked = request->Request;
    const uint16_t len = request->Len;
    TModbusRequest* r = master_.submit(asked, len, false, true, TRequestIntent(std::move(request)));
    // Without sendNow the request waits for the next tick or send step.
    if (sendNow) master_.sendStep();
    return r;
}

void TDeviceSession::queueWrite(const TDataBind& tpl, const TRtuRequest& request) {
    queueRequest(MakeWriteRequest(tpl, request), true);
}

// ---- the send step ----------------------------------------------------------------

void TDeviceSession::TimerSendTimer() {
    // An empty queue hides the progress indicator before the master ages its head.
    if (master_.isEmpty()) setProgress(false, progress_);
    master_.tick();
}

void TDeviceSession::sendStep() {
    master_.sendStep();
}

// ---- producers ----------------------------------------------------------------------

void TDeviceSession::QueryData(int vDevId) {
    // LinkMode is set even when there is no model. Every bind-queue template, then every
    // dictionary template, is queued unsent for the current id and vDevId. One tick then starts
    // the queue; progress is reset to 0 first and shown afterwards.
    ctx_.LinkMode = lmModbus;
    if (!map_) return;
    const auto cur = uint8_t(ctx_.DevId);
    for (const auto& tpl : map_->FBindQueue) queueRequest(MakeReadRequest(*tpl, cur, uint8_t(vDevId)), false);
    for (const auto& [key, tpl] : map_->FDataDictionary)
        queueRequest(MakeReadRequest(*tpl, cur, uint8_t(vDevId)), false);
    setProgress(progressVisible_, 0);
    master_.tick();
    setProgress(true, progress_);
}

void TDeviceSession::UartQueryData() {
    if (!serialOpen()) {
        warn(QStringLiteral("串口未打开"));
    } else if (ctx_.DevId == 0) {
        warn(QStringLiteral("请先选择设备ID"));
    } else {
        QueryData(ctx_.DevId);
    }
}

void TDeviceSession::TCPQueryData() {
    // A missing connection is refused only when there is neither a network address nor a device
    // id. Otherwise the read-all waits for the connect, and the continuation sets the device id
    // and DevIp from netAddress_ before reading, even if the connect failed.
    if (!tcpActive()) {
        if (netAddress_.isEmpty() && ctx_.DevId == 0) {
            warn(QStringLiteral("设备未连接，请先搜索设备"));
            return;
        }
        // The read-all goes on once the connection is up (or the wait is over).
        connectThen(netAddress_, [this] {
            setCurDevId(lookupNetDevId(netAddress_));
            ctx_.DevIp = netAddress_;
            emit webPageAvailable(ctx_.DevIp);
            QueryData(ctx_.DevId);
        });
        return;
    }
    QueryData(ctx_.DevId);
}

// True when requests were added or a connect wait began. For example, 0 queued before and 12 after
// gives true, while a refused serial read leaves both counts unchanged and gives false.
bool TDeviceSession::readAll() {
    const int before = queueSize();
    const int connecting = connectsPending_;
    if (ctx_.UseUart)
        UartQueryData();
    else
        TCPQueryData();
    return queueSize() > before || connectsPending_ > connecting;
}

void TDeviceSession::connectThen(const QString& host, std::function<void()> then) {
    // If the connect settles at once (no carrier, already open or no longer connecting), then runs
    // synchronously. Otherwise a 5 ms poll runs it once the connect settles or connectWaitMs_ has
    // passed. then always runs, so every continuation must check tcpActive itself.
    if (net_) net_->connectTo(host, ctx_.NetPort);
    const auto finished = [this] { return !net_ || net_->isOpen() || !net_->isConnecting(); };
    if (finished()) {
        emit connectFinished(tcpActive());
        then();
        return;
    }
    // The connect wait is a continuation: it runs once the connection is up,
    // refused, or the wait is over.
    ++connectsPending_;
    // The timer is a child of the session, so it is destroyed with the session if still waiting.
    // deleteLater is used because it is stopped inside its own timeout slot.
    auto* poll = new QTimer(this);
    poll->setInterval(5);
    const QDeadlineTimer deadline(connectWaitMs_);
    connect(poll, &QTimer::timeout, this, [this, poll, deadline, finished, then] {
        if (!finished() && !deadline.hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        // The count drops before then runs, so code inside the continuation, such as pressSwitch's
        // check, no longer counts this wait.
        --connectsPending_;
        emit connectFinished(tcpActive());
        then();
    });
    poll->start();
}

bool TDeviceSession::whenWritable(std::function<void()> write) {
    ctx_.LinkMode = lmModbus;
    if (!ctx_.UseUart && !tcpActive()) {
        if (netAddress_.isEmpty() && ctx_.DevId == 0) {
            warn(QStringLiteral("设备未连接，请先搜索设备"));
            return false;
        }
        // The connect goes to DevIp, and the id lookup in the continuation is done only when the
        // connection did not come up.
        connectThen(ctx_.DevIp, [this, write] {
            if (!tcpActive()) {
                setCurDevId(lookupNetDevId(netAddress_));
                ctx_.DevIp = netAddress_;
                emit webPageAvailable(ctx_.DevIp);
            }
            if (WritePrecondition()) write();
        });
        return true;
    }
    if (!WritePrecondition()) return false;
    write();
    return true;
}

bool TDeviceSession::WritePrecondition() {
    ctx_.LinkMode = lmModbus;
    // Checks run in order, and only the first failure warns: no connection with neither address
    // nor id, a closed serial port, then device id 0, which is refused in every mode.
    if (!ctx_.UseUart && !tcpActive() && netAddress_.isEmpty() && ctx_.DevId == 0) {
        warn(QStringLiteral("设备未连接，请先搜索设备"));
        return false;
    }
    if (ctx_.UseUart && !serialOpen()) {
        warn(QStringLiteral("串口未打开"));
        return false;
    }
    if (ctx_.DevId == 0) {
        warn(QStringLiteral("Please select device ID first."));
        return false;
    }
    return true;
}

// ---- automatic refresh ----------------------------------------------------------------

void TDeviceSession::setAutoRefresh(bool on) {
    // autoRefreshChanged is emitted even when the state does not change.
    refreshToggle_ = on;
    if (on)
        tmrRefresh_.start();
    else
        tmrRefresh_.stop();
    emit autoRefreshChanged(on);
}

// The timer always stops. The toggle is cleared and signalled only when toggleOff is set and it
// was on, so stopRefresh(false) pauses without changing the shown toggle.
void TDeviceSession::stopRefresh(bool toggleOff) {
    tmrRefresh_.stop();
    if (toggleOff && refreshToggle_) {
        refreshToggle_ = false;
        emit autoRefreshChanged(false);
    }
}

void TDeviceSession::CloseSearchAndReadWrite() {
    stopRefresh(true);
    ctx_.LinkMode = lmModbus;
}

void TDeviceSession::tmrRefreshTimer() {
    ctx_.LinkMode = lmModbus;
    // A closed port or device id 0 stops the refresh and its toggle. In network mode without a
    // connection the tick only starts a connect and queues nothing.
    if (ctx_.UseUart && !serialOpen()) {
        warn(QStringLiteral("串口未打开"));
        stopRefresh(true);
        return;
    }
    if (!ctx_.UseUart && !tcpActive()) {
        connectThen(ctx_.DevIp, [] {});
        return;
    }
    if (ctx_.DevId == 0) {
        warn(QStringLiteral("请选择设备ID"));
        stopRefresh(true);
        return;
    }
    // Reads are queued only on an empty queue, so a tick never adds to an unfinished batch. Only
    // IsRefresh templates are queued, with the current id used for both ids.
    if (!master_.isEmpty() || !map_) return;
    const auto id = uint8_t(ctx_.DevId);
    for (const auto& [key, tpl] : map_->FDataDictionary)
        if (tpl->IsRefresh) queueRequest(MakeReadRequest(*tpl, id, id, true), false);
}

// ---- device-id scan ---------------------------------------------------------------------

bool TDeviceSession::startScan() {
    // The scan-count header is reset even in network mode, which then returns false.
    setHeader(THeaderField::ScanCount, QStringLiteral("0"));
    if (!ctx_.UseUart) return false;
    if (!serialOpen()) {
        warn(QStringLiteral("串口未打开"));
        return false;
    }
    // Emptying the queue and resetting the device id and scan list ensure that replies from before
    // the scan do not mix in.
    clearQueue();
    ctx_.LinkMode = lmScan;
    setCurDevId(0);
    scanList_.clear();
    if (map_)
        for (const auto& [id, probe] : map_->FSearchQueue) {
            auto r = MakeReadRequest(*probe, uint8_t(id));
            // The probe's own DevId is copied onto the request so that requestFinished can
            // recognise the probe by it.
            r->DevId = probe->DevId;
            queueRequest(std::move(r), false);
        }
    // The grace timer from an earlier scan is stopped so that it cannot finish this one.
    scanGrace_.stop();
    scanRunning_ = true;
    emit scanRunningChanged(true);
    return true;
}

void TDeviceSession::stopScan() {
    // The queue is emptied whether or not a scan was running, but scanRunningChanged is emitted
    // only when one was.
    clearQueue();
    ctx_.LinkMode = lmModbus;
    if (scanRunning_) {
        scanRunning_ = false;
        emit scanRunningChanged(false);
    }
}

// ---- raw-send tool -------------------------------------------------------------------------

bool TDeviceSession::rawSend(const QString& text, bool appendCrc) {
    ctx_.AppendCrc = appendCrc;
    std::optional<QByteArray> bytes = ParseRawHex(text);
    if (!bytes) {
        warn(QStringLiteral("输入的字符不合理！"));
        return false;
    }
    if (bytes->isEmpty()) return false;
    if (ctx_.AppendCrc) *bytes = AppendCrc16(*bytes);
    // In serial mode the result is false when there is no serial carrier.
    if (ctx_.UseUart) return serial_ && serial_->sendRaw(*bytes);
    if (!tcpActive()) {
        if (netAddress_.isEmpty()) {
            warn(QStringLiteral("设备未连接，请先搜索设备"));
            return false;
        }
        const QByteArray out = *bytes;
        // The copied bytes go out on net_ as it stands when the connect wait ends.
        connectThen(ctx_.DevIp, [this, out] {
            if (net_) net_->sendRaw(out);
        });
        return true;
    }
    return net_ && net_->sendRaw(*bytes);
}

void TDeviceSession::showCrcHelp() {
    warn(
        QStringLiteral("请在输入框内填写您要计算CRC16码的字串,\n然后,选择是否加校验发送,"
                       "即可发送modbus\n命令，并得到返回值"));
}

}  // namespace kvtio
