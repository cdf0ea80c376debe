// The request queue: producers, the send step, time-outs and the automatic
// refresh.
#include <QPointer>

#include "device/DeviceSession.h"
#include "util/Delay.h"

namespace kvtio {

namespace {

class RestartOnExit {
public:
    RestartOnExit(QTimer& t, bool manual) : t_(t), manual_(manual) {}
    ~RestartOnExit() {
        if (!manual_) t_.start();
    }

private:
    QTimer& t_;
    bool manual_;
};

}  // namespace

void TDeviceSession::setManualTicks(bool manual) {
    manualTicks_ = manual;
    if (manual)
        timerSend_.stop();
    else
        timerSend_.start();
}

int TDeviceSession::computeInterval(const TDataBind& head) const {
    if (intervalOverride_ > 0) return intervalOverride_;
    const uint8_t fc = head.ToSendBuf.size() > 1 ? uint8_t(head.ToSendBuf[1]) : 0;
    const quint32 baud = serial_ ? serial_->baudRate() : 0;
    return SendIntervalMs(UseUart, baud, fc, head.Len, LinkMode);
}

std::unique_ptr<TDataBind> TDeviceSession::takeHead() {
    if (FQueue.empty()) return nullptr;
    auto head = std::move(FQueue.front());
    FQueue.pop_front();
    return head;
}

void TDeviceSession::noteDrained() {
    if (FQueue.empty() && hadWork_) {
        hadWork_ = false;
        emit queueDrained();
    }
}

void TDeviceSession::clearQueue() {
    FQueue.clear();
    noteDrained();
}

void TDeviceSession::queueRequest(std::unique_ptr<TDataBind> request, bool sendNow) {
    if (!request) return;
    FQueue.push_back(std::move(request));
    hadWork_ = true;
    if (sendNow) TimerSendTimer();
}

void TDeviceSession::queueWrite(const TDataBind& tpl, const QByteArray& toSendBuf) {
    queueRequest(MakeWriteRequest(tpl, toSendBuf), true);
}

// ---- the send step ----------------------------------------------------------------

void TDeviceSession::TimerSendTimer() {
    timerSend_.stop();
    RestartOnExit restart(timerSend_, manualTicks_);
    if (FQueue.empty()) {
        setProgress(false, progress_);
        noteDrained();
        return;
    }
    TDataBind* head = FQueue.front().get();
    timerSend_.setInterval(computeInterval(*head));
    switch (LinkMode) {
        case lmScan: {
            // Probes are not waited for: whoever answers is collected by the
            // reply handler.
            auto probe = takeHead();
            if (serial_) serial_->send(probe->ToSendBuf);
            if (probe->DevId == 253 && scanRunning_) {
                scanRunning_ = false;
                emit scanRunningChanged(false);
            }
            noteDrained();
            break;
        }
        case lmModbus:
            if (head->Status == osUnExecuted) {
                sendHead(head);
            } else if (head->Status == osWaitResult) {
                if (++head->FailCount >= 3) timeOutHead();
            }
            break;
        default:
            break;  // the loader owns the line: the queue waits
    }
}

void TDeviceSession::sendHead(TDataBind* head) {
    // The head counts as sent whatever the link says: a failed send ends by
    // time-out like an unanswered one.
    head->Status = osWaitResult;
    const QByteArray frame = head->ToSendBuf;
    if (UseUart) {
        if (serial_) serial_->send(frame);
    } else if (net_) {
        net_->send(frame);
    }
}

void TDeviceSession::timeOutHead() {
    auto head = takeHead();
    if (!head) return;
    const QByteArray& f = head->ToSendBuf;
    warn(QStringLiteral("数据超时 ") + HexWithBlanks(f));
    if (head->FunCodeW == 5 && f.size() >= 5) {
        // The switch goes back to the state the write wanted to leave.
        setSwitch(uint8_t(f[3]) + 1, f[4] == 0);
    }
    emit requestTimedOut(f);
    ++timeouts_;
    if (timeouts_ > 5) {
        FQueue.clear();
        timeouts_ = 0;
        tmrRefresh_.stop();
    }
    noteDrained();
}

// ---- producers ----------------------------------------------------------------------

void TDeviceSession::QueryData(int vDevId) {
    LinkMode = lmModbus;
    if (!map_) return;
    const auto cur = uint8_t(CurDevId);
    for (const auto& tpl : map_->FBindQueue) queueRequest(MakeReadRequest(*tpl, cur, uint8_t(vDevId)), false);
    for (const auto& [key, tpl] : map_->FDataDictionary)
        queueRequest(MakeReadRequest(*tpl, cur, uint8_t(vDevId)), false);
    setProgress(progressVisible_, 0);
    TimerSendTimer();
    setProgress(true, progress_);
}

void TDeviceSession::UartQueryData() {
    if (!serialOpen()) {
        warn(QStringLiteral("串口未打开"));
    } else if (CurDevId == 0) {
        warn(QStringLiteral("请先选择设备ID"));
    } else {
        QueryData(CurDevId);
    }
}

void TDeviceSession::TCPQueryData() {
    if (!tcpActive()) {
        if (netAddress_.isEmpty() && CurDevId == 0) {
            warn(QStringLiteral("设备未连接，请先搜索设备"));
            return;
        }
        if (!connectAndWait(netAddress_)) return;
        setCurDevId(lookupNetDevId(netAddress_));
        DevIp = netAddress_;
        emit webPageAvailable(DevIp);
    }
    QueryData(CurDevId);
}

bool TDeviceSession::readAll() {
    const int before = queueSize();
    if (UseUart)
        UartQueryData();
    else
        TCPQueryData();
    return queueSize() > before;
}

bool TDeviceSession::connectAndWait(const QString& host) {
    if (net_) net_->connectTo(host, NetPort);
    QPointer<TDeviceSession> self(this);
    waitConnected(connectWaitMs_);
    return !self.isNull();
}

bool TDeviceSession::WritePrecondition() {
    LinkMode = lmModbus;
    if (!UseUart && !tcpActive()) {
        if (netAddress_.isEmpty() && CurDevId == 0) {
            warn(QStringLiteral("设备未连接，请先搜索设备"));
            return false;
        }
        if (!connectAndWait(DevIp)) return false;
        if (!tcpActive()) {
            setCurDevId(lookupNetDevId(netAddress_));
            DevIp = netAddress_;
            emit webPageAvailable(DevIp);
        }
    }
    if (UseUart && !serialOpen()) {
        warn(QStringLiteral("串口未打开"));
        return false;
    }
    if (CurDevId == 0) {
        warn(QStringLiteral("Please select device ID first."));
        return false;
    }
    return true;
}

// ---- automatic refresh ----------------------------------------------------------------

void TDeviceSession::setAutoRefresh(bool on) {
    refreshToggle_ = on;
    if (on)
        tmrRefresh_.start();
    else
        tmrRefresh_.stop();
    emit autoRefreshChanged(on);
}

void TDeviceSession::stopRefresh(bool toggleOff) {
    tmrRefresh_.stop();
    if (toggleOff && refreshToggle_) {
        refreshToggle_ = false;
        emit autoRefreshChanged(false);
    }
}

void TDeviceSession::CloseSearchAndReadWrite() {
    stopRefresh(true);
    LinkMode = lmModbus;
}

void TDeviceSession::tmrRefreshTimer() {
    LinkMode = lmModbus;
    if (UseUart && !serialOpen()) {
        warn(QStringLiteral("串口未打开"));
        stopRefresh(true);
        return;
    }
    if (!UseUart && !tcpActive()) {
        connectAndWait(DevIp);
        return;
    }
    if (CurDevId == 0) {
        warn(QStringLiteral("请选择设备ID"));
        stopRefresh(true);
        return;
    }
    if (!FQueue.empty() || !map_) return;
    const auto id = uint8_t(CurDevId);
    for (const auto& [key, tpl] : map_->FDataDictionary)
        if (tpl->IsRefresh) queueRequest(MakeReadRequest(*tpl, id, id, true), false);
}

// ---- device-id scan ---------------------------------------------------------------------

bool TDeviceSession::startScan() {
    setLabel(QStringLiteral("cxLabel7"), QStringLiteral("0"));
    if (!UseUart) return false;
    if (!serialOpen()) {
        warn(QStringLiteral("串口未打开"));
        return false;
    }
    clearQueue();
    LinkMode = lmScan;
    setCurDevId(0);
    scanList_.clear();
    if (map_)
        for (const auto& [id, probe] : map_->FSearchQueue) {
            auto r = MakeReadRequest(*probe, uint8_t(id));
            r->DevId = probe->DevId;
            queueRequest(std::move(r), false);
        }
    scanRunning_ = true;
    emit scanRunningChanged(true);
    return true;
}

void TDeviceSession::stopScan() {
    clearQueue();
    LinkMode = lmModbus;
    if (scanRunning_) {
        scanRunning_ = false;
        emit scanRunningChanged(false);
    }
}

// ---- raw-send tool -------------------------------------------------------------------------

bool TDeviceSession::rawSend(const QString& text, bool appendCrc) {
    AppendCrc = appendCrc;
    QString t = text;
    t.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    if (!MyCheck(t)) {
        warn(QStringLiteral("输入的字符不合理！"));
        return false;
    }
    if (t.isEmpty()) return false;
    if (UseUart) return serial_ && serial_->sendRawHex(t);
    if (!tcpActive()) {
        if (netAddress_.isEmpty()) {
            warn(QStringLiteral("设备未连接，请先搜索设备"));
            return false;
        }
        if (!connectAndWait(DevIp)) return false;
    }
    return net_ && net_->sendRawHex(t);
}

void TDeviceSession::showCrcHelp() {
    warn(
        QStringLiteral("请在输入框内填写您要计算CRC16码的字串,\n然后,选择是否加校验发送,"
                       "即可发送modbus\n命令，并得到返回值"));
}

}  // namespace kvtio
