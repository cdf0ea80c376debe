/*
 * Turns register-map templates into request objects for the Modbus master. copyTemplate copies a
 * block's description and resets its execution state. MakeReadRequest and MakeWriteRequest then
 * add the operation, the device id and the frame, and SubmitRequest hands the object to the master
 * as the request's intent. It also names data kinds and formats bytes as hex.
 */
#include "device/DataBind.h"

#include "modbus/ModbusMaster.h"
#include "util/TextUtils.h"

namespace kvtio {

QString DtaTypeName(TDtaType t) {
    // Indexed by the enum's numeric value, so the entries must follow the enum's order; a value
    // out of range gives an empty string.
    static const char* const names[TDtaTypeCount] = {
        "Tstring",        "Tdata",    "Tip",      "Tswitch",  "TRversion",    "TYversion", "Tbcd",
        "Tchoice",        "Tlogic",   "TRFC2217", "TAI",      "TPanelDI",     "TPanelDO",  "TPanelAI",
        "TLabel3",        "TLabel4",  "TLabel5",  "TButtons", "TCalibration", "TTCPPort",  "TReport",
        "TReportDeltaAI", "TMACRead", "TMAC",     "TID"};
    const int i = int(t);
    return i >= 0 && i < TDtaTypeCount ? QString::fromLatin1(names[i]) : QString();
}

TModbusFunction ReadFunctionOf(uint8_t funCodeR) {
    const std::optional<TModbusFunction> f = ModbusFunctionOf(funCodeR);
    // Unknown codes and write codes fall back to reading holding registers: a template with
    // FunCodeR 6 is read with function 3.
    return f && IsReadFunction(*f) ? *f : TModbusFunction::ReadHoldingRegisters;
}

// Only the block's description is copied. DevId, Request, Opera, IsRefresh and Output are left for
// the caller to set, and Status and FailCount start over.
static std::unique_ptr<TDataBind> copyTemplate(const TDataBind& tpl) {
    auto r = std::make_unique<TDataBind>();
    r->FunCodeR = tpl.FunCodeR;
    r->FunCodeW = tpl.FunCodeW;
    r->StartAddr = tpl.StartAddr;
    r->Len = tpl.Len;
    r->DataType = tpl.DataType;
    r->Row = tpl.Row;
    r->Status = osUnExecuted;
    r->FailCount = 0;
    return r;
}

std::unique_ptr<TDataBind> MakeReadRequest(const TDataBind& tpl, uint8_t curDevId, uint8_t frameDevId,
                                           bool copyRefresh) {
    auto r = copyTemplate(tpl);
    r->DevId = curDevId;
    r->Opera = Tread;
    r->IsRefresh = copyRefresh && tpl.IsRefresh;
    // The frame goes to frameDevId, while DevId keeps curDevId for the session.
    r->Request = TRtuRequest::read(ReadFunctionOf(tpl.FunCodeR), frameDevId, tpl.StartAddr, tpl.Len);
    return r;
}

std::unique_ptr<TDataBind> MakeWriteRequest(const TDataBind& tpl, const TRtuRequest& request) {
    auto r = copyTemplate(tpl);
    r->DevId = request.DevId;
    r->Opera = TWrite;
    // A write is never a refresh, whatever the template says.
    r->IsRefresh = false;
    r->Request = request;
    return r;
}

TModbusRequest* SubmitRequest(TModbusMaster& master, std::unique_ptr<TDataBind> request, bool sendNow) {
    if (!request) return nullptr;
    // The frame and length are copied first because request is moved into the intent in the same
    // call, and the order in which the arguments are evaluated is unspecified.
    const TRtuRequest asked = request->Request;
    const uint16_t len = request->Len;
    return master.submit(asked, len, sendNow, true, TRequestIntent(std::move(request)));
}

QString HexWithBlanks(const QByteArray& bytes) {
    return BytesToHexStr(bytes, QStringLiteral(" "));
}

}  // namespace kvtio
