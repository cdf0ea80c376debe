// Read-all of every model against the simulator: every decoded value must be
// what the simulated module holds.
#include <gtest/gtest.h>

#include <QHash>

#include "EngineSim.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// One parameter row: a model code and the sensor letters passed to start(); models listed with an
// empty string get no letters.
struct ModelCase {
    int model;
    const char* sensors;
};

// What the simulated module holds at start, as the grid shows it (editor 1).
QString expectedRow(const QString& row, quint16 tcpPort) {
    // Static, so the table is built once and shared by every parameterised run.
    static const QHash<QString, QString> values = {
        {"device-name", "IO-MODULE"},
        {"rs485", "9600"},
        {"rs485-from-9600", "9600"},
        {"rs485-mode", "2"},
        {"firmware-upgrade-enable", "0"},
        {"output-hold", "3"},
        {"modbus-address", "1"},
        {"register-packet-imei", "4"},
        {"register-packet", "4"},
        {"register-send", "1"},
        {"register-custom", ""},
        {"tcp-client-host", "192.168.1.100"},
        {"tcp-client-port", "8080"},
        {"lora-mode", "1"},
        {"lora-speed", "5"},
        {"lora-address", "1"},
        {"lora-channel", "23"},
        {"lora-power", "20"},
        {"lora-fec", "1"},
        {"lora-point-address", "2"},
        {"lora-point-channel", "23"},
        {"lora-nid", "00000001"},
        {"lora-aid", "00000002"},
        {"username", "admin"},
        {"password", "admin"},
        {"wifi-mode", "1"},
        {"ap-ssid", "IO-MODULE-AP"},
        {"ap-password", "12345678"},
        {"sta-ssid", ""},
        {"sta-password", ""},
        {"wan-lan", "1"},
        {"wan-ip-mode", "2"},
        {"wan-ip", "192.168.1.20"},
        {"wan-netmask", "255.255.255.0"},
        {"wan-gateway", "192.168.1.1"},
        {"lan-ip", "192.168.2.1"},
        {"lan-netmask", "255.255.255.0"},
        {"dns1", "114.114.114.114"},
        {"apn", "CMNET"},
        {"apn-user", ""},
        {"apn-password", ""},
        {"work-mode", "1"},
        {"socket-a-host", "192.168.1.100"},
        {"socket-a-remote-port", "8080"},
        {"socket-a-register-packet", "4"},
        {"socket-a-register-send", "1"},
        {"socket-a-register-custom", ""},
        {"web-username", "admin"},
        {"web-password", "admin"},
        {"web-port", "80"},
    };
    // These two rows hold the module's TCP port, which changes from run to run, so they are
    // compared with the port the test computed instead of a table entry.
    if (row == QLatin1String("listen-port") || row == QLatin1String("socket-a-local-port"))
        return QString::number(tcpPort);
    // Every calibration row, whatever its channel, expects 1000 in its first editor; the caller
    // checks that the second editor reads 0.
    if (row.endsWith(QLatin1String("-calibration"))) return QStringLiteral("1000");
    // A row with no entry returns a text naming it, so an unexpected row fails with its name in
    // the message instead of matching an empty default.
    return values.value(row, QStringLiteral("<no expectation for %1>").arg(row));
}

// Parameterised on a model case and a link, so every model runs once over the pty and once over
// TCP.
class ReadAll : public ::testing::TestWithParam<std::tuple<ModelCase, Link>> {};

}  // namespace

TEST_P(ReadAll, EveryDecodedValueIsTheModulesOwn) {
    const auto [mc, link] = GetParam();
    EngineSim e;
    ASSERT_TRUE(e.start(mc.model, QLatin1String(mc.sensors), link)) << e.error.toStdString();
    // Over TCP the port rows must show the simulator's listening port; over the pty they are
    // expected to show 28899.
    const quint16 moduleTcpPort = link == Link::Tcp ? e.sim.tcpPort() : 28899;
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(e.warnings(), QStringList());
    EXPECT_EQ(e.session->queueSize(), 0);

    // Every grid row got its value.
    for (const TGridRowDef* row : e.session->gridRows()) {
        const QString name = row->name();
        SCOPED_TRACE(name.toStdString());
        // rowsSeen is what proves a row was read: rows expected empty, such as register-custom or
        // sta-ssid, would otherwise pass without ever being read.
        EXPECT_TRUE(e.rowsSeen.contains(name));
        EXPECT_EQ(e.session->state()->rowValue(name, 0), expectedRow(name, moduleTcpPort));
        if (row->Kind == TDtaType::TCalibration) {
            EXPECT_EQ(e.session->state()->rowValue(name, 1), QStringLiteral("0"));
        }
        // An RFC2217 row fills four editors, which must read 9600, NONE, 8 and 1 in that order.
        if (row->Kind == TDtaType::TRFC2217) {
            EXPECT_EQ(e.session->state()->rowValues(name), (QStringList{"9600", "NONE", "8", "1"}));
        }
    }
    if (link == Link::Tcp) {
        // The link must have taken up the simulator's port, the same value the port rows were
        // checked against.
        EXPECT_EQ(e.session->link()->tcpPort(), moduleTcpPort);
    }

    // Header labels.
    EXPECT_EQ(e.session->state()->header(THeaderField::DeviceName), QStringLiteral("设备名称:IO-MODULE"));
    EXPECT_EQ(e.session->state()->header(THeaderField::SoftwareVersion), QStringLiteral("MCU软件版本:V1.2.3"));
    EXPECT_EQ(e.session->state()->header(THeaderField::HardwareVersion), QStringLiteral("MCU硬件版本:V2.1"));
    // Model 20 shows a MAC header where the other models show the module's clock, so each branch
    // checks the field its model has.
    if (mc.model == 20) {
        EXPECT_EQ(e.session->state()->header(THeaderField::Mac), QStringLiteral("MAC:001122334455"));
    } else {
        EXPECT_EQ(e.session->state()->header(THeaderField::DateTime),
                  QStringLiteral("2019-12-04 09:56:45 3"));
    }

    // IO: the frozen DI pattern 10100101 from DI-1 up, every coil off.
    const int n = ChannelCount(mc.model);
    // Models 15 and 16 are left out of the lamp check; for the other models at most eight DI lamps
    // are compared, because the pattern has eight bits.
    if (mc.model != 15 && mc.model != 16) {
        for (int k = 1; k <= std::min(n, 8); ++k) {
            EXPECT_EQ(e.session->state()->lamp(k), bool((0xA5 >> (k - 1)) & 1)) << "DI-" << k;
        }
    }
    // The DO checks run over all n channels, unlike the DI checks, which stop at eight.
    for (int k = 1; k <= n; ++k) EXPECT_FALSE(e.session->state()->switchOn(k)) << "DO-" << k;

    // A few analog values: voltages 2500 5000 7500 1234 mV, currents 4000 8000
    // 12000 20000 uA, temperature 12550.
    auto meter = [&](const TIoKey& key) { return e.session->state()->meter(key).Text; };
    // The raw values are shown scaled: 2500 mV as 2.500, 4000 uA as 4.000 and temperature 12550 as
    // 25.50. Models with no case here get no meter check.
    switch (mc.model) {
        case 13:
            EXPECT_EQ(meter(TIoKey::voltage(1)), QStringLiteral("2.500"));
            EXPECT_EQ(meter(TIoKey::voltage(2)), QStringLiteral("5.000"));
            EXPECT_EQ(meter(TIoKey::temperature(1)), QStringLiteral("25.50"));
            break;
        case 14:
            EXPECT_EQ(meter(TIoKey::current(1)), QStringLiteral("4.000"));
            EXPECT_EQ(meter(TIoKey::current(2)), QStringLiteral("8.000"));
            // Model 14 has the letters A,A,-,-, so channel 1 has a current meter and no voltage
            // meter.
            EXPECT_FALSE(e.session->state()->hasMeter(TIoKey::voltage(1)));
            break;
        case 17:
            EXPECT_EQ(meter(TIoKey::current(1)), QStringLiteral("4.000"));
            EXPECT_EQ(meter(TIoKey::voltage(2)), QStringLiteral("5.000"));
            EXPECT_EQ(meter(TIoKey::current(3)), QStringLiteral("12.000"));
            EXPECT_EQ(meter(TIoKey::voltage(4)), QStringLiteral("1.234"));
            // With A,V,A,V, channel 1 is a current, so no voltage meter may exist there.
            EXPECT_FALSE(e.session->state()->hasMeter(TIoKey::voltage(1)));
            break;
        case 20:
            EXPECT_EQ(meter(TIoKey::voltage(1)), QStringLiteral("2.500"));
            EXPECT_EQ(meter(TIoKey::temperature(1)), QStringLiteral("25.50"));
            break;
        default:
            break;
    }
}

// Ten models times two links gives twenty cases, each named Model<code>_ followed by the link's
// name.
INSTANTIATE_TEST_SUITE_P(
    Models, ReadAll,
    ::testing::Combine(::testing::Values(ModelCase{11, ""}, ModelCase{12, ""}, ModelCase{13, "V,V,-,-"},
                                         ModelCase{14, "A,A,-,-"}, ModelCase{15, ""}, ModelCase{16, ""},
                                         ModelCase{17, "A,V,A,V"}, ModelCase{18, "V,A,V,A"},
                                         ModelCase{19, "A,A,V,V"}, ModelCase{20, "V,-,-,-"}),
                       ::testing::Values(Link::Pty, Link::Tcp)),
    [](const auto& info) {
        return QStringLiteral("Model%1_%2")
            .arg(std::get<0>(info.param).model)
            .arg(QLatin1String(LinkName(std::get<1>(info.param))))
            .toStdString();
    });

TEST(ReadAllThenIo, PressesAndRefreshAgainstTheModule) {
    for (Link link : {Link::Pty, Link::Tcp}) {
        SCOPED_TRACE(LinkName(link));
        EngineSim e;
        ASSERT_TRUE(e.start(20, QStringLiteral("V,-,-,-"), link)) << e.error.toStdString();
        e.session->master()->setTimeoutMs(60);
        ASSERT_TRUE(e.readAll());
        QSignalSpy switched(e.session->state(), &TSessionState::switchChanged);
        ASSERT_TRUE(e.session->pressSwitch(3));
        // The signal may have arrived before wait() is called, so the count is checked first;
        // wait() alone would then block until the timeout and fail.
        ASSERT_TRUE(switched.count() > 0 || switched.wait(5000));
        EXPECT_TRUE(e.session->state()->switchOn(3));
        // The simulator's dump must show the coil set, so the press is known to have reached the
        // module and not only the local state.
        EXPECT_EQ(SimProcess::coil(e.sim.dump(), 1282), 1);
        // The refresh reads the coils back from the module.
        e.session->reader()->setRefreshInterval(20);
        QSignalSpy drained(e.session.get(), &TDeviceSession::queueDrained);
        e.session->reader()->setAutoRefresh(true);
        // queueDrained after auto-refresh is turned on marks the end of one refresh; auto-refresh
        // is then switched off so no further requests run while the state is checked.
        ASSERT_TRUE(drained.wait(5000));
        e.session->reader()->setAutoRefresh(false);
        EXPECT_TRUE(e.session->state()->switchOn(3));
        // Only the pressed coil may read back as on.
        EXPECT_FALSE(e.session->state()->switchOn(2));
        EXPECT_EQ(e.warnings(), QStringList());
    }
}

TEST(DeviceIdScan, FindsTheModuleByItsIdOverThePty) {
    EngineSim e;
    ASSERT_TRUE(e.start(11, QString(), Link::Pty, {"--id", "7", "--name", "车间-7"}))
        << e.error.toStdString();
    e.session->master()->setTimeoutMs(12);
    QSignalSpy running(e.session->reader(), &TReadScheduler::scanRunningChanged);
    ASSERT_TRUE(e.session->reader()->startScan());
    ASSERT_TRUE(running.wait(10000));  // the last probe has left
    // scanRunningChanged is emitted when the scan starts and again when it stops, so two or more
    // emissions with a last value of false mean the scan has ended.
    ASSERT_TRUE(running.count() >= 2);
    EXPECT_FALSE(running.last().at(0).toBool());
    // The module answers within its turnaround; the reply to the last probe
    // would end the scan mode, but id 253 is nobody here.
    ASSERT_TRUE(WaitForScanReply(e, 7));
    EXPECT_EQ(e.session->state()->scanList(), (QList<TScanRecord>{{7, QStringLiteral("车间-7")}}));
    EXPECT_EQ(e.session->state()->header(THeaderField::ScanCount), QStringLiteral("1"));
    EXPECT_EQ(e.warnings(), QStringList());

    // Reading the module found: its id becomes the current one.
    e.session->link()->setCurDevId(e.session->state()->scanList().first().DevId);
    e.session->master()->setTimeoutMs(0);
    ASSERT_TRUE(e.readAll());
    // modbus-address reads 7, which shows that the read went to the module the scan found.
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("modbus-address")), QStringLiteral("7"));
    EXPECT_EQ(e.session->state()->header(THeaderField::DeviceName), QStringLiteral("设备名称:车间-7"));
}

TEST(RawSend, TheReplyIsLoggedAndMatchesNothing) {
    for (Link link : {Link::Pty, Link::Tcp}) {
        SCOPED_TRACE(LinkName(link));
        EngineSim e;
        ASSERT_TRUE(e.start(11, QString(), link)) << e.error.toStdString();
        if (link == Link::Tcp) {
            // Over TCP the session's context is pointed at the local host so the raw send reaches
            // the simulator.
            e.session->context().DevIp = QStringLiteral("127.0.0.1");
        }
        ASSERT_TRUE(e.session->rawSend(QStringLiteral("01 03 00 B1 00 01"), true));
        // 01 03 02 00 01 + CRC: the module's id register.
        ASSERT_TRUE(WaitForLine(e, QStringLiteral("01 03 02 00 01 79 84 ")));
        // The frame as sent, with its CRC appended, must appear in the log at least once.
        EXPECT_GE(e.pane.lines().filter(QStringLiteral("01 03 00 B1 00 01 D4 2D ")).size(), 1);
        // The raw reply matches no queued request, so the queue stays empty and no warning is
        // raised.
        EXPECT_EQ(e.session->queueSize(), 0);
        EXPECT_EQ(e.warnings(), QStringList());
    }
}
