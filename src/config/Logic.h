#pragma once
// Conditional logic instructions: eight rows, each "when this input does this,
// act on that output", held by the module in four registers per row at
// 142 + 4 x row. Which models have them and which inputs and outputs they
// offer comes from the model's profile (11 to 14 and 17 to 19 have them).
//
// A row is kept as the window shows it: list positions of the condition, input,
// output and action boxes (-1 for no choice) and the threshold and reserved
// texts. The lists depend on the model (and the input list on the condition);
// their texts come from the resource strings.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "config/ConfigText.h"
#include "device/Decode.h"

namespace kvtio {

inline constexpr int LogicRowCount = 8;

bool HasLogic(int productType);
// 142 + 4 x row (row 0 to 7).
uint16_t LogicRowAddress(int row);
// The row (0 to 7) of a register address, or -1.
int LogicRowOfAddress(uint16_t addr);

enum class TLogicCond { Follow, FollowInverted, Above, Below, Button };
// The condition list: 11 and 12 follow, follow inverted and button; the others
// also at-or-above and at-or-below before the button.
QList<TLogicCond> LogicConditions(int productType);
std::optional<TLogicCond> LogicConditionAt(int productType, int index);
int LogicConditionIndex(int productType, TLogicCond cond);
// The condition byte: 1, 2, 3, 4 or 0xFF.
uint8_t LogicConditionCode(TLogicCond cond);

// List texts, as the window shows them.
QStringList LogicConditionItems(int productType);
QStringList LogicInputItems(int productType, int conditionIndex);  // empty without a condition
QStringList LogicOutputItems(int productType);                     // "DO-1" to "DO-4" (to "DO-8" on 11, 12)
QStringList LogicActionItems();                                    // disconnect, close, reverse
// The input byte of input list position pos under the condition; nullopt when
// the position is not in the list.
std::optional<uint8_t> LogicInputCode(int productType, int conditionIndex, int pos);

// One instruction row as the window shows it.
struct TLogicRow {
    bool Enabled = false;  // cxCheckBoxEnable
    int Condition = -1;    // positions in the lists, -1 for no choice
    int Input = -1;
    int Output = -1;
    int Action = -1;
    QString Threshold;  // cxTextEditThreshold (V, mA or degrees Celsius)
    QString Reserved;   // cxTextEditReserved
    bool operator==(const TLogicRow&) const = default;
};

// Which controls of a row are enabled.
struct TLogicEnables {
    bool Condition = false, Input = false, Output = false, Action = false, Threshold = false;
    bool operator==(const TLogicEnables&) const = default;
};
// The enable box's click rule: all off when unticked; else condition, input and
// output on, the action unless the condition follows a DI, and on 13 and 14 the
// threshold unless the condition follows a DI. A read-back row ends in this
// state for its box and condition.
TLogicEnables LogicClickRule(int productType, bool ticked, int conditionIndex);
// The condition change: the input choice is dropped, the threshold becomes "0"
// when no condition is chosen, and the action and threshold boxes follow the
// condition (follow: both off; threshold: both on; button: action only). The
// returned enables carry the row's other boxes over from before.
TLogicEnables LogicConditionChanged(int productType, TLogicRow& row, int newCondition, TLogicEnables before);

// The Set button: the request for row (0 to 7), or the warning that refuses it:
// "温度范围为-100~200，请重新输入", "电压范围为0~10V，请重新输入",
// "电流范围为0~20mA，请重新输入", "请先选择输出动作", "请先选择输入寄存器" (a
// threshold condition without an input), "输入的字符不合理！" (a threshold that
// is not a decimal number). An unticked row is Ignored; a model without
// instructions gives NoRule.
TEncoded encodeLogicCmd(int productType, uint8_t devId, int row, const TLogicRow& r);
// Unticking a row: four zero registers at its address.
TRtuRequest encodeClearLogicCmd(uint8_t devId, int row);

// A read-back instruction into the row that shows it (the row keeps what the
// bytes do not set, as the window's row does).
void ShowLogicCmd(int productType, TLogicRow& row, const TrLogicCmd& cmd);
// The row a read-back gives when decoded on its own.
TLogicRow DecodeLogicRow(int productType, const TrLogicCmd& cmd);

// Command-line words. Conditions "follow", "follow-inverted", "above", "below",
// "button"; inputs "DI-1".."DI-8", "button1".."button8", "temperature",
// "voltage1".."voltage4", "current1".."current4"; outputs "DO-1".."DO-8";
// actions "disconnect", "close", "reverse".
QString LogicConditionWord(TLogicCond cond);
// "1 on above voltage2 DO-2 close 5.5 0" (row number from 1; "-" where the row
// has no choice, no action box or no threshold), "2 off" for an unticked row.
QString LogicRowText(int productType, int row, const TLogicRow& r);
QJsonObject LogicRowJson(int productType, int row, const TLogicRow& r);

// "CONDITION INPUT OUTPUT [ACTION] [THRESHOLD] [--reserved R]" into a ticked
// row; Error says what is wrong with the words (the values themselves are
// checked by encodeLogicCmd).
struct TLogicWords {
    TLogicRow Row;
    QString Error;
};
TLogicWords ParseLogicSetWords(int productType, const QStringList& words);

// A whole command "N set CONDITION INPUT OUTPUT [ACTION] [THRESHOLD]
// [--reserved R]" or "N clear", N from 1 to 8: the request for row N - 1, or
// Error (a usage problem, or the warning the window would write).
struct TLogicCommand {
    int Row = -1;
    TRtuRequest Request;
    QString Error;
};
TLogicCommand encodeLogicCommand(int productType, uint8_t devId, const QStringList& args);

}  // namespace kvtio
