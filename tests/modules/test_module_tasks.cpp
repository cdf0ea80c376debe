// The engine's module tasks against kvtio-sim over TCP on 127.0.0.1: the
// identity read (name, versions, MAC, module address, clock) of models with
// and without a clock, the clock read-back that tells a clock off by an hour
// from one that was set, and the outcomes a job runner sees for a silent, a
// refusing and an absent module.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>

#include "SimProcess.h"
#include "TaskRun.h"
#include "config/Maintenance.h"
#include "config/SessionWrites.h"
#include "device/DeviceSession.h"
#include "device/RegisterMap.h"
#include "jobs/ModuleTasks.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

TModuleLinkOptions fastLink() {
    TModuleLinkOptions o;
    o.DelaySendMs = 0;
    o.RequestTimeoutMs = 300;
    o.ConnectWaitMs = 3000;
    return o;
}

TJobTarget targetOf(const SimProcess& sim, int model) {
    TJobTarget t = TJobTarget::tcp(QStringLiteral("127.0.0.1"), sim.tcpPort(), 1);
    t.Model = model;
    return t;
}

// The start address of the model's device-name block.
int nameBlockAddress(int model) {
    TDeviceSession s;
    if (!s.setupModel(model, TSensorFlags{})) return -1;
    for (const auto& [addr, bound] : s.registerMap()->FDataDictionary)
        if (bound->DataType == TDtaType::TLabel3 && !bound->Row) return bound->StartAddr;
    return -1;
}

// Runs one module's task as the job runner would and returns its result.
TJobResult runOp(const TJobTarget& target, TModuleOpOptions options, QList<TConfigDifference>* diffs = nullptr) {
    TModuleOpTask task(target, std::move(options));
    std::optional<TJobResult> result;
    QObject::connect(&task, &TJobTask::finished, [&](const TJobResult& r) { result = r; });
    task.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    if (diffs) *diffs = task.differences();
    return result.value_or(TJobResult());
}

}  // namespace

struct IdentityCase {
    int model;
    const char* name;
    const char* mac;
    bool hasMac;  // the model tells its MAC over Modbus
};

class ModuleIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ModuleIdentity, ReadsWhatTheModuleTellsOfItself) {
    const IdentityCase c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", QString::number(c.model), "--tcp", "127.0.0.1:0", "--frozen", "--name", c.name,
                           "--mac", c.mac, "--id", "7"}))
        << sim.error().toStdString();
    TJobTarget target = targetOf(sim, c.model);
    target.DeviceId = 7;
    TDeviceSession session;
    ASSERT_EQ(RunTaskValue(OpenModuleSession(session, target, fastLink())), QString());
    const TModuleIdentity id = RunTaskValue(ReadModuleIdentity(session, 7));
    EXPECT_TRUE(id.complete()) << id.Answered << " of " << id.Requested;
    EXPECT_EQ(id.Name, QString::fromLatin1(c.name));
    EXPECT_EQ(MacText(id.Mac), c.hasMac ? MacText(QString::fromLatin1(c.mac)) : QString());
    EXPECT_FALSE(id.Firmware.isEmpty());
    EXPECT_FALSE(id.Hardware.isEmpty());
    EXPECT_EQ(id.ModuleAddress, 7);
    const QJsonObject dump = sim.dump();
    EXPECT_TRUE(id.Clock.startsWith(dump["clock"].toString().left(10))) << id.Clock.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, ModuleIdentity,
                         ::testing::Values(IdentityCase{13, "NORTH-13", "0A1B2C3D4E5F", false},
                                           IdentityCase{20, "SOUTH-20", "112233445566", true},
                                           IdentityCase{11, "WEST-11", "A0A1A2A3A4A5", false}));

TEST(ModuleClock, ReadBackTellsASetClockFromOneThatIsOff) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen"})) << sim.error().toStdString();
    // The simulator serves one connection at a time: this one ends before
    // the job task connects.
    auto session = std::make_unique<TDeviceSession>();
    ASSERT_EQ(RunTaskValue(OpenModuleSession(*session, targetOf(sim, 13), fastLink())), QString());
    const QDateTime set(QDate(2031, 5, 6), QTime(7, 8, 9));
    QElapsedTimer since;
    since.start();
    TModbusRequest* w = WriteMaintenance(*session, TMaintCmd::SyncClock, set);
    ASSERT_NE(w, nullptr);
    QSignalSpy written(w, &TModbusRequest::finished);
    ASSERT_TRUE(written.wait(5000));

    const TClockCheck right = RunTaskValue(CheckModuleClock(*session, 1, set, since));
    EXPECT_TRUE(right.HasClock);
    EXPECT_TRUE(right.Queued);
    EXPECT_TRUE(right.Reads.startsWith("2031-05-06 07:08:")) << right.Reads.toStdString();
    EXPECT_TRUE(right.ok()) << right.DriftS;

    // The same module held against a time an hour later: the drift shows.
    const TClockCheck off = RunTaskValue(CheckModuleClock(*session, 1, set.addSecs(3600), since));
    EXPECT_FALSE(off.ok());
    EXPECT_NEAR(double(off.DriftS), 3600.0, 5.0);
    session.reset();

    // The job task sets and checks in one go.
    TModuleOpOptions opt{TModuleOp::SetClock, fastLink()};
    opt.ClockTime = QDateTime(QDate(2032, 1, 2), QTime(3, 4, 5));
    const TJobResult r = runOp(targetOf(sim, 13), opt);
    EXPECT_EQ(r.Outcome, TJobOutcome::Ok) << r.Reason.toStdString();
    EXPECT_TRUE(r.Clock.startsWith("2032-01-02 03:04:0")) << r.Clock.toStdString();
    EXPECT_EQ(r.Changed, QStringList{"clock"});
}

TEST(ModuleOpTask, OutcomesOfSilentRefusingAndAbsentModules) {
    SimProcess good, silent, refusing;
    ASSERT_TRUE(good.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--name", "GOOD"}));
    ASSERT_TRUE(silent.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--fault-noreply", "1"}));
    ASSERT_TRUE(refusing.start({"--model", "13", "--tcp", "127.0.0.1:0", "--frozen", "--fault-exception",
                                QString::number(nameBlockAddress(13))}));
    // A port nobody listens on: taken and let go again.
    quint16 absentPort = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        absentPort = s.serverPort();
    }
    struct Row {
        TJobTarget target;
        TJobOutcome outcome;
        const char* reasonStart;
    };
    const Row rows[] = {
        {targetOf(good, 13), TJobOutcome::Ok, ""},
        {targetOf(silent, 13), TJobOutcome::Unreachable, "the module did not answer"},
        {targetOf(refusing, 13), TJobOutcome::Refused, "the module refused"},
        {TJobTarget::tcp("127.0.0.1", absentPort, 1), TJobOutcome::Unreachable, "cannot connect to 127.0.0.1:"},
    };
    for (const Row& row : rows) {
        const TJobResult r = runOp(row.target, TModuleOpOptions{TModuleOp::Identity, fastLink()});
        EXPECT_EQ(JobOutcomeWord(r.Outcome), JobOutcomeWord(row.outcome)) << row.target.label().toStdString();
        EXPECT_TRUE(*row.reasonStart ? r.Reason.startsWith(QLatin1String(row.reasonStart)) : r.Reason.isEmpty())
            << row.target.label().toStdString() << " " << JobOutcomeWord(r.Outcome).toStdString() << ": " << r.Reason.toStdString();
        if (row.outcome == TJobOutcome::Ok) {
            EXPECT_EQ(r.Name, "GOOD");
            EXPECT_EQ(r.ModelName, "BETAT-NET");
            EXPECT_FALSE(r.Firmware.isEmpty());
        }
    }
}
