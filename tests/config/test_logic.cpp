/*
 * Tests the logic instructions: per-model lists of conditions, inputs, outputs and actions and
 * their byte codes; the encoding of an edited row into a Modbus function 16 write of four
 * registers at 142 + 4 × row; the decoding of eight stored bytes back into a row, its one-line
 * text and its JSON; the enable rules for the editing window's controls; and the command-line
 * words and "N set"/"N clear" commands. Several tests round-trip the data: words become a row and
 * then a frame, and bytes become a row, then text, then words, and finally the same bytes.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "config/Logic.h"
#include "device/Decode.h"
#include "device/RegisterMap.h"

using namespace kvtio;

namespace {

QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}
// Spaced upper-case hex text, so a failing EXPECT_EQ shows both frames byte by byte; the two sides
// go through this same form, so letter case and spacing never cause a mismatch.
std::string hex(const QByteArray& b) {
    return b.toHex(' ').toUpper().toStdString();
}
// Normalizes an expected hex literal into the same form as hex().
std::string hexOf(const char* h) {
    return hex(H(h));
}
// The frame of a request as the modbus layer lays it out (empty for an unset
// one).
QByteArray frame(const TRtuRequest& r) {
    return EncodeRtuRequest(r);
}
std::string hex(const TRtuRequest& r) {
    return hex(frame(r));
}

// Builds an enabled row from list positions, with -1 meaning nothing chosen in a list, as several
// cases below use it. Threshold and reserved stay text, as typed in the window.
TLogicRow rowOf(int cond, int input, int output, int action, const char* threshold,
                const char* reserved = "") {
    TLogicRow r;
    r.Enabled = true;
    r.Condition = cond;
    r.Input = input;
    r.Output = output;
    r.Action = action;
    r.Threshold = QString::fromUtf8(threshold);
    r.Reserved = QString::fromUtf8(reserved);
    return r;
}

// The literal must decode; value() takes the result without a check of its own here.
TrLogicCmd cmdOf(const char* hex8) {
    return decodeLogic(H(hex8)).value();
}

}  // namespace

// Condition lists differ by model: 11 has three, 13 has five, and 15 and 20 have none. Input lists
// depend on the chosen condition index, and index -1 gives none.
TEST(Logic, ListsPerModel) {
    EXPECT_EQ(LogicConditionItems(11), (QStringList{"Forward direction output follow",
                                                    "Backward direction output follow", "Button Control"}));
    EXPECT_EQ(LogicConditionItems(13).size(), 5);
    EXPECT_EQ(LogicConditionItems(13)[2], QStringLiteral("Greater than or equal to the threshold action"));
    EXPECT_TRUE(LogicConditionItems(15).isEmpty());
    EXPECT_TRUE(LogicConditionItems(20).isEmpty());

    EXPECT_EQ(LogicInputItems(11, 0).size(), 8);
    EXPECT_EQ(LogicInputItems(11, 0).last(), QStringLiteral("DI-8"));
    EXPECT_EQ(LogicInputItems(13, 1), (QStringList{"DI-1", "DI-2", "DI-3", "DI-4"}));
    EXPECT_EQ(LogicInputItems(13, 2),
              (QStringList{"temperature", "voltage1", "voltage2", "electricity1", "electricity2"}));
    EXPECT_EQ(LogicInputItems(18, 3),
              (QStringList{"voltage1", "voltage2", "voltage3", "voltage4", "electricity1", "electricity2",
                           "electricity3", "electricity4"}));
    EXPECT_EQ(LogicInputItems(13, 4).size(), 4);
    EXPECT_EQ(LogicInputItems(11, 2).first(), QStringLiteral("Button1"));
    EXPECT_EQ(LogicInputItems(11, 2).size(), 8);
    EXPECT_TRUE(LogicInputItems(13, -1).isEmpty());
    EXPECT_EQ(LogicOutputItems(12).size(), 8);
    EXPECT_EQ(LogicOutputItems(19), (QStringList{"DO-1", "DO-2", "DO-3", "DO-4"}));
    EXPECT_EQ(LogicActionItems(), (QStringList{"Disconnect", "Close", "Reversal"}));

    // Maps a position in an input list to its byte code. Positions just past a list's end, such as
    // 8 for model 11's eight buttons or 5 for model 13's five analog inputs, give no code and show
    // as -1.
    struct Code {
        int model, cond, pos, code;  // code -1: not in the list
    };
    const Code codes[] = {
        {11, 0, 7, 0x27}, {11, 2, 2, 0x32}, {11, 2, 8, -1},   {13, 2, 0, 0x50},
        {13, 3, 2, 0x59}, {13, 2, 4, 0x61}, {13, 2, 5, -1},   {17, 2, 3, 0x5B},
        {17, 3, 4, 0x60}, {19, 2, 7, 0x63}, {13, 4, 3, 0x33}, {13, 0, 4, -1},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.cond << " " << c.pos);
        const auto got = LogicInputCode(c.model, c.cond, c.pos);
        EXPECT_EQ(got ? int(*got) : -1, c.code);
    }
    // The rows are the register map's logic blocks.
    for (int model : {11, 13, 17, 18}) {
        const auto map = BuildRegisterMap(model, TSensorFlags());
        for (int row = 0; row < LogicRowCount; ++row) {
            const TDataBind* b = map->FDataDictionary.value(LogicRowAddress(row));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->DataType, TDtaType::Tlogic);
            EXPECT_EQ(LogicRowOfAddress(b->StartAddr), row);
        }
    }
    // 143 falls inside row 1's registers 142..145 but is not its start; 174 is 142 + 4 × 8, the
    // first address after the last row at 170.
    EXPECT_EQ(LogicRowOfAddress(143), -1);
    EXPECT_EQ(LogicRowOfAddress(174), -1);
}

TEST(Logic, SetButtonFrames) {
    using S = TEncodeStatus;
    struct Case {
        const char* what;
        int model, row;
        TLogicRow r;
        S status;
        const char* frame;  // whole frame, or the 8 data bytes when 16 hex digits
        const char* warning;
    };
    // The three range warnings, named for the value each one guards. The cases below probe each
    // bound: temperature -100 and 200 pass while 200.5 and -100.01 fail; current 20 passes on 17
    // while 20.001 fails; voltage 10 passes while 10.001 and -0.5 fail.
    const char* temp = "温度范围为-100~200，请重新输入";
    const char* volt = "电压范围为0~10V，请重新输入";
    const char* curr = "电流范围为0~20mA，请重新输入";
    const Case cases[] = {
        {"above voltage2 5.5 on row 1", 13, 0, rowOf(2, 2, 1, 1, "5.5"), S::Ready,
         "0110008E000408"
         "5901020315"
         "7C0000",
         nullptr},
        {"temperature -100", 13, 1, rowOf(3, 0, 0, 0, "-100"), S::Ready, "5000010400000000", nullptr},
        {"temperature 200", 14, 1, rowOf(2, 0, 3, 2, "200"), S::Ready, "5003030375300000", nullptr},
        {"temperature 200.5", 13, 1, rowOf(2, 0, 0, 0, "200.5"), S::Refused, nullptr, temp},
        {"temperature -100.01", 13, 1, rowOf(2, 0, 0, 0, "-100.01"), S::Refused, nullptr, temp},
        {"electricity3 20 on 17", 17, 2, rowOf(2, 6, 2, 0, "20"), S::Ready, "620201034E200000", nullptr},
        {"electricity3 20.001 on 17", 17, 2, rowOf(2, 6, 2, 0, "20.001"), S::Refused, nullptr, curr},
        {"voltage4 10 on 19", 19, 2, rowOf(3, 3, 0, 0, "10"), S::Ready, "5B00010427100000", nullptr},
        {"voltage 10.001", 18, 2, rowOf(3, 0, 0, 0, "10.001"), S::Refused, nullptr, volt},
        {"negative voltage", 13, 2, rowOf(3, 1, 0, 0, "-0.5"), S::Refused, nullptr, volt},
        {"row 8, follow DI-8 to DO-8", 11, 7, rowOf(0, 7, 7, -1, "0"), S::Ready,
         "011000AA000408"
         "2707010100000000",
         nullptr},
        {"inverted follow ignores the action", 12, 0, rowOf(1, 0, 2, 2, "7"), S::Ready, "2002010200000000",
         nullptr},
        {"button3 reverse on 13", 13, 0, rowOf(4, 2, 1, 2, "0", "0"), S::Ready, "320103FF00000000", nullptr},
        {"button on 11 keeps the reserved value", 11, 0, rowOf(2, 0, 5, 0, "0", "300"), S::Ready,
         "300501FF0000012C", nullptr},
        {"reserved that is no number", 11, 0, rowOf(2, 0, 5, 0, "0", "x"), S::Ready, "300501FF00000000",
         nullptr},
        {"no condition, no input", 13, 0, rowOf(-1, -1, -1, 1, ""), S::Ready, "0000020000000000", nullptr},
        {"threshold without action", 13, 0, rowOf(2, 1, 0, -1, "5"), S::Refused, nullptr, "请先选择输出动作"},
        {"button without action", 17, 0, rowOf(4, 1, 0, -1, "0"), S::Refused, nullptr, "请先选择输出动作"},
        {"threshold without input", 13, 0, rowOf(2, -1, 0, 1, "5"), S::Refused, nullptr,
         "请先选择输入寄存器"},
        {"threshold without input on 17", 17, 0, rowOf(3, -1, 0, 1, "5"), S::Refused, nullptr,
         "请先选择输入寄存器"},
        {"threshold of letters", 13, 0, rowOf(2, 1, 0, 1, "abc"), S::Refused, nullptr, "输入的字符不合理！"},
        {"threshold lone point", 13, 0, rowOf(2, 1, 0, 1, "."), S::Refused, nullptr, "输入的字符不合理！"},
        {"threshold empty", 13, 0, rowOf(2, 1, 0, 1, ""), S::Refused, nullptr, "输入的字符不合理！"},
        {"model without instructions", 15, 0, rowOf(0, 0, 0, 0, "0"), S::NoRule, nullptr, nullptr},
    };
    // For a 16-digit literal, the frame's first 7 bytes must be slave 1, function 0x10, start
    // address 142 + 4 × row, 4 registers and 8 data bytes. For example, row 7 gives 170 (0xAA).
    // The high address byte is always 00 because 170 < 256, so a single char holds the low byte.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TEncoded e = encodeLogicCmd(c.model, 1, c.row, c.r);
        EXPECT_EQ(int(e.Status), int(c.status));
        EXPECT_EQ(e.Warning, c.warning ? QString::fromUtf8(c.warning) : QString());
        // A refused row or a model with no rules leaves the request unset, and an unset request
        // encodes to an empty frame.
        if (!c.frame) {
            EXPECT_TRUE(frame(e.Request).isEmpty());
        } else if (qstrlen(c.frame) == 16) {
            EXPECT_EQ(hex(frame(e.Request).left(7)), hex(QByteArray::fromHex("011000") + char(142 + 4 * c.row) +
                                                QByteArray::fromHex("000408")));
            EXPECT_EQ(hex(frame(e.Request).mid(7)), hexOf(c.frame));
        } else {
            EXPECT_EQ(hex(e.Request), hexOf(c.frame));
        }
    }

    // An unticked row is Ignored with no write, whereas clearing index 2 writes eight zero bytes
    // at 142 + 8 = 150 (0x96).
    TLogicRow unticked = rowOf(2, 2, 1, 1, "5.5");
    unticked.Enabled = false;
    EXPECT_EQ(encodeLogicCmd(13, 1, 0, unticked).Status, TEncodeStatus::Ignored);
    EXPECT_EQ(hex(encodeClearLogicCmd(1, 2)), hexOf("01100096000408"
                                                    "0000000000000000"));
}

// Each case decodes eight bytes for a model and compares every field of the row, then the text
// "row-number on/off condition input output action threshold reserved", in which "-" stands for an
// empty field and the number is the row index plus one.
TEST(Logic, ReadBack) {
    struct Case {
        const char* what;
        int model, row;
        const char* bytes;
        const char* text;
        TLogicRow shown;
    };
    auto shown = [](bool on, int cond, int input, int output, int action, const char* thr, const char* res) {
        TLogicRow r = rowOf(cond, input, output, action, thr, res);
        r.Enabled = on;
        return r;
    };
    // Unrecognized parts decode to -1 rather than failing: a condition model 11 lacks, an output
    // past the list, an unknown condition. In the 17 case the raw threshold word 0x1234 shows as
    // 4660 with no input.
    const Case cases[] = {
        {"above voltage2", 13, 0,
         "5901020315"
         "7C0000",
         "1 on above voltage2 DO-2 close 5.5 0", shown(true, 2, 2, 1, 1, "5.5", "0")},
        {"all zeros", 13, 1, "0000000000000000", "2 off", shown(false, -1, -1, 0, -1, "0", "0")},
        {"follow DI-8 on 11", 11, 7, "2707010100000000", "8 on follow DI-8 DO-8 - - 0",
         shown(true, 0, 7, 7, 0, "", "0")},
        {"button3 reverse", 13, 2, "320203FF00000009", "3 on button button3 DO-3 reverse - 9",
         shown(true, 4, 2, 2, 2, "", "9")},
        {"below temperature -100", 14, 3, "5000010400000005", "4 on below temperature DO-1 disconnect -100 5",
         shown(true, 3, 0, 0, 0, "-100", "5")},
        {"above current3 on 17", 17, 4, "620302034E200000", "5 on above current3 DO-4 close 20 0",
         shown(true, 2, 6, 3, 1, "20", "0")},
        {"temperature code on 17", 17, 5,
         "50000103"
         "1234"
         "0000",
         "6 off", shown(false, 2, -1, 0, 0, "4660", "0")},
        {"follow without input", 13, 6, "0001010100000000", "7 off", shown(false, 0, -1, 1, 0, "", "0")},
        {"button without input", 11, 6, "000001FF00000000", "7 off", shown(false, 2, -1, 0, 0, "", "0")},
        {"threshold condition on 11", 11, 0,
         "5900020315"
         "7C0000",
         "1 on - - DO-1 close - 0", shown(true, -1, -1, 0, 1, "", "0")},
        {"output past the list", 13, 0, "2105010100000000", "1 on follow DI-2 - - - 0",
         shown(true, 0, 1, -1, 0, "", "0")},
        {"unknown condition", 13, 0, "2100000700000000", "1 on - - DO-1 - - 0",
         shown(true, -1, -1, 0, -1, "", "0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TLogicRow r = DecodeLogicRow(c.model, cmdOf(c.bytes));
        EXPECT_EQ(r.Enabled, c.shown.Enabled);
        EXPECT_EQ(r.Condition, c.shown.Condition);
        EXPECT_EQ(r.Input, c.shown.Input);
        EXPECT_EQ(r.Output, c.shown.Output);
        EXPECT_EQ(r.Action, c.shown.Action);
        EXPECT_EQ(r.Threshold, c.shown.Threshold);
        EXPECT_EQ(r.Reserved, c.shown.Reserved);
        EXPECT_EQ(LogicRowText(c.model, c.row, r), QString::fromUtf8(c.text));
    }

    // The row keeps what a follow instruction does not set, as the window does.
    TLogicRow row = DecodeLogicRow(13, cmdOf("5901020315"
                                             "7C0000"));
    ShowLogicCmd(13, row, cmdOf("2001010100000000"));
    EXPECT_EQ(row.Threshold, QStringLiteral("5.5"));
    EXPECT_EQ(row.Condition, 0);
    EXPECT_EQ(row.Input, 0);

    // Row 0 reports address 142, names its input, gives the threshold as a number and the action
    // as a string; an all-zero row has a null condition.
    const QJsonObject json = LogicRowJson(13, 0,
                                          DecodeLogicRow(13, cmdOf("5901020315"
                                                                   "7C0000")));
    EXPECT_EQ(json[QStringLiteral("address")].toInt(), 142);
    EXPECT_EQ(json[QStringLiteral("input")].toString(), QStringLiteral("voltage2"));
    EXPECT_EQ(json[QStringLiteral("threshold")].toDouble(), 5.5);
    EXPECT_TRUE(json[QStringLiteral("action")].isString());
    EXPECT_TRUE(
        LogicRowJson(13, 1, DecodeLogicRow(13, cmdOf("0000000000000000")))[QStringLiteral("condition")]
            .isNull());
}

TEST(Logic, EnabledStateRules) {
    using E = TLogicEnables;
    // LogicClickRule takes the model, the ticked state and the condition index and returns five
    // enable flags. Unticked gives all false. On 13, follow (0) enables only the first three,
    // while threshold, button and none enable all five; on 17 and 11 some conditions leave the
    // last flag off.
    EXPECT_EQ(LogicClickRule(13, false, 2), E{});
    EXPECT_EQ(LogicClickRule(13, true, 0), (E{true, true, true, false, false}));
    EXPECT_EQ(LogicClickRule(13, true, 2), (E{true, true, true, true, true}));
    EXPECT_EQ(LogicClickRule(13, true, 4), (E{true, true, true, true, true}));
    EXPECT_EQ(LogicClickRule(13, true, -1), (E{true, true, true, true, true}));
    EXPECT_EQ(LogicClickRule(17, true, 4), (E{true, true, true, true, false}));
    EXPECT_EQ(LogicClickRule(17, true, 3), (E{true, true, true, true, true}));
    EXPECT_EQ(LogicClickRule(11, true, 1), (E{true, true, true, false, false}));
    EXPECT_EQ(LogicClickRule(11, true, 2), (E{true, true, true, true, false}));

    TLogicRow row = rowOf(2, 1, 0, 1, "5");
    const E all{true, true, true, true, true};
    // Changing to condition 0 also clears Input to -1 but keeps the threshold "5". Changing to -1
    // returns the passed flags unchanged and resets the condition to -1 and the threshold to "0".
    EXPECT_EQ(LogicConditionChanged(13, row, 0, all), (E{true, true, true, false, false}));
    EXPECT_EQ(row.Input, -1);
    EXPECT_EQ(row.Threshold, QStringLiteral("5"));
    EXPECT_EQ(LogicConditionChanged(13, row, 4, E{}), (E{false, false, false, true, false}));
    EXPECT_EQ(LogicConditionChanged(13, row, 3, E{}), (E{false, false, false, true, true}));
    EXPECT_EQ(LogicConditionChanged(13, row, -1, all), all);
    EXPECT_EQ(row.Condition, -1);
    EXPECT_EQ(row.Threshold, QStringLiteral("0"));
}

TEST(Logic, CommandLineWords) {
    // Parses space-split words for a row and encodes it for slave 1. The cases show that names
    // ignore case ("Button3", "do-2"), that the threshold may come before the action, and that
    // --reserved takes its value either as the next word or after "=".
    auto frameOf = [](int model, int row, const char* words) {
        const TLogicWords w = ParseLogicSetWords(model, QString::fromUtf8(words).split(QLatin1Char(' ')));
        EXPECT_TRUE(w.Error.isEmpty()) << words << ": " << w.Error.toStdString();
        return encodeLogicCmd(model, 1, row, w.Row);
    };
    EXPECT_EQ(hex(frameOf(13, 0, "above voltage2 DO-2 close 5.5").Request), hexOf("0110008E000408"
                                                                                "59010203157C0000"));
    EXPECT_EQ(hex(frameOf(11, 7, "follow DI-8 DO-8").Request), hexOf("011000AA000408"
                                                                   "2707010100000000"));
    EXPECT_EQ(hex(frameOf(13, 1, "button Button3 do-2 reverse --reserved 7").Request),
              hexOf("01100092000408"
                    "320103FF00000007"));
    EXPECT_EQ(hex(frameOf(17, 2, "below current3 DO-4 20 disconnect").Request), hexOf("01100096000408"
                                                                                    "620301044E200000"));
    EXPECT_EQ(hex(frameOf(14, 0, "follow-inverted DI-4 DO-1 --reserved=65535").Request),
              hexOf("0110008E000408"
                    "230001020000FFFF"));
    // The window's warnings still come from the encoder.
    EXPECT_EQ(frameOf(13, 0, "button button1 DO-1").Warning, QStringLiteral("请先选择输出动作"));
    // The parser accepts a missing action and an out-of-range threshold, leaving the encoder to
    // give the same warnings the window shows.
    EXPECT_EQ(frameOf(13, 0, "above temperature DO-1 close 250").Warning,
              QStringLiteral("温度范围为-100~200，请重新输入"));

    // Every decoded instruction reads back to the same bytes through its text.
    for (const char* bytes :
         {"59010203157C0000", "2707010100000000", "320203FF00000009", "620302034E200000"}) {
        SCOPED_TRACE(bytes);
        // The literals come from different models, so the first byte picks one that knows that
        // condition: "27" for 11, "62" for 17, else 13.
        const int model = QByteArray(bytes).startsWith("27")   ? 11
                          : QByteArray(bytes).startsWith("62") ? 17
                                                               : 13;
        const TLogicRow r = DecodeLogicRow(model, cmdOf(bytes));
        QStringList words = LogicRowText(model, 0, r).split(QLatin1Char(' '));
        // Turns the text back into command words: the last word (reserved) becomes --reserved, the
        // "1 on" prefix goes, and "-" placeholders are dropped.
        const QString reserved = words.takeLast();
        words = words.mid(2);  // "1 on"
        words.removeAll(QStringLiteral("-"));
        words << QStringLiteral("--reserved") << reserved;
        const TLogicWords w = ParseLogicSetWords(model, words);
        ASSERT_TRUE(w.Error.isEmpty()) << w.Error.toStdString();
        EXPECT_EQ(hex(frame(encodeLogicCmd(model, 1, 0, w.Row).Request).mid(7)), hexOf(bytes));
    }

    struct Bad {
        int model;
        const char* words;
        const char* says;
    };
    // Each error only has to contain the fragment, so the exact wording can change around it.
    const Bad bad[] = {
        {15, "follow DI-1 DO-1", "no logic"},
        {20, "follow DI-1 DO-1", "no logic"},
        {11, "above voltage1 DO-1 close 5", "unknown condition"},
        {13, "above voltage3 DO-1 close 5", "not an input"},
        {13, "follow DI-5 DO-1", "not an input"},
        {13, "follow DI-1 DO-5", "not an output"},
        {13, "follow DI-1 DO-1 close", "unexpected"},
        {13, "button button1 DO-1 close 5", "unexpected"},
        {13, "above voltage1 DO-1 close", "threshold is missing"},
        {13, "above voltage1 DO-1 close 1 2", "unexpected"},
        {13, "follow DI-1", "expected"},
        {13, "follow DI-1 DO-1 --reserved 70000", "--reserved"},
        {13, "follow DI-1 DO-1 --reserved", "--reserved"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.words);
        const TLogicWords w = ParseLogicSetWords(b.model, QString::fromUtf8(b.words).split(QLatin1Char(' ')));
        EXPECT_TRUE(w.Error.contains(QLatin1String(b.says))) << w.Error.toStdString();
    }
}

TEST(Logic, WholeCommands) {
    // Whole commands are "N set words…" or "N clear", and N from 1 to 8 selects row N - 1. For
    // example, "8 clear" on 17 writes zeros at 142 + 4 × 7 = 170.
    auto run = [](int model, const char* args) {
        return encodeLogicCommand(model, 1, QString::fromUtf8(args).split(QLatin1Char(' ')));
    };
    const TLogicCommand set = run(13, "1 set above voltage2 DO-2 close 5.5");
    EXPECT_TRUE(set.Error.isEmpty());
    EXPECT_EQ(set.Row, 0);
    EXPECT_EQ(hex(set.Request), hexOf("0110008E000408"
                                    "59010203157C0000"));
    const TLogicCommand clear = run(17, "8 clear");
    EXPECT_EQ(hex(clear.Request), hexOf("011000AA000408"
                                      "0000000000000000"));

    struct Bad {
        int model;
        const char* args;
        const char* error;
    };
    // Each failure leaves an empty frame and an Error starting with the given text; encoder
    // warnings pass through as the error.
    const Bad bad[] = {
        {16, "1 clear", "this model has no logic instructions"},
        {13, "0 clear", "the instruction number must be 1 to 8"},
        {13, "9 set follow DI-1 DO-1", "the instruction number must be 1 to 8"},
        {13, "2 clear now", "expected: N set"},
        {13, "2 erase", "expected: N set"},
        {13, "2 set above voltage1 DO-1 close 10.5", "电压范围为0~10V，请重新输入"},
        {13, "2 set above voltage1 DO-1 close x", "输入的字符不合理！"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args);
        const TLogicCommand c = run(b.model, b.args);
        EXPECT_TRUE(frame(c.Request).isEmpty());
        EXPECT_TRUE(c.Error.startsWith(QString::fromUtf8(b.error))) << c.Error.toStdString();
    }
}
