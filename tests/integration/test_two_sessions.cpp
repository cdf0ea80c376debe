// Two sessions in one process, each with its own simulator of another model,
// reading everything at the same time; replies the session must not take.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "EngineSim.h"
#include "PtyPair.h"
#include "modbus/Crc.h"

using namespace kvtio;
using namespace kvtio::test;

TEST(TwoSessions, ReadAllSideBySideEachGetsItsOwnModulesValues) {
    EngineSim beta;
    EngineSim epsilon;
    ASSERT_TRUE(beta.start(13, QStringLiteral("V,V,-,-"), Link::Pty)) << beta.error.toStdString();
    ASSERT_TRUE(epsilon.start(20, QStringLiteral("V,-,-,-"), Link::Tcp)) << epsilon.error.toStdString();
    epsilon.session->link()->setCurDevId(1);
    // The two contexts are the sessions' own.
    EXPECT_TRUE(beta.session->context().UseUart);
    EXPECT_FALSE(epsilon.session->context().UseUart);
    EXPECT_EQ(epsilon.session->context().NetPort, epsilon.sim.tcpPort());

    QSignalSpy betaDone(beta.session.get(), &TDeviceSession::queueDrained);
    QSignalSpy epsilonDone(epsilon.session.get(), &TDeviceSession::queueDrained);
    ASSERT_TRUE(beta.session->reader()->readAll());
    ASSERT_TRUE(epsilon.session->reader()->readAll());
    // Both are under way at once (the network one once its connection is up).
    EXPECT_GT(beta.session->queueSize(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return epsilon.session->queueSize() > 0; }, 5000));
    EXPECT_GT(beta.session->queueSize(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return betaDone.count() > 0 && epsilonDone.count() > 0; }, 60000));

    EXPECT_EQ(beta.warnings(), QStringList());
    EXPECT_EQ(epsilon.warnings(), QStringList());
    for (EngineSim* e : {&beta, &epsilon}) {
        EXPECT_EQ(e->session->state()->header(THeaderField::DeviceName), QStringLiteral("设备名称:IO-MODULE"));
        EXPECT_EQ(e->session->state()->header(THeaderField::SoftwareVersion), QStringLiteral("MCU软件版本:V1.2.3"));
        EXPECT_EQ(e->session->state()->meter(TIoKey::voltage(1)).Text, QStringLiteral("2.500"));
    }
    // What only one of the two models has.
    EXPECT_EQ(epsilon.session->state()->header(THeaderField::Mac), QStringLiteral("MAC:001122334455"));
    EXPECT_EQ(beta.session->state()->header(THeaderField::Mac), QString());
    EXPECT_EQ(beta.session->state()->header(THeaderField::DateTime), QStringLiteral("2019-12-04 09:56:45 3"));
    EXPECT_EQ(beta.session->state()->meter(TIoKey::voltage(2)).Text, QStringLiteral("5.000"));
    EXPECT_EQ(epsilon.session->link()->tcpPort(), epsilon.sim.tcpPort());
    EXPECT_EQ(beta.session->link()->tcpPort(), 28899);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(beta.session->state()->lamp(k), bool((0xA5 >> (k - 1)) & 1)) << "DI-" << k;
}

TEST(ExceptionReply, ItsNumberAndNameAreLogged) {
    EngineSim e;
    ASSERT_TRUE(e.start(11, QString(), Link::Pty, {QStringLiteral("--fault-exception"), QStringLiteral("174")}))
        << e.error.toStdString();
    ASSERT_TRUE(e.readAll());
    EXPECT_EQ(e.warnings(), QStringList{QStringLiteral("数据异常")});
    // The module refuses the block with exception 04.
    EXPECT_EQ(e.pane.lines().filter(QStringLiteral("MODBUS EXCEPTION 04 (SERVER DEVICE FAILURE)")).size(), 1);
}

TEST(WrongDeviceId, AReplyFromAnotherModuleOnTheLineIsIgnored) {
    PtyPair line;  // the test plays the modules on the far side
    ASSERT_TRUE(line.isOpen()) << line.error().toStdString();
    MemoryLogPane pane;
    TDeviceSession s(&pane);
    s.context().DelaySendMs = 0;
    s.master()->setQuietMs(0);
    ASSERT_TRUE(s.setupModel(11, TSensorFlags()));
    s.link()->setCurDevId(1);
    s.master()->setTimeoutMs(300);
    ASSERT_TRUE(s.link()->openSerial(line.slavePath(), 9600));
    QSignalSpy ended(&s, &TDeviceSession::requestEnded);
    ASSERT_TRUE(s.reader()->readAll());
    const QByteArray request = line.readMaster(8, 5000);
    ASSERT_EQ(request, AppendCrc16(QByteArray::fromHex("010310880010")));
    // Module 2 answers the name read meant for module 1.
    const QByteArray name = QByteArray("Pump") + QByteArray(28, '\0');
    ASSERT_TRUE(line.writeMaster(AppendCrc16(QByteArray::fromHex("020320") + name)));
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended[0][1].value<TRequestOutcome>(), TRequestOutcome::TimedOut);
    EXPECT_EQ(s.state()->rowValue(QStringLiteral("device-name")), QString());
    // The reply was seen on the line all the same.
    EXPECT_EQ(pane.lines().filter(QStringLiteral("02 03 20 50 75 6D 70 ")).size(), 1);
    s.clearQueue();
}
