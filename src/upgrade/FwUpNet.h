#pragma once
// The sockets of the network upgrade server and the thread that serves them:
// the trigger component (one socket per local address), the BOOTP component
// (one wildcard socket that also hears limited broadcasts, the arrival address
// naming the binding) and the TFTP component (one socket per local address plus
// one per running transfer). Everything here runs on the socket thread; the
// owner reaches it through call() and post() and hears from it through a sink.

#include <netinet/in.h>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "upgrade/FwUpInterfaces.h"
#include "upgrade/TftpTransfer.h"

namespace kvtio {

// Reports of the socket thread, called on that thread.
class IFwUpNetSink {
public:
    virtual ~IFwUpNetSink() = default;
    // Every datagram that arrives on the BOOTP port, with the binding it names.
    virtual void OnBootpDatagram(const QByteArray& bytes, const TFwUpBinding& binding) = 0;
    // Every datagram that arrives on the TFTP port, before it is handled.
    virtual void OnTftpDatagram(const QByteArray& bytes, const TFwUpBinding& binding) = 0;
    // A read request waiting for GrantRead or RefuseRead with the same id.
    virtual void OnReadRequest(quint64 id, const TFwUpPeer& peer, const QByteArray& fileName,
                               const TFwUpBinding& binding) = 0;
    virtual void OnTransferComplete(bool success, const TFwUpPeer& peer, const QString& failure) = 0;
    // A datagram went out from localIp:localPort.
    virtual void OnSent(const QByteArray& bytes, const QString& localIp, quint16 localPort, const QString& destIp,
                        quint16 destPort) = 0;
    // Status texts: of the TFTP component (source "TFTP"), or a send that
    // failed (warning, source the sending binding).
    virtual void OnStatus(const QString& source, const QString& text, bool warning) = 0;
};

// A socket that could not be opened.
struct TFwUpBindError {
    QString Ip;
    quint16 Port = 0;
    int Errno = 0;
};

class TFwUpNet {
public:
    enum Component { cUpMode, cBootp, cTftp };

    TFwUpNet(const TFwUpPorts& ports, IFwUpNetSink* sink);
    ~TFwUpNet();
    TFwUpNet(const TFwUpNet&) = delete;
    TFwUpNet& operator=(const TFwUpNet&) = delete;

    // Runs fn on the socket thread and returns when it has run (at once when
    // called on that thread).
    void call(const std::function<void()>& fn);
    // Queues fn for the socket thread.
    void post(std::function<void()> fn);
    bool onSocketThread() const { return std::this_thread::get_id() == threadId_; }

    // ---- socket thread only ----

    // Compares list with the addresses the components are bound to; on a
    // change takes it over and, when it is not empty, closes the components and
    // makes one binding per address. True on a change.
    bool IsIpChanged(const QStringList& list);
    QStringList IpList() const { return ipList_; }
    // Opens the trigger, BOOTP and TFTP components in this order; on a failure
    // closes whatever this call opened and returns false with the reasons.
    bool Activate(QList<TFwUpBindError>& errors);
    // Closes all three components; running transfers end as failures.
    void Deactivate();
    bool AllActive() const { return active_[cUpMode] && active_[cBootp] && active_[cTftp]; }
    int BindingCount() const { return int(bindings_.size()); }

    // Sends on the trigger binding of that index, or on every binding when the
    // index is not valid.
    void SendUpMode(const QByteArray& bytes, const QString& destIp, quint16 destPort, int bindingIndex);
    // Broadcasts to 255.255.255.255 on the BOOTP binding's interface, from its
    // address, or on every binding when the index is not valid.
    void BroadcastBootp(const QByteArray& bytes, int bindingIndex);
    // The answer to OnReadRequest. A grant without a stream refuses.
    void GrantRead(quint64 id, std::unique_ptr<QIODevice> stream);
    // Refuses with an access violation and a hint in the log.
    void RefuseRead(quint64 id);
    // Refuses with an access violation that says why; the owner has logged it.
    void RefuseRead(quint64 id, const QByteArray& message);

    // Retransmission time (when the client asks for none) and retries of the
    // TFTP transfers.
    void SetTftpTiming(int timeoutMs, int maxRetries);
    int RunningTransfers() const { return int(transfers_.size()); }

private:
    struct Binding {
        QString ip;
        in_addr_t addr = 0;  // network order
        int ifindex = 0;
        int fd[3] = {-1, -1, -1};  // trigger and TFTP sockets; the BOOTP one is shared
    };
    struct PendingRead {
        sockaddr_in peer{};
        int bindingIndex = -1;
        bool netascii = false;
        TTftpOptionList options;
    };
    struct Transfer {
        std::unique_ptr<TTftpTransfer> t;
        TFwUpPeer peer;
    };

    void run();
    void runCommands();
    void closeAll();
    void readUpMode(int fd);
    void readBootp();
    void readTftpRequest(int bindingIndex);
    void readTransfer(Transfer& tr);
    void reapTransfers();
    // Answers a pending read with an access violation (nothing when the server
    // stopped meanwhile); report: a hint in the log.
    void refuse(quint64 id, const QByteArray& message, bool report);
    TFwUpBinding bindingInfo(int index, Component c, const sockaddr_in& from) const;
    bool peerBusy(const sockaddr_in& peer) const;

    const TFwUpPorts ports_;
    IFwUpNetSink* sink_;

    // Shared with the owner.
    std::mutex cmdMutex_;
    std::deque<std::function<void()>> commands_;
    int wakeFd_ = -1;
    std::thread thread_;
    std::thread::id threadId_;

    // Socket thread only.
    bool stopping_ = false;
    QStringList ipList_;
    std::vector<Binding> bindings_;
    int bootpFd_ = -1;
    bool active_[3] = {false, false, false};
    quint64 nextReadId_ = 1;
    std::map<quint64, PendingRead> pending_;
    std::vector<Transfer> transfers_;
    int tftpTimeoutMs_ = 1000;
    int tftpRetries_ = 5;
    QByteArray rxBuffer_;
};

}  // namespace kvtio
