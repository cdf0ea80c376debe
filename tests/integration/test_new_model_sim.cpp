// Adding a model takes its profile, the simulator's register profile of it and
// a test. Here a fictitious eleventh model, ZETA-TEST with code 21, is a copy of
// BETAT-NET registered at run time; the simulator serves it with the register
// profile of the model it copies, and the engine reads it end to end.
#include <gtest/gtest.h>

#include "EngineSim.h"
#include "config/Logic.h"
#include "config/Maintenance.h"
#include "config/Report.h"
#include "device/ModelProfile.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Code given to the registered copy; the tests ask for the model by this code, and TearDown
// removes it by the same code.
constexpr int kZeta = 21;

// Each test registers a fresh copy in SetUp and removes it in TearDown, so no test depends on a
// model that another test left registered.
class EleventhModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy starts as the whole profile of ptBetaNet, so every capability not overwritten
        // below is that model's; only the code and the two names change.
        TModelProfile zeta = *ModelProfileFor(ptBetaNet);
        zeta.ProductType = kZeta;
        zeta.Name = "ZETA-TEST";
        zeta.ListName = "ZETA-TEST";
        // A refused registration aborts the test here, so the body never runs against an unknown
        // code.
        ASSERT_TRUE(RegisterModelProfile(zeta));
    }
    void TearDown() override { UnregisterModelProfile(kZeta); }
};

}  // namespace

TEST_F(EleventhModel, EverythingThatAsksAModelKnowsIt) {
    // The text lookup is given lower case while the registered name is upper case, so the match
    // must ignore case.
    EXPECT_EQ(ModelCodeFromText(QStringLiteral("zeta-test")), kZeta);
    EXPECT_EQ(ProductName(kZeta), QStringLiteral("ZETA-TEST"));
    EXPECT_EQ(ChannelCount(kZeta), 4);
    EXPECT_TRUE(HasLogic(kZeta));
    EXPECT_TRUE(HasReportTemperature(kZeta));
    EXPECT_TRUE(ReportSharedEnable(kZeta));
    EXPECT_TRUE(MaintenanceShown(TMaintCmd::SyncClock, kZeta));
    EXPECT_FALSE(MaintenanceShown(TMaintCmd::FactoryReset, kZeta));
    // These checks compare against ptBetaNet itself rather than fixed values, so they hold
    // whatever that model's condition items, panels and encoded request are.
    EXPECT_EQ(LogicConditionItems(kZeta), LogicConditionItems(ptBetaNet));
    EXPECT_EQ(IoLayoutFor(kZeta, TSensorFlags()).ShownPanels,
              IoLayoutFor(ptBetaNet, TSensorFlags()).ShownPanels);
    EXPECT_EQ(encodeReportEnable(kZeta, 1, TReportSwitch::Temperature, true).Request,
              encodeReportEnable(ptBetaNet, 1, TReportSwitch::Temperature, true).Request);
}

TEST_F(EleventhModel, ReadAllAgainstTheSimulator) {
    for (Link link : {Link::Pty, Link::Tcp}) {
        SCOPED_TRACE(LinkName(link));
        EngineSim e;
        // The simulator runs as ptBetaNet while the engine is started with code 21, so the copy
        // must read a module that answers with the register profile of the model it copies.
        e.simModel = ptBetaNet;
        ASSERT_TRUE(e.start(kZeta, QStringLiteral("V,V,-,-"), link,
                            {QStringLiteral("--name"), QStringLiteral("ZETA-TEST")}))
            << e.error.toStdString();
        EXPECT_EQ(e.session->productType(), kZeta);
        ASSERT_TRUE(e.readAll());
        EXPECT_EQ(e.warnings(), QStringList());
        EXPECT_EQ(e.session->queueSize(), 0);

        // Every row of its profile, each with what the module holds.
        const auto family = BuildRegisterMap(ptBetaNet, TSensorFlags::FromLetters(QStringLiteral("V,V,-,-")));
        // The expected rows are built from ptBetaNet with the same sensor letters, so the copy's
        // grid must list exactly those rows in the same order.
        QStringList expectedRows;
        for (const TGridRowDef* r : family->rows()) expectedRows << r->name();
        QStringList rows;
        for (const TGridRowDef* r : e.session->gridRows()) {
            rows << r->name();
            EXPECT_TRUE(e.rowsSeen.contains(r->name())) << r->Name;
        }
        EXPECT_EQ(rows, expectedRows);
        EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("device-name"), 0),
                  QStringLiteral("ZETA-TEST"));
        EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("wan-ip"), 0),
                  QStringLiteral("192.168.1.20"));
        EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("tcp-client-port"), 0), QStringLiteral("8080"));
        EXPECT_EQ(e.session->state()->rowValues(QStringLiteral("rs485")),
                  (QStringList{"9600", "NONE", "8", "1"}));
        EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("voltage2-calibration"), 0),
                  QStringLiteral("1000"));

        // Header, inputs, meters.
        EXPECT_EQ(e.session->state()->header(THeaderField::DeviceName), QStringLiteral("设备名称:ZETA-TEST"));
        EXPECT_EQ(e.session->state()->header(THeaderField::DateTime), QStringLiteral("2019-12-04 09:56:45 3"));
        // Bit k-1 of 0xA5 gives DI-k: k=1 takes bit 0, which is set, so DI-1 is lit; k=2 takes bit
        // 1, which is clear, so DI-2 is dark.
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(e.session->state()->lamp(k), bool((0xA5 >> (k - 1)) & 1)) << "DI-" << k;
        for (int k = 1; k <= 4; ++k) EXPECT_FALSE(e.session->state()->switchOn(k)) << "DO-" << k;
        EXPECT_EQ(e.session->state()->meter(TIoKey::voltage(1)).Text, QStringLiteral("2.500"));
        EXPECT_EQ(e.session->state()->meter(TIoKey::voltage(2)).Text, QStringLiteral("5.000"));
        EXPECT_EQ(e.session->state()->meter(TIoKey::temperature(1)).Text, QStringLiteral("25.50"));
    }
}
