#pragma once
// Answers the device search: a datagram holding exactly the search word gets
// the reply "IP,MAC,NAME,ID" sent back to the sender's address and port.

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include "SimCore.h"

namespace kvtio::sim {

class UdpSearchResponder : public QObject {
    Q_OBJECT
public:
    // ipOverride: the IP to report instead of the address the search came in on.
    UdpSearchResponder(SimCore& core, const QByteArray& searchWord, const QString& ipOverride,
                       QObject* parent = nullptr);
    bool bind(const QHostAddress& addr, quint16 port, QString* error);
    quint16 port() const { return m_socket.localPort(); }
    QHostAddress address() const { return m_socket.localAddress(); }

    // The reply text for a search received on localIp.
    QByteArray replyText(const QString& localIp) const;

private:
    void onReadyRead();
    QString localIpFor(const QNetworkDatagram& dg) const;

    SimCore& m_core;
    QByteArray m_word;
    QString m_ipOverride;
    QUdpSocket m_socket;
};

}  // namespace kvtio::sim
