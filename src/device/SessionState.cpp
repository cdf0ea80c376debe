/*
 * Holds the last known device values: row texts, header fields, lamps, switches, meters, logic
 * commands, the scan list and progress. Each change is stamped with the elapsed milliseconds of a
 * clock started at construction and announced by a signal. setModel must come first, since it
 * creates the row entries and logic slots that the setters write into. showRead is the entry point
 * for read replies: it decodes each reply by its data type and routes the result to the matching
 * setter. Ages are the current elapsed time minus a stamp, and a stamp of -1 means nothing has
 * arrived yet.
 */
#include "device/SessionState.h"

#include <algorithm>

#include "device/ModelProfile.h"

namespace kvtio {

// A stamp of -1 means never received, and every switch stays enabled until setModel reads the
// layout.
TSessionState::TSessionState(QObject* parent) : QObject(parent) {
    clock_.start();
    lampsAt_.fill(-1);
    switchesAt_.fill(-1);
    switchEnabled_.fill(true);
}

// Only rows and logic slots are reset; header texts, lamps, switches, meters and the scan list
// survive a model change. With no map the method stops after clearing, and the switches' enabled
// flags stay as they were.
void TSessionState::setModel(std::shared_ptr<const TRegisterMap> map, const TIoLayout& layout) {
    map_ = std::move(map);
    layout_ = layout;
    rows_.clear();
    logic_.clear();
    if (!map_) return;
    for (int k = 1; k <= 16; ++k) switchEnabled_[k - 1] = !layout_.disabled(TIoKey::output(k));
    for (const auto& b : map_->FBindQueue)
        rows_.insert(b->Row->name(), Row{QStringList(b->Row->EditorCount), -1});
    for (uint16_t addr : map_->logicAddresses()) logic_.insert(addr, std::make_unique<TrLogicCmd>());
}

// ---- values ---------------------------------------------------------------------

QString TSessionState::rowValue(const QString& row, int editor) const {
    // An unknown row yields a default Row with no texts, hence an empty string.
    const QStringList v = rows_.value(row).Texts;
    return editor >= 0 && editor < v.size() ? v[editor] : QString();
}

bool TSessionState::lamp(int k) const {
    return k >= 1 && k <= 8 && lamps_[k - 1];
}
bool TSessionState::switchOn(int k) const {
    return k >= 1 && k <= 16 && switches_[k - 1];
}
bool TSessionState::lampKnown(int k) const {
    return k >= 1 && k <= 8 && lampsAt_[k - 1] >= 0;
}
bool TSessionState::switchKnown(int k) const {
    return k >= 1 && k <= 16 && switchesAt_[k - 1] >= 0;
}
bool TSessionState::switchEnabled(int k) const {
    return k >= 1 && k <= 16 && switchEnabled_[k - 1];
}

// ---- ages -------------------------------------------------------------------------

std::optional<qint64> TSessionState::ageOf(qint64 at) const {
    // Example: a value stamped at 1200 ms and read at 1500 ms is 300 ms old.
    if (at < 0) return std::nullopt;
    return clock_.elapsed() - at;
}

std::optional<qint64> TSessionState::rowAgeMs(const QString& row) const {
    const auto it = rows_.constFind(row);
    // There is no age for an unknown row, nor for a known row that was never set.
    return it == rows_.constEnd() ? std::nullopt : ageOf(it->At);
}

std::optional<qint64> TSessionState::headerAgeMs(THeaderField f) const {
    const auto it = header_.constFind(int(f));
    return it == header_.constEnd() ? std::nullopt : ageOf(it->At);
}

std::optional<qint64> TSessionState::ioAgeMs(const TIoKey& key) const {
    switch (key.Kind) {
        case TIoKind::Lamp:
            return key.Channel >= 1 && key.Channel <= 8 ? ageOf(lampsAt_[key.Channel - 1]) : std::nullopt;
        case TIoKind::Switch:
            return key.Channel >= 1 && key.Channel <= 16 ? ageOf(switchesAt_[key.Channel - 1]) : std::nullopt;
        default: {
            const auto it = meters_.constFind(key);
            return it == meters_.constEnd() ? std::nullopt : ageOf(it->At);
        }
    }
}

// ---- changes ------------------------------------------------------------------------

void TSessionState::setRowValue(const QString& row, int editor, const QString& text) {
    // Unknown rows and out-of-range editors are dropped silently. Writing the same text again
    // still stamps and emits.
    auto it = rows_.find(row);
    if (it == rows_.end() || editor < 0 || editor >= it->Texts.size()) return;
    it->Texts[editor] = text;
    it->At = clock_.elapsed();
    emit rowValueChanged(row, editor, text);
}

void TSessionState::setHeader(THeaderField field, const QString& text) {
    header_.insert(int(field), Text{text, clock_.elapsed()});
    emit headerChanged(field, text);
}

void TSessionState::setLamp(int k, bool on) {
    if (k < 1 || k > 8) return;
    lamps_[k - 1] = on;
    lampsAt_[k - 1] = clock_.elapsed();
    emit lampChanged(k, on);
}

void TSessionState::setSwitch(int k, bool on) {
    if (k < 1 || k > 16) return;
    switches_[k - 1] = on;
    switchesAt_[k - 1] = clock_.elapsed();
    emit switchChanged(k, on);
}

// Emits only on a real change, unlike setLamp and setSwitch, which always stamp and emit.
void TSessionState::setSwitchEnabled(int k, bool enabled) {
    if (k < 1 || k > 16 || switchEnabled_[k - 1] == enabled) return;
    switchEnabled_[k - 1] = enabled;
    emit switchEnabledChanged(k, enabled);
}

void TSessionState::setMeter(const TIoKey& key, uint16_t raw) {
    // ScaleFor turns the raw register into a value and a text, and both are kept with the stamp.
    const TMeterReading r = ScaleFor(key, raw);
    meters_.insert(key, Meter{r, clock_.elapsed()});
    emit meterChanged(key, r.Value, r.Text);
}

void TSessionState::setProgress(bool visible, int value) {
    if (visible == progressVisible_ && value == progress_) return;
    progressVisible_ = visible;
    progress_ = value;
    emit progressChanged(visible, value);
}

bool TSessionState::addScanRecord(const TScanRecord& record) {
    // Only a repeat of the last record's id is refused: ids 3, 3 keep one record, while 3, 5, 3
    // keep three. The ScanCount header follows the list size.
    if (!scanList_.isEmpty() && scanList_.last().DevId == record.DevId) return false;
    scanList_.append(record);
    setHeader(THeaderField::ScanCount, QString::number(scanList_.size()));
    emit scanDeviceAdded(record.DevId, record.DevName);
    return true;
}

// ---- read answers ---------------------------------------------------------------------

void TSessionState::showRead(const TDataBind& req, const QByteArray& v) {
    // A label decoder that yields no value leaves the header as it was. The MAC header is set on
    // every reply.
    const auto showLabel = [&](THeaderField field, const std::optional<QString>& text) {
        if (text) setHeader(field, *text);
    };
    switch (req.DataType) {
        case TDtaType::TRversion:
            showLabel(THeaderField::SoftwareVersion, decodeRversion(v, lang_));
            break;
        case TDtaType::TYversion:
            showLabel(THeaderField::HardwareVersion, decodeYversion(v, lang_));
            break;
        case TDtaType::Tbcd:
            showLabel(THeaderField::DateTime, decodeBcd(v));
            break;
        case TDtaType::TLabel3:
            showLabel(THeaderField::DeviceName, decodeLabel3(v, lang_));
            break;
        case TDtaType::TMACRead:
            setHeader(THeaderField::Mac, decodeMacRead(v));
            break;
        case TDtaType::Tlogic:
            if (const auto cmd = decodeLogic(v)) {
                // The command is stored only into a slot that setModel created for this address;
                // the signal fires either way.
                if (TrLogicCmd* row = logic_.value(req.StartAddr)) *row = *cmd;
                emit logicCmdReceived(req.StartAddr, *cmd);
            }
            break;
        case TDtaType::TPanelDI:
            updateDI(v);
            break;
        case TDtaType::TPanelDO:
            updateDO(v);
            break;
        case TDtaType::TPanelAI:
            updateAI(req.StartAddr, v);
            break;
        case TDtaType::TReport:
            emit reportReceived(req.StartAddr, v);
            break;
        case TDtaType::TReportDeltaAI:
            emit reportDeltaAIReceived(req.StartAddr, v);
            break;
        case TDtaType::Tstring:
        case TDtaType::Tdata:
        case TDtaType::Tip:
        case TDtaType::Tchoice:
        case TDtaType::TRFC2217:
        case TDtaType::TCalibration:
        case TDtaType::TTCPPort:
        case TDtaType::TMAC:
        case TDtaType::TID: {
            if (req.DataType == TDtaType::TTCPPort)
                if (const auto port = decodeTcpPort(v)) emit tcpPortRead(*port);
            if (!req.Row) break;
            const auto texts = decodeRowValue(req.DataType, v);
            if (!texts) break;
            const QString row = req.Row->name();
            // Up to four editor texts; absent ones are skipped, and setRowValue drops editors past
            // the row's count.
            for (int e = 0; e < 4; ++e)
                if ((*texts)[e]) setRowValue(row, e, *(*texts)[e]);
            break;
        }
        case TDtaType::Tswitch:
        case TDtaType::TAI:
        case TDtaType::TLabel4:
        case TDtaType::TLabel5:
        case TDtaType::TButtons:
            break;
    }
}

void TSessionState::updateDI(const QByteArray& v) {
    if (!map_) return;
    // Lamps 1 to min(Channels, 8) all come from byte 0 at the map's bit for each lamp. A lamp
    // whose bit packedBit doesn't give keeps its state.
    const int n = std::min(layout_.Channels, 8);
    const TIoBits& bits = map_->IoBits;
    for (int k = 1; k <= n; ++k)
        if (const auto on = packedBit(v, 0, bits.LampBit[k - 1])) setLamp(k, *on);
}

void TSessionState::updateDO(const QByteArray& v) {
    if (!map_) return;
    // Only switches 1 to n are touched, and only those not held by a press:
    // a reply never counts as a press.
    const int n = std::min(layout_.Channels, 16);
    const TIoBits& bits = map_->IoBits;
    for (int k = 1; k <= n; ++k) {
        if (!switchEnabled_[k - 1]) continue;
        // Switches 1 to 8 read byte 0 and switches 9 to 16 read byte 1; for example, switch 10
        // reads byte 1 at SwitchBit[9].
        if (const auto on = packedBit(v, k <= 8 ? 0 : 1, bits.SwitchBit[k - 1])) setSwitch(k, *on);
    }
}

void TSessionState::updateAI(uint16_t startAddr, const QByteArray& v) {
    // Needs a model profile, which splits the block at startAddr into key and raw pairs; setMeter
    // scales each pair.
    if (!map_ || !map_->Profile) return;
    for (const auto& [key, raw] : map_->Profile->analogReadings(startAddr, v)) setMeter(key, raw);
}

}  // namespace kvtio
