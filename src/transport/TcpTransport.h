#pragma once
// A TCP client connection as a byte transport (a module's server port):
// connects without blocking, logs "已连接:<address>" once connected and
// "错误:<code>" when the connection fails, and gives the connection up on
// any error; the next open connects again.

#include "transport/ByteTransport.h"

class QTcpSocket;

namespace kvtio {

class TTcpTransport : public TByteTransport {
    Q_OBJECT
public:
    explicit TTcpTransport(QObject* parent = nullptr);
    ~TTcpTransport() override;

    // Where open() connects to.
    void setPeer(const QString& host, quint16 port);
    QString host() const { return FHost; }
    quint16 port() const { return FPort; }

    // Starts connecting (dropping a connection that is up or under way).
    bool open() override;
    // Drops the connection at once: anything unsent is of no use to a module
    // we leave.
    void close() override;
    bool isOpen() const override;
    bool isOpening() const override;
    QByteArray readPending() override;

    // The address of the connected peer.
    QString peer() const;
    // Winsock-style number for a socket error, as the log shows it.
    static int ErrorCode(int qtSocketError);

protected:
    bool writeBytes(const QByteArray& bytes) override;

private:
    void onError(int error);
    void onReadyRead();

    QTcpSocket* FSocket;
    QString FHost;
    quint16 FPort = 0;
};

}  // namespace kvtio
