#pragma once
// A link that records what the engine sends and lets a test play the module.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "device/Carrier.h"
#include "log/MemoryLogPane.h"
#include "log/RichEditCtrl.h"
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
    bool sendRawHex(const QString& hexDigits) override {
        raw.append(hexDigits);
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

    // The module answers.
    void reply(uint8_t funCode, const QByteArray& value, uint8_t devId = 1) {
        TrModbusRtuRcv r;
        r.DevId = devId;
        r.FunCode = funCode;
        r.Len = uint8_t(value.size());
        r.Value = value;
        if (OnReply) OnReply(r);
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
