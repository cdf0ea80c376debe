#pragma once
// The XModem-CRC sender: the transmit queue, the 10 ms transmit step and the
// handling of the receiver's answers. It owns no line: received bytes are fed
// in through bytesReceived(), bytes to send come out of writeRequested(), so
// it sits on a serial port or a test's fake line alike.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>

#include "upgrade/XModem.h"

class QTimer;

namespace kvtio {

class TXModemSender : public QObject {
    Q_OBJECT
public:
    explicit TXModemSender(QObject* parent = nullptr);
    ~TXModemSender() override;

    // Empties the queue and builds it anew from image (choosing a file). During
    // a transfer the new entries replace the remaining ones.
    void setImage(const QByteArray& image);
    void clearQueue();
    const std::deque<TXModemData>& queue() const { return FXModemQueue; }

    // Whether the line under the sender is open: a "C" starts the transfer only
    // on an open line. Open by default.
    void setLineOpen(bool open) { FLineOpen = open; }
    bool lineOpen() const { return FLineOpen; }

    // A block without an answer for this long goes out again (10 s).
    void setAnswerTimeoutMs(int ms);
    int answerTimeoutMs() const;
    // Sends of one entry (NAKs and time-outs together) before the transfer is
    // given up (10).
    void setMaxAttempts(int n) { FMaxAttempts = n < 1 ? 1 : n; }
    int maxAttempts() const { return FMaxAttempts; }
    // Period of the transmit step (10 ms).
    void setTxIntervalMs(int ms);

    // Percentage of the data blocks acknowledged (listcount * 100 / sumcount of
    // the last one); stays when the EOT is acknowledged.
    int progress() const { return FProgress; }
    // The transmit step runs (a "C" has come).
    bool transferring() const;
    // Stops both timers; the queue stays. No cancel byte is sent.
    void stop();

    // The handler of one received block (pointer and length).
    void RcvXModem(const uint8_t* buf, int length);
    // Sends the head when it is due; shows success once everything is through.
    void TransmitStep();

public slots:
    void bytesReceived(const QByteArray& bytes);

signals:
    void writeRequested(const QByteArray& bytes);
    // A "C" on an open line with something to send: the transmit step runs.
    void crcRequested();
    void progressChanged(int percent);
    // The transmit step found every data block acknowledged (progress 100).
    void allDataAcknowledged();
    // The EOT was acknowledged (ok), or an entry failed too often and the
    // transfer was cancelled with CAN CAN (not ok).
    void finished(bool ok);
    void logLine(const QString& text);

private:
    void onAnswerTimeout();
    bool failIfExhausted(const TXModemData& head);

    std::deque<TXModemData> FXModemQueue;
    QTimer* TmrXModemTx;
    QTimer* FAnswerTimer;
    bool FLineOpen = true;
    int FMaxAttempts = 10;
    int FProgress = 0;
    bool FSuccessShown = false;
};

}  // namespace kvtio
