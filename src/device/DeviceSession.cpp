/*
 * Runs one Modbus session. The constructor wires the link, the master, the state model and the
 * read scheduler together through Qt signals, and the action methods turn user requests into
 * queued Modbus requests. Writes and raw sends first pass the link's readiness checks; in network
 * mode without a TCP connection they wait in a connect continuation instead. Every ended request
 * comes back through the master's requestFinished signal, which updates the bound TDataBind and
 * the state before the session emits its own signals. The writes and grid calls check map_, so
 * they do nothing useful until setupModel has run.
 */
#include "device/DeviceSession.h"

#include <algorithm>
#include <optional>

#include "modbus/Crc.h"

namespace kvtio {

// Status and FailCount are rewritten into the binding each time it is looked at, so reading the
// view twice shows the master's latest send state and tick count. A request queued without a
// TDataBind intent yields nullptr.
TDataBind* TRequestQueueView::item(const TModbusRequest* r) {
    TDataBind* b = r->intent<TDataBind>();
    if (!b) return nullptr;
    b->Status = r->isSent() ? osWaitResult : osUnExecuted;
    b->FailCount = r->ticks();
    return b;
}

// Without a caller-supplied pane the session creates a MemoryLogPane and points pane_ at it, so
// pane_ is never null. Members initialise in declaration order, and ownPane_ comes before pane_
// and mainLog_, which use it.
TDeviceSession::TDeviceSession(ILogPane* logPane, QObject* parent)
    : QObject(parent),
      ownPane_(logPane ? nullptr : std::make_unique<MemoryLogPane>()),
      pane_(logPane ? logPane : ownPane_.get()),
      mainLog_(pane_),
      link_(&ctx_, pane_, &mainLog_),
      reader_(&master_, &link_, &state_) {
    // The main log's display settings are fixed here and are not taken from the context.
    mainLog_.HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    mainLog_.MsgFontSize = 12;
    mainLog_.DataHexAscType = haHex;
    // The master gets the link's current carriers now and again each time the link reports a
    // change, so it does not keep a carrier the link has replaced.
    master_.setCarriers(link_.serialCarrier(), link_.networkCarrier());
    connect(&link_, &TSessionLink::carriersChanged, this,
            [this] { master_.setCarriers(link_.serialCarrier(), link_.networkCarrier()); });
    // A link that goes away underneath leaves nothing to wait for.
    connect(&link_, &TSessionLink::lost, this, [this] { master_.cancelAll(TRequestOutcome::LinkLost); });
    // Every ended request reaches the session through this one connection; queueRequest relies on
    // it instead of connecting each request.
    connect(&master_, &TModbusMaster::requestFinished, this, &TDeviceSession::requestFinished);
    // An emptied queue hides the progress indicator but keeps its last value; queueDrained
    // follows.
    connect(&master_, &TModbusMaster::drained, this, [this] {
        state_.setProgress(false, state_.progress());
        emit queueDrained();
    });
    // A TCP port that the state model reads from the module is passed to the link.
    connect(&state_, &TSessionState::tcpPortRead, &link_, &TSessionLink::setTcpPort);
}

// The session's own signals, the link, the state and the reader are silenced first. The master is
// not blocked, so a requestFinished it still sends during closeDown can run, but whatever the
// session re-emits goes nowhere.
TDeviceSession::~TDeviceSession() {
    // Requests still queued end here; nobody outside hears of it any more.
    blockSignals(true);
    link_.blockSignals(true);
    state_.blockSignals(true);
    reader_.blockSignals(true);
    reader_.stopRefresh(false);
    // Carriers are detached before closeDown, so the master has nothing left to send on while it
    // closes.
    master_.setCarriers(nullptr, nullptr);
    master_.closeDown();
}

// ---- set-up -------------------------------------------------------------------

bool TDeviceSession::setupModel(int productType, const TSensorFlags& sensors) {
    // Only the first valid call builds the model. A non-null map_ refuses a second call, and an
    // invalid product type is refused before anything changes.
    if (map_ || !IsValidProductType(productType)) return false;
    map_ = SharedRegisterMap(productType, sensors);
    // The state model and the reader get the same shared map and the layout built for these
    // sensors.
    layout_ = map_->Profile->ioLayout(sensors);
    state_.setModel(map_, layout_);
    reader_.setModel(map_);
    // The reply pause is read from the context here at set-up, so the context must be filled
    // before this call.
    master_.setPauseMs(ctx_.DelaySendMs);
    return true;
}

QList<const TGridRowDef*> TDeviceSession::gridRows() const {
    // Before setupModel this is an empty list.
    return map_ ? map_->rows() : QList<const TGridRowDef*>();
}

// ---- mode ---------------------------------------------------------------------------

void TDeviceSession::useSerial() {
    // The scan-count header shows the serial scan list's size. The queue is then emptied and the
    // refresh stopped, so no request queued for the old mode goes out in the new one.
    state_.setHeader(THeaderField::ScanCount, QString::number(state_.scanList().size()));
    clearQueue();
    reader_.stopRefresh(true);
    link_.setSerialMode(true);
}

void TDeviceSession::useNetwork() {
    // In network mode the scan count is the number of network devices the link knows.
    state_.setHeader(THeaderField::ScanCount, QString::number(link_.networkDevices().size()));
    clearQueue();
    reader_.stopRefresh(true);
    link_.setSerialMode(false);
}

void TDeviceSession::closeSerial() {
    link_.closeSerial();
    clearQueue();
}

// ---- the queue ------------------------------------------------------------------------

void TDeviceSession::clearQueue() {
    // Every queued request ends with the Cancelled outcome, which requestFinished marks as
    // osFailure.
    master_.cancelAll(TRequestOutcome::Cancelled);
}

// The binding is moved into the master with the request. The returned pointer is the master's
// request object, not the TDataBind.
TModbusRequest* TDeviceSession::queueRequest(std::unique_ptr<TDataBind> request, bool sendNow) {
    // The request carries its binding: its end is shown through the master's
    // one requestFinished connection.
    return SubmitRequest(master_, std::move(request), sendNow);
}

void TDeviceSession::queueWrite(const TDataBind& tpl, const TRtuRequest& request) {
    queueRequest(MakeWriteRequest(tpl, request), true);
}

// The progress indicator is hidden on an empty queue before the tick, so a timer running over an
// idle queue keeps it off.
void TDeviceSession::TimerSendTimer() {
    if (master_.isEmpty()) state_.setProgress(false, state_.progress());
    master_.tick();
}

// Every reply goes to the master, which matches it against the waiting request and reports the end
// through requestFinished.
void TDeviceSession::ReceiveDataAndShow(const TrModbusRtuRcv& AData) {
    master_.handleReply(AData);
}

// ---- writes -------------------------------------------------------------------------------

bool TDeviceSession::WritePrecondition() {
    // The line is claimed for Modbus traffic before the check, and a refusal warns with the text
    // of the same TWritable.
    link_.setLineUser(lmModbus);
    const TWritable w = link_.writable();
    if (w.mayQueue()) return true;
    link_.warn(w.text());
    return false;
}

// In network mode without an active TCP connection the write is deferred: a connect to the module
// address starts, and write runs in the continuation after the precondition is checked again. True
// then means only that the wait began. In serial mode, or with a connection up, the check and the
// write happen at once.
bool TDeviceSession::whenWritable(std::function<void()> write) {
    link_.setLineUser(lmModbus);
    if (!link_.isSerialMode() && !link_.tcpActive()) {
        const TWritable w = link_.writable();
        if (!w.CanConnect) {
            link_.warn(w.text());
            return false;
        }
        link_.connectThen(link_.moduleAddress(), [this, write] {
            // If the connection did not come up, the link adopts the box address first; the
            // repeated precondition may still refuse and warn.
            if (!link_.tcpActive()) link_.adoptBoxAddress();
            if (WritePrecondition()) write();
        });
        return true;
    }
    if (!WritePrecondition()) return false;
    write();
    return true;
}

// The coil address is the model's DO base plus tag minus one, so tag 1 writes the base itself and
// tag 3 writes base+2. Output keeps the tag so that requestFinished can update that switch.
void TDeviceSession::queueOutputWrite(const TDataBind& doTemplate, int tag, bool on) {
    auto w = MakeWriteRequest(
        doTemplate,
        TRtuRequest::writeCoil(uint8_t(ctx_.DevId), uint16_t(map_->doBaseAddress() + tag - 1), on));
    w->Output = tag;
    queueRequest(std::move(w), true);
}

bool TDeviceSession::writeOutput(int tag, bool on) {
    // Tags run from 1 to the smaller of the channel count and 16. A missing DO template (also
    // before setupModel), a tag out of range or a disabled output returns false here without a
    // warning.
    const TDataBind* tpl = map_ ? map_->doTemplate() : nullptr;
    if (!tpl || tag < 1 || tag > layout_.Channels || tag > 16 || layout_.disabled(TIoKey::output(tag)))
        return false;
    return whenWritable([this, tpl, tag, on] { queueOutputWrite(*tpl, tag, on); });
}

// switchEnabled false means a press for this tag is already in progress, so a second press is
// refused.
bool TDeviceSession::pressSwitch(int tag) {
    if (!map_ || tag < 1 || tag > layout_.Channels || tag > 16 || !state_.switchEnabled(tag)) return false;
    const TDataBind* tpl = map_->doTemplate();
    if (!tpl) return false;
    // The switch is held until the write is queued (at once, or once the
    // connection is up) or refused.
    state_.setSwitchEnabled(tag, false);
    // The coil value is chosen when the lambda runs, so a deferred press writes the opposite of
    // the switch as shown at that moment, not at the press.
    const bool ok = whenWritable([this, tpl, tag] {
        queueOutputWrite(*tpl, tag, !state_.switchOn(tag));
        state_.setSwitchEnabled(tag, true);
    });
    // The switch is re-enabled at once when the write was refused or no connect is pending; with a
    // connect pending, the continuation re-enables it. When the write ran inline, the lambda
    // already re-enabled it, and this repeats that.
    if (!ok || link_.connectsPending() == 0) state_.setSwitchEnabled(tag, true);
    return ok;
}

// ---- raw-send tool -------------------------------------------------------------------------

bool TDeviceSession::rawSend(const QString& text, bool appendCrc) {
    // The append-CRC choice is stored in the context before parsing, even when the text is then
    // refused.
    ctx_.AppendCrc = appendCrc;
    std::optional<QByteArray> bytes = ParseRawHex(text);
    if (!bytes) {
        warn(QStringLiteral("输入的字符不合理！"));
        return false;
    }
    // Input that parses to no bytes sends nothing and gives no warning.
    if (bytes->isEmpty()) return false;
    if (ctx_.AppendCrc) *bytes = AppendCrc16(*bytes);
    IRequestCarrier* serial = link_.serialCarrier();
    INetworkCarrier* net = link_.networkCarrier();
    // In serial mode the result is false when the link has no serial carrier.
    if (link_.isSerialMode()) return serial && serial->sendRaw(*bytes);
    if (!link_.tcpActive()) {
        // Without a network address there is nothing to connect to. Otherwise the bytes are copied
        // into the continuation, which sends on whatever network carrier the link holds when the
        // wait ends; true means only that the wait began.
        if (link_.networkAddress().isEmpty()) {
            warn(LinkReasonText(TLinkReason::NotConnected));
            return false;
        }
        const QByteArray out = *bytes;
        link_.connectThen(link_.moduleAddress(), [this, out] {
            if (INetworkCarrier* n = link_.networkCarrier()) n->sendRaw(out);
        });
        return true;
    }
    return net && net->sendRaw(*bytes);
}

void TDeviceSession::showCrcHelp() {
    warn(
        QStringLiteral("请在输入框内填写您要计算CRC16码的字串,\n然后,选择是否加校验发送,"
                       "即可发送modbus\n命令，并得到返回值"));
}

// ---- ended requests --------------------------------------------------------------------------

// A request has ended: its outcome is shown (values, warnings, switches) before
// anyone else hears of it.
void TDeviceSession::requestFinished(TModbusRequest* r) {
    // A request without a TDataBind intent is not the session's. It is ignored, and no
    // requestEnded is emitted for it.
    TDataBind* bound = r->intent<TDataBind>();
    if (!bound) return;
    TDataBind& req = *bound;
    switch (r->outcome()) {
        case TRequestOutcome::Answered:
            req.Status = osSuccess;
            if (req.Opera == TWrite) {
                // A coil write's switch changes only after the echo, and then takes the value that
                // the write asked for.
                if (req.Output > 0) state_.setSwitch(req.Output, req.Request.CoilOn);
                // A TCP-port write made with WriteMultipleRegisters passes its first register
                // value to the link.
                if (req.DataType == TDtaType::TTCPPort &&
                    req.Request.Function == TModbusFunction::WriteMultipleRegisters)
                    link_.setTcpPort(req.Request.Values.value(0));
                emit writeAcknowledged(req.StartAddr, r->funCode());
            } else {
                // The reader is told first, then readAnswered goes out, and only then does the
                // state show the value.
                reader_.readAnswered();
                emit readAnswered(req, r->value());
                state_.showRead(req, r->value());
            }
            break;
        case TRequestOutcome::Exception: {
            req.Status = osFailure;
            warn(QStringLiteral("数据异常"));
            const uint8_t code = r->exceptionCode();
            // The code prints as two hex digits with a leading zero, and the whole hint is
            // upper-cased, so code 2 reads "MODBUS EXCEPTION 02 (" followed by its name in
            // capitals.
            warnLog()->AddHint(QStringLiteral("Modbus exception %1 (%2)")
                                   .arg(code, 2, 16, QLatin1Char('0'))
                                   .arg(ModbusExceptionName(code))
                                   .toUpper());
            // The row's first field is cleared, so the grid shows no value from before the failed
            // read.
            if (req.Row) state_.setRowValue(req.Row->name(), 0, QString());
            emit dataError(req.StartAddr);
            break;
        }
        case TRequestOutcome::Mismatch:
            // Not the module's answer to this request: nothing of it is shown.
            // The line is out of step; the master waits for it to fall quiet.
            req.Status = osFailure;
            warn(QStringLiteral("reply does not match the request: sent ") +
                 HexWithBlanks(r->frame()).trimmed() + QStringLiteral(", got ") +
                 HexWithBlanks(r->reply().withoutCrc()).trimmed());
            // A switch write whose echo never came is put back as after a
            // time-out: whether the module switched is not known.
            if (req.Output > 0) state_.setSwitch(req.Output, !req.Request.CoilOn);
            break;
        case TRequestOutcome::TimedOut:
            req.Status = osRequestTimedOut;
            // The warning shows the whole sent frame in hex, CRC included.
            warn(QStringLiteral("数据超时 ") + HexWithBlanks(r->frame()));
            // Only a switch write that got no echo puts its switch back to the
            // state the write wanted to leave; reads of the switches never do.
            if (req.Output > 0) state_.setSwitch(req.Output, !req.Request.CoilOn);
            emit requestTimedOut(r->frame());
            break;
        case TRequestOutcome::Sent:
            // The Sent outcome hands the request to the reader without changing its Status.
            reader_.probeSent(req);
            break;
        case TRequestOutcome::Cancelled:
        // Cancelled, lost-link and still-pending ends all count as failures.
        case TRequestOutcome::LinkLost:
        case TRequestOutcome::Pending:
            req.Status = osFailure;
            break;
    }
    // Every bound request reaches requestEnded, after the state and warnings have been updated.
    emit requestEnded(req, r->outcome());
}

}  // namespace kvtio
