/*
 * Drives a TDeviceSession through two fake carriers, a serial one named COM3 and a network one,
 * with the send timer ticked by hand. The tests check sent frames, and how replies, exceptions,
 * time-outs and foreign or late frames end the head request. They also check the warnings logged
 * on each pane and the state published for switches, lamps, meters, header and rows. Requests run
 * one at a time from the head of the queue, so most tests answer with serial.reply and then look
 * at head(). Tests that loop over models call TearDown and SetUp to start with a fresh session.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include "FakeCarrier.h"
#include "device/DeviceSession.h"
#include "util/Globals.h"

using namespace kvtio;
using kvtio::test::FakeCarrier;
using kvtio::test::WarningsIn;

namespace {

// fromHex skips the blanks in strings such as "00 02 FF 00".
QByteArray H(const char* hex) {
    return QByteArray::fromHex(hex);
}
// The expected strings end with a blank after the last byte, as in "01 03 10 88 00 10 ".
QString hex(const QByteArray& b) {
    return HexWithBlanks(b);
}
// Value bytes of a well-formed reply to a read request.
QByteArray zeroReply(const TDataBind& r) {
    // Function 1 and 2 replies carry one bit per item, rounded up to whole bytes: 16 coils give
    // (16+7)/8 = 2 bytes. Register reads give two bytes per register: 16 registers give 32 bytes.
    return QByteArray(r.FunCodeR <= 2 ? (r.Len + 7) / 8 : 2 * r.Len, '\0');
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<TDeviceSession>(&mainPane);
        // With no send delay, a request queued on an idle line leaves at once; the tests rely on
        // this when they check serial.sent right after queueing.
        session->context().DelaySendMs = 0;
        // Ticks are driven by hand here: no real silence to wait for after a
        // time-out (the quiet rule has its own test).
        session->master()->setQuietMs(0);
        session->master()->setManualTicks(true);
        session->link()->setSerialCarrier(&serial);
        session->link()->setNetworkCarrier(&net);
        // Device id 1 is preset, so reads and presses pass the id check and serial frames start
        // with 01.
        session->link()->setCurDevId(1);
        // The network carrier starts closed; tests that use it open it.
        net.open = false;
    }
    void TearDown() override {
        // Tests also call TearDown and SetUp themselves to get a fresh session in the middle of a
        // test.
        session.reset();
    }
    void setup(int model, const char* sensors = "") {
        ASSERT_TRUE(session->setupModel(model, TSensorFlags::FromLetters(QLatin1String(sensors))));
    }
    // Valid only while the queue is non-empty.
    const TDataBind& head() const { return *session->queue().front(); }
    // Queues a read of the block at addr, sends it and lets the module answer.
    void answerRead(uint16_t addr, const QByteArray& value) {
        // The ASSERT on osWaitResult needs an idle queue beforehand: only then is the new read the
        // head that is already on the line.
        const TDataBind* tpl = session->registerMap()->FDataDictionary.value(addr);
        ASSERT_NE(tpl, nullptr) << addr;
        session->queueRequest(MakeReadRequest(*tpl, 1));
        ASSERT_EQ(head().Status, osWaitResult);
        serial.reply(tpl->FunCodeR, value);
    }
    // Ticks until the head times out.
    void timeOutHead() {
        // The first two ticks only raise FailCount. The third logs 数据超时 and drops the head, as the
        // read-all test shows.
        for (int i = 0; i < 3; ++i) session->TimerSendTimer();
    }
    QStringList serialWarnings() const { return WarningsIn(serial.pane); }
    QStringList mainWarnings() const { return WarningsIn(mainPane); }

    MemoryLogPane mainPane;
    FakeCarrier serial{QStringLiteral("COM3")};
    FakeCarrier net;
    std::unique_ptr<TDeviceSession> session;
};

}  // namespace

// On serial in Modbus mode, the interval falls as the baud rises and grows for writes. Function 3
// over 16 registers takes 2101 ms at 9600 baud and 2026 at 115200. Function 16 takes 2364 at 9600.
// Baud 0 counts as 300 and gives 4620. Scan mode uses a fixed step by baud: 2000 at 300, 1000 at
// 600, 100 at 9600. The network takes 1500 whatever the baud or function.
TEST(SendInterval, ByLinkBaudAndFunctionCode) {
    struct Case {
        bool serial;
        quint32 baud;
        uint8_t fc;
        uint16_t len;
        TLinkMode mode;
        int ms;
    };
    const Case cases[] = {
        {true, 9600, 3, 16, lmModbus, 2101},  {true, 115200, 3, 16, lmModbus, 2026},
        {true, 9600, 1, 8, lmModbus, 2101},   {true, 9600, 16, 16, lmModbus, 2364},
        {true, 9600, 5, 4, lmModbus, 2345},   {true, 300, 3, 16, lmScan, 2000},
        {true, 9600, 3, 16, lmScan, 100},     {true, 600, 3, 16, lmScan, 1000},
        {true, 0, 3, 16, lmModbus, 4620},  // no baud: 300
        {false, 9600, 3, 16, lmModbus, 1500}, {false, 9600, 16, 16, lmModbus, 1500},
        {false, 300, 3, 16, lmScan, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.serial << " " << c.baud << " fc" << int(c.fc) << " len" << c.len);
        EXPECT_EQ(SendIntervalMs(c.serial, c.baud, c.fc, c.len, c.mode), c.ms);
    }
}

// The interval is taken from the head request when it is sent: 2101 at the default baud, and 2026
// after the baud becomes 115200. A tick on an empty queue keeps 2026; the open network link gives
// 1500.
TEST_F(SessionTest, SendStepSetsTheIntervalOfTheHeadAndKeepsItOnAnEmptyQueue) {
    setup(11);
    session->reader()->readAll();
    EXPECT_EQ(session->master()->sendInterval(), 2101);
    serial.baud = 115200;
    session->clearQueue();
    session->reader()->readAll();
    EXPECT_EQ(session->master()->sendInterval(), 2026);
    session->clearQueue();
    session->TimerSendTimer();
    EXPECT_EQ(session->master()->sendInterval(), 2026);
    session->useNetwork();
    net.open = true;
    session->reader()->readAll();
    EXPECT_EQ(session->master()->sendInterval(), 1500);
}

// Model 11's read-all queues 44 requests but sends only the first: a 16-register read at 0x1088 =
// 4232, the name block. Two ticks only age it. The third logs the time-out on the serial pane, not
// the main one, and drops it. The next tick sends the read at 0x00AE = 174.
TEST_F(SessionTest, ReadAllSendsOneRequestAtATimeAndDropsAnUnansweredOneOnTheThirdTick) {
    setup(11);
    ASSERT_TRUE(session->reader()->readAll());
    const int queued = session->queueSize();
    EXPECT_EQ(queued, 27 + 13 + 4);
    ASSERT_EQ(serial.sent.size(), 1);
    EXPECT_EQ(hex(serial.sent[0]), QStringLiteral("01 03 10 88 00 10 "));
    EXPECT_TRUE(session->state()->progressVisible());
    session->TimerSendTimer();
    session->TimerSendTimer();
    EXPECT_EQ(serial.sent.size(), 1);
    EXPECT_TRUE(serialWarnings().isEmpty());
    session->TimerSendTimer();
    EXPECT_EQ(serialWarnings(), QStringList{QStringLiteral("数据超时 01 03 10 88 00 10 ")});
    EXPECT_TRUE(mainWarnings().isEmpty());
    EXPECT_EQ(session->queueSize(), queued - 1);
    session->TimerSendTimer();
    ASSERT_EQ(serial.sent.size(), 2);
    EXPECT_EQ(hex(serial.sent[1]), QStringLiteral("01 03 00 AE 00 02 "));  // the serial-settings row
}

// Five time-outs leave the count at 5, with the queue and the refresh timer still running. The
// sixth clears the queue, resets the count to 0, stops the timer and emits queueDrained once; by
// then six warnings have been logged.
TEST_F(SessionTest, SixTimeOutsInARowClearTheQueueAndStopTheRefreshTimer) {
    setup(13, "V,V");
    session->reader()->setAutoRefresh(true);
    QSignalSpy drained(session.get(), &TDeviceSession::queueDrained);
    session->reader()->readAll();
    // After each drop, the extra tick sends the next request, so every round times out a fresh
    // one.
    for (int i = 0; i < 5; ++i) timeOutHead(), session->TimerSendTimer();
    EXPECT_EQ(session->master()->consecutiveTimeouts(), 5);
    EXPECT_GT(session->queueSize(), 0);
    EXPECT_TRUE(session->reader()->refreshTimerActive());
    timeOutHead();
    EXPECT_EQ(session->queueSize(), 0);
    EXPECT_EQ(session->master()->consecutiveTimeouts(), 0);
    EXPECT_FALSE(session->reader()->refreshTimerActive());
    EXPECT_TRUE(session->reader()->autoRefreshToggle());  // the toggle keeps its state
    EXPECT_EQ(drained.count(), 1);
    EXPECT_EQ(serialWarnings().size(), 6);
}

// One well-formed reply resets the count after five time-outs, so the next time-out counts 1 and
// the queue survives.
TEST_F(SessionTest, AnyReplyInBetweenRestartsTheTimeOutCount) {
    setup(11);
    session->reader()->readAll();
    for (int i = 0; i < 5; ++i) timeOutHead(), session->TimerSendTimer();
    serial.reply(head().FunCodeR, zeroReply(head()));
    EXPECT_EQ(session->master()->consecutiveTimeouts(), 0);
    timeOutHead();
    EXPECT_EQ(session->master()->consecutiveTimeouts(), 1);
    EXPECT_GT(session->queueSize(), 0);
}

// After one tick, the head has FailCount 1.
TEST_F(SessionTest, OnlyTheSendTimersTicksAgeTheWaitingHead) {
    setup(11);
    session->reader()->readAll();
    session->TimerSendTimer();
    EXPECT_EQ(head().FailCount, 1);
    // Presses during the wait run the send step directly: the read whose
    // reply is on its way does not time out because of them.
    for (int i = 0; i < 3; ++i) {
        session->pressSwitch(1);
    }
    EXPECT_EQ(session->queue().front()->FailCount, 1);
    EXPECT_TRUE(serialWarnings().isEmpty());
    serial.reply(head().FunCodeR, zeroReply(head()));
    EXPECT_EQ(session->queue().front()->Opera, Tread);  // the next read of the read-all
    // Each press queued one write behind the read-all, so the answered read leaves 44 - 1 + 3.
    EXPECT_EQ(session->queueSize(), 27 + 13 + 4 - 1 + 3);
}

// Each case first shows a coil state by answering a coil read, then presses. The function 5 frame
// asks for the opposite state, FF 00 for on and 00 00 for off. It goes to the model's coil base
// plus tag-1: model 20 tag 3 writes 0x0502 = 1280 + 2, and model 15 tag 16 writes 0x000F. The
// switch stays enabled while the write waits.
TEST_F(SessionTest, APressWritesTheOppositeOfTheShownState) {
    struct Case {
        int model;
        const char* sensors;
        int tag;
        bool shownOn;
        const char* frame;
    };
    const Case cases[] = {
        {13, "V,V", 3, true, "01 05 00 02 00 00 "}, {13, "V,V", 3, false, "01 05 00 02 FF 00 "},
        {20, "V", 3, false, "01 05 05 02 FF 00 "},  {20, "V", 8, true, "01 05 05 07 00 00 "},
        {15, "", 16, false, "01 05 00 0F FF 00 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " DO-" << c.tag << (c.shownOn ? " on" : " off"));
        TearDown();
        SetUp();
        setup(c.model, c.sensors);
        // Show the state the case starts from.
        QByteArray coils(2, '\0');
        // Sets the tag's bit in its byte: tag 3 sets bit 2 of byte 0 (0x04), tag 16 sets bit 7 of
        // byte 1.
        if (c.shownOn) coils[(c.tag - 1) / 8] = char(1 << ((c.tag - 1) % 8));
        // Model 15 reads sixteen coils, so its reply needs two bytes; the other models need one,
        // and a wrong length does not match the read.
        answerRead(session->registerMap()->doBaseAddress(), coils.left(c.model == 15 ? 2 : 1));
        ASSERT_EQ(session->state()->switchOn(c.tag), c.shownOn);
        serial.sent.clear();
        ASSERT_TRUE(session->pressSwitch(c.tag));
        ASSERT_EQ(serial.sent.size(), 1);
        EXPECT_EQ(hex(serial.sent[0]), QString::fromLatin1(c.frame));
        EXPECT_EQ(head().Opera, TWrite);
        EXPECT_TRUE(session->state()->switchEnabled(c.tag));
        // The echo sets the asked state.
        serial.reply(5, serial.sent[0].mid(2, 4));
        EXPECT_EQ(session->state()->switchOn(c.tag), !c.shownOn);
        EXPECT_EQ(session->queueSize(), 0);
    }
}

// For both starting states, a timed-out write puts the switch back as shown before the press. The
// warning quotes the write frame.
TEST_F(SessionTest, ATimedOutSwitchWriteGoesBackToItsShownState) {
    setup(13, "V,V");
    for (bool shownOn : {false, true}) {
        answerRead(0, H(shownOn ? "04" : "00"));
        ASSERT_EQ(session->state()->switchOn(3), shownOn);
        ASSERT_TRUE(session->pressSwitch(3));
        timeOutHead();
        EXPECT_EQ(session->state()->switchOn(3), shownOn);
        EXPECT_EQ(serialWarnings().last(),
                  QString::fromUtf8(shownOn ? "数据超时 01 05 00 02 00 00 " : "数据超时 01 05 00 02 FF 00 "));
    }
}

// Tags 0, 17 and 5, which is beyond model 13's four channels, are refused without any
// switchEnabledChanged. A closed port or id 0 is refused with its own warning, and the switch is
// enabled again. Nothing is queued or sent.
TEST_F(SessionTest, PressesThatCannotWrite) {
    setup(13, "V,V");
    QSignalSpy enabled(session->state(), &TSessionState::switchEnabledChanged);
    EXPECT_FALSE(session->pressSwitch(5));  // beyond the four channels
    EXPECT_FALSE(session->pressSwitch(0));
    EXPECT_FALSE(session->pressSwitch(17));
    EXPECT_TRUE(enabled.isEmpty());
    serial.open = false;
    EXPECT_FALSE(session->pressSwitch(1));
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("串口未打开"));
    serial.open = true;
    session->link()->setCurDevId(0);
    EXPECT_FALSE(session->pressSwitch(1));
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("请先选择设备ID"));
    EXPECT_TRUE(session->state()->switchEnabled(1));  // released again after the refused press
    EXPECT_EQ(session->queueSize(), 0);
    EXPECT_TRUE(serial.sent.isEmpty());
}

TEST_F(SessionTest, IoPanelFollowsTheReplies) {
    setup(13, "V,V");
    // 0x05 sets bits 0 and 2, so lamps 1 and 3 light.
    answerRead(32, H("05"));
    EXPECT_TRUE(session->state()->lamp(1));
    EXPECT_FALSE(session->state()->lamp(2));
    EXPECT_TRUE(session->state()->lamp(3));
    EXPECT_FALSE(session->state()->lamp(4));
    answerRead(32, H("FF"));
    for (int k = 5; k <= 8; ++k) EXPECT_FALSE(session->state()->lamp(k)) << k;  // only n lamps are touched

    QSignalSpy switches(session->state(), &TSessionState::switchChanged);
    // 0xFF turns on only switches 1..4, with four switchChanged signals; 5..8 stay off and
    // disabled.
    answerRead(0, H("FF"));
    EXPECT_EQ(switches.count(), 4);
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(session->state()->switchOn(k));
    for (int k = 5; k <= 8; ++k) {
        EXPECT_FALSE(session->state()->switchOn(k));
        EXPECT_FALSE(session->state()->switchEnabled(k));
    }

    QSignalSpy meters(session->state(), &TSessionState::meterChanged);
    // Voltages show raw/1000 with three decimals: 0x09C4 = 2500 gives 2.500 and 0x0FA0 = 4000
    // gives 4.000. Temperatures show (raw - 10000)/100: 0x3106 = 12550 gives 25.50 and 0x2710 =
    // 10000 gives 0.00. Only the four live meters emit meterChanged, each with key, value and
    // text.
    answerRead(88, H("09C4 0FA0 0000 0000 0000 0000 0000 0000"));
    answerRead(80, H("3106 2710 0000 0000 0000 0000 0000 0000"));
    EXPECT_EQ(session->state()->meter(TIoKey::voltage(1)).Text, QStringLiteral("2.500"));
    EXPECT_EQ(session->state()->meter(TIoKey::voltage(2)).Text, QStringLiteral("4.000"));
    EXPECT_EQ(session->state()->meter(TIoKey::temperature(1)).Text, QStringLiteral("25.50"));
    EXPECT_EQ(session->state()->meter(TIoKey::temperature(2)).Text, QStringLiteral("0.00"));
    ASSERT_EQ(meters.count(), 4);
    EXPECT_EQ(meters[0][0].value<TIoKey>(), TIoKey::voltage(1));
    EXPECT_DOUBLE_EQ(meters[0][1].toDouble(), 2.5);
    EXPECT_EQ(meters[0][2].toString(), QStringLiteral("2.500"));
}

TEST_F(SessionTest, SixteenChannelCoilsAndCurrentMeters) {
    setup(15);
    // Channel 1 is bit 0 of the first byte and channel 16 is bit 7 of the second, so 01 80 turns
    // on exactly switches 1 and 16.
    answerRead(0, H("0180"));
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(session->state()->switchOn(k), k == 1 || k == 16) << k;
    answerRead(0, H("00"));  // one byte short: not the reply of this block
    EXPECT_TRUE(session->state()->switchOn(1));
    EXPECT_TRUE(session->state()->switchOn(16));
    EXPECT_EQ(session->queueSize(), 0);  // it ends without a value
    EXPECT_EQ(serialWarnings().last(),
              QStringLiteral("reply does not match the request: sent 01 01 00 00 00 10, got 01 01 01 00"));

    TearDown();
    SetUp();
    setup(17, "A,V,A,V");
    // On model 17, block 96 holds current 1 and block 91 holds voltage 4, one register each.
    answerRead(96, H("0FA0"));
    answerRead(91, H("09C4"));
    EXPECT_EQ(session->state()->meter(TIoKey::current(1)).Text, QStringLiteral("4.000"));
    EXPECT_EQ(session->state()->meter(TIoKey::voltage(4)).Text, QStringLiteral("2.500"));
}

// The coil read queued before the press is answered first and shows switch 1 off. It is not taken
// as the press's result: the write then goes out as FF 00 to coil 0, and only its echo turns
// switch 1 on.
TEST_F(SessionTest, ARefreshReplyDuringAPendingWriteNeverCountsAsAPress) {
    setup(13, "V,V");
    const TDataBind* doTpl = session->registerMap()->doTemplate();
    session->queueRequest(MakeReadRequest(*doTpl, 1));  // a refresh read is waiting
    ASSERT_TRUE(session->pressSwitch(1));               // asks for on behind it
    EXPECT_EQ(session->queueSize(), 2);
    serial.reply(1, H("00"));  // the refresh shows off
    EXPECT_FALSE(session->state()->switchOn(1));
    ASSERT_EQ(serial.sent.size(), 2);
    EXPECT_EQ(hex(serial.sent[1]), QStringLiteral("01 05 00 00 FF 00 "));
    serial.reply(5, H("00FF00"));
    EXPECT_TRUE(session->state()->switchOn(1));
    EXPECT_EQ(session->queueSize(), 0);
}

TEST_F(SessionTest, ExceptionReplyEmptiesTheRowAndReportsADataError) {
    setup(11);
    session->reader()->readAll();
    QByteArray name = QByteArray("Pump") + QByteArray(28, '\0');
    serial.reply(3, name);
    EXPECT_EQ(session->state()->rowValue(QStringLiteral("device-name")), QStringLiteral("Pump"));
    // Read everything once more; this time the name read fails.
    session->clearQueue();
    session->reader()->readAll();
    const int before = session->queueSize();
    const int sent = int(serial.sent.size());
    // 0x83 is function 3 with the high bit set, so this is an exception reply to the name read,
    // carrying code 02. It logs 数据异常 and clears the shown name. The request is dropped.
    serial.reply(0x83, H("02"));
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("数据异常"));
    // The exception's number and name are logged too.
    EXPECT_EQ(serial.pane.lines().filter(QStringLiteral("MODBUS EXCEPTION 02 (ILLEGAL DATA ADDRESS)")).size(), 1);
    EXPECT_EQ(session->state()->rowValue(QStringLiteral("device-name")), QString());
    EXPECT_EQ(session->queueSize(), before - 1);
    // The next request goes out at once, as after a good reply.
    EXPECT_EQ(serial.sent.size(), sent + 1);
}

// A reply on an empty queue changes nothing. The first timeOutHead drops the name read. The second
// one's first tick sends the next request and its other two ticks only age it, so one time-out is
// counted.
TEST_F(SessionTest, RepliesToNobodyAreIgnored) {
    setup(11);
    serial.reply(3, H("0001"));  // empty queue
    session->reader()->readAll();
    timeOutHead();
    timeOutHead();
    ASSERT_EQ(session->master()->consecutiveTimeouts(), 1);  // the second head is waiting one tick
    // Queue one more request in front of a fresh session state: a reply while
    // the head is not sent yet is ignored but counts as a sign of life.
    session->clearQueue();
    // With false, the request is queued but not sent, so the reply that follows finds no waiting
    // head.
    session->queueRequest(MakeReadRequest(*session->registerMap()->FDataDictionary.value(180), 1), false);
    serial.reply(3, H("0123"));
    EXPECT_EQ(session->master()->consecutiveTimeouts(), 0);
    EXPECT_EQ(session->queueSize(), 1);
    EXPECT_EQ(session->state()->header(THeaderField::SoftwareVersion), QString());
}

// For each model, read-all is answered with random bytes, usually with the head's function code,
// half the time as a well-formed zero reply, and from any device id. Whatever arrives, every
// request must end within 5000 steps.
TEST_F(SessionTest, RandomRepliesNeverStallTheQueue) {
    auto* rng = QRandomGenerator::global();
    for (int model = 11; model <= 20; ++model) {
        SCOPED_TRACE(model);
        TearDown();
        SetUp();
        setup(model, "A,V,A,V");
        session->reader()->readAll();
        int steps = 0;
        while (session->queueSize() > 0 && steps < 5000) {
            QByteArray v(int(rng->bounded(0, 40)), '\0');
            for (auto& b : v) b = char(rng->bounded(256));
            // Mostly the right function code and length, now and then anything.
            const TDataBind& h = head();
            const uint8_t fc = rng->bounded(8) == 0 ? uint8_t(rng->bounded(256)) : h.FunCodeR;
            if (rng->bounded(2) == 0) v = zeroReply(h);
            serial.reply(fc, v, uint8_t(rng->bounded(256)));
            session->TimerSendTimer();
            ++steps;
        }
        EXPECT_EQ(session->queueSize(), 0);
    }
}

TEST_F(SessionTest, LateRepliesAndForeignEchoesEndTheWaitingRequestWithoutAValue) {
    setup(11);
    session->reader()->readAll();          // the device name (16 registers) waits
    // A one-register reply to the 16-register name read ends it with a mismatch warning, not a
    // data error, and without a value; 43 requests remain.
    serial.reply(3, H("0102"));  // a late reply of a one-register block
    EXPECT_EQ(session->queueSize(), 43);
    EXPECT_EQ(session->state()->rowValue(QStringLiteral("device-name")), QString());
    EXPECT_EQ(serialWarnings().filter(QStringLiteral("reply does not match the request")).size(), 1);
    EXPECT_EQ(serialWarnings().filter(QStringLiteral("数据异常")).size(), 0);
    EXPECT_EQ(head().Status, osWaitResult);  // the next one is out (no quiet time here)
    // A function 16 echo to a read is also a mismatch and ends that read, leaving 42.
    serial.reply(16, H("108800"));  // an echo: not a read reply
    EXPECT_EQ(session->queueSize(), 42);
    EXPECT_EQ(serialWarnings().filter(QStringLiteral("reply does not match the request")).size(), 2);

    session->clearQueue();
    ASSERT_TRUE(session->pressSwitch(2));  // asks 01 05 00 01 FF 00
    // An echo for coil 0 does not match the coil 1 write. The write ends without changing switch
    // 2, and the later real echo and the unasked coil read find no request waiting.
    serial.reply(5, H("0000FF"));          // the echo of a write to coil 0
    EXPECT_EQ(session->queueSize(), 0);
    EXPECT_FALSE(session->state()->switchOn(2));
    serial.reply(5, H("01FF00"));  // its own echo, too late: nobody's
    EXPECT_FALSE(session->state()->switchOn(2));
    serial.reply(1, H("FF"));  // a coil read nobody asked for
    EXPECT_FALSE(session->state()->switchOn(2));
}

// Software 0x0A05 shows V10.0.5 and 0x0123 shows V1.2.3: the high byte, then each nibble of the
// low byte. Hardware 0x0210 shows V2.1. The date bytes 19 12 04 09 56 45 and the last register,
// 0003, show as 2019-12-04 09:56:45 3. The UTF-8 name is padded with zeros to 32 bytes. Each
// answer emits headerChanged once, and setLanguage switches the label text.
TEST_F(SessionTest, HeaderLabelsAndRowsFromReadReplies) {
    setup(13, "V,V");
    QSignalSpy labels(session->state(), &TSessionState::headerChanged);
    answerRead(180, H("0A05"));
    answerRead(181, H("0210"));
    answerRead(106, H("1912040956450003"));
    QByteArray name = QStringLiteral("一号机").toUtf8();
    answerRead(4232, name + QByteArray(32 - name.size(), '\0'));
    EXPECT_EQ(session->state()->header(THeaderField::SoftwareVersion), QStringLiteral("MCU软件版本:V10.0.5"));
    EXPECT_EQ(session->state()->header(THeaderField::HardwareVersion), QStringLiteral("MCU硬件版本:V2.1"));
    EXPECT_EQ(session->state()->header(THeaderField::DateTime), QStringLiteral("2019-12-04 09:56:45 3"));
    EXPECT_EQ(session->state()->header(THeaderField::DeviceName), QStringLiteral("设备名称:一号机"));
    EXPECT_EQ(labels.count(), 4);
    session->setLanguage(LangEnglish);
    answerRead(180, H("0123"));
    EXPECT_EQ(session->state()->header(THeaderField::SoftwareVersion), QStringLiteral("MCU Software Version:V1.2.3"));

    // A serial-settings row fills its four editors.
    const TDataBind* rs = session->registerMap()->rowTemplate(QStringLiteral("rs485"));
    session->queueRequest(MakeReadRequest(*rs, 1));
    serial.reply(3, H("01C2001B"));
    EXPECT_EQ(session->state()->rowValues(QStringLiteral("rs485")),
              (QStringList{"115200", "EVEN", "8", "1"}));

    QSignalSpy logic(session->state(), &TSessionState::logicCmdReceived);
    // A logic block reply emits logicCmdReceived with its address and stores the parsed command:
    // four bytes, then 0x09C4 = 2500, then 0.
    answerRead(146, H("0102030409C40000"));
    ASSERT_EQ(logic.count(), 1);
    EXPECT_EQ(logic[0][0].value<quint16>(), 146);
    EXPECT_EQ(*session->state()->logicDictionary().value(146), (TrLogicCmd{1, 2, 3, 4, 2500, 0}));
    QSignalSpy report(session->state(), &TSessionState::reportReceived);
    // A report reply is passed on raw in reportReceived.
    answerRead(239, H("000100020003"));
    ASSERT_EQ(report.count(), 1);
    EXPECT_EQ(report[0][1].toByteArray(), H("000100020003"));
}

// Reading listen-port 0x01F6 = 502 sets the link's TCP port. The echo of a function 16 write of
// 0x1F90 = 8080 sets it again, so tcpPortChanged fires twice.
TEST_F(SessionTest, TheModulesPortBecomesTheConnectionPort) {
    setup(11);
    QSignalSpy port(session->link(), &TSessionLink::tcpPortChanged);
    const TDataBind* tpl = session->registerMap()->rowTemplate(QStringLiteral("listen-port"));
    session->queueRequest(MakeReadRequest(*tpl, 1));
    serial.reply(3, H("01F6"));
    EXPECT_EQ(session->link()->tcpPort(), 502);
    EXPECT_EQ(session->state()->rowValue(QStringLiteral("listen-port")), QStringLiteral("502"));
    session->queueWrite(*tpl, TRtuRequest::writeRegisters(1, tpl->StartAddr, {0x1F90}));
    serial.reply(16, H("10 76 00 01"));  // the echo of 4214, one register
    EXPECT_EQ(session->link()->tcpPort(), 8080);
    EXPECT_EQ(port.count(), 2);
}

// A closed port or id 0 stops read-all with its warning. The refresh tick gives the same warnings
// and also turns auto-refresh off without queueing anything.
TEST_F(SessionTest, WarningsOfTheReadAndRefreshPaths) {
    setup(11);
    serial.open = false;
    session->reader()->readAll();
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("串口未打开"));
    serial.open = true;
    session->link()->setCurDevId(0);
    session->reader()->readAll();
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("请先选择设备ID"));
    session->reader()->setAutoRefresh(true);
    session->reader()->tmrRefreshTimer();
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("请先选择设备ID"));
    EXPECT_FALSE(session->reader()->autoRefreshToggle());
    EXPECT_FALSE(session->reader()->refreshTimerActive());
    session->reader()->setAutoRefresh(true);
    serial.open = false;
    session->reader()->tmrRefreshTimer();
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("串口未打开"));
    EXPECT_FALSE(session->reader()->autoRefreshToggle());
    EXPECT_EQ(session->queueSize(), 0);

    // Text 254 is above the 1..253 range and logs the range warning; empty text sets id 0.
    session->link()->setDeviceIdText(QStringLiteral("254"));
    EXPECT_EQ(session->link()->curDevId(), 254);
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("输入的数字超出了范围（1-253）！"));
    session->link()->setDeviceIdText(QString());
    EXPECT_EQ(session->link()->curDevId(), 0);

    // Network mode writes its warnings to the main log.
    session->useNetwork();
    session->reader()->readAll();
    EXPECT_EQ(mainWarnings().last(), QStringLiteral("设备未连接，请先搜索设备"));
    EXPECT_FALSE(session->WritePrecondition());
    EXPECT_EQ(mainWarnings().size(), 2);
    EXPECT_TRUE(net.connects.isEmpty());
}

// Model 13 with "A,A" refreshes 106, 32, the coils at 0 and analog blocks 80 and 96, each flagged
// IsRefresh. A second refresh tick while they wait adds nothing.
TEST_F(SessionTest, TheRefreshQueuesItsBlocksOnlyIntoAnEmptyQueue) {
    setup(13, "A,A");
    session->reader()->tmrRefreshTimer();
    QList<uint16_t> addrs;
    for (const auto& r : session->queue()) {
        addrs << r->StartAddr;
        EXPECT_TRUE(r->IsRefresh);
    }
    EXPECT_EQ(addrs, (QList<uint16_t>{106, 32, 0, 80, 96}));
    EXPECT_TRUE(serial.sent.isEmpty());  // they leave on the next ticks
    session->reader()->tmrRefreshTimer();
    EXPECT_EQ(session->queueSize(), 5);
}

// startScan needs an open port. It sets the id to 0, switches to lmScan and queues the 253 probes.
// Each tick sends one probe at 100 ms spacing and drops it at once.
TEST_F(SessionTest, DeviceIdScan) {
    setup(11);
    serial.open = false;
    EXPECT_FALSE(session->reader()->startScan());
    EXPECT_EQ(serialWarnings().last(), QStringLiteral("串口未打开"));
    serial.open = true;
    QSignalSpy running(session->reader(), &TReadScheduler::scanRunningChanged);
    QSignalSpy added(session->state(), &TSessionState::scanDeviceAdded);
    ASSERT_TRUE(session->reader()->startScan());
    EXPECT_EQ(session->link()->curDevId(), 0);
    EXPECT_EQ(session->context().LinkMode, lmScan);
    EXPECT_EQ(session->queueSize(), 253);
    session->TimerSendTimer();
    EXPECT_EQ(session->master()->sendInterval(), 100);
    EXPECT_EQ(session->queueSize(), 252);  // sent and gone: probes are not waited for
    EXPECT_EQ(hex(serial.sent[0]), QStringLiteral("01 03 10 88 00 10 "));
    auto name = [](const char* s) { return QByteArray(s) + QByteArray(32 - int(qstrlen(s)), '\0'); };
    // Of these replies, only id 1 is listed: the second reply from 1 is a duplicate, the one from
    // 2 is short, and the one from 3 uses function 16.
    serial.reply(3, name("Pump"), 1);
    serial.reply(3, name("Pump"), 1);  // the same module twice
    serial.reply(3, name("x").left(30), 2);
    serial.reply(16, name("x"), 3);
    for (int i = 0; i < 252; ++i) session->TimerSendTimer();
    // The last probe goes to 0xFD = 253. The scan stops running once it is sent, but lmScan lasts
    // until id 253 answers. Names are listed up to their zero padding.
    EXPECT_EQ(hex(serial.sent.last()), QStringLiteral("FD 03 10 88 00 10 "));
    EXPECT_EQ(running.count(), 2);
    EXPECT_FALSE(session->reader()->scanRunning());
    serial.reply(3, name("Fan"), 77);
    EXPECT_EQ(session->context().LinkMode, lmScan);
    serial.reply(3, name("Last"), 253);
    EXPECT_EQ(session->context().LinkMode, lmModbus);
    EXPECT_EQ(session->state()->scanList(), (QList<TScanRecord>{{1, "Pump"}, {77, "Fan"}, {253, "Last"}}));
    EXPECT_EQ(added.count(), 3);
    EXPECT_EQ(session->state()->header(THeaderField::ScanCount), QStringLiteral("3"));

    // A new scan empties the list; stopScan empties the queue and goes back to lmModbus.
    ASSERT_TRUE(session->reader()->startScan());
    EXPECT_TRUE(session->state()->scanList().isEmpty());
    session->reader()->stopScan();
    EXPECT_EQ(session->queueSize(), 0);
    EXPECT_EQ(session->context().LinkMode, lmModbus);
}

// The connect goes to the address at the carrier's default port. While the address is not in the
// device list, frames carry id 0; here the frame reads 0x61DC = 25052, model 20's name block.
TEST_F(SessionTest, NetworkModeSendsToTheListedIdAndClearsOnDisconnect) {
    setup(20, "V");
    session->useNetwork();
    net.connectSucceeds = true;
    session->link()->setNetworkAddress(QStringLiteral("10.0.0.5"));
    QSignalSpy web(session->link(), &TSessionLink::webPageAvailable);
    session->reader()->readAll();
    EXPECT_EQ(net.connects, QStringList{QStringLiteral("10.0.0.5:28899")});
    EXPECT_EQ(session->link()->curDevId(), 0);  // not in the device list
    ASSERT_EQ(net.sent.size(), 1);
    EXPECT_EQ(hex(net.sent[0]), QStringLiteral("00 03 61 DC 00 10 "));
    EXPECT_TRUE(serial.sent.isEmpty());
    EXPECT_EQ(session->context().DevIp, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(web.count(), 1);
    EXPECT_EQ(session->master()->sendInterval(), 1500);
    timeOutHead();
    EXPECT_EQ(mainWarnings().last(), QStringLiteral("数据超时 00 03 61 DC 00 10 "));

    // The disconnect empties the queue. Once the address is listed with id 9, frames carry 09.
    net.disconnectFrom();
    EXPECT_EQ(session->queueSize(), 0);
    session->link()->addNetworkDevice(QStringLiteral("10.0.0.5"), 9);
    session->reader()->readAll();
    EXPECT_EQ(session->link()->curDevId(), 9);
    EXPECT_EQ(hex(net.sent.last()), QStringLiteral("09 03 61 DC 00 10 "));

    // Back to serial: the queue is cleared and the connection closed.
    session->useSerial();
    EXPECT_EQ(session->queueSize(), 0);
    EXPECT_FALSE(net.open);
}

// Blanks and line breaks are removed. With the flag on, two CRC bytes are appended, and the flag
// is kept in the context. Text that is not hex, including full-width digits, is refused with
// 输入的字符不合理. Blank-only text is refused without a warning. Over the network, rawSend needs DevIp
// set and a carrier that connects.
TEST_F(SessionTest, RawSend) {
    setup(11);
    EXPECT_TRUE(session->rawSend(QStringLiteral("01 03 00 00\r\n00 01"), true));
    EXPECT_EQ(serial.raw, QStringList{QStringLiteral("010300000001840A")});
    EXPECT_TRUE(session->context().AppendCrc);
    EXPECT_TRUE(session->rawSend(QStringLiteral("010300000001"), false));
    EXPECT_FALSE(session->context().AppendCrc);
    for (const char* bad : {"0103G0", "01 0x 03", "０１"}) {
        EXPECT_FALSE(session->rawSend(QString::fromUtf8(bad), false)) << bad;
        EXPECT_EQ(serialWarnings().last(), QStringLiteral("输入的字符不合理！"));
    }
    const int warnings = int(serialWarnings().size());
    EXPECT_FALSE(session->rawSend(QStringLiteral("  \r\n"), true));
    EXPECT_EQ(serialWarnings().size(), warnings);
    EXPECT_EQ(serial.raw.size(), 2);

    session->useNetwork();
    EXPECT_FALSE(session->rawSend(QStringLiteral("0103"), false));
    EXPECT_EQ(mainWarnings().last(), QStringLiteral("设备未连接，请先搜索设备"));
    session->link()->setNetworkAddress(QStringLiteral("10.0.0.5"));
    session->context().DevIp = QStringLiteral("10.0.0.5");
    net.connectSucceeds = true;
    EXPECT_TRUE(session->rawSend(QStringLiteral("0103"), false));
    EXPECT_EQ(net.raw, QStringList{QStringLiteral("0103")});
}

// Model 12's read-all is answered with well-formed zero replies. Progress never falls, ends at 100
// and hides, and queueDrained fires once.
TEST_F(SessionTest, ProgressRunsToTheEndOfAReadAll) {
    setup(12);
    QSignalSpy drained(session.get(), &TDeviceSession::queueDrained);
    session->reader()->readAll();
    EXPECT_TRUE(session->state()->progressVisible());
    int last = -1;
    while (session->queueSize() > 0) {
        EXPECT_GE(session->state()->progress(), last);
        last = session->state()->progress();
        serial.reply(head().FunCodeR, zeroReply(head()));
    }
    EXPECT_EQ(session->state()->progress(), 100);
    EXPECT_FALSE(session->state()->progressVisible());
    EXPECT_EQ(drained.count(), 1);
}

// A reply from id 2 is ignored completely: no value, no removal and no new send.
TEST_F(SessionTest, AReplyFromAnotherDeviceIdIsIgnored) {
    setup(11);
    session->reader()->readAll();
    const TDataBind& h = head();
    QByteArray name = QByteArray("Pump") + QByteArray(28, '\0');
    serial.reply(h.FunCodeR, name, 2);  // module 2 answers in place of module 1
    EXPECT_EQ(session->state()->rowValue(QStringLiteral("device-name")), QString());
    EXPECT_EQ(session->queueSize(), 27 + 13 + 4);
    EXPECT_EQ(serial.sent.size(), 1);
    timeOutHead();  // ... and the request times out as if nobody had answered
    EXPECT_EQ(serialWarnings(), QStringList{QStringLiteral("数据超时 01 03 10 88 00 10 ")});
}

// The echo must repeat both address bytes. 00 02 matches only the low byte of 0x0502, so the write
// ends unacknowledged and switch 3 stays off.
TEST_F(SessionTest, AWriteEchoMustRepeatTheWholeAddress) {
    setup(20, "V");
    QSignalSpy acks(session.get(), &TDeviceSession::writeAcknowledged);
    ASSERT_TRUE(session->pressSwitch(3));  // 01 05 05 02 FF 00
    serial.reply(5, H("00 02 FF 00"));     // the same low byte at another address
    EXPECT_EQ(acks.count(), 0);
    EXPECT_EQ(session->queueSize(), 0);  // the write ends unacknowledged
    EXPECT_FALSE(session->state()->switchOn(3));
    ASSERT_TRUE(session->pressSwitch(3));
    serial.reply(5, H("05 02 FF 00"));
    EXPECT_EQ(acks.count(), 1);
    EXPECT_TRUE(session->state()->switchOn(3));
}

// A timed-out coil read emits no switchChanged and leaves switch 1 off and unknown.
TEST_F(SessionTest, ATimedOutReadOfTheSwitchesNeverMovesThem) {
    setup(13, "V,V");
    const TDataBind* tpl = session->registerMap()->doTemplate();
    ASSERT_NE(tpl, nullptr);
    session->queueRequest(MakeReadRequest(*tpl, 1));
    QSignalSpy switches(session->state(), &TSessionState::switchChanged);
    timeOutHead();
    EXPECT_EQ(switches.count(), 0);
    EXPECT_FALSE(session->state()->switchOn(1));
    EXPECT_FALSE(session->state()->switchKnown(1));
}

// requestEnded reports one outcome per request: answered, exception (0x82), timed out, and
// cancelled for both the sent and the unsent request that clearQueue removes. The request's own
// finished signal fires once and keeps the value bytes.
TEST_F(SessionTest, EveryRequestEndsWithAnOutcome) {
    setup(13, "V,V");
    QList<TRequestOutcome> outcomes;
    QObject::connect(session.get(), &TDeviceSession::requestEnded,
            [&](const TDataBind&, TRequestOutcome o) { outcomes.append(o); });
    const TDataBind* tpl = session->registerMap()->FDataDictionary.value(32);
    ASSERT_NE(tpl, nullptr);
    TModbusRequest* r = session->queueRequest(MakeReadRequest(*tpl, 1));
    ASSERT_NE(r, nullptr);
    QSignalSpy finished(r, &TModbusRequest::finished);
    serial.reply(2, H("05"));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(r->outcome(), TRequestOutcome::Answered);
    EXPECT_EQ(r->value(), H("05"));

    session->queueRequest(MakeReadRequest(*tpl, 1));
    serial.reply(0x82, H("03"));
    session->queueRequest(MakeReadRequest(*tpl, 1));
    timeOutHead();
    session->queueRequest(MakeReadRequest(*tpl, 1));
    session->queueRequest(MakeReadRequest(*tpl, 1), false);
    session->clearQueue();
    EXPECT_EQ(outcomes, (QList<TRequestOutcome>{TRequestOutcome::Answered, TRequestOutcome::Exception,
                                                TRequestOutcome::TimedOut, TRequestOutcome::Cancelled,
                                                TRequestOutcome::Cancelled}));

    // A lost connection ends what waited on it as lost, and the lamps that were
    // never read stay unknown.
    outcomes.clear();
    session->useNetwork();
    net.open = true;
    // The coil read pending when the link drops ends LinkLost and drains the queue. Lamp 1 stays
    // known from the earlier reply to 32.
    session->queueRequest(MakeReadRequest(*session->registerMap()->FDataDictionary.value(0), 1));
    QSignalSpy drained(session.get(), &TDeviceSession::queueDrained);
    net.disconnectFrom();
    EXPECT_EQ(outcomes, QList<TRequestOutcome>{TRequestOutcome::LinkLost});
    EXPECT_EQ(drained.count(), 1);
    EXPECT_FALSE(session->state()->switchKnown(1));
    EXPECT_TRUE(session->state()->lampKnown(1));
}

// With 150 ms of quiet, the tick after the time-out does not send. The late reply is not taken as
// an answer and restarts the quiet time. qWaitFor lets real time pass until the read at 0x00AE
// leaves.
TEST_F(SessionTest, AfterATimeOutTheLineMustFallQuietBeforeTheNextSend) {
    setup(11);
    session->master()->setQuietMs(150);
    session->reader()->readAll();
    const TDataBind first = head();
    timeOutHead();
    session->TimerSendTimer();
    EXPECT_EQ(serial.sent.size(), 1) << "sent while a late reply could still come";
    // The late reply of the first request arrives: it is nobody's, and the
    // quiet time starts again.
    QByteArray late = QByteArray("Pump") + QByteArray(28, '\0');
    serial.reply(first.FunCodeR, late);
    EXPECT_EQ(session->state()->rowValue(QStringLiteral("device-name")), QString());
    EXPECT_EQ(serial.sent.size(), 1);
    // Once the line has been silent long enough the next request leaves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return serial.sent.size() == 2; }, 5000));
    EXPECT_EQ(hex(serial.sent[1]), QStringLiteral("01 03 00 AE 00 02 "));
}
