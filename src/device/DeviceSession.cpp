#include "device/DeviceSession.h"

#include <QPointer>
#include <algorithm>


namespace kvtio {

TDeviceSession::TDeviceSession(ILogPane* logPane, QObject* parent)
    : QObject(parent),
      ownPane_(logPane ? nullptr : std::make_unique<MemoryLogPane>()),
      pane_(logPane ? logPane : ownPane_.get()),
      mainLog_(pane_) {
    mainLog_.HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    mainLog_.MsgFontSize = 12;
    mainLog_.DataHexAscType = haHex;
    tmrRefresh_.setInterval(1000);
    scanGrace_.setSingleShot(true);
    connect(&scanGrace_, &QTimer::timeout, this, &TDeviceSession::scanFinished);
    connect(&master_, &TModbusMaster::drained, this, [this] {
        setProgress(false, progress_);
        emit queueDrained();
    });
    connect(&master_, &TModbusMaster::requestFinished, this, &TDeviceSession::requestFinished);
    connect(&master_, &TModbusMaster::timeoutsExceeded, this, [this] { tmrRefresh_.stop(); });
    connect(&master_, &TModbusMaster::unmatchedReply, this, [this](const TrModbusRtuRcv& d) {
        if (ctx_.LinkMode == lmScan) scanReply(d);
    });
    connect(&tmrRefresh_, &QTimer::timeout, this, &TDeviceSession::tmrRefreshTimer);
    switchEnabled_.fill(true);

    serialPort_ = new TSerialTransport;
    serialPort_->CreatLogCtrl(pane_);
    serialRtu_ = std::make_unique<TRtuLink>(serialPort_, SerialLineRules);
    tcpPort_ = new TTcpTransport;
    tcpPort_->setLog(&mainLog_);
    tcpRtu_ = std::make_unique<TRtuLink>(tcpPort_, TcpLineRules);
    setSerialCarrier(serialRtu_.get());
    setNetworkCarrier(tcpRtu_.get());
    // A port that fails underneath leaves nothing to wait for.
    connect(serialPort_, &TByteTransport::lost, this, [this] { master_.cancelAll(TRequestOutcome::LinkLost); });
}

TDeviceSession::~TDeviceSession() {
    // Requests still queued end here; nobody outside hears of it any more.
    blockSignals(true);
    tmrRefresh_.stop();
    scanGrace_.stop();
    if (net_) net_->OnDisconnected = nullptr;
    master_.setCarriers(nullptr, nullptr);
    master_.closeDown();
}

// ---- set-up -------------------------------------------------------------------

bool TDeviceSession::setupModel(int productType, const TSensorFlags& sensors) {
    if (map_ || !IsValidProductType(productType)) return false;
    map_ = SharedRegisterMap(productType, sensors);
    layout_ = map_->Profile->ioLayout(sensors);
    for (int k = 1; k <= 16; ++k)
        switchEnabled_[k - 1] = !layout_.disabled(TIoKey::output(k));
    for (const auto& b : map_->FBindQueue)
        rowValues_.insert(b->Row->name(), QStringList(b->Row->EditorCount));
    for (uint16_t addr : map_->logicAddresses()) FLogicDictionary.insert(addr, std::make_unique<TrLogicCmd>());
    return true;
}

QList<const TGridRowDef*> TDeviceSession::gridRows() const {
    return map_ ? map_->rows() : QList<const TGridRowDef*>();
}

// ---- links ----------------------------------------------------------------------

void TDeviceSession::setSerialCarrier(IRequestCarrier* carrier) {
    serial_ = carrier;
    master_.setCarriers(serial_, net_);
}

void TDeviceSession::setNetworkCarrier(INetworkCarrier* carrier) {
    if (net_) net_->OnDisconnected = nullptr;
    net_ = carrier;
    master_.setCarriers(serial_, net_);
    // A lost connection ends every request that waited on it.
    if (net_) net_->OnDisconnected = [this] { master_.cancelAll(TRequestOutcome::LinkLost); };
}

bool TDeviceSession::openSerial(const QString& port, quint32 baud, TParity parity, TByteSize byteSize,
                                TStopBits stopBits) {
    return serialPort_->open(port, baud, parity, byteSize, stopBits);
}

bool TDeviceSession::closeSerial() {
    serialPort_->close();
    clearQueue();
    return true;
}

bool TDeviceSession::connectTcp(const QString& host, quint16 port) {
    setNetworkAddress(host);
    ctx_.DevIp = host;
    setTcpPort(port);
    if (!net_) return false;
    if (net_->isOpen()) {
        emit connectFinished(true);
        return true;
    }
    connectThen(host, [] {});
    return true;
}

bool TDeviceSession::serialOpen() const {
    return serial_ && serial_->isOpen();
}
bool TDeviceSession::tcpActive() const {
    return net_ && net_->isOpen();
}
bool TDeviceSession::isSerialMode() const {
    return ctx_.UseUart;
}

void TDeviceSession::useSerial() {
    ctx_.UseUart = true;
    setHeader(THeaderField::ScanCount, QString::number(scanList_.size()));
    clearQueue();
    stopRefresh(true);
    if (tcpActive()) net_->disconnectFrom();
    emit modeChanged(true);
}

void TDeviceSession::useNetwork() {
    ctx_.UseUart = false;
    setHeader(THeaderField::ScanCount, QString::number(netDevices_.size()));
    clearQueue();
    stopRefresh(true);
    if (serialOpen()) serial_->close();
    emit modeChanged(false);
}

void TDeviceSession::setCurDevId(int id) {
    if (ctx_.DevId == id) return;
    ctx_.DevId = id;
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
    return ctx_.DevId;
}

void TDeviceSession::setTcpPort(quint16 port) {
    ctx_.NetPort = port;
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
    return ctx_.NetPort;
}

int TDeviceSession::lookupNetDevId(const QString& ip) const {
    for (const auto& d : netDevices_)
        if (d.DevIP == ip) return d.DevID;
    return 0;
}

// ---- logs -----------------------------------------------------------------------

TRichEditCtrl* TDeviceSession::warnLog() {
    if (ctx_.UseUart && serial_ && serial_->log()) return serial_->log();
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
bool TDeviceSession::lampKnown(int k) const {
    return k >= 1 && k <= 8 && lampsKnown_[k - 1];
}
bool TDeviceSession::switchKnown(int k) const {
    return k >= 1 && k <= 16 && switchesKnown_[k - 1];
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

void TDeviceSession::setHeader(THeaderField field, const QString& text) {
    header_.insert(int(field), text);
    emit headerChanged(field, text);
}

void TDeviceSession::setLamp(int k, bool on) {
    if (k < 1 || k > 8) return;
    lamps_[k - 1] = on;
    lampsKnown_[k - 1] = true;
    emit lampChanged(k, on);
}

void TDeviceSession::setSwitch(int k, bool on) {
    if (k < 1 || k > 16) return;
    switches_[k - 1] = on;
    switchesKnown_[k - 1] = true;
    emit switchChanged(k, on);
}

void TDeviceSession::setSwitchEnabled(int k, bool enabled) {
    if (k < 1 || k > 16 || switchEnabled_[k - 1] == enabled) return;
    switchEnabled_[k - 1] = enabled;
    emit switchEnabledChanged(k, enabled);
}

void TDeviceSession::setMeter(const TIoKey& key, uint16_t raw) {
    const TMeterReading r = ScaleFor(key, raw);
    meters_.insert(key, r);
    emit meterChanged(key, r.Value, r.Text);
}

void TDeviceSession::setProgress(bool visible, int value) {
    if (visible == progressVisible_ && value == progress_) return;
    progressVisible_ = visible;
    progress_ = value;
    emit progressChanged(visible, value);
}

}  // namespace kvtio
