/*
 * Serves the simulated module over TCP, one client at a time. TcpTransport accepts connections and
 * wraps the client being served in a TcpClientLink, which feeds received bytes into its own
 * Session and writes that session's replies back on the socket. Other clients wait in the server's
 * pending queue until the current link emits finished, either because the peer disconnected or
 * because dropConnection was called. The link is then deleted and serveNext runs again from the
 * event loop. m_finished in each link keeps finished from being emitted more than once.
 */
#include "TcpTransport.h"

namespace kvtio::sim {

namespace {
// A request split over TCP segments normally arrives within milliseconds; a
// longer silence means the bytes so far will not become a frame.
constexpr int TcpGapMs = 100;
}  // namespace

TcpClientLink::TcpClientLink(SimCore& core, QTcpSocket* socket, int gapMs, QObject* parent)
    : QObject(parent), m_socket(socket), m_session(new Session(core, *this, this)), m_gapMs(gapMs) {
    // The link owns the socket from here on, so deleting the link also deletes the socket.
    m_socket->setParent(this);
    // LowDelayOption turns off Nagle's algorithm, so each short reply frame goes out at once
    // instead of waiting to be coalesced.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpClientLink::readPending);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // This guard keeps a disconnect that follows dropConnection from emitting finished a
        // second time.
        if (m_finished) return;
        m_finished = true;
        emit finished();
    });
}

void TcpClientLink::readPending() {
    // Once finished, incoming bytes are left unread because the link is about to be deleted.
    if (m_finished) return;
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty()) m_session->receive(bytes);
}

void TcpClientLink::writeBytes(const QByteArray& bytes) {
    // Replies are dropped once the socket has left ConnectedState, for example when the session
    // answers after the client hung up.
    if (m_socket->state() == QAbstractSocket::ConnectedState) m_socket->write(bytes);
}

bool TcpClientLink::dropConnection() {
    m_socket->abort();
    // finished is emitted here unless the disconnected handler has already done so.
    if (!m_finished) {
        m_finished = true;
        emit finished();
    }
    return true;
}

TcpTransport::TcpTransport(SimCore& core, QObject* parent) : QObject(parent), m_core(core) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // A connection that arrives while a client is being served stays in the pending queue.
        if (!m_current) serveNext();
    });
}

bool TcpTransport::listen(const QHostAddress& host, quint16 port, QString* error) {
    if (m_server.listen(host, port)) return true;
    if (error) *error = m_server.errorString();
    return false;
}

void TcpTransport::serveNext() {
    while (!m_current && m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (!socket) break;
        // A queued client that has already disconnected and left nothing to read is discarded. One
        // that sent data before hanging up is still served, so its requests get answers.
        if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
            socket->deleteLater();
            continue;
        }
        auto* link = new TcpClientLink(m_core, socket, TcpGapMs, this);
        m_current = link;
        m_core.trace(QStringLiteral("tcp"), QStringLiteral("client %1:%2 connected")
                                                .arg(socket->peerAddress().toString())
                                                .arg(socket->peerPort()));
        connect(link, &TcpClientLink::finished, this, [this, link] {
            m_core.trace(QStringLiteral("tcp"), QStringLiteral("client gone"));
            link->deleteLater();
            // m_current is cleared only if it still points at this link.
            if (m_current == link) m_current = nullptr;
            // Take the next client once this one is fully gone.
            QMetaObject::invokeMethod(
                this, [this] { serveNext(); }, Qt::QueuedConnection);
        });
        // Requests may have arrived while the client waited its turn.
        if (socket->bytesAvailable() > 0) link->readPending();
        // A client that hung up while queued is dropped through the event loop, after its buffered
        // bytes have gone to the session, so its finished signal reaches the handler connected
        // above.
        if (socket->state() != QAbstractSocket::ConnectedState)
            QMetaObject::invokeMethod(
                link, [link] { link->dropConnection(); }, Qt::QueuedConnection);
    }
}

}  // namespace kvtio::sim
