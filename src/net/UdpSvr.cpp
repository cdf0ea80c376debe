#include "net/UdpSvr.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include "i18n/ResStrings.h"
#include "platform/PortOwner.h"
#include "util/Globals.h"
#include "util/TextUtils.h"

namespace kvtio {

namespace {

// Room for the replies of a few hundred modules answering one broadcast at once
// (the system may grant less).
constexpr int kReceiveBufferBytes = 1 << 20;

// The interface that carries the local address ip, 0 when none does.
int interfaceIndexOf(const QHostAddress& ip) {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& itf : interfaces)
        for (const QNetworkAddressEntry& e : itf.addressEntries())
            if (e.ip() == ip) return itf.index();
    return 0;
}

// Sent bytes as they are shown in the log: ASCII as it is, "?" for the rest.
QString asciiText(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) s += uchar(c) < 0x80 ? QChar(uchar(c)) : QLatin1Char('?');
    return s;
}

QString ipv4Text(const QHostAddress& a) {
    bool ok = false;
    const quint32 v = a.toIPv4Address(&ok);
    return ok ? QHostAddress(v).toString() : a.toString();
}

}  // namespace

TUdpSvr::TUdpSvr(QObject* owner) : QObject(owner), FLocalIps([] { return GetLocalIpList(); }) {}

TUdpSvr::~TUdpSvr() {
    FLogCtrl.reset();
    closeSockets();
}

TRichEditCtrl* TUdpSvr::CreatLogCtrl(ILogPane* pane) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(pane, QString());
    FLogCtrl->HeadFilter = TsetHeadType{htLineType, htHexAscType, htWhois, htTime};
    FLogCtrl->MsgFontSize = 12;
    return FLogCtrl.get();
}

void TUdpSvr::SetLocalIpSource(LocalIpSource source) {
    FLocalIps = source ? std::move(source) : LocalIpSource([] { return GetLocalIpList(); });
}

void TUdpSvr::log(const QString& msg, TeLineType kind, const QString& whois, THexAscType hat) {
    if (!FLogCtrl) return;
    FLogCtrl->AddLine(msg, kind, whois, kind > ltRxOther ? haUnknow : hat);
}

bool TUdpSvr::F5Bindings(quint16 AiPort) {
    const QStringList ips = FLocalIps();
    bool unchanged = FBindings.size() == size_t(ips.size());
    for (size_t i = 0; unchanged && i < FBindings.size(); ++i)
        unchanged = FBindings[i]->IP == ips[qsizetype(i)] && FBindings[i]->Port == AiPort;
    if (unchanged && FActive) return true;
    if (ips.isEmpty()) return true;

    SetActive(false);
    FBindings.clear();

    if (FLogCtrl) {
        QString list;
        for (const QString& ip : ips) list += ip + QLatin1Char('\n');
        // Line breaks in log texts are plain '\n': the log pane shows a
        // carriage return as a stray glyph.
        log(FormatText(QStringLiteral("Local IP:\n%s\n"), {list}), ltHint, QString(), haUnknow);
        const qint64 pid = GetUdpPortOwnerPid(AiPort);
        if (pid > 0) {
            log(FormatText(QStringLiteral("%s\nPort: %d\nProcess ID: %d\nPath: %s"),
                           {GetResString("resPortIsOccupied"), int(AiPort), pid, GetProcessPath(pid)}),
                ltWarn, QString(), haUnknow);
            return false;
        }
    }

    for (const QString& ip : ips) {
        auto b = std::make_unique<TUdpBinding>();
        b->IP = ip;
        b->Port = AiPort;
        b->Index = int(FBindings.size());
        FBindings.push_back(std::move(b));
    }
    if (SetActive(true)) return true;
    FBindings.clear();
    return false;
}

bool TUdpSvr::SetActive(bool value) {
    if (value == FActive) return FActive;
    if (!value) {
        closeSockets();
        return FActive;
    }
    for (auto& bp : FBindings) {
        TUdpBinding* b = bp.get();
        const QHostAddress addr(b->IP);
        auto* s = new QUdpSocket(this);
        // No address sharing: a port another program holds makes the bind fail
        // instead of splitting the replies between the two.
        if (addr.protocol() != QAbstractSocket::IPv4Protocol || !s->bind(addr, b->Port, QUdpSocket::DontShareAddress)) {
            delete s;
            closeSockets();
            return false;
        }
        // Qt switches broadcasting on for every UDP socket it creates.
        s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
        b->Socket = s;
        b->Port = s->localPort();
        b->InterfaceIndex = interfaceIndexOf(addr);
        connect(s, &QUdpSocket::readyRead, this, [this, b] { readPending(b); });
        connect(s, &QUdpSocket::errorOccurred, this, [this, s] { DoOnUDPException(s->errorString()); });
    }
    FActive = true;
    return true;
}

void TUdpSvr::closeSockets() {
    ++FGeneration;
    for (auto& b : FBindings) {
        if (!b->Socket) continue;
        QUdpSocket* s = b->Socket;
        b->Socket = nullptr;
        s->disconnect(this);
        s->close();
        // Possibly inside this socket's own readyRead: delete it later.
        s->deleteLater();
    }
    FActive = false;
}

void TUdpSvr::SendBufTo(const QString& AIP, quint16 APort, const QByteArray& ABuffer, int AiBindingIndex) {
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount()) {
        sendOn(*FBindings[size_t(AiBindingIndex)], AIP, APort, ABuffer);
        return;
    }
    const quint64 gen = FGeneration;
    for (size_t i = 0; i < FBindings.size() && gen == FGeneration; ++i) sendOn(*FBindings[i], AIP, APort, ABuffer);
}

void TUdpSvr::SendStrTo(const QString& AIP, quint16 APort, const QString& AsStr, int AiBindingIndex) {
    QByteArray bytes;
    bytes.reserve(AsStr.size());
    for (const char32_t c : AsStr.toUcs4()) bytes += c < 0x80 ? char(c) : '?';
    SendBufTo(AIP, APort, bytes, AiBindingIndex);
}

void TUdpSvr::SearchDev(const QString& AsKey, quint16 AiPort) {
    F5Bindings(AiPort);
    SendStrTo(BroadcastAddr, AiPort, AsKey, -1);
}

void TUdpSvr::sendOn(TUdpBinding& binding, const QString& ip, quint16 port, const QByteArray& bytes) {
    if (!binding.Socket || !DisableUdpConnReset(binding.Handle())) return;
    const QHostAddress dest(ip);
    QNetworkDatagram dg(bytes, dest, port);
    // A limited broadcast follows no route: it must leave on the interface of
    // the binding that sends it, so that every local network hears the search.
    // (Linux already picks the interface of a bound source address; other
    // systems need to be told.)
    if (dest == QHostAddress(QHostAddress::Broadcast) && binding.InterfaceIndex > 0)
        dg.setInterfaceIndex(uint(binding.InterfaceIndex));
    const QString whois = FormatText(QStringLiteral("%s:%d -> %s:%d"), {binding.IP, int(binding.Port), ip, int(port)});
    // A refused send is reported by the socket's error event, not as sent.
    if (binding.Socket->writeDatagram(dg) < 0) return;
    log(asciiText(bytes), ltTx, whois, haAsc);
}

void TUdpSvr::readPending(TUdpBinding* binding) {
    const quint64 gen = FGeneration;
    QPointer<QUdpSocket> s = binding->Socket;
    // At most a batch per wake-up: datagrams left waiting wake the socket again
    // on the next turn of the event loop, after timers and user input had theirs.
    // Only this slot reads, so every wake-up finds a datagram to take (a
    // wake-up that reads nothing would leave the socket deaf).
    for (int handled = 0; handled < MaxDatagramsPerWakeup && s && s->hasPendingDatagrams(); ++handled) {
        const QNetworkDatagram dg = s->receiveDatagram();
        if (!dg.isValid()) continue;
        binding->PeerIP = ipv4Text(dg.senderAddress());
        binding->PeerPort = quint16(dg.senderPort() < 0 ? 0 : dg.senderPort());
        // Handlers get a copy: they may rebuild the bindings.
        TUdpBinding snapshot = *binding;
        DoUDPRead(dg.data(), snapshot);
        if (gen != FGeneration) return;
    }
}

void TUdpSvr::DoUDPRead(const QByteArray& data, TUdpBinding& binding) {
    const QString text = QString::fromUtf8(data);
    const QString whois =
        FormatText(QStringLiteral("%s:%d <- %s:%d"), {binding.IP, int(binding.Port), binding.PeerIP, int(binding.PeerPort)});
    log(text, text.startsWith(QLatin1String("ERR")) ? ltRxErr : ltRxOk, whois, haAsc);
    if (OnUDPRead) OnUDPRead(data, binding);
}

void TUdpSvr::DoOnUDPException(const QString& message) {
    log(message, ltWarn, objectName(), haUnknow);
    if (OnUDPException) OnUDPException(message);
}

}  // namespace kvtio
