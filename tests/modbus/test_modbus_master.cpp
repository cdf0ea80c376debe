// The Modbus master against a line whose replies are out of step: a reply held
// back somewhere on the way comes when the next request has gone out, and the
// replies behind it follow in turn, so each later request gets the previous
// request's reply. A reply that does not fit the waiting request must end it
// without a value, and nothing may go out again until the line is quiet.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QTest>
#include <deque>

#include "modbus/Carrier.h"
#include "modbus/Crc.h"
#include "modbus/ModbusMaster.h"
#include "modbus/ModbusRtuRequest.h"
#include "util/SessionContext.h"

using namespace kvtio;

namespace {

QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The typed request whose frame is hex: the cases here are written as the
// requests go out on the line.
TRtuRequest R(const char* hex) {
    const QByteArray f = H(hex);
    const auto id = uint8_t(f[0]);
    const auto fc = uint8_t(f[1]);
    const auto addr = uint16_t(uint8_t(f[2]) << 8 | uint8_t(f[3]));
    const auto word = uint16_t(uint8_t(f[4]) << 8 | uint8_t(f[5]));
    TRtuRequest r;
    switch (fc) {
        case 5: r = TRtuRequest::writeCoil(id, addr, word == 0xFF00); break;
        case 6: r = TRtuRequest::writeRegister(id, addr, word); break;
        case 16: r = TRtuRequest::writeRegisters(id, addr, WordsFromBytes(f.mid(7))); break;
        default: r = TRtuRequest::read(TModbusFunction(fc), id, addr, word); break;
    }
    EXPECT_EQ(EncodeRtuRequest(r), f) << hex;
    return r;
}

// A module of model 13 with two current transducers, as far as the IO panel
// reads it: DI-1 and DI-3 on, the outputs off, 25.50 ℃ in block 0x50 and
// 4 mA / 20 mA in block 0x60.
const QMap<QByteArray, QByteArray> kModule = {
    {H("010200200004"), H("01020105")},
    {H("010100000004"), H("01010100")},
    {H("010300500008"), H("01031031063106000000000000000000000000")},
    {H("010300600008"), H("0103100FA04E20000000000000000000000000")},
};

// What the line hands on: each request's reply, in the order the requests
// went out. With a reply owed from before, the next request gets that one and
// its own waits in its place; the owed reply goes out by itself only when no
// request comes for a while.
class OutOfStepLine : public IRequestCarrier {
public:
    bool isOpen() const override { return true; }
    bool send(const QByteArray& toSendBuf) override {
        sent.append(toSendBuf);
        sentAt.append(clock.elapsed());
        const QByteArray own = AppendCrc16(kModule.value(toSendBuf));
        if (owed.isEmpty()) {
            wire.push_back(own);
        } else {
            wire.push_back(owed);
            owed = own;
        }
        return true;
    }
    bool sendRaw(const QByteArray&) override { return true; }
    TRichEditCtrl* log() const override { return nullptr; }
    quint32 baudRate() const override { return 9600; }

    // One reply arrives; false when nothing is on its way.
    bool deliverOne() {
        if (wire.empty()) return false;
        const QByteArray bytes = wire.front();
        wire.pop_front();
        if (OnTraffic) OnTraffic({TTrafficEvent::Received, bytes});
        if (const auto r = DecodeRtuFrame(bytes, true); r && OnReply) OnReply(*r);
        return true;
    }
    // No request came for the hold time: the owed reply goes out.
    bool releaseOwed() {
        if (owed.isEmpty()) return false;
        wire.push_back(owed);
        owed.clear();
        return true;
    }

    QByteArray owed;
    std::deque<QByteArray> wire;
    QList<QByteArray> sent;
    QList<qint64> sentAt;
    QElapsedTimer clock;
};

class MasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.UseUart = true;
        ctx.LinkMode = lmModbus;
        master.setPauseMs(0);
        master.setCarriers(&line, nullptr);
        master.setManualTicks(true);  // no time-outs: every request here gets a reply
        master.setQuietMs(kQuietMs);
        line.clock.start();
    }
    TModbusRequest* submit(const char* hex) {
        TModbusRequest* r = master.submit(R(hex));
        requests.append(r);
        outcomes.append(TRequestOutcome::Pending);
        values.append(QByteArray());
        const int i = int(requests.size()) - 1;
        QObject::connect(r, &TModbusRequest::finished, [this, r, i] {
            outcomes[i] = r->outcome();
            values[i] = r->value();
            endedAt.insert(i, line.clock.elapsed());
        });
        return r;
    }
    bool allEnded() const {
        for (TRequestOutcome o : outcomes)
            if (o == TRequestOutcome::Pending) return false;
        return true;
    }
    // Plays the line until every request has ended: replies arrive one at a
    // time, and an owed reply goes out once nothing else is on its way.
    void run() {
        master.sendStep();
        QDeadlineTimer deadline(10000);
        while (!allEnded() && !deadline.hasExpired()) {
            if (line.deliverOne() || line.releaseOwed()) continue;
            (void)QTest::qWaitFor([&] { return !line.wire.empty() || allEnded(); }, 200);
        }
        while (line.deliverOne() || line.releaseOwed()) continue;
    }

    static constexpr int kQuietMs = 60;
    TSessionContext ctx;
    TModbusMaster master{&ctx};
    OutOfStepLine line;
    QList<TModbusRequest*> requests;
    QList<TRequestOutcome> outcomes;
    QList<QByteArray> values;
    QMap<int, qint64> endedAt;
};

}  // namespace

// The reply of block 0x60 (left over from an earlier read) is still on its
// way when the DI read goes out; the replies after it follow in turn. Taken
// one behind, the read of block 0x50 would get the currents 0F A0 4E 20 and
// show the thermometer at -60.00 ℃ where the module holds 25.50 ℃.
TEST_F(MasterTest, AReplyOutOfStepNeverGivesALaterRequestAWrongValue) {
    line.owed = AppendCrc16(kModule.value(H("010300600008")));
    const QList<const char*> asked = {"010200200004", "010100000004", "010300600008", "010300500008"};
    for (const char* f : asked) submit(f);
    run();
    ASSERT_TRUE(allEnded());
    for (int i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(asked[i]);
        if (outcomes[i] == TRequestOutcome::Answered) {
            EXPECT_EQ(QString::fromLatin1(values[i].toHex(' ')),
                      QString::fromLatin1(kModule.value(H(asked[i])).mid(3).toHex(' ')))
                << "a reply of another request was taken as this one's";
        }
    }
    // The DI read got a register reply: that is no exception of the module.
    EXPECT_NE(outcomes[0], TRequestOutcome::Exception);
    EXPECT_NE(outcomes[0], TRequestOutcome::Answered);
    // The line was given time to fall quiet before anything went out again,
    // and the requests after that got their own replies.
    ASSERT_EQ(line.sent.size(), asked.size());
    EXPECT_GE(line.sentAt[1] - endedAt.value(0), kQuietMs);
    for (int i = 1; i < asked.size(); ++i) EXPECT_EQ(outcomes[i], TRequestOutcome::Answered) << asked[i];
    EXPECT_EQ(values[3].left(2), H("3106")) << "the thermometer shows 25.50 ℃";
}

// Which reply ends the waiting request, and how: its own (answered), its
// exception reply (exception), anything else from its module (mismatch).
TEST_F(MasterTest, WhatEndsTheWaitingRequest) {
    struct Case {
        const char* request;
        const char* reply;  // without CRC
        TRequestOutcome outcome;
    };
    const Case cases[] = {
        {"010300500008", "01031031063106000000000000000000000000", TRequestOutcome::Answered},
        {"010300500008", "018302", TRequestOutcome::Exception},
        {"010300500008", "01010100", TRequestOutcome::Mismatch},    // another function
        {"010300500008", "018102", TRequestOutcome::Mismatch},      // another's exception
        {"010300500008", "010302000A", TRequestOutcome::Mismatch},  // one register
        {"010300500008", "010312310631060000000000000000000000000000", TRequestOutcome::Mismatch},
        {"010100000004", "01010100", TRequestOutcome::Answered},
        {"010100000004", "0101020000", TRequestOutcome::Mismatch},    // two bytes of bits
        {"010100000004", "01050000FF00", TRequestOutcome::Mismatch},  // a switch echo
        {"010200200010", "0102020500", TRequestOutcome::Answered},
        {"010200200010", "01020105", TRequestOutcome::Mismatch},
        {"01050001FF00", "01050001FF00", TRequestOutcome::Answered},
        {"01050001FF00", "01050000FF00", TRequestOutcome::Mismatch},  // another coil
        {"01050001FF00", "010500010000", TRequestOutcome::Mismatch},  // the other state
        {"01050001FF00", "018504", TRequestOutcome::Exception},
        {"01050001FF00", "01010101", TRequestOutcome::Mismatch},
        {"010600B10011", "010600B10011", TRequestOutcome::Answered},
        {"010600B10011", "010600B10012", TRequestOutcome::Mismatch},
        {"0110108800020400000000", "011010880002", TRequestOutcome::Answered},
        {"0110108800020400000000", "011010880001", TRequestOutcome::Mismatch},
        {"0110108800020400000000", "011000B10002", TRequestOutcome::Mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " <- " + c.reply);
        TSessionContext cx;
        TModbusMaster m(&cx);
        m.setPauseMs(0);
        OutOfStepLine l;
        l.clock.start();
        m.setCarriers(&l, nullptr);
        m.setManualTicks(true);
        m.setQuietMs(kQuietMs);
        TModbusRequest* r = m.submit(R(c.request));
        TModbusRequest* next = m.submit(R("010100000004"));
        TRequestOutcome got = TRequestOutcome::Pending;
        QObject::connect(r, &TModbusRequest::finished, [&] { got = r->outcome(); });
        m.sendStep();
        ASSERT_EQ(l.sent.size(), 1);
        l.wire.clear();
        l.wire.push_back(AppendCrc16(H(c.reply)));
        l.deliverOne();
        EXPECT_EQ(got, c.outcome);
        if (c.outcome == TRequestOutcome::Mismatch) {
            // Nothing goes out until the line has been quiet.
            EXPECT_TRUE(m.resynchronising());
            EXPECT_EQ(l.sent.size(), 1);
            QElapsedTimer t;
            t.start();
            EXPECT_TRUE(QTest::qWaitFor([&] { return l.sent.size() == 2; }, 2000));
            EXPECT_GE(t.elapsed(), kQuietMs - 5);
        } else {
            // Its own reply or its exception: the next request goes out at once.
            EXPECT_FALSE(m.resynchronising());
            EXPECT_EQ(l.sent.size(), 2);
        }
        EXPECT_FALSE(next->isFinished());
    }
}

// A reply that comes while the line falls quiet is nobody's, and the quiet
// time starts again; another module's reply leaves the request waiting.
TEST_F(MasterTest, RepliesDuringTheQuietTimeAreNobodysAndAnotherModulesReplyIsIgnored) {
    QList<TrModbusRtuRcv> unmatched;
    QObject::connect(&master, &TModbusMaster::unmatchedReply,
                     [&](const TrModbusRtuRcv& r) { unmatched.append(r); });
    QList<TRequestOutcome> mismatched;
    QObject::connect(&master, &TModbusMaster::replyMismatched,
                     [&](TModbusRequest* r, const TrModbusRtuRcv&) { mismatched.append(r->outcome()); });
    TModbusRequest* first = submit("010300500008");
    submit("010300600008");
    master.sendStep();
    line.wire.clear();
    line.wire.push_back(AppendCrc16(H("020300500008")));  // module 2 answers something
    line.deliverOne();
    EXPECT_FALSE(first->isFinished());
    EXPECT_EQ(unmatched.size(), 1);
    line.wire.push_back(AppendCrc16(kModule.value(H("010200200004"))));  // a DI reply
    line.deliverOne();
    EXPECT_EQ(outcomes[0], TRequestOutcome::Mismatch);
    EXPECT_EQ(mismatched.size(), 1);
    EXPECT_EQ(values[0], QByteArray());
    // Half-way through the quiet time the reply of the first request comes.
    QTest::qWait(kQuietMs / 2);
    line.wire.push_back(AppendCrc16(kModule.value(H("010300500008"))));
    QElapsedTimer sinceLate;
    sinceLate.start();
    line.deliverOne();
    EXPECT_EQ(unmatched.size(), 2);
    EXPECT_EQ(line.sent.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == 2; }, 2000));
    EXPECT_GE(sinceLate.elapsed(), kQuietMs - 5);
    EXPECT_EQ(line.sent[1], H("010300600008"));
    line.wire.clear();
    line.wire.push_back(AppendCrc16(kModule.value(H("010300600008"))));
    line.deliverOne();
    EXPECT_EQ(outcomes[1], TRequestOutcome::Answered);
    EXPECT_EQ(values[1], kModule.value(H("010300600008")).mid(3));
}

// The queue holds plain pointers: a request deleted while it waits in the
// queue, or while the queue is being cancelled, must leave no entry behind.
TEST_F(MasterTest, ARequestDeletedWhileQueuedOrBeingCancelledLeavesNoEntry) {
    TModbusRequest* first = master.submit(R("010300500008"));
    TModbusRequest* second = master.submit(R("010300600008"));
    TModbusRequest* third = master.submit(R("010100000004"));
    delete second;
    ASSERT_EQ(master.size(), 2);
    EXPECT_EQ(master.requests().back(), third);
    master.sendStep();
    line.wire.clear();
    line.wire.push_back(AppendCrc16(kModule.value(H("010300500008"))));
    line.deliverOne();
    EXPECT_EQ(first->outcome(), TRequestOutcome::Answered);
    ASSERT_EQ(line.sent.size(), 2);
    EXPECT_EQ(line.sent[1], H("010100000004"));

    // While the queue is cancelled, the first request's end deletes the one
    // behind it (and a third one cancels again from inside).
    TModbusRequest* a = master.submit(R("010300500008"));
    TModbusRequest* b = master.submit(R("010300600008"));
    TModbusRequest* c = master.submit(R("010200200004"));
    QList<TRequestOutcome> ended;
    QObject::connect(a, &TModbusRequest::finished, [&] {
        ended.append(a->outcome());
        delete b;
        master.cancelAll();
    });
    QObject::connect(c, &TModbusRequest::finished, [&] { ended.append(c->outcome()); });
    master.cancelAll(TRequestOutcome::LinkLost);
    EXPECT_EQ(ended, (QList<TRequestOutcome>{TRequestOutcome::LinkLost, TRequestOutcome::LinkLost}));
    EXPECT_TRUE(master.isEmpty());
}

// A request no frame can carry is refused where it is submitted: nothing is
// queued and nothing goes out.
TEST_F(MasterTest, ARequestNoFrameCanCarryIsNotQueued) {
    EXPECT_EQ(master.submit(TRtuRequest::writeRegisters(1, 0, QVector<uint16_t>(RtuMaxWriteRegisters + 1, 0))),
              nullptr);
    EXPECT_EQ(master.submit(TRtuRequest::read(TModbusFunction::ReadHoldingRegisters, 1, 0, 0)), nullptr);
    EXPECT_TRUE(master.isEmpty());
    master.sendStep();
    EXPECT_TRUE(line.sent.isEmpty());
    TModbusRequest* r = master.submit(TRtuRequest::writeRegisters(1, 0, QVector<uint16_t>(RtuMaxWriteRegisters, 7)));
    ASSERT_NE(r, nullptr);
    master.sendStep();
    ASSERT_EQ(line.sent.size(), 1);
    EXPECT_EQ(line.sent[0].size(), 7 + 2 * RtuMaxWriteRegisters);
    EXPECT_EQ(r->frame(), line.sent[0]);
}

// The master's own settings: a request gets its time-out in three ticks, goes
// out again while retries are left (each time once the line has been quiet),
// and the last try that goes unanswered ends it as timed out.
TEST_F(MasterTest, RetriesSendAnUnansweredRequestAgainAfterTheQuietTime) {
    struct Case {
        int retries;
        int tries;  // times it goes out
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}}) {
        SCOPED_TRACE(c.retries);
        line.sent.clear();
        master.setRetries(c.retries);
        QList<TModbusRequest*> retried;
        const auto hook = QObject::connect(&master, &TModbusMaster::requestRetried,
                                           [&](TModbusRequest* r) { retried.append(r); });
        TModbusRequest* r = submit("010300500008");
        // (After the previous case the line must first fall quiet.)
        master.sendStep();
        ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == 1; }, 2000));
        line.wire.clear();  // the module never answers
        for (int t = 1; t <= c.tries; ++t) {
            for (int i = 0; i < 3; ++i) master.tick();
            if (t < c.tries) {
                EXPECT_FALSE(r->isFinished());
                EXPECT_TRUE(master.resynchronising());
                // Nothing goes out before the line has been quiet.
                EXPECT_EQ(line.sent.size(), t);
                ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == t + 1; }, 2000));
                EXPECT_GE(line.sentAt[t] - line.sentAt[t - 1], kQuietMs);
                EXPECT_EQ(line.sent[t], H("010300500008"));
                line.wire.clear();
            }
        }
        EXPECT_EQ(outcomes.last(), TRequestOutcome::TimedOut);
        EXPECT_EQ(r->tries(), c.tries);
        EXPECT_EQ(retried.size(), c.tries - 1);
        EXPECT_EQ(line.sent.size(), c.tries);
        QObject::disconnect(hook);
    }

    // A retry that is answered answers the request.
    master.setRetries(1);
    line.sent.clear();
    submit("010300600008");
    master.sendStep();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == 1; }, 2000));
    line.wire.clear();
    for (int i = 0; i < 3; ++i) master.tick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == 2; }, 2000));
    ASSERT_TRUE(line.deliverOne());
    EXPECT_EQ(outcomes.last(), TRequestOutcome::Answered);
    EXPECT_EQ(values.last(), kModule.value(H("010300600008")).mid(3));
}

// A time-out of its own cuts the send timer's interval in three; without one
// the interval follows the line. The pause after an answered read holds the
// next request back; a write's echo does not.
TEST_F(MasterTest, TimeOutAndPauseAreTheMastersOwn) {
    submit("010300500008");
    master.sendStep();
    EXPECT_EQ(master.sendInterval(), SendIntervalMs(true, 9600, 3, 0, lmModbus));
    master.setTimeoutMs(90);
    master.sendStep();  // a waiting head is not aged, its interval is set again
    EXPECT_EQ(master.sendInterval(), 30);
    master.setTimeoutMs(0);
    line.deliverOne();
    ASSERT_EQ(outcomes[0], TRequestOutcome::Answered);
    EXPECT_EQ(master.state(), TMasterState::Idle);

    const int pause = 80;
    master.setPauseMs(pause);
    QElapsedTimer sinceAnswer;
    submit("010300600008");
    submit("010200200004");
    EXPECT_EQ(master.state(), TMasterState::Ready);
    master.sendStep();
    EXPECT_EQ(master.state(), TMasterState::Waiting);
    ASSERT_EQ(line.sent.size(), 2);
    line.deliverOne();
    sinceAnswer.start();
    EXPECT_EQ(line.sent.size(), 2) << "the next request waits for the pause";
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == 3; }, 2000));
    EXPECT_GE(sinceAnswer.elapsed(), pause - 5);
    line.deliverOne();

    // A write's echo lets the next request go at once.
    line.wire.clear();
    TModbusRequest* w = master.submit(TRtuRequest::writeRegister(1, 0xB1, 0x11));
    submit("010100000004");
    QObject::connect(w, &TModbusRequest::finished, [&] { outcomes.append(w->outcome()); });
    master.sendStep();  // (after the read's pause)
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.sent.size() == 4; }, 2000));
    line.wire.clear();
    line.wire.push_back(AppendCrc16(H("010600B10011")));
    line.deliverOne();
    EXPECT_EQ(outcomes.last(), TRequestOutcome::Answered);
    EXPECT_EQ(line.sent.size(), 5);
}

// The queue's running empty is told once, however it empties; the master
// goes idle and waits for the next request.
TEST_F(MasterTest, TheQueueRunningEmptyIsToldOnce) {
    int drained = 0;
    QObject::connect(&master, &TModbusMaster::drained, [&] { ++drained; });
    EXPECT_EQ(master.state(), TMasterState::Idle);
    submit("010300500008");
    master.sendStep();
    line.deliverOne();
    EXPECT_EQ(drained, 1);
    master.sendStep();
    master.tick();
    master.cancelAll();
    EXPECT_EQ(drained, 1);
    // Emptied by a time-out whose end cancels the queue again from inside.
    TModbusRequest* r = submit("010300600008");
    QObject::connect(r, &TModbusRequest::finished, [&] { master.cancelAll(); });
    master.sendStep();
    line.wire.clear();
    for (int i = 0; i < 3; ++i) master.tick();
    EXPECT_EQ(outcomes.last(), TRequestOutcome::TimedOut);
    EXPECT_EQ(drained, 2);
    EXPECT_EQ(master.state(), TMasterState::Idle);
    // Emptied by cancelling.
    submit("010100000004");
    submit("010200200004");
    master.cancelAll(TRequestOutcome::LinkLost);
    EXPECT_EQ(drained, 3);
    master.closeDown();
    EXPECT_EQ(master.state(), TMasterState::Closed);
    EXPECT_NE(master.submit(R("010100000004"), 0, true), nullptr);
    EXPECT_EQ(line.sent.size(), 2) << "nothing goes out after closing down";
}
