/*
 * Answers the UDP device search. Every datagram is traced, but only one whose payload equals the
 * search word exactly, sent from a usable IPv4 address with a nonzero port, gets a reply. The
 * reply lists the IP the search came in on (or the fixed override), the device's MAC in upper-case
 * hex, its name and its id, separated by commas. Fields that need it are quoted. The answer goes
 * back as a unicast datagram to the sender's address and port.
 */
#include "UdpSearchResponder.h"

#include <QNetworkInterface>

namespace kvtio::sim {

namespace {

// A field with a comma or a quote goes in quotes, quotes doubled.
QString field(const QString& s) {
    // Example: ab,c becomes "ab,c", and a"b becomes "a""b". Text with neither a comma nor a quote
    // is returned unchanged.
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"'))) return s;
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

bool usableIPv4(const QHostAddress& a) {
    bool ok = false;
    const quint32 v = a.toIPv4Address(&ok);
    return ok && v != 0 && v != 0xFFFFFFFFu;
}

}  // namespace

UdpSearchResponder::UdpSearchResponder(SimCore& core, const QByteArray& searchWord, const QString& ipOverride,
                                       QObject* parent)
    : QObject(parent), m_core(core), m_word(searchWord), m_ipOverride(ipOverride) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &UdpSearchResponder::onReadyRead);
}

bool UdpSearchResponder::bind(const QHostAddress& addr, quint16 port, QString* error) {
    // ShareAddress with ReuseAddressHint lets other sockets bind the same search port alongside
    // this one.
    if (m_socket.bind(addr, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) return true;
    if (error) *error = m_socket.errorString();
    return false;
}

QByteArray UdpSearchResponder::replyText(const QString& localIp) const {
    SimDevice& dev = m_core.device();
    const QString text = QStringLiteral("%1,%2,%3,%4")
                             .arg(field(localIp), QString::fromLatin1(dev.mac().toHex().toUpper()),
                                  field(dev.name()), QString::number(dev.id()));
    return text.toUtf8();
}

QString UdpSearchResponder::localIpFor(const QNetworkDatagram& dg) const {
    if (!m_ipOverride.isEmpty()) return m_ipOverride;
    const QHostAddress dest(dg.destinationAddress().toIPv4Address());
    if (dg.interfaceIndex() > 0) {
        const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(int(dg.interfaceIndex()));
        QHostAddress first;
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            if (e.ip() == dest) return dest.toString();
            if (first.isNull()) first = e.ip();
        }
        if (!first.isNull()) return first.toString();
    }
    if (usableIPv4(dest)) return dest.toString();
    if (usableIPv4(m_socket.localAddress())) return m_socket.localAddress().toString();
    return QStringLiteral("0.0.0.0");
}

void UdpSearchResponder::onReadyRead() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram dg = m_socket.receiveDatagram();
        if (!dg.isValid()) continue;
        m_core.trace(QStringLiteral("udp"),
                     QStringLiteral("rx from %1:%2").arg(dg.senderAddress().toString()).arg(dg.senderPort()),
                     dg.data());
        // The match is byte for byte, so a trailing newline or a different letter case is not a
        // search.
        if (dg.data() != m_word) continue;
        if (!usableIPv4(dg.senderAddress()) || dg.senderPort() == 0) continue;  // nowhere to answer
        const QByteArray reply = replyText(localIpFor(dg));
        m_core.trace(QStringLiteral("udp"), QStringLiteral("tx %1").arg(QString::fromUtf8(reply)));
        // The sender address is reduced to plain IPv4 before replying, matching the usableIPv4
        // check above.
        m_socket.writeDatagram(reply, QHostAddress(dg.senderAddress().toIPv4Address()), dg.senderPort());
    }
}

}  // namespace kvtio::sim
