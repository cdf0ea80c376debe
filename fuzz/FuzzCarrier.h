/*
 * Plays the engine's link: send appends each frame to sent, and send, sendRaw and isOpen report
 * the open flag, which close and disconnectFrom clear, the latter also calling OnDisconnected if
 * it is set. The log goes to an in-memory pane.
 */
#pragma once
// A link that records what the engine sends; the fuzz target plays the module.

#include <QByteArray>
#include <QList>

#include "modbus/Carrier.h"
#include "log/MemoryLogPane.h"
#include "log/RichEditCtrl.h"

namespace kvtio::fuzz {

class FuzzCarrier : public INetworkCarrier {
public:
    FuzzCarrier() : writer(&pane, QStringLiteral("COM3")) {}

    bool isOpen() const override { return open; }
    bool send(const QByteArray& toSendBuf) override {
        sent.append(toSendBuf);
        return open;
    }
    bool sendRaw(const QByteArray&) override { return open; }
    TRichEditCtrl* log() const override { return &writer; }
    quint32 baudRate() const override { return 9600; }
    void close() override { open = false; }
    void connectTo(const QString&, quint16) override {}
    void disconnectFrom() override {
        open = false;
        if (OnDisconnected) OnDisconnected();
    }

    MemoryLogPane pane;
    // Mutable because the const log() hands out a non-const pointer to it.
    mutable TRichEditCtrl writer;
    bool open = true;
    QList<QByteArray> sent;
};

}  // namespace kvtio::fuzz
