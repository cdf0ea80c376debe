/*
 * Carries bare Modbus RTU frames over a QTcpSocket: send appends a CRC16 and writeFrame writes the
 * bytes, logging each as sent. Incoming bytes go through the reply cutter into a queue that
 * deliverFrames empties in order, logging, signalling and decoding each frame for OnReply. A
 * single-shot gap timer, restarted on every read, drains what the cutter still holds after a
 * silence and logs bytes that formed no frame. Connect, disconnect and error events clear the
 * cutter and queue and are passed on to the log, the On… handlers and the signals, with a QPointer
 * check wherever a callback may destroy the link.
 */
#include "device/TcpLink.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "device/DataBind.h"
#include "log/RichEditCtrl.h"
#include "modbus/Crc.h"

namespace kvtio {

// Maps Qt's socket error to a Winsock-style number for the log; an enum value without an entry
// gives 10000 plus that value, so 22 gives 10022.
int TTcpLink::ErrorCode(int e) {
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

TTcpLink::TTcpLink(TRichEditCtrl* log, QObject* parent)
    : QObject(parent), socket_(new QTcpSocket(this)), gap_(new QTimer(this)), log_(log) {
    gap_->setSingleShot(true);
    gap_->setInterval(200);
    connect(gap_, &QTimer::timeout, this, &TTcpLink::onGap);
    connect(socket_, &QTcpSocket::connected, this, &TTcpLink::onConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &TTcpLink::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { onError(int(e)); });
    connect(socket_, &QTcpSocket::readyRead, this, &TTcpLink::onReadyRead);
    // Every traffic event is written to the log by its kind and then passed to OnTraffic; the
    // handler is copied before the call so that it may replace or clear OnTraffic while it runs.
    connect(this, &TTcpLink::traffic, this, [this](const TTrafficEvent& e) {
        if (log_) {
            switch (e.kind) {
                case TTrafficEvent::Sent: log_->AddTx(HexWithBlanks(e.bytes)); break;
                case TTrafficEvent::Received: log_->AddRxOk(HexWithBlanks(e.bytes)); break;
                case TTrafficEvent::Other: log_->AddRxOther(HexWithBlanks(e.bytes)); break;
            }
        }
        if (OnTraffic) {
            const auto handler = OnTraffic;
            handler(e);
        }
    });
}

TTcpLink::~TTcpLink() {
    // The socket's signals are detached first, so that abort cannot call back into onDisconnected
    // or onError of a link being destroyed.
    socket_->disconnect(this);
    socket_->abort();
}

void TTcpLink::setGapMs(int ms) {
    gap_->setInterval(ms);
}

bool TTcpLink::isOpen() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

bool TTcpLink::isConnecting() const {
    const auto st = socket_->state();
    return st == QAbstractSocket::HostLookupState || st == QAbstractSocket::ConnectingState;
}

QString TTcpLink::peer() const {
    return socket_->peerAddress().toString();
}

void TTcpLink::connectTo(const QString& host, quint16 port) {
    // A socket still connected or connecting is dropped, and leftover bytes and queued frames are
    // cleared, so nothing of the previous connection is taken for a reply on the new one.
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
    cutter_.clear();
    toDeliver_.clear();
    socket_->connectToHost(host, port);
}

void TTcpLink::disconnectFrom() {
    if (socket_->state() == QAbstractSocket::UnconnectedState) return;
    // Anything unsent is of no use to a module we leave.
    socket_->abort();
}

bool TTcpLink::writeFrame(const QByteArray& bytes) {
    // An empty frame, a closed link or a write that buffers fewer bytes than given all count as
    // failure and log a warning; no Sent event is emitted then.
    if (bytes.isEmpty() || !isOpen() || socket_->write(bytes) != bytes.size()) {
        if (log_) log_->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    emit traffic({TTrafficEvent::Sent, bytes});
    return true;
}

bool TTcpLink::send(const QByteArray& toSendBuf) {
    return writeFrame(AppendCrc16(toSendBuf));
}

bool TTcpLink::sendRaw(const QByteArray& bytes) {
    return writeFrame(bytes);
}

void TTcpLink::discardInput() {
    // Queued frames, the cutter's partial bytes and unread socket data are gathered into one block
    // logged as Other, so discarded input still shows in the log.
    QByteArray dropped;
    for (const QByteArray& f : toDeliver_) dropped += f;
    toDeliver_.clear();
    dropped += cutter_.flush();
    cutter_.clear();
    if (socket_->bytesAvailable() > 0) dropped += socket_->readAll();
    if (!dropped.isEmpty()) emit traffic({TTrafficEvent::Other, dropped});
}

QString TTcpLink::lastError() const {
    return lastError_;
}

void TTcpLink::onConnected() {
    if (log_) log_->AddHint(QStringLiteral("已连接:%1").arg(peer()));
    emit connected(peer());
}

void TTcpLink::onDisconnected() {
    gap_->stop();
    cutter_.clear();
    toDeliver_.clear();
    // OnDisconnected may destroy the link; the disconnected signal is emitted only if it is still
    // alive.
    QPointer<TTcpLink> self(this);
    if (OnDisconnected) {
        const auto handler = OnDisconnected;
        handler();
    }
    if (self) emit disconnected();
}

void TTcpLink::onError(int error) {
    // The connection is given up; the next action connects again.
    QPointer<TTcpLink> self(this);
    // The number and the socket's text are taken before abort; abort can emit disconnected and run
    // OnDisconnected, which may delete the link, hence the check after it.
    const int code = ErrorCode(error);
    lastError_ = socket_->errorString();
    socket_->abort();
    if (!self) return;
    if (log_) log_->AddWarn(QStringLiteral("错误:%1").arg(code));
    emit errorOccurred(code);
}

void TTcpLink::onReadyRead() {
    const QByteArray data = socket_->readAll();
    if (data.isEmpty()) return;
    // Restarted on each arrival, so the gap counts from the last byte received.
    gap_->start();
    toDeliver_.append(cutter_.feed(data));
    deliverFrames();
}

// Frames go on in arrival order, each logged once as received. The reply
// handler may run a nested event loop in which more bytes arrive: the nested
// read appends to the same list, so nothing overtakes an earlier frame.
void TTcpLink::deliverFrames() {
    QPointer<TTcpLink> self(this);
    while (self && !toDeliver_.isEmpty()) {
        const QByteArray frame = toDeliver_.takeFirst();
        emit traffic({TTrafficEvent::Received, frame});
        if (!self) return;
        emit frameReceived(frame);
        if (!self) return;
        auto rcv = DecodeRtuFrame(frame, false);
        // Tells the reply handler whether more frames of the same read wait behind this one.
        if (rcv) rcv->MoreInBurst = !toDeliver_.isEmpty();
        if (rcv && OnReply) {
            const auto handler = OnReply;
            handler(*rcv);
        }
    }
}

// After a silence, bytes that never became a reply are given up and logged, so
// that nothing received vanishes without a trace and a false start cannot hold
// back the next reply.
void TTcpLink::onGap() {
    QPointer<TTcpLink> self(this);
    // Frames the cutter can still complete are queued and delivered first; the bytes it gave up
    // are logged afterward as Other.
    toDeliver_.append(cutter_.drain());
    const QByteArray garbage = cutter_.takeDropped();
    deliverFrames();
    if (!self) return;
    if (!garbage.isEmpty()) emit traffic({TTrafficEvent::Other, garbage});
}

}  // namespace kvtio
