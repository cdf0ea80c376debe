// The serial link against a real Modbus RTU slave: libmodbus on the far side
// of a bridged pair of pseudo terminals.

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "LinkTestUtil.h"
#include "LibmodbusSlave.h"
#include "PtyPair.h"
#include "modbus/Crc.h"
#include "modbus/RtuLink.h"
#include "transport/SerialTransport.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::test::LibmodbusSlave;
using kvtio::test::PtyBridge;
using kvtio::test::WaitUntil;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

constexpr int kSlaveId = 17;
constexpr int kRegisters = 125;  // the most one read may ask for

class LibmodbusPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bridge.isOpen()) GTEST_SKIP() << "no pseudo terminals: " << bridge.error().toStdString();
        slave = std::make_unique<LibmodbusSlave>(bridge.pathB(), kSlaveId, LibmodbusSlave::Sizes{64, 64, kRegisters, 64},
                                                 [](modbus_mapping_t* map) {
                                                     for (int i = 0; i < 64; ++i) {
                                                         map->tab_bits[i] = (i % 3 == 0) ? 1 : 0;
                                                         map->tab_input_bits[i] = (i % 2 == 1) ? 1 : 0;
                                                         map->tab_input_registers[i] = uint16_t(0x2000 + i);
                                                     }
                                                     for (int i = 0; i < kRegisters; ++i)
                                                         map->tab_registers[i] = uint16_t(0x1000 + i);
                                                 });
        ASSERT_TRUE(slave->error().isEmpty()) << slave->error().toStdString();
        port->CreatLogCtrl(&pane);
        link.OnReply = [this](const TrModbusRtuRcv& r) { replies.append(r); };
        ASSERT_TRUE(port->open(bridge.pathA(), 9600, TParity::None, TByteSize::_8, TStopBits::_1));
    }
    void TearDown() override {
        link.close();
        slave.reset();
    }
    // Sends one request (CRC appended by the link) and waits for its reply.
    std::optional<TrModbusRtuRcv> ask(const QByteArray& request) {
        const qsizetype before = replies.size();
        if (!link.send(request)) return std::nullopt;
        if (!WaitUntil([&] { return replies.size() > before; })) return std::nullopt;
        EXPECT_EQ(replies.size(), before + 1);
        return replies.last();
    }

    PtyBridge bridge;
    std::unique_ptr<LibmodbusSlave> slave;
    MemoryLogPane pane;
    TSerialTransport* port = new TSerialTransport;
    TRtuLink link{port, SerialLineRules};
    QList<TrModbusRtuRcv> replies;
};

}  // namespace

TEST_F(LibmodbusPeer, AnswersEveryFunctionCodeWeSend) {
    const struct {
        const char* what;
        QByteArray request;
        int funCode;
        QByteArray value;
    } cases[] = {
        // Coils 0..9 with every third one on: 0, 3, 6 | 9.
        {"read coils", BuildReadRequest(kSlaveId, 1, 0, 10), 1, hex("4902")},
        // Discrete inputs 0..7, the odd ones on.
        {"read discrete inputs", BuildReadRequest(kSlaveId, 2, 0, 8), 2, hex("AA")},
        {"read holding registers", BuildReadRequest(kSlaveId, 3, 0, 4), 3, hex("1000100110021003")},
        {"read input registers", BuildReadRequest(kSlaveId, 4, 2, 2), 4, hex("20022003")},
        // Write echoes: the value bytes are address low, then the written value.
        {"switch coil 1 on", BuildWriteCoil(kSlaveId, 1, true), 5, hex("01FF00")},
        {"coils 0..1 now on", BuildReadRequest(kSlaveId, 1, 0, 2), 1, hex("03")},
        {"switch coil 0 off", BuildWriteCoil(kSlaveId, 0, false), 5, hex("000000")},
        {"coils 0..1 now 0, 1", BuildReadRequest(kSlaveId, 1, 0, 2), 1, hex("02")},
        {"write one register", BuildWriteRegister(kSlaveId, 5, 0xBEEF), 6, hex("05BEEF")},
        {"register 5 now", BuildReadRequest(kSlaveId, 3, 5, 1), 3, hex("BEEF")},
        {"write registers", BuildWriteRegisters(kSlaveId, 10, {0x0001, 0x0002, 0xFFFF}), 16, hex("0A0003")},
        {"registers 10..12 now", BuildReadRequest(kSlaveId, 3, 10, 3), 3, hex("00010002FFFF")},
        // Beyond the slave's table: exception 2, illegal data address.
        {"exception reply", BuildReadRequest(kSlaveId, 3, 1000, 1), 0x83, QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ask(c.request);
        ASSERT_TRUE(r) << "no reply from libmodbus";
        EXPECT_EQ(r->DevId, kSlaveId);
        EXPECT_EQ(r->FunCode, c.funCode);
        EXPECT_EQ(r->Value.toHex(' '), c.value.toHex(' '));
        EXPECT_EQ(r->Len, c.value.size());
    }
}

TEST_F(LibmodbusPeer, LongestReadReplyArrivesWhole) {
    // 125 registers: a 255-byte reply, which may come in several reads.
    const auto r = ask(BuildReadRequest(kSlaveId, 3, 0, kRegisters));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Value.size(), 2 * kRegisters);
    EXPECT_EQ(r->Len, 2 * kRegisters);
    for (int i = 0; i < kRegisters; ++i) {
        EXPECT_EQ(uint8_t(r->Value[2 * i]), 0x10);
        EXPECT_EQ(uint8_t(r->Value[2 * i + 1]), i);
    }
    // Each reply is logged exactly once as accepted bytes.
    int rx = 0;
    for (const auto& e : kvtio::test::LogEntries(pane))
        if (e.head.startsWith(QStringLiteral(">[Rx <-]"))) ++rx;
    EXPECT_EQ(rx, 1);
}
