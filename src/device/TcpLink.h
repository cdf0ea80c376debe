#pragma once
// The TCP connection to a module's Modbus server port: bare RTU frames on a
// byte stream, with the connect, disconnect, error and read events of the main
// window's client socket.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "modbus/Carrier.h"
#include "modbus/ModbusRtu.h"

class QTcpSocket;
class QTimer;

namespace kvtio {

class TRichEditCtrl;

class TTcpLink : public QObject, public INetworkCarrier {
    Q_OBJECT
public:
    // log: the main log writer (not owned) that receives the link's entries.
    explicit TTcpLink(TRichEditCtrl* log, QObject* parent = nullptr);
    ~TTcpLink() override;

    bool isOpen() const override;
    bool isConnecting() const override;
    bool send(const QByteArray& toSendBuf) override;
    bool sendRaw(const QByteArray& bytes) override;
    void discardInput() override;
    TRichEditCtrl* log() const override { return log_; }
    void close() override { disconnectFrom(); }
    void connectTo(const QString& host, quint16 port) override;
    void disconnectFrom() override;

    // Writes bytes as they are (no CRC) and logs them as sent.
    bool writeFrame(const QByteArray& bytes);
    QString peer() const;
    // Silence after which bytes that belong to no reply are given up (and
    // logged); a reply split in pieces arrives well within it.
    void setGapMs(int ms);

    // The system's text for the last socket error ("Connection refused").
    QString lastError() const;

    // Winsock-style number for a socket error, as the log shows it.
    static int ErrorCode(int qtSocketError);

signals:
    void connected(const QString& peer);
    // Every piece of traffic; the link's log writer follows it.
    void traffic(const kvtio::TTrafficEvent& event);
    // Every frame cut from the stream (CRC included), before it is decoded.
    void frameReceived(const QByteArray& frame);
    void disconnected();
    void errorOccurred(int code);

private:
    void onConnected();
    void onDisconnected();
    void onError(int error);
    void onReadyRead();
    void onGap();
    void deliverFrames();

    QTcpSocket* socket_;
    QTimer* gap_;
    TRichEditCtrl* log_;
    RtuReplyCutter cutter_;
    QList<QByteArray> toDeliver_;
    QString lastError_;
};

}  // namespace kvtio
