#include "upgrade/SerialUpgradeJob.h"

#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <climits>

#include "modbus/CommCtrl.h"

namespace kvtio {

TSerialUpgradeJob::TSerialUpgradeJob(const TSerialUpgradeOptions& options, QObject* parent)
    : QObject(parent),
      FOptions(options),
      FUpgrade(new TFwUpgrade(this)),
      FPort(new QSerialPort(this)),
      FLoaderDeadline(new QTimer(this)) {
    FLoaderDeadline->setSingleShot(true);
    TLoaderDialog* dialog = FUpgrade->dialog();
    dialog->setPromptIntervalMs(options.promptIntervalMs);
    dialog->setBlockGapMs(options.blockGapMs >= 0 ? options.blockGapMs
                                                  : TCommCtrl::ReadIntervalForBaud(options.baud));
    FUpgrade->sender()->setAnswerTimeoutMs(options.answerTimeoutMs);
    FUpgrade->sender()->setMaxAttempts(options.maxAttempts);

    connect(FUpgrade, &TFwUpgrade::writeRequested, this, &TSerialUpgradeJob::write);
    connect(FUpgrade, &TFwUpgrade::statusChanged, this, &TSerialUpgradeJob::statusChanged);
    connect(FUpgrade, &TFwUpgrade::progressChanged, this, &TSerialUpgradeJob::progressChanged);
    connect(FUpgrade, &TFwUpgrade::logLine, this, &TSerialUpgradeJob::logLine);
    connect(FUpgrade, &TFwUpgrade::transferStarted, this, [this] {
        FLoaderDeadline->stop();
        emit transferStarted();
    });
    connect(FUpgrade, &TFwUpgrade::finished, this, [this](bool ok) {
        if (ok)
            finish(TUpgradeResult::Success, QStringLiteral("firmware sent"));
        else
            finish(TUpgradeResult::Failed, QStringLiteral("the module did not take the firmware"));
    });
    connect(FLoaderDeadline, &QTimer::timeout, this, [this] {
        const QString why = QStringLiteral("No answer from the module's loader within %1 s")
                                .arg(FOptions.loaderWaitMs / 1000.0, 0, 'g', 4);
        QPointer<TSerialUpgradeJob> self(this);
        emit logLine(why);
        if (!self) return;
        FUpgrade->stop();
        FUpgrade->SetStatus(sFail);
        if (self) finish(TUpgradeResult::Failed, why);
    });
    connect(FPort, &QSerialPort::readyRead, this, &TSerialUpgradeJob::onReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onPortError(int(e)); });
}

TSerialUpgradeJob::~TSerialUpgradeJob() {
    disconnect(FPort, nullptr, this, nullptr);
    FUpgrade->stop();
    if (FPort->isOpen()) FPort->close();
}

void TSerialUpgradeJob::start() {
    if (FRunning) return;
    FFinished = false;
    FMessage.clear();
    QPointer<TSerialUpgradeJob> self(this);

    QString error;
    if (!FUpgrade->LoadFile(FOptions.file, &error)) {
        finish(TUpgradeResult::BadUsage, QStringLiteral("%1: %2").arg(FOptions.file, error));
        return;
    }

    // Opened with settings every device takes, then set to the upgrade's own;
    // a pseudo terminal refuses the modem lines, which does no harm.
    FPort->setPortName(FOptions.port);
    FPort->setBaudRate(9600);
    FPort->setDataBits(QSerialPort::Data8);
    FPort->setParity(QSerialPort::NoParity);
    FPort->setStopBits(QSerialPort::OneStop);
    FPort->setFlowControl(QSerialPort::NoFlowControl);
    QString failure;
    if (!FPort->open(QIODevice::ReadWrite)) {
        failure = FPort->errorString();
    } else if (FOptions.baud == 0 || FOptions.baud > quint32(INT_MAX) ||
               !FPort->setBaudRate(qint32(FOptions.baud))) {
        failure = FPort->error() == QSerialPort::NoError ? QStringLiteral("unsupported baud rate")
                                                         : FPort->errorString();
    }
    if (!failure.isEmpty()) {
        closePort();
        emit logLine(FOptions.port + QStringLiteral(" Open Failure "));
        if (!self) return;
        emit logLine(FOptions.port + QStringLiteral(": ") + failure);
        if (!self) return;
        FUpgrade->portFailed();
        if (self) finish(TUpgradeResult::Failed, QStringLiteral("%1: %2").arg(FOptions.port, failure));
        return;
    }
    FPort->setDataTerminalReady(false);
    FPort->setRequestToSend(false);
    FPort->clearError();
    // Loader text from before the open is stale; a receiver that already
    // waits for the transfer, though, may have asked for it just before.
    if (FOptions.dialogue) FPort->clear();

    FRunning = true;
    emit logLine(QStringLiteral("%1 (%2,None,_8,_1,%3) Opend ")
                     .arg(FOptions.port)
                     .arg(FOptions.baud)
                     .arg(FUpgrade->dialog()->blockGapMs()));
    if (!self) return;
    if (FOptions.loaderWaitMs > 0) FLoaderDeadline->start(FOptions.loaderWaitMs);
    if (FOptions.dialogue)
        FUpgrade->start(FOptions.prompt);
    else
        FUpgrade->startTransferOnly();
}

void TSerialUpgradeJob::cancel(const QString& why) {
    if (!FRunning) return;
    FUpgrade->stop();
    finish(TUpgradeResult::Failed, why);
}

void TSerialUpgradeJob::onReadyRead() {
    QPointer<TSerialUpgradeJob> self(this);
    while (self && FRunning && FPort->isOpen() && FPort->bytesAvailable() > 0)
        FUpgrade->bytesReceived(FPort->readAll());
}

void TSerialUpgradeJob::write(const QByteArray& bytes) {
    if (!FRunning || !FPort->isOpen() || FPort->write(bytes) != bytes.size()) {
        emit logLine(QStringLiteral("Send failure !"));
        return;
    }
    // Out now rather than at the next turn of the event loop: the receiver
    // waits for every block.
    FPort->flush();
}

void TSerialUpgradeJob::onPortError(int error) {
    switch (QSerialPort::SerialPortError(error)) {
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError:
            break;
        default:
            return;
    }
    if (!FRunning) return;
    const QString why = QStringLiteral("Serial port %1 lost: %2").arg(FOptions.port, FPort->errorString());
    // Not from inside the port's own error report.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            if (!FRunning) return;
            QPointer<TSerialUpgradeJob> self(this);
            emit logLine(why);
            if (!self) return;
            FUpgrade->stop();
            FUpgrade->SetStatus(sFail);
            if (self) finish(TUpgradeResult::Failed, why);
        },
        Qt::QueuedConnection);
}

void TSerialUpgradeJob::closePort() {
    if (!FPort->isOpen()) return;
    // The last answer (the CAN CAN of a given-up transfer) must leave first.
    if (FPort->bytesToWrite() > 0) FPort->waitForBytesWritten(500);
    FPort->close();
}

void TSerialUpgradeJob::finish(TUpgradeResult result, const QString& message) {
    if (FFinished) return;
    FRunning = false;
    FFinished = true;
    FResult = result;
    FMessage = message;
    FLoaderDeadline->stop();
    FUpgrade->stop();
    closePort();
    emit finished(result, message);
}

}  // namespace kvtio
