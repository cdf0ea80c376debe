#include "device/DeviceSession.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <algorithm>

#include "util/Delay.h"

namespace kvtio {

bool MyCheck(const QString& text) {
    for (QChar c : text) {
        const ushort u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
        if (!hex) return false;
    }
    return true;
}

int SendIntervalMs(bool serial, quint32 baud, uint8_t funCode, uint16_t len, TLinkMode mode) {
    if (!serial) return 1500;
    const qint64 b = std::max<qint64>(baud, 300);
    if (funCode == 1 || funCode == 2 || funCode == 3) {
        if (mode == lmScan) return int(std::max<qint64>(2000 / (b / 300), 100));
        return int(52 * 15000 / b + 2020);
    }
    return int((qint64(len) + 83) * 15000 / b + 2210);
}

TDeviceSession::TDeviceSession(ILogPane* logPane, QObject* parent)
    : QObject(parent),
      ownPane_(logPane ? nullptr : std::make_unique<MemoryLogPane>()),
      pane_(logPane ? logPane : ownPane_.get()),
      mainLog_(pane_) {
    mainLog_.HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    mainLog_.MsgFontSize = 12;
    mainLog_.DataHexAscType = haHex;
    timerSend_.setInterval(10);
    connect(&timerSend_, &QTimer::timeout, this, &TDeviceSession::TimerSendTimer);
    timerSend_.start();
    tmrRefresh_.setInterval(1000);
    connect(&tmrRefresh_, &QTimer::timeout, this, &TDeviceSession::tmrRefreshTimer);
    switchEnabled_.fill(true);

    comm_ = std::make_unique<TCommCtrl>();
    comm_->CreatLogCtrl(pane_);
    serialCarrier_ = std::make_unique<TSerialCarrier>(comm_.get());
    tcp_ = std::make_unique<TTcpLink>(&mainLog_);
    setSerialCarrier(serialCarrier_.get());
    setNetworkCarrier(tcp_.get());
    // A port that fails underneath leaves nothing to wait for.
    connect(comm_.get(), &TCommCtrl::portLost, this, [this] { clearQueue(); });
}

TDeviceSession::~TDeviceSession() {
    timerSend_.stop();
    tmrRefresh_.stop();
    FQueue.clear();
    if (serial_) serial_->OnReply = nullptr;
    if (net_) {
        net_->OnReply = nullptr;
        net_->OnDisconnected = nullptr;
    }
}

// ---- set-up -------------------------------------------------------------------

bool TDeviceSession::setupModel(int productType, const TSensorFlags& sensors) {
    if (map_ || !IsValidProductType(productType)) return false;
    map_ = BuildRegisterMap(productType, sensors);
    layout_ = IoLayoutFor(productType, sensors);
    for (int k = 1; k <= 16; ++k)
        switchEnabled_[k - 1] = !layout_.disabled(QStringLiteral("AbToggleSwitch%1").arg(k));
    for (const auto& b : map_->FBindQueue)
        rowValues_.insert(b->Row->name(), QStringList(b->Row->captions().size()));
    if (productType != ptGammaNet && productType != ptGammaCell && productType != ptEpsilon)
        for (int i = 0; i < 8; ++i)
            FLogicDictionary.insert(uint16_t(142 + 4 * i), std::make_unique<TrLogicCmd>());
    return true;
}

QList<const TGridRowDef*> TDeviceSession::gridRows() const {
    return map_ ? map_->rows() : QList<const TGridRowDef*>();
}

// ---- links ----------------------------------------------------------------------

void TDeviceSession::setSerialCarrier(IRequestCarrier* carrier) {
    if (serial_) serial_->OnReply = nullptr;
    serial_ = carrier;
    if (serial_) serial_->OnReply = [this](const TrModbusRtuRcv& d) { ReceiveDataAndShow(d); };
}

void TDeviceSession::setNetworkCarrier(INetworkCarrier* carrier) {
    if (net_) {
        net_->OnReply = nullptr;
        net_->OnDisconnected = nullptr;
    }
    net_ = carrier;
    if (net_) {
        net_->OnReply = [this](const TrModbusRtuRcv& d) { ReceiveDataAndShow(d); };
        // A lost connection leaves nothing to wait for.
        net_->OnDisconnected = [this] { clearQueue(); };
    }
}

bool TDeviceSession::openSerial(const QString& port, quint32 baud, TParity parity, TByteSize byteSize,
                                TStopBits stopBits) {
    return comm_->Open(port, baud, parity, byteSize, stopBits);
}

bool TDeviceSession::closeSerial() {
    comm_->Close();
    clearQueue();
    return true;
}

bool TDeviceSession::connectTcp(const QString& host, quint16 port) {
    setNetworkAddress(host);
    DevIp = host;
    setTcpPort(port);
    if (!net_) return false;
    if (!net_->isOpen()) net_->connectTo(host, port);
    return waitConnected(connectWaitMs_);
}

bool TDeviceSession::serialOpen() const {
    return serial_ && serial_->isOpen();
}
bool TDeviceSession::tcpActive() const {
    return net_ && net_->isOpen();
}
bool TDeviceSession::isSerialMode() const {
    return UseUart;
}

void TDeviceSession::useSerial() {
    UseUart = true;
    setLabel(QStringLiteral("cxLabel7"), QString::number(scanList_.size()));
    clearQueue();
    stopRefresh(true);
    if (tcpActive()) net_->disconnectFrom();
    emit modeChanged(true);
}

void TDeviceSession::useNetwork() {
    UseUart = false;
    setLabel(QStringLiteral("cxLabel7"), QString::number(netDevices_.size()));
    clearQueue();
    stopRefresh(true);
    if (serialOpen()) serial_->close();
    emit modeChanged(false);
}

void TDeviceSession::setCurDevId(int id) {
    if (CurDevId == id) return;
    CurDevId = id;
    emit curDevIdChanged(id);
}

void TDeviceSession::setDeviceIdText(const QString& text) {
    const QString t = text.trimmed();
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

int TDeviceSession::curDevId() const {
    return CurDevId;
}

void TDeviceSession::setTcpPort(quint16 port) {
    NetPort = port;
    emit tcpPortChanged(port);
}

bool TDeviceSession::setTcpPortText(const QString& text) {
    bool ok = false;
    const uint v = text.trimmed().toUInt(&ok);
    if (!ok || v > 65535) return false;
    setTcpPort(quint16(v));
    return true;
}

quint16 TDeviceSession::tcpPort() const {
    return NetPort;
}

int TDeviceSession::lookupNetDevId(const QString& ip) const {
    for (const auto& d : netDevices_)
        if (d.DevIP == ip) return d.DevID;
    return 0;
}

bool TDeviceSession::waitConnected(int ms) {
    if (!net_) return false;
    // Replies, ticks and user actions keep running while we wait; stop early
    // once the connection is up.
    QDeadlineTimer deadline(ms);
    QPointer<TDeviceSession> self(this);
    while (!deadline.hasExpired()) {
        if (!self || !net_) return false;
        if (net_->isOpen()) return true;
        // A refused or failed attempt is not waited out.
        if (!net_->isConnecting()) return false;
        Delay(int(std::min<qint64>(5, deadline.remainingTime())));
    }
    return self && net_ && net_->isOpen();
}

// ---- logs -----------------------------------------------------------------------

TRichEditCtrl* TDeviceSession::warnLog() {
    if (UseUart && serial_ && serial_->log()) return serial_->log();
    return &mainLog_;
}

void TDeviceSession::warn(const QString& text) {
    warnLog()->AddWarn(text);
}

// ---- state ----------------------------------------------------------------------

QString TDeviceSession::rowValue(const QString& row, int editor) const {
    const QStringList v = rowValues_.value(row);
    return editor >= 0 && editor < v.size() ? v[editor] : QString();
}

bool TDeviceSession::lamp(int k) const {
    return k >= 1 && k <= 8 && lamps_[k - 1];
}
bool TDeviceSession::switchOn(int k) const {
    return k >= 1 && k <= 16 && switches_[k - 1];
}
bool TDeviceSession::switchEnabled(int k) const {
    return k >= 1 && k <= 16 && switchEnabled_[k - 1];
}

void TDeviceSession::setRowValue(const QString& row, int editor, const QString& text) {
    auto it = rowValues_.find(row);
    if (it == rowValues_.end() || editor < 0 || editor >= it->size()) return;
    (*it)[editor] = text;
    emit rowValueChanged(row, editor, text);
}

void TDeviceSession::setLabel(const QString& name, const QString& text) {
    labels_.insert(name, text);
    emit labelChanged(name, text);
}

void TDeviceSession::setLamp(int k, bool on) {
    if (k < 1 || k > 8) return;
    lamps_[k - 1] = on;
    emit lampChanged(k, on);
}

void TDeviceSession::setSwitch(int k, bool on) {
    if (k < 1 || k > 16) return;
    switches_[k - 1] = on;
    emit switchChanged(k, on);
}

void TDeviceSession::setSwitchEnabled(int k, bool enabled) {
    if (k < 1 || k > 16 || switchEnabled_[k - 1] == enabled) return;
    switchEnabled_[k - 1] = enabled;
    emit switchEnabledChanged(k, enabled);
}

void TDeviceSession::setMeter(const QString& name, uint16_t raw) {
    const TMeterReading r = ScaleFor(name, raw);
    meters_.insert(name, r);
    emit meterChanged(name, r.Value, r.Text);
}

void TDeviceSession::setProgress(bool visible, int value) {
    if (visible == progressVisible_ && value == progress_) return;
    progressVisible_ = visible;
    progress_ = value;
    emit progressChanged(visible, value);
}

}  // namespace kvtio
