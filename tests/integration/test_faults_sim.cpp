// The engine against a simulator that misbehaves: lost, corrupted, split,
// joined and refused replies and a dropped connection. The queue must never
// stall and the log must say what went wrong.
#include <gtest/gtest.h>

#include <QHash>

#include "EngineSim.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class Faults : public ::testing::TestWithParam<Link> {
protected:
    // A short send interval keeps each time-out at a few hundred milliseconds.
    bool start(const QStringList& faults, int model = 11) {
        if (!e.start(model, QString(), GetParam(), faults)) return false;
        e.session->master()->setTimeoutMs(180);
        return true;
    }
    int timeouts() const { return e.warningsStartingWith(QStringLiteral("数据超时 ")); }
    int requestsOfReadAll() const {
        const auto* m = e.session->registerMap();
        return int(m->FBindQueue.size()) + m->FDataDictionary.size();
    }
    EngineSim e;
};

}  // namespace

TEST_P(Faults, UnansweredRequestsTimeOutOneByOne) {
    ASSERT_TRUE(start({"--fault-noreply", "5"})) << e.error.toStdString();
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(timeouts(), requestsOfReadAll() / 5);
    EXPECT_EQ(e.session->queueSize(), 0);
    // The requests around the lost ones were answered.
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("device-name")), QStringLiteral("IO-MODULE"));
    EXPECT_EQ(e.session->state()->header(THeaderField::DateTime), QStringLiteral("2019-12-04 09:56:45 3"));
}

TEST_P(Faults, CorruptedRepliesAreDroppedAndTimeOut) {
    ASSERT_TRUE(start({"--fault-badcrc", "4"})) << e.error.toStdString();
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(timeouts(), requestsOfReadAll() / 4);
    EXPECT_EQ(e.warnings().filter(QStringLiteral("数据异常")).size(), 0);
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("device-name")), QStringLiteral("IO-MODULE"));
}

TEST_P(Faults, SplitRepliesArriveWhole) {
    ASSERT_TRUE(start({"--fault-split", "2", "--split-gap-ms", "15"})) << e.error.toStdString();
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(e.warnings(), QStringList());
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("device-name")), QStringLiteral("IO-MODULE"));
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("wan-ip")), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("dns1")), QStringLiteral("114.114.114.114"));
}

TEST_P(Faults, AHeldBackReplyTimesOutAndTheNextOnesStillFit) {
    ASSERT_TRUE(start({"--fault-join", "9"})) << e.error.toStdString();
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(e.session->queueSize(), 0);
    EXPECT_GE(timeouts(), 1);
    // A late reply never lands in another row: each row shows the module's
    // value, or nothing when its own request was the one given up.
    const QHash<QString, QString> expected = {
        {"device-name", "IO-MODULE"},
        {"tcp-client-host", "192.168.1.100"},
        {"tcp-client-port", "8080"},
        {"ap-ssid", "IO-MODULE-AP"},
        {"ap-password", "12345678"},
        {"wan-ip", "192.168.1.20"},
        {"wan-netmask", "255.255.255.0"},
        {"wan-gateway", "192.168.1.1"},
        {"dns1", "114.114.114.114"},
        {"lan-ip", "192.168.2.1"},
        {"modbus-address", "1"},
        {"output-hold", "3"},
        {"rs485-mode", "2"},
        {"work-mode", "1"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString v = e.session->state()->rowValue(it.key());
        EXPECT_TRUE(v == it.value() || v.isEmpty()) << it.key().toStdString() << " = " << v.toStdString();
    }
    // The serial settings are the second request, long before the first held reply.
    EXPECT_EQ(e.session->state()->rowValues(QStringLiteral("rs485")),
              (QStringList{"9600", "NONE", "8", "1"}));
}

TEST_P(Faults, AnExceptionEmptiesTheRow) {
    ASSERT_TRUE(start({"--fault-exception", "174"})) << e.error.toStdString();
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(e.warnings(), QStringList{QStringLiteral("数据异常")});
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("rs485")), QString());
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("rs485-mode")), QStringLiteral("2"));
}

TEST_P(Faults, SixLostRepliesInARowEmptyTheQueue) {
    ASSERT_TRUE(start({"--fault-noreply", "1"})) << e.error.toStdString();
    e.session->reader()->setAutoRefresh(true);
    e.session->reader()->setRefreshInterval(100000);
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(timeouts(), 6);
    EXPECT_FALSE(e.session->reader()->refreshTimerActive());
    EXPECT_TRUE(e.session->reader()->autoRefreshToggle());
}

INSTANTIATE_TEST_SUITE_P(Links, Faults, ::testing::Values(Link::Pty, Link::Tcp),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

TEST(DroppedConnection, TheQueueIsClearedAndTheNextReadConnectsAgain) {
    EngineSim e;
    ASSERT_TRUE(e.start(13, QStringLiteral("V,V,-,-"), Link::Tcp, {"--fault-drop", "5"}))
        << e.error.toStdString();
    e.session->master()->setTimeoutMs(180);
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(e.session->queueSize(), 0);
    EXPECT_FALSE(e.session->link()->tcpActive());
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("device-name")), QStringLiteral("IO-MODULE"));
    EXPECT_EQ(e.session->state()->rowValue(QStringLiteral("output-hold")), QStringLiteral("3"));
    EXPECT_FALSE(
        e.rowsSeen.contains(QStringLiteral("modbus-address")));  // its request was dropped

    // The next read-all connects again and carries on until the next drop.
    QSignalSpy rows(e.session->state(), &TSessionState::rowValueChanged);
    ASSERT_TRUE(e.readAll());
    EXPECT_GE(rows.count(), 4);
    EXPECT_FALSE(e.session->link()->tcpActive());
}

// Replies held back with the later ones following in turn: the last reply of
// one session (the currents, block 0x60) is still owed when the next session
// on the same line starts, so its first request gets that reply and each later
// request would get the previous request's reply (the currents read would show
// the thermometer block). A session must show only what the module holds.
TEST(HeldRepliesFollowingInTurn, ASessionAfterAnOutOfStepLineShowsOnlyTheModulesValues) {
    EngineSim e;
    // Every fourth reply is held: the last block of each IO read.
    ASSERT_TRUE(e.start(13, QStringLiteral("A,A,-,-"), Link::Pty, {"--fault-hold", "4", "--hold-ms", "450"}))
        << e.error.toStdString();
    const QHash<TIoKey, QString> meters = {
        {TIoKey::temperature(1), "25.50"},
        {TIoKey::temperature(2), "25.50"},
        {TIoKey::current(1), "4.000"},
        {TIoKey::current(2), "8.000"},
    };
    const bool lamps[4] = {true, false, true, false};
    int shown = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // The next session opens the line at once, as the next run of the
            // command line does.
            e.session.reset();
            e.session = std::make_unique<TDeviceSession>(&e.pane);
            e.session->context().DelaySendMs = 0;
            ASSERT_TRUE(e.session->setupModel(13, TSensorFlags::FromLetters(QStringLiteral("A,A,-,-"))));
            e.session->link()->setCurDevId(1);
            ASSERT_TRUE(e.session->link()->openSerial(e.sim.ptyPath(), 9600));
        }
        e.session->master()->setTimeoutMs(90);  // given up after 90 ms, well before the held reply
        QSignalSpy drained(e.session.get(), &TDeviceSession::queueDrained);
        ASSERT_TRUE(e.session->reader()->readIo());
        ASSERT_TRUE(drained.count() > 0 || drained.wait(10000));
        for (auto it = meters.begin(); it != meters.end(); ++it) {
            if (!e.session->state()->hasMeter(it.key())) continue;
            ++shown;
            EXPECT_EQ(e.session->state()->meter(it.key()).Text.toStdString(), it.value().toStdString())
                << "kind " << int(it.key().Kind) << " channel " << it.key().Channel;
        }
        for (int k = 1; k <= 4; ++k) {
            if (e.session->state()->lampKnown(k)) {
                ++shown;
                EXPECT_EQ(e.session->state()->lamp(k), lamps[k - 1]) << "DI-" << k;
            }
            if (e.session->state()->switchKnown(k)) {
                ++shown;
                EXPECT_FALSE(e.session->state()->switchOn(k)) << "DO-" << k;
            }
        }
    }
    EXPECT_GT(shown, 0);
    // The held reply was never taken for the module's refusal.
    EXPECT_EQ(e.warnings().filter(QStringLiteral("数据异常")).size(), 0);
    EXPECT_GE(e.warnings().filter(QStringLiteral("reply does not match the request")).size(), 3);
}
