/*
 * Reads a module's whole configuration into a TConfigFile, and restores a saved one by writing
 * only what differs. readAll hooks the session's signals and its state's signals to a TReadCapture
 * for the length of one read-all, and waits until the session queue drains. It then hands the
 * capture to configOf, which combines it with the grid state. RestoreConfiguration validates the
 * file, reads the module and compares, queues one write per difference and waits for them with
 * awaitAll. It then writes the module address on its own and reads everything again for the final
 * comparison, using a fresh capture so the two reads never mix.
 */
#include "config/ConfigRestore.h"

#include <array>
#include <optional>

#include "config/Logic.h"
#include "config/ParamWrite.h"
#include "config/Report.h"
#include "config/SessionWrites.h"

namespace kvtio {

namespace {

// Key of the grid row that holds the module address. Its difference is held back until every other
// write has ended, because after it the module answers to the new address.
const QString kModbusAddrRow = QStringLiteral("modbus-address");

// What one read-all brings in besides the grid rows: report blocks and logic
// instructions come as signals.
struct TReadCapture {
    // Address and bytes of each report block, plain and delta AI alike, in arrival order.
    QList<QPair<quint16, QByteArray>> Reports;
    // Address and decoded instruction of each logic row that came in.
    QList<QPair<quint16, TrLogicCmd>> Logic;
    // Every block answered, as read.
    QList<QPair<const TDataBind*, QByteArray>> Blocks;
    // Requests that ended without an answer.
    int Failed = 0;
    // Requests that ended at all; zero means the read-all sent nothing, which readAll treats as
    // not answered.
    int Ended = 0;
};

// Ends once every request in requests has ended; the number not answered.
TTask<int> awaitAll(QList<TModbusRequest*> requests) {
    // Counts every outcome other than Answered, whether the request had already finished or
    // finishes later.
    int failed = 0;
    int open = 0;
    TTrigger allEnded;
    // The outcomes are taken as each request ends: the master deletes a
    // request once control is back in the event loop.
    QObject hooks;
    // A finished request is counted at once and not hooked. With three requests, one already timed
    // out and two open, counting starts at failed 1 and open 2, and the second finished signal
    // fires the trigger.
    for (TModbusRequest* r : requests) {
        if (r->isFinished()) {
            if (r->outcome() != TRequestOutcome::Answered) ++failed;
            continue;
        }
        ++open;
        // The connections belong to hooks, a local of this frame, so they end with it; the
        // by-reference captures never outlive failed, open and allEnded.
        QObject::connect(r, &TModbusRequest::finished, &hooks, [&, r] {
            if (r->outcome() != TRequestOutcome::Answered) ++failed;
            if (--open == 0) allEnded.fire();
        });
    }
    // With nothing open, whether the list is empty or everything has finished, there is no wait;
    // an empty list gives 0.
    if (open > 0) co_await allEnded;
    co_return failed;
}

// The module's name, versions and MAC as values, without the labels' captions.
QJsonObject identityOf(const TDeviceSession& session, const TReadCapture& cap) {
    QJsonObject id;
    // The id is the link's current device id, not a value read from the module.
    id[QStringLiteral("deviceId")] = session.link()->curDevId();
    // Only the four identity block types give a key, and a later block of the same type overwrites
    // the earlier one.
    for (const auto& [tpl, v] : cap.Blocks) {
        QString key, value;
        switch (tpl->DataType) {
            case TDtaType::TLabel3: key = QStringLiteral("deviceName"), value = decodeUtf8Text(v); break;
            case TDtaType::TRversion: key = QStringLiteral("softwareVersion"), value = decodeRversionValue(v); break;
            case TDtaType::TYversion: key = QStringLiteral("hardwareVersion"), value = decodeYversionValue(v); break;
            case TDtaType::TMACRead: key = QStringLiteral("mac"), value = decodeMacValue(v); break;
            default: continue;
        }
        // An empty decoded value leaves the key out.
        if (!value.isEmpty()) id[key] = value;
    }
    // The host is recorded only for a network link that has an address.
    if (!session.context().UseUart && !session.link()->networkAddress().isEmpty())
        id[QStringLiteral("host")] = session.link()->networkAddress();
    return id;
}

// Password rows and their words are taken only with includeSecrets, and without a register map no
// row or row-bound block is taken.
TConfigFile configOf(const TDeviceSession& session, const TReadCapture& cap, bool includeSecrets) {
    TConfigFile f;
    const int type = session.productType();
    const TSensorFlags sensors = TSensorFlags::FromContext(session.context());
    f.Model = type;
    f.Sensors = sensors;
    f.Secrets = includeSecrets;
    f.Identity = identityOf(session, cap);
    const TRegisterMap* map = session.registerMap();
    for (const TGridRowDef* row : session.gridRows()) {
        const QString name = row->name();
        if (!map || !IsConfigRow(*map, name)) continue;
        if (IsPasswordRow(name) && !includeSecrets) continue;
        // Each row gets exactly EditorCount values. With EditorCount 3, a state holding one value
        // becomes that value plus two empty strings, and one holding five keeps the first three.
        QStringList values = session.state()->rowValues(name);
        while (values.size() < row->EditorCount) values << QString();
        f.Rows.append({name, values.mid(0, row->EditorCount)});
    }
    // The words behind the rows, the report settings and the instructions.
    for (const auto& [tpl, v] : cap.Blocks) {
        // A block whose byte count is not twice its word count is dropped; a template of Len 2
        // needs 4 bytes.
        if (v.size() != 2 * tpl->Len) continue;
        // A block bound to no row is kept only for report and logic types. A row-bound block is
        // kept only when its row passed the filters above, so no password word is stored for a row
        // that was left out.
        bool keep = tpl->DataType == TDtaType::TReport || tpl->DataType == TDtaType::TReportDeltaAI ||
                    tpl->DataType == TDtaType::Tlogic;
        if (tpl->Row && map) {
            const QString name = tpl->Row->name();
            keep = f.row(name) && IsConfigRow(*map, name) && (includeSecrets || !IsPasswordRow(name));
        }
        if (keep) f.Registers.insert(tpl->StartAddr, v);
    }
    if (HasReport(type)) {
        f.HasReport = true;
        // Report lines come from the report blocks caught during the read, not from the grid.
        f.Report = ReportStateLines(type, sensors, ReportStateFromBlocks(type, sensors, cap.Reports));
    }
    if (HasLogic(type)) {
        f.HasLogic = true;
        // One slot per logic row. An address that maps to no row (-1) is skipped, and a later
        // instruction for the same row replaces the earlier one.
        std::array<std::optional<TLogicRow>, LogicRowCount> rows;
        for (const auto& [addr, c] : cap.Logic) {
            const int row = LogicRowOfAddress(addr);
            if (row >= 0) rows[size_t(row)] = DecodeLogicRow(type, c);
        }
        // Rows that never came in are left out; the rest are listed in row order.
        for (int i = 0; i < LogicRowCount; ++i)
            if (rows[size_t(i)]) f.Logic << LogicRowText(type, i, *rows[size_t(i)]);
    }
    return f;
}

// cap is filled while the read runs and is read afterwards by configOf, so it must outlive the
// await.
TTask<TConfigRead> readAll(TDeviceSession& session, bool includeSecrets, TReadCapture& cap) {
    // The captures last as long as this read (also when it is cancelled).
    QObject hooks;
    QObject::connect(session.state(), &TSessionState::reportReceived, &hooks,
                     [&cap](quint16 a, const QByteArray& v) { cap.Reports.append({a, v}); });
    QObject::connect(session.state(), &TSessionState::reportDeltaAIReceived, &hooks,
                     [&cap](quint16 a, const QByteArray& v) { cap.Reports.append({a, v}); });
    QObject::connect(session.state(), &TSessionState::logicCmdReceived, &hooks,
                     [&cap](quint16 a, const TrLogicCmd& c) { cap.Logic.append({a, c}); });
    const TRegisterMap* map = session.registerMap();
    QObject::connect(&session, &TDeviceSession::readAnswered, &hooks,
                     [&cap, map](const TDataBind& req, const QByteArray& v) {
                         // The template outlives the request: the map is the session's own.
                         const TDataBind* tpl = !map      ? nullptr
                                                : req.Row ? map->rowTemplate(req.Row->name())
                                                          : map->FDataDictionary.value(req.StartAddr);
                         // A request made for another data type at the same address is not
                         // recorded.
                         if (tpl)
                             if (tpl->DataType == req.DataType) cap.Blocks.append({tpl, v});
                     });
    QObject::connect(&session, &TDeviceSession::requestEnded, &hooks,
                     [&cap](const TDataBind&, TRequestOutcome o) {
                         ++cap.Ended;
                         if (o != TRequestOutcome::Answered) ++cap.Failed;
                     });
    TConfigRead r;
    // When the reader starts nothing, no wait happens and Answered stays false, but the file is
    // still built from what the state holds.
    if (session.reader()->readAll()) {
        INetworkCarrier* net = session.link()->networkCarrier();
        // A network link that is still connecting leaves the queue empty until it is up, so
        // without this wait the read would end at once. After connectFinished the queue is checked
        // again.
        if (session.queueSize() == 0 && !session.context().UseUart && !session.link()->tcpActive() && net &&
            net->isConnecting())
            // The read-all goes on once the connection is up (or given up).
            co_await Signal(session.link(), &TSessionLink::connectFinished);
        if (session.queueSize() > 0) co_await Signal(&session, &TDeviceSession::queueDrained);
        // A read in which no request ended counts as unanswered, as does one with any failure.
        r.Answered = cap.Ended > 0 && cap.Failed == 0;
    }
    // The hooks are cut before the file is built, so nothing arriving later is added to the
    // caller's capture.
    QObject::disconnect(&session, nullptr, &hooks, nullptr);
    QObject::disconnect(session.state(), nullptr, &hooks, nullptr);
    r.Failed = cap.Failed;
    r.Config = configOf(session, cap, includeSecrets);
    co_return r;
}

}  // namespace

TTask<TConfigRead> ReadConfiguration(TDeviceSession& session, bool includeSecrets) {
    TReadCapture cap;
    co_return co_await readAll(session, includeSecrets, cap);
}

QString RestoreStatusWord(TRestoreStatus s) {
    switch (s) {
        case TRestoreStatus::Identical: return QStringLiteral("identical");
        case TRestoreStatus::Restored: return QStringLiteral("restored");
        case TRestoreStatus::WouldWrite: return QStringLiteral("differs");
        case TRestoreStatus::NotLanded: return QStringLiteral("not-landed");
        case TRestoreStatus::Refused: return QStringLiteral("refused");
        case TRestoreStatus::NoAnswer: return QStringLiteral("no-answer");
    }
    return QString();
}

// The restore passes the file as the left side of CompareConfigs. Identity and password parts are
// skipped unless the options ask for them.
TCompareOptions RestoreCompareOptions(const TRestoreOptions& o) {
    TCompareOptions c;
    c.LeftKeysOnly = true;
    c.SkipIdentity = !o.WithIdentity;
    c.SkipSecrets = !o.WithSecrets;
    return c;
}

TTask<TRestoreResult> RestoreConfiguration(TDeviceSession& session, TConfigFile file, TRestoreOptions o) {
    TRestoreResult result;
    const int type = session.productType();
    const TSensorFlags sensors = TSensorFlags::FromContext(session.context());
    // The whole file first: nothing goes out for a file that does not fit.
    result.Reasons = ValidateConfig(file, type, sensors);
    // A refusal returns its reasons before any read or write.
    if (!result.Reasons.isEmpty()) {
        result.Status = TRestoreStatus::Refused;
        co_return result;
    }

    TReadCapture before;
    // Password rows are read only when the options allow writing them.
    const TConfigRead now = co_await readAll(session, o.WithSecrets, before);
    // Without a complete answer the module's state is unknown, so nothing is compared or written.
    if (!now.Answered) {
        result.Status = TRestoreStatus::NoAnswer;
        co_return result;
    }
    const TCompareOptions cmp = RestoreCompareOptions(o);
    result.Differences = CompareConfigs(file, now.Config, cmp);
    if (result.Differences.isEmpty()) {
        result.Status = TRestoreStatus::Identical;
        co_return result;
    }
    // A dry run still returns the differences; nothing is queued.
    if (o.DryRun) {
        result.Status = TRestoreStatus::WouldWrite;
        co_return result;
    }

    // Rows in the grid's order, then the report settings (from the module's
    // current state: some enables share a register), then the instructions;
    // the module address last.
    QList<TModbusRequest*> writes;
    std::optional<TConfigDifference> newId;
    QStringList reportLines;
    // Writes go to the id in the session context, which is the module's address before any change.
    const uint8_t devId = uint8_t(session.context().DevId);
    // A block known as words goes back as it was read.
    auto writeWords = [&](const TConfigDifference& d) {
        // A write that QueueWrite rejects (null) counts as a failure at once and is not awaited.
        if (TModbusRequest* r = QueueWrite(session, RegisterWriteRequest(devId, d.Address, d.Words)))
            writes << r;
        else
            ++result.WriteFailures;
    };
    for (const TConfigDifference& d : result.Differences) {
        switch (d.Part) {
            case TConfigDifference::Section::Row: {
                if (d.Key == kModbusAddrRow) {
                    newId = d;
                    continue;
                }
                // A difference that carries words is written back as the block that was read, at
                // its address.
                if (!d.Words.isEmpty()) {
                    writeWords(d);
                    break;
                }
                TEncoded why;
                // Otherwise the file's own editor values go through the grid's write path, and a
                // refusal counts as a failure.
                if (TModbusRequest* r = WriteGridRow(session, d.Key, EditorValuesOf(*file.row(d.Key)), 0, &why))
                    writes << r;
                else
                    ++result.WriteFailures;
                break;
            }
            // Settable report lines are gathered so that they go out together in one batch after
            // the loop.
            case TConfigDifference::Section::Report:
                if (!d.Words.isEmpty()) {
                    writeWords(d);
                    break;
                }
                // A state the controls cannot set stays as it is (and is
                // listed as not landed when it still differs).
                if (!d.Left.isEmpty() && ReportLineSettable(d.Left)) reportLines << d.Left;
                break;
            case TConfigDifference::Section::Logic: {
                if (!d.Words.isEmpty()) {
                    writeWords(d);
                    break;
                }
                // The file's line is turned back into command words and encoded for this model. An
                // encoding error counts as a failure and nothing is queued.
                const TLogicCommand c = encodeLogicCommand(type, devId, LogicLineCommand(d.Left));
                if (TModbusRequest* r = c.Error.isEmpty() ? QueueWrite(session, c.Request) : nullptr)
                    writes << r;
                else
                    ++result.WriteFailures;
                break;
            }
        }
    }
    if (!reportLines.isEmpty()) {
        // The batch is built against the report state of the first read, so settings that share a
        // register keep the module's other bits.
        const TReportState current = ReportStateFromBlocks(type, sensors, before.Reports);
        TReportBatch batch;
        const QList<TModbusRequest*> rs = WriteReportSettings(session, reportLines, current, &batch);
        // A batch error, or fewer queued requests than the batch holds, adds one failure in total,
        // not one per missing request.
        if (!batch.Error.isEmpty() || rs.size() != batch.Requests.size()) ++result.WriteFailures;
        writes << rs;
    }
    // Five queued writes with one time-out give Written 4 and one more failure.
    const int failed = co_await awaitAll(writes);
    result.Written = int(writes.size()) - failed;
    result.WriteFailures += failed;
    // The address goes last, after every other write has ended at the old address.
    if (newId) {
        const QStringList values = *file.row(kModbusAddrRow);
        TModbusRequest* r = !newId->Words.isEmpty()
                                ? QueueWrite(session, RegisterWriteRequest(devId, newId->Address, newId->Words))
                                : WriteGridRow(session, kModbusAddrRow, EditorValuesOf(values), 0);
        // The new id is the file row's first value as an integer; a text that is not a number
        // gives 0.
        const int id = values.value(0).toInt();
        bool landed = false;
        if (r) landed = co_await awaitAll(QList<TModbusRequest*>() << r) == 0;
        // Only an answered address write switches the link's id, so the read-back then reaches the
        // module at its new address.
        if (landed) {
            ++result.Written;
            // The module answers to its new address from now on.
            session.link()->setCurDevId(id);
            if (!session.context().UseUart) {
                // On a network link, entries in the device list whose IP equals the link's address
                // take the new id.
                QList<TNetDeviceEntry> list = session.link()->networkDevices();
                for (TNetDeviceEntry& e : list)
                    if (e.DevIP == session.link()->networkAddress()) e.DevID = id;
                session.link()->setNetworkDevices(list);
            }
        } else {
            ++result.WriteFailures;
        }
    }

    TReadCapture after;
    const TConfigRead back = co_await readAll(session, o.WithSecrets, after);
    if (!back.Answered) {
        result.Status = TRestoreStatus::NoAnswer;
        co_return result;
    }
    // The read-back is compared with the same options as the first comparison.
    result.Remaining = CompareConfigs(file, back.Config, cmp);
    // A lost echo does not matter when the read-back shows the value.
    result.Status = result.Remaining.isEmpty() ? TRestoreStatus::Restored : TRestoreStatus::NotLanded;
    co_return result;
}

}  // namespace kvtio
