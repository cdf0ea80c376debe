#include "modbus/CommCtrl.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>
#include <climits>


namespace kvtio {

namespace {

const QString kSendFailure = QStringLiteral("Send failure !");
const QByteArray kLoaderMenuPrompt = QByteArrayLiteral("'F': update firmware\r\n");
const QByteArray kLoaderConfirmPrompt = QByteArrayLiteral("Sure to update, 'Y' or 'N'\r\n>");
// The loader's XModem receiver asks for CRC mode with a lone "C".
const QByteArray kXModemStart = QByteArrayLiteral("C");
// A block in the loader and XModem modes ends at a gap or at this size.
constexpr int kMaxBlock = 1024;

QSerialPort::Parity toQt(TParity p) {
    switch (p) {
        case TParity::None: return QSerialPort::NoParity;
        case TParity::Odd: return QSerialPort::OddParity;
        case TParity::Even: return QSerialPort::EvenParity;
        case TParity::Mark: return QSerialPort::MarkParity;
        case TParity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::DataBits toQt(TByteSize b) {
    switch (b) {
        case TByteSize::_5: return QSerialPort::Data5;
        case TByteSize::_6: return QSerialPort::Data6;
        case TByteSize::_7: return QSerialPort::Data7;
        case TByteSize::_8: return QSerialPort::Data8;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits toQt(TStopBits s) {
    switch (s) {
        case TStopBits::_1: return QSerialPort::OneStop;
        case TStopBits::_1_5: return QSerialPort::OneAndHalfStop;
        case TStopBits::_2: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

int indexOfName(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString withoutWhitespace(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace()) out.append(c);
    return out;
}

}  // namespace

TCommCtrl::TCommCtrl(QObject* parent)
    : QObject(parent), FPort(new QSerialPort(this)), FGapTimer(new QTimer(this)) {
    FGapTimer->setSingleShot(true);
    FGapTimer->setTimerType(Qt::PreciseTimer);
    FGapTimer->setInterval(FReadIntervalMs);
    connect(FGapTimer, &QTimer::timeout, this, &TCommCtrl::onGap);
    connect(FPort, &QSerialPort::readyRead, this, &TCommCtrl::onReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onPortError(int(e)); });
    connect(this, &TCommCtrl::traffic, this, &TCommCtrl::logTraffic);
}

TCommCtrl::~TCommCtrl() {
    // Handlers must not run for a link that is going away.
    OnRcvModbus = nullptr;
    OnRcvXModem = nullptr;
    disconnect(FPort, nullptr, this, nullptr);
    FGapTimer->stop();
    stopPort();
}

void TCommCtrl::stopPort() {
    if (FPort->isOpen()) FPort->close();
    FPort->clearError();
}

void TCommCtrl::resetReceive() {
    FGapTimer->stop();
    FCutter.clear();
    FBurst.clear();
    FBurstSinceGap = 0;
    FFramesToDeliver.clear();
    FBlock.clear();
}

bool TCommCtrl::Open(const QString& port, quint32 baud, TParity parity, TByteSize byteSize, TStopBits stopBits) {
    FPortName = port;
    FBaudRate = baud;
    FParity = parity;
    FByteSize = byteSize;
    FStopBits = stopBits;
    return Open();
}

bool TCommCtrl::Open(const QString& port) {
    FPortName = port;
    return Open();
}

bool TCommCtrl::Open(const TrOpenCom& settings) {
    return Open(settings.sComName, settings.BaudRate, settings.Parity, settings.ByteSize, settings.StopBits);
}

bool TCommCtrl::Open() {
    stopPort();
    resetReceive();
    ++FOpenGeneration;
    FLostReported = false;
    FOpenStatus = false;
    setReadIntervalMs(ReadIntervalForBaud(FBaudRate));

    // The port opens with settings every device takes (9600 8N1); the chosen
    // ones are applied one by one afterwards, so that a device that refuses
    // one of them (a pseudo terminal takes no parity, 7 data bits, DTR or RTS)
    // still opens.
    FPort->setPortName(FPortName);
    FPort->setBaudRate(9600);
    FPort->setDataBits(QSerialPort::Data8);
    FPort->setParity(QSerialPort::NoParity);
    FPort->setStopBits(QSerialPort::OneStop);
    FPort->setFlowControl(QSerialPort::NoFlowControl);

    QString failure;
    QStringList refused;
    if (!FPort->open(QIODevice::ReadWrite)) {
        failure = FPort->errorString();
    } else {
        // A setting the device does not support comes back as an unsupported
        // operation; anything else means the device itself failed.
        auto apply = [&](bool ok, const QString& what) {
            if (ok) return true;
            const bool unsupported = FPort->error() == QSerialPort::UnsupportedOperationError;
            if (unsupported) {
                if (!what.isEmpty()) refused << what;
            } else if (failure.isEmpty()) {
                failure = FPort->errorString();
            }
            FPort->clearError();
            return unsupported;
        };
        const bool baudOk = FBaudRate > 0 && FBaudRate <= quint32(INT_MAX);
        if (baudOk)
            apply(FPort->setBaudRate(qint32(FBaudRate)), QStringLiteral("%1 baud").arg(FBaudRate));
        else
            refused << QStringLiteral("%1 baud").arg(FBaudRate);
        apply(FPort->setDataBits(toQt(FByteSize)), QStringLiteral("byte size ") + ByteSizeToStr(FByteSize)) &&
            apply(FPort->setParity(toQt(FParity)), QStringLiteral("parity ") + ParityToStr(FParity)) &&
            apply(FPort->setStopBits(toQt(FStopBits)), QStringLiteral("stop bits ") + StopBitsToStr(FStopBits)) &&
            apply(FPort->setFlowControl(QSerialPort::NoFlowControl), QStringLiteral("no flow control"));
        // DTR and RTS are held off; devices without modem lines refuse this,
        // which does no harm.
        if (failure.isEmpty()) apply(FPort->setDataTerminalReady(false), QString());
        if (failure.isEmpty()) apply(FPort->setRequestToSend(false), QString());
        if (failure.isEmpty()) {
            FPort->clear();  // nothing received before the open counts
            FPort->clearError();
            FOpenStatus = true;
        } else {
            stopPort();
        }
    }

    FLastError = FOpenStatus ? QString() : failure;
    if (FLogCtrl) {
        FLogCtrl->setWhois(FOpenStatus ? FPortName : QString());
        if (FOpenStatus) {
            // One pass over the pattern: a '%' in a port path stays as it is.
            FLogCtrl->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                                .arg(FPortName, QString::number(FBaudRate), ParityToStr(FParity),
                                     ByteSizeToStr(FByteSize), StopBitsToStr(FStopBits),
                                     QString::number(FReadIntervalMs)));
            if (!refused.isEmpty())
                FLogCtrl->AddHint(FPortName + QStringLiteral(": the device did not take ") +
                                  refused.join(QStringLiteral(", ")));
        } else {
            FLogCtrl->AddWarn(FPortName + QStringLiteral(" Open Failure "));
            if (!failure.isEmpty()) FLogCtrl->AddHint(FPortName + QStringLiteral(": ") + failure);
        }
    }
    return FOpenStatus;
}

bool TCommCtrl::Close() {
    ++FOpenGeneration;
    stopPort();
    resetReceive();
    FOpenStatus = false;
    if (FLogCtrl) {
        FLogCtrl->AddOk(QStringLiteral("Serial port ") + FPortName + QStringLiteral(" closed"));
        FLogCtrl->setWhois(QString());
    }
    return true;
}

TRichEditCtrl* TCommCtrl::CreatLogCtrl(ILogPane* pane) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(pane, QString());
    FLogCtrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    FLogCtrl->MsgFontSize = 12;
    FLogCtrl->DataHexAscType = haHex;
    if (FOpenStatus) FLogCtrl->setWhois(FPortName);
    return FLogCtrl.get();
}

void TCommCtrl::setReadIntervalMs(int ms) {
    FReadIntervalMs = ms < 0 ? 0 : ms;
    FGapTimer->setInterval(FReadIntervalMs);
}

QByteArray TCommCtrl::rxPending() const { return FBlock + FCutter.pending(); }

// ---- sending ----

bool TCommCtrl::SendPbuf(const uint8_t* buf, uint16_t count) {
    bool ok = FOpenStatus && FPort->isOpen() && buf != nullptr && count > 0;
    if (ok) ok = FPort->write(reinterpret_cast<const char*>(buf), count) == qint64(count);
    if (!ok) {
        if (FLogCtrl) FLogCtrl->AddWarn(kSendFailure);
        return false;
    }
    emit traffic({TTrafficEvent::Sent, QByteArray(reinterpret_cast<const char*>(buf), count)});
    return true;
}

void TCommCtrl::logTraffic(const TTrafficEvent& e) {
    if (!FLogCtrl) return;
    switch (e.kind) {
        case TTrafficEvent::Sent: {
            const THexAscType how = FLogCtrl->DataHexAscType;
            if (how == haHex || how == haUnknow) FLogCtrl->AddLine(RtuFrameHex(e.bytes), ltTx, FPortName, haHex);
            if (how == haAsc || how == haUnknow)
                FLogCtrl->AddLine(QString::fromLatin1(e.bytes), ltTx, FPortName, haAsc);
            break;
        }
        case TTrafficEvent::Received: FLogCtrl->AddLine(RtuFrameHex(e.bytes), ltRxOk, FPortName, haHex); break;
        case TTrafficEvent::Other: FLogCtrl->AddLine(RtuFrameHex(e.bytes), ltRxOther, FPortName, haHex); break;
    }
}

bool TCommCtrl::modbusMode() const {
    return !FConsumer && (FCtx->LinkMode == lmModbus || FCtx->LinkMode == lmScan);
}

bool TCommCtrl::take(ILineConsumer* consumer) {
    if (!consumer || (FConsumer && FConsumer != consumer)) return false;
    FConsumer = consumer;
    return true;
}

void TCommCtrl::giveBack(ILineConsumer* consumer) {
    if (consumer && consumer == FConsumer) FConsumer = nullptr;
}

void TCommCtrl::discardInput() {
    if (!FOpenStatus) return;
    QByteArray dropped;
    for (const QByteArray& f : FFramesToDeliver) dropped += f;
    FFramesToDeliver.clear();
    dropped += FCutter.pending();
    FCutter.clear();
    if (FPort->bytesAvailable() > 0) {
        const QByteArray late = FPort->readAll();
        FBurst += late;
        dropped += late;
    }
    if (!dropped.isEmpty()) emit traffic({TTrafficEvent::Other, dropped});
}

bool TCommCtrl::SendStr(const QByteArray& text) { return SendBuf(text); }

bool TCommCtrl::SendBuf(const QByteArray& bytes) {
    // Longer than one write can carry: refuse rather than send a cut frame.
    if (bytes.size() > 0xFFFF) return SendPbuf(nullptr, 0);
    return SendPbuf(reinterpret_cast<const uint8_t*>(bytes.constData()), uint16_t(bytes.size()));
}

bool TCommCtrl::SendHexStr(const QString& hexText) {
    const QString digits = withoutWhitespace(hexText);
    if (digits.size() % 2 != 0) return false;
    const std::optional<QByteArray> bytes = ParseRawHex(digits);
    if (!bytes) return false;
    return SendBuf(*bytes);
}

bool TCommCtrl::SendUartParam(const QByteArray& toSendBuf) {
    if (toSendBuf.size() >= 2) {
        FLastSendData = TrModbusRtuSend{};
        FLastSendData.Head.DevId = uint8_t(toSendBuf[0]);
        FLastSendData.Head.FunCode = uint8_t(toSendBuf[1]);
        if (toSendBuf.size() >= 6) {
            FLastSendData.Head.StartAddr = uint16_t((uint8_t(toSendBuf[2]) << 8) | uint8_t(toSendBuf[3]));
            FLastSendData.Head.Len = uint16_t((uint8_t(toSendBuf[4]) << 8) | uint8_t(toSendBuf[5]));
        }
    }
    if (toSendBuf.isEmpty()) return SendPbuf(nullptr, 0);
    return SendBuf(AppendCrc16(toSendBuf));
}

bool TCommCtrl::SendReadUartParam(const QString& hexText) {
    std::optional<QByteArray> bytes = ParseRawHex(withoutWhitespace(hexText));
    if (!bytes) {
        // Mistyped text is refused rather than sent as some other bytes.
        if (FLogCtrl) FLogCtrl->AddWarn(kSendFailure);
        return false;
    }
    if (FCtx->AppendCrc) *bytes = AppendCrc16(*bytes);
    return SendBuf(*bytes);
}

QString TCommCtrl::trimchar(const QString& s, const QString& ch) {
    if (ch.isEmpty()) return s;
    QString out = s;
    out.remove(ch);
    return out;
}

// ---- receiving ----

// QSerialPort does not signal bytes that arrive while a handler of ours runs a
// nested event loop (it only buffers them), so everything buffered is taken
// here, and again at the gap.
void TCommCtrl::onReadyRead() {
    QPointer<TCommCtrl> self(this);
    while (self && FOpenStatus && FPort->bytesAvailable() > 0) {
        const QByteArray data = FPort->readAll();
        FGapTimer->start();
        if (modbusMode()) {
            modbusBytes(data);
            continue;
        }
        FBlock.append(data);
        while (self && FBlock.size() >= kMaxBlock) {
            const QByteArray block = FBlock.left(kMaxBlock);
            FBlock.remove(0, kMaxBlock);
            handleBlock(block);
        }
    }
}

void TCommCtrl::onGap() {
    if (FOpenStatus && FPort->bytesAvailable() > 0) {
        // Bytes came in unannounced: they are the newest, the gap starts after them.
        onReadyRead();
        return;
    }
    QPointer<TCommCtrl> self(this);
    if (!FBurst.isEmpty() || !FCutter.pending().isEmpty()) endModbusBurst(true);
    if (!self) return;
    if (!FBlock.isEmpty()) {
        QByteArray block;
        block.swap(FBlock);
        handleBlock(block);
    }
}

void TCommCtrl::modbusBytes(const QByteArray& bytes) {
    QPointer<TCommCtrl> self(this);
    FBurst.append(bytes);
    FFramesToDeliver.append(FCutter.feed(bytes));
    deliverFrames();
    // A line that never pauses (noise) must not grow the burst without end;
    // a reply still coming in stays in the cutter.
    if (self && FBurst.size() >= kMaxBlock) endModbusBurst(false);
}

// Frames are handed on in arrival order. A handler may run a nested event
// loop (the pause after a reply) in which further bytes arrive; the nested
// call carries on with the same queue, so nothing overtakes an earlier frame.
void TCommCtrl::deliverFrames() {
    QPointer<TCommCtrl> self(this);
    while (self && !FFramesToDeliver.isEmpty()) {
        const QByteArray frame = FFramesToDeliver.takeFirst();
        emit traffic({TTrafficEvent::Received, frame});
        if (!self) return;
        std::optional<TrModbusRtuRcv> rcv = DecodeRtuFrame(frame, true);
        if (rcv) rcv->MoreInBurst = !FFramesToDeliver.isEmpty();
        if (rcv && OnRcvModbus) {
            const auto handler = OnRcvModbus;  // the handler may replace itself
            handler(this, *rcv);
        }
    }
}

// At the end of a burst, a false start that never completed is looked at once
// more (replies hidden behind line noise are still delivered), and the bytes
// that belong to no reply are logged as one "other" line so that nothing
// received vanishes without a trace. Bursts shorter than a frame are line noise
// and leave no line.
void TCommCtrl::endModbusBurst(bool atGap) {
    QPointer<TCommCtrl> self(this);
    if (atGap) FFramesToDeliver.append(FCutter.drain());
    const QByteArray garbage = FCutter.takeDropped();
    QByteArray burst;
    burst.swap(FBurst);
    FBurstSinceGap += burst.size();
    const qint64 sinceGap = FBurstSinceGap;
    if (atGap) FBurstSinceGap = 0;
    deliverFrames();
    if (!self) return;
    if (!garbage.isEmpty() && sinceGap >= RtuMinFrame) emit traffic({TTrafficEvent::Other, garbage});
    if (!self) return;
    emit blockReceived(burst);
}

void TCommCtrl::handleBlock(const QByteArray& block) {
    QPointer<TCommCtrl> self(this);
    if (FConsumer) {
        FConsumer->bytesReceived(block);
        if (self) emit blockReceived(block);
        return;
    }
    switch (FCtx->LinkMode) {
        case lmLoaderMenu:
        case lmLoaderConfirm:
            if (block.contains(kLoaderMenuPrompt)) {
                SendStr(QByteArrayLiteral("F"));
                FCtx->LinkMode = lmLoaderConfirm;
            } else if (block.contains(kLoaderConfirmPrompt)) {
                SendStr(QByteArrayLiteral("Y"));
            } else if (block == kXModemStart) {
                FCtx->LinkMode = lmXModem;
            }
            break;
        case lmXModem:
            if (OnRcvXModem) {
                const auto handler = OnRcvXModem;
                handler(this, reinterpret_cast<const uint8_t*>(block.constData()), uint16_t(block.size()));
            }
            break;
        case lmModbus:
        case lmScan:
            // The mode changed while the block was coming in: treat it as a
            // burst of Modbus replies.
            FBurst.append(block);
            FFramesToDeliver.append(FCutter.feed(block));
            deliverFrames();
            if (self) endModbusBurst(true);
            return;
    }
    if (self) emit blockReceived(block);
}

// ---- port failures ----

void TCommCtrl::onPortError(int error) {
    switch (QSerialPort::SerialPortError(error)) {
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError:
            break;
        default: return;  // time-outs, refused settings: handled where they happen
    }
    if (!FOpenStatus || FLostReported) return;
    FLostReported = true;
    // Closing the port from inside its own error report is not safe; do it
    // once control is back in the event loop.
    const quint64 generation = FOpenGeneration;
    QMetaObject::invokeMethod(this, [this, generation] { closeLostPort(generation); }, Qt::QueuedConnection);
}

void TCommCtrl::closeLostPort(quint64 generation) {
    if (generation != FOpenGeneration || !FOpenStatus) return;
    ++FOpenGeneration;
    stopPort();
    resetReceive();
    FOpenStatus = false;
    if (FLogCtrl) {
        FLogCtrl->AddWarn(QStringLiteral("Serial port ") + FPortName + QStringLiteral(" read failure, closed"));
        FLogCtrl->setWhois(QString());
    }
    emit portLost(FPortName);
}

// ---- settings helpers ----

int TCommCtrl::ReadIntervalForBaud(quint32 baud) {
    if (baud <= 9600) return 62;
    if (baud <= 19200) return 41;
    if (baud > 115200) return 20;
    return 31;
}

QStringList TCommCtrl::ComPortNames() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports) names << p.portName();
    return names;
}

int TCommCtrl::GetComList(QStringList& list, const QString& name) {
    list = ComPortNames();
    return int(list.indexOf(name));
}

QStringList TCommCtrl::ParityNames() {
    return {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
            QStringLiteral("Space")};
}
QStringList TCommCtrl::ByteSizeNames() {
    return {QStringLiteral("_5"), QStringLiteral("_6"), QStringLiteral("_7"), QStringLiteral("_8")};
}
QStringList TCommCtrl::StopBitsNames() {
    return {QStringLiteral("_1"), QStringLiteral("_1_5"), QStringLiteral("_2")};
}

int TCommCtrl::GetParityList(QStringList& list, const QString& value) {
    list = ParityNames();
    const int i = indexOfName(list, value);
    return i >= 0 ? i : int(TParity::None);
}
int TCommCtrl::GetByteSizeList(QStringList& list, const QString& value) {
    list = ByteSizeNames();
    const int i = indexOfName(list, value);
    return i >= 0 ? i : int(TByteSize::_8);
}
int TCommCtrl::GetStopBitsList(QStringList& list, const QString& value) {
    list = StopBitsNames();
    const int i = indexOfName(list, value);
    return i >= 0 ? i : int(TStopBits::_1);
}

int TCommCtrl::StrToParity(const QString& name) { return indexOfName(ParityNames(), name); }
int TCommCtrl::StrToByteSize(const QString& name) { return indexOfName(ByteSizeNames(), name); }
int TCommCtrl::StrToStopBits(const QString& name) { return indexOfName(StopBitsNames(), name); }

TParity TCommCtrl::ParityFromStr(const QString& name) {
    const int i = StrToParity(name);
    return i < 0 ? TParity::None : TParity(i);
}
TByteSize TCommCtrl::ByteSizeFromStr(const QString& name) {
    const int i = StrToByteSize(name);
    return i < 0 ? TByteSize::_8 : TByteSize(i);
}
TStopBits TCommCtrl::StopBitsFromStr(const QString& name) {
    const int i = StrToStopBits(name);
    return i < 0 ? TStopBits::_1 : TStopBits(i);
}

QString TCommCtrl::ParityToStr(TParity p) {
    const QStringList names = ParityNames();
    const int i = int(p);
    return i >= 0 && i < names.size() ? names[i] : names[0];
}
QString TCommCtrl::ByteSizeToStr(TByteSize b) {
    const QStringList names = ByteSizeNames();
    const int i = int(b);
    return i >= 0 && i < names.size() ? names[i] : names[3];
}
QString TCommCtrl::StopBitsToStr(TStopBits s) {
    const QStringList names = StopBitsNames();
    const int i = int(s);
    return i >= 0 && i < names.size() ? names[i] : names[0];
}

}  // namespace kvtio
