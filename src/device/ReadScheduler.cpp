/*
 * Drives every read the session makes through the Modbus master: a read-all of the current
 * register map's row and block templates, a read of the IO panel blocks, a timer-driven refresh of
 * the blocks marked for it, and a serial scan that sends the map's device-name probes. Each path
 * first claims the line through the link (lmModbus for reads, lmScan for the scan) and checks the
 * link before queueing. The map comes from setModel and may be absent, in which case nothing is
 * queued. Scan answers reach this class as the master's unmatched replies, and only while the scan
 * holds the line.
 */
#include "device/ReadScheduler.h"

#include <algorithm>

namespace kvtio {

TReadScheduler::TReadScheduler(TModbusMaster* master, TSessionLink* link, TSessionState* state,
                               QObject* parent)
    : QObject(parent), master_(master), link_(link), state_(state) {
    // Default refresh period of 1000 ms; setRefreshInterval replaces it, and the timer runs only
    // once setAutoRefresh(true) starts it.
    tmrRefresh_.setInterval(1000);
    connect(&tmrRefresh_, &QTimer::timeout, this, &TReadScheduler::tmrRefreshTimer);
    // Single-shot, so the grace period after the last probe ends the scan once, emitting
    // scanFinished straight through this connection.
    scanGrace_.setSingleShot(true);
    connect(&scanGrace_, &QTimer::timeout, this, &TReadScheduler::scanFinished);
    // Six time-outs in a row stop the refresh (its toggle keeps its state).
    connect(master_, &TModbusMaster::timeoutsExceeded, this, [this] { tmrRefresh_.stop(); });
    // Replies the master cannot pair with a request are taken as scan answers only while the scan
    // owns the line; otherwise they are dropped here.
    connect(master_, &TModbusMaster::unmatchedReply, this, [this](const TrModbusRtuRcv& d) {
        if (link_->lineUser() == lmScan) scanReply(d);
    });
    // A lost link ends the refresh at once and says so once, with the
    // system's reason, rather than failing on every tick.
    connect(link_, &TSessionLink::lost, this, [this](const QString& reason) {
        // With the toggle already off there is nothing to stop or report, so a link lost while
        // idle stays silent.
        if (!refreshToggle_) return;
        stopRefresh(true);
        link_->warn(QStringLiteral("自动刷新已停止，连接已断开：%1").arg(reason));
    });
}

TReadScheduler::~TReadScheduler() {
    tmrRefresh_.stop();
    scanGrace_.stop();
}

// Every queueing path of this class goes through here, so each request is submitted with the same
// false flag.
TModbusRequest* TReadScheduler::queue(std::unique_ptr<TDataBind> request) {
    return SubmitRequest(*master_, std::move(request), false);
}

// ---- read-all ----------------------------------------------------------------------

bool TReadScheduler::readAll() {
    // Success is judged by comparing before and after: e.g. a queue of 0 that grows to 12 means
    // reads were queued, while an unchanged queue with one more pending connect means a TCP
    // connect will do the read later.
    const int before = master_->size();
    const int connecting = link_->connectsPending();
    if (link_->isSerialMode())
        UartQueryData();
    else
        TCPQueryData();
    return master_->size() > before || link_->connectsPending() > connecting;
}

// The line is claimed before the map check, so it is taken even when no map is loaded.
void TReadScheduler::QueryData(int vDevId) {
    link_->setLineUser(lmModbus);
    if (!map_) return;
    const auto cur = uint8_t(link_->curDevId());
    // Grid-row templates are queued first, then the rowless blocks, each with the current id and
    // vDevId passed to MakeReadRequest.
    for (const auto& tpl : map_->FBindQueue) queue(MakeReadRequest(*tpl, cur, uint8_t(vDevId)));
    for (const auto& [key, tpl] : map_->FDataDictionary) queue(MakeReadRequest(*tpl, cur, uint8_t(vDevId)));
    // Progress restarts at 0 with its visibility kept, tick() sends the first request, then the
    // bar is shown; readAnswered moves it afterwards.
    state_->setProgress(state_->progressVisible(), 0);
    master_->tick();
    state_->setProgress(true, state_->progress());
}

void TReadScheduler::UartQueryData() {
    const TWritable w = link_->writable();
    if (!w.ok())
        link_->warn(w.text());
    else
        QueryData(link_->curDevId());
}

void TReadScheduler::TCPQueryData() {
    if (!link_->tcpActive()) {
        const TWritable w = link_->writable();
        // When the link says no connection can be made, the warning replaces the read.
        if (!w.CanConnect) {
            link_->warn(w.text());
            return;
        }
        // The read-all goes on once the connection is up (or the wait is
        // over), for the device id the device list gives the address.
        link_->connectThen(link_->networkAddress(), [this] {
            // adoptBoxAddress runs first so curDevId() is read only after it.
            link_->adoptBoxAddress();
            QueryData(link_->curDevId());
        });
        return;
    }
    QueryData(link_->curDevId());
}

bool TReadScheduler::readIo() {
    if (!map_) return false;
    link_->setLineUser(lmModbus);
    QList<const TDataBind*> blocks;
    for (const auto& [key, tpl] : map_->FDataDictionary)
        if (tpl->DataType == TDtaType::TPanelDI || tpl->DataType == TDtaType::TPanelDO ||
            tpl->DataType == TDtaType::TPanelAI)
            blocks.append(tpl.get());
    // The IO blocks are gathered before the link is checked, so a model without them returns false
    // with no warning.
    if (blocks.isEmpty()) return false;
    if (const TLinkReason down = link_->down(); down != TLinkReason::None) {
        link_->warn(LinkReasonText(down));
        return false;
    }
    const auto id = uint8_t(link_->curDevId());
    for (const TDataBind* tpl : blocks) queue(MakeReadRequest(*tpl, id));
    master_->tick();
    return true;
}

void TReadScheduler::readAnswered() {
    const int total = map_ ? map_->readAllCount() : 0;
    if (total <= 0) return;
    // n counts the queued requests plus the one just answered. E.g. total 20 with 15 still queued:
    // n = 16, (20 - 16 + 1) * 100 / 20 = 25%; clamp keeps 0..100 when the queue holds more than
    // the read-all's requests.
    const int n = master_->size() + 1;
    state_->setProgress(state_->progressVisible(), std::clamp((total - n + 1) * 100 / total, 0, 100));
}

// ---- automatic refresh ------------------------------------------------------------------

void TReadScheduler::setAutoRefresh(bool on) {
    // The toggle records the user's choice apart from the timer, since time-outs and
    // stopRefresh(false) stop the timer but leave the toggle on.
    refreshToggle_ = on;
    if (on)
        tmrRefresh_.start();
    else
        tmrRefresh_.stop();
    emit autoRefreshChanged(on);
}

void TReadScheduler::stopRefresh(bool toggleOff) {
    tmrRefresh_.stop();
    // The signal fires only when the toggle really changes, so repeated stops emit it once.
    if (toggleOff && refreshToggle_) {
        refreshToggle_ = false;
        emit autoRefreshChanged(false);
    }
}

void TReadScheduler::CloseSearchAndReadWrite() {
    stopRefresh(true);
    link_->setLineUser(lmModbus);
}

void TReadScheduler::tmrRefreshTimer() {
    link_->setLineUser(lmModbus);
    // Over TCP without a live connection this tick only tries to connect and reads nothing; later
    // ticks read once connected.
    if (!link_->isSerialMode() && !link_->tcpActive()) {
        // A connection that cannot be made ends the refresh, said once.
        link_->connectThen(link_->moduleAddress(), [this] {
            // Nothing to report if the connection came up or the refresh was switched off
            // meanwhile.
            if (link_->tcpActive() || !refreshToggle_) return;
            const QString why = link_->networkCarrier() ? link_->networkCarrier()->lastError() : QString();
            stopRefresh(true);
            link_->warn(QStringLiteral("自动刷新已停止，无法连接：%1 %2").arg(link_->moduleAddress(), why));
        });
        return;
    }
    const TWritable w = link_->writable();
    if (!w.ok()) {
        link_->warn(w.text());
        stopRefresh(true);
        return;
    }
    // A tick is skipped while earlier requests are still queued, so slow answers never pile
    // refresh reads up.
    if (!master_->isEmpty() || !map_) return;
    const auto id = uint8_t(link_->curDevId());
    for (const auto& [key, tpl] : map_->FDataDictionary)
        if (tpl->IsRefresh) queue(MakeReadRequest(*tpl, id, id, true));
}

// ---- device-id scan -------------------------------------------------------------------------

bool TReadScheduler::startScan() {
    // The count is reset even when the scan then refuses to start, e.g. on a TCP link, which
    // returns false without a warning.
    state_->setHeader(THeaderField::ScanCount, QStringLiteral("0"));
    if (!link_->isSerialMode()) return false;
    if (link_->down() == TLinkReason::SerialClosed) {
        link_->warn(LinkReasonText(TLinkReason::SerialClosed));
        return false;
    }
    // Pending reads are cancelled so the probes have the line to themselves; the current id goes
    // to 0 and the old list is cleared.
    master_->cancelAll(TRequestOutcome::Cancelled);
    link_->setLineUser(lmScan);
    link_->setCurDevId(0);
    state_->clearScanList();
    if (map_)
        for (const auto& [id, probe] : map_->FSearchQueue) {
            auto r = MakeReadRequest(*probe, uint8_t(id));
            // DevId is copied from the probe template (1 to 253) so probeSent can tell which id
            // each request probes.
            r->DevId = probe->DevId;
            queue(std::move(r));
        }
    // A grace timer left from an earlier scan is stopped so it cannot end this one early.
    scanGrace_.stop();
    scanRunning_ = true;
    emit scanRunningChanged(true);
    return true;
}

void TReadScheduler::stopScan() {
    master_->cancelAll(TRequestOutcome::Cancelled);
    link_->setLineUser(lmModbus);
    if (scanRunning_) {
        scanRunning_ = false;
        emit scanRunningChanged(false);
    }
}

void TReadScheduler::probeSent(const TDataBind& probe) {
    // Only the probe for 253, the last one queued, ends the sending phase; scanFinished then waits
    // for the grace timer.
    if (probe.DevId != 253 || !scanRunning_) return;
    // The last probe is out: its answer (and the ones before it) get three
    // send intervals to come in.
    scanRunning_ = false;
    emit scanRunningChanged(false);
    // Three send intervals but at least 500 ms: an interval of 100 ms gives max(500, 300) = 500
    // ms, one of 250 ms gives 750 ms.
    scanGrace_.start(std::max(500, 3 * master_->sendInterval()));
}

void TReadScheduler::scanReply(const TrModbusRtuRcv& d) {
    // A module's answer to its probe: the device name.
    const TDataBind* probe = map_ ? map_->FSearchQueue.value(d.DevId) : nullptr;
    if (!probe) return;
    // The reply is checked against a read rebuilt from the probe's function code, address and
    // length; anything but values is ignored.
    const TRtuAnswer a = AnswerTo(
        TRtuRequest::read(ReadFunctionOf(probe->FunCodeR), d.DevId, probe->StartAddr, probe->Len), d);
    if (a.Result != TRtuAnswer::Values) return;
    // When addScanRecord returns false the reply stops here, before the check for id 253.
    if (!state_->addScanRecord({d.DevId, decodeUtf8Text(a.Data)})) return;
    // An answer from 253, the last id probed, gives the line back to lmModbus and ends a running
    // grace period at once.
    if (d.DevId == 253) {
        link_->setLineUser(lmModbus);
        if (scanGrace_.isActive()) {
            scanGrace_.stop();
            emit scanFinished();
        }
    }
}

}  // namespace kvtio
