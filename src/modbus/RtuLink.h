#pragma once
// Modbus RTU over a byte transport: the one carrier of the Modbus master for
// the serial line and the TCP connection alike. Requests go out with their
// CRC; received bytes are cut into replies by the RTU framer at the
// transport's pauses; every frame sent or received, and every piece of bytes
// that formed no reply, is logged (on the transport's log writer) and
// reported as traffic.

#include <QByteArray>
#include <QList>
#include <QObject>

#include "modbus/Carrier.h"
#include "modbus/RtuFramer.h"
#include "transport/ByteTransport.h"

class QTimer;

namespace kvtio {

class TRtuLink : public QObject, public INetworkCarrier {
    Q_OBJECT
public:
    // The link takes over the transport (it becomes its parent).
    TRtuLink(TByteTransport* transport, const TRtuLineRules& rules, QObject* parent = nullptr);
    ~TRtuLink() override;

    TByteTransport* transport() const { return transport_; }
    const TRtuFramer& framer() const { return framer_; }

    bool isOpen() const override { return transport_->isOpen(); }
    bool send(const QByteArray& toSendBuf) override;
    bool sendRaw(const QByteArray& bytes) override;
    TRichEditCtrl* log() const override { return transport_->log(); }
    quint32 baudRate() const override { return transport_->baudRate(); }
    void close() override { transport_->close(); }
    QString lastError() const override { return transport_->lastError(); }
    void discardInput() override;
    // Opens the transport; a TCP transport is pointed at host:port first.
    void connectTo(const QString& host, quint16 port) override;
    void disconnectFrom() override { transport_->close(); }
    bool isConnecting() const override { return transport_->isOpening(); }

signals:
    // A burst of received bytes ended (at a pause, or at the line's largest
    // burst) after everything in it was handed on; size counts its bytes.
    void burstEnded(qsizetype size);

private:
    void reset();
    void onBytes(const QByteArray& bytes);
    void onGap();
    void endBurst(bool atPause);
    void deliverFrames();
    void report(TTrafficEvent::Kind kind, const QByteArray& bytes);

    TByteTransport* transport_;
    TRtuFramer framer_;
    QTimer* gap_;
    QList<QByteArray> toDeliver_;  // cut replies not yet handed on, in order
};

}  // namespace kvtio
