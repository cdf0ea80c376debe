#pragma once
// Active-report settings: the report registers of each model, the requests the
// report controls send, the decoding of the registers read back into a plain
// state, and the rules that enable and disable the controls.
//
// Models: 11 and 12 have DO and DI enables; 15 and 16 the DO enable; 13 and 14
// the DO, DI and temperature enables, a temperature rule set and two analog
// channels of one sensor kind (one enable for both); 17 and 19 the DO and DI
// enables and four analog channels, each of its own kind. 18 and 20 have no
// report settings. All of this comes from the model's profile (its report
// codec and registers).
//
// Register values: voltage in millivolts (0 to 10000), current in microamperes
// (0 to 20000), a temperature in a range rule as degrees Celsius x 100 + 10000
// (0 to 30000), the temperature change value as degrees Celsius x 100 (below
// 30000).

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "config/ConfigText.h"
#include "device/RegisterMap.h"

namespace kvtio {

enum class TReportKind { Current, Voltage };
enum class TReportType { None = 0, Change = 1, Range = 2 };
// Which trigger radio is ticked: none, in range ("范围内上报"), out of range
// ("范围外上报"), or the hidden timed one ("定时上报", only ever read back).
enum class TReportTrigger { None = 0, InRange = 1, OutRange = 2, Timed = 3 };

// One set of report controls: the temperature, or one kind of one channel.
struct TReportSet {
    bool Enabled = false;  // its enable box
    TReportType Type = TReportType::None;
    TReportTrigger Trigger = TReportTrigger::None;
    // In degrees Celsius, volts or milliamperes; empty until read back.
    std::optional<double> Lowest, Highest, Change;
    bool operator==(const TReportSet&) const = default;
};

struct TReportState {
    bool DoEnabled = false;
    bool DiEnabled = false;
    TReportSet Temperature;
    std::array<TReportSet, 4> Current;  // channels 1 to 4
    std::array<TReportSet, 4> Voltage;
    TReportSet& set(TReportKind kind, int channel) {
        return kind == TReportKind::Current ? Current[channel - 1] : Voltage[channel - 1];
    }
    const TReportSet& set(TReportKind kind, int channel) const {
        return kind == TReportKind::Current ? Current[channel - 1] : Voltage[channel - 1];
    }
    bool operator==(const TReportState&) const = default;
};

// ---- Layout ------------------------------------------------------------------

bool HasReport(int productType);             // all but 18 and 20
bool HasReportDI(int productType);           // 11 to 14, 17, 19
bool HasReportTemperature(int productType);  // 13, 14
// Analog channels with report settings: 2 on 13 and 14, 4 on 17 and 19, else 0.
int ReportChannelCount(int productType);
// Whether one enable (channel 1's box) switches every analog channel, as on 13
// and 14.
bool ReportSharedEnable(int productType);
// The chosen sensor kind of channel n: current when its current flag is set,
// else voltage when its voltage flag is set, else none.
std::optional<TReportKind> ChosenKind(const TSensorFlags& sensors, int channel);
// Whether the enable box of channel n and kind is shown: on 13 and 14 only the
// box of channel 1 (it serves both channels).
bool ReportEnableBoxShown(int productType, const TSensorFlags& sensors, int channel, TReportKind kind);
// Whether the panel of channel n and kind is shown.
bool ReportPanelShown(int productType, const TSensorFlags& sensors, int channel, TReportKind kind);

// Register addresses; -1 when the model has no such register.
int ReportDoAddr(int productType);            // 235, 1280 on 17/19
int ReportDiAddr(int productType);            // 236, 1281 on 17/19
int ReportTempEnableAddr(int productType);    // 237
int ReportAnalogEnableAddr(int productType);  // 238 (13/14), the mask 1283 (17/19)
// Temperature (channel 0) or channel n.
int ReportTypeAddr(int productType, int channel);                      // 248; 249, 250; 1311 + n
int ReportRangeAddr(int productType, int channel, TReportKind kind);   // 239; 242, 245; 1496/1499 + 24n
int ReportChangeAddr(int productType, int channel, TReportKind kind);  // 251; 252, 253; 1727/1743 + n

// ---- Requests ------------------------------------------------------------------

// A function 16 write of one register: value (a 16-bit field).
TRtuRequest encodeReportReg(uint8_t devId, uint16_t addr, int64_t value);
// A range rule: a function 16 write of three registers: mode, lowest, highest.
TRtuRequest encodeReportRange(uint8_t devId, uint16_t addr, int mode, int64_t lowest, int64_t highest);

enum class TReportSwitch { Do, Di, Temperature };
// The DO, DI or temperature enable: 0xFFFF when on, 0 when off. NoRule when
// the model lacks it.
TEncoded encodeReportEnable(int productType, uint8_t devId, TReportSwitch which, bool on);
// 13 and 14: the one analog enable (register 238): 0x00FF for current sensors,
// 0xFF00 for voltage sensors, 0 when off.
TEncoded encodeAnalogEnable(int productType, const TSensorFlags& sensors, uint8_t devId, bool on);
// 17 and 19: first unticks in state every channel enable box that is not of the
// channel's chosen kind, then builds register 1283: high byte bit n - 1 for
// voltage channel n enabled, low byte bit n - 1 for current channel n.
uint16_t AIEnableMaskWord(const TSensorFlags& sensors, TReportState& state);
TEncoded encodeAIEnableMask(int productType, const TSensorFlags& sensors, uint8_t devId, TReportState& state);
// The report type of the temperature (channel 0) or of channel n: 1 change, 2 range.
TEncoded encodeReportType(int productType, uint8_t devId, int channel, TReportType type);

// Which edit a refused value empties.
enum class TReportEdit { None, Lowest, Highest, Change };
struct TReportWrite : TEncoded {
    TReportEdit Emptied = TReportEdit::None;
    QString Reason;  // an English explanation of a refusal, for the command line
};
// The range rule from the texts of the lowest and highest edits: an empty text
// is 0, a text that is not a decimal number is refused with
// "输入的字符不合理！", a value outside the limits empties its edit (the lowest
// checked first) and writes nothing, without a warning. The temperature rule
// ignores a lone "-" (being typed) in either edit; channels take the chosen
// kind of the channel and are ignored when none is fitted.
TReportWrite encodeTempRange(int productType, uint8_t devId, bool inRange, const QString& lowest,
                             const QString& highest);
TReportWrite encodeChannelRange(int productType, const TSensorFlags& sensors, uint8_t devId, int channel,
                                bool inRange, const QString& lowest, const QString& highest);
// The change value from its edit's text; an empty text is ignored (being typed).
TReportWrite encodeTempChange(int productType, uint8_t devId, const QString& text);
TReportWrite encodeChannelChange(int productType, const TSensorFlags& sensors, uint8_t devId, int channel,
                                 const QString& text);

// ---- Read-back -----------------------------------------------------------------

// A read reply of a report block of models 11 to 16 (start address and the
// reply's value bytes) into state. Returns true when the block is one the
// report area shows; the enabled states are then due again (ReportTypeRule).
bool ShowReport(TReportState& state, int productType, const TSensorFlags& sensors, uint16_t startAddr,
                const QByteArray& data);
// The same for models 17 and 19. Returns true when the enabled states are due
// again: for every shown block but the DO and DI enables.
bool ShowReportDeltaAI(TReportState& state, int productType, const TSensorFlags& sensors, uint16_t startAddr,
                       const QByteArray& data);

// The report state from read-back blocks (start address, value bytes) in the
// order they came.
TReportState ReportStateFromBlocks(int productType, const TSensorFlags& sensors,
                                   const QList<QPair<quint16, QByteArray>>& blocks);

// ---- Enabled states ------------------------------------------------------------

struct TReportEnables {
    bool TypeRadios = false;
    bool ChangeEdit = false;
    bool TriggerRadios = false;
    bool RangeEdits = false;
    bool operator==(const TReportEnables&) const = default;
};
// A click on an enable box: every control of the set follows the box.
TReportEnables ReportEnableRule(bool boxTicked);
// After a type radio click and after every read-back: nothing while the box is
// unticked; else the type radios, and the change edit with the change type
// ticked or the trigger radios and range edits without it.
TReportEnables ReportTypeRule(const TReportSet& set);

// ---- Command line ----------------------------------------------------------------

// Settings "do=on|off", "di=on|off", "temp=on|off", "temp-type=change|range",
// "temp-change=C", "temp-range=in|out,LOW,HIGH" and per analog channel n
// "chN=on|off", "chN-type=change|range", "chN-change=X",
// "chN-range=in|out,LOW,HIGH" (degrees Celsius, volts or milliamperes after
// the channel's sensor kind). Each gives the request the window's control
// sends, in the order given; "chN=on" on 17 and 19 starts from the enables in
// current. On 13 and 14 "ch1" switches both analog channels. Any setting that
// is refused gives Error and no frames at all.
struct TReportBatch {
    QList<TRtuRequest> Requests;
    QString Error;
};
TReportBatch encodeReportSettings(int productType, const TSensorFlags& sensors, uint8_t devId,
                                  const QStringList& settings, const TReportState& current);

// The state as settings lines ("do=on", "temp-range=in,-20.5,80",
// "ch1-change=0.5"), only those the model has and only values read back.
QStringList ReportStateLines(int productType, const TSensorFlags& sensors, const TReportState& state);
// The same as an object: "do", "di", "temperature" and "channels" (one object
// per channel with its kind).
QJsonObject ReportStateJson(int productType, const TSensorFlags& sensors, const TReportState& state);
// A value in the shortest decimal form: 1.5, 10, 0.25, -20.5.
QString ReportValueText(double value);

}  // namespace kvtio
