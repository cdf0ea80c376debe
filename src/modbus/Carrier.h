#pragma once
// What the Modbus master needs of a link to the module: the serial link and
// the TCP connection both offer it, and tests put a fake in their place.

#include <QByteArray>
#include <QString>
#include <functional>

#include "modbus/ModbusRtu.h"

namespace kvtio {

class TRichEditCtrl;

// One piece of traffic on a link: a frame sent, a frame received (valid CRC),
// or received bytes that formed no frame. The log writers, the raw-send tool
// and the command line all follow these.
struct TTrafficEvent {
    enum Kind { Sent, Received, Other };
    Kind kind = Sent;
    QByteArray bytes;
};

class IRequestCarrier {
public:
    virtual ~IRequestCarrier() = default;
    virtual bool isOpen() const = 0;
    // Appends the CRC to the request frame, sends it and logs it as a sent line.
    virtual bool send(const QByteArray& toSendBuf) = 0;
    // Sends bytes as they are (the raw-send tool) and logs them as sent.
    virtual bool sendRaw(const QByteArray& bytes) = 0;
    // The log writer that receives this link's traffic and warnings.
    virtual TRichEditCtrl* log() const = 0;
    // Line speed, for the send timer's pacing; links without one report 0.
    virtual quint32 baudRate() const { return 0; }
    // Closes the link (the serial port when the network mode takes over).
    virtual void close() {}
    // Why the link last failed or went away, in the system's words.
    virtual QString lastError() const { return QString(); }
    // Drops whatever has been received and not yet handed on (bytes of a late
    // reply), before a request goes out.
    virtual void discardInput() {}

    // Every valid Modbus reply that arrives on the link.
    std::function<void(const TrModbusRtuRcv&)> OnReply;
    // Every piece of traffic, as it happens.
    std::function<void(const TTrafficEvent&)> OnTraffic;
};

class INetworkCarrier : public IRequestCarrier {
public:
    // Starts connecting; the outcome arrives later (isOpen, OnDisconnected).
    virtual void connectTo(const QString& host, quint16 port) = 0;
    virtual void disconnectFrom() = 0;
    // A connection attempt is still under way (false once it has failed).
    virtual bool isConnecting() const { return true; }

    // The connection was lost or closed.
    std::function<void()> OnDisconnected;
};

}  // namespace kvtio
