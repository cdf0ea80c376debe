#pragma once
// A line to a module that carries bytes both ways: a serial port or a TCP
// connection. It knows nothing of what the bytes mean; the Modbus link and the
// firmware loader's dialogue sit on top of it and are fed by bytesArrived().
//
// Given a log writer, a transport writes its own events there (opened, closed,
// lost, failed) and every piece of bytes it sends; what it receives is logged
// by whoever makes sense of it (logTraffic()).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "log/RichEditCtrl.h"

namespace kvtio {

class TByteTransport : public QObject {
    Q_OBJECT
public:
    explicit TByteTransport(QObject* parent = nullptr);
    ~TByteTransport() override;

    // Opens with the settings given beforehand. A serial port opens at once
    // and answers whether it did; a TCP connection starts connecting, answers
    // true and reports opened() or errorOccurred() later.
    virtual bool open() = 0;
    // Closes; a transport that was open reports closed().
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // An open is under way (a TCP connection not yet established).
    virtual bool isOpening() const { return false; }
    // Line speed; transports without one report 0.
    virtual quint32 baudRate() const { return 0; }

    // Writes bytes as they are and logs them as sent. False (and the warning
    // "Send failure !") when the transport is not open, there are no bytes or
    // the system refuses them.
    bool write(const QByteArray& bytes);
    // Bytes the system has received that bytesArrived() has not handed on:
    // while a handler of bytesArrived() runs a nested event loop, no further
    // notice comes, so a reader looks here when it expected more.
    virtual QByteArray readPending() = 0;

    // Silence after which received bytes count as a finished burst. A serial
    // port sets it from its speed at each open (its read interval).
    int gapMs() const { return FGapMs; }
    void setGapMs(int ms) { FGapMs = ms < 0 ? 0 : ms; }

    // The system's reason for the last failure ("No such file or directory",
    // "Connection refused").
    QString lastError() const { return FLastError; }

    // The log writer (not owned), or none.
    TRichEditCtrl* log() const { return FLog; }
    void setLog(TRichEditCtrl* writer);
    // Replaces the log writer with one of the transport's own on pane: heads
    // with line type, source and time, message font 12, data in hexadecimal.
    TRichEditCtrl* CreatLogCtrl(ILogPane* pane);
    TRichEditCtrl* LogCtrl() const { return FLog; }
    // Writes one traffic line of bytes (ltTx, ltRxOk, ltRxOther) with this
    // transport as its source: sent bytes in the writer's rendering (hex, text
    // or both), received ones in hexadecimal.
    void logTraffic(TeLineType kind, const QByteArray& bytes) const;

signals:
    void opened();
    // Every piece of bytes received, in order.
    void bytesArrived(const QByteArray& bytes);
    // An open transport is closed now: by close(), by a new open, or because
    // it was lost.
    void closed();
    // The open transport failed underneath (device unplugged, far end gone)
    // and has been closed.
    void lost(const QString& reason);
    // An open or a connection failed; reason as lastError().
    void errorOccurred(const QString& reason);

protected:
    // The source name on this transport's traffic lines; empty: the writer's.
    virtual QString logSource() const { return QString(); }
    // Hands bytes to the system; false when it refuses them.
    virtual bool writeBytes(const QByteArray& bytes) = 0;
    void setLastError(const QString& reason) { FLastError = reason; }

private:
    TRichEditCtrl* FLog = nullptr;
    std::unique_ptr<TRichEditCtrl> FOwnLog;
    int FGapMs = 200;
    QString FLastError;
};

}  // namespace kvtio
