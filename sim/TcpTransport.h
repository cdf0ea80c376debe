#pragma once
// RTU frames over TCP, with no header: the module's TCP server. Serves one
// client at a time; the next waiting client is taken when the current one leaves.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "Session.h"

namespace kvtio::sim {

class TcpClientLink : public QObject, public LinkIo {
    Q_OBJECT
public:
    TcpClientLink(SimCore& core, QTcpSocket* socket, int gapMs, QObject* parent = nullptr);

    void writeBytes(const QByteArray& bytes) override;
    bool dropConnection() override;
    int txTimeMs(int) const override { return 0; }
    int gapMs() const override { return m_gapMs; }
    QString linkName() const override { return QStringLiteral("tcp"); }

    QTcpSocket* socket() const { return m_socket; }
    void readPending();

signals:
    void finished();

private:
    QTcpSocket* m_socket;  // child
    Session* m_session;    // child
    int m_gapMs;
    bool m_finished = false;
};

class TcpTransport : public QObject {
    Q_OBJECT
public:
    TcpTransport(SimCore& core, QObject* parent = nullptr);
    bool listen(const QHostAddress& host, quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }

private:
    void serveNext();

    SimCore& m_core;
    QTcpServer m_server;
    QPointer<TcpClientLink> m_current;
};

}  // namespace kvtio::sim
