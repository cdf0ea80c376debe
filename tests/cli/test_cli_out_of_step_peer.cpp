// kvtio-cli against a libmodbus RTU slave behind a relay that holds every
// third reply back and lets the later replies follow in turn: while a reply is
// held, the next request gets it and its own reply is held in its place, until
// no request has come for 450 ms. A held reply outlives the run that asked for
// it, so the next run starts out of step. Every run must either exit 0 showing
// exactly the slave's values or exit 1 saying why; none may show a value the
// slave does not hold (the thermometer decoded from the currents' block, say).

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <memory>

#include "CliTestUtil.h"
#include "HoldRelay.h"
#include "LibmodbusSlave.h"
#include "PtyPair.h"

using namespace kvtio::test;

namespace {

constexpr int kEvery = 3;
constexpr int kHoldMs = 450;
constexpr int kLanes = 10;        // slaves behind relays, each serving its runs one after another
constexpr int kRunsPerLane = 10;  // nine `io` runs and one `read`

const QStringList kTiming = {"--model",       "13", "--sensors",  "A,A,-,-",
                             "--interval-ms", "30", "--delay-ms", "0"};

// DI-1 and DI-3 on, DO-1 and DO-4 on, 25.50 ℃ (0x3106) at 0x50, 4 mA and 20 mA
// (0F A0, 4E 20) at 0x60; every other register holds its own value, so that
// no two blocks of the same size read alike.
void fill(modbus_mapping_t* m) {
    for (int i = 0; i < m->nb_registers; ++i) m->tab_registers[i] = uint16_t(1000 + 7 * i);
    m->tab_registers[0x50] = 0x3106;
    m->tab_registers[0x60] = 0x0FA0;
    m->tab_registers[0x61] = 0x4E20;
    const int coils[4] = {1, 0, 0, 1}, inputs[4] = {1, 0, 1, 0};
    for (int k = 0; k < 4; ++k) {
        m->tab_bits[k] = uint8_t(coils[k]);
        m->tab_input_bits[32 + k] = uint8_t(inputs[k]);
    }
}

using Flat = QHash<QString, QJsonValue>;

Flat flattenIo(const QJsonObject& io, const QString& prefix = QString()) {
    Flat m;
    for (const char* group : {"di", "do"}) {
        const QJsonObject g = io.value(QLatin1String(group)).toObject();
        for (const QString& k : g.keys()) m.insert(prefix + k, g.value(k));
    }
    const QJsonObject analog = io.value(QStringLiteral("analog")).toObject();
    for (const QString& k : analog.keys())
        m.insert(prefix + k, analog.value(k).toObject().value(QStringLiteral("text")));
    return m;
}

Flat flattenRead(const QJsonObject& j) {
    Flat m = flattenIo(j.value(QStringLiteral("io")).toObject(), QStringLiteral("io/"));
    for (const QJsonValue& row : j.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = row.toObject();
        const QJsonArray values = o.value(QStringLiteral("values")).toArray();
        for (int i = 0; i < values.size(); ++i)
            m.insert(o.value(QStringLiteral("row")).toString() + QLatin1Char('/') + QString::number(i),
                     values[i]);
    }
    const QJsonObject labels = j.value(QStringLiteral("labels")).toObject();
    for (const QString& k : labels.keys()) m.insert(k, labels.value(k));
    // The report and the logic rows leaf by leaf: a part left unread is not
    // shown, not wrong.
    std::function<void(const QString&, const QJsonValue&)> leaves = [&](const QString& key,
                                                                        const QJsonValue& v) {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            for (const QString& k : o.keys()) leaves(key + QLatin1Char('/') + k, o.value(k));
        } else if (v.isArray()) {
            const QJsonArray a = v.toArray();
            for (int i = 0; i < a.size(); ++i) leaves(key + QLatin1Char('/') + QString::number(i), a[i]);
        } else {
            m.insert(key, v);
        }
    };
    leaves(QStringLiteral("report"), j.value(QStringLiteral("report")));
    for (const QJsonValue& row : j.value(QStringLiteral("logic")).toArray())  // only the rows read are listed
        leaves(QStringLiteral("logic/%1").arg(row.toObject().value(QStringLiteral("row")).toInt()), row);
    return m;
}

bool blank(const QJsonValue& v) {
    return v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty());
}

struct Tally {
    int runs = 0, exit0 = 0, exit1 = 0, wrong = 0, incomplete = 0, withoutReason = 0, hung = 0, crashed = 0;
    int compared = 0;  // values shown and checked
    QStringList notes;
};

void judge(const QString& what, bool finished, int exitCode, const QString& err, const Flat& shown,
           const Flat& truth, Tally& t) {
    ++t.runs;
    if (!finished) {
        ++t.hung;
        t.notes << what + QStringLiteral(": hung");
        return;
    }
    if (exitCode != 0 && exitCode != 1) {
        ++t.crashed;
        t.notes << what + QStringLiteral(": exit %1 %2").arg(exitCode).arg(err);
        return;
    }
    bool complete = true;
    for (auto it = truth.begin(); it != truth.end(); ++it) {
        if (blank(it.value())) continue;
        const QJsonValue v = shown.value(it.key());
        if (blank(v)) {
            complete = false;
            continue;
        }
        ++t.compared;
        if (v != it.value()) {
            ++t.wrong;
            t.notes << QStringLiteral("%1: %2 shows %3, the slave holds %4\n%5")
                           .arg(
                               what, it.key(),
                               QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)),
                               QString::fromUtf8(
                                   QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)),
                               err);
        }
    }
    if (exitCode == 0) {
        ++t.exit0;
        if (!complete) {
            ++t.incomplete;
            t.notes << what + QStringLiteral(": exit 0 with values missing");
        }
    } else {
        ++t.exit1;
        if (!err.contains(QLatin1String("kvtio-cli: "))) {
            ++t.withoutReason;
            t.notes << what + QStringLiteral(": exit 1 without a reason");
        }
    }
}

struct Lane {
    PtyPair cliSide, slaveSide;
    std::unique_ptr<LibmodbusSlave> slave;
    std::unique_ptr<HoldRelay> relay;
    std::unique_ptr<QProcess> cli;
    QTimer watchdog;
    int run = 0;
};

}  // namespace

TEST(CliOutOfStepPeer,
     NoWrongValueFromALibmodbusSlaveBehindARelayThatHoldsRepliesAndLetsTheOthersFollowInTurn) {
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < kLanes; ++i) {
        auto lane = std::make_unique<Lane>();
        ASSERT_TRUE(lane->cliSide.isOpen() && lane->slaveSide.isOpen())
            << lane->cliSide.error().toStdString();
        lane->slave = std::make_unique<LibmodbusSlave>(lane->slaveSide.slavePath(), 1,
                                                       LibmodbusSlave::Sizes{64, 64, 4400, 64}, fill);
        ASSERT_TRUE(lane->slave->error().isEmpty()) << lane->slave->error().toStdString();
        lanes.push_back(std::move(lane));
    }

    // What the slave holds, as the command shows it over a line in step.
    const Flat ioTruth = {
        {"DI-1", true},
        {"DI-2", false},
        {"DI-3", true},
        {"DI-4", false},
        {"DO-1", true},
        {"DO-2", false},
        {"DO-3", false},
        {"DO-4", true},
        {"temperature1", "25.50"},
        {"current1", "4.000"},
        {"current2", "20.000"},
    };
    Flat readTruth;
    {
        HoldRelay inStep(lanes[0]->cliSide.masterFd(), lanes[0]->slaveSide.masterFd(), 0, 0,
                         HoldRelay::FollowInTurn);
        const CliRun io = RunCliProgram(QStringList{"--serial", lanes[0]->cliSide.slavePath()} + kTiming +
                                        QStringList{"io", "--json"});
        ASSERT_EQ(io.exitCode, 0) << io.describe();
        ASSERT_EQ(flattenIo(io.json()), ioTruth) << io.describe();
        const CliRun read = RunCliProgram(QStringList{"--serial", lanes[0]->cliSide.slavePath()} + kTiming +
                                          QStringList{"read", "--json"});
        ASSERT_EQ(read.exitCode, 0) << read.describe();
        readTruth = flattenRead(read.json());
        ASSERT_EQ(readTruth.value("io/temperature1"), QJsonValue("25.50")) << read.describe();
    }

    Tally t;
    QEventLoop loop;
    int lanesLeft = kLanes;
    std::function<void(int)> startRun;
    auto next = [&](int index) {
        Lane& lane = *lanes[size_t(index)];
        if (++lane.run < kRunsPerLane)
            QTimer::singleShot(0, &loop, [&startRun, index] { startRun(index); });
        else if (--lanesLeft == 0)
            loop.quit();
    };
    startRun = [&](int index) {
        Lane& lane = *lanes[size_t(index)];
        const bool isRead = lane.run == kRunsPerLane / 2;
        const QString what =
            QStringLiteral("lane %1 run %2 (%3)").arg(index).arg(lane.run).arg(isRead ? "read" : "io");
        lane.cli = std::make_unique<QProcess>();
        QProcess* p = lane.cli.get();
        QObject::connect(
            p, &QProcess::finished, &loop, [&, p, isRead, what, index](int code, QProcess::ExitStatus st) {
                lanes[size_t(index)]->watchdog.stop();
                const QString err = QString::fromUtf8(p->readAllStandardError());
                const QJsonObject j = QJsonDocument::fromJson(p->readAllStandardOutput()).object();
                judge(what, true, st == QProcess::NormalExit ? code : -1, err,
                      isRead ? flattenRead(j) : flattenIo(j), isRead ? readTruth : ioTruth, t);
                next(index);
            });
        QObject::disconnect(&lane.watchdog, nullptr, nullptr, nullptr);
        QObject::connect(&lane.watchdog, &QTimer::timeout, &loop, [&, p, what, index] {
            // A run that hangs is stopped and counted; the lane goes on.
            QObject::disconnect(p, nullptr, &loop, nullptr);
            p->kill();
            p->waitForFinished(3000);
            judge(what, false, -1, QString(), {}, {}, t);
            next(index);
        });
        lane.watchdog.setSingleShot(true);
        lane.watchdog.start(60000);
        p->start(CliProgram(), QStringList{"--serial", lane.cliSide.slavePath()} + kTiming +
                                   QStringList{isRead ? "read" : "io", "--json"});
    };
    for (auto& lane : lanes)
        lane->relay = std::make_unique<HoldRelay>(lane->cliSide.masterFd(), lane->slaveSide.masterFd(),
                                                  kEvery, kHoldMs, HoldRelay::FollowInTurn);
    for (int i = 0; i < kLanes; ++i) startRun(i);
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);  // the whole test is bounded
    loop.exec();

    int held = 0, outOfStep = 0;
    for (auto& lane : lanes) {
        held += lane->relay->held();
        outOfStep += lane->relay->outOfStep();
        if (lane->cli && lane->cli->state() != QProcess::NotRunning) {
            lane->cli->kill();
            lane->cli->waitForFinished(3000);
        }
    }
    const std::string notes = t.notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.runs, kLanes * kRunsPerLane) << notes;
    EXPECT_EQ(t.wrong, 0) << notes;
    EXPECT_EQ(t.incomplete, 0) << notes;
    EXPECT_EQ(t.withoutReason, 0) << notes;
    EXPECT_EQ(t.hung, 0) << notes;
    EXPECT_EQ(t.crashed, 0) << notes;
    // The relay did put the line out of step, and runs still got through whole.
    EXPECT_GT(held, 0);
    EXPECT_GT(outOfStep, 0);
    EXPECT_GT(t.exit1, 0);
    EXPECT_GT(t.compared, 0);
    std::printf(
        "runs %d, exit 0: %d, exit 1: %d, values shown %d, wrong %d; replies held %d, requests answered "
        "out of step %d\n",
        t.runs, t.exit0, t.exit1, t.compared, t.wrong, held, outOfStep);
}
