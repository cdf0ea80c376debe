/*
 * Checks each model profile against the register map built from it. Analog block bytes must decode
 * to keyed readings. Report, logic, command, coil and name addresses must be real blocks of the
 * map. Unknown codes must give null or empty answers. Codes, names, list names and aliases must
 * resolve both ways. The last test registers a profile at run time and removes it again, so the
 * registry ends as it began.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "device/ModelProfile.h"
#include "device/RegisterMap.h"

using namespace kvtio;

namespace {

// Removes the blanks, then decodes the hex. For example, "3106 2710" becomes the four bytes 31 06
// 27 10.
QByteArray H(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Every entry of both flag arrays is set, so maps built with kAll include every block that depends
// on the transducers. The flags are built once by a lambda that is called on the spot.
const TSensorFlags kAll = [] {
    TSensorFlags s;
    s.Eletric.fill(true);
    s.Voltage.fill(true);
    return s;
}();

}  // namespace

// Registers are read big-endian. For model 13 at address 80, the bytes "3106 2710" give
// temperature 1 = 0x3106 = 12550 and temperature 2 = 0x2710 = 10000. Registers beyond the block's
// readings are ignored, so model 14 at 96 takes four registers but yields two currents. The
// one-register blocks of models 17 and 19 give a single reading for a channel above 1. An address
// with no analog block, or a single byte where a register is needed, gives an empty list.
TEST(ModelProfile, AnalogBlocksCarryTheirReadings) {
    using R = QList<QPair<TIoKey, uint16_t>>;
    struct Case {
        int model;
        uint16_t addr;
        const char* value;
        R expected;
    };
    const Case cases[] = {
        {13, 80, "3106 2710", {{TIoKey::temperature(1), 12550}, {TIoKey::temperature(2), 10000}}},
        {13, 88, "09C4 0000", {{TIoKey::voltage(1), 2500}, {TIoKey::voltage(2), 0}}},
        {14, 96, "0FA0 1F40 0000 0000", {{TIoKey::current(1), 4000}, {TIoKey::current(2), 8000}}},
        // EPSILON's blocks hold one register: only the first reading.
        {20, 25069, "3106", {{TIoKey::temperature(1), 12550}}},
        {20, 25073, "09C4", {{TIoKey::voltage(1), 2500}}},
        {20, 25077, "0FA0", {{TIoKey::current(1), 4000}}},
        {17, 90, "09C4", {{TIoKey::voltage(3), 2500}}},
        {19, 99, "0FA0", {{TIoKey::current(4), 4000}}},
        // No analog block there, or too few bytes.
        {17, 80, "0FA0", {}},
        {13, 96, "0F", {}},
        {13, 200, "0FA00FA0", {}},
        {11, 88, "09C4", {}},
        {13, 32, "0101", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " @" << c.addr);
        const TModelProfile* m = ModelProfileFor(c.model);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->analogReadings(c.addr, H(c.value)), c.expected);
    }
}

// Runs over every built-in code from ptAlphaNet to ptEpsilon. Each report register in the profile
// must be a block of the map built with all transducers. It must have type TReport or
// TReportDeltaAI, be written with function 16, and span one register, or three for a range.
TEST(ModelProfile, ReportAndLogicAddressesAreBlocksOfTheMap) {
    for (int p = ptAlphaNet; p <= ptEpsilon; ++p) {
        SCOPED_TRACE(p);
        const TModelProfile* m = ModelProfileFor(p);
        ASSERT_NE(m, nullptr);
        const auto map = BuildRegisterMap(p, kAll);
        const TReportRegisters& r = m->Report;
        // Type, VoltageChange and CurrentChange are arrays of four per-channel addresses.
        // expectBlock skips the negative entries that mark absent channels.
        QList<int> single = {r.Do, r.Di, r.TempEnable, r.TempType, r.TempChange, r.AnalogEnable};
        QList<int> ranges = {r.TempRange};
        for (int n = 0; n < 4; ++n) {
            single << r.Type[n] << r.VoltageChange[n] << r.CurrentChange[n];
            ranges << r.VoltageRange[n] << r.CurrentRange[n];
        }
        const auto expectBlock = [&](int addr, int len) {
            if (addr < 0) return;
            const TDataBind* b = map->FDataDictionary.value(uint16_t(addr));
            ASSERT_NE(b, nullptr) << addr;
            EXPECT_TRUE(b->DataType == TDtaType::TReport || b->DataType == TDtaType::TReportDeltaAI) << addr;
            EXPECT_EQ(b->Len, len) << addr;
            EXPECT_EQ(b->FunCodeW, 16) << addr;
        };
        for (int a : single) expectBlock(a, 1);
        for (int a : ranges) expectBlock(a, 3);
        // Channels beyond the model's count have no registers.
        for (int n = r.Channels; n < 4; ++n) EXPECT_EQ(r.Type[n], -1) << n;
        // Only ptDeltaRf and ptEpsilon have no report registers.
        EXPECT_EQ(m->hasReport(), p != ptDeltaRf && p != ptEpsilon);

        // The dictionary keeps the order in which blocks were added; the EPSILON key test in the
        // register-map tests shows the keys are not sorted. So this compares the logic blocks in
        // build order with LogicAddrs.
        QList<uint16_t> logicBlocks;
        for (const auto& [key, b] : map->FDataDictionary)
            if (b->DataType == TDtaType::Tlogic) logicBlocks.append(key);
        EXPECT_EQ(logicBlocks, m->LogicAddrs);
        // Every model except ptGammaNet, ptGammaCell and ptEpsilon has logic blocks. When present,
        // there are eight of them, spaced 4 apart from 142 to 170.
        EXPECT_EQ(m->hasLogic(), p != ptGammaNet && p != ptGammaCell && p != ptEpsilon);
        if (m->hasLogic()) {
            EXPECT_EQ(m->LogicAddrs, (QList<uint16_t>{142, 146, 150, 154, 158, 162, 166, 170}));
        }

        // The command register, the first coil and the name are blocks too.
        ASSERT_NE(map->commandTemplate(), nullptr);
        // The command block is a single-register write with function 6 at CommandAddr. The coil
        // block spans one coil per channel. The probe for device id 1 reads from NameAddr.
        EXPECT_EQ(map->commandTemplate()->StartAddr, m->CommandAddr);
        EXPECT_EQ(map->commandTemplate()->FunCodeW, 6);
        EXPECT_NE(map->FDataDictionary.value(m->NameAddr), nullptr);
        ASSERT_NE(map->doTemplate(), nullptr);
        EXPECT_EQ(map->doTemplate()->Len, m->Channels);
        EXPECT_EQ(map->FSearchQueue.value(1)->StartAddr, m->NameAddr);
    }
}

// The transducer letters choose the TPanelAI blocks, listed in dictionary order. On model 13,
// "V,V" adds 88 and "A,A" adds 96, but the mixed "A,V" keeps only 80, which models 13 and 14 read
// whatever the letters. Model 17 reads its current blocks 96 and 98 before its voltage blocks 89
// and 91. Model 20 always reads 25069, plus 25073 for a "V" and 25077 for an "A".
TEST(ModelProfile, SensorDependentBlocks) {
    struct Case {
        int model;
        const char* sensors;
        QList<uint16_t> analog;  // the analog blocks read, in order
    };
    const Case cases[] = {
        {13, "V,V", {80, 88}},           {13, "A,A", {80, 96}},       {13, "A,V", {80}},
        {14, "-,-", {80}},               {17, "A,V,A,V", {96, 98, 89, 91}},
        {18, "-,-,-,-", {}},             {20, "-,V", {25069, 25073}}, {20, "A,-", {25069, 25077}},
        {20, "A,V", {25069, 25073, 25077}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << ' ' << c.sensors);
        const auto map = BuildRegisterMap(c.model, TSensorFlags::FromLetters(QLatin1String(c.sensors)));
        QList<uint16_t> analog;
        for (const auto& [key, b] : map->FDataDictionary)
            if (b->DataType == TDtaType::TPanelAI) analog.append(key);
        EXPECT_EQ(analog, c.analog);
    }
}

// Codes on either side of 11..20, and -1, give no profile, are not valid, have zero channels and
// have an empty name.
TEST(ModelProfile, UnknownCodes) {
    for (int bad : {0, 10, 21, -1}) {
        EXPECT_EQ(ModelProfileFor(bad), nullptr);
        EXPECT_FALSE(IsValidProductType(bad));
        EXPECT_EQ(ChannelCount(bad), 0);
        EXPECT_TRUE(ProductName(bad).isEmpty());
    }
    EXPECT_EQ(ProductName(13), QStringLiteral("BETAT-NET"));
    EXPECT_EQ(ProductName(19), QStringLiteral("DELTA-RF-C"));
    EXPECT_EQ(ChannelCount(15), 16);
    EXPECT_EQ(ChannelCount(20), 8);
}

// ModelProfiles() lists profiles in ModelNameTable's order. A lookup by code returns the same
// object, compared by pointer. ModelCodeRange puts the given separator between the lowest and the
// highest code.
TEST(ModelProfile, TheTableOfNamesAndTheProfilesAgree) {
    const std::vector<const TModelProfile*> all = ModelProfiles();
    ASSERT_EQ(all.size(), std::size(ModelNameTable));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(ModelNameTable[i].Name);
        EXPECT_EQ(all[i]->ProductType, ModelNameTable[i].Code);
        EXPECT_STREQ(all[i]->Name, ModelNameTable[i].Name);
        EXPECT_STREQ(all[i]->ListName, ModelNameTable[i].ListName);
        EXPECT_EQ(ModelProfileFor(all[i]->ProductType), all[i]);
    }
    EXPECT_EQ(ModelCodeRange(QStringLiteral("..")), QStringLiteral("11..20"));
}

// Each row of a profile must exist in the grid. Within one profile, no row name and no register
// address may appear twice.
TEST(ModelProfile, EveryRowOfAProfileIsARowOfTheGridOnce) {
    for (const TModelProfile* m : ModelProfiles()) {
        SCOPED_TRACE(m->Name);
        QSet<QString> names;
        QSet<uint16_t> addrs;
        for (const TRowAt& r : m->Rows) {
            EXPECT_NE(FindGridRow(QLatin1String(r.Row)), nullptr) << r.Row;
            EXPECT_FALSE(names.contains(QLatin1String(r.Row))) << r.Row;
            EXPECT_FALSE(addrs.contains(r.Addr)) << r.Row << " @" << r.Addr;
            names.insert(QLatin1String(r.Row));
            addrs.insert(r.Addr);
        }
    }
}

// Numeric text matches after trimming, but only inside the code range. Names are matched without
// regard to case, and trailing blanks are ignored: "beta-net" reaches 13 even though the product
// name is "BETAT-NET". Empty text, "10", "21" and the partial name "BETA" all give 0.
TEST(ModelProfile, ModelsByCodeNameOrListName) {
    struct Case {
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"13", 13},          {" 20 ", 20},          {"BETAT-NET", 13}, {"beta-net", 13},
        {"BETA-CELL", 14},   {"delta-rf-c", 19},    {"DELTA-RF", 18},  {"EPSILON", 20},
        {"10", 0},           {"21", 0},             {"", 0},           {"BETA", 0},
        {"ALPHA-NET ", 11},  {"GAMMA-CELL", 16},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelCodeFromText(QLatin1String(c.text)), c.code) << c.text;
}

// A model added at run time: a copy of BETAT-NET under another code and name.
TEST(ModelProfile, RegisteringAModel) {
    // Copying the BETAT-NET profile gives valid rows and addresses; only the identity fields are
    // changed.
    TModelProfile zeta = *ModelProfileFor(ptBetaNet);
    zeta.ProductType = 21;
    zeta.Name = "ZETA-TEST";
    zeta.ListName = "ZETA-TEST";
    zeta.Aliases = {QStringLiteral("ZETA")};

    // Refused: a code, a name or a list name taken, a row the grid lacks, no
    // name block.
    TModelProfile bad = zeta;
    bad.ProductType = ptAlphaNet;
    EXPECT_FALSE(RegisterModelProfile(bad));
    bad = zeta;
    bad.Aliases = {QStringLiteral("beta-net")};
    EXPECT_FALSE(RegisterModelProfile(bad));
    bad = zeta;
    bad.Rows.push_back({"cxMultiEditorRowNoSuchRow", 5000});
    EXPECT_FALSE(RegisterModelProfile(bad));
    bad = zeta;
    bad.NameAddr = 4000;
    EXPECT_FALSE(RegisterModelProfile(bad));
    bad = zeta;
    bad.ProductType = 0;
    EXPECT_FALSE(RegisterModelProfile(bad));
    EXPECT_EQ(ModelProfileFor(21), nullptr);

    // A second registration is refused because code 21 is now taken. Once registered, the model
    // answers by validity, by name, by alias (in any case) and by numeric text. It is last in
    // ModelProfiles() and raises the upper end of ModelCodeRange.
    ASSERT_TRUE(RegisterModelProfile(zeta));
    EXPECT_FALSE(RegisterModelProfile(zeta));
    EXPECT_TRUE(IsValidProductType(21));
    EXPECT_EQ(ProductName(21), QStringLiteral("ZETA-TEST"));
    EXPECT_EQ(ModelCodeFromText(QStringLiteral("zeta")), 21);
    EXPECT_EQ(ModelCodeFromText(QStringLiteral("21")), 21);
    EXPECT_EQ(ModelProfiles().back()->ProductType, 21);
    EXPECT_EQ(ModelCodeRange(QStringLiteral("..")), QStringLiteral("11..21"));
    // Its map is its family's, row for row.
    const auto a = BuildRegisterMap(21, kAll);
    const auto b = BuildRegisterMap(ptBetaNet, kAll);
    ASSERT_EQ(a->FBindQueue.size(), b->FBindQueue.size());
    for (size_t i = 0; i < a->FBindQueue.size(); ++i) {
        EXPECT_EQ(a->FBindQueue[i]->Row, b->FBindQueue[i]->Row);
        EXPECT_EQ(a->FBindQueue[i]->StartAddr, b->FBindQueue[i]->StartAddr);
    }
    EXPECT_EQ(a->FDataDictionary.keys(), b->FDataDictionary.keys());
    EXPECT_EQ(ModelCaptions(21), ModelCaptions(ptBetaNet));

    // The ten stay; the added one goes.
    EXPECT_FALSE(UnregisterModelProfile(ptBetaNet));
    EXPECT_TRUE(UnregisterModelProfile(21));
    EXPECT_EQ(ModelProfileFor(21), nullptr);
    EXPECT_EQ(ModelProfiles().size(), std::size(ModelNameTable));
    EXPECT_EQ(ModelCodeRange(QStringLiteral("..")), QStringLiteral("11..20"));
}
