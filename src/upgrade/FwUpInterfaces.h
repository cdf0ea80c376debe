#pragma once
// The two interfaces that couple the network upgrade server with the upgrade
// procedures (one per window, or the command line's): the server owns the
// sockets and passes on what arrives; the procedures decide.

#include <QIODevice>
#include <QString>
#include <memory>

#include "upgrade/BootpPacket.h"

namespace kvtio {

class ILogPane;
class TRichEditCtrl;

// A TFTP peer: its IP address and UDP port.
struct TFwUpPeer {
    QString Ip;
    quint16 Port = 0;
};

// The binding a datagram came in on, as it was when the datagram arrived: its
// index among the server's bindings (one per local IPv4 address), the local
// address and port, and the sender.
struct TFwUpBinding {
    int Index = -1;
    QString LocalIp;
    quint16 LocalPort = 0;
    QString PeerIp;
    quint16 PeerPort = 0;
};

// The ports of the upgrade. The module listens for the trigger on UpModeDevice,
// asks from BootpClient and fetches by TFTP from Tftp. Tests move them all to
// free high ports.
struct TFwUpPorts {
    quint16 UpModeLocal = 9;    // the trigger leaves from here
    quint16 UpModeDevice = 9;   // the module's trigger port
    quint16 BootpServer = 67;
    quint16 BootpClient = 68;   // requests come from here, replies go to it
    quint16 Tftp = 69;
};

// What an upgrade procedure offers the server. The server calls GetbEnable,
// GetDevIp, the three handlers and ReadFileRefusal, always on the thread that
// created it (the user-interface thread), in the order the events happened.
class IObserver_FwUp {
public:
    virtual ~IObserver_FwUp() = default;

    virtual void HandleBootpPkt(const TBootpPacket& packet, const TFwUpBinding& binding) = 0;
    virtual void HandleTftpTransferComplete(bool success, const TFwUpPeer& peer) = 0;
    // A read request from peer. An observer that serves it sets stream to the
    // data, positioned where the transfer starts, and sets grant. The stream is
    // the server's from then on.
    virtual void HandleReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) = 0;
    virtual void HandleTftpUdpRead(const QByteArray& bytes, const TFwUpBinding& binding) = 0;
    virtual void ParamInit(const QString& fileName, const QString& mac, const QString& devIp, const QString& svrIp,
                           int bindingIndex) = 0;
    virtual bool StartUp(const QString& fileName, const QString& mac, const QString& devIp, const QString& svrIp,
                         int bindingIndex) = 0;
    virtual QString GetDevIp() const = 0;
    virtual bool GetbEnable() const = 0;
    virtual void SetbEnable(bool value) = 0;

    // Asked of every registered observer, running or ended, when no observer
    // granted a read request: a reason to tell peer why it gets nothing (an
    // upgrade whose grant already serves another transfer says so), or empty.
    // A reason makes the server refuse with an access violation that carries
    // it and warn in the log.
    virtual QString ReadFileRefusal(const TFwUpPeer& peer) const {
        (void)peer;
        return QString();
    }
};

// The server as the procedures see it. Reference-counted: hold it in a
// std::shared_ptr. Every operation is called on the thread that created the
// server.
class ISubject_FwUp {
public:
    virtual ~ISubject_FwUp() = default;

    virtual void RegisterObserver(IObserver_FwUp* observer) = 0;
    // Removes the observer; the server stops when none is left. After the call
    // the server never calls that observer again.
    virtual void UnregisterObserver(IObserver_FwUp* observer) = 0;
    virtual bool ObserverDevIpExists(const QString& ip) const = 0;
    virtual void NotifyBootpPkt(const TBootpPacket& packet, const TFwUpBinding& binding) = 0;
    virtual void NotifyReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) = 0;
    virtual void NotifyTftpTransferComplete(bool success, const TFwUpPeer& peer) = 0;
    // Sends the trigger for mac to devIp on the module's trigger port, from the
    // binding of that index or from every binding when the index is not valid.
    virtual void TurnToUpMode(const QString& mac, const QString& devIp, int bindingIndex) = 0;
    // Broadcasts the first length bytes to the client port on the BOOTP binding
    // of that index, or on every binding when the index is not valid.
    virtual void RespondBootp(const QByteArray& bytes, int length, int bindingIndex) = 0;
    virtual bool GetbServerActive() const = 0;
    virtual bool StopServer() = 0;
    virtual bool StartServer() = 0;
    virtual TRichEditCtrl* CreatLogCtrl(ILogPane* pane) = 0;

    virtual TFwUpPorts Ports() const = 0;
};

}  // namespace kvtio
