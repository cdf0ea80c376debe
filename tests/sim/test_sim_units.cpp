// Pieces of the simulator that decide on their own: cutting the request stream,
// the fault schedule and the clock registers.

#include <gtest/gtest.h>

#include "FaultPlan.h"
#include "FrameCutter.h"
#include "SimDevice.h"
#include "modbus/Crc.h"

using namespace kvtio;
using namespace kvtio::sim;

namespace {

// Appends the CRC to a hex request, so test frames are valid unless a case says otherwise.
QByteArray frame(const char* hexWithoutCrc) {
    return AppendCrc16(QByteArray::fromHex(hexWithoutCrc));
}

TEST(FrameCutter, CutsByRequestLengthAcrossChunks) {
    const QByteArray read = frame("010300B10001");
    const QByteArray write = frame("011010750002040001000C");
    const QByteArray coils = frame("010F0000000A020103");
    // Split at every position from 0 to the full length, empty chunks included, and fed with
    // take(false) after each as if more could come; together the two takes must give exactly these
    // four frames, leaving nothing buffered.
    const QByteArray stream = read + write + coils + read;
    // Every way of cutting the stream in two pieces gives the same four frames.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        FrameCutter c;
        c.feed(stream.left(cut));
        auto frames = c.take(false);
        c.feed(stream.mid(cut));
        for (auto& f : c.take(false)) frames.push_back(f);
        ASSERT_EQ(frames.size(), 4u) << cut;
        EXPECT_EQ(frames[0], read);
        EXPECT_EQ(frames[1], write);
        EXPECT_EQ(frames[2], coils);
        EXPECT_EQ(frames[3], read);
        EXPECT_EQ(c.buffered(), 0);
    }
}

// The cutter must return the good read and report exactly the leading bytes as skipped; where
// garbage looks like a frame start, take(false) may still wait, so take(true) is the call for a
// quiet line.
TEST(FrameCutter, ResynchronisesAfterGarbage) {
    const QByteArray read = frame("010300B10001");
    struct Case {
        const char* what;
        QByteArray before;
    };
    const Case cases[] = {
        {"one stray byte", QByteArray::fromHex("00")},
        {"start of a read", QByteArray::fromHex("0103")},
        {"read with a wrong CRC", QByteArray::fromHex("010300B100010000")},
        {"write whose byte count runs past the data", QByteArray::fromHex("011000000001FF")},
        {"noise", QByteArray::fromHex("FFFEFD7F80")},
    };
    for (const Case& c : cases) {
        FrameCutter cut;
        QByteArray skipped;
        cut.feed(c.before + read);
        auto frames = cut.take(false, &skipped);
        if (frames.empty()) frames = cut.take(true, &skipped);  // the line fell silent
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0], read) << c.what;
        EXPECT_EQ(skipped, c.before) << c.what;
    }
}

// With no known length for this function code, the cutter cuts where a CRC matches, and the read
// after it is still found.
TEST(FrameCutter, UnknownFunctionCodesAreCutAtAMatchingCrc) {
    const QByteArray diag = frame("01080000A537");
    const QByteArray read = frame("010300B10001");
    FrameCutter c;
    c.feed(diag + read);
    const auto frames = c.take(false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], diag);
    EXPECT_EQ(frames[1], read);
}

// A partial read stays buffered until take(true), which puts all four bytes into skipped and
// returns no frame.
TEST(FrameCutter, IncompleteFrameWaitsForMoreBytesUntilTheGap) {
    FrameCutter c;
    c.feed(QByteArray::fromHex("010300B1"));
    EXPECT_TRUE(c.take(false).empty());
    EXPECT_EQ(c.buffered(), 4);
    QByteArray skipped;
    EXPECT_TRUE(c.take(true, &skipped).empty());
    EXPECT_EQ(c.buffered(), 0);
    EXPECT_EQ(skipped.size(), 4);
}

// After each 64-byte piece of noise the buffer must stay under MaxUnknownFrame, so noise cannot
// grow it without bound.
TEST(FrameCutter, EndlessNoiseDoesNotPileUp) {
    FrameCutter c;
    for (int i = 0; i < 100; ++i) {
        c.feed(QByteArray(64, char(0x99)));
        c.take(false);
        ASSERT_LT(c.buffered(), FrameCutter::MaxUnknownFrame);
    }
}

// Unseeded faults fire on every Nth request counting from index 1: noReply = 3 gives 3, 6, 9, 12
// and badCrc = 2 the even ones, so both land at 6 and 12; unset faults stay off.
TEST(FaultPlan, EveryNthWithoutASeed) {
    FaultSettings s;
    s.noReply = 3;
    s.badCrc = 2;
    FaultPlan plan(s);
    std::vector<int> noReply, badCrc;
    for (int k = 1; k <= 12; ++k) {
        const FaultDecision d = plan.next();
        EXPECT_EQ(d.index, uint64_t(k));
        if (d.noReply) noReply.push_back(k);
        if (d.badCrc) badCrc.push_back(k);
        EXPECT_FALSE(d.split || d.join || d.slow || d.drop);
    }
    EXPECT_EQ(noReply, (std::vector<int>{3, 6, 9, 12}));
    EXPECT_EQ(badCrc, (std::vector<int>{2, 4, 6, 8, 10, 12}));
}

// About 100 drops of 400 are expected, checked between 60 and 140; the same seed must repeat them
// even with split set, and another seed must not.
TEST(FaultPlan, SeedGivesTheSameRandomSchedule) {
    auto schedule = [](uint32_t seed, int splitPeriod) {
        FaultSettings s;
        s.seed = seed;
        s.drop = 4;
        s.split = splitPeriod;
        FaultPlan plan(s);
        std::vector<int> drops;
        for (int k = 1; k <= 400; ++k)
            if (plan.next().drop) drops.push_back(k);
        return drops;
    };
    const auto a = schedule(7, 0);
    EXPECT_EQ(a, schedule(7, 0));
    EXPECT_EQ(a, schedule(7, 5)) << "another fault's setting shifted the schedule";
    EXPECT_NE(a, schedule(8, 0));
    // About one in four.
    EXPECT_GT(a.size(), 60u);
    EXPECT_LT(a.size(), 140u);
}

// Registers hold BCD pairs: the time here packs as year 19 with month 12, day 04 with hour 09,
// minute 56 with second 45, then weekday 3; a Sunday gives 7. Out-of-range fields and weekday 0
// read back as invalid.
TEST(ClockRegisters, BcdWithWeekday) {
    const QDateTime t(QDate(2019, 12, 4), QTime(9, 56, 45));
    const auto regs = clockRegisters(t);
    EXPECT_EQ(regs, (std::array<uint16_t, 4>{0x1912, 0x0409, 0x5645, 0x0003}));
    EXPECT_EQ(clockFromRegisters(regs), t);
    EXPECT_EQ(clockRegisters(QDateTime(QDate(2023, 1, 1), QTime(0, 0, 0)))[3], 7);  // a Sunday
    EXPECT_FALSE(clockFromRegisters({0x1900, 0x0109, 0x0000, 0x0001}).isValid());   // month 0
    EXPECT_FALSE(clockFromRegisters({0x1901, 0x0124, 0x0000, 0x0001}).isValid());   // hour 24
    EXPECT_FALSE(clockFromRegisters({0x1901, 0x0100, 0x6000, 0x0001}).isValid());   // minute 60
    EXPECT_FALSE(clockFromRegisters({0x1901, 0x0100, 0x0000, 0x0000}).isValid());   // weekday 0
}

}  // namespace
