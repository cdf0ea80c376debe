/*
 * Connects to a host and port as a byte transport, with the socket's own signals driving the rest.
 * A connection is logged with the peer address and reported as opened(), and disconnected passes
 * straight through as closed(). An error gives up the connection, logs a numeric code and reports
 * errorOccurred(), plus lost() when the socket was connected. open() only starts the attempt and
 * always answers true.
 */
#include "transport/TcpTransport.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

namespace kvtio {

// Listed socket errors map to fixed codes; any other gets 10000 plus its Qt value, so
// DatagramTooLargeError (6) gives 10006 and UnknownSocketError (-1) gives 9999.
int TTcpTransport::ErrorCode(int e) {
    switch (QAbstractSocket::SocketError(e)) {
        case QAbstractSocket::ConnectionRefusedError:
            return 10061;
        case QAbstractSocket::RemoteHostClosedError:
            return 10054;
        case QAbstractSocket::HostNotFoundError:
            return 11001;
        case QAbstractSocket::SocketAccessError:
            return 10013;
        case QAbstractSocket::SocketResourceError:
            return 10055;
        case QAbstractSocket::SocketTimeoutError:
            return 10060;
        case QAbstractSocket::NetworkError:
            return 10065;
        case QAbstractSocket::AddressInUseError:
            return 10048;
        case QAbstractSocket::SocketAddressNotAvailableError:
            return 10049;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return 10045;
        default:
            return 10000 + e;
    }
}

TTcpTransport::TTcpTransport(QObject* parent) : TByteTransport(parent), FSocket(new QTcpSocket(this)) {
    connect(FSocket, &QTcpSocket::connected, this, [this] {
        if (TRichEditCtrl* log = LogCtrl()) log->AddHint(QStringLiteral("已连接:%1").arg(peer()));
        emit opened();
    });
    connect(FSocket, &QTcpSocket::disconnected, this, &TTcpTransport::closed);
    connect(FSocket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onError(int(e)); });
    connect(FSocket, &QTcpSocket::readyRead, this, &TTcpTransport::onReadyRead);
}

TTcpTransport::~TTcpTransport() {
    // Signals are cut first so the abort below reports nothing to a transport that is going away.
    FSocket->disconnect(this);
    FSocket->abort();
}

void TTcpTransport::setPeer(const QString& host, quint16 port) {
    FHost = host;
    FPort = port;
}

bool TTcpTransport::open() {
    // A connection or attempt still under way is dropped before the new one starts.
    if (FSocket->state() != QAbstractSocket::UnconnectedState) FSocket->abort();
    FSocket->connectToHost(FHost, FPort);
    return true;
}

void TTcpTransport::close() {
    // An idle socket is left alone, so closing it again does nothing.
    if (FSocket->state() == QAbstractSocket::UnconnectedState) return;
    FSocket->abort();
}

bool TTcpTransport::isOpen() const {
    return FSocket->state() == QAbstractSocket::ConnectedState;
}

bool TTcpTransport::isOpening() const {
    const auto st = FSocket->state();
    return st == QAbstractSocket::HostLookupState || st == QAbstractSocket::ConnectingState;
}

QString TTcpTransport::peer() const {
    return FSocket->peerAddress().toString();
}

bool TTcpTransport::writeBytes(const QByteArray& bytes) {
    // A partial write counts as a refusal.
    return FSocket->write(bytes) == bytes.size();
}

QByteArray TTcpTransport::readPending() {
    if (FSocket->bytesAvailable() <= 0) return QByteArray();
    return FSocket->readAll();
}

// The socket, too, says nothing of bytes that arrive while a handler runs a
// nested event loop: everything buffered is handed on here.
void TTcpTransport::onReadyRead() {
    QPointer<TTcpTransport> self(this);
    while (self && FSocket->bytesAvailable() > 0) emit bytesArrived(FSocket->readAll());
}

// The connection is given up; the next open connects again.
void TTcpTransport::onError(int error) {
    QPointer<TTcpTransport> self(this);
    // Taken before the abort below, which leaves the socket unconnected.
    const bool wasOpen = isOpen();
    const int code = ErrorCode(error);
    const QString reason = FSocket->errorString();
    setLastError(reason);
    FSocket->abort();
    // A handler run during the abort may have deleted the transport; then nothing more is done.
    if (!self) return;
    if (TRichEditCtrl* log = LogCtrl()) log->AddWarn(QStringLiteral("错误:%1").arg(code));
    emit errorOccurred(reason);
    if (self && wasOpen) emit lost(reason);
}

}  // namespace kvtio
