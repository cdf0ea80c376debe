// The sweep and set-address against a real peer: a libmodbus RTU slave on a
// pseudo terminal. It knows nothing of our probe or our address row: what it
// answers is what the Modbus frames we send really ask for.

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliTestUtil.h"
#include "LibmodbusSlave.h"
#include "PtyPair.h"

using namespace kvtio::test;

namespace {

constexpr int kNameAddr = 4232;  // the name block of the first nine models
constexpr int kAddressRow = 177;

void putName(uint16_t* regs, const char* name) {
    QByteArray raw(name);
    raw.resize(32, '\0');
    for (int i = 0; i < 16; ++i) regs[i] = uint16_t((uint8_t(raw[2 * i]) << 8) | uint8_t(raw[2 * i + 1]));
}

// libmodbus 3.1.6 loses the requests that follow one for another id: each
// case asks its slave's id first.
TEST(SweepPeer, FindsALibmodbusSlaveByItsNameOrItsException) {
    struct Case {
        int registers;  // the slave's holding registers
        const char* ids;
        QString expected;
    };
    const Case cases[] = {
        // The name block is there: the slave answers with the name.
        {4400, "5", QStringLiteral("9600 none 5 LIBMODBUS false 0")},
        // Too few registers: exception 02, a module all the same.
        {125, "5", QStringLiteral("9600 none 5  false 2")},
    };
    for (const Case& c : cases) {
        PtyBridge bridge;
        ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
        LibmodbusSlave slave(bridge.pathB(), 5, LibmodbusSlave::Sizes{64, 64, c.registers, 64}, [&](modbus_mapping_t* m) {
            if (c.registers > kNameAddr + 16) putName(m->tab_registers + kNameAddr, "LIBMODBUS");
        });
        ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
        const CliRun r = RunCliProgram({"--serial", bridge.pathA(), "sweep", "--bauds", "9600", "--parities", "none",
                                        "--ids", c.ids, "--json"});
        ASSERT_EQ(r.exitCode, 0) << c.registers << r.describe();
        const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).array();
        ASSERT_EQ(found.size(), 1) << r.describe();
        const QJsonObject f = found[0].toObject();
        EXPECT_EQ(QStringLiteral("%1 %2 %3 %4 %5 %6")
                      .arg(f["baud"].toInteger())
                      .arg(f["parity"].toString())
                      .arg(f["id"].toInt())
                      .arg(f["name"].toString())
                      .arg(f["duplicate"].toBool() ? "true" : "false")
                      .arg(f["exception"].toInt()),
                  c.expected)
            << r.describe();
        EXPECT_EQ(slave.served(), 1);
    }
}

TEST(SweepPeer, SetAddressWritesTheRowButIsNotConfirmedByASlaveThatKeepsItsId) {
    PtyBridge bridge;
    ASSERT_TRUE(bridge.isOpen()) << bridge.error().toStdString();
    LibmodbusSlave slave(bridge.pathB(), 1, LibmodbusSlave::Sizes{64, 64, 4400, 64},
                         [](modbus_mapping_t* m) { m->tab_registers[kAddressRow] = 1; });
    ASSERT_TRUE(slave.error().isEmpty()) << slave.error().toStdString();
    const CliRun r = RunCliProgram({"--serial", bridge.pathA(), "--id", "1", "set-address", "42", "--wait-ms", "500"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("1 → 42 not confirmed"))) << r.describe();
    // The write itself reached the slave's address row as a real function 16.
    EXPECT_EQ(slave.mapping()->tab_registers[kAddressRow], 42);
}

}  // namespace
