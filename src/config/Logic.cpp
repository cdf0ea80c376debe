/*
 * Describes, encodes and decodes a model's logic instructions: rows of eight bytes that link an
 * input, a condition and an output with an action and, for above and below, a threshold. The lists
 * of conditions, inputs and outputs come from the model profile, and a TLogicRow stores positions
 * in those lists, with -1 for none. Models without threshold inputs have no above or below
 * condition, so a condition index means different things on different models. encodeLogicCmd turns
 * a row into a write request and ShowLogicCmd turns a read instruction back into a row.
 * LogicRowText and LogicRowJson describe a row, and ParseLogicSetWords with encodeLogicCommand go
 * from command-line words to a request.
 */
#include "config/Logic.h"

#include <QJsonValue>

#include "device/DataBind.h"
#include "device/ModelProfile.h"
#include "device/RegisterMap.h"
#include "i18n/ResStrings.h"
#include "util/TextUtils.h"

namespace kvtio {

namespace {

// What the model's instructions offer (nothing on an unknown model).
const TLogicInputs& inputsOf(int p) {
    // Unknown models get this empty set, so every list built from it is empty.
    static const TLogicInputs none;
    const TModelProfile* m = ModelProfileFor(p);
    return m ? m->Logic : none;
}
bool isFollow(std::optional<TLogicCond> c) {
    return c && (*c == TLogicCond::Follow || *c == TLogicCond::FollowInverted);
}
bool isThreshold(std::optional<TLogicCond> c) {
    return c && (*c == TLogicCond::Above || *c == TLogicCond::Below);
}

int diCount(int p) {
    return inputsOf(p).Digital;
}

// The threshold inputs of a model by list position: their codes.
const QList<uint8_t>& thresholdCodes(int p) {
    return inputsOf(p).Thresholds;
}

enum class Quantity { Temperature, Voltage, Current };
// 0x50 is temperature, any code from 0x60 up is current, and every other code counts as voltage.
Quantity quantityOf(uint8_t code) {
    if (code == 0x50) return Quantity::Temperature;
    return code >= 0x60 ? Quantity::Current : Quantity::Voltage;
}

// Resource names of the threshold inputs by code.
const char* inputResName(uint8_t code) {
    switch (code) {
        case 0x50:
            return "resFrameInputItems0";
        case 0x58:
            return "resFrameInputItems1";
        case 0x59:
            return "resFrameInputItems2";
        case 0x5A:
            return "resFrameInputItemsv3";
        case 0x5B:
            return "resFrameInputItemsv4";
        case 0x60:
            return "resFrameInputItems3";
        case 0x61:
            return "resFrameInputItems4";
        case 0x62:
            return "resFrameInputItemsE3";
        case 0x63:
            return "resFrameInputItemsE4";
        default:
            return nullptr;
    }
}

// The command-line word of the input at a list position.
QString inputWord(int p, int condIndex, int pos) {
    const auto cond = LogicConditionAt(p, condIndex);
    const auto code = LogicInputCode(p, condIndex, pos);
    if (!cond || !code) return QString();
    if (isFollow(cond)) return QStringLiteral("DI-%1").arg(pos + 1);
    if (*cond == TLogicCond::Button) return QStringLiteral("button%1").arg(pos + 1);
    // Threshold inputs are named by code: 0x61 gives current2 and 0x59 gives voltage2.
    if (*code == 0x50) return QStringLiteral("temperature");
    if (*code >= 0x60) return QStringLiteral("current%1").arg(*code - 0x60 + 1);
    return QStringLiteral("voltage%1").arg(*code - 0x58 + 1);
}

// A position in this list equals TLogicRow::Action, and encodeLogicCmd sends it plus 1.
const QStringList kActionWords = {QStringLiteral("disconnect"), QStringLiteral("close"),
                                  QStringLiteral("reverse")};

}  // namespace

bool HasLogic(int p) {
    const TModelProfile* m = ModelProfileFor(p);
    return m && m->hasLogic();
}

// There is no range check here; LogicRowOfAddress is the inverse.
uint16_t LogicRowAddress(int row) {
    return uint16_t(LogicFirstAddress + LogicRowStride * row);
}

int LogicRowOfAddress(uint16_t addr) {
    // An address below the first row, between two rows or past the last row maps to -1.
    if (addr < LogicFirstAddress || (addr - LogicFirstAddress) % LogicRowStride != 0) return -1;
    const int row = (addr - LogicFirstAddress) / LogicRowStride;
    return row < LogicRows ? row : -1;
}

QList<TLogicCond> LogicConditions(int p) {
    if (!HasLogic(p)) return {};
    // Without threshold inputs there are three conditions and Button is index 2; otherwise Button
    // is index 4.
    if (thresholdCodes(p).isEmpty()) return {TLogicCond::Follow, TLogicCond::FollowInverted, TLogicCond::Button};
    return {TLogicCond::Follow, TLogicCond::FollowInverted, TLogicCond::Above, TLogicCond::Below,
            TLogicCond::Button};
}

std::optional<TLogicCond> LogicConditionAt(int p, int index) {
    const auto l = LogicConditions(p);
    if (index < 0 || index >= l.size()) return std::nullopt;
    return l[index];
}

int LogicConditionIndex(int p, TLogicCond cond) {
    return int(LogicConditions(p).indexOf(cond));
}

// The condition byte of an instruction; ShowLogicCmd maps these codes back.
uint8_t LogicConditionCode(TLogicCond cond) {
    switch (cond) {
        case TLogicCond::Follow:
            return 1;
        case TLogicCond::FollowInverted:
            return 2;
        case TLogicCond::Above:
            return 3;
        case TLogicCond::Below:
            return 4;
        case TLogicCond::Button:
            return 0xFF;
    }
    return 0;
}

QStringList LogicConditionItems(int p) {
    QStringList l;
    // The texts follow the order of LogicConditions, so a list index equals a condition index.
    for (const TLogicCond c : LogicConditions(p)) {
        switch (c) {
            case TLogicCond::Follow:
                l << GetResString("resFrameConditionItems0");
                break;
            case TLogicCond::FollowInverted:
                l << GetResString("resFrameConditionItems1");
                break;
            case TLogicCond::Above:
                l << GetResString("resFrameConditionItems2");
                break;
            case TLogicCond::Below:
                l << GetResString("resFrameConditionItems3");
                break;
            case TLogicCond::Button:
                l << GetResString("resFrameConditionItems4");
                break;
        }
    }
    return l;
}

QStringList LogicInputItems(int p, int condIndex) {
    const auto cond = LogicConditionAt(p, condIndex);
    QStringList l;
    if (!cond) return l;
    if (isFollow(cond)) {
        for (int k = 1; k <= diCount(p); ++k) l << QStringLiteral("DI-%1").arg(k);
    } else if (*cond == TLogicCond::Button) {
        for (int k = 1; k <= diCount(p); ++k)
            l << GetResString(QStringLiteral("resFrameInptButton%1").arg(k));
    } else {
        // Threshold inputs follow the profile's code order, which LogicInputCode and ShowLogicCmd
        // also use.
        for (const uint8_t code : thresholdCodes(p)) l << GetResString(inputResName(code));
    }
    return l;
}

QStringList LogicOutputItems(int p) {
    QStringList l;
    if (!HasLogic(p)) return l;
    for (int k = 1; k <= inputsOf(p).Outputs; ++k) l << QStringLiteral("DO-%1").arg(k);
    return l;
}

QStringList LogicActionItems() {
    return {GetResString("resFrameOutputaction1"), GetResString("resFrameOutputaction2"),
            GetResString("resFrameOutputaction3")};
}

std::optional<uint8_t> LogicInputCode(int p, int condIndex, int pos) {
    const auto cond = LogicConditionAt(p, condIndex);
    if (!cond || pos < 0) return std::nullopt;
    // Follow inputs are 0x20 plus the position and button inputs 0x30 plus it, so DI-3 under
    // follow is 0x22. Positions past the digital input count give nullopt.
    if (isFollow(cond)) return pos < diCount(p) ? std::optional<uint8_t>(0x20 + pos) : std::nullopt;
    if (*cond == TLogicCond::Button)
        return pos < diCount(p) ? std::optional<uint8_t>(0x30 + pos) : std::nullopt;
    const auto codes = thresholdCodes(p);
    return pos < codes.size() ? std::optional<uint8_t>(codes[pos]) : std::nullopt;
}

// The action is enabled for every condition except the follow ones, including an invalid condition
// index.
TLogicEnables LogicClickRule(int p, bool ticked, int condIndex) {
    if (!ticked) return {};
    const auto cond = LogicConditionAt(p, condIndex);
    TLogicEnables e;
    e.Condition = e.Input = e.Output = true;
    e.Action = !isFollow(cond);
    // On some models the click enables the threshold for every condition but
    // the follow ones; elsewhere it keeps what the condition gave it: on for
    // the threshold conditions.
    e.Threshold = inputsOf(p).ClickEnablesThreshold ? !isFollow(cond) : isThreshold(cond);
    return e;
}

TLogicEnables LogicConditionChanged(int p, TLogicRow& row, int newCondition, TLogicEnables before) {
    // An index outside this model's list leaves the row with no condition and a threshold of "0".
    // The input is cleared on any change, since positions differ per condition.
    row.Condition = LogicConditionAt(p, newCondition) ? newCondition : -1;
    row.Input = -1;
    if (row.Condition < 0) row.Threshold = QStringLiteral("0");
    // For an invalid condition the enables come back unchanged.
    const auto cond = LogicConditionAt(p, row.Condition);
    if (isFollow(cond)) {
        before.Action = before.Threshold = false;
    } else if (isThreshold(cond)) {
        before.Action = before.Threshold = true;
    } else if (cond) {
        before.Action = true;
        before.Threshold = false;
    }
    return before;
}

TEncoded encodeLogicCmd(int p, uint8_t devId, int row, const TLogicRow& r) {
    // A model without instructions or a row out of range gives NoRule; a disabled row is ignored
    // and makes no request.
    if (!HasLogic(p) || row < 0 || row >= LogicRowCount) return TEncoded::noRule();
    if (!r.Enabled) return TEncoded::ignored();
    const auto cond = LogicConditionAt(p, r.Condition);
    // The bytes are: 0 the input code, 1 the output, 2 the action plus 1, 3 the condition code,
    // 4-5 the threshold high byte first, and 6-7 the reserved field.
    QByteArray data(8, '\0');
    // Follow, button and unknown conditions leave the threshold bytes zero, and a missing input
    // gives input code 0.
    if (!cond || isFollow(cond) || *cond == TLogicCond::Button) {
        const auto code = cond ? LogicInputCode(p, r.Condition, r.Input) : std::nullopt;
        data[0] = char(code.value_or(0));
        data[3] = char(cond ? LogicConditionCode(*cond) : 0);
    } else {
        const auto code = LogicInputCode(p, r.Condition, r.Input);
        // Without an input the module would get input 0 (or a code past the
        // list) with an unchecked threshold: refuse it instead.
        if (!code) return TEncoded::refused(WarnChooseInput);
        int64_t raw = 0;
        std::optional<int64_t> v;
        switch (quantityOf(*code)) {
            case Quantity::Temperature:
                // Temperature is stored as the value times 100 plus 10000, so 0 to 30000 covers
                // -100 to 200. "25.5" gives (255 x 100 + 10000 x 10) / 10 = 12550, which is bytes
                // 0x31 0x06.
                v = ScaleDecimalText(r.Threshold, 100, 10000);
                if (!v) return TEncoded::refused(WarnBadInput);
                if (*v < 0 || *v > 30000) return TEncoded::refused(WarnTempRange);
                break;
            case Quantity::Voltage:
                // Voltage and current are stored in thousandths, so "5" gives 5000. Voltage allows
                // up to 10000 and current up to 20000.
                v = ScaleDecimalText(r.Threshold, 1000);
                if (!v) return TEncoded::refused(WarnBadInput);
                if (*v < 0 || *v > 10000) return TEncoded::refused(WarnVoltRange);
                break;
            case Quantity::Current:
                v = ScaleDecimalText(r.Threshold, 1000);
                if (!v) return TEncoded::refused(WarnBadInput);
                if (*v < 0 || *v > 20000) return TEncoded::refused(WarnCurrRange);
                break;
        }
        raw = *v;
        data[0] = char(*code);
        data[3] = char(LogicConditionCode(*cond));
        data[4] = char(raw >> 8);
        data[5] = char(raw & 0xFF);
    }
    // A row with no output chosen is sent with output 0.
    data[1] = char(r.Output >= 0 ? r.Output : 0);
    // Follow rows send action byte 1 whatever Action holds. Every other row, including one without
    // a valid condition, needs an action from 0 to 2.
    const bool actionEnabled = !isFollow(cond);
    if (actionEnabled && (r.Action < 0 || r.Action > 2)) return TEncoded::refused(WarnChooseAction);
    data[2] = char(actionEnabled ? r.Action + 1 : 1);
    int reserved = 0;
    // A reserved text that is not an integer is sent as 0; Field16 keeps values from 0 to 65535
    // unchanged.
    if (!TryStrToInt(r.Reserved, reserved)) reserved = 0;
    const uint16_t tail = Field16(reserved);
    data[6] = char(tail >> 8);
    data[7] = char(tail & 0xFF);
    return TEncoded::ready(TRtuRequest::writeRegisters(devId, LogicRowAddress(row), WordsFromBytes(data)));
}

// Clearing writes four zero registers at the row's address.
TRtuRequest encodeClearLogicCmd(uint8_t devId, int row) {
    return TRtuRequest::writeRegisters(devId, LogicRowAddress(row), QVector<uint16_t>(4, 0));
}

void ShowLogicCmd(int p, TLogicRow& row, const TrLogicCmd& cmd) {
    const int outputs = int(LogicOutputItems(p).size());
    // An output past this model's list, or an action byte outside 1 to 3, is shown as not chosen
    // (-1).
    row.Output = cmd.Output < outputs ? cmd.Output : -1;
    row.Action = cmd.Action >= 1 && cmd.Action <= 3 ? cmd.Action - 1 : -1;
    // Condition byte 0 also reaches the branch below with index -1, which leaves the row without a
    // condition.
    if (cmd.Condition == 0) row.Threshold = QStringLiteral("0");
    row.Enabled = true;
    // The enables this returns are dropped; only its changes to row matter here.
    auto setCondition = [&](int index) { LogicConditionChanged(p, row, index, {}); };
    auto setInput = [&](int pos) {
        row.Input = pos >= 0 && pos < LogicInputItems(p, row.Condition).size() ? pos : -1;
    };
    // Codes 0, 1 and 2 map to indices -1, 0 and 1. Input code 0 disables the row, and a code such
    // as 0x21 selects position 1 (DI-2) when that position is in range.
    if (cmd.Condition < 3) {
        setCondition(cmd.Condition - 1);
        if (cmd.Input != 0)
            setInput(int(cmd.Input) - 0x20);
        else
            row.Enabled = false;
    } else if ((cmd.Condition == 3 || cmd.Condition == 4) && !thresholdCodes(p).isEmpty()) {
        // Codes 3 and 4 are read only on models with threshold inputs, where they are indices 2
        // and 3.
        setCondition(cmd.Condition - 1);
        // The threshold is shown in its input's unit: temperature raw 12550 gives "25.5" and
        // voltage raw 5000 gives "5". An input code missing from the list keeps the raw number and
        // disables the row.
        const int pos = int(thresholdCodes(p).indexOf(cmd.Input));
        if (pos >= 0) {
            row.Input = pos;
            row.Threshold = quantityOf(cmd.Input) == Quantity::Temperature
                                ? FormatScaled(cmd.Threshold, 100, 10000)
                                : FormatScaled(cmd.Threshold, 1000);
        } else {
            row.Input = -1;
            row.Threshold = QString::number(cmd.Threshold);
            row.Enabled = false;
        }
    } else if (cmd.Condition == 0xFF) {
        // Any other condition byte, and 3 or 4 on a model without threshold inputs, leaves
        // condition and input as the row had them.
        setCondition(LogicConditionIndex(p, TLogicCond::Button));
        if (cmd.Input != 0)
            setInput(int(cmd.Input) - 0x30);
        else
            row.Enabled = false;
    }
    row.Reserved = QString::number(cmd.Reserved);
}

// Starts from a default row, so fields not set keep TLogicRow's defaults.
TLogicRow DecodeLogicRow(int p, const TrLogicCmd& cmd) {
    TLogicRow r;
    ShowLogicCmd(p, r, cmd);
    return r;
}

// ParseLogicSetWords accepts these words, matched without regard to case.
QString LogicConditionWord(TLogicCond cond) {
    switch (cond) {
        case TLogicCond::Follow:
            return QStringLiteral("follow");
        case TLogicCond::FollowInverted:
            return QStringLiteral("follow-inverted");
        case TLogicCond::Above:
            return QStringLiteral("above");
        case TLogicCond::Below:
            return QStringLiteral("below");
        case TLogicCond::Button:
            return QStringLiteral("button");
    }
    return QString();
}

namespace {

// An empty field means the part does not apply to the row's condition.
struct RowWords {
    QString Condition, Input, Output, Action, Threshold;
};
RowWords rowWords(int p, const TLogicRow& r) {
    const auto cond = LogicConditionAt(p, r.Condition);
    RowWords w;
    w.Condition = cond ? LogicConditionWord(*cond) : QString();
    w.Input = inputWord(p, r.Condition, r.Input);
    if (r.Output >= 0) w.Output = QStringLiteral("DO-%1").arg(r.Output + 1);
    // An action word appears only for non-follow conditions with an action in range, and a
    // threshold only for above and below.
    if (!isFollow(cond) && r.Action >= 0 && r.Action < kActionWords.size()) w.Action = kActionWords[r.Action];
    if (isThreshold(cond)) w.Threshold = r.Threshold;
    return w;
}

QString orDash(const QString& s) {
    return s.isEmpty() ? QStringLiteral("-") : s;
}

}  // namespace

// An enabled row reads "N on CONDITION INPUT OUTPUT ACTION THRESHOLD RESERVED", with "-" for empty
// parts, such as "3 on above temperature DO-1 close 25.5 0". A disabled row is just "N off".
// RestoreConfiguration turns such lines back into commands through LogicLineCommand.
QString LogicRowText(int p, int row, const TLogicRow& r) {
    const QString n = QString::number(row + 1);
    if (!r.Enabled) return n + QStringLiteral(" off");
    const RowWords w = rowWords(p, r);
    // An empty reserved text is written as 0, so the line keeps all its words.
    const QString reserved = r.Reserved.isEmpty() ? QStringLiteral("0") : r.Reserved;
    return QStringList{n,
                       QStringLiteral("on"),
                       orDash(w.Condition),
                       orDash(w.Input),
                       orDash(w.Output),
                       orDash(w.Action),
                       orDash(w.Threshold),
                       reserved}
        .join(QLatin1Char(' '));
}

// Parts that do not apply become JSON null, the row is 1-based, and address is the row's register
// address.
QJsonObject LogicRowJson(int p, int row, const TLogicRow& r) {
    const RowWords w = rowWords(p, r);
    auto textOrNull = [](const QString& s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); };
    QJsonObject o;
    o[QStringLiteral("row")] = row + 1;
    o[QStringLiteral("address")] = LogicRowAddress(row);
    o[QStringLiteral("enabled")] = r.Enabled;
    o[QStringLiteral("condition")] = textOrNull(w.Condition);
    o[QStringLiteral("input")] = textOrNull(w.Input);
    o[QStringLiteral("output")] = textOrNull(w.Output);
    o[QStringLiteral("action")] = textOrNull(w.Action);
    bool ok = false;
    // A threshold that does not parse as a number, including an empty one, becomes null.
    const double t = w.Threshold.toDouble(&ok);
    o[QStringLiteral("threshold")] = ok ? QJsonValue(t) : QJsonValue();
    int reserved = 0;
    o[QStringLiteral("reserved")] = TryStrToInt(r.Reserved, reserved) ? reserved : 0;
    return o;
}

// The first error found ends parsing, with out.Error set.
TLogicWords ParseLogicSetWords(int p, const QStringList& words) {
    TLogicWords out;
    auto fail = [&](const QString& e) {
        out.Error = e;
        return out;
    };
    if (!HasLogic(p)) return fail(QStringLiteral("this model has no logic instructions"));
    QStringList pos;
    QString reserved = QStringLiteral("0");
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // --reserved takes its value after "=" or from the next word. A later --reserved replaces
        // an earlier one, and each value must be 0 to 65535.
        if (w == QLatin1String("--reserved") || w.startsWith(QLatin1String("--reserved="))) {
            if (w.contains(QLatin1Char('=')))
                reserved = w.mid(w.indexOf(QLatin1Char('=')) + 1);
            else if (i + 1 < words.size())
                reserved = words[++i];
            else
                return fail(QStringLiteral("--reserved needs a value"));
            bool ok = false;
            const uint v = reserved.toUInt(&ok);
            if (!ok || v > 65535) return fail(QStringLiteral("--reserved takes a number from 0 to 65535"));
            continue;
        }
        pos << w;
    }
    if (pos.size() < 3) return fail(QStringLiteral("expected CONDITION INPUT OUTPUT [ACTION] [THRESHOLD]"));

    TLogicRow& r = out.Row;
    r.Enabled = true;
    r.Reserved = reserved;
    r.Threshold = QStringLiteral("0");
    const QList<TLogicCond> conds = LogicConditions(p);
    // Matching ignores case, so "Above" works, but only on a model with threshold inputs.
    for (int i = 0; i < conds.size(); ++i)
        if (LogicConditionWord(conds[i]).compare(pos[0], Qt::CaseInsensitive) == 0) r.Condition = i;
    if (r.Condition < 0) return fail(QStringLiteral("unknown condition for this model: ") + pos[0]);
    const auto cond = LogicConditionAt(p, r.Condition);

    const int inputs = int(LogicInputItems(p, r.Condition).size());
    // Inputs are matched by the words LogicRowText writes, such as "DI-2", "button1" or
    // "voltage2".
    for (int i = 0; i < inputs; ++i)
        if (inputWord(p, r.Condition, i).compare(pos[1], Qt::CaseInsensitive) == 0) r.Input = i;
    if (r.Input < 0)
        return fail(QStringLiteral("not an input of condition %1 on this model: %2").arg(pos[0], pos[1]));

    const int outputs = int(LogicOutputItems(p).size());
    for (int i = 0; i < outputs; ++i)
        if (QStringLiteral("DO-%1").arg(i + 1).compare(pos[2], Qt::CaseInsensitive) == 0) r.Output = i;
    if (r.Output < 0) return fail(QStringLiteral("not an output of this model: ") + pos[2]);

    bool haveThreshold = false;
    // Extra words may come in any order. An action word is taken once for a non-follow condition,
    // and one non-action word becomes the threshold of above and below; anything else fails.
    // "above temperature DO-1 25.5 close" parses like the other order.
    for (int i = 3; i < pos.size(); ++i) {
        const int a = int(kActionWords.indexOf(pos[i].toLower()));
        if (a >= 0 && r.Action < 0 && !isFollow(cond)) {
            r.Action = a;
        } else if (isThreshold(cond) && !haveThreshold && a < 0) {
            r.Threshold = pos[i];
            haveThreshold = true;
        } else {
            return fail(QStringLiteral("unexpected word: ") + pos[i]);
        }
    }
    // A missing action is not checked here; encodeLogicCmd refuses it.
    if (isThreshold(cond) && !haveThreshold) return fail(QStringLiteral("the threshold is missing"));
    return out;
}

// args are "N set ..." or "N clear", with N counted from 1.
TLogicCommand encodeLogicCommand(int p, uint8_t devId, const QStringList& args) {
    TLogicCommand c;
    if (!HasLogic(p)) {
        c.Error = QStringLiteral("this model has no logic instructions");
        return c;
    }
    bool ok = false;
    const int n = args.value(0).toInt(&ok);
    if (!ok || n < 1 || n > LogicRowCount) {
        c.Error = QStringLiteral("the instruction number must be 1 to 8");
        return c;
    }
    c.Row = n - 1;
    const QString verb = args.value(1);
    // "clear" takes no further words; "N clear x" falls through to the set check and fails.
    if (verb == QLatin1String("clear") && args.size() == 2) {
        c.Request = encodeClearLogicCmd(devId, c.Row);
        return c;
    }
    if (verb != QLatin1String("set")) {
        c.Error = QStringLiteral(
            "expected: N set CONDITION INPUT OUTPUT [ACTION] [THRESHOLD] [--reserved R] | N clear");
        return c;
    }
    const TLogicWords w = ParseLogicSetWords(p, args.mid(2));
    if (!w.Error.isEmpty()) {
        c.Error = w.Error;
        return c;
    }
    // A refusal's warning becomes the error text.
    const TEncoded e = encodeLogicCmd(p, devId, c.Row, w.Row);
    if (e.ok())
        c.Request = e.Request;
    else
        c.Error = e.Warning;
    return c;
}

}  // namespace kvtio
