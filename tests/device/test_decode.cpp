/*
 * Tests turning reply bytes into the texts and editor values the program shows, and turning
 * requests into Modbus RTU frames. Each case gives its input as hex through H and checks an
 * optional result, where an empty optional means the label or editor keeps its old text. Version,
 * clock, name and MAC labels, grid row values of each TDtaType, analog scaling, packed bits and
 * request layouts are covered in turn.
 */
#include <gtest/gtest.h>

#include "device/DataBind.h"
#include "device/Decode.h"

using namespace kvtio;

namespace {
// Hex text to bytes: "0A05" becomes the two bytes 0x0A and 0x05.
QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}
}  // namespace

TEST(Decode, VersionsFollowTheLanguage) {
    struct Case {
        const char* v;
        int lcid;
        bool software;
        const char* text;  // nullptr: label left as it is
    };
    // A software version shows the first byte in decimal, then each nibble of the second as a hex
    // digit: 0A 05 gives V10.0.5 and 01 AB gives V1.A.B. A hardware version keeps only the high
    // nibble: F0 gives V255.F. Language 2052 picks Chinese, 1033 and 0 English, and 1031 yields no
    // text; fewer than two bytes yield none either.
    const Case cases[] = {
        {"0A05", 2052, true, "MCU软件版本:V10.0.5"},
        {"0123", 1033, true, "MCU Software Version:V1.2.3"},
        {"01AB", 0, true, "MCU Software Version:V1.A.B"},
        {"0123", 1031, true, nullptr},
        {"01", 2052, true, nullptr},
        {"0210", 2052, false, "MCU硬件版本:V2.1"},
        {"0210", 1033, false, "MCU Hardware Version:V2.1"},
        {"FFF0", 0, false, "MCU Hardware Version:V255.F"},
        {"", 2052, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        const auto got = c.software ? decodeRversion(H(c.v), c.lcid) : decodeYversion(H(c.v), c.lcid);
        if (!c.text)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.text));
    }
}

TEST(Decode, ClockNameAndMacLabels) {
    // Bytes 19 12 04 09 56 45 00 03 read as BCD give 2019-12-04 09:56:45 3; in these cases the
    // seventh byte does not appear. Seven bytes are too few.
    EXPECT_EQ(decodeBcd(H("1912040956450003")).value(), QStringLiteral("2019-12-04 09:56:45 3"));
    EXPECT_EQ(decodeBcd(H("2401310000590007")).value(), QStringLiteral("2024-01-31 00:00:59 7"));
    EXPECT_FALSE(decodeBcd(H("19120409564500")).has_value());

    QByteArray name = QStringLiteral("车间A").toUtf8();
    // Pads the name to 32 bytes with zeros, which the label drops.
    name.append(QByteArray(32 - name.size(), '\0'));
    EXPECT_EQ(decodeLabel3(name, 2052).value(), QStringLiteral("设备名称:车间A"));
    EXPECT_EQ(decodeLabel3(name, 1033).value(), QStringLiteral("Dev Name:车间A"));
    // Bytes that are not UTF-8 still give a label, with an empty name.
    EXPECT_EQ(decodeLabel3(H("C3280000"), 2052).value(), QStringLiteral("设备名称:"));  // not UTF-8
    EXPECT_FALSE(decodeLabel3(name, 1049).has_value());

    EXPECT_EQ(decodeMacRead(H("0A1B2C3D4E5F")), QStringLiteral("MAC:0A1B2C3D4E5F"));
    // Fewer than six bytes leave the label with no address.
    EXPECT_EQ(decodeMacRead(H("0A1B2C")), QStringLiteral("MAC:"));
}

TEST(Decode, GridRowKinds) {
    struct Case {
        TDtaType kind;
        const char* v;
        std::array<const char*, 4> editors;  // nullptr: editor left as it is
    };
    using K = TDtaType;
    // In these RFC 2217 cases the first three bytes are the baud rate (00 25 80 is 9600) and the
    // fourth packs the line: bits 0-1 data bits minus five, bit 2 two stop bits, bits 3-5 parity.
    // 0x0E gives 7 bits, 2 stops, ODD; 0x28 and 0x38 have parity 5 and 7, which leave the parity
    // editor unset.
    const Case cases[] = {
        {K::Tdata, "FFFF", {"65535"}},
        {K::Tdata, "01F6", {"502"}},
        {K::TTCPPort, "70E3", {"28899"}},
        {K::Tchoice, "0102", {"2"}},
        {K::Tip, "C0A8012C", {"192.168.1.44"}},
        {K::TRFC2217, "01C2001B", {"115200", "EVEN", "8", "1"}},
        {K::TRFC2217, "00258003", {"9600", "NONE", "8", "1"}},
        {K::TRFC2217, "0025800E", {"9600", "ODD", "7", "2"}},
        {K::TRFC2217, "00258028", {"9600", nullptr, "5", "1"}},  // stick parity: left as it is
        {K::TRFC2217, "00258038", {"9600", nullptr, "5", "1"}},
        {K::TRFC2217, "FFFFFF05", {"16777215", "NONE", "6", "2"}},
        {K::TCalibration, "03E8FF9C", {"1000", "65436"}},
        {K::TMAC, "0A1B2C3D4E5F", {"0A1B2C3D4E5F"}},
        {K::TID, "3030303030303031", {"00000001"}},
        {K::TID, "3146000000000000", {"1F"}},
        {K::Tstring, "41424300000000", {"ABC"}},
        {K::Tstring, "E8BDA6E997B4", {"车间"}},
        {K::Tstring, "E8BD", {""}},  // cut UTF-8: empty
        {K::Tstring, "", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(DtaTypeName(c.kind), QLatin1String(c.v)).toStdString());
        const auto got = decodeRowValue(c.kind, H(c.v));
        // Stops this case before indexing an empty result.
        ASSERT_TRUE(got.has_value());
        for (int e = 0; e < 4; ++e) {
            if (c.editors[e])
                EXPECT_EQ((*got)[e].value_or(QStringLiteral("<unset>")), QString::fromUtf8(c.editors[e]))
                    << e;
            else
                EXPECT_FALSE((*got)[e].has_value()) << e;
        }
    }
}

TEST(Decode, ShortRepliesLeaveValuesAlone) {
    using K = TDtaType;
    // Each kind needs its full width; one byte short gives no value.
    for (auto [kind, v] : {std::pair{K::Tdata, "01"},
                           {K::Tchoice, ""},
                           {K::Tip, "C0A801"},
                           {K::TRFC2217, "0025"},
                           {K::TCalibration, "03E8FF"},
                           {K::TMAC, "0A1B2C3D4E"},
                           {K::TTCPPort, "70"}}) {
        SCOPED_TRACE(DtaTypeName(kind).toStdString());
        EXPECT_FALSE(decodeRowValue(kind, H(v)).has_value());
    }
    // These kinds never fill grid editors, whatever the bytes.
    for (K kind : {K::TPanelDI, K::TReport, K::Tlogic, K::TButtons, K::TLabel3})
        EXPECT_FALSE(decodeRowValue(kind, H("00000000")).has_value());
    EXPECT_FALSE(decodeTcpPort(H("01")).has_value());
    EXPECT_FALSE(decodeLogic(H("01020304050607")).has_value());
}

TEST(Decode, LogicRecord) {
    // Four single-byte fields, then two big-endian words: 09 C4 is 2500.
    const TrLogicCmd c = decodeLogic(H("0102030409C4ABCD")).value();
    EXPECT_EQ(c, (TrLogicCmd{1, 2, 3, 4, 2500, 0xABCD}));
}

TEST(Decode, AnalogScaling) {
    EXPECT_EQ(ScaleVoltage(2500).Text, QStringLiteral("2.500"));
    EXPECT_DOUBLE_EQ(ScaleVoltage(2500).Value, 2.5);
    EXPECT_EQ(ScaleCurrent(4000).Text, QStringLiteral("4.000"));
    // Temperature is (raw - 10000) / 100: 12550 gives 25.50, 9995 gives -0.05.
    EXPECT_EQ(ScaleTemperature(12550).Text, QStringLiteral("25.50"));
    EXPECT_EQ(ScaleTemperature(0).Text, QStringLiteral("-100.00"));
    EXPECT_EQ(ScaleTemperature(30000).Text, QStringLiteral("200.00"));
    EXPECT_EQ(ScaleTemperature(9995).Text, QStringLiteral("-0.05"));
    EXPECT_EQ(ScaleVoltage(0).Text, QStringLiteral("0.000"));
    EXPECT_EQ(ScaleVoltage(65535).Text, QStringLiteral("65.535"));
    EXPECT_EQ(ScaleFor(TIoKey::current(3), 20000).Text, QStringLiteral("20.000"));
    EXPECT_EQ(ScaleFor(TIoKey::temperature(1), 12550).Text, QStringLiteral("25.50"));
    EXPECT_EQ(AnalogUnit(TIoKey::voltage(4)), QStringLiteral("V"));
    EXPECT_EQ(AnalogUnit(TIoKey::current(1)), QStringLiteral("mA"));
    EXPECT_EQ(AnalogUnit(TIoKey::temperature(1)), QStringLiteral("℃"));
}

TEST(Decode, PackedBits) {
    // packedBit takes a byte index and a bit index, bit 0 lowest: 0x80 has only bit 7 set. An
    // index past the end gives no value.
    const QByteArray v = H("0180");
    EXPECT_EQ(packedBit(v, 0, 0), true);
    EXPECT_EQ(packedBit(v, 0, 7), false);
    EXPECT_EQ(packedBit(v, 1, 7), true);
    EXPECT_FALSE(packedBit(v, 2, 0).has_value());
    EXPECT_FALSE(packedBit(QByteArray(), 0, 0).has_value());
}

TEST(Frames, RequestLayouts) {
    const auto hexOf = [](const TRtuRequest& r) { return HexWithBlanks(EncodeRtuRequest(r)); };
    TDataBind tpl;
    tpl.FunCodeR = 3;
    tpl.FunCodeW = 16;
    tpl.StartAddr = 4232;
    tpl.Len = 16;
    tpl.DataType = TDtaType::Tstring;
    const auto read = MakeReadRequest(tpl, 1);
    EXPECT_EQ(read->Opera, Tread);
    // Encoded frames carry no CRC here; 4232 is 0x1088 and 16 registers 0x0010.
    EXPECT_EQ(hexOf(read->Request), QStringLiteral("01 03 10 88 00 10 "));
    // The read-all of a network module found under another id asks that id.
    const auto other = MakeReadRequest(tpl, 5, 7);
    // DevId keeps the first id while the frame is addressed to the second.
    EXPECT_EQ(other->DevId, 5);
    EXPECT_EQ(hexOf(other->Request), QStringLiteral("07 03 10 88 00 10 "));
    tpl.FunCodeR = 4;
    EXPECT_EQ(hexOf(MakeReadRequest(tpl, 1)->Request), QStringLiteral("01 04 10 88 00 10 "));
    EXPECT_EQ(hexOf(TRtuRequest::writeCoil(1, 2, false)), QStringLiteral("01 05 00 02 00 00 "));
    // A coil on is written as FF00, off as 0000.
    EXPECT_EQ(hexOf(TRtuRequest::writeCoil(1, 1282, true)), QStringLiteral("01 05 05 02 FF 00 "));
    EXPECT_EQ(hexOf(TRtuRequest::writeRegister(2, 25068, 0x5555)), QStringLiteral("02 06 61 EC 55 55 "));
    const auto write = MakeWriteRequest(tpl, TRtuRequest::writeRegisters(3, 4232, WordsFromBytes(QByteArray("ABCD"))));
    EXPECT_EQ(write->Opera, TWrite);
    EXPECT_EQ(write->DevId, 3);
    EXPECT_EQ(write->DataType, TDtaType::Tstring);
    // Four bytes make two words, so the count is 0002 and the byte count 04.
    EXPECT_EQ(hexOf(write->Request), QStringLiteral("03 10 10 88 00 02 04 41 42 43 44 "));
    EXPECT_EQ(HexWithBlanks(QByteArray()), QString());
}
