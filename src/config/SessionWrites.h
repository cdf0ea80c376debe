#pragma once
// Writes through a device session: the user's input is validated with the
// configuration codecs, the request is queued on the session's Modbus master
// and sent at once, and the caller gets the request object that tells how the
// write ended. The main window and the command line call the same functions.
//
//   TEncoded why;
//   if (TModbusRequest* r = WriteGridRow(session, "wan-ip", values, 0, &why))
//       connect(r, &TModbusRequest::finished, ...);   // r->outcome()
//   else if (why.Status == TEncodeStatus::Refused) show(why.Warning);
//
// Every function needs a link that can take a write now (the serial port open,
// or the TCP connection up); otherwise the session writes its warning and
// nothing is queued.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "config/ConfigText.h"
#include "config/Logic.h"
#include "config/Maintenance.h"
#include "config/ParamWrite.h"
#include "config/Report.h"
#include "device/DeviceSession.h"

namespace kvtio {

// The register map's template for a write to addr (a grid row's or a block's),
// or nullptr when the map has none starting there.
const TDataBind* WriteTemplateAt(const TRegisterMap& map, uint16_t addr);

// Queues a write (function 5, 6 or 16) and sends it at once. The request is
// described by the map's template for its start address when there is one
// (so that an acknowledged TCP port write moves the session's port), else by
// the request alone; a coil write names its DO switch. nullptr when the
// session cannot take a write now (its warning is written), or the request is
// no write or more than a frame can carry.
TModbusRequest* QueueWrite(TDeviceSession& session, const TRtuRequest& request);

// Whether the link takes a write now, without a warning.
bool SessionWritable(const TDeviceSession& session);

// The request for a committed edit of a grid row: NoRule for a row the model
// does not have (or one never written from the grid).
TEncoded EncodeGridRowWrite(const TDeviceSession& session, const QString& rowName, const TEditorValues& editors,
                            int edited = 0);
// Validates and queues. nullptr when nothing was queued; encoded (when given)
// then tells why (Refused with its warning, Ignored, NoRule).
TModbusRequest* WriteGridRow(TDeviceSession& session, const QString& rowName, const TEditorValues& editors,
                             int edited = 0, TEncoded* encoded = nullptr);

// A maintenance command of the model (restart, restore defaults, factory
// reset, clock synchronisation to when). nullptr when the model lacks it or
// the link is not ready.
TModbusRequest* WriteMaintenance(TDeviceSession& session, TMaintCmd cmd,
                                 const QDateTime& when = QDateTime::currentDateTime());

// The Set button of instruction row (0 to 7) and the unticking that clears it.
TModbusRequest* WriteLogicRow(TDeviceSession& session, int row, const TLogicRow& r, TEncoded* encoded = nullptr);
TModbusRequest* ClearLogicRow(TDeviceSession& session, int row);

// Report settings as the window's controls send them (see
// encodeReportSettings): every frame is queued in order, or none when one
// setting is refused (batch.Error then says why).
QList<TModbusRequest*> WriteReportSettings(TDeviceSession& session, const QStringList& settings,
                                           const TReportState& current, TReportBatch* batch = nullptr);

// Queues reads of the model's report blocks and returns them (empty on a model
// without report settings or without a ready link). Their replies reach the
// session's reportReceived / reportDeltaAIReceived signals.
QList<TModbusRequest*> ReadReportBlocks(TDeviceSession& session);
// Reads the eight logic instructions (none on a model without them or
// without a link).
QList<TModbusRequest*> ReadLogicBlocks(TDeviceSession& session);

}  // namespace kvtio
