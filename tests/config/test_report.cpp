/*
 * Checks the report settings of the digital, temperature and analog channels, including the
 * register address of each setting per model. It covers the enable, type, range and change writes
 * and their refusals, and the reading of replies back into one TReportState. It also covers the
 * rules for which controls are enabled, and the batch of writes built from command-line NAME=VALUE
 * settings. Beta models keep these settings in registers 235 to 253 and delta models from 1280 up;
 * -1 marks a register the model lacks. Sensor letters per channel pick the kind each channel
 * reports.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "config/Report.h"

using namespace kvtio;

namespace {

QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}
// Uppercase spaced hex strings, so gtest prints expected and actual frames readably.
std::string hex(const QByteArray& b) {
    return b.toHex(' ').toUpper().toStdString();
}
// A request as the modbus layer lays it out (nothing for an unset one).
std::string hex(const TRtuRequest& r) {
    return hex(EncodeRtuRequest(r));
}
std::string hexOf(const char* h) {
    return hex(H(h));
}

// Sensor letters per channel are A for current, V for voltage and - for none; kVAVA alternates
// voltage and current.
const TSensorFlags kCurrent2 = TSensorFlags::FromLetters(QStringLiteral("A,A,-,-"));
const TSensorFlags kVoltage2 = TSensorFlags::FromLetters(QStringLiteral("V,V,-,-"));
const TSensorFlags kAAVV = TSensorFlags::FromLetters(QStringLiteral("A,A,V,V"));
const TSensorFlags kVAVA = TSensorFlags::FromLetters(QStringLiteral("V,A,V,A"));

}  // namespace

TEST(Report, RegistersPerModel) {
    // The DO and DI enables sit at 235 and 236 on beta models and at 1280 and 1281 on 17 and 19.
    // Model 15 has no DI, and models 18 and 20 have no DO.
    EXPECT_EQ(ReportDoAddr(11), 235);
    EXPECT_EQ(ReportDiAddr(12), 236);
    EXPECT_EQ(ReportDoAddr(15), 235);
    EXPECT_EQ(ReportDiAddr(15), -1);
    EXPECT_EQ(ReportDoAddr(17), 1280);
    EXPECT_EQ(ReportDiAddr(19), 1281);
    EXPECT_EQ(ReportDoAddr(18), -1);
    EXPECT_EQ(ReportDoAddr(20), -1);
    // The temperature enable exists only at 237. The analog enable is 238 on beta models and 1283
    // on model 19.
    EXPECT_EQ(ReportTempEnableAddr(13), 237);
    EXPECT_EQ(ReportTempEnableAddr(17), -1);
    EXPECT_EQ(ReportAnalogEnableAddr(14), 238);
    EXPECT_EQ(ReportAnalogEnableAddr(19), 1283);

    struct Case {
        int model, channel;
        TReportKind kind;
        int type, range, change;
    };
    const auto A = TReportKind::Current, V = TReportKind::Voltage;
    // On beta models, index 0 is temperature, since the temperature writes go to 239, 248 and 251.
    // Type is at 248+n, range at 239+3n and change at 251+n, with no index 3. Delta channels run 1
    // to 4: type at 1311+ch, voltage range at 1496+24ch with current 3 above, and change at
    // 1727+ch for voltage and 1743+ch for current.
    const Case cases[] = {
        {13, 0, A, 248, 239, 251},    {13, 1, A, 249, 242, 252},    {14, 2, V, 250, 245, 253},
        {13, 3, A, -1, -1, -1},       {17, 1, V, 1312, 1520, 1728}, {17, 1, A, 1312, 1523, 1744},
        {19, 2, V, 1313, 1544, 1729}, {19, 3, A, 1314, 1571, 1746}, {19, 4, V, 1315, 1592, 1731},
        {19, 4, A, 1315, 1595, 1747}, {17, 0, A, -1, -1, -1},       {17, 5, A, -1, -1, -1},
        {11, 1, A, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " channel " << c.channel);
        EXPECT_EQ(ReportTypeAddr(c.model, c.channel), c.type);
        EXPECT_EQ(ReportRangeAddr(c.model, c.channel, c.kind), c.range);
        EXPECT_EQ(ReportChangeAddr(c.model, c.channel, c.kind), c.change);
    }

    // Channels here count from 1, and a panel shows only for the kind of the channel's sensor. On
    // 13 only channel 1 shows the enable box, while on 17 each channel has its own.
    EXPECT_TRUE(ReportPanelShown(13, kCurrent2, 2, A));
    EXPECT_FALSE(ReportPanelShown(13, kCurrent2, 2, V));
    EXPECT_FALSE(ReportPanelShown(13, kCurrent2, 3, A));
    EXPECT_TRUE(ReportEnableBoxShown(13, kCurrent2, 1, A));
    EXPECT_FALSE(ReportEnableBoxShown(13, kCurrent2, 2, A));
    EXPECT_TRUE(ReportEnableBoxShown(17, kVAVA, 2, A));
    EXPECT_FALSE(ReportPanelShown(11, kVAVA, 1, V));
    EXPECT_TRUE(ReportPanelShown(17, kVAVA, 4, A));
    EXPECT_FALSE(ReportPanelShown(17, kVAVA, 4, V));
}

TEST(Report, EnableWords) {
    // On beta models, current channels turn on the low byte of the analog enable (00FF) and
    // voltage channels the high byte (FF00). Delta models use the mask instead and get NoRule.
    EXPECT_EQ(hex(encodeAnalogEnable(13, kCurrent2, 1, true).Request), hexOf("011000EE0001020"
                                                                           "0FF"));
    EXPECT_EQ(hex(encodeAnalogEnable(13, kCurrent2, 1, false).Request), hexOf("011000EE00010200"
                                                                            "00"));
    EXPECT_EQ(hex(encodeAnalogEnable(14, kVoltage2, 1, true).Request), hexOf("011000EE000102FF"
                                                                           "00"));
    EXPECT_EQ(encodeAnalogEnable(17, kAAVV, 1, true).Status, TEncodeStatus::NoRule);

    // The DO, DI and temperature enables write FFFF for on and 0000 for off; models lacking the
    // register get NoRule.
    EXPECT_EQ(hex(encodeReportEnable(11, 1, TReportSwitch::Do, true).Request), hexOf("011000EB000102FFFF"));
    EXPECT_EQ(hex(encodeReportEnable(19, 1, TReportSwitch::Di, false).Request), hexOf("01100501000102"
                                                                                    "0000"));
    EXPECT_EQ(hex(encodeReportEnable(13, 1, TReportSwitch::Temperature, true).Request),
              hexOf("011000ED000102FFFF"));
    EXPECT_EQ(encodeReportEnable(16, 1, TReportSwitch::Di, true).Status, TEncodeStatus::NoRule);
    EXPECT_EQ(encodeReportEnable(18, 1, TReportSwitch::Do, true).Status, TEncodeStatus::NoRule);

    // Type 17, channels 1 and 2 current, 3 and 4 voltage: E1, E2 and V4 ticked.
    TReportState st;
    st.Current[0].Enabled = st.Current[1].Enabled = st.Voltage[3].Enabled = true;
    // Boxes of a kind the channel does not have are unticked first.
    st.Voltage[0].Enabled = st.Current[3].Enabled = true;
    // Current channel n sets bit n-1 and voltage channel n sets bit n+7. C1, C2 and V4 therefore
    // give 0x0803, written to 1283 (0503) on delta models only.
    EXPECT_EQ(AIEnableMaskWord(kAAVV, st), 0x0803);
    EXPECT_FALSE(st.Voltage[0].Enabled);
    EXPECT_FALSE(st.Current[3].Enabled);
    EXPECT_EQ(hex(encodeAIEnableMask(17, kAAVV, 1, st).Request), hexOf("01100503000102"
                                                                     "0803"));
    EXPECT_EQ(encodeAIEnableMask(13, kAAVV, 1, st).Status, TEncodeStatus::NoRule);

    // Change writes 1 and Range writes 2 to the type register: 248 for temperature on 13, and 1314
    // (0522) for channel 3 on 19.
    EXPECT_EQ(hex(encodeReportType(13, 1, 0, TReportType::Change).Request), hexOf("011000F8000102"
                                                                                "0001"));
    EXPECT_EQ(hex(encodeReportType(19, 1, 3, TReportType::Range).Request), hexOf("01100522000102"
                                                                               "0002"));
    EXPECT_EQ(encodeReportType(11, 1, 1, TReportType::Range).Status, TEncodeStatus::NoRule);
}

// A range write is three registers: trigger (1 in range, 2 out of range), lowest, highest.
// Temperature is sent as (t+100)*100 within -100 to 200: -20.5 gives 7950 (1F0E) and 80 gives
// 18000 (4650). An empty lowest counts as -100 (0000), and 200 gives 30000 (7530). A temperature
// change is scaled by 100 and must stay below 300, so 150.5 gives 3ACA.
TEST(Report, RangeAndChangeWrites) {
    using S = TEncodeStatus;
    using E = TReportEdit;
    struct Case {
        const char* what;
        TReportWrite w;
        S status;
        const char* frame;
        // Names the edit box the caller should empty; when both limits are bad, the lowest is
        // named.
        E emptied;
        bool warned;  // "输入的字符不合理！"
    };
    // Voltage and current are sent in thousandths, voltage up to 10 and current up to 20. 1.25
    // gives 04E2, 9 gives 2328, and 19.9999 gives 4E1F (19999), so smaller fractions are dropped.
    // A lone minus or an empty change counts as still being typed (Ignored). A lone point or
    // letters are Refused with the warning.
    const Case cases[] = {
        {"temperature -20.5 to 80, in range", encodeTempRange(13, 1, true, "-20.5", "80"), S::Ready,
         "011000EF000306"
         "0001"
         "1F0E"
         "4650",
         E::None, false},
        {"temperature out of range, empty lowest is -100", encodeTempRange(14, 1, false, "", "200"), S::Ready,
         "011000EF000306"
         "0002"
         "0000"
         "7530",
         E::None, false},
        {"temperature above 200", encodeTempRange(13, 1, true, "0", "200.01"), S::Refused, nullptr,
         E::Highest, false},
        {"temperature below -100 (would wrap to ED 78)", encodeTempRange(13, 1, true, "-150", "20"),
         S::Refused, nullptr, E::Lowest, false},
        {"temperature lone minus being typed", encodeTempRange(13, 1, true, "-", "20"), S::Ignored, nullptr,
         E::None, false},
        {"temperature lone point", encodeTempRange(13, 1, true, ".", "20"), S::Refused, nullptr, E::None,
         true},
        {"temperature on a model without it", encodeTempRange(17, 1, true, "1", "2"), S::NoRule, nullptr,
         E::None, false},
        {"voltage channel 1 on 19", encodeChannelRange(19, kVAVA, 1, 1, true, "1.25", "9"), S::Ready,
         "011005F0000306"
         "0001"
         "04E2"
         "2328",
         E::None, false},
        {"voltage highest 12 is emptied", encodeChannelRange(19, kVAVA, 1, 1, true, "1.25", "12"), S::Refused,
         nullptr, E::Highest, false},
        {"voltage lowest checked first", encodeChannelRange(19, kVAVA, 1, 1, true, "11", "12"), S::Refused,
         nullptr, E::Lowest, false},
        {"negative voltage", encodeChannelRange(19, kVAVA, 1, 3, false, "-1", "2"), S::Refused, nullptr,
         E::Lowest, false},
        {"current channel 4 on 17, out of range", encodeChannelRange(17, kVAVA, 1, 4, false, "4", "20"),
         S::Ready,
         "0110063B000306"
         "0002"
         "0FA0"
         "4E20",
         E::None, false},
        {"current channel 2 on 13", encodeChannelRange(13, kCurrent2, 1, 2, true, "0.001", "19.9999"),
         S::Ready,
         "011000F5000306"
         "0001"
         "0001"
         "4E1F",
         E::None, false},
        {"current above 20 mA", encodeChannelRange(13, kCurrent2, 1, 1, true, "0", "20.001"), S::Refused,
         nullptr, E::Highest, false},
        {"channel without a sensor",
         encodeChannelRange(17, TSensorFlags::FromLetters("-,-,-,-"), 1, 1, true, "1", "2"), S::Ignored,
         nullptr, E::None, false},
        {"temperature change 150.5", encodeTempChange(13, 1, "150.5"), S::Ready,
         "011000FB000102"
         "3ACA",
         E::None, false},
        {"temperature change 300 is emptied", encodeTempChange(13, 1, "300"), S::Refused, nullptr, E::Change,
         false},
        {"temperature change 299.99", encodeTempChange(13, 1, "299.99"), S::Ready,
         "011000FB000102"
         "752F",
         E::None, false},
        {"temperature change being typed", encodeTempChange(13, 1, ""), S::Ignored, nullptr, E::None, false},
        {"current change 5 on channel 2 of 13", encodeChannelChange(13, kCurrent2, 1, 2, "5"), S::Ready,
         "011000FD000102"
         "1388",
         E::None, false},
        {"voltage change on channel 3 of 17", encodeChannelChange(17, kAAVV, 1, 3, "0.5"), S::Ready,
         "011006C2000102"
         "01F4",
         E::None, false},
        {"voltage change above 10 V", encodeChannelChange(17, kAAVV, 1, 3, "10.5"), S::Refused, nullptr,
         E::Change, false},
        {"change value of letters", encodeChannelChange(17, kAAVV, 1, 1, "1,2,3"), S::Refused, nullptr,
         E::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(int(c.w.Status), int(c.status));
        EXPECT_EQ(hex(c.w.Request), c.frame ? hexOf(c.frame) : std::string());
        EXPECT_EQ(int(c.w.Emptied), int(c.emptied));
        EXPECT_EQ(c.w.Warning, c.warned ? QStringLiteral("输入的字符不合理！") : QString());
        // Every Refused result carries a non-empty reason.
        if (c.status == S::Refused) {
            EXPECT_FALSE(c.w.Reason.isEmpty());
        }
    }
}

TEST(Report, ReadBackOfBetaModels) {
    // One state is filled by the replies in turn, as a read-all would fill it.
    TReportState st;
    struct Step {
        uint16_t addr;
        const char* value;
    };
    // Model 13 with current sensors, a whole read-all.
    const Step steps[] = {
        {235, "FF00"},
        {236, "0001"},
        {237, "0100"},
        {238, "00FF"},
        {239, "000227107530"},
        {242, "000104E22328"},
        {245,
         "00030000"
         "4E20"},
        {248, "0001"},
        {249, "0002"},
        {250, "0007"},
        {251, "3ACA"},
        {252, "1388"},
        {253, "0001"},
        {254, "FFFF"},
    };
    // Each address from 235 to 253 is understood and returns true; 254 lies outside the report
    // block and returns false.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.addr);
        EXPECT_EQ(ShowReport(st, 13, kCurrent2, s.addr, H(s.value)), s.addr != 254);
    }
    EXPECT_TRUE(st.DoEnabled);
    EXPECT_FALSE(st.DiEnabled);  // only the high byte counts
    // The temperature enable reads 0100 as on. The analog enable's low byte, 00FF, ticks both
    // current channels, matching the byte the write uses.
    EXPECT_TRUE(st.Temperature.Enabled);
    EXPECT_TRUE(st.Current[0].Enabled);
    EXPECT_TRUE(st.Current[1].Enabled);  // one box for both channels
    EXPECT_FALSE(st.Voltage[0].Enabled);
    // The reply 0002 2710 7530 at 239 means out of range, from 10000/100-100 = 0 to 30000/100-100
    // = 200. The reply 0003 at 245 is Timed.
    EXPECT_EQ(st.Temperature.Trigger, TReportTrigger::OutRange);
    EXPECT_EQ(st.Temperature.Lowest, 0.0);
    EXPECT_EQ(st.Temperature.Highest, 200.0);
    EXPECT_EQ(st.Temperature.Type, TReportType::Change);
    EXPECT_EQ(st.Temperature.Change, 150.5);
    EXPECT_EQ(st.Current[0].Trigger, TReportTrigger::InRange);
    EXPECT_EQ(st.Current[0].Lowest, 1.25);
    EXPECT_EQ(st.Current[0].Highest, 9.0);
    EXPECT_EQ(st.Current[0].Type, TReportType::Range);
    EXPECT_EQ(st.Current[0].Change, 5.0);
    EXPECT_EQ(st.Current[1].Trigger, TReportTrigger::Timed);
    EXPECT_EQ(st.Current[1].Type, TReportType::None);  // 7 changes nothing
    // 0001 at 253 is one thousandth.
    EXPECT_EQ(st.Current[1].Change, 0.001);

    // One line per shown setting, in this order. Channel 2 has no on line because beta models
    // share one box, and no type line because its type is None.
    EXPECT_EQ(ReportStateLines(13, kCurrent2, st),
              (QStringList{"do=on", "di=off", "temp=on", "temp-type=change", "temp-change=150.5",
                           "temp-range=out,0,200", "ch1=on", "ch1-type=range", "ch1-change=5",
                           "ch1-range=in,1.25,9", "ch2-change=0.001", "ch2-range=timed,0,20"}));

    // Trigger 0 unticks both radios; the analog enable goes off with both bytes 0.
    ShowReport(st, 13, kCurrent2, 239,
               H("0000"
                 "1F0E"
                 "4650"));
    // 0000 at 238 clears both current boxes.
    ShowReport(st, 13, kCurrent2, 238, H("0000"));
    EXPECT_EQ(st.Temperature.Trigger, TReportTrigger::None);
    EXPECT_EQ(st.Temperature.Lowest, -20.5);
    EXPECT_FALSE(st.Current[0].Enabled);
    EXPECT_FALSE(st.Current[1].Enabled);

    // Short replies change nothing.
    const TReportState before = st;
    // An empty reply returns false and leaves the state as it was.
    EXPECT_FALSE(ShowReport(st, 13, kCurrent2, 235, H("")));
    ShowReport(st, 13, kCurrent2, 239, H("0001"));
    EXPECT_EQ(st, before);
}

TEST(Report, ReadBackOfDeltaModels) {
    TReportState st;
    // Type 19, channels voltage, current, voltage, current.
    EXPECT_TRUE(ShowReportDeltaAI(st, 19, kVAVA, 1283, H("0102")));
    EXPECT_TRUE(st.Voltage[0].Enabled);
    EXPECT_TRUE(st.Current[1].Enabled);
    int ticked = 0;
    for (int n = 0; n < 4; ++n) ticked += st.Voltage[n].Enabled + st.Current[n].Enabled;
    EXPECT_EQ(ticked, 2);

    // The DO and DI enables leave the enabled states as they are.
    EXPECT_FALSE(ShowReportDeltaAI(st, 19, kVAVA, 1280, H("FFFF")));
    EXPECT_FALSE(ShowReportDeltaAI(st, 19, kVAVA, 1281, H("00FF")));
    // The DO and DI replies return false but still set DoEnabled from FFFF; DiEnabled stays off
    // because the high byte is 00.
    EXPECT_TRUE(st.DoEnabled);
    EXPECT_FALSE(st.DiEnabled);

    // The type at 1312 applies to channel 1's chosen kind, voltage under kVAVA; the current set
    // stays None.
    EXPECT_TRUE(ShowReportDeltaAI(st, 19, kVAVA, 1312, H("0001")));
    EXPECT_EQ(st.Voltage[0].Type, TReportType::Change);
    EXPECT_EQ(st.Current[0].Type, TReportType::None);

    // Voltage channel 1 (chosen): in range.
    ShowReportDeltaAI(st, 19, kVAVA, 1520,
                      H("0001"
                        "04E2"
                        "2328"));
    EXPECT_EQ(st.Voltage[0].Trigger, TReportTrigger::InRange);
    EXPECT_EQ(st.Voltage[0].Lowest, 1.25);
    EXPECT_EQ(st.Voltage[0].Highest, 9.0);
    // Current channel 1 is not the chosen kind: the radios keep their state,
    // the values are shown.
    ShowReportDeltaAI(st, 19, kVAVA, 1523,
                      H("0002"
                        "0001"
                        "0002"));
    EXPECT_EQ(st.Current[0].Trigger, TReportTrigger::None);
    // Values are in thousandths, so 0002 gives 0.002.
    EXPECT_EQ(st.Current[0].Highest, 0.002);
    // Mode 0 clears only the in-range radio.
    ShowReportDeltaAI(st, 19, kVAVA, 1547,
                      H("0002"
                        "0000"
                        "4E20"));
    // Mode 2 sets OutRange, and the following mode 0 leaves it in place.
    EXPECT_EQ(st.Current[1].Trigger, TReportTrigger::OutRange);
    ShowReportDeltaAI(st, 19, kVAVA, 1547,
                      H("0000"
                        "0000"
                        "4E20"));
    EXPECT_EQ(st.Current[1].Trigger, TReportTrigger::OutRange);
    ShowReportDeltaAI(st, 19, kVAVA, 1520,
                      H("0000"
                        "0000"
                        "0000"));
    // Mode 0 on an in-range channel clears it to None; mode 3 at 1592 (voltage channel 4) then
    // sets Timed.
    EXPECT_EQ(st.Voltage[0].Trigger, TReportTrigger::None);
    ShowReportDeltaAI(st, 19, kVAVA, 1592,
                      H("0003"
                        "0000"
                        "0000"));
    EXPECT_EQ(st.Voltage[3].Trigger, TReportTrigger::Timed);

    ShowReportDeltaAI(st, 19, kVAVA, 1729, H("01F4"));
    ShowReportDeltaAI(st, 19, kVAVA, 1745, H("4E20"));
    // 01F4 at 1729 is 500 thousandths for voltage channel 2, and 4E20 at 1745 is 20 for current
    // channel 2. 1776 lies outside and returns false.
    EXPECT_EQ(st.Voltage[1].Change, 0.5);
    EXPECT_EQ(st.Current[1].Change, 20.0);
    EXPECT_FALSE(ShowReportDeltaAI(st, 19, kVAVA, 1776, H("FFFF")));

    // The JSON holds the enables and a four-entry channel array with kind, change and trigger; a
    // trigger of none is spelled out.
    const QJsonObject json = ReportStateJson(19, kVAVA, st);
    EXPECT_TRUE(json[QStringLiteral("do")].toBool());
    const QJsonArray channels = json[QStringLiteral("channels")].toArray();
    ASSERT_EQ(channels.size(), 4);
    EXPECT_EQ(channels[1].toObject()[QStringLiteral("kind")].toString(), QStringLiteral("current"));
    EXPECT_EQ(channels[1].toObject()[QStringLiteral("change")].toDouble(), 20.0);
    EXPECT_EQ(channels[0].toObject()[QStringLiteral("trigger")].toString(), QStringLiteral("none"));
}

TEST(Report, EnabledStateRules) {
    // ReportEnableRule turns all four controls on or off together.
    EXPECT_EQ(ReportEnableRule(true), (TReportEnables{true, true, true, true}));
    EXPECT_EQ(ReportEnableRule(false), TReportEnables{});
    TReportSet s;
    EXPECT_EQ(ReportTypeRule(s), TReportEnables{});
    s.Enabled = true;
    // ReportTypeRule gives nothing when disabled. With no type or with Range it gives the first,
    // third and fourth controls; with Change it gives only the first two.
    EXPECT_EQ(ReportTypeRule(s), (TReportEnables{true, false, true, true}));  // no type ticked yet
    s.Type = TReportType::Change;
    EXPECT_EQ(ReportTypeRule(s), (TReportEnables{true, true, false, false}));
    s.Type = TReportType::Range;
    EXPECT_EQ(ReportTypeRule(s), (TReportEnables{true, false, true, true}));
    s.Enabled = false;
    EXPECT_EQ(ReportTypeRule(s), TReportEnables{});
}

TEST(Report, CommandLineSettings) {
    TReportState none;
    const TReportBatch beta = encodeReportSettings(13, kCurrent2, 1,
                                                   {"do=on", "temp-range=in,-20.5,80", "ch1=on",
                                                    "ch2-change=5", "temp-type=range", "ch2-range=out,0,20"},
                                                   none);
    ASSERT_TRUE(beta.Error.isEmpty()) << beta.Error.toStdString();
    QStringList got;
    for (const TRtuRequest& f : beta.Requests) got << QString::fromLatin1(EncodeRtuRequest(f).toHex().toUpper());
    // One request per setting, in the order given: do=on to 235 and the temperature range to 239.
    // ch1=on sets the current byte of 238, and ch2-change=5 goes to 253. temp-type=range writes 2
    // to 248, and ch2-range goes to 245.
    EXPECT_EQ(got, (QStringList{"011000EB000102FFFF", "011000EF00030600011F0E4650", "011000EE00010200FF",
                                "011000FD0001021388", "011000F80001020002",
                                "011000F500030600020000"
                                "4E20"}));

    // Type 17: channel enables start from the current state and pile up.
    TReportState cur;
    cur.Current[0].Enabled = true;
    // Each channel enable writes the whole mask built so far from cur. With Current[0] already on,
    // ch2 gives 0003. ch4, a voltage channel, adds bit 11 for 0803, and ch1=off leaves 0802.
    const TReportBatch delta = encodeReportSettings(17, kAAVV, 1, {"ch2=on", "ch4=on", "ch1=off"}, cur);
    ASSERT_TRUE(delta.Error.isEmpty()) << delta.Error.toStdString();
    ASSERT_EQ(delta.Requests.size(), 3);
    EXPECT_EQ(hex(delta.Requests[0]), hexOf("01100503000102"
                                          "0003"));
    EXPECT_EQ(hex(delta.Requests[1]), hexOf("01100503000102"
                                          "0803"));
    EXPECT_EQ(hex(delta.Requests[2]), hexOf("01100503000102"
                                          "0802"));

    struct Bad {
        int model;
        TSensorFlags sensors;
        const char* setting;
        const char* says;
    };
    // The error names the cause: ch2 on 13 points to ch1 because beta models share one box.
    const Bad bad[] = {
        {13, kCurrent2, "ch3=on", "no such setting"},
        {13, kCurrent2, "ch2=on", "ch1"},
        {17, kAAVV, "temp=on", "no such setting"},
        {15, TSensorFlags(), "di=on", "no such setting"},
        {18, kAAVV, "do=on", "no report settings"},
        {13, kCurrent2, "do=maybe", "on or off"},
        {13, kCurrent2, "ch1-range=in,1,25", "highest"},
        {13, kCurrent2, "temp-range=in,-150,20", "lowest"},
        {13, kCurrent2, "temp-range=in,.,20", "not a decimal number"},
        {13, kCurrent2, "temp-range=in,-,20", "not a decimal number"},
        {13, kCurrent2, "temp-range=in,5", "in|out,LOW,HIGH"},
        {13, kCurrent2, "temp-change=", "missing"},
        {13, kCurrent2, "temp-type=often", "change or range"},
        {17, TSensorFlags::FromLetters("A,-,-,-"), "ch2=on", "no sensor"},
        {13, kCurrent2, "volume=11", "unknown"},
        {13, kCurrent2, "do", "NAME=VALUE"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.setting);
        // A refused setting anywhere sends nothing at all.
        const TReportBatch r = encodeReportSettings(b.model, b.sensors, 1, {"do=on", b.setting}, none);
        EXPECT_TRUE(r.Requests.isEmpty());
        EXPECT_TRUE(r.Error.contains(QLatin1String(b.says))) << r.Error.toStdString();
    }
}
