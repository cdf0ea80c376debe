/*
 * Owns the session's own serial and TCP RTU links and holds plain pointers to the carriers in use,
 * which tests may swap; every swap emits carriersChanged. The mode, device id, address and port
 * live in the shared session context, and down() and writable() turn them into one readiness
 * answer. A drop on the network carrier reaches the session through a rebound OnDisconnected
 * callback, which emits lost unless closing_ marks a close this object started. connectThen polls
 * a pending connect and then emits connectFinished and runs its continuation exactly once.
 */
#include "device/SessionLink.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace kvtio {

// The return after the switch covers only a value outside the four enumerators.
QString LinkReasonText(TLinkReason reason) {
    switch (reason) {
        case TLinkReason::None:
            return QString();
        case TLinkReason::SerialClosed:
            return QStringLiteral("串口未打开");
        case TLinkReason::NotConnected:
            return QStringLiteral("设备未连接，请先搜索设备");
        case TLinkReason::NoDeviceId:
            return QStringLiteral("请先选择设备ID");
    }
    return QString();
}

// The own serial link starts as the serial carrier and the TCP link as the network carrier. Going
// through setNetworkCarrier binds the disconnect callback. Only the serial port's lost signal is
// wired here; network losses arrive through OnDisconnected.
TSessionLink::TSessionLink(TSessionContext* ctx, ILogPane* pane, TRichEditCtrl* mainLog, QObject* parent)
    : QObject(parent), ctx_(ctx), mainLog_(mainLog) {
    serialPort_ = new TSerialTransport;
    serialPort_->CreatLogCtrl(pane);
    serialRtu_ = std::make_unique<TRtuLink>(serialPort_, SerialLineRules);
    tcpPort_ = new TTcpTransport;
    tcpPort_->setLog(mainLog_);
    tcpRtu_ = std::make_unique<TRtuLink>(tcpPort_, TcpLineRules);
    serial_ = serialRtu_.get();
    setNetworkCarrier(tcpRtu_.get());
    // A port that fails underneath leaves nothing to wait for.
    connect(serialPort_, &TByteTransport::lost, this, &TSessionLink::lost);
}

TSessionLink::~TSessionLink() {
    if (net_) net_->OnDisconnected = nullptr;
}

bool TSessionLink::openSerial(const QString& port, quint32 baud, TParity parity, TByteSize byteSize,
                              TStopBits stopBits) {
    return serialPort_->open(port, baud, parity, byteSize, stopBits);
}

void TSessionLink::closeSerial() {
    serialPort_->close();
}

void TSessionLink::setSerialCarrier(IRequestCarrier* carrier) {
    serial_ = carrier;
    emit carriersChanged();
}

void TSessionLink::setNetworkCarrier(INetworkCarrier* carrier) {
    // The old carrier is unhooked first, so a drop on it no longer emits lost for this session.
    if (net_) net_->OnDisconnected = nullptr;
    net_ = carrier;
    // A lost connection ends every request that waited on it.
    if (net_)
        net_->OnDisconnected = [this] {
            if (!closing_) emit lost(net_ ? net_->lastError() : QString());
        };
    emit carriersChanged();
}

bool TSessionLink::serialOpen() const {
    return serial_ && serial_->isOpen();
}

bool TSessionLink::tcpActive() const {
    return net_ && net_->isOpen();
}

bool TSessionLink::connectTcp(const QString& host, quint16 port) {
    // The box address, DevIp and port are stored before the carrier check, so they stick even when
    // false comes back. True only means an attempt started.
    setNetworkAddress(host);
    ctx_->DevIp = host;
    setTcpPort(port);
    if (!net_) return false;
    if (net_->isOpen()) {
        emit connectFinished(true);
        return true;
    }
    connectThen(host, [] {});
    return true;
}

void TSessionLink::setSerialMode(bool serial) {
    ctx_->UseUart = serial;
    if (serial) {
        if (tcpActive()) {
            // closing_ brackets the disconnect, so an OnDisconnected fired inside it emits no
            // lost.
            closing_ = true;
            net_->disconnectFrom();
            closing_ = false;
        }
    } else {
        if (serialOpen()) serial_->close();
    }
    emit modeChanged(serial);
}

void TSessionLink::setCurDevId(int id) {
    if (ctx_->DevId == id) return;
    ctx_->DevId = id;
    emit curDevIdChanged(id);
}

void TSessionLink::setDeviceIdText(const QString& text) {
    const QString t = text.trimmed();
    // Blank text sets 0, and text that is not a number leaves the id alone. Any number is stored
    // before the range check: "300" becomes 300 with a warning, "0" becomes 0 with none.
    if (t.isEmpty()) {
        setCurDevId(0);
        return;
    }
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok) return;
    setCurDevId(v);
    if (v > 253 || v < 0) warn(QStringLiteral("输入的数字超出了范围（1-253）！"));
}

void TSessionLink::setTcpPort(quint16 port) {
    ctx_->NetPort = port;
    emit tcpPortChanged(port);
}

bool TSessionLink::setTcpPortText(const QString& text) {
    bool ok = false;
    const uint v = text.trimmed().toUInt(&ok);
    if (!ok || v > 65535) return false;
    setTcpPort(quint16(v));
    return true;
}

void TSessionLink::adoptBoxAddress() {
    int id = 0;
    // The first list entry with the box's address gives the id, and 0 is used when none matches.
    for (const auto& d : netDevices_)
        if (d.DevIP == netAddress_) {
            id = d.DevID;
            break;
        }
    setCurDevId(id);
    ctx_->DevIp = netAddress_;
    emit webPageAvailable(ctx_->DevIp);
}

TLinkReason TSessionLink::down() const {
    if (ctx_->UseUart) return serialOpen() ? TLinkReason::None : TLinkReason::SerialClosed;
    return tcpActive() ? TLinkReason::None : TLinkReason::NotConnected;
}

TWritable TSessionLink::writable() const {
    const TLinkReason link = down();
    if (link == TLinkReason::SerialClosed) return {link, false};
    // Without a connection, an address in the box or a chosen device id is
    // something to connect to.
    const bool canConnect = link == TLinkReason::NotConnected && !(netAddress_.isEmpty() && ctx_->DevId == 0);
    if (link == TLinkReason::NotConnected && !canConnect) return {link, false};
    if (ctx_->DevId == 0) return {TLinkReason::NoDeviceId, canConnect};
    return {link, canConnect};
}

void TSessionLink::connectThen(const QString& host, std::function<void()> then) {
    if (net_) net_->connectTo(host, ctx_->NetPort);
    // The wait is over when there is no carrier, the link is up, or the carrier stopped trying. An
    // attempt that settles at once emits and runs then before connectThen returns.
    const auto finished = [this] { return !net_ || net_->isOpen() || !net_->isConnecting(); };
    if (finished()) {
        emit connectFinished(tcpActive());
        then();
        return;
    }
    // The connect wait is a continuation: it runs once the connection is up,
    // refused, or the wait is over.
    ++connectsPending_;
    // The timer polls every 5 ms and is parented to this object, so a continuation never runs
    // after the object is gone. The deadline is fixed when the wait starts, so a carrier still
    // connecting after the default 300 ms ends with connectFinished(false).
    auto* poll = new QTimer(this);
    poll->setInterval(5);
    const QDeadlineTimer deadline(connectWaitMs_);
    connect(poll, &QTimer::timeout, this, [this, poll, deadline, finished, then] {
        if (!finished() && !deadline.hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        --connectsPending_;
        emit connectFinished(tcpActive());
        then();
    });
    poll->start();
}

TRichEditCtrl* TSessionLink::warnLog() const {
    // warn uses the result without a check, so mainLog_ must be non-null whenever the serial log
    // is not chosen.
    if (ctx_->UseUart && serial_ && serial_->log()) return serial_->log();
    return mainLog_;
}

void TSessionLink::warn(const QString& text) const {
    warnLog()->AddWarn(text);
}

}  // namespace kvtio
