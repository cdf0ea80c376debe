#pragma once
// A link that records what the engine sends and lets a test play the module.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "modbus/Carrier.h"
#include "log/MemoryLogPane.h"
#include "log/RichEditCtrl.h"
#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"

namespace kvtio::test {

class FakeCarrier : public INetworkCarrier {
public:
    explicit FakeCarrier(const QString& whois = QString()) : writer(&pane, whois) {}

    bool isOpen() const override { return open; }
    bool send(const QByteArray& toSendBuf) override {
        sent.append(toSendBuf);
        return open;
    }
    bool sendRaw(const QByteArray& bytes) override {
        raw.append(QString::fromLatin1(bytes.toHex().toUpper()));
        return open;
    }
    TRichEditCtrl* log() const override { return &writer; }
    quint32 baudRate() const override { return baud; }
    void close() override { open = false; }
    void connectTo(const QString& host, quint16 port) override {
        connects.append(host + QLatin1Char(':') + QString::number(port));
        if (connectSucceeds) open = true;
    }
    void disconnectFrom() override {
        open = false;
        if (OnDisconnected) OnDisconnected();
    }

    // The module answers: value holds the data of a read reply, the exception
    // code of an exception reply, or the echoed address and value of a write
    // (four bytes, or three with the address high byte left out as zero).
    void reply(uint8_t funCode, const QByteArray& value, uint8_t devId = 1) {
        QByteArray f;
        f.append(char(devId));
        f.append(char(funCode));
        if (funCode & 0x80)
            f.append(value.left(1));
        else if (funCode >= 1 && funCode <= 4)
            f.append(char(value.size())).append(value);
        else if (value.size() == 3)
            f.append('\0').append(value);
        else
            f.append(value);
        frame(AppendCrc16(f));
    }
    // A whole frame (CRC included) arrives.
    void frame(const QByteArray& bytes) {
        if (OnTraffic) OnTraffic({TTrafficEvent::Received, bytes});
        const auto r = DecodeRtuFrame(bytes, true);
        if (r && OnReply) OnReply(*r);
    }

    MemoryLogPane pane;
    mutable TRichEditCtrl writer;
    bool open = true;
    bool connectSucceeds = false;
    quint32 baud = 9600;
    QList<QByteArray> sent;
    QStringList raw;
    QStringList connects;
};

// The warning texts a log pane holds (the line after each "[Warn]" head).
inline QStringList WarningsIn(const MemoryLogPane& pane) {
    QStringList w;
    const auto lines = pane.entries();
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i - 1].text.contains(QLatin1String("[Warn]"))) w << lines[i].text;
    return w;
}

}  // namespace kvtio::test
