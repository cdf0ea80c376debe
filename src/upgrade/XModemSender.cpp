/*
 * Drives an XModem-CRC upload through a queue whose head is the only entry in flight. A received
 * 'C' starts the periodic transmit step, which sends the head when it is new or marked for repeat
 * and arms the answer timer. An ACK drops the head and sends the next entry at once; a NAK or the
 * answer timer marks the head for repeat on a later tick. Where an emit is followed by more work,
 * a QPointer check covers a slot that deleted the sender.
 */
#include "upgrade/XModemSender.h"

#include <QPointer>
#include <QTimer>

namespace kvtio {

namespace {

QString entryName(const TXModemData& d) {
    if (!d.isDataBlock()) return QStringLiteral("the end of transmission (EOT)");
    return QStringLiteral("block %1 of %2 (number %3)").arg(d.listcount).arg(d.sumcount).arg(d.blockNumber());
}

}  // namespace

TXModemSender::TXModemSender(QObject* parent)
    : QObject(parent), TmrXModemTx(new QTimer(this)), FAnswerTimer(new QTimer(this)) {
    // Ticks only send entries that are new or marked for repeat, so this interval bounds the delay
    // after a NAK or time-out.
    TmrXModemTx->setInterval(10);
    TmrXModemTx->setTimerType(Qt::PreciseTimer);
    connect(TmrXModemTx, &QTimer::timeout, this, &TXModemSender::TransmitStep);
    FAnswerTimer->setSingleShot(true);
    FAnswerTimer->setInterval(10000);
    connect(FAnswerTimer, &QTimer::timeout, this, &TXModemSender::onAnswerTimeout);
}

TXModemSender::~TXModemSender() = default;

void TXModemSender::setImage(const QByteArray& image) {
    FXModemQueue = BuildXModemQueue(image);
    FAnswerTimer->stop();
    FSuccessShown = false;
    if (FProgress != 0) {
        FProgress = 0;
        emit progressChanged(0);
    }
}

void TXModemSender::clearQueue() {
    FXModemQueue.clear();
    FAnswerTimer->stop();
}

void TXModemSender::setAnswerTimeoutMs(int ms) {
    FAnswerTimer->setInterval(ms < 1 ? 1 : ms);
}

int TXModemSender::answerTimeoutMs() const {
    return FAnswerTimer->interval();
}

void TXModemSender::setTxIntervalMs(int ms) {
    TmrXModemTx->setInterval(ms < 0 ? 0 : ms);
}

bool TXModemSender::transferring() const {
    return TmrXModemTx->isActive();
}

void TXModemSender::stop() {
    TmrXModemTx->stop();
    FAnswerTimer->stop();
}

void TXModemSender::bytesReceived(const QByteArray& bytes) {
    RcvXModem(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
}

// Only a lone byte is an answer: anything that came together with other bytes
// is left alone, and the block it answered goes out again at its time-out.
void TXModemSender::RcvXModem(const uint8_t* buf, int length) {
    // An empty queue also ignores 'C', so no transfer starts without an image.
    if (buf == nullptr || length != 1 || FXModemQueue.empty()) return;
    TXModemData& head = FXModemQueue.front();
    switch (buf[0]) {
        case XmACK: {
            // An ACK to a head that is not waiting for one, such as a stray or repeated byte, is
            // ignored.
            if (head.Status != xmsWaitResult) return;
            head.Status = xmsSuccess;
            FAnswerTimer->stop();
            const bool wasEot = !head.isDataBlock();
            // Whole percent of the data blocks acknowledged: block 1 of 3 gives 33, block 3 of 3
            // gives 100.
            const int percent = wasEot ? FProgress : head.listcount * 100 / head.sumcount;
            FXModemQueue.pop_front();
            if (!wasEot && percent != FProgress) {
                FProgress = percent;
                QPointer<TXModemSender> self(this);
                emit progressChanged(percent);
                if (!self) return;
            }
            if (wasEot && FXModemQueue.empty()) {
                stop();
                emit finished(true);
                return;
            }
            // Sends the next entry now instead of waiting for the next tick.
            TransmitStep();
            return;
        }
        case XmNAK:
            if (head.Status != xmsWaitResult) return;
            if (failIfExhausted(head)) return;
            // The block is not sent here; the next tick sends it and counts the attempt.
            head.Status = xmsRepeat;
            return;
        case XmCRC: {
            if (!FLineOpen) return;
            // start() restarts a running timer, so a repeated 'C' does no harm, and TransmitStep
            // skips a head that is still waiting for its answer.
            TmrXModemTx->start();
            QPointer<TXModemSender> self(this);
            emit crcRequested();
            // The receiver waits for a block now; the next tick need not be
            // waited for.
            if (self) TransmitStep();
            return;
        }
        default:
            return;
    }
}

void TXModemSender::TransmitStep() {
    QPointer<TXModemSender> self(this);
    if (!FXModemQueue.empty()) {
        TXModemData& head = FXModemQueue.front();
        if (head.Status == xmsUnExecuted || head.Status == xmsRepeat) {
            head.Status = xmsWaitResult;
            ++head.attempts;
            // Copied before the emit, since a slot may replace the queue and leave head dangling.
            const QByteArray bytes = head.SendChar;
            // Armed before the write: a line that answers within the emit stops the timer in
            // RcvXModem, and starting it afterwards would undo that.
            FAnswerTimer->start();
            emit writeRequested(bytes);
            if (!self) return;
        }
    }
    // Fires once per image, after the last data block's ACK, usually in the same call that sends
    // the EOT.
    if (FProgress == 100 && !FSuccessShown) {
        FSuccessShown = true;
        emit allDataAcknowledged();
    }
}

void TXModemSender::onAnswerTimeout() {
    if (FXModemQueue.empty()) return;
    TXModemData& head = FXModemQueue.front();
    // A head that already got its answer, or is already marked for repeat, is left alone.
    if (head.Status != xmsWaitResult) return;
    if (failIfExhausted(head)) return;
    head.Status = xmsRepeat;
    emit logLine(QStringLiteral("No answer to %1 within %2 ms, sending it again")
                     .arg(entryName(head))
                     .arg(FAnswerTimer->interval()));
}

// The receiver refused or ignored the head once more: after the last allowed
// attempt the transfer is cancelled on both sides.
bool TXModemSender::failIfExhausted(const TXModemData& head) {
    // attempts counts sends, so with the default of 10 the tenth refused or unanswered send ends
    // the transfer.
    if (head.attempts < FMaxAttempts) return false;
    // Name and count are taken before the queue is cleared, because head refers into it.
    const QString what = entryName(head);
    const int attempts = head.attempts;
    stop();
    FXModemQueue.clear();
    QPointer<TXModemSender> self(this);
    emit writeRequested(QByteArray(2, char(XmCAN)));
    if (!self) return true;
    emit logLine(
        QStringLiteral("Upgrade failed: %1 was not acknowledged after %2 attempts, transfer cancelled")
            .arg(what)
            .arg(attempts));
    if (!self) return true;
    emit finished(false);
    return true;
}

}  // namespace kvtio
