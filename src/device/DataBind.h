#pragma once
// One block of module registers (or coils, or discrete inputs): how to read and
// write it, how to show it, and, for a queued request, its state.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace kvtio {

// How the bytes of a block are shown and written. The order is part of the
// program's vocabulary (stored tables refer to the numbers): never reorder.
enum class TDtaType : int {
    Tstring = 0,
    Tdata,
    Tip,
    Tswitch,
    TRversion,
    TYversion,
    Tbcd,
    Tchoice,
    Tlogic,
    TRFC2217,
    TAI,
    TPanelDI,
    TPanelDO,
    TPanelAI,
    TLabel3,
    TLabel4,
    TLabel5,
    TButtons,
    TCalibration,
    TTCPPort,
    TReport,
    TReportDeltaAI,
    TMACRead,
    TMAC,
    TID
};
inline constexpr int TDtaTypeCount = 25;
QString DtaTypeName(TDtaType t);

enum TOrderStatus : int {
    osUnExecuted = 0,
    osFailure = 1,
    osSuccess = 2,
    osWaitResult = 3,
    osRequestTimedOut = 4
};
enum TOpera : int { Tread = 0, TWrite = 1, TFwUp = 2 };

struct TGridRowDef;

// A template of the register map, or a request copied from one (which the
// Modbus master carries as its intent).
class TDataBind {
public:
    uint8_t DevId = 0;
    uint8_t FunCodeR = 0;
    uint8_t FunCodeW = 0;
    uint16_t StartAddr = 0;
    uint16_t Len = 0;
    TOrderStatus Status = osUnExecuted;
    QByteArray ToSendBuf;              // the frame without CRC; empty in templates
    const TGridRowDef* Row = nullptr;  // the grid row showing the block, or none
    TDtaType DataType = TDtaType::Tdata;
    TOpera Opera = Tread;
    bool IsRefresh = false;
    int32_t FailCount = 0;
};

// Request frames without CRC (the carrier appends it when sending).
QByteArray ReadFrame(uint8_t devId, uint8_t funCode, uint16_t start, uint16_t len);
// Function code 16: id, 16, start, len, byte count, then 2 x len data bytes;
// data is cut or padded with zeros to exactly 2 x len bytes.
QByteArray WriteMultipleFrame(uint8_t devId, uint16_t start, uint16_t len, const QByteArray& data);
// Function code 5: id, 5, address, FF 00 (on) or 00 00 (off).
QByteArray WriteCoilFrame(uint8_t devId, uint16_t addr, bool on);
// Function code 6: id, 6, address, value.
QByteArray WriteRegisterFrame(uint8_t devId, uint16_t addr, uint16_t value);

// A read request from a template: DevId = curDevId, frame addressed to
// frameDevId (the two differ only in the read-all of a network module found
// under another id), IsRefresh copied only when asked.
std::unique_ptr<TDataBind> MakeReadRequest(const TDataBind& tpl, uint8_t curDevId, uint8_t frameDevId,
                                           bool copyRefresh = false);
inline std::unique_ptr<TDataBind> MakeReadRequest(const TDataBind& tpl, uint8_t devId) {
    return MakeReadRequest(tpl, devId, devId, false);
}
// A write request from a template with a ready frame.
std::unique_ptr<TDataBind> MakeWriteRequest(const TDataBind& tpl, const QByteArray& toSendBuf);

// "01 03 10 88 00 10 ": upper case, a blank after every byte.
QString HexWithBlanks(const QByteArray& bytes);

}  // namespace kvtio
