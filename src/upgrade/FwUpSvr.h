#pragma once
// The network upgrade server: the upgrade-mode trigger (UDP port 9), the BOOTP
// server (67) and the TFTP read server (69), each with one binding per local
// IPv4 address. It decides nothing about an upgrade: it passes every valid BOOTP
// request, every read request and every transfer completion to the registered
// procedures whose upgrade is running, and they answer.
//
// The sockets live on a thread of their own (TFwUpNet). What they report is
// handed to the thread that created the server, in the order it happened, and
// the procedures are called there; they may change windows directly.
//
//   auto svr = std::make_shared<TFwUpSvr>();        // real ports 9, 67, 69
//   svr->CreatLogCtrl(&pane);
//   TFwUpProcedure up(svr, &iniFwUp);               // one per upgrade window
//   up.Start(file, mac, devIp, localIp, -1);

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "log/RichEditCtrl.h"
#include "upgrade/FwUpInterfaces.h"
#include "upgrade/FwUpNet.h"

namespace kvtio {

class TFwUpSvr : public QObject, public ISubject_FwUp, private IFwUpNetSink {
    Q_OBJECT
public:
    using AddressSource = std::function<QStringList()>;

    explicit TFwUpSvr(const TFwUpPorts& ports = TFwUpPorts(), QObject* parent = nullptr);
    ~TFwUpSvr() override;

    // Where the local IPv4 addresses come from (GetLocalIpList unless set).
    void setAddressSource(AddressSource source);

    void RegisterObserver(IObserver_FwUp* observer) override;
    void UnregisterObserver(IObserver_FwUp* observer) override;
    bool ObserverDevIpExists(const QString& ip) const override;
    void NotifyBootpPkt(const TBootpPacket& packet, const TFwUpBinding& binding) override;
    void NotifyReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) override;
    void NotifyTftpTransferComplete(bool success, const TFwUpPeer& peer) override;
    void TurnToUpMode(const QString& mac, const QString& devIp, int bindingIndex) override;
    void RespondBootp(const QByteArray& bytes, int length, int bindingIndex) override;
    bool GetbServerActive() const override;
    bool StopServer() override;
    bool StartServer() override;
    TRichEditCtrl* CreatLogCtrl(ILogPane* pane) override;
    TFwUpPorts Ports() const override { return ports_; }

    // Takes the current local address list; on a change rebinds all three
    // components (closed) to it. True on a change.
    bool IsIpChanged();
    // True when no other process holds the UDP port (or there is no log
    // writer to report to); otherwise a warning naming the process.
    bool IsPortFree(quint16 port);
    // The first reason a registered observer gives for refusing a read
    // request from peer that nobody granted; empty when none objects.
    QString ReadFileRefusal(const TFwUpPeer& peer) const;
    // The addresses the components are bound to, in binding order.
    QStringList IpList() const;
    int ObserverCount() const;

    // One log entry through the writer; nothing without one. Kinds after
    // ltRxOther carry no rendering tag. Any thread.
    void DoLog(const QString& message, TeLineType kind, THexAscType tag, const QString& source);

    // Retransmission time and retries of TFTP transfers whose client asks for
    // no time-out of its own (default 1000 ms, 5 retries).
    void SetTftpTiming(int timeoutMs, int maxRetries);

signals:
    // After each transfer, success or not (owner thread), for front ends that
    // count transfers.
    void transferFinished(bool success, const QString& peerIp, quint16 peerPort);

private:
    // IFwUpNetSink, on the socket thread.
    void OnBootpDatagram(const QByteArray& bytes, const TFwUpBinding& binding) override;
    void OnTftpDatagram(const QByteArray& bytes, const TFwUpBinding& binding) override;
    void OnReadRequest(quint64 id, const TFwUpPeer& peer, const QByteArray& fileName,
                       const TFwUpBinding& binding) override;
    void OnTransferComplete(bool success, const TFwUpPeer& peer, const QString& failure) override;
    void OnSent(const QByteArray& bytes, const QString& localIp, quint16 localPort, const QString& destIp,
                quint16 destPort) override;
    void OnStatus(const QString& source, const QString& text, bool warning) override;

    // Runs fn on the owner thread after everything posted before it.
    void toOwner(std::function<void()> fn);
    void logReceived(const QByteArray& bytes, const TFwUpBinding& binding);
    void reportBindErrors(const QList<TFwUpBindError>& errors);

    struct Entry {
        IObserver_FwUp* observer;
        quint64 serial;
    };
    // A copy of the list to walk: observers that leave during the walk are
    // skipped, the others are all called.
    std::vector<Entry> snapshot() const;
    bool stillRegistered(const Entry& e) const;

    const TFwUpPorts ports_;
    AddressSource addressSource_;

    mutable std::mutex observersMutex_;
    std::vector<Entry> FObservers;
    quint64 nextSerial_ = 1;

    mutable std::mutex logMutex_;
    std::unique_ptr<TRichEditCtrl> LogCtrl;

    // Declared last: destroyed first, so that the socket thread has ended
    // before anything it reports to goes away.
    std::unique_ptr<TFwUpNet> net_;
};

}  // namespace kvtio
