// Replies: matching to the waiting request, decoding into shown values, the IO
// panel, the device-id scan, and the DO switch presses.
#include <QPointer>

#include "device/DeviceSession.h"
#include <algorithm>

namespace kvtio {

// The master matches each reply to the waiting request and ends it through requestFinished.
void TDeviceSession::ReceiveDataAndShow(const TrModbusRtuRcv& AData) {
    master_.handleReply(AData);
}

// A request has ended: its outcome is shown (values, warnings, switches) before
// anyone else hears of it.
void TDeviceSession::requestFinished(TModbusRequest* r) {
    // Requests without a TDataBind intent are ignored, and no signal is emitted for them.
    TDataBind* bound = r->intent<TDataBind>();
    if (!bound) return;
    TDataBind& req = *bound;
    switch (r->outcome()) {
        case TRequestOutcome::Answered:
            req.Status = osSuccess;
            if (req.Opera == TWrite) {
                if (req.Output > 0) setSwitch(req.Output, req.Request.CoilOn);
                if (req.DataType == TDtaType::TTCPPort &&
                    req.Request.Function == TModbusFunction::WriteMultipleRegisters)
                    setTcpPort(req.Request.Values.value(0));
                emit writeAcknowledged(req.StartAddr, r->funCode());
            } else {
                // n is the queue size plus one. With a total of 20 and 4 still queued, n is 5 and
                // (20-5+1)*100/20 gives 80. The clamp keeps reads beyond the total from going
                // below 0.
                const int total = map_ ? map_->readAllCount() : 0;
                if (total > 0) {
                    const int n = master_.size() + 1;
                    setProgress(progressVisible_, std::clamp((total - n + 1) * 100 / total, 0, 100));
                }
                emit readAnswered(req, r->value());
                decodeRead(req, r->value());
            }
            break;
        case TRequestOutcome::Exception: {
            req.Status = osFailure;
            warn(QStringLiteral("数据异常"));
            const uint8_t code = r->exceptionCode();
            // Code 2 becomes "MODBUS EXCEPTION 02 (…)", with the name upper-cased as well.
            warnLog()->AddHint(QStringLiteral("Modbus exception %1 (%2)")
                                   .arg(code, 2, 16, QLatin1Char('0'))
                                   .arg(ModbusExceptionName(code))
                                   .toUpper());
            if (req.Row) setRowValue(req.Row->name(), 0, QString());
            emit dataError(req.StartAddr);
            break;
        }
        case TRequestOutcome::Mismatch:
            // Not the module's answer to this request: nothing of it is shown.
            // The line is out of step; the master waits for it to fall quiet.
            req.Status = osFailure;
            warn(QStringLiteral("reply does not match the request: sent ") + HexWithBlanks(r->frame()).trimmed() +
                 QStringLiteral(", got ") + HexWithBlanks(r->reply().withoutCrc()).trimmed());
            // A switch write whose echo never came is put back as after a
            // time-out: whether the module switched is not known.
            if (req.Output > 0) setSwitch(req.Output, !req.Request.CoilOn);
            break;
        case TRequestOutcome::TimedOut:
            req.Status = osRequestTimedOut;
            warn(QStringLiteral("数据超时 ") + HexWithBlanks(r->frame()));
            // Only a switch write that got no echo puts its switch back to the
            // state the write wanted to leave; reads of the switches never do.
            if (req.Output > 0) setSwitch(req.Output, !req.Request.CoilOn);
            emit requestTimedOut(r->frame());
            break;
        case TRequestOutcome::Sent:
            // Once the probe with DevId 253 has been sent, the scan stops counting as running, and
            // a grace timer waits for its reply. The wait is three times the larger of the send
            // interval and its override, but at least 500; for example, 200 and 0 give 600.
            if (req.DevId == 253 && scanRunning_) {
                scanRunning_ = false;
                emit scanRunningChanged(false);
                scanGrace_.start(std::max(500, 3 * std::max(master_.sendInterval(), master_.sendIntervalOverride())));
            }
            break;
        case TRequestOutcome::Cancelled:
        case TRequestOutcome::LinkLost:
        case TRequestOutcome::Pending:
            req.Status = osFailure;
            break;
    }
    emit requestEnded(req, r->outcome());
}

void TDeviceSession::decodeRead(const TDataBind& req, const QByteArray& v) {
    // Each decoder returns an empty optional when it cannot decode, and showLabel then leaves the
    // header as it was. The MAC header is set in every case.
    const auto showLabel = [&](THeaderField field, const std::optional<QString>& text) {
        if (text) setHeader(field, *text);
    };
    switch (req.DataType) {
        case TDtaType::TRversion:
            showLabel(THeaderField::SoftwareVersion, decodeRversion(v, lang_));
            break;
        case TDtaType::TYversion:
            showLabel(THeaderField::HardwareVersion, decodeYversion(v, lang_));
            break;
        case TDtaType::Tbcd:
            showLabel(THeaderField::DateTime, decodeBcd(v));
            break;
        case TDtaType::TLabel3:
            showLabel(THeaderField::DeviceName, decodeLabel3(v, lang_));
            break;
        case TDtaType::TMACRead:
            setHeader(THeaderField::Mac, decodeMacRead(v));
            break;
        case TDtaType::Tlogic:
            if (const auto cmd = decodeLogic(v)) ShowLogicCmd(req.StartAddr, *cmd);
            break;
        case TDtaType::TPanelDI:
            updateDI(v);
            break;
        case TDtaType::TPanelDO:
            updateDO(v);
            break;
        case TDtaType::TPanelAI:
            updateAI(req.StartAddr, v);
            break;
        case TDtaType::TReport:
            emit reportReceived(req.StartAddr, v);
            break;
        case TDtaType::TReportDeltaAI:
            emit reportDeltaAIReceived(req.StartAddr, v);
            break;
        case TDtaType::Tstring:
        case TDtaType::Tdata:
        case TDtaType::Tip:
        case TDtaType::Tchoice:
        case TDtaType::TRFC2217:
        case TDtaType::TCalibration:
        case TDtaType::TTCPPort:
        case TDtaType::TMAC:
        case TDtaType::TID: {
            // A decoded TCP port is passed to the link even for a request with no row. Up to four
            // fields are then filled, each only where the decoder gave text, and the others keep
            // their values.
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
        // These types are decoded nowhere, so their replies change nothing shown.
        case TDtaType::Tswitch:
        case TDtaType::TAI:
        case TDtaType::TLabel4:
        case TDtaType::TLabel5:
        case TDtaType::TButtons:
            break;
    }
}

void TDeviceSession::ShowLogicCmd(uint16_t startAddr, const TrLogicCmd& cmd) {
    // The command is copied into the stored row only when one exists for this start address; the
    // signal is emitted either way.
    if (TrLogicCmd* row = FLogicDictionary.value(startAddr)) *row = cmd;
    emit logicCmdReceived(startAddr, cmd);
}

void TDeviceSession::updateDI(const QByteArray& v) {
    // At most 8 lamps are updated, each from its configured bit in value byte 0. A bit that
    // packedBit cannot read leaves its lamp unchanged.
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
        // Switches 1 to 8 read byte 0 and switches 9 to 16 read byte 1, each at its own configured
        // bit.
        if (const auto on = packedBit(v, k <= 8 ? 0 : 1, bits.SwitchBit[k - 1])) setSwitch(k, *on);
    }
}

void TDeviceSession::updateAI(uint16_t startAddr, const QByteArray& v) {
    // The profile splits the reply into keyed raw readings according to its start address, and
    // each goes to its meter.
    for (const auto& [key, raw] : map_->Profile->analogReadings(startAddr, v)) setMeter(key, raw);
}

void TDeviceSession::scanReply(const TrModbusRtuRcv& d) {
    // Only a function-3 reply with exactly 32 value bytes counts. Only the last entry is compared,
    // so a repeat is dropped only when it follows directly.
    if (d.FunCode != 3 || d.Value.size() != 32) return;
    if (!scanList_.isEmpty() && scanList_.last().DevId == d.DevId) return;
    const TScanRecord rec{d.DevId, decodeUtf8Text(d.Value)};
    scanList_.append(rec);
    setHeader(THeaderField::ScanCount, QString::number(scanList_.size()));
    emit scanDeviceAdded(rec.DevId, rec.DevName);
    // The reply from id 253 returns the link to Modbus mode. scanFinished is emitted only while
    // the grace timer started after its probe is still running.
    if (d.DevId == 253) {
        ctx_.LinkMode = lmModbus;
        if (scanGrace_.isActive()) {
            scanGrace_.stop();
            emit scanFinished();
        }
    }
}

bool TDeviceSession::readIo() {
    if (!map_) return false;
    ctx_.LinkMode = lmModbus;
    QList<const TDataBind*> blocks;
    for (const auto& [key, tpl] : map_->FDataDictionary)
        if (tpl->DataType == TDtaType::TPanelDI || tpl->DataType == TDtaType::TPanelDO ||
            tpl->DataType == TDtaType::TPanelAI)
            blocks.append(tpl.get());
    // A model without any DI, DO or AI panel block returns false without a warning, before the
    // link is checked.
    if (blocks.isEmpty()) return false;
    if (ctx_.UseUart ? !serialOpen() : !tcpActive()) {
        warn(ctx_.UseUart ? QStringLiteral("串口未打开") : QStringLiteral("设备未连接，请先搜索设备"));
        return false;
    }
    const auto id = uint8_t(ctx_.DevId);
    // Each block is queued for the current id without sending, and one tick then starts the queue.
    for (const TDataBind* tpl : blocks) queueRequest(MakeReadRequest(*tpl, id), false);
    master_.tick();
    return true;
}

void TDeviceSession::queueOutputWrite(const TDataBind& doTemplate, int tag, bool on) {
    // The coil address is the DO base plus tag minus one; Output keeps the tag so that the echo or
    // a time-out updates that switch.
    auto w = MakeWriteRequest(
        doTemplate, TRtuRequest::writeCoil(uint8_t(ctx_.DevId), uint16_t(map_->doBaseAddress() + tag - 1), on));
    w->Output = tag;
    queueRequest(std::move(w), true);
}

bool TDeviceSession::writeOutput(int tag, bool on) {
    const TDataBind* tpl = map_ ? map_->doTemplate() : nullptr;
    // A tag outside 1 to min(channels, 16), a disabled output or a missing template returns false
    // without a warning.
    if (!tpl || tag < 1 || tag > layout_.Channels || tag > 16 ||
        layout_.disabled(TIoKey::output(tag)))
        return false;
    return whenWritable([this, tpl, tag, on] { queueOutputWrite(*tpl, tag, on); });
}

bool TDeviceSession::pressSwitch(int tag) {
    // switchEnabled_ is indexed from 0, so tag 1 is entry 0, and a switch already held by a press
    // refuses a second one.
    if (!map_ || tag < 1 || tag > layout_.Channels || tag > 16 || !switchEnabled_[tag - 1]) return false;
    const TDataBind* tpl = map_->doTemplate();
    if (!tpl) return false;
    // The switch is held until the write is queued (at once, or once the
    // connection is up) or refused.
    setSwitchEnabled(tag, false);
    const bool ok = whenWritable([this, tpl, tag] {
        // switches_ is read when the lambda runs, so a press deferred by a connect writes the
        // opposite of the state shown at that time.
        queueOutputWrite(*tpl, tag, !switches_[tag - 1]);
        setSwitchEnabled(tag, true);
    });
    // With no connect pending, any inline write has already finished and the switch is freed here.
    // Otherwise the continuation frees it.
    if (!ok || connectsPending_ == 0) setSwitchEnabled(tag, true);
    return ok;
}

}  // namespace kvtio
