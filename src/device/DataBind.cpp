#include "device/DataBind.h"

#include "modbus/ModbusRtu.h"
#include "util/TextUtils.h"

namespace kvtio {

QString DtaTypeName(TDtaType t) {
    static const char* const names[TDtaTypeCount] = {
        "Tstring", "Tdata",   "Tip",     "Tswitch",  "TRversion", "TYversion",    "Tbcd",     "Tchoice", "Tlogic",
        "TRFC2217", "TAI",    "TPanelDI", "TPanelDO", "TPanelAI", "TLabel3",      "TLabel4",  "TLabel5", "TButtons",
        "TCalibration", "TTCPPort", "TReport", "TReportDeltaAI", "TMACRead", "TMAC", "TID"};
    const int i = int(t);
    return i >= 0 && i < TDtaTypeCount ? QString::fromLatin1(names[i]) : QString();
}

QByteArray ReadFrame(uint8_t devId, uint8_t funCode, uint16_t start, uint16_t len) {
    return BuildReadRequest(devId, funCode, start, len);
}

QByteArray WriteMultipleFrame(uint8_t devId, uint16_t start, uint16_t len, const QByteArray& data) {
    QByteArray f = ReadFrame(devId, 16, start, len);
    f.append(char((2 * len) & 0xFF));
    QByteArray d = data.left(2 * len);
    d.append(QByteArray(2 * len - d.size(), '\0'));
    f.append(d);
    return f;
}

QByteArray WriteCoilFrame(uint8_t devId, uint16_t addr, bool on) { return BuildWriteCoil(devId, addr, on); }

QByteArray WriteRegisterFrame(uint8_t devId, uint16_t addr, uint16_t value) {
    return BuildWriteRegister(devId, addr, value);
}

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
    r->ToSendBuf = ReadFrame(frameDevId, tpl.FunCodeR, tpl.StartAddr, tpl.Len);
    return r;
}

std::unique_ptr<TDataBind> MakeWriteRequest(const TDataBind& tpl, const QByteArray& toSendBuf) {
    auto r = copyTemplate(tpl);
    r->DevId = toSendBuf.isEmpty() ? 0 : uint8_t(toSendBuf[0]);
    r->Opera = TWrite;
    r->IsRefresh = false;
    r->ToSendBuf = toSendBuf;
    return r;
}

QString HexWithBlanks(const QByteArray& bytes) { return BytesToHexStr(bytes, QStringLiteral(" ")); }

}  // namespace kvtio
