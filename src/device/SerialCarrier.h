#pragma once
// The serial link as a carrier of the request queue.

#include "modbus/Carrier.h"
#include "modbus/CommCtrl.h"

namespace kvtio {

class TSerialCarrier : public IRequestCarrier {
public:
    // The link is not owned; its OnRcvModbus is bound to this carrier.
    explicit TSerialCarrier(TCommCtrl* link);
    ~TSerialCarrier() override;

    bool isOpen() const override { return link_->OpenStatus(); }
    bool send(const QByteArray& toSendBuf) override { return link_->SendUartParam(toSendBuf); }
    bool sendRaw(const QByteArray& bytes) override { return link_->SendBuf(bytes); }
    void discardInput() override { link_->discardInput(); }
    TRichEditCtrl* log() const override { return link_->LogCtrl(); }
    quint32 baudRate() const override { return link_->baudRate(); }
    void close() override { link_->Close(); }
    TCommCtrl* link() const { return link_; }

private:
    TCommCtrl* link_;
    QMetaObject::Connection traffic_;
};

}  // namespace kvtio
