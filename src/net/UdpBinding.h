#pragma once
// One binding of the UDP server: a local IPv4 address and port the server
// listens on and sends from, with the sender of the datagram last received on it.

#include <QString>
#include <QtGlobal>

class QUdpSocket;

namespace kvtio {

struct TUdpBinding {
    QString IP;            // local address
    quint16 Port = 0;      // local port (the bound one once active)
    QString PeerIP;        // sender of the datagram last received here
    quint16 PeerPort = 0;
    int Index = -1;        // position in the server's bindings
    int InterfaceIndex = 0;  // interface carrying IP, 0 when unknown; broadcasts leave on it
    QUdpSocket* Socket = nullptr;  // while the server is active

    // The socket's descriptor, -1 while inactive.
    qintptr Handle() const;
};

}  // namespace kvtio
