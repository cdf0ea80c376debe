/*
 * Runs one serial upgrade from options: it builds the upgrade object and the serial transport,
 * sets their timing and passes their signals on. start() loads the file, opens the port, arms the
 * loader deadline and begins with the dialogue or the transfer alone. Every ending goes through
 * finish(), which acts once, stops everything, closes the port and emits finished. FRunning gates
 * incoming bytes and writes.
 */
#include "upgrade/SerialUpgradeJob.h"

#include <QPointer>
#include <QTimer>
#include <climits>

#include "transport/SerialTransport.h"

namespace kvtio {

TSerialUpgradeJob::TSerialUpgradeJob(const TSerialUpgradeOptions& options, QObject* parent)
    : QObject(parent),
      FOptions(options),
      FUpgrade(new TFwUpgrade(this)),
      FPort(new TSerialTransport(this)),
      FLoaderDeadline(new QTimer(this)) {
    FLoaderDeadline->setSingleShot(true);
    TLoaderDialog* dialog = FUpgrade->dialog();
    dialog->setPromptIntervalMs(options.promptIntervalMs);
    // A negative gap takes the read interval for the line's speed.
    dialog->setBlockGapMs(options.blockGapMs >= 0 ? options.blockGapMs : ReadIntervalForBaud(options.baud));
    FUpgrade->sender()->setAnswerTimeoutMs(options.answerTimeoutMs);
    FUpgrade->sender()->setMaxAttempts(options.maxAttempts);
    // Loader text from before the open is stale; a receiver that already
    // waits for the transfer, though, may have asked for it just before.
    FPort->setDiscardOnOpen(options.dialogue);

    connect(FUpgrade, &TFwUpgrade::writeRequested, this, &TSerialUpgradeJob::write);
    connect(FUpgrade, &TFwUpgrade::statusChanged, this, &TSerialUpgradeJob::statusChanged);
    connect(FUpgrade, &TFwUpgrade::progressChanged, this, &TSerialUpgradeJob::progressChanged);
    connect(FUpgrade, &TFwUpgrade::logLine, this, &TSerialUpgradeJob::logLine);
    connect(FUpgrade, &TFwUpgrade::transferStarted, this, [this] {
        // From here on only the transfer runs; loaderWaitMs bounds just the wait for the loader.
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
        // With 'g' and 4 significant digits, 120000 ms reads "120 s" and 1500 ms "1.5 s".
        const QString why = QStringLiteral("No answer from the module's loader within %1 s")
                                .arg(FOptions.loaderWaitMs / 1000.0, 0, 'g', 4);
        QPointer<TSerialUpgradeJob> self(this);
        emit logLine(why);
        if (!self) return;
        FUpgrade->stop();
        FUpgrade->SetStatus(sFail);
        if (self) finish(TUpgradeResult::Failed, why);
    });
    connect(FPort, &TByteTransport::bytesArrived, this, [this](const QByteArray& bytes) {
        // Bytes before start() or after the end are dropped.
        if (FRunning) FUpgrade->bytesReceived(bytes);
    });
    connect(FPort, &TByteTransport::lost, this, &TSerialUpgradeJob::onPortLost);
}

TSerialUpgradeJob::~TSerialUpgradeJob() {
    // Nothing from the port reaches this object while it is torn down, and the upgrade stops.
    disconnect(FPort, nullptr, this, nullptr);
    FUpgrade->stop();
}

void TSerialUpgradeJob::start() {
    // A running job ignores a second start; a finished one may start again, since the flag is
    // reset.
    if (FRunning) return;
    FFinished = false;
    FMessage.clear();
    QPointer<TSerialUpgradeJob> self(this);

    QString error;
    // An unreadable file ends the job as BadUsage before the port is touched.
    if (!FUpgrade->LoadFile(FOptions.file, &error)) {
        finish(TUpgradeResult::BadUsage, QStringLiteral("%1: %2").arg(FOptions.file, error));
        return;
    }

    // 8 data bits, no parity, 1 stop bit at the upgrade's speed; a baud rate
    // the device does not take fails the upgrade.
    QString failure;
    // Rejected before open: 0, and values above INT_MAX such as 3000000000.
    if (FOptions.baud == 0 || FOptions.baud > quint32(INT_MAX)) {
        failure = QStringLiteral("unsupported baud rate");
    } else if (!FPort->open(FOptions.port, FOptions.baud, TParity::None, TByteSize::_8, TStopBits::_1)) {
        failure = FPort->lastError();
    } else if (FPort->refusedSettings().contains(QStringLiteral("%1 baud").arg(FOptions.baud))) {
        failure = QStringLiteral("unsupported baud rate");
    }
    if (!failure.isEmpty()) {
        // In the last case the port is open and must be closed again.
        closePort();
        emit logLine(FOptions.port + QStringLiteral(" Open Failure "));
        if (!self) return;
        emit logLine(FOptions.port + QStringLiteral(": ") + failure);
        if (!self) return;
        FUpgrade->portFailed();
        if (self) finish(TUpgradeResult::Failed, QStringLiteral("%1: %2").arg(FOptions.port, failure));
        return;
    }

    // Set before the dialogue starts, since write() sends nothing while the job is not running.
    FRunning = true;
    emit logLine(QStringLiteral("%1 (%2,None,_8,_1,%3) Opend ")
                     .arg(FOptions.port)
                     .arg(FOptions.baud)
                     .arg(FUpgrade->dialog()->blockGapMs()));
    if (!self) return;
    // A loaderWaitMs of 0 or less sets no deadline.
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

void TSerialUpgradeJob::write(const QByteArray& bytes) {
    // A write refused by the port, or one after the end, is only logged.
    if (!FRunning || !FPort->write(bytes)) emit logLine(QStringLiteral("Send failure !"));
}

// The port closes itself once control is back in the event loop after the
// failure, and then says so.
void TSerialUpgradeJob::onPortLost(const QString& reason) {
    // A loss before the start or after the end is ignored.
    if (!FRunning) return;
    const QString why = QStringLiteral("Serial port %1 lost: %2").arg(FOptions.port, reason);
    QPointer<TSerialUpgradeJob> self(this);
    emit logLine(why);
    if (!self) return;
    FUpgrade->stop();
    FUpgrade->SetStatus(sFail);
    if (self) finish(TUpgradeResult::Failed, why);
}

void TSerialUpgradeJob::closePort() {
    if (FPort->isOpen()) FPort->close();
}

void TSerialUpgradeJob::finish(TUpgradeResult result, const QString& message) {
    // Only the first ending counts: a later deadline, loss or cancel cannot change the result.
    if (FFinished) return;
    FRunning = false;
    FFinished = true;
    FResult = result;
    FMessage = message;
    FLoaderDeadline->stop();
    FUpgrade->stop();
    closePort();
    // Emitted last, so receivers already see isFinished() and the result.
    emit finished(result, message);
}

}  // namespace kvtio
