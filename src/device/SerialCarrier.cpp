/*
 * Binds a TCommCtrl to the carrier interface. The constructor forwards the link's Modbus replies
 * and traffic signal to OnReply and OnTraffic, copying each handler before the call, and the
 * destructor unhooks both.
 */
#include "device/SerialCarrier.h"

namespace kvtio {

TSerialCarrier::TSerialCarrier(TCommCtrl* link) : link_(link) {
    link_->OnRcvModbus = [this](TCommCtrl*, const TrModbusRtuRcv& reply) {
        if (OnReply) {
            const auto handler = OnReply;
            handler(reply);
        }
    };
    traffic_ = QObject::connect(link_, &TCommCtrl::traffic, link_, [this](const TTrafficEvent& e) {
        if (OnTraffic) {
            const auto handler = OnTraffic;
            handler(e);
        }
    });
}

TSerialCarrier::~TSerialCarrier() {
    link_->OnRcvModbus = nullptr;
    QObject::disconnect(traffic_);
}

}  // namespace kvtio
