#pragma once
// The UDP endpoint of the network search: one socket per local IPv4 address,
// all on one port, broadcast allowed. Every datagram sent and received goes to
// the communication log; received ones are handed to the owner on the thread
// that owns the server (the user-interface thread).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "log/RichEditCtrl.h"
#include "net/UdpBinding.h"

class QUdpSocket;

namespace kvtio {

class TUdpSvr : public QObject {
    Q_OBJECT
public:
    // Inactive, no bindings, no log writer.
    explicit TUdpSvr(QObject* owner = nullptr);
    ~TUdpSvr() override;

    // Replaces the log writer with one on pane (head: kind, tag, source, time;
    // message size 12; no default source name) and returns it. The server owns it.
    TRichEditCtrl* CreatLogCtrl(ILogPane* pane);
    TRichEditCtrl* LogCtrl() const { return FLogCtrl.get(); }

    // Makes the bindings match the local IPv4 addresses on AiPort and activates
    // the server. Unchanged bindings of an active server are left open. True
    // when active on those bindings, or when there is no local address at all
    // (the server then stays as it was); false when another process holds the
    // port (with a log writer: a warning naming it) or a bind fails.
    bool F5Bindings(quint16 AiPort);

    // Sends on binding AiBindingIndex, or on every binding in order when the
    // index is not one of them (for example -1).
    void SendBufTo(const QString& AIP, quint16 APort, const QByteArray& ABuffer, int AiBindingIndex);
    // The text as 7-bit ASCII, one byte per character ("?" for the others).
    void SendStrTo(const QString& AIP, quint16 APort, const QString& AsStr, int AiBindingIndex);
    // Rebinds on AiPort (whatever comes of it) and broadcasts the search word to
    // 255.255.255.255:AiPort on every binding.
    void SearchDev(const QString& AsKey, quint16 AiPort);

    bool Active() const { return FActive; }
    // Opens (true) or closes (false) every binding at once. Opening fails, and
    // leaves all closed, when one binding cannot be bound. Returns Active().
    bool SetActive(bool value);

    int BindingCount() const { return int(FBindings.size()); }
    const TUdpBinding& Binding(int index) const { return *FBindings[size_t(index)]; }

    // Where the local addresses come from: GetLocalIpList unless replaced (tests
    // bind to addresses of a network namespace or of the loopback).
    using LocalIpSource = std::function<QStringList()>;
    void SetLocalIpSource(LocalIpSource source);

    // The read event: every received datagram with the binding it arrived on
    // (its peer is the sender). A handler may rebuild the bindings.
    std::function<void(const QByteArray& data, const TUdpBinding& binding)> OnUDPRead;
    // The exception event, after the warning is logged.
    std::function<void(const QString& message)> OnUDPException;

    // Datagrams handled per wake-up before the event loop gets a turn, so that
    // a flood of replies never freezes the user interface.
    static constexpr int MaxDatagramsPerWakeup = 64;

protected:
    virtual void DoOnUDPException(const QString& message);
    virtual void DoUDPRead(const QByteArray& data, TUdpBinding& binding);

private:
    void sendOn(TUdpBinding& binding, const QString& ip, quint16 port, const QByteArray& bytes);
    void readPending(TUdpBinding* binding);
    void closeSockets();
    void log(const QString& msg, TeLineType kind, const QString& whois, THexAscType hat);

    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    std::vector<std::unique_ptr<TUdpBinding>> FBindings;
    bool FActive = false;
    // Counts closes of the sockets: a read or send loop stops when a handler
    // it called has rebuilt the bindings under it.
    quint64 FGeneration = 0;
    LocalIpSource FLocalIps;
};

}  // namespace kvtio
