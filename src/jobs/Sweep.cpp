/*
 * Finds the modules on a serial line whose settings are unknown, and gives one module a new Modbus
 * address. TSweep owns one serial transport, an RTU link over it and a Modbus master on a UART
 * session context. run() reopens the port at each baud and parity pair through openAt, which also
 * sets the master's waits. For each id it calls probeId, which repeats probe while the reply is
 * garbled. probe sends the name read and watches the master's traffic signals to tell garbled
 * bytes from silence. ReadGarbledIds then decides whether a setting's garbled ids are duplicate
 * addresses or a bad line. SetModuleAddress writes the address row and then reads it at the new
 * id, waiting on each request with the local awaitRequest helper.
 */
#include "jobs/Sweep.h"

#include <algorithm>

#include "config/SessionWrites.h"
#include "device/DataBind.h"
#include "device/Decode.h"
#include "device/ModelProfile.h"
#include "device/DeviceSession.h"
#include "device/RegisterMap.h"
#include "device/RowIds.h"
#include "modbus/ModbusMaster.h"
#include "modbus/RtuLink.h"
#include "transport/SerialTransport.h"
#include "util/SessionContext.h"

namespace kvtio {

// ParityFromWord matches against these words and their first letters; a value outside the enum
// gives an empty string.
QString ParityWord(TParity p) {
    switch (p) {
        case TParity::None: return QStringLiteral("none");
        case TParity::Odd: return QStringLiteral("odd");
        case TParity::Even: return QStringLiteral("even");
        case TParity::Mark: return QStringLiteral("mark");
        case TParity::Space: return QStringLiteral("space");
    }
    return QString();
}

// The first letters n, e, o, m and s all differ, so a single letter names one parity ("E" gives
// Even). An empty or blank word matches nothing and gives nullopt.
std::optional<TParity> ParityFromWord(const QString& word) {
    const QString w = word.trimmed().toLower();
    for (TParity p : {TParity::None, TParity::Even, TParity::Odd, TParity::Mark, TParity::Space})
        if (w == ParityWord(p) || (w.size() == 1 && w[0] == ParityWord(p)[0])) return p;
    return std::nullopt;
}

// One part that is not an integer from 300 to 4000000 rejects the whole list, and so does an empty
// text, since it splits into one empty part. Repeats keep their first place: "9600,19200,9600"
// gives 9600, 19200.
std::optional<QList<quint32>> ParseBaudList(const QString& text) {
    QList<quint32> bauds;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const qlonglong v = part.trimmed().toLongLong(&ok);
        if (!ok || v < 300 || v > 4000000) return std::nullopt;
        if (!bauds.contains(quint32(v))) bauds << quint32(v);
    }
    if (bauds.isEmpty()) return std::nullopt;
    return bauds;
}

// One unknown word rejects the whole list; "n,even,N" gives None, Even.
std::optional<QList<TParity>> ParseParityList(const QString& text) {
    QList<TParity> parities;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const std::optional<TParity> p = ParityFromWord(part);
        if (!p) return std::nullopt;
        if (!parities.contains(*p)) parities << *p;
    }
    if (parities.isEmpty()) return std::nullopt;
    return parities;
}

QList<quint32> DefaultSweepBauds() {
    return {9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200};
}

QList<TParity> DefaultSweepParities() {
    return {TParity::None, TParity::Even, TParity::Odd};
}

// Worked cases: 4 garbled and 0 silent is a garbled line. With 3 garbled, 1 silent and 1 answered,
// 5 ids were asked and 6 > 5, so it is a garbled line. With 3 garbled, 3 silent and 0 answered, 6
// > 6 fails, so these are duplicates. With 2 garbled and 10 silent they are duplicates, because
// fewer than 3 ids were garbled.
TGarbledVerdict ReadGarbledIds(int garbled, int silent, int answered) {
    if (garbled <= 0) return TGarbledVerdict::None;
    // Two modules at one id garble that id alone: the ids around it stay
    // silent. A wrong setting or a noisy line garbles what is asked anywhere.
    if (silent <= 0) return TGarbledVerdict::GarbledLine;
    const int asked = garbled + silent + answered;
    if (garbled >= 3 && garbled * 2 > asked) return TGarbledVerdict::GarbledLine;
    return TGarbledVerdict::Duplicates;
}

// Rates below 300 count as 300, which bounds the wait. At 9600 baud the wire time is 45 * 11 *
// 1000 / 9600 = 51 ms in integer division; the read interval and 150 ms are added to it.
int SweepProbeWaitMs(quint32 baud) {
    const qint64 b = std::max<qint64>(baud, 300);
    // The 8-byte request and the 37-byte name reply, 11 bits a byte (parity).
    const qint64 wire = (8 + 37) * 11 * 1000 / b;
    return int(wire + ReadIntervalForBaud(quint32(b)) + 150);
}

// ---- TSweep -------------------------------------------------------------------------

TSweep::TSweep(TSweepOptions options, QObject* parent)
    : QObject(parent), o_(std::move(options)), ctx_(std::make_unique<TSessionContext>()) {
    // An empty id list means 1 to 253. Tries is raised to at least 1, so probeId always sends at
    // least one probe.
    if (o_.Ids.isEmpty())
        for (int id = 1; id <= 253; ++id) o_.Ids << id;
    o_.Tries = std::max(1, o_.Tries);
    ctx_->UseUart = true;
    ctx_->LinkMode = lmModbus;
    // The name probes of the device-id scan; the first nine models share one
    // address, and a module of another model answers it with an exception.
    map_ = BuildRegisterMap(o_.ProductType ? o_.ProductType : ModelProfiles().front()->ProductType, TSensorFlags());
    // The raw pointer stays usable after link_ takes the transport, because link_ owns it.
    transport_ = new TSerialTransport();
    link_ = std::make_unique<TRtuLink>(transport_, SerialLineRules);
    master_ = std::make_unique<TModbusMaster>(ctx_.get());
    master_->setCarriers(link_.get(), nullptr);
    // The master does not retry. Only probeId repeats a probe, and only after a garbled reply, so
    // a silent id is asked once per setting.
    master_->setRetries(0);
}

// This runs before the members are destroyed: master_, the last declared, goes first and link_
// after it. The master is therefore shut down and detached while the link still exists.
TSweep::~TSweep() {
    master_->closeDown();
    master_->setCarriers(nullptr, nullptr);
}

void TSweep::setLogPane(ILogPane* pane) {
    transport_->CreatLogCtrl(pane);
}

// On failure the setting is only warned about ("9600 even: cannot open …"). run then skips it and
// leaves it out of Probed.
bool TSweep::openAt(const TLineSetting& s, TSweepReport& report) {
    if (!transport_->open(o_.Port, s.Baud, s.Parity, TByteSize::_8, TStopBits::_1)) {
        report.Warnings << QStringLiteral("%1 %2: cannot open %3: %4")
                               .arg(s.Baud)
                               .arg(ParityWord(s.Parity), o_.Port, transport_->lastError());
        return false;
    }
    // The port opens all the same, without what it did not take.
    for (const QString& refused : transport_->refusedSettings())
        if (!report.Refused.contains(refused)) report.Refused << refused;
    // A WaitMs from the options overrides the wait computed from the baud rate.
    const int wait = o_.WaitMs > 0 ? o_.WaitMs : SweepProbeWaitMs(s.Baud);
    master_->setTimeoutMs(wait);
    // Silence after an unanswered probe is what a sweep mostly meets: the
    // next probe waits only for the end of a burst, not for a long quiet.
    master_->setQuietMs(ReadIntervalForBaud(s.Baud));
    master_->setPauseMs(ReadIntervalForBaud(s.Baud));
    return true;
}

TTask<TSweep::TIdOutcome> TSweep::probe(const TLineSetting& setting, int id) {
    TIdOutcome out;
    // An id with no entry in the map's search queue is reported Silent. Nothing is sent for it and
    // no probed signal goes out.
    const TDataBind* tpl = map_->FSearchQueue.value(id);
    if (!tpl) co_return out;
    const TRtuRequest request = TRtuRequest::read(ReadFunctionOf(tpl->FunCodeR), uint8_t(id), tpl->StartAddr, tpl->Len);
    // Bytes after the probe went out that formed no reply of this id.
    bool sent = false;
    bool noise = false;
    // The connections belong to this local object, so they end when probe returns. The lambdas
    // capture locals by reference and must not outlive them.
    QObject hooks;
    connect(master_.get(), &TModbusMaster::traffic, &hooks, [&](const TTrafficEvent& e) {
        // Only bytes seen after the request went out count as noise, so leftovers from an earlier
        // probe do not make this id garbled.
        if (e.kind == TTrafficEvent::Sent) sent = true;
        else if (e.kind == TTrafficEvent::Other && sent) noise = true;
    });
    connect(master_.get(), &TModbusMaster::unmatchedReply, &hooks, [&](const TrModbusRtuRcv&) {
        if (sent) noise = true;
    });
    TModbusRequest* r = nullptr;
    TRequestOutcome outcome = TRequestOutcome::Pending;
    QByteArray value;
    int exception = 0;
    // The predicate rejects every finished request until r is assigned, and any request other than
    // r after that. It copies the outcome, value and exception code of r.
    auto ended = SignalWhere(master_.get(), &TModbusMaster::requestFinished, [&](TModbusRequest* f) {
        if (!r || f != r) return false;
        outcome = f->outcome();
        value = f->value();
        exception = f->exceptionCode();
        return true;
    });
    // If submit gives no request, the result stays Silent and no probed signal is emitted.
    r = master_->submit(request, 0, true);
    if (!r) co_return out;
    co_await ended;
    switch (outcome) {
        case TRequestOutcome::Answered:
            out.Result = TProbeResult::Answered;
            out.Name = decodeUtf8Text(value);
            break;
        case TRequestOutcome::Exception:
            out.Result = TProbeResult::Exception;
            out.ExceptionCode = exception;
            break;
        case TRequestOutcome::Mismatch:
            // A frame of this id with a valid CRC that is no answer to the
            // probe: garbled as far as the probe is concerned.
            out.Result = TProbeResult::Garbled;
            break;
        default:
            // A timeout or any other ending counts as garbled when noise came after sending, and
            // as silent otherwise.
            out.Result = noise ? TProbeResult::Garbled : TProbeResult::Silent;
            break;
    }
    emit probed(setting, id, out.Result);
    co_return out;
}

// With Tries 3, a result of garbled, garbled, answered returns the answer. Three garbled results
// return Garbled. stop() ends the retries early and returns the last garbled result.
TTask<TSweep::TIdOutcome> TSweep::probeId(const TLineSetting& setting, int id) {
    // A garbled reply is asked again: one clean answer among the tries means
    // a module that was disturbed once; garbled every time, two modules may
    // be answering at once.
    TIdOutcome last;
    for (int t = 0; t < o_.Tries; ++t) {
        last = co_await probe(setting, id);
        if (last.Result != TProbeResult::Garbled) co_return last;
        if (stopAsked_) break;
    }
    co_return last;
}

TTask<TSweepReport> TSweep::run() {
    TSweepReport report;
    // covered collects ids across all settings. When it holds every wanted id, report.Covered ends
    // both loops.
    QSet<int> covered;
    const QSet<int> wanted(o_.Ids.begin(), o_.Ids.end());
    QList<TLineSetting> settings;
    // Baud is the outer loop: 9600 none, 9600 even, 9600 odd, then 19200 none, and so on.
    for (quint32 baud : o_.Bauds)
        for (TParity parity : o_.Parities) settings << TLineSetting{baud, parity};

    for (int k = 0; k < settings.size() && !stopAsked_ && !report.Covered; ++k) {
        const TLineSetting s = settings[k];
        emit settingStarted(s, k, settings.size());
        if (!openAt(s, report)) continue;
        report.Probed << s;
        QList<int> garbled;
        int silent = 0, answered = 0;
        for (int id : o_.Ids) {
            if (stopAsked_) break;
            const TIdOutcome r = co_await probeId(s, id);
            ++report.Probes;
            switch (r.Result) {
                case TProbeResult::Silent: ++silent; break;
                case TProbeResult::Garbled: garbled << id; break;
                case TProbeResult::Answered:
                case TProbeResult::Exception: {
                    ++answered;
                    // An exception reply is a finding with an empty name and its code. A named
                    // answer carries code 0.
                    TSweepFinding f{s, id, r.Name, false, r.ExceptionCode};
                    report.Found << f;
                    emit found(f);
                    covered.insert(id);
                    break;
                }
            }
            // QSet::contains(QSet) is true once every wanted id is covered, counting ids found at
            // earlier settings.
            if (covered.contains(wanted)) {
                report.Covered = true;
                break;
            }
        }
        if (!garbled.isEmpty() && silent == 0 && !stopAsked_) {
            // Nothing to hold the garbled ids against: an id outside the range
            // tells whether the line is garbled everywhere.
            for (int control = 1; control <= 253; ++control) {
                if (wanted.contains(control)) continue;
                const TIdOutcome r = co_await probeId(s, control);
                ++report.Probes;
                if (r.Result == TProbeResult::Silent) ++silent;
                break;
            }
        }
        switch (ReadGarbledIds(int(garbled.size()), silent, answered)) {
            case TGarbledVerdict::None: break;
            case TGarbledVerdict::GarbledLine: report.GarbledLines << s; break;
            // Duplicates are reported with an empty name and the Duplicate flag, and they count
            // toward coverage like answered ids.
            case TGarbledVerdict::Duplicates:
                for (int id : garbled) {
                    TSweepFinding f{s, id, QString(), true, 0};
                    report.Found << f;
                    emit found(f);
                    covered.insert(id);
                }
                if (covered.contains(wanted)) report.Covered = true;
                break;
        }
    }
    // This runs however the loop ended (stopped, covered or finished): pending requests are
    // cancelled and the port is closed.
    master_->cancelAll(TRequestOutcome::Cancelled);
    transport_->close();
    report.Stopped = stopAsked_;
    co_return report;
}

// ---- set-address ----------------------------------------------------------------

QString SetAddressStatusWord(TSetAddressStatus s) {
    switch (s) {
        case TSetAddressStatus::Confirmed: return QStringLiteral("confirmed");
        case TSetAddressStatus::Refused: return QStringLiteral("refused");
        case TSetAddressStatus::NoAnswer: return QStringLiteral("no-answer");
        case TSetAddressStatus::NotConfirmed: return QStringLiteral("not-confirmed");
    }
    return QString();
}

bool IsAssignableAddress(int id) {
    return id >= 1 && id <= 253;
}

namespace {

// The end state of one request. It stays Pending when there was no request.
struct TEnded {
    TRequestOutcome Outcome = TRequestOutcome::Pending;
    QByteArray Value;
    int Exception = 0;
};

// Waits for request r of master to end.
TTask<TEnded> awaitRequest(TModbusMaster* master, TModbusRequest* r) {
    TEnded e;
    // A null request gives Pending. SetModuleAddress then reports NoAnswer for the write, or
    // "nothing answered" for the read back.
    if (!r) co_return e;
    // An already finished request is read at once rather than waiting for a requestFinished signal
    // that has already gone out.
    if (r->isFinished()) {
        e.Outcome = r->outcome();
        e.Value = r->value();
        e.Exception = r->exceptionCode();
        co_return e;
    }
    auto ended = SignalWhere(master, &TModbusMaster::requestFinished, [&](TModbusRequest* f) {
        if (f != r) return false;
        e.Outcome = f->outcome();
        e.Value = f->value();
        e.Exception = f->exceptionCode();
        return true;
    });
    co_await ended;
    co_return e;
}

}  // namespace

// Nothing is sent when newId lies outside 1 to 253 or the model's map has no module-address row;
// the result is Refused.
TTask<TSetAddressResult> SetModuleAddress(TDeviceSession& session, int newId) {
    TSetAddressResult res;
    res.OldId = session.link()->curDevId();
    res.NewId = newId;
    const TRegisterMap* map = session.registerMap();
    const QString row = map ? ResolveRowName(*map, QStringLiteral("modbus-address")) : QString();
    const TDataBind* tpl = row.isEmpty() ? nullptr : map->rowTemplate(row);
    if (!IsAssignableAddress(newId) || !tpl) {
        res.Status = TSetAddressStatus::Refused;
        co_return res;
    }
    TModbusMaster* master = session.master();
    // The module echoes the write with its old id and answers at the new one
    // from the next request on.
    TModbusRequest* w = WriteGridRow(session, row, EditorValuesOf({QString::number(newId)}), 0);
    const TEnded wrote = co_await awaitRequest(master, w);
    if (wrote.Outcome == TRequestOutcome::Exception) {
        res.Status = TSetAddressStatus::Refused;
        res.ExceptionCode = wrote.Exception;
        co_return res;
    }
    if (wrote.Outcome != TRequestOutcome::Answered) {
        res.Status = TSetAddressStatus::NoAnswer;
        co_return res;
    }
    // The confirming read goes to newId with the row's own read function, start address and
    // length.
    const TRtuRequest read =
        TRtuRequest::read(ReadFunctionOf(tpl->FunCodeR), uint8_t(newId), tpl->StartAddr, tpl->Len);
    const TEnded back = co_await awaitRequest(master, master->submit(read, 0, true));
    res.Status = TSetAddressStatus::NotConfirmed;
    switch (back.Outcome) {
        case TRequestOutcome::Answered: {
            const QVector<uint16_t> words = WordsFromBytes(back.Value);
            // The reply's last word is taken as the address. An empty reply gives -1, which never
            // equals an assignable id, so the status stays NotConfirmed.
            res.ReadBack = words.isEmpty() ? -1 : int(words.last());
            if (res.ReadBack == newId) {
                res.Status = TSetAddressStatus::Confirmed;
                // The session's device id moves only on confirmation. On NotConfirmed it still
                // addresses the old id.
                session.link()->setCurDevId(newId);
            } else {
                res.Why = QStringLiteral("the module at %1 holds address %2").arg(newId).arg(res.ReadBack);
            }
            break;
        }
        case TRequestOutcome::Exception:
            res.Why = QStringLiteral("the read at %1 got exception %2").arg(newId).arg(back.Exception);
            break;
        default:
            res.Why = QStringLiteral("nothing answered at %1 (%2)").arg(newId).arg(OutcomeName(back.Outcome));
            break;
    }
    co_return res;
}

}  // namespace kvtio
