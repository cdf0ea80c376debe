#pragma once
// One block of module registers (or coils, or discrete inputs): how to read and
// write it, how to show it, and, for a queued request, its state.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "modbus/ModbusRtuRequest.h"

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
class TModbusMaster;
class TModbusRequest;

// A template of the register map, or a request copied from one: the typed
// Modbus request and its intent (the row, the block and its kind, the output),
// which the Modbus master carries with the request.
class TDataBind {
public:
    uint8_t DevId = 0;
    uint8_t FunCodeR = 0;  // the block's read function code (the register map's)
    uint8_t FunCodeW = 0;  // its write function code (0: never written)
    uint16_t StartAddr = 0;
    uint16_t Len = 0;
    TOrderStatus Status = osUnExecuted;
    TRtuRequest Request;               // what is asked of the module; unset in templates
    const TGridRowDef* Row = nullptr;  // the grid row showing the block, or none
    TDtaType DataType = TDtaType::Tdata;
    TOpera Opera = Tread;
    bool IsRefresh = false;
    int32_t FailCount = 0;
    int Output = 0;  // the DO switch (1 to 16) a coil write sets; 0 for any other request
};

// The read of a register map's read function code (3 for a code the tool
// never reads with).
TModbusFunction ReadFunctionOf(uint8_t funCodeR);

// A read request from a template: DevId = curDevId, request addressed to
// frameDevId (the two differ only in the read-all of a network module found
// under another id), IsRefresh copied only when asked.
std::unique_ptr<TDataBind> MakeReadRequest(const TDataBind& tpl, uint8_t curDevId, uint8_t frameDevId,
                                           bool copyRefresh = false);
inline std::unique_ptr<TDataBind> MakeReadRequest(const TDataBind& tpl, uint8_t devId) {
    return MakeReadRequest(tpl, devId, devId, false);
}
// A write request from a template (addressed to the request's device id).
std::unique_ptr<TDataBind> MakeWriteRequest(const TDataBind& tpl, const TRtuRequest& request);

// Queues request on master, which carries it as the request's intent (the
// session gets it back when the request ends); with sendNow the send step
// runs at once. nullptr, with nothing queued, for a request no frame can carry.
TModbusRequest* SubmitRequest(TModbusMaster& master, std::unique_ptr<TDataBind> request, bool sendNow);

// "01 03 10 88 00 10 ": upper case, a blank after every byte.
QString HexWithBlanks(const QByteArray& bytes);

}  // namespace kvtio
