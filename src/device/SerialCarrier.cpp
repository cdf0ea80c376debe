#include "device/SerialCarrier.h"

namespace kvtio {

TSerialCarrier::TSerialCarrier(TCommCtrl* link) : link_(link) {
    link_->OnRcvModbus = [this](TCommCtrl*, const TrModbusRtuRcv& reply) {
        if (OnReply) {
            const auto handler = OnReply;
            handler(reply);
        }
    };
}

TSerialCarrier::~TSerialCarrier() { link_->OnRcvModbus = nullptr; }

}  // namespace kvtio
