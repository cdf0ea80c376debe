#include "modbus/RtuLink.h"

#include <QPointer>
#include <QTimer>

#include "modbus/Crc.h"
#include "transport/TcpTransport.h"

namespace kvtio {

TRtuLink::TRtuLink(TByteTransport* transport, const TRtuLineRules& rules, QObject* parent)
    : QObject(parent), transport_(transport), framer_(rules), gap_(new QTimer(this)) {
    transport_->setParent(this);
    gap_->setSingleShot(true);
    gap_->setTimerType(Qt::PreciseTimer);
    connect(gap_, &QTimer::timeout, this, &TRtuLink::onGap);
    connect(transport_, &TByteTransport::bytesArrived, this, &TRtuLink::onBytes);
    connect(transport_, &TByteTransport::opened, this, &TRtuLink::reset);
    connect(transport_, &TByteTransport::closed, this, [this] {
        reset();
        if (OnDisconnected) {
            const auto handler = OnDisconnected;  // the handler may replace itself
            handler();
        }
    });
}

TRtuLink::~TRtuLink() {
    // Handlers must not run for a link that is going away.
    disconnect(transport_, nullptr, this, nullptr);
}

void TRtuLink::reset() {
    gap_->stop();
    framer_.clear();
    toDeliver_.clear();
}

void TRtuLink::connectTo(const QString& host, quint16 port) {
    if (auto* tcp = qobject_cast<TTcpTransport*>(transport_)) tcp->setPeer(host, port);
    transport_->open();
}

// ---- sending ----

bool TRtuLink::send(const QByteArray& toSendBuf) {
    // An empty request is refused like any empty write, not sent as a bare CRC.
    return sendRaw(toSendBuf.isEmpty() ? toSendBuf : AppendCrc16(toSendBuf));
}

bool TRtuLink::sendRaw(const QByteArray& bytes) {
    if (!transport_->write(bytes)) return false;
    report(TTrafficEvent::Sent, bytes);
    return true;
}

void TRtuLink::report(TTrafficEvent::Kind kind, const QByteArray& bytes) {
    if (!OnTraffic) return;
    const auto handler = OnTraffic;
    handler({kind, bytes});
}

void TRtuLink::discardInput() {
    if (!transport_->isOpen()) return;
    QByteArray dropped;
    for (const QByteArray& f : toDeliver_) dropped += f;
    toDeliver_.clear();
    dropped += framer_.discard(transport_->readPending());
    if (dropped.isEmpty()) return;
    transport_->logTraffic(ltRxOther, dropped);
    report(TTrafficEvent::Other, dropped);
}

// ---- receiving ----

void TRtuLink::onBytes(const QByteArray& bytes) {
    QPointer<TRtuLink> self(this);
    gap_->start(transport_->gapMs());
    toDeliver_.append(framer_.feed(bytes));
    deliverFrames();
    // A line that never pauses (noise) must not grow the burst without end;
    // a reply still coming in stays in the framer.
    if (self && framer_.burstFull()) endBurst(false);
}

void TRtuLink::onGap() {
    // Bytes that came in unannounced are the newest: the pause starts after them.
    const QByteArray late = transport_->readPending();
    if (!late.isEmpty()) {
        onBytes(late);
        return;
    }
    if (framer_.busy()) endBurst(true);
}

// At the end of a burst a false start that never completed is looked at once
// more (replies hidden behind line noise are still delivered), and the bytes
// that belong to no reply are logged as one "other" line, so that nothing
// received vanishes without a trace.
void TRtuLink::endBurst(bool atPause) {
    QPointer<TRtuLink> self(this);
    const TRtuFramer::TBurstEnd end = framer_.endBurst(atPause);
    toDeliver_.append(end.frames);
    deliverFrames();
    if (!self) return;
    if (!end.noise.isEmpty()) {
        transport_->logTraffic(ltRxOther, end.noise);
        report(TTrafficEvent::Other, end.noise);
        if (!self) return;
    }
    emit burstEnded(end.size);
}

// Replies are handed on in arrival order, each logged once as received. A
// handler may run a nested event loop (the pause after a reply) in which
// further bytes arrive; the nested call carries on with the same queue, so
// nothing overtakes an earlier reply.
void TRtuLink::deliverFrames() {
    QPointer<TRtuLink> self(this);
    while (self && !toDeliver_.isEmpty()) {
        const QByteArray frame = toDeliver_.takeFirst();
        transport_->logTraffic(ltRxOk, frame);
        report(TTrafficEvent::Received, frame);
        if (!self) return;
        std::optional<TrModbusRtuRcv> rcv = DecodeRtuFrame(frame, framer_.rules().fillLen);
        if (rcv) rcv->MoreInBurst = !toDeliver_.isEmpty();
        if (rcv && OnReply) {
            const auto handler = OnReply;  // the handler may replace itself
            handler(*rcv);
        }
    }
}

}  // namespace kvtio
