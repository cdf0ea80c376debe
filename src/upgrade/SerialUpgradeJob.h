#pragma once
// A whole serial firmware upgrade on one serial port, from a file name to a
// result: reads the file, opens the port, talks the module's loader into its
// upgrade menu, sends the image and closes the port again. What happens is
// reported by signals (status, progress, log lines); the end comes once, by
// finished(). The command line runs one of these.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "upgrade/FwUpgrade.h"

class QTimer;

namespace kvtio {

class TSerialTransport;

struct TSerialUpgradeOptions {
    QString port;               // ttyUSB0, or a full device path
    quint32 baud = 115200;      // 8 data bits, no parity, 1 stop bit
    QString file;               // the firmware image
    bool prompt = true;         // "H" at every prompt interval until the loader's menu
    bool dialogue = true;       // false: the line carries the loader's receiver already
    int loaderWaitMs = 120000;  // no transfer by then: failure (0 waits for ever)
    int promptIntervalMs = 3000;
    int answerTimeoutMs = 10000;
    int maxAttempts = 10;
    int blockGapMs = -1;  // pause ending a loader block; -1: the serial port's read interval
};

enum class TUpgradeResult {
    Success = 0,   // the EOT was acknowledged
    Failed = 1,    // port, retry limit, no loader in time, line lost, cancelled
    BadUsage = 2,  // no file, or a file that cannot be read
};

class TSerialUpgradeJob : public QObject {
    Q_OBJECT
public:
    explicit TSerialUpgradeJob(const TSerialUpgradeOptions& options, QObject* parent = nullptr);
    ~TSerialUpgradeJob() override;

    // Reads the file and opens the port. A file or port failure ends the job at
    // once (finished() is emitted before start() returns).
    void start();
    // Ends a running job as failed; nothing more is sent.
    void cancel(const QString& why = QStringLiteral("cancelled"));

    bool isRunning() const { return FRunning; }
    bool isFinished() const { return FFinished; }
    TUpgradeResult result() const { return FResult; }
    QString message() const { return FMessage; }
    TFwUpgrade* upgrade() const { return FUpgrade; }
    const TSerialUpgradeOptions& options() const { return FOptions; }
    // Data bytes of the image and the blocks it makes.
    qint64 imageSize() const { return FUpgrade->image().size(); }

signals:
    void statusChanged(TeStatus status, const QString& text);
    void progressChanged(int percent);
    void logLine(const QString& text);
    void transferStarted();
    void finished(TUpgradeResult result, const QString& message);

private:
    void onPortLost(const QString& reason);
    void write(const QByteArray& bytes);
    void finish(TUpgradeResult result, const QString& message);
    void closePort();

    TSerialUpgradeOptions FOptions;
    TFwUpgrade* FUpgrade;
    TSerialTransport* FPort;
    QTimer* FLoaderDeadline;
    bool FRunning = false;
    bool FFinished = false;
    TUpgradeResult FResult = TUpgradeResult::Failed;
    QString FMessage;
};

}  // namespace kvtio
