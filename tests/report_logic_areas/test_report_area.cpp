// The report area against kvtio-sim: ticking, clicking, typing and Enter send
// the exact frames, the simulator holds the values, and a read-all shows them
// back with the enabled states.

#include <QGroupBox>
#include <QLabel>
#include <QSplitter>

#include "CfgWinFixture.h"
#include "config/ConfigText.h"

using namespace kvtio;
using namespace kvtio::test;

// The same two-statement macro as in the logic row tests: it declares the fixture w and skips the
// whole test when the simulator does not start.
#define START(w, model, sensors) \
    CfgWin w;                    \
    if (!(w).start(model, sensors)) GTEST_SKIP() << "simulator did not start: " << (w).e.error.toStdString()

// Builds pages without a link for several models and sensor strings, and checks by object name
// which groups and panels are shown or hidden.
TEST(ReportArea, VisibilityFollowsModelAndSensors) {
    struct Case {
        int model;
        const char* sensors;
        QStringList shown, hidden;
    };
    const QList<Case> cases = {
        {11, "", {"cxgrpbxEnableDO", "cxgrpbxEnableDI"}, {"cxgrpbxEnableTemp", "pnlTemp", "pnlV1", "pnlE1"}},
        {15, "", {"cxgrpbxEnableDO"}, {"cxgrpbxEnableDI", "pnlTemp"}},
        {13,
         "A,A,-,-",
         {"cxgrpbxEnableTemp", "pnlTemp", "cxgrpbxEnableE1", "pnlE1", "pnlE2"},
         {"cxgrpbxEnableE2", "pnlV1", "pnlV2", "cxgrpbxEnableV1", "pnlE3"}},
        {17,
         "A,A,V,V",
         {"cxgrpbxEnableE1", "cxgrpbxEnableE2", "cxgrpbxEnableV3", "cxgrpbxEnableV4", "pnlE1", "pnlE2",
          "pnlV3", "pnlV4"},
         {"pnlV1", "pnlV2", "pnlE3", "cxgrpbxEnableA4", "pnlTemp", "cxgrpbxEnableTemp"}},
    };
    for (const Case& c : cases) {
        TDeviceSession session;
        // An empty sensor string becomes "-,-,-,-", four absent sensors, before parsing.
        TParamConfigArea area(&session, c.model,
                              TSensorFlags::FromLetters(*c.sensors ? QString::fromLatin1(c.sensors)
                                                                   : QStringLiteral("-,-,-,-")));
        for (const QString& n : c.shown) {
            auto* w = area.findChild<QWidget*>(n);
            ASSERT_NE(w, nullptr) << n.toStdString();
            // isHidden reports only an explicit hide. That lets the check work on a page that was
            // never shown, where isVisible would be false for every widget.
            EXPECT_FALSE(w->isHidden()) << c.model << " " << n.toStdString();
        }
        for (const QString& n : c.hidden) {
            auto* w = area.findChild<QWidget*>(n);
            ASSERT_NE(w, nullptr) << n.toStdString();
            EXPECT_TRUE(w->isHidden()) << c.model << " " << n.toStdString();
        }
    }
    // Hints of the panels.
    TDeviceSession session;
    TParamConfigArea area(&session, 13, TSensorFlags::FromLetters(QStringLiteral("V,V,-,-")));
    // Each hint gives its range: -100 to 200 for temperature, 0 to 10 for voltage and 0 to 20 for
    // current, the same limits the edits enforce in the write tests.
    EXPECT_EQ(area.findChild<QLabel*>(QStringLiteral("pnlTempHint"))->text(), QStringLiteral("[-100~200]"));
    EXPECT_EQ(area.findChild<QLabel*>(QStringLiteral("pnlV1Hint"))->text(), QStringLiteral("[0-10]"));
    EXPECT_EQ(area.findChild<QLabel*>(QStringLiteral("pnlE2Hint"))->text(), QStringLiteral("[0-20]"));
}

// Per model, the condition checkbox and the eight logic rows exist only where logic is supported,
// and the report area only where reports are. The preferred splitter height depends on both and on
// whether the logic area is open.
TEST(ReportArea, SplitterAndConditionBox) {
    struct Case {
        int model;
        bool logic, report;
        int closed, open;
    };
    // Opening the logic area adds 192 to the preferred height in every case that has one: 113
    // becomes 305 with a report area, and 1 becomes 192 without. With neither area, the height
    // stays 1.
    for (const Case& c :
         {Case{11, true, true, 113, 305}, Case{13, true, true, 113, 305}, Case{15, false, true, 113, 113},
          Case{18, true, false, 1, 192}, Case{20, false, false, 1, 1}}) {
        TDeviceSession session;
        TParamConfigArea area(&session, c.model, TSensorFlags::FromLetters(QStringLiteral("V,V,V,V")));
        EXPECT_EQ(!area.cxCheckBoxCondition()->isHidden(), c.logic) << c.model;
        EXPECT_EQ(!area.reportArea()->isHidden(), c.report) << c.model;
        // The logic area starts hidden on every model, even where its checkbox is shown.
        EXPECT_TRUE(area.logicArea()->isHidden());
        EXPECT_EQ(area.preferredSplitterHeight(), c.closed) << c.model;
        EXPECT_EQ(area.logicArea()->FLogicDictionary().size(), c.logic ? 8 : 0);
        if (!c.logic) continue;
        // The checkbox toggles: the first click opens the logic area, and the second closes it and
        // restores the closed height.
        area.cxCheckBoxCondition()->click();
        EXPECT_FALSE(area.logicArea()->isHidden());
        EXPECT_EQ(area.preferredSplitterHeight(), c.open) << c.model;
        area.cxCheckBoxCondition()->click();
        EXPECT_TRUE(area.logicArea()->isHidden());
        EXPECT_EQ(area.preferredSplitterHeight(), c.closed) << c.model;
    }
}

// Model 13 with two current sensors. Each tick, radio click and confirmed edit sends one write of
// one or three registers, and the values are then read back into a fresh page with their enabled
// states.
TEST(ReportArea, Model13WritesAndReadBack) {
    START(w, 13, QStringLiteral("A,A,-,-"));
    // The analog enable: 0x00FF for current sensors, and it opens both channels.
    w.box("CheckBoxEnableE1")->click();
    ASSERT_TRUE(w.waitWrites(1));
    // Register 238 (0x00EE) takes 0x00FF when the sensors are current. On a voltage page the same
    // box writes 0xFF00, as WritesWaitForTheNetworkConnection shows.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 EE 00 01 02 00 FF"));
    EXPECT_TRUE(w.radio("rbAI2ChangeReport")->isEnabled());
    w.box("CheckBoxEnableE1")->click();
    ASSERT_TRUE(w.waitWrites(2));
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 EE 00 01 02 00 00"));
    EXPECT_FALSE(w.radio("rbAI2ChangeReport")->isEnabled());
    // The third click ticks the box again so both channels are open for the steps below.
    w.box("CheckBoxEnableE1")->click();
    ASSERT_TRUE(w.waitWrites(3));

    // Channel 2: change report, change value 5 mA.
    w.radio("rbAI2ChangeReport")->click();
    ASSERT_TRUE(w.waitWrites(4));
    // Channel 2's report type goes to register 250 (0x00FA). Type 1 is the change report, which
    // enables the change value and disables the range edits.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 FA 00 01 02 00 01"));
    EXPECT_TRUE(w.edit("cxtxtdtAI2ChangeValue")->isEnabled());
    EXPECT_FALSE(w.edit("cxtxtdtLowestAI2")->isEnabled());
    // When the last argument of type is true, Enter is pressed after the text, and that sends the
    // value; false types without sending.
    CfgWin::type(w.edit("cxtxtdtAI2ChangeValue"), QStringLiteral("5"), true);
    ASSERT_TRUE(w.waitWrites(5));
    // 5 mA is stored in thousandths, as 5000 (0x1388) in register 253.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 FD 00 01 02 13 88"));

    // Temperature: enable, range report, in range, -20.5 to 80 on Enter.
    w.box("CheckBoxEnableTemp")->click();
    ASSERT_TRUE(w.waitWrites(6));
    // The temperature enable is register 237 (0x00ED), written as 0xFFFF.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 ED 00 01 02 FF FF"));
    w.radio("rbRangeReport")->click();
    ASSERT_TRUE(w.waitWrites(7));
    // The temperature report type goes to 248 (0x00F8); 2 is the range report.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 F8 00 01 02 00 02"));
    EXPECT_FALSE(w.edit("cxtxtdtTemChangeValue")->isEnabled());
    EXPECT_TRUE(w.edit("cxtxtdtLowestTemp")->isEnabled());
    w.radio("rbInRange")->click();  // empty edits: raw 0 and 0
    ASSERT_TRUE(w.waitWrites(8));
    // Three registers from 239 (0x00EF): the range mode (1 for in range), then the low and high
    // limits. Empty edits are sent as raw 0, not passed through the temperature offset.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 EF 00 03 06 00 01 00 00 00 00"));
    CfgWin::type(w.edit("cxtxtdtLowestTemp"), QStringLiteral("-20.5"), false);
    CfgWin::type(w.edit("cxtxtdtHighestTemp"), QStringLiteral("80"), false);
    EXPECT_TRUE(w.idle()) << "typing without Enter writes nothing";
    QTest::keyClick(w.edit("cxtxtdtHighestTemp"), Qt::Key_Return);
    ASSERT_TRUE(w.waitWrites(9));
    // Temperatures are stored as (t + 100) * 100, so -20.5 gives 7950 (0x1F0E) and 80 gives 18000
    // (0x4650). Enter in the high edit sends the whole block, low limit included.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 EF 00 03 06 00 01 1F 0E 46 50"));

    // A lone minus sign is a temperature being typed; below -100 is emptied.
    QLineEdit* low = w.edit("cxtxtdtLowestTemp");
    low->clear();
    // A lone minus is kept as text that can still become a number, and even with Enter nothing is
    // written.
    CfgWin::type(low, QStringLiteral("-"), true);
    EXPECT_EQ(low->text(), QStringLiteral("-"));
    EXPECT_TRUE(w.idle());
    // Typing continues after the minus and gives -150, which is below -100, so the edit is emptied
    // at once.
    CfgWin::type(low, QStringLiteral("150"), false);
    EXPECT_EQ(low->text(), QString()) << "-150 degrees is emptied at once";
    EXPECT_TRUE(w.idle());
    // Retyped without Enter, so the edit holds -20.5 without a write; the module already has 7950
    // from write 9.
    CfgWin::type(low, QStringLiteral("-20.5"), false);

    // The temperature change value (enabled once the change type is chosen).
    w.radio("rbChangeReport")->click();
    // Switching to the change report writes type 1 to 248 and enables the change value edit.
    ASSERT_TRUE(w.waitWrites(10));
    QLineEdit* tchg = w.edit("cxtxtdtTemChangeValue");
    ASSERT_TRUE(tchg->isEnabled());
    CfgWin::type(tchg, QStringLiteral("300"), false);
    EXPECT_EQ(tchg->text(), QString()) << "300 degrees is emptied at once";
    CfgWin::type(tchg, QStringLiteral("150.5"), true);
    ASSERT_TRUE(w.waitWrites(11));
    // The temperature change value is scaled by 100 without the offset, so 150.5 gives 15050
    // (0x3ACA) in register 251.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 FB 00 01 02 3A CA"));
    // Switches back to the range report so the type register ends at 2, the value the read-back
    // expects.
    w.radio("rbRangeReport")->click();
    ASSERT_TRUE(w.waitWrites(12));

    // Key filter: letters never reach the edits, nor a minus sign in a channel edit.
    QLineEdit* chg1 = w.edit("cxtxtdtAI1ChangeValue");
    w.radio("rbAI1ChangeReport")->click();
    ASSERT_TRUE(w.waitWrites(13));
    // The key filter drops the letters and the minus and leaves 1.5; nothing is sent because Enter
    // is not pressed.
    CfgWin::type(chg1, QStringLiteral("a-1x.5"), false);
    EXPECT_EQ(chg1->text(), QStringLiteral("1.5"));
    // A text that is not a number: a warning, nothing written.
    chg1->clear();
    CfgWin::type(chg1, QStringLiteral("."), true);
    // A lone dot passes the key filter but is not a number, so Enter raises WarnBadInput and
    // queues nothing.
    EXPECT_TRUE(w.idle());
    EXPECT_GE(w.e.warnings().count(WarnBadInput), 1);
    chg1->clear();
    CfgWin::type(chg1, QStringLiteral("21"), false);
    EXPECT_EQ(chg1->text(), QString()) << "21 mA is above the limit";
    CfgWin::type(chg1, QStringLiteral("0.25"), true);
    ASSERT_TRUE(w.waitWrites(14));
    // 0.25 mA becomes 250 (0x00FA) in register 252, channel 1's change value.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 FC 00 01 02 00 FA"));

    // The simulator holds each last write: the enable at 238, the range mode and limits at 239 to
    // 241, the temperature type at 248, channel 2's type at 250, and the change values at 251 to
    // 253.
    EXPECT_EQ(w.holding(238), 0x00FF);
    EXPECT_EQ(w.holding(239), 1);
    EXPECT_EQ(w.holding(240), 7950);
    EXPECT_EQ(w.holding(241), 18000);
    EXPECT_EQ(w.holding(248), 2);
    EXPECT_EQ(w.holding(250), 1);
    EXPECT_EQ(w.holding(251), 15050);
    EXPECT_EQ(w.holding(252), 250);
    EXPECT_EQ(w.holding(253), 5000);

    // A fresh page reads it all back.
    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    auto* a = fresh.get();
    EXPECT_TRUE(w.find<QCheckBox>("CheckBoxEnableE1", a)->isChecked());
    EXPECT_TRUE(w.find<QCheckBox>("CheckBoxEnableTemp", a)->isChecked());
    EXPECT_TRUE(w.find<QRadioButton>("rbRangeReport", a)->isChecked());
    EXPECT_TRUE(w.find<QRadioButton>("rbInRange", a)->isChecked());
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtLowestTemp", a)->text(), QStringLiteral("-20.5"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtHighestTemp", a)->text(), QStringLiteral("80"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtTemChangeValue", a)->text(), QStringLiteral("150.5"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtAI2ChangeValue", a)->text(), QStringLiteral("5"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtAI1ChangeValue", a)->text(), QStringLiteral("0.25"));
    EXPECT_TRUE(w.find<QRadioButton>("rbAI2ChangeReport", a)->isChecked());
    // Enabled states: temperature range type; channel 2 change type.
    EXPECT_TRUE(w.find<QRadioButton>("rbChangeReport", a)->isEnabled());
    // With the temperature type read back as range, the change edit is disabled and the limit
    // edits are enabled.
    EXPECT_FALSE(w.find<QLineEdit>("cxtxtdtTemChangeValue", a)->isEnabled());
    EXPECT_TRUE(w.find<QLineEdit>("cxtxtdtLowestTemp", a)->isEnabled());
    EXPECT_TRUE(w.find<QLineEdit>("cxtxtdtAI2ChangeValue", a)->isEnabled());
    // Channel 2's type is change, so its range edit and range radios stay disabled.
    EXPECT_FALSE(w.find<QLineEdit>("cxtxtdtLowestAI2", a)->isEnabled());
    EXPECT_FALSE(w.find<QRadioButton>("rbInRangeAI2", a)->isEnabled());
    // The DO enable was never ticked: its box stays clear.
    EXPECT_FALSE(w.find<QCheckBox>("CheckBoxEnableDI", a)->isChecked());
}

// Model 17 keeps one enable mask for all analog channels in register 1283 (0x0503). Each tick
// rewrites the whole mask with one more bit set.
TEST(ReportArea, Model17EnableMaskAndReadBack) {
    START(w, 17, QStringLiteral("A,A,V,V"));
    w.box("CheckBoxEnableE1")->click();
    w.box("CheckBoxEnableE2")->click();
    w.box("CheckBoxEnableV4")->click();
    ASSERT_TRUE(w.waitWrites(3));
    // E1 sets bit 0 (0x0001), E2 adds bit 1 (0x0003 together), and V4 adds bit 11 (0x0800), giving
    // 0x0803.
    EXPECT_EQ(w.writes[0], Hex("01 10 05 03 00 01 02 00 01"));
    EXPECT_EQ(w.writes[1], Hex("01 10 05 03 00 01 02 00 03"));
    EXPECT_EQ(w.lastWrite(), Hex("01 10 05 03 00 01 02 08 03"));
    w.box("CheckBoxEnableDo")->click();
    ASSERT_TRUE(w.waitWrites(4));
    // On model 17 the DO enable is register 1280 (0x0500), written as 0xFFFF.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 05 00 00 01 02 FF FF"));

    // Current channel 2, range report outside 4 to 20 mA.
    w.radio("rbAI2RangeReport")->click();
    ASSERT_TRUE(w.waitWrites(5));
    // On this model, channel 2's report type is register 1313 (0x0521), with 2 for range.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 05 21 00 01 02 00 02"));
    // The limits are typed without Enter; clicking the out-of-range radio then sends the mode
    // together with both limits.
    CfgWin::type(w.edit("cxtxtdtLowestAI2"), QStringLiteral("4"), false);
    CfgWin::type(w.edit("cxtxtdtHighestAI2"), QStringLiteral("20"), false);
    w.radio("rbOutRangeAI2")->click();
    ASSERT_TRUE(w.waitWrites(6));
    // Three registers from 1547 (0x060B): mode 2 for out of range, then 4 and 20 mA in
    // thousandths, 4000 and 20000.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 06 0B 00 03 06 00 02 0F A0 4E 20"));
    // Voltage channel 4 change value.
    w.radio("rbAI4ChangeReportV")->click();
    ASSERT_TRUE(w.waitWrites(7));
    CfgWin::type(w.edit("cxtxtdtAI4ChangeValueV"), QStringLiteral("0.5"), true);
    ASSERT_TRUE(w.waitWrites(8));
    // Voltage is also stored in thousandths, so 0.5 V becomes 500 (0x01F4) in register 1731.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 06 C3 00 01 02 01 F4"));
    EXPECT_EQ(w.holding(1283), 0x0803);
    EXPECT_EQ(w.holding(1547), 2);
    EXPECT_EQ(w.holding(1548), 4000);
    EXPECT_EQ(w.holding(1549), 20000);
    EXPECT_EQ(w.holding(1731), 500);

    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    auto* a = fresh.get();
    for (const char* n : {"CheckBoxEnableE1", "CheckBoxEnableE2", "CheckBoxEnableV4", "CheckBoxEnableDo"})
        EXPECT_TRUE(w.find<QCheckBox>(n, a)->isChecked()) << n;
    for (const char* n : {"CheckBoxEnableV3", "CheckBoxEnableDI"})
        EXPECT_FALSE(w.find<QCheckBox>(n, a)->isChecked()) << n;
    EXPECT_TRUE(w.find<QRadioButton>("rbOutRangeAI2", a)->isChecked());
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtLowestAI2", a)->text(), QStringLiteral("4"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtHighestAI2", a)->text(), QStringLiteral("20"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtAI4ChangeValueV", a)->text(), QStringLiteral("0.5"));
    EXPECT_TRUE(w.find<QLineEdit>("cxtxtdtLowestAI2", a)->isEnabled());
    EXPECT_FALSE(w.find<QLineEdit>("cxtxtdtAI2ChangeValue", a)->isEnabled());
    EXPECT_TRUE(w.find<QLineEdit>("cxtxtdtAI4ChangeValueV", a)->isEnabled());
    // Channel 3's box is clear: all of its controls are off.
    EXPECT_FALSE(w.find<QRadioButton>("rbAI3ChangeReportV", a)->isEnabled());
    EXPECT_FALSE(w.find<QLineEdit>("cxtxtdtLowestAI3V", a)->isEnabled());

    // A mask read back as 0x0102 ticks V1 and E2 only.
    w.area->reportArea()->ShowReportDeltaAI(1283, Hex("01 02"));
    EXPECT_TRUE(w.box("CheckBoxEnableV1")->isChecked());
    EXPECT_TRUE(w.box("CheckBoxEnableE2")->isChecked());
    for (const char* n : {"CheckBoxEnableE1", "CheckBoxEnableE3", "CheckBoxEnableE4", "CheckBoxEnableV2",
                          "CheckBoxEnableV3", "CheckBoxEnableV4"})
        EXPECT_FALSE(w.box(n)->isChecked()) << n;
}

// Model 19 with four voltage sensors: V1's enable sets bit 8 of the mask at 1283, and its range
// limits are capped at 10 V.
TEST(ReportArea, Model19VoltageRangeAndLimit) {
    START(w, 19, QStringLiteral("V,V,V,V"));
    w.box("CheckBoxEnableV1")->click();
    ASSERT_TRUE(w.waitWrites(1));
    EXPECT_EQ(w.lastWrite(), Hex("01 10 05 03 00 01 02 01 00"));
    w.radio("rbAI1RangeReportV")->click();
    ASSERT_TRUE(w.waitWrites(2));
    QLineEdit* hi = w.edit("cxtxtdtHighestAI1V");
    CfgWin::type(hi, QStringLiteral("12"), false);
    EXPECT_EQ(hi->text(), QString()) << "12 V is emptied";
    EXPECT_TRUE(w.idle());
    w.radio("rbInRangeAI1V")->click();  // both edits empty: 0 and 0
    ASSERT_TRUE(w.waitWrites(3));
    // On this model, channel 1's range block starts at 1520 (0x05F0).
    EXPECT_EQ(w.lastWrite(), Hex("01 10 05 F0 00 03 06 00 01 00 00 00 00"));
    CfgWin::type(w.edit("cxtxtdtLowestAI1V"), QStringLiteral("1.25"), false);
    CfgWin::type(hi, QStringLiteral("9"), true);
    ASSERT_TRUE(w.waitWrites(4));
    // 1.25 V gives 1250 (0x04E2) and 9 V gives 9000 (0x2328); Enter in the high edit sends both
    // limits.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 05 F0 00 03 06 00 01 04 E2 23 28"));
    EXPECT_EQ(w.holding(1520), 1);
    EXPECT_EQ(w.holding(1521), 1250);
    EXPECT_EQ(w.holding(1522), 9000);

    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    auto* a = fresh.get();
    EXPECT_TRUE(w.find<QCheckBox>("CheckBoxEnableV1", a)->isChecked());
    EXPECT_TRUE(w.find<QRadioButton>("rbAI1RangeReportV", a)->isChecked());
    EXPECT_TRUE(w.find<QRadioButton>("rbInRangeAI1V", a)->isChecked());
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtLowestAI1V", a)->text(), QStringLiteral("1.25"));
    EXPECT_EQ(w.find<QLineEdit>("cxtxtdtHighestAI1V", a)->text(), QStringLiteral("9"));
    EXPECT_TRUE(w.find<QLineEdit>("cxtxtdtHighestAI1V", a)->isEnabled());
    EXPECT_FALSE(w.find<QLineEdit>("cxtxtdtAI1ChangeValueV", a)->isEnabled());
}

// Over TCP, the link is closed after the first read, and a later tick still reaches the module and
// its registers.
TEST(ReportArea, WritesWaitForTheNetworkConnection) {
    CfgWin w;
    if (!w.start(13, QStringLiteral("V,V,-,-"), Link::Tcp))
        GTEST_SKIP() << "simulator did not start: " << w.e.error.toStdString();
    // The module's address comes with the first read; the write connects to it.
    ASSERT_TRUE(w.e.readAll());
    // Closes the connection directly, then waits up to 3000 ms for the session to report it
    // inactive before clicking.
    w.e.session->link()->tcpLink()->close();
    ASSERT_TRUE(CfgWin::waitUntil([&] { return !w.e.session->link()->tcpActive(); }, 3000));
    w.box("CheckBoxEnableV1")->click();
    ASSERT_TRUE(w.waitWrites(1));
    // A voltage page writes 0xFF00 to register 238, where a current page writes 0x00FF.
    EXPECT_EQ(w.lastWrite(), Hex("01 10 00 EE 00 01 02 FF 00"));
    EXPECT_EQ(w.holding(238), 0xFF00);
}

// A session set up with a model and device id but no open link: the tick stays on the box and
// nothing is queued.
TEST(ReportArea, NoLinkWritesNothingAndKeepsTheControls) {
    TDeviceSession session;
    session.setupModel(13, TSensorFlags::FromLetters(QStringLiteral("A,A,-,-")));
    session.link()->setCurDevId(1);
    TParamConfigArea area(&session, 13, TSensorFlags::FromLetters(QStringLiteral("A,A,-,-")));
    auto* box = area.findChild<QCheckBox*>(QStringLiteral("CheckBoxEnableE1"));
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(session.queueSize(), 0);
}

// Model 11: the DO and DI enables each write one register. A page without a link then shows how
// the range modes read back map onto the temperature radios.
TEST(ReportArea, Model11EnablesAndReadBackOfTheTemperatureRule) {
    START(w, 11, QString());
    // The DO enable has no block of its own in the register map.
    w.box("CheckBoxEnableDo")->click();
    w.box("CheckBoxEnableDI")->click();
    ASSERT_TRUE(w.waitWrites(2));
    // The DO click writes 0xFFFF to 235 (0x00EB), and the DI click writes 0xFFFF to 236 (0x00EC).
    EXPECT_EQ(w.writes[0], Hex("01 10 00 EB 00 01 02 FF FF"));
    EXPECT_EQ(w.writes[1], Hex("01 10 00 EC 00 01 02 FF FF"));
    EXPECT_EQ(w.holding(235), 0xFFFF);
    EXPECT_EQ(w.holding(236), 0xFFFF);
    auto fresh = w.newArea();
    ASSERT_TRUE(w.e.readAll());
    EXPECT_TRUE(w.find<QCheckBox>("CheckBoxEnableDI", fresh.get())->isChecked());

    // The temperature rule read back outside 0 to 200 (a BETA page, no link).
    TDeviceSession session;
    TReportArea area(&session, 13, TSensorFlags::FromLetters(QStringLiteral("V,V,-,-")));
    // 0xFFFF at 237 ticks the temperature enable before the range block is shown.
    area.ShowReport(237, Hex("FF FF"));
    // Mode 2 is out of range. The limits decode as raw / 100 - 100, so 10000 (0x2710) gives 0 and
    // 30000 (0x7530) gives 200.
    area.ShowReport(239, Hex("00 02 27 10 75 30"));
    EXPECT_TRUE(area.findChild<QRadioButton*>(QStringLiteral("rbOutRange"))->isChecked());
    EXPECT_EQ(area.findChild<QLineEdit*>(QStringLiteral("cxtxtdtLowestTemp"))->text(), QStringLiteral("0"));
    EXPECT_EQ(area.findChild<QLineEdit*>(QStringLiteral("cxtxtdtHighestTemp"))->text(),
              QStringLiteral("200"));
    // No type chosen yet: the box decides the radios, the type rule the rest.
    EXPECT_TRUE(area.findChild<QRadioButton*>(QStringLiteral("rbRangeReport"))->isEnabled());
    EXPECT_TRUE(area.findChild<QLineEdit*>(QStringLiteral("cxtxtdtLowestTemp"))->isEnabled());
    // Mode 3 ticks the hidden timed radio: both shown ones clear.
    area.ShowReport(239, Hex("00 03 27 10 75 30"));
    EXPECT_FALSE(area.findChild<QRadioButton*>(QStringLiteral("rbOutRange"))->isChecked());
    EXPECT_FALSE(area.findChild<QRadioButton*>(QStringLiteral("rbInRange"))->isChecked());
    // Mode 0 ticks none of the three radios and clears the timed one as well.
    area.ShowReport(239, Hex("00 00 27 10 75 30"));
    EXPECT_FALSE(area.findChild<QRadioButton*>(QStringLiteral("rbTimedReport"))->isChecked());
}
