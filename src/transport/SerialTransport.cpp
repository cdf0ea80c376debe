#include "transport/SerialTransport.h"

#include <QPointer>
#include <QSerialPort>
#include <climits>

namespace kvtio {

namespace {

QSerialPort::Parity toQt(TParity p) {
    switch (p) {
        case TParity::None:
            return QSerialPort::NoParity;
        case TParity::Odd:
            return QSerialPort::OddParity;
        case TParity::Even:
            return QSerialPort::EvenParity;
        case TParity::Mark:
            return QSerialPort::MarkParity;
        case TParity::Space:
            return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::DataBits toQt(TByteSize b) {
    switch (b) {
        case TByteSize::_5:
            return QSerialPort::Data5;
        case TByteSize::_6:
            return QSerialPort::Data6;
        case TByteSize::_7:
            return QSerialPort::Data7;
        case TByteSize::_8:
            return QSerialPort::Data8;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits toQt(TStopBits s) {
    switch (s) {
        case TStopBits::_1:
            return QSerialPort::OneStop;
        case TStopBits::_1_5:
            return QSerialPort::OneAndHalfStop;
        case TStopBits::_2:
            return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

// One write carries at most this many bytes; longer is refused rather than
// sent cut.
constexpr qsizetype kMaxWrite = 0xFFFF;

}  // namespace

TSerialTransport::TSerialTransport(QObject* parent) : TByteTransport(parent), FPort(new QSerialPort(this)) {
    setGapMs(ReadIntervalForBaud(FBaudRate));
    connect(FPort, &QSerialPort::readyRead, this, &TSerialTransport::onReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onPortError(int(e)); });
}

TSerialTransport::~TSerialTransport() {
    // Nothing is reported for a transport that is going away.
    disconnect(FPort, nullptr, this, nullptr);
    stopPort();
}

void TSerialTransport::stopPort() {
    if (FPort->isOpen()) FPort->close();
    FPort->clearError();
}

bool TSerialTransport::open(const QString& port, quint32 baud, TParity parity, TByteSize byteSize,
                            TStopBits stopBits) {
    FPortName = port;
    FBaudRate = baud;
    FParity = parity;
    FByteSize = byteSize;
    FStopBits = stopBits;
    return open();
}

bool TSerialTransport::open(const QString& port) {
    FPortName = port;
    return open();
}

bool TSerialTransport::open(const TrOpenCom& settings) {
    return open(settings.sComName, settings.BaudRate, settings.Parity, settings.ByteSize, settings.StopBits);
}

bool TSerialTransport::open() {
    const bool wasOpen = FOpenStatus;
    ++FOpenGeneration;
    FLostReported = false;
    FOpenStatus = false;
    stopPort();
    QPointer<TSerialTransport> self(this);
    if (wasOpen) emit closed();
    if (!self) return false;
    setGapMs(ReadIntervalForBaud(FBaudRate));

    // The port opens with settings every device takes (9600 8N1); the chosen
    // ones are applied one by one afterwards, so that a device that refuses
    // one of them still opens.
    FPort->setPortName(FPortName);
    FPort->setBaudRate(9600);
    FPort->setDataBits(QSerialPort::Data8);
    FPort->setParity(QSerialPort::NoParity);
    FPort->setStopBits(QSerialPort::OneStop);
    FPort->setFlowControl(QSerialPort::NoFlowControl);

    QString failure;
    FRefused.clear();
    if (!FPort->open(QIODevice::ReadWrite)) {
        failure = FPort->errorString();
    } else {
        // A setting the device does not support comes back as an unsupported
        // operation; anything else means the device itself failed.
        auto apply = [&](bool ok, const QString& what) {
            if (ok) return true;
            const bool unsupported = FPort->error() == QSerialPort::UnsupportedOperationError;
            if (unsupported) {
                if (!what.isEmpty()) FRefused << what;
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
            FRefused << QStringLiteral("%1 baud").arg(FBaudRate);
        apply(FPort->setDataBits(toQt(FByteSize)), QStringLiteral("byte size ") + ByteSizeToStr(FByteSize)) &&
            apply(FPort->setParity(toQt(FParity)), QStringLiteral("parity ") + ParityToStr(FParity)) &&
            apply(FPort->setStopBits(toQt(FStopBits)),
                  QStringLiteral("stop bits ") + StopBitsToStr(FStopBits)) &&
            apply(FPort->setFlowControl(QSerialPort::NoFlowControl), QStringLiteral("no flow control"));
        // DTR and RTS are held off; devices without modem lines refuse this,
        // which does no harm.
        if (failure.isEmpty()) apply(FPort->setDataTerminalReady(false), QString());
        if (failure.isEmpty()) apply(FPort->setRequestToSend(false), QString());
        if (failure.isEmpty()) {
            if (FDiscardOnOpen) FPort->clear();  // nothing received before the open counts
            FPort->clearError();
            FOpenStatus = true;
        } else {
            stopPort();
        }
    }

    setLastError(FOpenStatus ? QString() : failure);
    if (TRichEditCtrl* log = LogCtrl()) {
        log->setWhois(FOpenStatus ? FPortName : QString());
        if (FOpenStatus) {
            // One pass over the pattern: a '%' in a port path stays as it is.
            log->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                           .arg(FPortName, QString::number(FBaudRate), ParityToStr(FParity),
                                ByteSizeToStr(FByteSize), StopBitsToStr(FStopBits),
                                QString::number(gapMs())));
            if (!FRefused.isEmpty())
                log->AddHint(FPortName + QStringLiteral(": the device did not take ") +
                             FRefused.join(QStringLiteral(", ")));
        } else {
            log->AddWarn(FPortName + QStringLiteral(" Open Failure "));
            if (!failure.isEmpty()) log->AddHint(FPortName + QStringLiteral(": ") + failure);
        }
    }
    if (FOpenStatus)
        emit opened();
    else
        emit errorOccurred(failure);
    return self && FOpenStatus;
}

void TSerialTransport::close() {
    const bool wasOpen = FOpenStatus;
    ++FOpenGeneration;
    // The last bytes written (the CAN CAN of a given-up transfer) leave first.
    if (FPort->isOpen() && FPort->bytesToWrite() > 0) FPort->waitForBytesWritten(500);
    stopPort();
    FOpenStatus = false;
    if (TRichEditCtrl* log = LogCtrl()) {
        log->AddOk(QStringLiteral("Serial port ") + FPortName + QStringLiteral(" closed"));
        log->setWhois(QString());
    }
    if (wasOpen) emit closed();
}

bool TSerialTransport::writeBytes(const QByteArray& bytes) {
    if (!FPort->isOpen() || bytes.size() > kMaxWrite) return false;
    if (FPort->write(bytes) != bytes.size()) return false;
    // Out now rather than at the next turn of the event loop: the far end
    // waits for every frame and block.
    FPort->flush();
    return true;
}

QByteArray TSerialTransport::readPending() {
    if (!FOpenStatus || FPort->bytesAvailable() <= 0) return QByteArray();
    return FPort->readAll();
}

// QSerialPort does not signal bytes that arrive while a handler of ours runs a
// nested event loop (it only buffers them), so everything buffered is handed
// on here, and a reader may ask readPending() at a gap.
void TSerialTransport::onReadyRead() {
    QPointer<TSerialTransport> self(this);
    while (self && FOpenStatus && FPort->bytesAvailable() > 0) emit bytesArrived(FPort->readAll());
}

void TSerialTransport::onPortError(int error) {
    switch (QSerialPort::SerialPortError(error)) {
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError:
            break;
        default:
            return;  // time-outs, refused settings: handled where they happen
    }
    if (!FOpenStatus || FLostReported) return;
    FLostReported = true;
    // Closing the port from inside its own error report is not safe; do it
    // once control is back in the event loop.
    const quint64 generation = FOpenGeneration;
    const QString reason = FPort->errorString();
    QMetaObject::invokeMethod(
        this, [this, generation, reason] { closeLostPort(generation, reason); }, Qt::QueuedConnection);
}

void TSerialTransport::closeLostPort(quint64 generation, const QString& reason) {
    if (generation != FOpenGeneration || !FOpenStatus) return;
    ++FOpenGeneration;
    stopPort();
    FOpenStatus = false;
    setLastError(reason);
    if (TRichEditCtrl* log = LogCtrl()) {
        log->AddWarn(QStringLiteral("Serial port ") + FPortName + QStringLiteral(" read failure, closed"));
        log->setWhois(QString());
    }
    QPointer<TSerialTransport> self(this);
    emit closed();
    if (self) emit lost(reason);
}

}  // namespace kvtio
