/*
 * Builds Modbus writes, and reads of report and logic blocks, for a device session and queues them
 * to be sent at once. Each encoder (grid row, maintenance, logic row, report settings) yields a
 * TRtuRequest that passes through QueueWrite. QueueWrite checks the session's precondition and the
 * link, takes the register map's template for the address or builds a minimal one, and hands a
 * TDataBind copy to queueRequest with sendNow set. The read functions skip QueueWrite and the
 * write precondition: they test only the link, then walk the map's dictionary.
 */
#include "config/SessionWrites.h"

namespace kvtio {

namespace {

uint8_t devIdOf(const TDeviceSession& session) { return uint8_t(session.context().DevId); }

}  // namespace

const TDataBind* WriteTemplateAt(const TRegisterMap& map, uint16_t addr) {
    // The bind queue is searched before the dictionary, so a queued template starting at addr wins
    // over a dictionary entry at the same address.
    for (const auto& tpl : map.FBindQueue)
        if (tpl->StartAddr == addr) return tpl.get();
    return map.FDataDictionary.value(addr);
}

bool SessionWritable(const TDeviceSession& session) {
    return session.link()->writable().ok();
}

TModbusRequest* QueueWrite(TDeviceSession& session, const TRtuRequest& request) {
    // Reads and invalid requests are turned away before the session or link is touched, so they
    // produce no warning.
    if (request.isRead() || !request.isValid()) return nullptr;
    if (!session.WritePrecondition()) return nullptr;
    // The precondition lets a write wait for a connection; this one goes out now.
    if (const TWritable w = session.link()->writable(); !w.ok()) {
        // The warning text comes from the link's own verdict, so the user sees why the write
        // cannot go out.
        session.warn(w.text());
        return nullptr;
    }
    const uint8_t fc = request.functionCode();
    TDataBind tpl;
    const TRegisterMap* map = session.registerMap();
    // Without a map, or without a template at the address, a minimal template is built from the
    // request: a write with function 6 at address 100, count 1, gives FunCodeR 3, StartAddr 100,
    // Len 1, Tdata.
    if (const TDataBind* t = map ? WriteTemplateAt(*map, request.Address) : nullptr) {
        tpl = *t;
    } else {
        // A single-coil write (function 5) reads back with function 1 (coils); every other write
        // reads back with 3 (holding registers).
        tpl.FunCodeR = fc == 5 ? 1 : 3;
        tpl.StartAddr = request.Address;
        tpl.Len = request.Count;
        tpl.DataType = TDtaType::Tdata;
    }
    // The write code always comes from the request, even over a map template's own FunCodeW.
    tpl.FunCodeW = fc;
    auto w = MakeWriteRequest(tpl, request);
    if (request.Function == TModbusFunction::WriteSingleCoil && map)
        w->Output = request.Address - map->doBaseAddress() + 1;
    return session.queueRequest(std::move(w), true);
}

TEncoded EncodeGridRowWrite(const TDeviceSession& session, const QString& rowName, const TEditorValues& editors,
                            int edited) {
    const TRegisterMap* map = session.registerMap();
    const TDataBind* tpl = map ? map->rowTemplate(rowName) : nullptr;
    // A missing map and a row without a template both give NoRule.
    if (!tpl) return TEncoded::noRule();
    return encodeGridWrite(*tpl, devIdOf(session), editors, edited);
}

TModbusRequest* WriteGridRow(TDeviceSession& session, const QString& rowName, const TEditorValues& editors,
                             int edited, TEncoded* encoded) {
    const TEncoded e = EncodeGridRowWrite(session, rowName, editors, edited);
    // The result is copied out before it is checked, so the caller sees the status on success as
    // well.
    if (encoded) *encoded = e;
    if (!e.ok()) {
        // Only a Refused result with a non-empty warning reaches the session; Ignored and NoRule
        // stay silent.
        if (e.Status == TEncodeStatus::Refused && !e.Warning.isEmpty()) session.warn(e.Warning);
        return nullptr;
    }
    return QueueWrite(session, e.Request);
}

TModbusRequest* WriteMaintenance(TDeviceSession& session, TMaintCmd cmd, const QDateTime& when) {
    const std::optional<TRtuRequest> w = encodeMaintenance(cmd, session.productType(), devIdOf(session), when);
    // An empty optional means the encoder has no frame for this command on this product.
    if (!w) return nullptr;
    return QueueWrite(session, *w);
}

TModbusRequest* WriteLogicRow(TDeviceSession& session, int row, const TLogicRow& r, TEncoded* encoded) {
    const TEncoded e = encodeLogicCmd(session.productType(), devIdOf(session), row, r);
    if (encoded) *encoded = e;
    if (!e.ok()) {
        if (e.Status == TEncodeStatus::Refused && !e.Warning.isEmpty()) session.warn(e.Warning);
        return nullptr;
    }
    return QueueWrite(session, e.Request);
}

TModbusRequest* ClearLogicRow(TDeviceSession& session, int row) {
    // Products without logic, and rows outside 0 to LogicRowCount - 1, are rejected before
    // anything is encoded.
    if (!HasLogic(session.productType()) || row < 0 || row >= LogicRowCount) return nullptr;
    return QueueWrite(session, encodeClearLogicCmd(devIdOf(session), row));
}

QList<TModbusRequest*> WriteReportSettings(TDeviceSession& session, const QStringList& settings,
                                           const TReportState& current, TReportBatch* batch) {
    const TReportBatch b = encodeReportSettings(session.productType(), TSensorFlags::FromContext(session.context()),
                                                devIdOf(session), settings, current);
    if (batch) *batch = b;
    QList<TModbusRequest*> out;
    // An encoding error queues nothing. Once past this check, any frame that QueueWrite still
    // rejects is left out of the list, so the list can be shorter than b.Requests.
    if (!b.Error.isEmpty() || !SessionWritable(session)) return out;
    for (const TRtuRequest& w : b.Requests)
        if (TModbusRequest* r = QueueWrite(session, w)) out << r;
    return out;
}

QList<TModbusRequest*> ReadReportBlocks(TDeviceSession& session) {
    QList<TModbusRequest*> out;
    const TRegisterMap* map = session.registerMap();
    if (!map || !SessionWritable(session)) return out;
    const uint8_t id = devIdOf(session);
    // Only report and delta-AI report blocks are read; each read is addressed to the session's
    // device id.
    for (const auto& [addr, tpl] : map->FDataDictionary)
        if (tpl->DataType == TDtaType::TReport || tpl->DataType == TDtaType::TReportDeltaAI)
            out << session.queueRequest(MakeReadRequest(*tpl, id), true);
    return out;
}

QList<TModbusRequest*> ReadLogicBlocks(TDeviceSession& session) {
    QList<TModbusRequest*> out;
    const TRegisterMap* map = session.registerMap();
    if (!map || !SessionWritable(session)) return out;
    const uint8_t id = devIdOf(session);
    // Logic addresses with no dictionary entry are skipped without notice.
    for (uint16_t addr : map->logicAddresses())
        if (const TDataBind* tpl = map->FDataDictionary.value(addr))
            out << session.queueRequest(MakeReadRequest(*tpl, id), true);
    return out;
}

}  // namespace kvtio
