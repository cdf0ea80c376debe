/*
 * Tests BuildRegisterMap, SharedRegisterMap and IoLayoutFor for each model code and set of
 * transducer letters. They check which blocks and grid rows a map holds, with their function
 * codes, lengths and start addresses. They also check the order of the dictionary keys and of the
 * rows, the 253 device-id probes, the IO bit tables, the empty map for unknown codes and the map
 * cache. Two helpers reduce a map to a set of row names or to the keys of one data type, so most
 * checks ignore order; tests about order compare keys() lists.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "device/IoLayout.h"
#include "device/RegisterMap.h"

using namespace kvtio;

namespace {

// Row names of the map, as a set, so order and duplicates are dropped.
QSet<QString> rowNames(const TRegisterMap& m) {
    QSet<QString> s;
    for (const auto* r : m.rows()) s.insert(r->name());
    return s;
}

// Dictionary keys whose block has the given DataType.
QSet<uint16_t> keysOfKind(const TRegisterMap& m, TDtaType kind) {
    QSet<uint16_t> s;
    for (const auto& [key, b] : m.FDataDictionary)
        if (b->DataType == kind) s.insert(key);
    return s;
}

}  // namespace

// Models 15 and 16 have no TPanelDI and no Tlogic blocks. They have one TPanelDO block at address
// 0, read with function 1 for all 16 coils at once and written with function 5.
TEST(RegisterMap, GammaModelsHaveNoDiNoLogicAndSixteenCoilsInOneRequest) {
    for (int model : {15, 16}) {
        SCOPED_TRACE(model);
        auto m = BuildRegisterMap(model, TSensorFlags::FromLetters(QString()));
        EXPECT_TRUE(keysOfKind(*m, TDtaType::TPanelDI).isEmpty());
        EXPECT_TRUE(keysOfKind(*m, TDtaType::Tlogic).isEmpty());
        ASSERT_EQ(keysOfKind(*m, TDtaType::TPanelDO), QSet<uint16_t>{0});
        const TDataBind* d = m->doTemplate();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->FunCodeR, 1);
        EXPECT_EQ(d->FunCodeW, 5);
        EXPECT_EQ(d->Len, 16);
    }
}

// Each case lists the calibration rows that must appear, the ones that must not, and the exact set
// of TPanelAI keys. An "A" on channel n brings the current n calibration row and a "V" brings
// voltage n. For example, model 18 with "V,-,-,A" reads only 88 and 99. Model 20 takes a single
// letter, and with "A" it also has the temperature calibration row. Model 11 with no letters has
// neither the voltage 1 nor the temperature calibration row.
TEST(RegisterMap, AnalogBlocksAndCalibrationRowsFollowTheTransducers) {
    struct Case {
        int model;
        const char* sensors;
        QSet<QString> rowsIn, rowsOut;
        QSet<uint16_t> ai;
    };
    const Case cases[] = {
        {13,
         "A,A",
         {QStringLiteral("current1-calibration"), QStringLiteral("current2-calibration")},
         {QStringLiteral("voltage1-calibration"), QStringLiteral("voltage2-calibration")},
         {80, 96}},
        {13,
         "V,V",
         {QStringLiteral("voltage1-calibration"), QStringLiteral("voltage2-calibration")},
         {QStringLiteral("current1-calibration"), QStringLiteral("current2-calibration")},
         {80, 88}},
        {17,
         "A,V,A,V",
         {QStringLiteral("current1-calibration"), QStringLiteral("voltage2-calibration"), QStringLiteral("current3-calibration"), QStringLiteral("voltage4-calibration")},
         {QStringLiteral("voltage1-calibration"), QStringLiteral("current2-calibration"), QStringLiteral("voltage3-calibration"), QStringLiteral("current4-calibration")},
         {96, 89, 98, 91}},
        {18,
         "V,-,-,A",
         {QStringLiteral("voltage1-calibration"), QStringLiteral("current4-calibration")},
         {QStringLiteral("current1-calibration"), QStringLiteral("voltage2-calibration")},
         {88, 99}},
        {20,
         "A",
         {QStringLiteral("current1-calibration"), QStringLiteral("temperature-calibration")},
         {QStringLiteral("voltage1-calibration")},
         {25069, 25077}},
        {20, "V", {QStringLiteral("voltage1-calibration")}, {QStringLiteral("current1-calibration")}, {25069, 25073}},
        {11, "", {}, {QStringLiteral("voltage1-calibration"), QStringLiteral("temperature-calibration")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.model).arg(QLatin1String(c.sensors)).toStdString());
        auto m = BuildRegisterMap(c.model, TSensorFlags::FromLetters(QLatin1String(c.sensors)));
        const auto names = rowNames(*m);
        for (const auto& r : c.rowsIn) EXPECT_TRUE(names.contains(r)) << r.toStdString();
        for (const auto& r : c.rowsOut) EXPECT_FALSE(names.contains(r)) << r.toStdString();
        EXPECT_EQ(keysOfKind(*m, TDtaType::TPanelAI), c.ai);
    }
}

// Model 20 reads 30000 to 30002 with function 4 and never writes them (FunCodeW 0); the TMACRead
// block at 30002 spans three registers.
TEST(RegisterMap, EpsilonReadsVersionsAndMacWithFunctionFourAndCommandsAt25068) {
    auto m = BuildRegisterMap(20, TSensorFlags::FromLetters(QStringLiteral("V")));
    for (uint16_t a : {30000, 30001, 30002}) {
        const TDataBind* b = m->FDataDictionary.value(a);
        ASSERT_NE(b, nullptr) << a;
        EXPECT_EQ(b->FunCodeR, 4);
        EXPECT_EQ(b->FunCodeW, 0);
    }
    EXPECT_EQ(m->FDataDictionary.value(30002)->DataType, TDtaType::TMACRead);
    EXPECT_EQ(m->FDataDictionary.value(30002)->Len, 3);
    const TDataBind* cmd = m->commandTemplate();
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->StartAddr, 25068);
    EXPECT_EQ(cmd->FunCodeW, 6);
    // On this model the coils start at 1280 and the TPanelDI block is at 1024, not at the low
    // addresses the other models use.
    EXPECT_EQ(m->doTemplate()->StartAddr, 1280);
    EXPECT_EQ(m->FDataDictionary.value(1024)->DataType, TDtaType::TPanelDI);
    // The blocks without a row come first on this model, then the IO blocks.
    EXPECT_EQ(m->FDataDictionary.keys().mid(0, 5), (QList<uint16_t>{25052, 30000, 30001, 30002, 25068}));
    // 179 and 106, which are blocks on model 11, do not exist here.
    EXPECT_FALSE(m->FDataDictionary.contains(179));
    EXPECT_FALSE(m->FDataDictionary.contains(106));
    EXPECT_EQ(m->rowTemplate(QStringLiteral("device-name"))->StartAddr, 25052);
    // The serial settings sit under the row rs485-from-9600. rowTemplate gives null for rs485,
    // which this model lacks.
    EXPECT_EQ(m->rowTemplate(QStringLiteral("rs485-from-9600"))->StartAddr, 20035);
    EXPECT_EQ(m->rowTemplate(QStringLiteral("rs485")), nullptr);
}

// Both model 11 and model 20 build exactly 253 probes, keyed and ordered by id from 1 to 253. Each
// is a 16-register read with function 3 of the model's name block, 25052 on model 20 and 4232 on
// model 11, and is never written. Ids 0 and 254 have no probe.
TEST(RegisterMap, DeviceNameProbesCoverIdsOneTo253Only) {
    for (int model : {11, 20}) {
        auto m = BuildRegisterMap(model, TSensorFlags());
        ASSERT_EQ(m->FSearchQueue.size(), 253);
        int expected = 1;
        for (const auto& [id, p] : m->FSearchQueue) {
            EXPECT_EQ(id, expected++);
            EXPECT_EQ(p->DevId, id);
            EXPECT_EQ(p->FunCodeR, 3);
            EXPECT_EQ(p->FunCodeW, 0);
            EXPECT_EQ(p->StartAddr, model == 20 ? 25052 : 4232);
            EXPECT_EQ(p->Len, 16);
            EXPECT_EQ(p->DataType, TDtaType::Tdata);
        }
        EXPECT_FALSE(m->FSearchQueue.contains(0));
        EXPECT_FALSE(m->FSearchQueue.contains(254));
    }
}

// Each case names rows that must and must not appear for a model. Every bind in FBindQueue reads
// with function 3 and writes with function 16, whatever its row.
TEST(RegisterMap, RowsPerModel) {
    struct Case {
        int model;
        QStringList in, out;
    };
    const Case cases[] = {
        {11,
         {QStringLiteral("register-packet"), QStringLiteral("ap-ssid"), QStringLiteral("listen-port"), QStringLiteral("lan-ip"), QStringLiteral("work-mode")},
         {QStringLiteral("register-packet-imei"), QStringLiteral("apn"), QStringLiteral("lora-speed"), QStringLiteral("rs485-from-9600")}},
        {12,
         {QStringLiteral("register-packet-imei"), QStringLiteral("apn"), QStringLiteral("tcp-client-host")},
         {QStringLiteral("register-packet"), QStringLiteral("wifi-mode")}},
        {17, {QStringLiteral("apn-password"), QStringLiteral("register-send"), QStringLiteral("work-mode")}, {QStringLiteral("listen-port"), QStringLiteral("lora-speed")}},
        {18,
         {QStringLiteral("lora-mode"), QStringLiteral("lora-fec"), QStringLiteral("lora-point-address"),
          QStringLiteral("lora-power")},
         {QStringLiteral("lora-nid"), QStringLiteral("work-mode"), QStringLiteral("tcp-client-host"), QStringLiteral("register-send")}},
        {19,
         {QStringLiteral("lora-nid"), QStringLiteral("lora-aid"), QStringLiteral("lora-speed"), QStringLiteral("lora-channel")},
         {QStringLiteral("lora-mode"), QStringLiteral("lora-address"), QStringLiteral("lora-fec"),
          QStringLiteral("lora-point-channel")}},
        {20,
         {QStringLiteral("firmware-upgrade-enable"), QStringLiteral("socket-a-host"), QStringLiteral("web-port"), QStringLiteral("wan-ip-mode"), QStringLiteral("dns1")},
         {QStringLiteral("rs485-mode"), QStringLiteral("lan-ip"), QStringLiteral("work-mode"), QStringLiteral("current2-calibration")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto m = BuildRegisterMap(c.model, TSensorFlags());
        const auto names = rowNames(*m);
        for (const auto& r : c.in) EXPECT_TRUE(names.contains(r)) << r.toStdString();
        for (const auto& r : c.out) EXPECT_FALSE(names.contains(r)) << r.toStdString();
        for (const auto& b : m->FBindQueue) {
            EXPECT_EQ(b->FunCodeR, 3);
            EXPECT_EQ(b->FunCodeW, 16);
        }
    }
}

// Rows follow the grid's order: device-name first, then rs485, and work-mode last. They carry one
// caption per editor, so rs485 has four.
TEST(RegisterMap, GridRowsKeepTheGridOrderAndCaptions) {
    auto m = BuildRegisterMap(13, TSensorFlags::FromLetters(QStringLiteral("V,V")));
    const auto rows = m->rows();
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0]->name(), QStringLiteral("device-name"));
    EXPECT_EQ(rows[1]->name(), QStringLiteral("rs485"));
    EXPECT_EQ(rows.last()->name(), QStringLiteral("work-mode"));
    EXPECT_EQ(rows[0]->captions(), QStringList{QStringLiteral("设备名称")});
    EXPECT_EQ(rows[1]->captions(), (QStringList{QStringLiteral("RS485波特率"), QStringLiteral("校验位"),
                                                QStringLiteral("数据位"), QStringLiteral("停止位")}));
    // FindGridRow searches the grid itself, not the map.
    const auto* cal = FindGridRow(QStringLiteral("temperature-calibration"));
    EXPECT_EQ(cal->captions(), (QStringList{QStringLiteral("温度自校准  斜率"), QStringLiteral("偏移")}));
    EXPECT_EQ(m->rowTemplate(QStringLiteral("device-name"))->StartAddr, 4232);
    EXPECT_EQ(m->rowTemplate(QStringLiteral("device-name"))->Len, 16);
    EXPECT_EQ(m->rowTemplate(QStringLiteral("listen-port"))->DataType, TDtaType::TTCPPort);
}

// Model 11's keys in build order: the name block 4232, 180 and 181, 106, 179, the eight logic
// blocks, 32, the coil block 0, then 236 and 235. Of these, 106 is refreshed and 179 is written
// with function 6.
TEST(RegisterMap, NonGridBlocksOfTheFourAndEightChannelModels) {
    auto m = BuildRegisterMap(11, TSensorFlags());
    EXPECT_EQ(m->FDataDictionary.keys(), (QList<uint16_t>{4232, 180, 181, 106, 179, 142, 146, 150, 154, 158,
                                                          162, 166, 170, 32, 0, 236, 235}));
    EXPECT_TRUE(m->FDataDictionary.value(106)->IsRefresh);
    EXPECT_EQ(m->FDataDictionary.value(179)->FunCodeW, 6);
    EXPECT_EQ(m->FDataDictionary.value(32)->Len, 8);
    // Model 13 has sixteen TReport keys. Range blocks such as 242 span three registers, and report
    // blocks are not refreshed.
    auto b = BuildRegisterMap(13, TSensorFlags::FromLetters(QStringLiteral("V,V")));
    EXPECT_EQ(keysOfKind(*b, TDtaType::TReport), (QSet<uint16_t>{236, 237, 248, 239, 251, 254, 238, 249, 242,
                                                                 252, 255, 250, 245, 253, 256, 235}));
    EXPECT_EQ(b->FDataDictionary.value(242)->Len, 3);
    EXPECT_FALSE(b->FDataDictionary.value(236)->IsRefresh);
    auto d17 = BuildRegisterMap(17, TSensorFlags());
    auto d18 = BuildRegisterMap(18, TSensorFlags());
    // Model 17 has 31 TReportDeltaAI blocks and model 18 has none; 1595 is a three-register block.
    EXPECT_EQ(keysOfKind(*d17, TDtaType::TReportDeltaAI).size(), 3 + 4 + 8 + 16);
    EXPECT_TRUE(keysOfKind(*d18, TDtaType::TReportDeltaAI).isEmpty());
    EXPECT_EQ(d17->FDataDictionary.value(1595)->Len, 3);
}

// Model 15's switch bits restart every eight channels: channel 9 uses bit (9-1)%8 = 0. Lamp k uses
// bit k-1.
TEST(RegisterMap, IoBitsAndUnknownModels) {
    auto m = BuildRegisterMap(15, TSensorFlags());
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(m->IoBits.SwitchBit[k - 1], (k - 1) % 8);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(m->IoBits.LampBit[k - 1], k - 1);
    // For these unknown codes, BuildRegisterMap still returns a map, but it has ProductType 0, no
    // binds, no keys and no coil template.
    for (int bad : {0, 2, 10, 21}) {
        auto e = BuildRegisterMap(bad, TSensorFlags());
        EXPECT_EQ(e->ProductType, 0);
        EXPECT_TRUE(e->FBindQueue.empty());
        EXPECT_TRUE(e->FDataDictionary.isEmpty());
        EXPECT_EQ(e->doTemplate(), nullptr);
    }
}

// Sessions share one map per model and transducer set; it is the map
// BuildRegisterMap gives.
TEST(RegisterMap, SharedMapsAreBuiltOncePerModelAndTransducers) {
    // The cache is keyed by model and transducer flags. The same pair returns the same pointer; a
    // different letter set or model gives another map. The cached map has the same rows, keys and
    // probe count as a freshly built one, and keeps its flags. An unknown code such as 99 still
    // gives a map, with ProductType 0.
    const TSensorFlags vv = TSensorFlags::FromLetters(QStringLiteral("V,V"));
    const TSensorFlags aa = TSensorFlags::FromLetters(QStringLiteral("A,A"));
    const auto first = SharedRegisterMap(13, vv);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SharedRegisterMap(13, vv), first);
    EXPECT_NE(SharedRegisterMap(13, aa), first);
    EXPECT_NE(SharedRegisterMap(14, vv), first);
    const auto built = BuildRegisterMap(13, vv);
    EXPECT_EQ(first->rows(), built->rows());
    EXPECT_EQ(first->FDataDictionary.keys(), built->FDataDictionary.keys());
    EXPECT_EQ(first->FSearchQueue.size(), built->FSearchQueue.size());
    EXPECT_EQ(first->Sensors, vv);
    EXPECT_EQ(SharedRegisterMap(13, aa)->Sensors, aa);
    EXPECT_EQ(SharedRegisterMap(99, vv)->ProductType, 0);
}

// Model 13 has four channels, so outputs and lamps 5..8 are disabled. With "A,A", current 1 is
// live and voltage 1 disabled. Only temperature 1 is live, and the thermometer panel shows.
TEST(IoLayout, PanelsAndDisabledLooksPerModel) {
    const auto four = IoLayoutFor(13, TSensorFlags::FromLetters(QStringLiteral("A,A")));
    EXPECT_EQ(four.Channels, 4);
    for (int k = 5; k <= 8; ++k) {
        EXPECT_TRUE(four.disabled(TIoKey::output(k)));
        EXPECT_TRUE(four.disabled(TIoKey::lamp(k)));
    }
    EXPECT_FALSE(four.disabled(TIoKey::output(4)));
    EXPECT_TRUE(four.disabled(TIoKey::voltage(1)));
    EXPECT_FALSE(four.disabled(TIoKey::current(1)));
    EXPECT_TRUE(four.disabled(TIoKey::temperature(2)));
    EXPECT_FALSE(four.disabled(TIoKey::temperature(1)));
    EXPECT_TRUE(four.panelShown(TIoPanel::Thermometers));

    // Model 16 shows the upper switch panel but neither the thermometers nor the lower analog
    // panel.
    const auto gamma = IoLayoutFor(16, TSensorFlags());
    EXPECT_TRUE(gamma.panelShown(TIoPanel::SwitchesHigh));
    EXPECT_FALSE(gamma.panelShown(TIoPanel::Thermometers));
    EXPECT_FALSE(gamma.panelShown(TIoPanel::AnalogLow));

    // Model 19 with "A,V,A,V" shows the upper analog panel. Channel 3 is a current, so voltage 3
    // is disabled.
    const auto delta = IoLayoutFor(19, TSensorFlags::FromLetters(QStringLiteral("A,V,A,V")));
    EXPECT_TRUE(delta.panelShown(TIoPanel::AnalogHigh));
    EXPECT_FALSE(delta.panelShown(TIoPanel::Thermometers));
    EXPECT_FALSE(delta.disabled(TIoKey::current(3)));
    EXPECT_TRUE(delta.disabled(TIoKey::voltage(3)));

    // Model 12 disables every voltage, current and temperature key checked here.
    const auto alpha = IoLayoutFor(12, TSensorFlags());
    for (const TIoKey e : {TIoKey::voltage(1), TIoKey::voltage(2), TIoKey::current(1), TIoKey::current(2),
                           TIoKey::temperature(1)})
        EXPECT_TRUE(alpha.disabled(e)) << int(e.Kind) << e.Channel;
    // PanelOf places output 12 on the upper switch panel and current 3 on the upper analog panel.
    EXPECT_EQ(PanelOf(TIoKey::output(12)), TIoPanel::SwitchesHigh);
    EXPECT_EQ(PanelOf(TIoKey::current(3)), TIoPanel::AnalogHigh);
}
