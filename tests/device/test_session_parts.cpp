// The parts of a session on their own: the link owner's one answer to "may a
// request go out?", the one warning per reason every path writes, and the
// state model's ages.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <string>

#include "FakeCarrier.h"
#include "device/DeviceSession.h"
#include "device/SessionLink.h"
#include "device/SessionState.h"

using namespace kvtio;
using kvtio::test::FakeCarrier;
using kvtio::test::WarningsIn;

namespace {

using R = TLinkReason;

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        link.setSerialCarrier(&serial);
        link.setNetworkCarrier(&net);
    }
    // Members are built in declaration order, so ctx, pane and mainLog already exist when link
    // takes their addresses.
    TSessionContext ctx;
    MemoryLogPane pane;
    TRichEditCtrl mainLog{&pane};
    TSessionLink link{&ctx, &pane, &mainLog};
    // Both carriers are declared after link, so they are built after it and destroyed before it.
    // SetUp attaches them only once every member exists.
    FakeCarrier serial{QStringLiteral("COM3")};
    FakeCarrier net;
};

}  // namespace

// Each reason maps to exactly one text. None maps to an empty string, so a link that is ready has
// nothing to warn about.
TEST(SessionLinkReasons, OneTextPerReason) {
    EXPECT_EQ(LinkReasonText(R::None), QString());
    EXPECT_EQ(LinkReasonText(R::SerialClosed), QStringLiteral("串口未打开"));
    EXPECT_EQ(LinkReasonText(R::NotConnected), QStringLiteral("设备未连接，请先搜索设备"));
    EXPECT_EQ(LinkReasonText(R::NoDeviceId), QStringLiteral("请先选择设备ID"));
}

// Every state of the link and what it answers: the reason, whether a
// connection attempt may help, and whether a write may be queued (now or once
// connected).
TEST_F(LinkTest, OneAnswerWithItsReasonPerLinkState) {
    // One row per link state: the mode and carrier flags going in, the device box text and id, and
    // the three answers expected back.
    struct Case {
        const char* what;
        bool serialMode, serialOpen, tcpOpen;
        const char* box;  // the network device box
        int devId;
        R reason;
        bool canConnect, mayQueue;
    };
    // In network mode a missing id is reported before a missing connection once an address is
    // present, and a write may be queued only when the reason is None or CanConnect holds with an
    // id. For example, "an id, no address" gives NotConnected with CanConnect true, so the write
    // waits for the connection. An open serial port never helps network mode.
    const Case cases[] = {
        {"serial, open, id", true, true, false, "", 1, R::None, false, true},
        {"serial, closed", true, false, false, "", 1, R::SerialClosed, false, false},
        {"serial, closed, no id", true, false, false, "", 0, R::SerialClosed, false, false},
        {"serial, open, no id", true, true, false, "", 0, R::NoDeviceId, false, false},
        {"network, connected, id", false, false, true, "", 1, R::None, false, true},
        {"network, connected, no id", false, false, true, "10.0.0.5", 0, R::NoDeviceId, false, false},
        {"network, nothing to connect to", false, false, false, "", 0, R::NotConnected, false, false},
        {"network, an address, no id", false, false, false, "10.0.0.5", 0, R::NoDeviceId, true, false},
        {"network, an id, no address", false, false, false, "", 3, R::NotConnected, true, true},
        {"network, an address and an id", false, false, false, "10.0.0.5", 3, R::NotConnected, true, true},
        {"network, the serial port open", false, true, false, "", 0, R::NotConnected, false, false},
    };
    // All rows share one fixture link. Each row sets every input again (mode, both carriers, box,
    // id), so no row depends on the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.UseUart = c.serialMode;
        serial.open = c.serialOpen;
        net.open = c.tcpOpen;
        link.setNetworkAddress(QString::fromLatin1(c.box));
        link.setCurDevId(c.devId);
        const TWritable w = link.writable();
        EXPECT_EQ(w.Reason, c.reason);
        EXPECT_EQ(w.CanConnect, c.canConnect);
        EXPECT_EQ(w.mayQueue(), c.mayQueue);
        EXPECT_EQ(w.ok(), c.reason == R::None);
        EXPECT_EQ(w.text(), LinkReasonText(c.reason));
        // down() looks only at the carrier of the current mode and ignores the box and the id.
        // This is why "network, an address and an id" is still NotConnected here.
        EXPECT_EQ(link.down(), c.serialMode ? (c.serialOpen ? R::None : R::SerialClosed)
                                            : (c.tcpOpen ? R::None : R::NotConnected));
    }
}

TEST_F(LinkTest, ItsCarriersAndLossAreTold) {
    // The spies are attached before the carrier swap, so they count only what this test causes.
    QSignalSpy changed(&link, &TSessionLink::carriersChanged);
    QSignalSpy lost(&link, &TSessionLink::lost);
    FakeCarrier other;
    // Replacing the network carrier emits carriersChanged once and makes the new carrier the one
    // that is watched.
    link.setNetworkCarrier(&other);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(link.networkCarrier(), &other);
    other.disconnectFrom();
    EXPECT_EQ(lost.count(), 1);
    net.disconnectFrom();  // no longer the session's: nothing is lost
    EXPECT_EQ(lost.count(), 1);
    // This spy starts after the loss checks, so it counts only the mode switch below.
    QSignalSpy mode(&link, &TSessionLink::modeChanged);
    other.open = true;
    // Taking over serial mode closes the network carrier the session holds and emits modeChanged
    // once.
    link.setSerialMode(true);
    EXPECT_FALSE(other.open) << "the connection closes when the serial mode takes over";
    EXPECT_EQ(mode.count(), 1);
}

// Every path that needs the link writes the one text of its reason: the
// read-all, the refresh, the writes, the switches, the IO reads, the scan and
// the raw-send tool.
TEST(SessionWarnings, EveryPathWritesTheOneTextOfItsReason) {
    // Each run lambda drives one path that needs the link. Its body is empty where only the
    // precondition matters.
    struct Path {
        const char* what;
        std::function<void(TDeviceSession&)> run;
    };
    const Path paths[] = {
        {"read-all", [](TDeviceSession& s) { s.reader()->readAll(); }},
        {"refresh", [](TDeviceSession& s) { s.reader()->tmrRefreshTimer(); }},
        {"write precondition", [](TDeviceSession& s) { s.WritePrecondition(); }},
        {"write", [](TDeviceSession& s) { s.whenWritable([] {}); }},
        {"output", [](TDeviceSession& s) { s.writeOutput(1, true); }},
        {"press", [](TDeviceSession& s) { s.pressSwitch(1); }},
    };
    struct Link {
        const char* what;
        bool serialMode, serialOpen;
        int devId;
        R reason;
    };
    // Each row pairs a link state with the one reason every path must report for it.
    const Link links[] = {
        {"serial closed", true, false, 1, R::SerialClosed},
        {"no device id", true, true, 0, R::NoDeviceId},
        {"no connection, nothing to connect to", false, false, 0, R::NotConnected},
    };
    for (const Link& l : links) {
        for (const Path& p : paths) {
            // Without a connection the refresh connects quietly instead.
            if (!l.serialMode && std::string(p.what) == "refresh") continue;
            SCOPED_TRACE(std::string(l.what) + ", " + p.what);
            // A fresh session and fresh carriers for each pair keep warnings, queue entries and
            // sent bytes from leaking between cases.
            MemoryLogPane pane;
            FakeCarrier serial{QStringLiteral("COM3")};
            FakeCarrier net;
            TDeviceSession s(&pane);
            s.master()->setManualTicks(true);
            // setupModel must succeed before any path can reach the link check.
            ASSERT_TRUE(s.setupModel(11, TSensorFlags()));
            s.link()->setSerialCarrier(&serial);
            s.link()->setNetworkCarrier(&net);
            // The network carrier stays closed. useNetwork then switches mode, so network rows
            // land on NotConnected.
            net.open = false;
            if (!l.serialMode) s.useNetwork();
            serial.open = l.serialOpen;
            s.link()->setCurDevId(l.devId);
            p.run(s);
            // In serial mode the test expects the warning in the serial carrier's pane, and
            // otherwise in the session's own pane.
            const QStringList warnings = WarningsIn(l.serialMode ? serial.pane : pane);
            ASSERT_FALSE(warnings.isEmpty());
            // Only the last warning is compared, because a path may log other lines first.
            EXPECT_EQ(warnings.last(), LinkReasonText(l.reason));
            // A refused path must queue nothing and send no bytes.
            EXPECT_EQ(s.queueSize(), 0);
            EXPECT_TRUE(serial.sent.isEmpty());
        }
    }
    // The IO reads, the scan and the raw-send tool need only the link.
    MemoryLogPane pane;
    FakeCarrier serial{QStringLiteral("COM3")};
    TDeviceSession s(&pane);
    ASSERT_TRUE(s.setupModel(13, TSensorFlags()));
    s.link()->setSerialCarrier(&serial);
    serial.open = false;
    EXPECT_FALSE(s.reader()->readIo());
    EXPECT_FALSE(s.reader()->startScan());
    // Each refused call writes exactly one warning, so two calls give two copies of the same text.
    EXPECT_EQ(WarningsIn(serial.pane), QStringList(2, LinkReasonText(R::SerialClosed)));
    FakeCarrier net;
    net.open = false;
    s.link()->setNetworkCarrier(&net);
    s.useNetwork();
    EXPECT_FALSE(s.reader()->readIo());
    EXPECT_FALSE(s.rawSend(QStringLiteral("01 03"), true));
    // After switching to a closed network carrier, the warnings move to the session pane, again
    // one per call.
    EXPECT_EQ(WarningsIn(pane), QStringList(2, LinkReasonText(R::NotConnected)));
}

// The state model keeps when each value was last set: never-read values have
// no age, a value set earlier is at least as old as one set later.
TEST(SessionStateAges, ValuesKeepWhenTheyWereSet) {
    TSessionState st;
    const TSensorFlags sensors = TSensorFlags::FromLetters(QStringLiteral("V,V"));
    const auto map = SharedRegisterMap(13, sensors);
    // setModel takes the shared map together with the IO layout built for the same sensor flags.
    st.setModel(map, map->Profile->ioLayout(sensors));
    const QString name = QStringLiteral("device-name");
    // Ages are optional: they are empty for a row that was never read and for a name the model
    // does not know.
    EXPECT_FALSE(st.rowAgeMs(name));
    EXPECT_FALSE(st.rowAgeMs(QStringLiteral("no-such-row")));
    EXPECT_FALSE(st.headerAgeMs(THeaderField::DeviceName));
    EXPECT_FALSE(st.ioAgeMs(TIoKey::lamp(1)));
    EXPECT_FALSE(st.ioAgeMs(TIoKey::output(1)));
    EXPECT_FALSE(st.ioAgeMs(TIoKey::voltage(1)));
    // Before any read, the row holds one empty value rather than none.
    EXPECT_EQ(st.rowValues(name), QStringList(1));

    const TDataBind* tpl = map->rowTemplate(name);
    ASSERT_NE(tpl, nullptr);
    // The 32-byte reply is padded with zeros, and rowValue shows the text without the padding.
    st.showRead(*MakeReadRequest(*tpl, 1), QByteArray("Hall 7").leftJustified(32, '\0'));
    EXPECT_EQ(st.rowValue(name), QStringLiteral("Hall 7"));
    ASSERT_TRUE(st.rowAgeMs(name));
    EXPECT_GE(*st.rowAgeMs(name), 0);
    st.setLamp(1, true);
    st.setSwitch(2, true);
    st.setMeter(TIoKey::voltage(1), 2500);
    st.setHeader(THeaderField::DeviceName, QStringLiteral("设备名称:Hall 7"));
    ASSERT_TRUE(st.ioAgeMs(TIoKey::lamp(1)));
    // setSwitch(2) records its age under the output(2) key, so switches and outputs share one key.
    ASSERT_TRUE(st.ioAgeMs(TIoKey::output(2)));
    ASSERT_TRUE(st.ioAgeMs(TIoKey::voltage(1)));
    ASSERT_TRUE(st.headerAgeMs(THeaderField::DeviceName));
    // The row was set before the header, so its age can only be equal or greater.
    EXPECT_GE(*st.rowAgeMs(name), *st.headerAgeMs(THeaderField::DeviceName));
    // Only keys that were set get an age; lamp 2 was never touched.
    EXPECT_FALSE(st.ioAgeMs(TIoKey::lamp(2)));
    EXPECT_TRUE(st.lampKnown(1));
    EXPECT_FALSE(st.lampKnown(2));
    EXPECT_TRUE(st.switchKnown(2));
    // The test expects a meter set to 2500 to show as 2.500, three decimals after scaling by a
    // thousand.
    EXPECT_EQ(st.meter(TIoKey::voltage(1)).Text, QStringLiteral("2.500"));
}
