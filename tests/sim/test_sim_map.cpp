// Every model, with its transducer choices, answers exactly its register map:
// each block with the right length, everything around it with exception 02.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "ExpectedMap.h"
#include "RtuTestLink.h"
#include "SimProcess.h"

using namespace kvtio;
using namespace kvtio::simtest;

namespace {

struct MapCase {
    int model;
    const char* sensors;
};

std::string caseName(const testing::TestParamInfo<MapCase>& info) {
    // Test names may hold only letters, digits and underscores, so commas are dropped and '-'
    // becomes 'x'. For example, {13, "A,V,-,-"} gives M13_AVxx. Each case in kCases has a
    // different name.
    std::string s = "M" + std::to_string(info.param.model) + "_";
    for (const char* p = info.param.sensors; *p; ++p) {
        if (*p == 'A' || *p == 'V') s += *p;
        if (*p == '-') s += 'x';
    }
    return s;
}

// An id other than the default 1, so a reply that ignored the configured id would fail the checks.
constexpr int Id = 7;

class SimMap : public testing::TestWithParam<MapCase> {
protected:
    void SetUp() override {
        const MapCase& c = GetParam();
        sensors = Sensors::of(c.sensors);
        ASSERT_TRUE(
            sim.start({"--model", QString::number(c.model), "--sensors", sensors.arg(), "--id",
                       QString::number(Id), "--tcp", "127.0.0.1:0", "--frozen", "--turnaround-ms", "0"}))
            << sim.error().toStdString();
        ASSERT_TRUE(link.connectTo(sim.tcpPort()));
        blocks = expectedBlocks(c.model, sensors);
        // addrs maps each function code to the set of every address in its blocks. The refusal and
        // store tests compare against it.
        addrs = expectedAddresses(blocks);
    }

    // A read of [start, start + count) must be refused with exception 02.
    void expectRefused(int fc, int start, int count) {
        const QByteArray r = link.transact(readRequest(Id, fc, start, count));
        ASSERT_EQ(r.size(), 5) << "fc " << fc << " @" << start << "+" << count << " got "
                               << hex(r).toStdString();
        EXPECT_TRUE(FrameCrcValid(r));
        EXPECT_EQ(uint8_t(r[1]), fc | 0x80) << "@" << start;
        EXPECT_EQ(uint8_t(r[2]), 2) << "fc " << fc << " @" << start << "+" << count;
    }

    Sensors sensors;
    test::SimProcess sim;
    TcpRtuLink link;
    std::vector<Block> blocks;
    std::map<int, std::set<int>> addrs;
};

TEST_P(SimMap, EveryBlockIsAnsweredWithItsLength) {
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.what.toStdString() + " @" + std::to_string(b.start));
        const QByteArray r = link.transact(readRequest(Id, b.fc, b.start, b.len));
        // Coils and discrete inputs pack 8 per byte, rounded up: 10 coils take 2 bytes. Registers
        // take 2 bytes each.
        const int dataBytes = b.fc <= 2 ? (b.len + 7) / 8 : 2 * b.len;
        ASSERT_EQ(r.size(), 5 + dataBytes) << hex(r).toStdString();
        EXPECT_TRUE(FrameCrcValid(r));
        EXPECT_EQ(uint8_t(r[0]), Id);
        EXPECT_EQ(uint8_t(r[1]), b.fc);
        EXPECT_EQ(uint8_t(r[2]), dataBytes);
    }
}

TEST_P(SimMap, StoreHoldsExactlyTheMap) {
    const QJsonObject d = sim.dump();
    ASSERT_FALSE(d.isEmpty());
    const std::pair<int, const char*> tables[] = {
        {1, "coils"}, {2, "discrete"}, {3, "holding"}, {4, "input"}};
    for (const auto& [fc, name] : tables) {
        std::set<int> got;
        // The dump keys each table by address as a string, so the keys are turned back into
        // numbers before comparing.
        for (const QString& k : d.value(QLatin1String(name)).toObject().keys()) got.insert(k.toInt());
        EXPECT_EQ(got, addrs[fc]) << name;
    }
}

TEST_P(SimMap, AddressesAroundTheBlocksAreRefused) {
    for (const auto& [fc, set] : addrs) {
        for (int a : set) {
            // Neighbours that are not mapped, and a read that runs one past a block's end.
            if (a > 0 && !set.count(a - 1)) expectRefused(fc, a - 1, 1);
            if (a < 65535 && !set.count(a + 1)) {
                expectRefused(fc, a + 1, 1);
                int first = a;
                while (set.count(first - 1) && a - first < 100) --first;
                expectRefused(fc, first, a - first + 2);
            }
        }
    }
    // Far away addresses and the tables a model lacks.
    for (int fc : {1, 2, 3, 4})
        for (int a : {5000, 40000, 65535})
            if (!addrs[fc].count(a)) expectRefused(fc, a, 1);
    // The garbage test reads input register 30000 from model 20, so only the other models must
    // refuse it.
    if (GetParam().model != 20) expectRefused(4, 30000, 1);
    if (GetParam().model == 15 || GetParam().model == 16) expectRefused(2, 32, 1);
}

TEST_P(SimMap, WritableBlocksTakeTheirOwnContentsBackAndReadOnlyOnesRefuse) {
    for (const Block& b : blocks) {
        if (b.fc != 3) continue;
        SCOPED_TRACE(b.what.toStdString() + " @" + std::to_string(b.start));
        const QByteArray r = link.transact(readRequest(Id, 3, b.start, b.len));
        ASSERT_EQ(r.size(), 5 + 2 * b.len);
        std::vector<int> regs;
        // Values are taken big-endian so the write puts back exactly what was read. The store
        // stays unchanged for the later blocks.
        for (int i = 0; i < b.len; ++i) regs.push_back((uint8_t(r[3 + 2 * i]) << 8) | uint8_t(r[4 + 2 * i]));
        const bool isRow = b.write;
        const bool readOnly = b.what.contains(QLatin1String("version")) ||
                              b.what.startsWith(QLatin1String("current")) ||
                              b.what.startsWith(QLatin1String("voltage")) ||
                              b.what == QLatin1String("temperature") || b.what == QLatin1String("currents");
        // Blocks that are neither marked writable nor matched by a read-only name are not written.
        if (!isRow && !readOnly) continue;
        const QByteArray req = writeMultiple(Id, b.start, regs);
        const QByteArray w = link.transact(req);
        if (isRow) {
            EXPECT_EQ(hex(w), hex(AppendCrc16(req.left(6))));
        } else {
            ASSERT_EQ(w.size(), 5) << hex(w).toStdString();
            // 0x90 is function 16 with the exception bit set.
            EXPECT_EQ(uint8_t(w[1]), 0x90);
            EXPECT_EQ(uint8_t(w[2]), 2);
        }
    }
}

TEST_P(SimMap, OtherIdsGetSilence) {
    const Block& b = blocks.front();
    // Requests for ids 0 (a broadcast read), 6 and 8 go unanswered: the first reply is the one for our id.
    for (int other : {0, 6, 8, 253}) ASSERT_TRUE(link.send(readRequest(other, b.fc, b.start, b.len)));
    // The address register is 25001 on model 20 and 177 on the other models.
    const QByteArray mine = link.transact(readRequest(Id, 3, GetParam().model == 20 ? 25001 : 177, 1));
    ASSERT_EQ(mine.size(), 7) << hex(mine).toStdString();
    EXPECT_EQ(uint8_t(mine[0]), Id);
    // Byte 4 is the low byte of the single register, so it equals the id 7.
    EXPECT_EQ(uint8_t(mine[4]), Id);  // the module address register holds the id
    // No reply to the other ids arrived before this one.
    EXPECT_TRUE(link.buffer().isEmpty());
}

const MapCase kCases[] = {
    {11, "V,V,V,V"}, {12, "V,V,V,V"}, {13, "V,V,V,V"}, {13, "A,A,A,A"}, {13, "A,V,-,-"}, {13, "-,-,-,-"},
    {14, "V,V,-,-"}, {14, "A,A,-,-"}, {14, "V,A,V,A"}, {15, "V,V,V,V"}, {16, "A,A,A,A"}, {17, "V,V,V,V"},
    {17, "A,A,A,A"}, {17, "A,V,A,V"}, {17, "-,-,-,-"}, {18, "V,V,V,V"}, {18, "V,A,-,A"}, {18, "A,A,A,A"},
    {19, "V,V,V,V"}, {19, "A,-,V,A"}, {19, "-,-,-,-"}, {20, "V,V,V,V"}, {20, "A,A,-,-"}, {20, "A,V,-,-"},
    {20, "-,-,-,-"}, {20, "-,V,A,A"},
};

INSTANTIATE_TEST_SUITE_P(Models, SimMap, testing::ValuesIn(kCases), caseName);

TEST(SimMapNames, ModelNamesSelectTheSameMapAsCodes) {
    test::SimProcess byName, byCode;
    ASSERT_TRUE(byName.start({"--model", "delta-rf-c", "--tcp", "127.0.0.1:0", "--frozen"}))
        << byName.error().toStdString();
    ASSERT_TRUE(byCode.start({"--model", "19", "--tcp", "127.0.0.1:0", "--frozen"}))
        << byCode.error().toStdString();
    const QJsonObject a = byName.dump(), b = byCode.dump();
    // The name selects code 19 and is reported in upper case. Its holding table has the same
    // addresses as the one chosen by number.
    EXPECT_EQ(a.value("model").toInt(), 19);
    EXPECT_EQ(a.value("modelName").toString(), QStringLiteral("DELTA-RF-C"));
    EXPECT_EQ(a.value("holding").toObject().keys(), b.value("holding").toObject().keys());
}

}  // namespace
