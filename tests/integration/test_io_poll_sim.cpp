// The polls of a session's IO against kvtio-sim: one per round of IO reads,
// the simulator's values under the IO columns when every read was answered,
// empty values and the reason when not.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <csignal>

#include "EngineSim.h"
#include "device/IoPoll.h"

using namespace kvtio;
using namespace kvtio::test;

TEST(IoPollSim, EachRoundOfIoReadsIsOnePollWithTheSimulatorsValuesOrItsFailure) {
    EngineSim e;
    ASSERT_TRUE(e.start(20, QStringLiteral("V,V,V,V"), Link::Tcp)) << e.error.toStdString();
    TIoPollWatch watch(e.session.get());
    QList<TIoPoll> polls;
    QObject::connect(&watch, &TIoPollWatch::polled, [&](const TIoPoll& p) { polls.append(p); });
    const QStringList ids = [&] {
        QStringList l;
        for (const TIoColumn& c : watch.columns()) l << c.Id;
        return l;
    }();
    ASSERT_TRUE(ids.contains(QStringLiteral("DI-1")) && ids.contains(QStringLiteral("voltage1"))) << ids.join(',').toStdString();

    auto pollOnce = [&] {
        const int before = polls.size();
        if (!e.session->reader()->readIo()) return false;
        return QTest::qWaitFor([&] { return polls.size() > before; }, 15000);
    };
    // The read of everything connects and reads the IO too: a poll.
    ASSERT_TRUE(e.readAll());
    ASSERT_EQ(polls.size(), 1);
    ASSERT_TRUE(pollOnce());
    ASSERT_TRUE(pollOnce());
    ASSERT_EQ(polls.size(), 3);  // a round of several block reads is one poll
    // The simulator's discrete inputs in address order are DI-1, DI-2, ...
    const QJsonObject discrete = e.sim.dump()[QStringLiteral("discrete")].toObject();
    QList<int> addresses;
    for (const QString& k : discrete.keys()) addresses << k.toInt();
    std::sort(addresses.begin(), addresses.end());
    ASSERT_GE(addresses.size(), 8);
    for (const TIoPoll& p : polls) {
        EXPECT_EQ(p.Status, QStringLiteral("ok"));
        ASSERT_EQ(p.Values.size(), ids.size());
        EXPECT_EQ(p.Values[ids.indexOf(QStringLiteral("voltage1"))], QStringLiteral("2.500"));
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(p.Values[ids.indexOf(QStringLiteral("DI-%1").arg(k))],
                      QString::number(discrete[QString::number(addresses[k - 1])].toInt()))
                << "DI-" << k;
    }
    EXPECT_LE(polls[1].Time, polls[2].Time);

    // A module that stops answering: the round times out, no old values.
    e.session->master()->setTimeoutMs(300);
    ASSERT_EQ(::kill(pid_t(e.sim.pid()), SIGSTOP), 0);
    const bool timedOut = pollOnce();
    ::kill(pid_t(e.sim.pid()), SIGCONT);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(polls.last().Status, QStringLiteral("timeout"));
    EXPECT_EQ(polls.last().Values, QStringList(ids.size(), QString()));

    // The module goes away between rounds: a lost poll at once.
    polls.clear();
    e.sim.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !polls.isEmpty(); }, 10000));
    EXPECT_EQ(polls.last().Status, QStringLiteral("lost"));
    EXPECT_EQ(polls.last().Values, QStringList(ids.size(), QString()));
}
