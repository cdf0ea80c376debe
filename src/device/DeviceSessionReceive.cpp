// Replies: matching to the waiting request, decoding into shown values, the IO
// panel, the device-id scan, and the DO switch presses.
#include <QPointer>

#include "device/DeviceSession.h"
#include "util/Delay.h"

namespace kvtio {

bool ReplyFitsRequest(const TDataBind& req, const TrModbusRtuRcv& reply) {
    if (req.Opera == TWrite) {
        // A write ends with its echo: the function code and the echoed address
        // and value (or count) bytes.
        if (reply.FunCode != req.FunCodeW) return false;
        if (req.ToSendBuf.size() < 6) return true;
        return reply.Value == req.ToSendBuf.mid(3, 3);
    }
    if (reply.FunCode != req.FunCodeR) return false;
    switch (req.FunCodeR) {
        case 1:
        case 2: return reply.Value.size() == (req.Len + 7) / 8;
        case 3:
        case 4: return reply.Value.size() == 2 * req.Len;
        default: return true;
    }
}

void TDeviceSession::ReceiveDataAndShow(const TrModbusRtuRcv& AData) {
    if (LinkMode == lmScan) {
        scanReply(AData);
        return;
    }
    if (FQueue.empty()) return;
    TDataBind* head = FQueue.front().get();
    timeouts_ = 0;
    if (head->Status != osWaitResult) return;

    if (AData.FunCode != head->FunCodeR && AData.FunCode != head->FunCodeW) {
        // An exception reply or a stray frame: the request is given up.
        auto req = takeHead();
        warn(QStringLiteral("数据异常"));
        if (req->Row) setRowValue(req->Row->name(), 0, QString());
        emit dataError(req->StartAddr);
        noteDrained();
        return;
    }

    if (!ReplyFitsRequest(*head, AData)) {
        // A late reply to an earlier request (or an echo of another write):
        // the waiting request keeps waiting for its own.
        return;
    }

    if (head->Opera == TWrite) {
        auto req = takeHead();
        req->Status = osSuccess;
        const QByteArray& f = req->ToSendBuf;
        if (req->FunCodeW == 5 && f.size() >= 5) setSwitch(uint8_t(f[3]) + 1, f[4] != 0);
        if (req->DataType == TDtaType::TTCPPort && f.size() >= 9)
            setTcpPort(quint16(uint8_t(f[7]) << 8 | uint8_t(f[8])));
        emit writeAcknowledged(req->StartAddr, AData.FunCode);
        TimerSendTimer();
        return;
    }

    const int total = ProgressTotal(productType());
    if (total > 0) {
        const int n = int(FQueue.size());
        setProgress(progressVisible_, std::clamp((total - n + 1) * 100 / total, 0, 100));
    }
    auto req = takeHead();
    decodeRead(*req, AData.Value);
    req.reset();
    QPointer<TDeviceSession> self(this);
    Delay(DelaySendMs);
    if (!self) return;
    TimerSendTimer();
}

void TDeviceSession::decodeRead(const TDataBind& req, const QByteArray& v) {
    const auto showLabel = [&](const char* name, const std::optional<QString>& text) {
        if (text) setLabel(QString::fromLatin1(name), *text);
    };
    switch (req.DataType) {
        case TDtaType::TRversion: showLabel("cxLabel1", decodeRversion(v, lang_)); break;
        case TDtaType::TYversion: showLabel("cxLabel6", decodeYversion(v, lang_)); break;
        case TDtaType::Tbcd: showLabel("cxLabelDateTime", decodeBcd(v)); break;
        case TDtaType::TLabel3: showLabel("cxLabel3", decodeLabel3(v, lang_)); break;
        case TDtaType::TMACRead: setLabel(QStringLiteral("cxLabel24"), decodeMacRead(v)); break;
        case TDtaType::Tlogic:
            if (const auto cmd = decodeLogic(v)) ShowLogicCmd(req.StartAddr, *cmd);
            break;
        case TDtaType::TPanelDI: updateDI(v); break;
        case TDtaType::TPanelDO: updateDO(v); break;
        case TDtaType::TPanelAI: updateAI(req.StartAddr, v); break;
        case TDtaType::TReport: emit reportReceived(req.StartAddr, v); break;
        case TDtaType::TReportDeltaAI: emit reportDeltaAIReceived(req.StartAddr, v); break;
        case TDtaType::Tstring:
        case TDtaType::Tdata:
        case TDtaType::Tip:
        case TDtaType::Tchoice:
        case TDtaType::TRFC2217:
        case TDtaType::TCalibration:
        case TDtaType::TTCPPort:
        case TDtaType::TMAC:
        case TDtaType::TID: {
            if (req.DataType == TDtaType::TTCPPort)
                if (const auto port = decodeTcpPort(v)) setTcpPort(*port);
            if (!req.Row) break;
            const auto texts = decodeRowValue(req.DataType, v);
            if (!texts) break;
            const QString row = req.Row->name();
            for (int e = 0; e < 4; ++e)
                if ((*texts)[e]) setRowValue(row, e, *(*texts)[e]);
            break;
        }
        case TDtaType::Tswitch:
        case TDtaType::TAI:
        case TDtaType::TLabel4:
        case TDtaType::TLabel5:
        case TDtaType::TButtons: break;
    }
}

void TDeviceSession::ShowLogicCmd(uint16_t startAddr, const TrLogicCmd& cmd) {
    if (TrLogicCmd* row = FLogicDictionary.value(startAddr)) *row = cmd;
    emit logicCmdReceived(startAddr, cmd);
}

void TDeviceSession::updateDI(const QByteArray& v) {
    const int n = std::min(layout_.Channels, 8);
    const TIoBits& bits = map_->IoBits;
    for (int k = 1; k <= n; ++k)
        if (const auto on = packedBit(v, 0, bits.LampBit[k - 1])) setLamp(k, *on);
}

void TDeviceSession::updateDO(const QByteArray& v) {
    // Only switches 1 to n are touched, and only those not held by a press:
    // a reply never counts as a press.
    const int n = std::min(layout_.Channels, 16);
    const TIoBits& bits = map_->IoBits;
    for (int k = 1; k <= n; ++k) {
        if (!switchEnabled_[k - 1]) continue;
        if (const auto on = packedBit(v, k <= 8 ? 0 : 1, bits.SwitchBit[k - 1])) setSwitch(k, *on);
    }
}

void TDeviceSession::updateAI(uint16_t startAddr, const QByteArray& v) {
    for (const auto& [element, raw] : RouteAnalog(productType(), startAddr, v)) setMeter(element, raw);
}

void TDeviceSession::scanReply(const TrModbusRtuRcv& d) {
    if (d.FunCode != 3 || d.Value.size() != 32) return;
    if (!scanList_.isEmpty() && scanList_.last().DevId == d.DevId) return;
    const TScanRecord rec{d.DevId, decodeUtf8Text(d.Value)};
    scanList_.append(rec);
    setLabel(QStringLiteral("cxLabel7"), QString::number(scanList_.size()));
    emit scanDeviceAdded(rec.DevId, rec.DevName);
    if (d.DevId == 253) LinkMode = lmModbus;
}

bool TDeviceSession::pressSwitch(int tag) {
    if (!map_ || tag < 1 || tag > layout_.Channels || tag > 16 || !switchEnabled_[tag - 1]) return false;
    const TDataBind* tpl = map_->doTemplate();
    if (!tpl) return false;
    QPointer<TDeviceSession> self(this);
    setSwitchEnabled(tag, false);
    const bool ok = WritePrecondition();
    if (!self) return false;
    if (ok) {
        const bool on = switches_[tag - 1];
        const auto addr = uint16_t(map_->doBaseAddress() + tag - 1);
        queueWrite(*tpl, WriteCoilFrame(uint8_t(CurDevId), addr, !on));
        if (!self) return false;
    }
    setSwitchEnabled(tag, true);
    return ok;
}

}  // namespace kvtio
