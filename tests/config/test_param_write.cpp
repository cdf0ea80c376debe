/*
 * Checks encodeGridWrite, which turns the text in a grid row's editors into a function-16 write of
 * the row's register block. Where no write results, it returns a Refused, Ignored or NoRule status
 * instead, with an optional warning. The cases cover each data kind: numbers, ports, choices, IPv4
 * addresses, serial settings, calibration pairs, identifiers, and UTF-8 text cut to the block
 * size. The helpers around the encoder are checked too: bit and BCD strings, command-line
 * NAME=VALUE row assignments fed through EditorValuesOf, and password rows and hints. Choice words
 * are read from captions so that a word becomes its number.
 */
#include <gtest/gtest.h>

#include "config/ParamWrite.h"
#include "device/RegisterMap.h"

using namespace kvtio;

namespace {

QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A row binding of the given kind and block, as the register map makes them.
TDataBind row(TDtaType kind, uint16_t addr, uint16_t len) {
    TDataBind b;
    b.FunCodeR = 3;
    b.FunCodeW = 16;
    b.StartAddr = addr;
    b.Len = len;
    b.DataType = kind;
    return b;
}

// A null text leaves editor 0 absent rather than empty. The table treats that apart for choices
// and addresses, which become Ignored, but not for numbers, which stay Refused.
TEditorValues one(const char* v) {
    TEditorValues e;
    if (v) e[0] = QString::fromUtf8(v);
    return e;
}

// Null arguments leave gaps among editor indices 0 to 3, as in the serial case that lacks editor
// 2.
TEditorValues four(const char* a, const char* b, const char* c = nullptr, const char* d = nullptr) {
    TEditorValues e;
    const char* vs[] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        if (vs[i]) e[i] = QString::fromUtf8(vs[i]);
    return e;
}

// The frame of a request as the modbus layer lays it out (empty for an unset
// one).
QByteArray frameOf(const TEncoded& r) {
    return EncodeRtuRequest(r.Request);
}
// The data bytes of a ready request (after the 7 header bytes of its frame).
QByteArray dataOf(const TEncoded& r) {
    // The header is the id, 10, two address bytes, two count bytes and the byte count. For one
    // register at 300 that is 01 10 01 2C 00 01 02.
    return frameOf(r).mid(7);
}

}  // namespace

// ptAlphaNet's device-name row is 16 registers at 1088 (4232), so the header is 01 10 10 88 00 10
// 20. Then come "ABC" as 41 42 43 and zero padding up to 32 bytes.
TEST(GridWrite, DeviceNameFrameFromTheRegisterMap) {
    const auto map = BuildRegisterMap(ptAlphaNet, TSensorFlags());
    const TDataBind* devname = map->rowTemplate(QStringLiteral("device-name"));
    ASSERT_NE(devname, nullptr);
    const TEncoded r = encodeGridWrite(*devname, 1, one("ABC"));
    ASSERT_TRUE(r.ok());
    QByteArray expected = H("0110108800102041424300");
    // The literal already holds ABC and one zero, which is 4 bytes, so 28 more zeros fill the 32.
    expected.append(QByteArray(28, '\0'));
    EXPECT_EQ(frameOf(r).toHex(' '), expected.toHex(' '));
    EXPECT_EQ(frameOf(r).size(), 7 + 32);

    // EPSILON's name row lives at 25052.
    const auto eps = BuildRegisterMap(ptEpsilon, TSensorFlags());
    const TEncoded e =
        encodeGridWrite(*eps->rowTemplate(QStringLiteral("device-name")), 7, one("X"));
    // 61DC is 25052; slave id 7 leads the frame and "X" (58) is the first data byte.
    EXPECT_EQ(frameOf(e).left(8).toHex(' '), H("071061DC00102058").toHex(' '));
}

// Text is cut to the longest prefix of whole UTF-8 characters that fits in 2*len bytes, and the
// rest of the block is zero.
TEST(GridWrite, TextsAreCutOnWholeUtf8Characters) {
    struct Case {
        const char* what;
        const char* text;  // nullptr: the editor holds no value
        uint16_t len;
        int textBytes;  // bytes of the text that are written
    };
    // Eleven 3-byte characters need 33 bytes, so only ten (30 bytes) are kept. In 4 bytes, "AB名"
    // keeps AB because 2+3 > 4, and "A😀" keeps only A because 1+4 > 4.
    const Case cases[] = {
        {"11 CJK characters (33 bytes) into 32", "一二三四五六七八九十百", 16, 30},
        {"fits exactly", "一二三四五六七八九十AB", 16, 32},
        {"3-byte character across the end", "AB名", 2, 2},
        {"4-byte character across the end", "A😀", 2, 1},
        {"4-byte character that fits", "😀", 2, 4},
        {"empty text", "", 8, 0},
        {"no value at all", nullptr, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TEncoded r = encodeGridWrite(row(TDtaType::Tstring, 4232, c.len), 1, one(c.text));
        ASSERT_TRUE(r.ok());
        const QByteArray data = dataOf(r);
        // The data always fills the whole block, even for empty or missing text.
        ASSERT_EQ(data.size(), 2 * c.len);
        const QByteArray text = c.text ? QByteArray(c.text) : QByteArray();
        EXPECT_EQ(data.left(c.textBytes), text.left(c.textBytes));
        EXPECT_EQ(data.mid(c.textBytes), QByteArray(2 * c.len - c.textBytes, '\0'));
    }
}

TEST(GridWrite, DataKindsTable) {
    struct Case {
        const char* what;
        TDtaType kind;
        // Identifier rows use 4 registers, so an identifier is up to 8 hex digits written as their
        // ASCII codes and zero-padded. 1F gives 31 46 followed by six zeros, while 12G and nine
        // digits are refused.
        uint16_t len;
        // Serial rows read four editors: baud, parity, data bits and stop bits. The baud fills the
        // first three bytes (115200 is 01 C2 00), so 16777216 does not fit and is refused. The
        // last byte holds the rest, and an unknown parity such as lowercase odd encodes like NONE.
        TEditorValues editors;
        // Index of the editor being changed. A serial row whose edited editor is absent is
        // Ignored. A calibration row, one register per editor (1000 and 5 give 03E8 0005), is
        // Refused when either editor is empty, absent or above 65535.
        int edited;
        TEncodeStatus status;
        const char* data;     // hex of the data bytes when Ready
        const char* warning;  // when Refused
    };
    // The `bad` text answers values that do not parse or lie out of range; Ready, Ignored and
    // NoRule cases carry no warning.
    const char* bad = "输入的字符不合理！";
    const char* fmt = "数据格式错误，请重新输入！";
    using S = TEncodeStatus;
    using K = TDtaType;
    // Numbers and listen ports must lie in 0 to 65535 (28899 is 70E3). A choice keeps only the low
    // 16 bits, so 65537 writes 0001. Clock, report and logic blocks have no grid rule at all.
    const Case cases[] = {
        {"number 65535", K::Tdata, 1, one("65535"), 0, S::Ready, "FFFF", nullptr},
        {"number 0", K::Tdata, 1, one("0"), 0, S::Ready, "0000", nullptr},
        {"number 65536", K::Tdata, 1, one("65536"), 0, S::Refused, nullptr, bad},
        {"number -1", K::Tdata, 1, one("-1"), 0, S::Refused, nullptr, bad},
        {"number from letters", K::Tdata, 1, one("abc"), 0, S::Refused, nullptr, bad},
        {"number empty", K::Tdata, 1, one(""), 0, S::Refused, nullptr, bad},
        {"number missing", K::Tdata, 1, one(nullptr), 0, S::Refused, nullptr, bad},
        {"listen port", K::TTCPPort, 1, one("28899"), 0, S::Ready, "70E3", nullptr},
        {"listen port 70000", K::TTCPPort, 1, one("70000"), 0, S::Refused, nullptr, bad},
        {"choice 3", K::Tchoice, 1, one("3"), 0, S::Ready, "0003", nullptr},
        {"choice keeps the low 16 bits", K::Tchoice, 1, one("65537"), 0, S::Ready, "0001", nullptr},
        {"choice of letters", K::Tchoice, 1, one("two"), 0, S::Refused, nullptr, bad},
        {"choice missing", K::Tchoice, 1, one(nullptr), 0, S::Ignored, nullptr, nullptr},
        {"address", K::Tip, 2, one("192.168.1.20"), 0, S::Ready, "C0A80114", nullptr},
        {"address with blanks", K::Tip, 2, one(" 10 0 0 1 "), 0, S::Ready, "0A000001", nullptr},
        {"address with a fifth part", K::Tip, 2, one("10.1.2.3.4"), 0, S::Ready, "0A010203", nullptr},
        {"address of three parts", K::Tip, 2, one("192.168.1"), 0, S::Refused, nullptr, fmt},
        {"address part above 255", K::Tip, 2, one("192.168.1.300"), 0, S::Refused, nullptr, bad},
        {"address part below 0", K::Tip, 2, one("192.168.-1.3"), 0, S::Refused, nullptr, bad},
        {"address with an empty part", K::Tip, 2, one("1..2.3"), 0, S::Refused, nullptr, bad},
        {"address of letters", K::Tip, 2, one("a.b.c.d"), 0, S::Refused, nullptr, bad},
        {"address missing", K::Tip, 2, one(nullptr), 0, S::Ignored, nullptr, nullptr},
        {"serial 115200 EVEN 8 1", K::TRFC2217, 2, four("115200", "EVEN", "8", "1"), 1, S::Ready, "01C2001B",
         nullptr},
        {"serial 9600 NONE 8 1", K::TRFC2217, 2, four("9600", "NONE", "8", "1"), 0, S::Ready, "00258003",
         nullptr},
        {"serial 9600 ODD 7 2", K::TRFC2217, 2, four("9600", "ODD", "7", "2"), 3, S::Ready, "0025800E",
         nullptr},
        {"serial MARK", K::TRFC2217, 2, four("300", "MARK", "8", "1"), 1, S::Ready, "00012C2B", nullptr},
        {"serial SPACE, 5 data bits", K::TRFC2217, 2, four("230400", "SPACE", "5", "1"), 1, S::Ready,
         "03840038", nullptr},
        {"serial unknown parity", K::TRFC2217, 2, four("9600", "odd", "8", "1"), 1, S::Ready, "00258003",
         nullptr},
        {"serial baud of letters", K::TRFC2217, 2, four("fast", "NONE", "8", "1"), 1, S::Refused, nullptr,
         bad},
        {"serial baud beyond 24 bits", K::TRFC2217, 2, four("16777216", "NONE", "8", "1"), 0, S::Refused,
         nullptr, bad},
        {"serial edited editor missing", K::TRFC2217, 2, four("9600", "NONE", nullptr, "1"), 2, S::Ignored,
         nullptr, nullptr},
        {"calibration", K::TCalibration, 2, four("1000", "5"), 1, S::Ready, "03E80005", nullptr},
        {"calibration, other editor empty", K::TCalibration, 2, four("1000", ""), 0, S::Refused, nullptr,
         bad},
        {"calibration, other editor missing", K::TCalibration, 2, four(nullptr, "5"), 1, S::Refused, nullptr,
         bad},
        {"calibration above 65535", K::TCalibration, 2, four("65536", "5"), 0, S::Refused, nullptr, bad},
        {"calibration, other editor above 65535", K::TCalibration, 2, four("70000", "5"), 1, S::Refused,
         nullptr, bad},
        {"identifier 00000001", K::TID, 4, one("00000001"), 0, S::Ready, "3030303030303031", nullptr},
        {"identifier 1F", K::TID, 4, one("1F"), 0, S::Ready, "3146000000000000", nullptr},
        {"identifier 12G", K::TID, 4, one("12G"), 0, S::Refused, nullptr, bad},
        {"identifier empty", K::TID, 4, one(""), 0, S::Refused, nullptr, bad},
        {"identifier of 9 characters", K::TID, 4, one("123456789"), 0, S::Refused, nullptr, bad},
        {"clock block", K::Tbcd, 4, one("1"), 0, S::NoRule, nullptr, nullptr},
        {"report block", K::TReport, 1, one("1"), 0, S::NoRule, nullptr, nullptr},
        {"logic block", K::Tlogic, 4, one("1"), 0, S::NoRule, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row sits at address 300 with the case's length and edited index.
        const TEncoded r = encodeGridWrite(row(c.kind, 300, c.len), 1, c.editors, c.edited);
        EXPECT_EQ(int(r.Status), int(c.status));
        if (c.status == S::Ready) {
            EXPECT_EQ(dataOf(r).toHex(' '), H(c.data).toHex(' '));
            // The header carries the length as two bytes and 2*len as the byte count, for example
            // 00 02 04 for two registers.
            EXPECT_EQ(frameOf(r).left(7).toHex(' '),
                      (H("0110012C") + char(c.len >> 8) + char(c.len) + char(2 * c.len)).toHex(' '));
        } else {
            // Any status but Ready leaves the request unset, so it encodes to no bytes.
            EXPECT_TRUE(frameOf(r).isEmpty());
        }
        EXPECT_EQ(r.Warning, c.warning ? QString::fromUtf8(c.warning) : QString());
    }
}

// IntToBin gives all 32 bits, most significant first. inttobcd gives four bits per decimal digit
// with no extra padding (905 is 1001 0000 0101), and a negative number gives empty text.
TEST(GridWrite, BinaryAndBcdTexts) {
    EXPECT_EQ(IntToBin(5), QString(29, QLatin1Char('0')) + QStringLiteral("101"));
    EXPECT_EQ(IntToBin(0x80000001u),
              QStringLiteral("1") + QString(30, QLatin1Char('0')) + QStringLiteral("1"));
    EXPECT_EQ(inttobcd(905), QStringLiteral("100100000101"));
    EXPECT_EQ(inttobcd(12), QStringLiteral("00010010"));
    EXPECT_EQ(inttobcd(0), QStringLiteral("0000"));
    EXPECT_EQ(inttobcd(-3), QString());
}

// A row assignment is NAME=VALUE with comma-separated values. Double quotes keep commas, and ""
// inside them stands for one quote. An empty value is one empty string. A missing '=', an empty
// name or an unclosed quote gives no value.
TEST(GridWrite, CommandLineRowAssignments) {
    const auto serial = ParseRowAssignment(QStringLiteral("cxMultiEditorRow485Param=9600,ODD,7,2"));
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->Row, QStringLiteral("cxMultiEditorRow485Param"));
    EXPECT_EQ(serial->Values, (QStringList{"9600", "ODD", "7", "2"}));

    const auto quoted =
        ParseRowAssignment(QStringLiteral("cxMultiEditorRowDevname=\"Hall 3, \"\"east\"\"\""));
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->Values, QStringList{QStringLiteral("Hall 3, \"east\"")});

    const auto empty = ParseRowAssignment(QStringLiteral("cxMultiEditorRowDevname="));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Values, QStringList{QString()});

    EXPECT_FALSE(ParseRowAssignment(QStringLiteral("device-name")));
    EXPECT_FALSE(ParseRowAssignment(QStringLiteral("=5")));
    EXPECT_FALSE(ParseRowAssignment(QStringLiteral("cxMultiEditorRowDevname=\"open")));

    // The assignment feeds the encoder directly.
    const TEncoded r = encodeGridWrite(row(TDtaType::TRFC2217, 174, 2), 1, EditorValuesOf(serial->Values), 0);
    EXPECT_EQ(frameOf(r).toHex(' '), H("011000AE0002040025800E").toHex(' '));
}

TEST(GridWrite, PasswordRowsAndHints) {
    int passwords = 0;
    // Adding each bool counts the password rows; exactly five exist.
    for (const TGridRowDef& r : GridRowDefs()) passwords += IsPasswordRow(r.name());
    EXPECT_EQ(passwords, 5);
    EXPECT_TRUE(IsPasswordRow(QStringLiteral("web-password")));
    EXPECT_FALSE(IsPasswordRow(QStringLiteral("username")));
    // The hint for a 16-register text row states its 32-byte limit; report rows get no hint.
    EXPECT_EQ(GridWriteHint(TDtaType::Tstring, 16), QStringLiteral("text, up to 32 bytes of UTF-8"));
    EXPECT_TRUE(GridWriteHint(TDtaType::TReport, 1).isEmpty());
}

// Choice rows take the words their captions list as well as the numbers.
TEST(ChoiceWords, WordsOfTheCaptionBecomeTheirNumbers) {
    // RowChoices lists a row's numbered words, lowercased and hyphenated as kvt-cloud shows.
    // wan-ip has none, so its values pass through unchanged.
    EXPECT_EQ(RowChoices(ptBetaNet, "rs485-mode"),
              (QList<QPair<int, QString>>{{1, "master"}, {2, "slave"}}));
    EXPECT_EQ(RowChoices(ptBetaNet, "register-packet").value(0), (QPair<int, QString>{1, "kvt-cloud"}));
    EXPECT_TRUE(RowChoices(ptBetaNet, "wan-ip").isEmpty());
    const struct {
        const char* row;
        const char* value;
        const char* number;
    } cases[] = {
        {"rs485-mode", "slave", "2"},    {"rs485-mode", "Master", "1"},
        {"rs485-mode", "2", "2"},        {"rs485-mode", "sl", "2"},
        {"rs485-mode", "boss", "boss"},  // refused later by the encoder
        {"wan-ip-mode", "dhcp", "1"},   {"wan-ip-mode", "static", "2"},
        {"output-hold", "never-hold", "3"}, {"output-hold", "hold", "2"},
        {"wan-ip", "dhcp", "dhcp"},
    };
    // ChoiceValueOf ignores case and accepts a leading part (sl, hold) or hyphens for spaces
    // (never-hold). Numbers and unknown words come back as typed, and the encoder judges them
    // later.
    for (const auto& c : cases)
        EXPECT_EQ(ChoiceValueOf(ptBetaNet, c.row, c.value), QString::fromLatin1(c.number)) << c.row << ' ' << c.value;
}

// The choices a caption lists, in the caption's own language, and captions
// that list none.
TEST(ChoiceWords, CaptionChoicesInBothLanguages) {
    using L = QList<QPair<int, QString>>;
    // Choices come from the parenthesised list at the end of a caption, in ASCII or full-width
    // brackets. Each entry is a number, then '.' or ':', then a label running to the next number,
    // spaces and commas included. Ranges, unnumbered text and 'see 1.x' give no choices.
    const struct {
        const char* caption;
        L choices;
    } cases[] = {
        {"Rs485 mode(1.master 2.slave)", {{1, "master"}, {2, "slave"}}},
        {"Rs485模式(1.主机 2.从机)", {{1, "主机"}, {2, "从机"}}},
        {"注册包（1.KVT云 2.MAC 3.自定义 4.关闭）", {{1, "KVT云"}, {2, "MAC"}, {3, "自定义"}, {4, "关闭"}}},
        {"输出保持状态(1.一直保持 2.重启保持，断电不保持 3.一直不保持)",
         {{1, "一直保持"}, {2, "重启保持，断电不保持"}, {3, "一直不保持"}}},
        {"Output hold state(1.always hold 2.hold over restart, not over power loss 3.never hold)",
         {{1, "always hold"}, {2, "hold over restart, not over power loss"}, {3, "never hold"}}},
        {"WAN-ipmode(1. DHCP 2.STATIC)", {{1, "DHCP"}, {2, "STATIC"}}},
        {"前向纠错(1:ON 0:OFF)", {{1, "ON"}, {0, "OFF"}}},
        {"Firmware upgrade enable(0:no upgrade 1:upgrade)", {{0, "no upgrade"}, {1, "upgrade"}}},
        {"主从机地址(1-253)", {}},
        {"tcps/udps监听端口(1-65535)", {}},
        {"NID(00000001-FFFFFFFE)", {}},
        {"SocketA注册包发送方式", {}},
        {"Mode(see 1.x)", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionChoices(QString::fromUtf8(c.caption)), c.choices) << c.caption;
}
