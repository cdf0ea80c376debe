#include "ui/ConfigWrite.h"

#include <QPointer>

#include "device/DeviceSession.h"

namespace kvtio {

namespace {

// The register map's block the write belongs to; registers that are written
// but never read (the DO report enable of some models) get a block of the
// model's report kind.
TDataBind templateFor(const TDeviceSession& s, uint16_t addr, uint16_t len) {
    if (const TRegisterMap* map = s.registerMap())
        if (const TDataBind* tpl = map->FDataDictionary.value(addr)) return *tpl;
    TDataBind tpl;
    tpl.FunCodeR = 3;
    tpl.FunCodeW = 16;
    tpl.StartAddr = addr;
    tpl.Len = len;
    const int p = s.productType();
    tpl.DataType = (p == ptDeltaCell || p == ptDeltaRfC) ? TDtaType::TReportDeltaAI : TDtaType::TReport;
    return tpl;
}

}  // namespace

bool QueueConfigWrite(TDeviceSession* session, std::function<TEncoded(uint8_t devId)> make) {
    if (!session) return false;
    QPointer<TDeviceSession> guard(session);
    return session->whenWritable([guard, make = std::move(make)] {
        if (!guard) return;
        const TEncoded e = make(uint8_t(guard->curDevId()));
        if (e.Status == TEncodeStatus::Refused) {
            if (!e.Warning.isEmpty()) guard->warn(e.Warning);
            return;
        }
        if (!e.ok() || e.Frame.size() < 6) return;
        const auto addr = uint16_t((uint8_t(e.Frame[2]) << 8) | uint8_t(e.Frame[3]));
        const auto len = uint16_t((uint8_t(e.Frame[4]) << 8) | uint8_t(e.Frame[5]));
        guard->queueWrite(templateFor(*guard, addr, len), e.Frame);
    });
}

}  // namespace kvtio
