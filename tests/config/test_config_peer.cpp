// The encoded configuration writes against a real Modbus RTU slave: libmodbus
// on the far side of a bridged pair of pseudo terminals, fed by a plain serial
// port writer. Each request must be accepted as it is and land in the
// registers it names.

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <QDeadlineTimer>
#include <QSerialPort>

#include "LibmodbusSlave.h"
#include "PtyPair.h"
#include "config/Logic.h"
#include "config/Maintenance.h"
#include "config/ParamWrite.h"
#include "config/Report.h"
#include "device/RegisterMap.h"
#include "modbus/Crc.h"

using namespace kvtio;
using kvtio::test::LibmodbusSlave;
using kvtio::test::PtyBridge;

namespace {

constexpr int kId = 1;
constexpr int kRegisters = 4300;  // past the device name at 4232

class ConfigPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bridge.isOpen()) GTEST_SKIP() << "no pseudo terminals: " << bridge.error().toStdString();
        slave = std::make_unique<LibmodbusSlave>(
            bridge.pathB(), kId, LibmodbusSlave::Sizes{8, 8, kRegisters, 8}, [](modbus_mapping_t* map) {
                for (int i = 0; i < kRegisters; ++i) map->tab_registers[i] = 0xAAAA;
            });
        ASSERT_TRUE(slave->error().isEmpty()) << slave->error().toStdString();
        port.setPortName(bridge.pathA());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        port.setBaudRate(9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
    }
    void TearDown() override {
        port.close();
        slave.reset();
    }

    // Sends the request with its CRC and returns the slave's whole reply.
    QByteArray send(const QByteArray& request) {
        EXPECT_FALSE(request.isEmpty());
        port.write(AppendCrc16(request));
        port.waitForBytesWritten(2000);
        QByteArray reply;
        QDeadlineTimer deadline(5000);
        // Echoes of function codes 6 and 16 are 8 bytes long, exceptions 5.
        while (reply.size() < 8 && !deadline.hasExpired()) {
            if (port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                reply += port.readAll();
            if (reply.size() == 5 && (uint8_t(reply[1]) & 0x80)) break;
        }
        return reply;
    }
    // A write must come back as the echo the module would give, and the
    // request must take that echo as its answer.
    void expectAccepted(const TRtuRequest& request) {
        const QByteArray frame = EncodeRtuRequest(request);
        SCOPED_TRACE(frame.toHex(' ').toStdString());
        const QByteArray reply = send(frame);
        ASSERT_EQ(reply.size(), 8) << "reply " << reply.toHex(' ').toStdString();
        EXPECT_TRUE(FrameCrcValid(reply));
        if (request.Function == TModbusFunction::WriteSingleRegister)
            EXPECT_EQ(reply.left(6), frame);
        else
            EXPECT_EQ(reply.left(6), frame.left(6));
        const auto echo = DecodeRtuFrame(reply, true);
        ASSERT_TRUE(echo);
        EXPECT_EQ(AnswerTo(request, *echo).Result, TRtuAnswer::Values);
    }
    std::vector<uint16_t> regs(int start, int count) const {
        const modbus_mapping_t* m = slave->mapping();
        return std::vector<uint16_t>(m->tab_registers + start, m->tab_registers + start + count);
    }

    PtyBridge bridge;
    std::unique_ptr<LibmodbusSlave> slave;
    QSerialPort port;
};

using R = std::vector<uint16_t>;

}  // namespace

TEST_F(ConfigPeer, GridWritesAndMaintenanceLandInTheirRegisters) {
    const auto map = BuildRegisterMap(ptAlphaNet, TSensorFlags());
    const TEncoded name = encodeGridWrite(*map->rowTemplate(QStringLiteral("device-name")), kId,
                                          EditorValuesOf({QStringLiteral("车间A")}));
    const TEncoded ip = encodeGridWrite(*map->rowTemplate(QStringLiteral("wan-ip")), kId,
                                        EditorValuesOf({QStringLiteral("192.168.1.20")}));
    const TEncoded serial = encodeGridWrite(*map->rowTemplate(QStringLiteral("rs485")),
                                            kId, EditorValuesOf({"115200", "EVEN", "8", "1"}), 1);
    ASSERT_TRUE(name.ok() && ip.ok() && serial.ok());
    expectAccepted(name.Request);
    expectAccepted(ip.Request);
    expectAccepted(serial.Request);
    // "车间A" is E8 BD A6 E9 97 B4 41, then zeros up to 16 registers.
    EXPECT_EQ(regs(4232, 5), (R{0xE8BD, 0xA6E9, 0x97B4, 0x4100, 0x0000}));
    EXPECT_EQ(regs(4247, 2), (R{0x0000, 0xAAAA}));
    EXPECT_EQ(regs(4171, 3), (R{0xC0A8, 0x0114, 0xAAAA}));
    EXPECT_EQ(regs(174, 2), (R{0x01C2, 0x001B}));

    // A refused value sends nothing: the slave serves no further request.
    const int served = slave->served();
    const TEncoded refused = encodeGridWrite(*map->rowTemplate(QStringLiteral("wan-ip")), kId,
                                             EditorValuesOf({QStringLiteral("192.168.1.300")}));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(slave->served(), served);
    EXPECT_EQ(regs(4171, 2), (R{0xC0A8, 0x0114}));

    expectAccepted(*encodeMaintenance(TMaintCmd::RestoreDefaults, ptAlphaNet, kId));
    EXPECT_EQ(regs(179, 1), R{0x0002});
    expectAccepted(*encodeMaintenance(TMaintCmd::Restart, ptAlphaNet, kId));
    EXPECT_EQ(regs(179, 1), R{0x0001});
    expectAccepted(*encodeMaintenance(TMaintCmd::SyncClock, ptAlphaNet, kId,
                                      QDateTime(QDate(2019, 12, 4), QTime(9, 56, 45))));
    EXPECT_EQ(regs(106, 4), (R{0x1912, 0x0409, 0x5645, 0x0003}));
}

TEST_F(ConfigPeer, ReportAndLogicWritesLandInTheirRegisters) {
    // Model 13: temperature range rule, the analog enable and a change value.
    const TReportWrite temp =
        encodeTempRange(ptBetaNet, kId, true, QStringLiteral("-20.5"), QStringLiteral("80"));
    const TEncoded e1 = encodeAnalogEnable(ptBetaNet, TSensorFlags::FromLetters("A,A,-,-"), kId, true);
    const TReportWrite ch2 =
        encodeChannelChange(ptBetaNet, TSensorFlags::FromLetters("A,A,-,-"), kId, 2, QStringLiteral("5"));
    ASSERT_TRUE(temp.ok() && e1.ok() && ch2.ok());
    expectAccepted(temp.Request);
    expectAccepted(e1.Request);
    expectAccepted(ch2.Request);
    EXPECT_EQ(regs(238, 4), (R{0x00FF, 0x0001, 7950, 18000}));
    EXPECT_EQ(regs(253, 1), R{5000});

    // Models 17 and 19: the analog enable mask and a voltage range rule.
    TReportState st;
    st.Current[0].Enabled = st.Current[1].Enabled = st.Voltage[3].Enabled = true;
    const TSensorFlags aavv = TSensorFlags::FromLetters("A,A,V,V");
    const TReportBatch batch =
        encodeReportSettings(ptDeltaCell, aavv, kId, {"ch4=on", "ch3-range=out,1.25,9"}, st);
    ASSERT_TRUE(batch.Error.isEmpty()) << batch.Error.toStdString();
    for (const TRtuRequest& f : batch.Requests) expectAccepted(f);
    EXPECT_EQ(regs(1283, 1), R{0x0803});
    EXPECT_EQ(regs(1568, 4), (R{2, 1250, 9000, 0xAAAA}));

    // Logic: row 1 set, row 3 set and then cleared.
    const TLogicWords words = ParseLogicSetWords(
        ptBetaNet, QStringLiteral("above voltage2 DO-2 close 5.5").split(QLatin1Char(' ')));
    ASSERT_TRUE(words.Error.isEmpty());
    const TEncoded set1 = encodeLogicCmd(ptBetaNet, kId, 0, words.Row);
    ASSERT_TRUE(set1.ok());
    EXPECT_EQ(EncodeRtuRequest(set1.Request).toHex(' '),
              QByteArray::fromHex("0110008E00040859010203157C0000").toHex(' '));
    expectAccepted(set1.Request);
    expectAccepted(encodeLogicCmd(ptBetaNet, kId, 2, words.Row).Request);
    EXPECT_EQ(regs(150, 4), (R{0x5901, 0x0203, 0x157C, 0x0000}));
    expectAccepted(encodeClearLogicCmd(kId, 2));
    EXPECT_EQ(regs(142, 4), (R{0x5901, 0x0203, 0x157C, 0x0000}));
    EXPECT_EQ(regs(146, 4), (R{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}));
    EXPECT_EQ(regs(150, 4), (R{0, 0, 0, 0}));

    // What the slave now holds decodes back into the same instruction.
    const QByteArray held = QByteArray::fromHex("59010203157C0000");
    EXPECT_EQ(LogicRowText(ptBetaNet, 0, DecodeLogicRow(ptBetaNet, decodeLogic(held).value())),
              QStringLiteral("1 on above voltage2 DO-2 close 5.5 0"));
}
