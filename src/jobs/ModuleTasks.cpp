/*
 * Carries out one operation on one module for the job runner: identify it, set and then read back
 * its clock, restart it, compare it with a configuration file, or restore that file to it.
 * Coroutine helpers open a serial or TCP session, queue Modbus reads on a TDeviceSession, and
 * resume once the requests have ended. TModuleOpTask wraps one attempt as a TJobTask. start()
 * launches run(), which opens the session and dispatches on the operation, and each step records
 * its outcome in result_ through note(). The coroutine's end emits finished, guarded by done_ so
 * that a cancel's own report is never followed by a second one.
 */
#include "jobs/ModuleTasks.h"

#include <QJsonObject>
#include <QTimer>
#include <cstdlib>

#include "config/Maintenance.h"
#include "config/SessionWrites.h"
#include "device/Decode.h"
#include "device/ModelProfile.h"
#include "device/RegisterMap.h"
#include "device/RowIds.h"
#include "log/MemoryLogPane.h"

namespace kvtio {

// The model is taken from the target, then from the options' default, then from the first known
// profile. The transducer letters come from the target, else from the options, and empty letters
// give default flags. The only reason returned is an unknown model, which run() turns into
// refused. A request timeout of 0 or less leaves the master's own timeout.
QString PrepareModuleSession(TDeviceSession& session, const TJobTarget& target, const TModuleLinkOptions& options) {
    const int model = target.Model ? target.Model
                      : options.DefaultModel ? options.DefaultModel
                                             : ModelProfiles().front()->ProductType;
    const QString letters = !target.Sensors.isEmpty() ? target.Sensors : options.DefaultSensors;
    const TSensorFlags sensors = letters.isEmpty() ? TSensorFlags{} : TSensorFlags::FromLetters(letters);
    TSessionContext& ctx = session.context();
    ctx.DelaySendMs = int16_t(options.DelaySendMs);
    ctx.IsEletric = sensors.Eletric;
    ctx.IsVoltage = sensors.Voltage;
    ctx.ProductType = model;
    session.setLanguage(options.Language);
    if (!session.setupModel(model, sensors)) return QStringLiteral("unknown model %1").arg(model);
    if (options.RequestTimeoutMs > 0) session.master()->setTimeoutMs(options.RequestTimeoutMs);
    return QString();
}

// The target and the options are taken by value so the coroutine frame keeps its own copies across
// suspensions.
TTask<QString> OpenModuleSession(TDeviceSession& session, TJobTarget target, TModuleLinkOptions options) {
    if (const QString why = PrepareModuleSession(session, target, options); !why.isEmpty()) co_return why;
    if (!target.isTcp()) {
        session.useSerial();
        // A serial port opens in place; when it fails, its last error is added after ": " if there
        // is one.
        if (!session.link()->openSerial(target.Line, options.Baud, options.Parity, options.ByteSize, options.StopBits)) {
            const QString why = session.link()->serialLink()->lastError();
            co_return QStringLiteral("cannot open the serial port %1").arg(target.Line) +
                (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        }
        session.link()->setCurDevId(target.DeviceId);
        co_return QString();
    }
    session.useNetwork();
    // The module is known by its address: it stands in the device list under
    // its id, as a search would have listed it.
    session.link()->addNetworkDevice(target.Host, target.DeviceId);
    session.link()->setConnectWaitMs(options.ConnectWaitMs);
    // Armed before connecting: the attempt may be over at once.
    auto over = Signal(session.link(), &TSessionLink::connectFinished);
    // When connectTcp returns false, nothing is awaited and the tcpActive check below reports the
    // link's last error, or "no answer" when that error is empty.
    if (session.link()->connectTcp(target.Host, target.Port)) co_await over;
    if (!session.link()->tcpActive()) {
        const QString why = session.link()->tcpLink()->lastError();
        co_return QStringLiteral("cannot connect to %1:%2: %3")
            .arg(target.Host)
            .arg(target.Port)
            .arg(why.isEmpty() ? QStringLiteral("no answer") : why);
    }
    session.link()->setCurDevId(target.DeviceId);
    co_return QString();
}

// Resolves to the number of requests that ended Answered. Requests already finished are counted at
// once, and the rest through their finished signal. hooks is the context of those connections, so
// they are cut when the frame ends. An empty list, or one where every request has already ended,
// returns without waiting.
TTask<int> AwaitRequests(QList<TModbusRequest*> requests) {
    int ended = 0, answered = 0;
    TTrigger allEnded;
    // Outcomes are taken as each request ends (the master deletes it later).
    QObject hooks;
    for (TModbusRequest* r : requests) {
        if (r->isFinished()) {
            ++ended;
            if (r->outcome() == TRequestOutcome::Answered) ++answered;
            continue;
        }
        QObject::connect(r, &TModbusRequest::finished, &hooks, [&, r] {
            ++ended;
            if (r->outcome() == TRequestOutcome::Answered) ++answered;
            // Fires only for the request that ends last. When all had ended before being hooked,
            // nothing fires and the await below is skipped.
            if (ended == requests.size()) allEnded.fire();
        });
    }
    if (ended < requests.size()) co_await allEnded;
    co_return answered;
}

TTask<TModuleIdentity> ReadModuleIdentity(TDeviceSession& session, int devId) {
    TModuleIdentity id;
    // The blocks behind the header labels, and the module address row.
    const TRegisterMap* map = session.registerMap();
    if (!map) co_return id;
    QHash<TDtaType, QByteArray> got;
    QByteArray address;
    const TDataBind* addressRow = map->rowTemplate(QStringLiteral("modbus-address"));
    QObject hook;
    // Collects each answer by data type, so when two blocks share a type the answer that comes
    // later wins. The address row's answer is also stored under its type.
    QObject::connect(&session, &TDeviceSession::readAnswered, &hook,
                     [&got, &address, addressRow](const TDataBind& req, const QByteArray& v) {
                         got.insert(req.DataType, v);
                         if (addressRow && req.StartAddr == addressRow->StartAddr && req.DataType == addressRow->DataType)
                             address = v;
                     });
    QList<const TDataBind*> blocks;
    // Only templates without a row are taken: the header blocks of the listed types.
    for (const auto& [addr, bound] : map->FDataDictionary) {
        const TDataBind* tpl = bound.get();
        switch (tpl->DataType) {
            case TDtaType::TLabel3:
            case TDtaType::TRversion:
            case TDtaType::TYversion:
            case TDtaType::TMACRead:
            case TDtaType::Tbcd:
                if (!tpl->Row) blocks << tpl;
                break;
            default: break;
        }
    }
    if (addressRow) blocks << addressRow;
    QList<TModbusRequest*> reads;
    for (const TDataBind* tpl : blocks)
        if (TModbusRequest* r = session.queueRequest(MakeReadRequest(*tpl, uint8_t(devId)))) reads << r;
    // Counts only the reads the session accepted; a template that queueRequest refuses is neither
    // requested nor answered.
    id.Requested = int(reads.size());
    if (reads.isEmpty()) co_return id;
    id.Answered = co_await AwaitRequests(reads);
    id.Name = got.contains(TDtaType::TLabel3) ? decodeUtf8Text(got[TDtaType::TLabel3]) : QString();
    id.Firmware = got.contains(TDtaType::TRversion) ? decodeRversionValue(got[TDtaType::TRversion]) : QString();
    id.Hardware = got.contains(TDtaType::TYversion) ? decodeYversionValue(got[TDtaType::TYversion]) : QString();
    id.Mac = got.contains(TDtaType::TMACRead) ? decodeMacValue(got[TDtaType::TMACRead]) : QString();
    id.Clock = got.contains(TDtaType::Tbcd) ? decodeBcd(got[TDtaType::Tbcd]).value_or(QString()) : QString();
    // Big-endian over the first two bytes: 0x01 0x02 gives 258.
    if (address.size() >= 2) id.ModuleAddress = (uint8_t(address[0]) << 8) | uint8_t(address[1]);
    co_return id;
}

// Reads the module's clock once and compares it with the time that was set, moved forward by the
// time elapsed since. DriftS is -1 when nothing readable came back.
TTask<TClockCheck> CheckModuleClock(TDeviceSession& session, int devId, QDateTime set, QElapsedTimer since) {
    TClockCheck check;
    const TRegisterMap* map = session.registerMap();
    const TDataBind* clock = nullptr;
    if (map)
        for (const auto& [addr, bound] : map->FDataDictionary)
            if (bound->DataType == TDtaType::Tbcd && !bound->Row) clock = bound.get();
    if (!clock) co_return check;
    check.HasClock = true;
    TModbusRequest* r = session.queueRequest(MakeReadRequest(*clock, uint8_t(devId)));
    QByteArray v;
    QObject hook;
    if (r) {
        check.Queued = true;
        // The value is copied when the request ends, before the master deletes the request. A
        // refused request leaves v empty, so Reads is empty and DriftS is -1.
        QObject::connect(r, &TModbusRequest::finished, &hook, [&v, r] { v = r->value(); });
        co_await AwaitRequests(QList<TModbusRequest*>() << r);
    }
    check.Reads = decodeBcd(v).value_or(QString());
    const QDateTime got = QDateTime::fromString(check.Reads.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The expected time is set plus since.elapsed(). For example, set 12:00:00 with 2000 ms
    // elapsed expects 12:00:02, and a module reading 12:00:05 drifts 3 s. Only the first 19
    // characters are parsed.
    check.DriftS = got.isValid() ? std::llabs(set.addMSecs(since.elapsed()).secsTo(got)) : -1;
    co_return check;
}

// These are the words the report uses for each operation; a value outside the enum gives an empty
// string.
QString ModuleOpWord(TModuleOp op) {
    switch (op) {
        case TModuleOp::Identity: return QStringLiteral("identity");
        case TModuleOp::SetClock: return QStringLiteral("set-clock");
        case TModuleOp::Restart: return QStringLiteral("restart");
        case TModuleOp::Diff: return QStringLiteral("diff");
        case TModuleOp::Restore: return QStringLiteral("restore");
    }
    return QString();
}

// ---- the task for the job runner ----------------------------------------------

TModuleOpTask::TModuleOpTask(TJobTarget target, TModuleOpOptions options, QObject* parent)
    : TJobTask(parent), target_(std::move(target)), options_(std::move(options)),
      pane_(std::make_unique<MemoryLogPane>()), session_(std::make_unique<TDeviceSession>(pane_.get())) {
    result_.Target = target_;
    result_.Operation = ModuleOpWord(options_.Op);
    result_.Mac = target_.Mac;
    // Progress is ended / (ended + still queued). With 3 ended and 1 queued it is 75. max(1, ...)
    // keeps the divisor above zero before anything has ended.
    connect(session_.get(), &TDeviceSession::requestEnded, this, [this](const TDataBind&, TRequestOutcome o) {
        ++outcomes_[o];
        // The share of the module's requests ended so far.
        ++ended_;
        const int left = session_->queueSize();
        emit progress(100 * ended_ / std::max(1, ended_ + left), QString());
    });
}

TModuleOpTask::~TModuleOpTask() {
    // The task's frame refers to the session: it goes first.
    task_ = TTask<>();
    // Stops the session's signals from reaching this object while the remaining members are
    // destroyed.
    session_->disconnect(this);
}

void TModuleOpTask::start() {
    // Even a task cancelled before it began reports later, from the event loop, so finished never
    // comes from within start().
    if (cancelledEarly_) {
        // Cancelled before it began: nothing is sent.
        QTimer::singleShot(0, this, [this] {
            if (done_) return;
            done_ = true;
            TJobResult r = result_;
            r.Outcome = TJobOutcome::Skipped;
            r.Reason = QStringLiteral("interrupted");
            r.Ended = QDateTime::currentDateTime();
            emit finished(r);
        });
        return;
    }
    task_ = run();
    // Runs when run() ends. done_ keeps it silent when a cancel has already reported skipped.
    task_.start([this] {
        if (done_) return;
        done_ = true;
        result_.Ended = QDateTime::currentDateTime();
        emit finished(result_);
    });
}

// Not yet started: the flag makes start() report skipped. Already ended, or already cancelling:
// nothing more happens. Running: the task is left after the request under way ends.
void TModuleOpTask::cancel() {
    if (!task_.isStarted()) {
        cancelledEarly_ = true;
        return;
    }
    if (!task_.isRunning() || cancelling_) return;
    cancelling_ = true;
    auto leave = [this] {
        if (done_) return;
        done_ = true;  // the task's own end must not report it too
        task_.cancel();
        TJobResult r = result_;
        r.Outcome = TJobOutcome::Skipped;
        r.Reason = QStringLiteral("interrupted");
        r.Ended = QDateTime::currentDateTime();
        emit finished(r);
    };
    // With nothing queued there is no request to wait for, so the task is left on the next turn of
    // the event loop.
    if (session_->queueSize() == 0) {
        QTimer::singleShot(0, this, leave);
        return;
    }
    // Waits for the next request to end. The disconnect also removes the progress connection made
    // in the constructor, and leave runs on a later turn, outside the session's emission.
    connect(session_.get(), &TDeviceSession::requestEnded, this, [leave, this] {
        disconnect(session_.get(), &TDeviceSession::requestEnded, this, nullptr);
        QTimer::singleShot(0, this, leave);
    });
}

// A later note replaces an earlier one. The model name is filled in only once the session has a
// register map.
void TModuleOpTask::note(TJobOutcome outcome, const QString& reason) {
    result_.Outcome = outcome;
    result_.Reason = reason;
    if (session_->registerMap()) result_.ModelName = ProductName(session_->productType());
}

// Checked in order, over every request this task has made: any exception means refused; otherwise
// no answer at all means unreachable; otherwise the given text means failed. For example, 2 of 5
// unanswered with no exception gives failed.
void TModuleOpTask::noteNotAnswered(const QString& what) {
    const int exceptions = outcomes_.value(TRequestOutcome::Exception);
    const int answered = outcomes_.value(TRequestOutcome::Answered);
    if (exceptions > 0)
        note(TJobOutcome::Refused, QStringLiteral("the module refused %1 request(s)").arg(exceptions));
    else if (answered == 0)
        note(TJobOutcome::Unreachable, QStringLiteral("the module did not answer"));
    else
        note(TJobOutcome::Failed, what);
}

// Only non-empty values replace what the result holds, and the device-name row, when read, wins
// over the identity's deviceName.
void TModuleOpTask::noteIdentity(const QJsonObject& identity) {
    auto take = [&identity](const char* key, QString& into) {
        const QString v = identity.value(QLatin1String(key)).toString();
        if (!v.isEmpty()) into = v;
    };
    take("deviceName", result_.Name);
    take("softwareVersion", result_.Firmware);
    take("hardwareVersion", result_.Hardware);
    if (const QString mac = identity.value(QStringLiteral("mac")).toString(); !mac.isEmpty()) result_.Mac = MacText(mac);
    if (const QString name = session_->state()->rowValue(QStringLiteral("device-name")); !name.isEmpty())
        result_.Name = name;
}

// A request the session did not queue counts as not answered.
TTask<bool> TModuleOpTask::awaitRequest(TModbusRequest* r) {
    if (!r) co_return false;
    co_return co_await AwaitRequests(QList<TModbusRequest*>() << r) == 1;
}

TTask<> TModuleOpTask::run() {
    const QString why = co_await OpenModuleSession(*session_, target_, options_.Link);
    if (!why.isEmpty()) {
        // Only PrepareModuleSession's "unknown model" reason is refused; every other failure to
        // open counts as unreachable.
        note(why.startsWith(QLatin1String("unknown model")) ? TJobOutcome::Refused : TJobOutcome::Unreachable, why);
        co_return;
    }
    switch (options_.Op) {
        case TModuleOp::Identity: co_await identity(); break;
        case TModuleOp::SetClock: co_await setClock(); break;
        case TModuleOp::Restart: co_await restart(); break;
        case TModuleOp::Diff: co_await diff(); break;
        case TModuleOp::Restore: co_await restore(); break;
    }
}

TTask<> TModuleOpTask::identity() {
    const TModuleIdentity id = co_await ReadModuleIdentity(*session_, target_.DeviceId);
    // Whatever was read is kept even when some reads went unanswered.
    if (!id.Name.isEmpty()) result_.Name = id.Name;
    if (!id.Firmware.isEmpty()) result_.Firmware = id.Firmware;
    if (!id.Hardware.isEmpty()) result_.Hardware = id.Hardware;
    if (!id.Mac.isEmpty()) result_.Mac = MacText(id.Mac);
    if (!id.Clock.isEmpty()) result_.Clock = id.Clock;
    if (id.Requested == 0) {
        note(TJobOutcome::Refused, QStringLiteral("nothing to read on this model"));
        co_return;
    }
    if (id.complete()) {
        note(TJobOutcome::Ok, QString());
        co_return;
    }
    noteNotAnswered(QStringLiteral("%1 of %2 request(s) not answered").arg(id.Requested - id.Answered).arg(id.Requested));
}

TTask<> TModuleOpTask::setClock() {
    if (!MaintenanceShown(TMaintCmd::SyncClock, session_->productType())) {
        note(TJobOutcome::Refused, QStringLiteral("%1 has no clock").arg(ProductName(session_->productType())));
        co_return;
    }
    // Without a given time the clock is the computer's at the moment of sending.
    const QDateTime when = options_.ClockTime.isValid() ? options_.ClockTime : QDateTime::currentDateTime();
    // Timed from before the write, so the expected time in CheckModuleClock includes the write and
    // the read-back.
    QElapsedTimer since;
    since.start();
    if (!co_await awaitRequest(WriteMaintenance(*session_, TMaintCmd::SyncClock, when))) {
        noteNotAnswered(QStringLiteral("the clock was not set"));
        co_return;
    }
    // The clock is read back whether or not the drift passes, and the reading goes into the result
    // either way.
    const TClockCheck check = co_await CheckModuleClock(*session_, target_.DeviceId, when, since);
    result_.Clock = check.Reads;
    if (!check.ok()) {
        note(TJobOutcome::Failed, QStringLiteral("the clock reads %1 after setting %2")
                                      .arg(check.Reads.isEmpty() ? QStringLiteral("nothing") : check.Reads,
                                           when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
        co_return;
    }
    result_.Changed << QStringLiteral("clock");
    note(TJobOutcome::Ok, QStringLiteral("the clock reads %1").arg(check.Reads));
}

TTask<> TModuleOpTask::restart() {
    if (!MaintenanceShown(TMaintCmd::Restart, session_->productType())) {
        note(TJobOutcome::Refused, QStringLiteral("%1 does not offer a restart").arg(ProductName(session_->productType())));
        co_return;
    }
    if (!co_await awaitRequest(WriteMaintenance(*session_, TMaintCmd::Restart))) {
        noteNotAnswered(QStringLiteral("the restart was not taken"));
        co_return;
    }
    result_.Changed << QStringLiteral("restart");
    note(TJobOutcome::Ok, QStringLiteral("restarting"));
}

TTask<> TModuleOpTask::diff() {
    if (!options_.File) {
        note(TJobOutcome::Refused, QStringLiteral("no configuration file"));
        co_return;
    }
    // The file is checked against the model and transducers before anything is read, so a file
    // that does not fit is refused without reading the module.
    const QStringList reasons = ValidateConfig(*options_.File, session_->productType(), TSensorFlags::FromContext(session_->context()));
    if (!reasons.isEmpty()) {
        note(TJobOutcome::Refused, reasons.join(QStringLiteral("; ")));
        co_return;
    }
    const TConfigRead now = co_await ReadConfiguration(*session_, options_.Restore.WithSecrets);
    // Identity is recorded even when the read fell short, so a failed result can still name the
    // module.
    noteIdentity(now.Config.Identity);
    if (!now.Answered) {
        noteNotAnswered(QStringLiteral("%1 request(s) not answered").arg(now.Failed));
        co_return;
    }
    // The comparison runs only over a complete read, with the same compare options a restore would
    // use.
    differences_ = CompareConfigs(*options_.File, now.Config, RestoreCompareOptions(options_.Restore));
    note(TJobOutcome::Ok, differences_.isEmpty() ? QStringLiteral("identical")
                                                 : QStringLiteral("differs: %1 difference(s)").arg(differences_.size()));
}

TTask<> TModuleOpTask::restore() {
    if (!options_.File) {
        note(TJobOutcome::Refused, QStringLiteral("no configuration file"));
        co_return;
    }
    // differences_ and remaining_ are kept for every status, not only when values were written.
    const TRestoreResult r = co_await RestoreConfiguration(*session_, *options_.File, options_.Restore);
    differences_ = r.Differences;
    remaining_ = r.Remaining;
    // What the restore's reads told of the module.
    const TSessionState* state = session_->state();
    // Header fields read during the restore replace the result's values only when they are
    // non-empty.
    for (const auto& [field, into] : {std::pair<THeaderField, QString*>{THeaderField::DeviceName, &result_.Name},
                                      {THeaderField::SoftwareVersion, &result_.Firmware},
                                      {THeaderField::HardwareVersion, &result_.Hardware}})
        if (const QString v = state->header(field); !v.isEmpty()) *into = v;
    if (const QString mac = state->header(THeaderField::Mac); !mac.isEmpty()) result_.Mac = MacText(mac);
    if (const QString name = state->rowValue(QStringLiteral("device-name")); !name.isEmpty()) result_.Name = name;
    switch (r.Status) {
        case TRestoreStatus::Identical: note(TJobOutcome::Ok, QStringLiteral("nothing to write")); break;
        case TRestoreStatus::Restored:
            note(TJobOutcome::Ok, QStringLiteral("%1 write(s), every value read back").arg(r.Written));
            // A row difference is listed by its row id, and any other difference as its section
            // word followed by its key.
            for (const TConfigDifference& d : r.Differences)
                result_.Changed << (d.Part == TConfigDifference::Section::Row ? RowIdOf(d.Key)
                                                                              : SectionWord(d.Part) + QLatin1Char(' ') + d.Key);
            break;
        case TRestoreStatus::WouldWrite:
            note(TJobOutcome::Ok, QStringLiteral("dry run: %1 difference(s) would be written").arg(r.Differences.size()));
            break;
        case TRestoreStatus::NotLanded:
            note(TJobOutcome::Failed, QStringLiteral("%1 value(s) did not land").arg(r.Remaining.size()));
            break;
        case TRestoreStatus::Refused: note(TJobOutcome::Refused, r.Reasons.join(QStringLiteral("; "))); break;
        case TRestoreStatus::NoAnswer: noteNotAnswered(QStringLiteral("the module did not answer every read")); break;
    }
}

}  // namespace kvtio
