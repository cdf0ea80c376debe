/*
 * Turns the report settings of each model into register writes and back: layout queries read the
 * model profile's report registers, the encode functions check edit texts against each quantity's
 * limits and build function 16 requests, and the two read-back decoders fill a TReportState from
 * reply blocks. The model's report codec picks the decoder and the enable scheme: one shared
 * analog enable word, or a per-channel bit mask built from the current state. The command-line
 * path parses NAME=VALUE settings into the same encode calls, carrying a working copy of the state
 * so later mask writes see earlier enables. The state is also printed back as settings lines or
 * JSON.
 */
#include "config/Report.h"

#include <QJsonArray>
#include <QLocale>

#include "device/DataBind.h"
#include "device/ModelProfile.h"

namespace kvtio {

namespace {

// Register i of a reply is big-endian: bytes 0x01 0x2C at 2i and 2i+1 give 300. The caller must
// ensure v holds at least 2(i+1) bytes.
uint16_t wordAt(const QByteArray& v, int i) {
    return uint16_t((uint8_t(v[2 * i]) << 8) | uint8_t(v[2 * i + 1]));
}

// The register limits of each quantity (inclusive).
constexpr int64_t kTempRangeMax = 30000;   // 200 degrees Celsius
// Inclusive register ceilings; a raw value above them, or below zero, is refused by rangeWrite and
// changeWrite.
constexpr int64_t kTempChangeMax = 29999;  // below 300 degrees
constexpr int64_t kVoltMax = 10000;
constexpr int64_t kCurrMax = 20000;

// Voltage is the only other kind, so anything that is not current gets the 10 V ceiling.
int64_t limitOf(TReportKind k) {
    return k == TReportKind::Current ? kCurrMax : kVoltMax;
}
QString rangeText(TReportKind k) {
    return k == TReportKind::Current ? QStringLiteral("0 to 20 mA") : QStringLiteral("0 to 10 V");
}

// A read-back mode above 3 is no known trigger and leaves the set's trigger as it was.
void applyTrigger(TReportSet& s, uint16_t mode) {
    if (mode <= 3) s.Trigger = TReportTrigger(mode);
}
// Type words other than 1 and 2, including 0, leave the set's type unchanged.
void applyType(TReportSet& s, uint16_t type) {
    if (type == 1) s.Type = TReportType::Change;
    if (type == 2) s.Type = TReportType::Range;
}

// The value of one edit of a report rule, or why it is refused.
struct EditValue {
    // The text scaled to register units; meaningful only when NotNumber is false.
    int64_t Raw = 0;
    bool NotNumber = false;
};
// With emptyIsZero an empty edit counts as 0 rather than being refused. Otherwise ScaleDecimalText
// applies scale and offset; with the temperature range's 100 and 10000, the register rule maps
// -20.5 °C to 7950.
EditValue readEdit(const QString& text, int scale, int64_t offset, bool emptyIsZero) {
    if (emptyIsZero && text.isEmpty()) return {0, false};
    const auto v = ScaleDecimalText(text, scale, offset);
    if (!v) return {0, true};
    return {*v, false};
}

// The bad-input warning is kept for the window and Reason gives the command line an English text.
TReportWrite notNumber(const QString& which) {
    TReportWrite w;
    w.Status = TEncodeStatus::Refused;
    w.Warning = WarnBadInput;
    w.Reason = which + QStringLiteral(" is not a decimal number");
    return w;
}
// A refusal carrying no warning, only which edit to empty and an English reason.
TReportWrite emptied(TReportEdit edit, const QString& reason) {
    TReportWrite w;
    w.Status = TEncodeStatus::Refused;
    w.Emptied = edit;
    w.Reason = reason;
    return w;
}
TReportWrite readyWrite(const TRtuRequest& request) {
    TReportWrite w;
    w.Status = TEncodeStatus::Ready;
    w.Request = request;
    return w;
}
TReportWrite statusOnly(TEncodeStatus s) {
    TReportWrite w;
    w.Status = s;
    return w;
}

// Both texts are parsed before either is range-checked, so a non-number in the highest edit is
// reported even when the lowest is out of range. The mode written is 1 for in range and 2 for out
// of range, followed by the two raw bounds.
TReportWrite rangeWrite(uint8_t devId, int addr, bool inRange, const QString& lowest, const QString& highest,
                        int scale, int64_t offset, int64_t maxRaw, const QString& limits) {
    const EditValue lo = readEdit(lowest.trimmed(), scale, offset, true);
    if (lo.NotNumber) return notNumber(QStringLiteral("the lowest value"));
    const EditValue hi = readEdit(highest.trimmed(), scale, offset, true);
    if (hi.NotNumber) return notNumber(QStringLiteral("the highest value"));
    // Below the scale's zero a value would wrap around in its register: it is
    // refused like one above the limit.
    if (lo.Raw < 0 || lo.Raw > maxRaw)
        return emptied(TReportEdit::Lowest, QStringLiteral("the lowest value is outside ") + limits);
    // Reached only when the lowest value passed, so the lowest edit is emptied first when both are
    // out of limits.
    if (hi.Raw < 0 || hi.Raw > maxRaw)
        return emptied(TReportEdit::Highest, QStringLiteral("the highest value is outside ") + limits);
    return readyWrite(encodeReportRange(devId, uint16_t(addr), inRange ? 1 : 2, lo.Raw, hi.Raw));
}

// Change values have no offset; an empty text is Ignored rather than written as 0, unlike a range
// bound.
TReportWrite changeWrite(uint8_t devId, int addr, const QString& text, int scale, int64_t maxRaw,
                         const QString& limits) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return statusOnly(TEncodeStatus::Ignored);
    const EditValue v = readEdit(t, scale, 0, false);
    if (v.NotNumber) return notNumber(QStringLiteral("the change value"));
    if (v.Raw < 0 || v.Raw > maxRaw)
        return emptied(TReportEdit::Change, QStringLiteral("the change value is outside ") + limits);
    return readyWrite(encodeReportReg(devId, uint16_t(addr), v.Raw));
}

}  // namespace

// ---- Layout ------------------------------------------------------------------

namespace {

// The model's report registers (none on an unknown model).
const TReportRegisters& regs(int p) {
    // Returned by reference, so an unknown model needs an object that outlives the call.
    static const TReportRegisters none;
    const TModelProfile* m = ModelProfileFor(p);
    return m ? m->Report : none;
}
TReportCodec codecOf(int p) {
    // A model without a profile has no report codec, which is what HasReport tests.
    const TModelProfile* m = ModelProfileFor(p);
    return m ? m->ReportCodec : TReportCodec::None;
}
// One enable (channel 1's box) switches every analog channel.
bool sharedEnable(int p) {
    // True on the models whose one analog enable word serves every channel; channel 1's box stands
    // for all.
    return regs(p).SharedAnalogEnable;
}

// The analog channel (1 to the model's count) whose register in a is addr, or 0.
int channelOf(const TReportRegisters& r, const std::array<int, 4>& a, uint16_t addr) {
    // Returns 0 for no match, which lets callers write if (const int n = channelOf(...)). Only the
    // model's first Channels entries of a are compared, so unused slots never match.
    for (int n = 1; n <= r.Channels; ++n)
        if (a[size_t(n - 1)] == addr) return n;
    return 0;
}

}  // namespace

// Whether the model has report settings at all; the command line and printing stop early when it
// has none.
bool HasReport(int p) {
    return codecOf(p) != TReportCodec::None;
}
// A negative address in the profile means the model lacks that register.
bool HasReportDI(int p) {
    return regs(p).Di >= 0;
}
bool HasReportTemperature(int p) {
    return regs(p).TempEnable >= 0;
}
int ReportChannelCount(int p) {
    return regs(p).Channels;
}
bool ReportSharedEnable(int p) {
    return sharedEnable(p);
}

// Current wins when both flags of a channel are set; channels outside 1 to 4 have no kind.
std::optional<TReportKind> ChosenKind(const TSensorFlags& s, int channel) {
    if (channel < 1 || channel > 4) return std::nullopt;
    if (s.Eletric[channel - 1]) return TReportKind::Current;
    if (s.Voltage[channel - 1]) return TReportKind::Voltage;
    return std::nullopt;
}

// With a shared enable only channel 1 gets a box; otherwise the box follows the panel.
bool ReportEnableBoxShown(int p, const TSensorFlags& s, int channel, TReportKind kind) {
    if (sharedEnable(p) && channel != 1) return false;
    return ReportPanelShown(p, s, channel, kind);
}

// A panel shows only for the kind actually chosen on a channel the model reports on.
bool ReportPanelShown(int p, const TSensorFlags& s, int channel, TReportKind kind) {
    if (channel < 1 || channel > ReportChannelCount(p)) return false;
    return ChosenKind(s, channel) == kind;
}


// Each of these returns the profile's address unchanged, -1 included, so callers test for a
// negative value.
int ReportDoAddr(int p) {
    return regs(p).Do;
}
int ReportDiAddr(int p) {
    return regs(p).Di;
}
int ReportTempEnableAddr(int p) {
    return regs(p).TempEnable;
}
int ReportAnalogEnableAddr(int p) {
    return regs(p).AnalogEnable;
}
// Channel 0 is the temperature set; any other channel outside 1 to the model's count gives -1.
int ReportTypeAddr(int p, int channel) {
    if (channel == 0) return regs(p).TempType;
    if (channel < 1 || channel > ReportChannelCount(p)) return -1;
    return regs(p).Type[size_t(channel - 1)];
}
// Channel 0 ignores kind and returns the temperature range register.
int ReportRangeAddr(int p, int channel, TReportKind kind) {
    if (channel == 0) return regs(p).TempRange;
    if (channel < 1 || channel > ReportChannelCount(p)) return -1;
    const auto& a = kind == TReportKind::Voltage ? regs(p).VoltageRange : regs(p).CurrentRange;
    return a[size_t(channel - 1)];
}
// Same channel rules as ReportRangeAddr, for the change-value register.
int ReportChangeAddr(int p, int channel, TReportKind kind) {
    if (channel == 0) return regs(p).TempChange;
    if (channel < 1 || channel > ReportChannelCount(p)) return -1;
    const auto& a = kind == TReportKind::Voltage ? regs(p).VoltageChange : regs(p).CurrentChange;
    return a[size_t(channel - 1)];
}

// ---- Requests ------------------------------------------------------------------

TRtuRequest encodeReportReg(uint8_t devId, uint16_t addr, int64_t value) {
    // One register write; value is packed as a 16-bit field.
    return TRtuRequest::writeRegisters(devId, addr, {Field16(value)});
}

// Three consecutive registers from addr: the mode, then the lowest and highest raw bounds.
TRtuRequest encodeReportRange(uint8_t devId, uint16_t addr, int mode, int64_t lowest, int64_t highest) {
    return TRtuRequest::writeRegisters(devId, addr, {Field16(mode), Field16(lowest), Field16(highest)});
}

// Anything other than Do or Di selects the temperature enable.
TEncoded encodeReportEnable(int p, uint8_t devId, TReportSwitch which, bool on) {
    const int addr = which == TReportSwitch::Do   ? ReportDoAddr(p)
                     : which == TReportSwitch::Di ? ReportDiAddr(p)
                                                  : ReportTempEnableAddr(p);
    if (addr < 0) return TEncoded::noRule();
    // On is written as 0xFFFF; read-back tests only the first byte, so either way the high byte
    // carries the state.
    return TEncoded::ready(encodeReportReg(devId, uint16_t(addr), on ? 0xFFFF : 0));
}

// Only the shared-enable models use this word. The value comes from channel 1's kind: on with a
// current sensor gives 0x00FF, with a voltage sensor 0xFF00, and off gives 0; no sensor on channel
// 1 writes nothing.
TEncoded encodeAnalogEnable(int p, const TSensorFlags& sensors, uint8_t devId, bool on) {
    if (!sharedEnable(p) || ReportAnalogEnableAddr(p) < 0) return TEncoded::noRule();
    const auto kind = ChosenKind(sensors, 1);
    if (!kind) return TEncoded::ignored();
    const int value = !on ? 0 : *kind == TReportKind::Current ? 0x00FF : 0xFF00;
    return TEncoded::ready(encodeReportReg(devId, uint16_t(ReportAnalogEnableAddr(p)), value));
}

// Modifies state before reading it: an enabled set whose kind is not fitted is switched off.
// Example: voltage channel 2 and current channel 1 enabled give 0x0200 | 0x0001 = 0x0201.
uint16_t AIEnableMaskWord(const TSensorFlags& sensors, TReportState& state) {
    uint16_t w = 0;
    for (int n = 1; n <= 4; ++n) {
        if (!sensors.Voltage[n - 1]) state.Voltage[n - 1].Enabled = false;
        if (!sensors.Eletric[n - 1]) state.Current[n - 1].Enabled = false;
        if (state.Voltage[n - 1].Enabled) w |= uint16_t(1u << (8 + n - 1));
        if (state.Current[n - 1].Enabled) w |= uint16_t(1u << (n - 1));
    }
    return w;
}

// Only for the channel-mask codec; the whole mask is written each time, so every channel's enable
// is sent from state.
TEncoded encodeAIEnableMask(int p, const TSensorFlags& sensors, uint8_t devId, TReportState& state) {
    if (codecOf(p) != TReportCodec::ChannelMask || ReportAnalogEnableAddr(p) < 0) return TEncoded::noRule();
    return TEncoded::ready(
        encodeReportReg(devId, uint16_t(ReportAnalogEnableAddr(p)), AIEnableMaskWord(sensors, state)));
}

// The address is checked before the type, so a model lacking the register reports NoRule even for
// TReportType::None.
TEncoded encodeReportType(int p, uint8_t devId, int channel, TReportType type) {
    const int addr = ReportTypeAddr(p, channel);
    if (addr < 0) return TEncoded::noRule();
    if (type == TReportType::None) return TEncoded::ignored();
    // The enum's values are the register's: 1 change, 2 range.
    return TEncoded::ready(encodeReportReg(devId, uint16_t(addr), int(type)));
}

TReportWrite encodeTempRange(int p, uint8_t devId, bool inRange, const QString& lowest,
                             const QString& highest) {
    // Channel 0 ignores the kind, so Voltage here just satisfies the signature.
    if (ReportRangeAddr(p, 0, TReportKind::Voltage) < 0) return statusOnly(TEncodeStatus::NoRule);
    // A lone minus sign is a temperature still being typed.
    if (lowest.trimmed() == QLatin1String("-") || highest.trimmed() == QLatin1String("-"))
        return statusOnly(TEncodeStatus::Ignored);
    // Scale 100 and offset 10000 map -100 to 200 °C onto 0 to 30000.
    return rangeWrite(devId, ReportRangeAddr(p, 0, TReportKind::Voltage), inRange, lowest, highest, 100, 10000, kTempRangeMax,
                      QStringLiteral("-100 to 200 °C"));
}

// The sensor check comes before the address check, so a channel without a fitted sensor is Ignored
// even on a model lacking the register.
TReportWrite encodeChannelRange(int p, const TSensorFlags& sensors, uint8_t devId, int channel, bool inRange,
                                const QString& lowest, const QString& highest) {
    const auto kind = ChosenKind(sensors, channel);
    if (!kind) return statusOnly(TEncodeStatus::Ignored);
    const int addr = ReportRangeAddr(p, channel, *kind);
    if (addr < 0 || channel == 0) return statusOnly(TEncodeStatus::NoRule);
    // Channels use scale 1000 and no offset: 2.5 V becomes 2500 mV, 12 mA becomes 12000 µA.
    return rangeWrite(devId, addr, inRange, lowest, highest, 1000, 0, limitOf(*kind), rangeText(*kind));
}

// Temperature changes are in hundredths of a degree and may not reach 300 °C.
TReportWrite encodeTempChange(int p, uint8_t devId, const QString& text) {
    if (ReportChangeAddr(p, 0, TReportKind::Voltage) < 0) return statusOnly(TEncodeStatus::NoRule);
    return changeWrite(devId, ReportChangeAddr(p, 0, TReportKind::Voltage), text, 100, kTempChangeMax, QStringLiteral("0 to 299.99 °C"));
}

TReportWrite encodeChannelChange(int p, const TSensorFlags& sensors, uint8_t devId, int channel,
                                 const QString& text) {
    // Same order as encodeChannelRange: no sensor gives Ignored before the register is looked up.
    const auto kind = ChosenKind(sensors, channel);
    if (!kind) return statusOnly(TEncodeStatus::Ignored);
    const int addr = ReportChangeAddr(p, channel, *kind);
    if (addr < 0 || channel == 0) return statusOnly(TEncodeStatus::NoRule);
    return changeWrite(devId, addr, text, 1000, limitOf(*kind), rangeText(*kind));
}

// ---- Read-back -----------------------------------------------------------------

bool ShowReport(TReportState& st, int p, const TSensorFlags& sensors, uint16_t addr,
                const QByteArray& v) {
    // An odd trailing byte is dropped; a reply without one whole word is not handled.
    const int words = int(v.size() / 2);
    if (words < 1) return false;
    const uint16_t w0 = wordAt(v, 0);
    // The high byte of the first word, which is what the enable registers set to 0xFFFF when on.
    const bool hiSet = uint8_t(v[0]) != 0;
    // Channels without a fitted sensor have no set, so the decoders below skip them.
    auto chosen = [&](int channel) -> TReportSet* {
        const auto k = ChosenKind(sensors, channel);
        return k ? &st.set(*k, channel) : nullptr;
    };
    // Undoes the encode scaling: temperature raw 7950 gives (7950 - 10000) / 100 = -20.5. A block
    // shorter than three words leaves the set untouched.
    auto range = [&](TReportSet* s, int scale, int offset) {
        if (!s || words < 3) return;
        applyTrigger(*s, w0);
        s->Lowest = (int(wordAt(v, 1)) - offset) / double(scale);
        s->Highest = (int(wordAt(v, 2)) - offset) / double(scale);
    };
    // The address tests below run in order and the first match wins.
    const TReportRegisters& r = regs(p);
    if (addr == r.Do) {
        st.DoEnabled = hiSet;
        return true;
    }
    if (addr == r.Di) {
        st.DiEnabled = hiSet;
        return true;
    }
    if (addr == r.TempEnable) {
        st.Temperature.Enabled = hiSet;
        return true;
    }
    // Any non-zero word counts as on, whatever byte was written; only channels with a fitted
    // sensor are changed.
    if (addr == r.AnalogEnable) {
        // One box serves both analog channels of these models.
        const bool on = w0 != 0;
        for (int n = 1; n <= r.Channels; ++n)
            if (TReportSet* s = chosen(n)) s->Enabled = on;
        return true;
    }
    if (addr == r.TempRange) {
        range(&st.Temperature, 100, 10000);
        return true;
    }
    // Only voltage range registers are matched here.
    if (const int n = channelOf(r, r.VoltageRange, addr)) {
        range(chosen(n), 1000, 0);
        return true;
    }
    if (addr == r.TempType) {
        applyType(st.Temperature, w0);
        return true;
    }
    if (const int n = channelOf(r, r.Type, addr)) {
        if (TReportSet* s = chosen(n)) applyType(*s, w0);
        return true;
    }
    if (addr == r.TempChange) {
        st.Temperature.Change = w0 / 100.0;
        return true;
    }
    // Change values are read in thousandths, matching the channel write scale.
    if (const int n = channelOf(r, r.VoltageChange, addr)) {
        if (TReportSet* s = chosen(n)) s->Change = w0 / 1000.0;
        return true;
    }
    return false;
}

// Decoder for the channel-mask codec: ranges carry no offset and the enable word is split into a
// voltage byte and a current byte.
bool ShowReportDeltaAI(TReportState& st, int p, const TSensorFlags& sensors, uint16_t addr,
                       const QByteArray& v) {
    const int words = int(v.size() / 2);
    if (words < 1) return false;
    const uint16_t w0 = wordAt(v, 0);
    const uint8_t hi = uint8_t(v[0]), lo = uint8_t(v[1]);
    const TReportRegisters& r = regs(p);
    // The DO and DI enables return false so that the control enables are not recomputed after
    // them.
    if (addr == r.Do || addr == r.Di) {
        (addr == r.Do ? st.DoEnabled : st.DiEnabled) = hi != 0;
        return false;
    }
    // The inverse of AIEnableMaskWord: bit n - 1 of the high byte is voltage channel n, of the low
    // byte current channel n. Every kind of every channel is set, fitted or not.
    if (addr == r.AnalogEnable) {
        for (int n = 1; n <= 4; ++n) {
            st.Voltage[n - 1].Enabled = (hi >> (n - 1)) & 1;
            st.Current[n - 1].Enabled = (lo >> (n - 1)) & 1;
        }
        return true;
    }
    // A type applies only to the channel's chosen kind; the block still counts as shown when none
    // is fitted.
    if (const int n = channelOf(r, r.Type, addr)) {
        if (const auto k = ChosenKind(sensors, n)) applyType(st.set(*k, n), w0);
        return true;
    }
    // Both kinds of all four channels are searched, so a range or change of an unfitted kind is
    // still stored in its set.
    for (int n = 1; n <= 4; ++n) {
        for (const TReportKind kind : {TReportKind::Voltage, TReportKind::Current}) {
            TReportSet& s = st.set(kind, n);
            const bool isChosen = ChosenKind(sensors, n) == kind;
            if (addr == (kind == TReportKind::Voltage ? r.VoltageRange : r.CurrentRange)[size_t(n - 1)]) {
                // A short range block is rejected without touching the set.
                if (words < 3) return false;
                switch (w0) {
                    // Mode 0 clears only an in-range tick; an out-of-range or timed tick stays.
                    case 0:  // only the in-range radio is cleared
                        if (s.Trigger == TReportTrigger::InRange) s.Trigger = TReportTrigger::None;
                        break;
                    case 1:
                        if (isChosen) s.Trigger = TReportTrigger::InRange;
                        break;
                    case 2:
                        if (isChosen) s.Trigger = TReportTrigger::OutRange;
                        break;
                    case 3:
                        // The timed mode is stored for any kind, chosen or not.
                        s.Trigger = TReportTrigger::Timed;
                        break;
                    default:
                        break;
                }
                s.Lowest = wordAt(v, 1) / 1000.0;
                s.Highest = wordAt(v, 2) / 1000.0;
                return true;
            }
            if (addr == (kind == TReportKind::Voltage ? r.VoltageChange : r.CurrentChange)[size_t(n - 1)]) {
                s.Change = w0 / 1000.0;
                return true;
            }
        }
    }
    return false;
}

// ---- Enabled states ------------------------------------------------------------

TReportEnables ReportEnableRule(bool ticked) {
    // Every control of the set follows the enable box.
    return {ticked, ticked, ticked, ticked};
}

// Fields in order: type radios, change edit, trigger radios, range edits. Example: an enabled set
// of range type gives {true, false, true, true}.
TReportEnables ReportTypeRule(const TReportSet& s) {
    if (!s.Enabled) return {};
    const bool change = s.Type == TReportType::Change;
    return {true, change, !change, !change};
}

// ---- Command line ----------------------------------------------------------------

namespace {

// Values arrive already lower-cased, so only these two exact words are accepted.
std::optional<bool> onOff(const QString& v) {
    if (v == QLatin1String("on")) return true;
    if (v == QLatin1String("off")) return false;
    return std::nullopt;
}

// Used for both the printed lines and the JSON, so the words must stay those the command line
// accepts back.
QString typeWord(TReportType t) {
    switch (t) {
        case TReportType::Change:
            return QStringLiteral("change");
        case TReportType::Range:
            return QStringLiteral("range");
        default:
            return QStringLiteral("none");
    }
}

QString triggerWord(TReportTrigger t) {
    switch (t) {
        case TReportTrigger::InRange:
            return QStringLiteral("in");
        case TReportTrigger::OutRange:
            return QStringLiteral("out");
        case TReportTrigger::Timed:
            return QStringLiteral("timed");
        default:
            return QStringLiteral("none");
    }
}

QString kindWord(TReportKind k) {
    return k == TReportKind::Current ? QStringLiteral("current") : QStringLiteral("voltage");
}

// One setting to its request, or the reason it is refused.
struct OneSetting {
    TRtuRequest Request;
    QString Error;
};

// A refusal prefers the English reason and falls back to the warning text. In this path Ignored
// can only come from the temperature range's lone minus sign, as the other Ignored cases are
// checked before encoding.
OneSetting fromWrite(const TReportWrite& w) {
    switch (w.Status) {
        case TEncodeStatus::Ready:
            return {w.Request, QString()};
        case TEncodeStatus::Refused:
            return {{}, w.Reason.isEmpty() ? w.Warning : w.Reason};
        case TEncodeStatus::Ignored:  // a lone "-"
            return {{}, QStringLiteral("a value is not a decimal number")};
        case TEncodeStatus::NoRule:
            break;
    }
    return {{}, QStringLiteral("this model has no such setting")};
}

// NoRule is reported as a missing setting; other non-ready outcomes use their warning, or a
// generic text when there is none.
OneSetting fromEncoded(const TEncoded& e) {
    if (e.ok()) return {e.Request, QString()};
    if (e.Status == TEncodeStatus::NoRule) return {{}, QStringLiteral("this model has no such setting")};
    return {{}, e.Warning.isEmpty() ? QStringLiteral("nothing to write") : e.Warning};
}

// cur is the working state: enable settings update it so that a later channel-mask write includes
// earlier changes in the same batch.
OneSetting oneSetting(int p, const TSensorFlags& sensors, uint8_t devId, const QString& key,
                      const QString& value, TReportState& cur) {
    const QString noSetting = QStringLiteral("this model has no such setting");
    // "do", "di", "temp" or "chN", then an optional "-type", "-change" or "-range".
    QString head = key, tail;
    const qsizetype dash = key.indexOf(QLatin1Char('-'));
    // A dash at position 0 is not a separator, so such a key stays whole and ends as an unknown
    // setting.
    if (dash > 0) {
        head = key.left(dash);
        tail = key.mid(dash + 1);
    }
    int channel = -1;
    if (head == QLatin1String("temp")) {
        if (!HasReportTemperature(p)) return {{}, noSetting};
        channel = 0;
    } else if (head.startsWith(QLatin1String("ch")) && head.size() == 3 && head[2].isDigit()) {
        channel = head[2].digitValue();
        if (channel < 1 || channel > ReportChannelCount(p)) return {{}, noSetting};
        if (!ChosenKind(sensors, channel))
            return {{}, QStringLiteral("no sensor is fitted on channel %1").arg(channel)};
    } else if ((head == QLatin1String("do") || head == QLatin1String("di")) && tail.isEmpty()) {
        const auto on = onOff(value);
        if (!on) return {{}, QStringLiteral("the value must be on or off")};
        return fromEncoded(encodeReportEnable(
            p, devId, head == QLatin1String("do") ? TReportSwitch::Do : TReportSwitch::Di, *on));
    } else {
        return {{}, QStringLiteral("unknown setting")};
    }

    if (tail.isEmpty()) {
        const auto on = onOff(value);
        if (!on) return {{}, QStringLiteral("the value must be on or off")};
        if (channel == 0) return fromEncoded(encodeReportEnable(p, devId, TReportSwitch::Temperature, *on));
        // On shared-enable models every fitted channel follows ch1 in cur, mirroring the window's
        // single box.
        if (sharedEnable(p)) {
            if (channel != 1)
                return {{},
                        QStringLiteral("on this model ch1 switches both analog channels: use ch1=on|off")};
            for (int n = 1; n <= ReportChannelCount(p); ++n)
                if (const auto k = ChosenKind(sensors, n)) cur.set(*k, n).Enabled = *on;
            return fromEncoded(encodeAnalogEnable(p, sensors, devId, *on));
        }
        // The kind exists here, as channel 0 returned above and a channel without a sensor was
        // refused earlier.
        cur.set(*ChosenKind(sensors, channel), channel).Enabled = *on;
        return fromEncoded(encodeAIEnableMask(p, sensors, devId, cur));
    }
    if (tail == QLatin1String("type")) {
        if (value != QLatin1String("change") && value != QLatin1String("range"))
            return {{}, QStringLiteral("the value must be change or range")};
        return fromEncoded(encodeReportType(
            p, devId, channel, value == QLatin1String("change") ? TReportType::Change : TReportType::Range));
    }
    if (tail == QLatin1String("change")) {
        if (value.trimmed().isEmpty()) return {{}, QStringLiteral("a value is missing")};
        return fromWrite(channel == 0 ? encodeTempChange(p, devId, value)
                                      : encodeChannelChange(p, sensors, devId, channel, value));
    }
    if (tail == QLatin1String("range")) {
        // Exactly three comma parts: "in,-20.5,80" splits into mode, lowest and highest. The
        // bounds are trimmed and checked here because the encoder would treat an empty bound as 0.
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() != 3 || (parts[0] != QLatin1String("in") && parts[0] != QLatin1String("out")))
            return {{}, QStringLiteral("the value must be in|out,LOW,HIGH")};
        if (parts[1].trimmed().isEmpty() || parts[2].trimmed().isEmpty())
            return {{}, QStringLiteral("the value must be in|out,LOW,HIGH")};
        const bool in = parts[0] == QLatin1String("in");
        return fromWrite(channel == 0
                             ? encodeTempRange(p, devId, in, parts[1], parts[2])
                             : encodeChannelRange(p, sensors, devId, channel, in, parts[1], parts[2]));
    }
    return {{}, QStringLiteral("unknown setting")};
}

}  // namespace

// All or nothing: the first bad setting clears every request built so far and names the setting in
// Error.
TReportBatch encodeReportSettings(int p, const TSensorFlags& sensors, uint8_t devId,
                                  const QStringList& settings, const TReportState& current) {
    TReportBatch b;
    if (!HasReport(p)) {
        b.Error = QStringLiteral("this model has no report settings");
        return b;
    }
    // A copy, so current is never changed by a batch.
    TReportState cur = current;
    for (const QString& setting : settings) {
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        // A missing "=" or an empty name both fail here.
        if (eq <= 0) {
            b.Requests.clear();
            b.Error = setting + QStringLiteral(": a setting is NAME=VALUE");
            return b;
        }
        // Name and value are lower-cased, so "CH1=ON" and "ch1=on" give the same request.
        const QString key = setting.left(eq).trimmed().toLower();
        const QString value = setting.mid(eq + 1).trimmed().toLower();
        const OneSetting one = oneSetting(p, sensors, devId, key, value, cur);
        if (!one.Error.isEmpty()) {
            b.Requests.clear();
            b.Error = setting + QStringLiteral(": ") + one.Error;
            return b;
        }
        b.Requests.append(one.Request);
    }
    return b;
}

QString ReportValueText(double value) {
    // -0.0 compares equal to 0, so this turns it into +0 and the text never reads "-0".
    if (value == 0) value = 0;  // no "-0"
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

namespace {

// Only values actually read back are printed: the type when set, the change when present, the
// range only when both bounds are.
void setLines(QStringList& out, const QString& name, const TReportSet& s, bool withEnable) {
    if (withEnable) out << name + (s.Enabled ? QStringLiteral("=on") : QStringLiteral("=off"));
    if (s.Type != TReportType::None) out << name + QStringLiteral("-type=") + typeWord(s.Type);
    if (s.Change) out << name + QStringLiteral("-change=") + ReportValueText(*s.Change);
    if (s.Lowest && s.Highest)
        out << name + QStringLiteral("-range=") + triggerWord(s.Trigger) + QLatin1Char(',') +
                   ReportValueText(*s.Lowest) + QLatin1Char(',') + ReportValueText(*s.Highest);
}

// Type and trigger are always present, as "none" when unset; the numbers appear only once read
// back.
QJsonObject setJson(const TReportSet& s) {
    QJsonObject o;
    o[QStringLiteral("enabled")] = s.Enabled;
    o[QStringLiteral("type")] = typeWord(s.Type);
    o[QStringLiteral("trigger")] = triggerWord(s.Trigger);
    if (s.Lowest) o[QStringLiteral("lowest")] = *s.Lowest;
    if (s.Highest) o[QStringLiteral("highest")] = *s.Highest;
    if (s.Change) o[QStringLiteral("change")] = *s.Change;
    return o;
}

}  // namespace

// Settings lines in the same syntax encodeReportSettings accepts, so they can be fed back as
// settings.
QStringList ReportStateLines(int p, const TSensorFlags& sensors, const TReportState& st) {
    QStringList out;
    if (!HasReport(p)) return out;
    out << (st.DoEnabled ? QStringLiteral("do=on") : QStringLiteral("do=off"));
    if (HasReportDI(p)) out << (st.DiEnabled ? QStringLiteral("di=on") : QStringLiteral("di=off"));
    if (HasReportTemperature(p)) setLines(out, QStringLiteral("temp"), st.Temperature, true);
    for (int n = 1; n <= ReportChannelCount(p); ++n) {
        const auto k = ChosenKind(sensors, n);
        if (!k) continue;
        // Where one enable serves both channels, it is channel 1's.
        setLines(out, QStringLiteral("ch%1").arg(n), st.set(*k, n), !(sharedEnable(p) && n == 2));
    }
    return out;
}

QJsonObject ReportStateJson(int p, const TSensorFlags& sensors, const TReportState& st) {
    QJsonObject o;
    if (!HasReport(p)) return o;
    o[QStringLiteral("do")] = st.DoEnabled;
    if (HasReportDI(p)) o[QStringLiteral("di")] = st.DiEnabled;
    if (HasReportTemperature(p)) o[QStringLiteral("temperature")] = setJson(st.Temperature);
    QJsonArray channels;
    // Only channels with a fitted sensor get an entry, tagged with its number and kind.
    for (int n = 1; n <= ReportChannelCount(p); ++n) {
        const auto k = ChosenKind(sensors, n);
        if (!k) continue;
        QJsonObject c = setJson(st.set(*k, n));
        c[QStringLiteral("channel")] = n;
        c[QStringLiteral("kind")] = kindWord(*k);
        channels.append(c);
    }
    // The key is present whenever the model has analog channels, as an empty array when none is
    // fitted.
    if (ReportChannelCount(p) > 0) o[QStringLiteral("channels")] = channels;
    return o;
}

// The decoders' return values are not needed here; blocks are applied in order, so a later block
// for the same register overwrites an earlier one.
TReportState ReportStateFromBlocks(int productType, const TSensorFlags& sensors,
                                   const QList<QPair<quint16, QByteArray>>& blocks) {
    TReportState state;
    const bool perChannel = codecOf(productType) == TReportCodec::ChannelMask;
    for (const auto& [addr, value] : blocks) {
        if (perChannel)
            ShowReportDeltaAI(state, productType, sensors, addr, value);
        else
            ShowReport(state, productType, sensors, addr, value);
    }
    return state;
}

}  // namespace kvtio
