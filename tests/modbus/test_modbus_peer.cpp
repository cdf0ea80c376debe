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
#include "modbus/ModbusRtuRequest.h"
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
    std::optional<TrModbusRtuRcv> ask(const TRtuRequest& request) {
        const qsizetype before = replies.size();
        if (!link.send(EncodeRtuRequest(request))) return std::nullopt;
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

using F = TModbusFunction;

// Every function the tool asks of a module, typed, as a real slave answers
// it: the reply record, and the typed answer the request takes from it.
TEST_F(LibmodbusPeer, AnswersEveryFunctionCodeWeSend) {
    const struct {
        const char* what;
        TRtuRequest request;
        int funCode;
        QByteArray value;
        TRtuAnswer::Kind answer;
    } cases[] = {
        // Coils 0..9 with every third one on: 0, 3, 6 | 9.
        {"read coils", TRtuRequest::read(F::ReadCoils, kSlaveId, 0, 10), 1, hex("4902"), TRtuAnswer::Values},
        // Discrete inputs 0..7, the odd ones on.
        {"read discrete inputs", TRtuRequest::read(F::ReadDiscreteInputs, kSlaveId, 0, 8), 2, hex("AA"),
         TRtuAnswer::Values},
        {"read holding registers", TRtuRequest::read(F::ReadHoldingRegisters, kSlaveId, 0, 4), 3,
         hex("1000100110021003"), TRtuAnswer::Values},
        {"read input registers", TRtuRequest::read(F::ReadInputRegisters, kSlaveId, 2, 2), 4, hex("20022003"),
         TRtuAnswer::Values},
        // Write echoes: the value bytes are address low, then the written value.
        {"switch coil 1 on", TRtuRequest::writeCoil(kSlaveId, 1, true), 5, hex("01FF00"), TRtuAnswer::Values},
        {"coils 0..1 now on", TRtuRequest::read(F::ReadCoils, kSlaveId, 0, 2), 1, hex("03"), TRtuAnswer::Values},
        {"switch coil 0 off", TRtuRequest::writeCoil(kSlaveId, 0, false), 5, hex("000000"), TRtuAnswer::Values},
        {"coils 0..1 now 0, 1", TRtuRequest::read(F::ReadCoils, kSlaveId, 0, 2), 1, hex("02"), TRtuAnswer::Values},
        {"write one register", TRtuRequest::writeRegister(kSlaveId, 5, 0xBEEF), 6, hex("05BEEF"),
         TRtuAnswer::Values},
        {"register 5 now", TRtuRequest::read(F::ReadHoldingRegisters, kSlaveId, 5, 1), 3, hex("BEEF"),
         TRtuAnswer::Values},
        {"write registers", TRtuRequest::writeRegisters(kSlaveId, 10, {0x0001, 0x0002, 0xFFFF}), 16, hex("0A0003"),
         TRtuAnswer::Values},
        {"registers 10..12 now", TRtuRequest::read(F::ReadHoldingRegisters, kSlaveId, 10, 3), 3, hex("00010002FFFF"),
         TRtuAnswer::Values},
        // Beyond the slave's table: exception 2, illegal data address.
        {"exception reply", TRtuRequest::read(F::ReadHoldingRegisters, kSlaveId, 1000, 1), 0x83, QByteArray(),
         TRtuAnswer::Exception},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ask(c.request);
        ASSERT_TRUE(r) << "no reply from libmodbus";
        EXPECT_EQ(r->DevId, kSlaveId);
        EXPECT_EQ(r->FunCode, c.funCode);
        EXPECT_EQ(r->Value.toHex(' '), c.value.toHex(' '));
        EXPECT_EQ(r->Len, c.value.size());
        const TRtuAnswer a = AnswerTo(c.request, *r);
        EXPECT_EQ(a.Result, c.answer);
        if (c.request.isRead() && c.answer == TRtuAnswer::Values) {
            EXPECT_EQ(a.Data.toHex(' '), c.value.toHex(' '));
        }
        if (c.request.isWrite()) {
            EXPECT_TRUE(a.Data.isEmpty());
        }
        if (c.answer == TRtuAnswer::Exception) {
            EXPECT_EQ(a.ExceptionCode, 2);
        }
    }
}

TEST_F(LibmodbusPeer, LongestReadReplyArrivesWhole) {
    // 125 registers: a 255-byte reply, which may come in several reads.
    const TRtuRequest longest = TRtuRequest::read(F::ReadHoldingRegisters, kSlaveId, 0, kRegisters);
    const auto r = ask(longest);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Value.size(), 2 * kRegisters);
    EXPECT_EQ(AnswerTo(longest, *r).Data, r->Value);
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
