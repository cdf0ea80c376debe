/*
 * Owner-side half of the upgrade server, over a TFwUpNet socket thread that it creates and reports
 * to. Commands go to that thread through call(), which waits until they have run, so its lambdas
 * capture locals by reference. Reports arrive as IFwUpNetSink calls on the socket thread: logging
 * happens there under logMutex_, while anything that touches procedures is queued to this object's
 * thread through toOwner. Procedures are visited through a copy of the list, and each entry is
 * checked again before its call, since a handler may register or unregister, and the server stops
 * when the list becomes empty.
 */
#include "upgrade/FwUpSvr.h"

#include <errno.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cstring>

#include "i18n/ResStrings.h"
#include "platform/Platform.h"
#include "platform/PortOwner.h"
#include "util/TextUtils.h"

namespace kvtio {

TFwUpSvr::TFwUpSvr(const TFwUpPorts& ports, QObject* parent)
    : QObject(parent), ports_(ports), addressSource_([] { return GetLocalIpList(); }) {
    // This object receives the socket thread's reports.
    net_ = std::make_unique<TFwUpNet>(ports_, static_cast<IFwUpNetSink*>(this));
}

TFwUpSvr::~TFwUpSvr() {
    // End the socket thread first: it reports to this object.
    net_.reset();
}

void TFwUpSvr::setAddressSource(AddressSource source) { addressSource_ = std::move(source); }

// ---- observers -------------------------------------------------------------

void TFwUpSvr::RegisterObserver(IObserver_FwUp* observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> g(observersMutex_);
    // A second registration of the same observer is ignored; the serial tells a new registration
    // of a pointer from an old entry of it.
    for (const Entry& e : FObservers)
        if (e.observer == observer) return;
    FObservers.push_back({observer, nextSerial_++});
}

void TFwUpSvr::UnregisterObserver(IObserver_FwUp* observer) {
    bool empty = false;
    {
        std::lock_guard<std::mutex> g(observersMutex_);
        // Removes every entry of that pointer; an unknown pointer changes nothing.
        std::erase_if(FObservers, [observer](const Entry& e) { return e.observer == observer; });
        empty = FObservers.empty();
    }
    // Stops also when the observer was never registered, as long as the list is empty; the stop
    // runs outside the lock.
    if (empty) StopServer();
}

bool TFwUpSvr::ObserverDevIpExists(const QString& ip) const {
    for (const Entry& e : snapshot())
        if (stillRegistered(e) && e.observer->GetDevIp() == ip) return true;
    return false;
}

int TFwUpSvr::ObserverCount() const {
    std::lock_guard<std::mutex> g(observersMutex_);
    return int(FObservers.size());
}

// A copy taken under the lock lets handlers run without it; a handler that registers or
// unregisters would otherwise block on this std::mutex.
std::vector<TFwUpSvr::Entry> TFwUpSvr::snapshot() const {
    std::lock_guard<std::mutex> g(observersMutex_);
    return FObservers;
}

bool TFwUpSvr::stillRegistered(const Entry& e) const {
    // Pointer and serial must both match: an observer that left and came back is not the entry in
    // an older copy.
    std::lock_guard<std::mutex> g(observersMutex_);
    for (const Entry& x : FObservers)
        if (x.observer == e.observer && x.serial == e.serial) return true;
    return false;
}

void TFwUpSvr::NotifyBootpPkt(const TBootpPacket& packet, const TFwUpBinding& binding) {
    for (const Entry& e : snapshot())
        if (stillRegistered(e) && e.observer->GetbEnable()) e.observer->HandleBootpPkt(packet, binding);
}

void TFwUpSvr::NotifyReadFile(const TFwUpPeer& peer, bool& grant, std::unique_ptr<QIODevice>& stream) {
    for (const Entry& e : snapshot())
        if (stillRegistered(e) && e.observer->GetbEnable()) e.observer->HandleReadFile(peer, grant, stream);
}

QString TFwUpSvr::ReadFileRefusal(const TFwUpPeer& peer) const {
    // Ended upgrades are asked too: their grant has served its transfer.
    for (const Entry& e : snapshot()) {
        if (!stillRegistered(e)) continue;
        const QString why = e.observer->ReadFileRefusal(peer);
        // The first non-empty reason wins.
        if (!why.isEmpty()) return why;
    }
    return QString();
}

void TFwUpSvr::NotifyTftpTransferComplete(bool success, const TFwUpPeer& peer) {
    for (const Entry& e : snapshot())
        if (stillRegistered(e) && e.observer->GetbEnable()) e.observer->HandleTftpTransferComplete(success, peer);
}

// ---- sending ---------------------------------------------------------------

void TFwUpSvr::TurnToUpMode(const QString& mac, const QString& devIp, int bindingIndex) {
    const QByteArray trigger = BuildUpModeTrigger(mac);
    // An empty trigger sends nothing.
    if (trigger.isEmpty()) return;
    const quint16 port = ports_.UpModeDevice;
    TFwUpNet* net = net_.get();
    // call waits until the send has run, so the captured locals stay valid.
    net->call([&] { net->SendUpMode(trigger, devIp, port, bindingIndex); });
}

void TFwUpSvr::RespondBootp(const QByteArray& bytes, int length, int bindingIndex) {
    // A negative length gives an empty datagram; a length beyond the bytes keeps them all.
    const QByteArray copy = bytes.left(qMax(0, length));
    TFwUpNet* net = net_.get();
    net->call([&] { net->BroadcastBootp(copy, bindingIndex); });
}

// ---- starting and stopping -------------------------------------------------

bool TFwUpSvr::GetbServerActive() const {
    bool active = false;
    TFwUpNet* net = net_.get();
    // True only when all three components are open.
    net->call([&] { active = net->AllActive(); });
    return active;
}

bool TFwUpSvr::StopServer() {
    TFwUpNet* net = net_.get();
    // Running transfers end as failures; the result is always true.
    net->call([&] { net->Deactivate(); });
    return true;
}

bool TFwUpSvr::IsIpChanged() {
    // Without an address source the list is empty.
    const QStringList list = addressSource_ ? addressSource_() : QStringList();
    bool changed = false;
    TFwUpNet* net = net_.get();
    net->call([&] { changed = net->IsIpChanged(list); });
    return changed;
}

QStringList TFwUpSvr::IpList() const {
    QStringList list;
    TFwUpNet* net = net_.get();
    net->call([&] { list = net->IpList(); });
    return list;
}

bool TFwUpSvr::IsPortFree(quint16 port) {
    {
        std::lock_guard<std::mutex> g(logMutex_);
        // Without a log pane no check is made and every port counts as free.
        if (!LogCtrl) return true;
    }
    const qint64 pid = GetUdpPortOwnerPid(port);
    // No owning process found: free.
    if (pid <= 0) return true;
    DoLog(FormatText(QStringLiteral("%s\r\nPort: %d\r\nProcess ID: %d\r\nPath: %s"),
                     {GetResString("resPortBeOccupied"), int(port), pid, GetProcessPath(pid)}),
          ltWarn, haUnknow, QString());
    return false;
}

bool TFwUpSvr::StartServer() {
    // The ports are checked for other owners only after the address list changed; otherwise only
    // Activate's bind errors report problems.
    if (IsIpChanged()) {
        for (quint16 port : {ports_.UpModeLocal, ports_.BootpServer, ports_.Tftp})
            if (!IsPortFree(port)) return false;
    }
    bool ok = false;
    QList<TFwUpBindError> errors;
    TFwUpNet* net = net_.get();
    // The errors are filled on the socket thread and reported here.
    net->call([&] { ok = net->Activate(errors); });
    if (!ok) reportBindErrors(errors);
    return ok;
}

void TFwUpSvr::reportBindErrors(const QList<TFwUpBindError>& errors) {
    for (const TFwUpBindError& e : errors) {
        QString text = QStringLiteral("UDP %1:%2: %3").arg(e.Ip).arg(e.Port).arg(
            QString::fromLocal8Bit(std::strerror(e.Errno)));
        if (e.Errno == EACCES && e.Port < 1024) {
            // The usual cause on this system: the ports of the upgrade are
            // privileged.
            text += QStringLiteral(
                        "\r\nPorts below 1024 need root or the capability to bind them:"
                        "\r\nsetcap cap_net_bind_service=+ep %1")
                        .arg(CurrentExecutablePath());
        }
        // The source names the address and port that failed.
        DoLog(text, ltWarn, haUnknow, QStringLiteral("%1:%2").arg(e.Ip).arg(e.Port));
    }
}

void TFwUpSvr::SetTftpTiming(int timeoutMs, int maxRetries) {
    TFwUpNet* net = net_.get();
    net->call([&] { net->SetTftpTiming(timeoutMs, maxRetries); });
}

// ---- log -------------------------------------------------------------------

TRichEditCtrl* TFwUpSvr::CreatLogCtrl(ILogPane* pane) {
    std::lock_guard<std::mutex> g(logMutex_);
    // Any pointer returned by an earlier call no longer points to a live pane.
    LogCtrl.reset();
    LogCtrl = std::make_unique<TRichEditCtrl>(pane, QString());
    LogCtrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    LogCtrl->MsgFontSize = 12;
    return LogCtrl.get();
}

void TFwUpSvr::DoLog(const QString& message, TeLineType kind, THexAscType tag, const QString& source) {
    std::lock_guard<std::mutex> g(logMutex_);
    if (!LogCtrl) return;
    // Line kinds after ltRxOther are logged without the hex tag.
    LogCtrl->AddLine(message, kind, source, kind > ltRxOther ? haUnknow : tag);
}

void TFwUpSvr::logReceived(const QByteArray& bytes, const TFwUpBinding& binding) {
    DoLog(BytesToHexStr(bytes, QStringLiteral(" ")), ltRxOk, haHex,
          FormatText(QStringLiteral("[BOOTP] %s:%d <- %s:%d"),
                     {binding.LocalIp, int(binding.LocalPort), binding.PeerIp, int(binding.PeerPort)}));
}

// ---- reports of the socket thread --------------------------------------------

void TFwUpSvr::toOwner(std::function<void()> fn) {
    // Queued, so fn runs later in this object's event loop even when called on its thread; it must
    // own what it uses.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void TFwUpSvr::OnBootpDatagram(const QByteArray& bytes, const TFwUpBinding& binding) {
    logReceived(bytes, binding);
    // Datagrams that are no BOOTP request are only logged.
    if (!IsBootpRequest(bytes)) return;
    const TBootpPacket packet = *TBootpPacket::fromBytes(bytes);
    // Packet and binding are copied into the lambda, as it runs after this call has returned.
    toOwner([this, packet, binding] { NotifyBootpPkt(packet, binding); });
}

void TFwUpSvr::OnTftpDatagram(const QByteArray& bytes, const TFwUpBinding& binding) {
    logReceived(bytes, binding);
}

void TFwUpSvr::OnReadRequest(quint64 id, const TFwUpPeer& peer, const QByteArray& fileName,
                             const TFwUpBinding&) {
    // The id links the answer to the read request waiting on the socket thread.
    toOwner([this, id, peer, fileName] {
        // The requested name is only shown: which data goes out, if any, is
        // the procedures' decision.
        DoLog(FormatText(QStringLiteral("%s:%d %s %s"), {peer.Ip, int(peer.Port), GetResString("resRequestFile"),
                                                         QString::fromLatin1(fileName)}),
              ltHint, haUnknow, QStringLiteral("TFTP"));
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        // An enabled procedure that grants sets both grant and stream.
        NotifyReadFile(peer, grant, stream);
        TFwUpNet* net = net_.get();
        if (grant && stream) {
            // From here on the socket thread reads it (and frees it, also when
            // the command never runs because the server goes away first).
            stream->moveToThread(nullptr);
            // std::function needs a copyable callable, so the move-only stream travels inside a
            // shared holder.
            auto holder = std::make_shared<std::unique_ptr<QIODevice>>(std::move(stream));
            // post only queues, so this thread never waits for the transfer to start.
            net->post([net, id, holder] { net->GrantRead(id, std::move(*holder)); });
        } else if (const QString why = ReadFileRefusal(peer); !why.isEmpty()) {
            // A client the upgrade did not grant to asks while its grant serves
            // another (or after it): tell it why, and warn.
            DoLog(FormatText(QStringLiteral("%s:%d read refused: %s"), {peer.Ip, int(peer.Port), why}), ltWarn,
                  haUnknow, QStringLiteral("TFTP"));
            // The refusal travels as Latin-1 text in the error packet.
            const QByteArray message = "Access violation: " + why.toLatin1();
            net->post([net, id, message] { net->RefuseRead(id, message); });
        } else {
            // The plain refusal leaves a hint in the log.
            net->post([net, id] { net->RefuseRead(id); });
        }
    });
}

void TFwUpSvr::OnTransferComplete(bool success, const TFwUpPeer& peer, const QString&) {
    toOwner([this, success, peer] {
        DoLog(FormatText(QStringLiteral("%s:%d %s %s"),
                         {peer.Ip, int(peer.Port), GetResString("resFwUp"),
                          GetResString(success ? "resSuccess" : "resFailure")}),
              ltHint, haUnknow, QStringLiteral("TFTP"));
        // Procedures hear of the end before the signal goes out.
        NotifyTftpTransferComplete(success, peer);
        emit transferFinished(success, peer.Ip, peer.Port);
    });
}

void TFwUpSvr::OnSent(const QByteArray& bytes, const QString& localIp, quint16 localPort, const QString& destIp,
                      quint16 destPort) {
    // Logged on the socket thread; logMutex_ keeps it from mixing with the owner's lines.
    DoLog(BytesToHexStr(bytes, QStringLiteral(" ")), ltTx, haHex,
          FormatText(QStringLiteral("%s:%d -> %s:%d"), {localIp, int(localPort), destIp, int(destPort)}));
}

void TFwUpSvr::OnStatus(const QString& source, const QString& text, bool warning) {
    // A warning is logged as ltWarn, anything else as a hint.
    DoLog(text, warning ? ltWarn : ltHint, haUnknow, source);
}

}  // namespace kvtio
