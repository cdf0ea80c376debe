// The RTU framer: bursts of received bytes in, replies and the bytes that
// formed none out, by the rules of each kind of line.

#include <gtest/gtest.h>

#include "modbus/Crc.h"
#include "modbus/RtuFramer.h"

using namespace kvtio;

namespace {

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}
QByteArray withCrc(const char* h) {
    return AppendCrc16(hex(h));
}

// One step on the line: bytes that arrive, or a pause.
struct Step {
    QByteArray bytes;  // empty: the line pauses
};
Step bytes(const QByteArray& b) {
    return {b};
}
Step silence() {
    return {};
}

// What the framer handed on over the steps: the replies, the noise reported
// (one entry per burst end that had some) and the size of each ended burst.
struct Outcome {
    QList<QByteArray> frames;
    QList<QByteArray> noise;
    QList<qsizetype> bursts;
};

Outcome run(const TRtuLineRules& rules, const QList<Step>& steps) {
    TRtuFramer f(rules);
    Outcome out;
    auto end = [&](bool atPause) {
        const auto e = f.endBurst(atPause);
        out.frames += e.frames;
        if (!e.noise.isEmpty()) out.noise << e.noise;
        out.bursts << e.size;
    };
    for (const Step& s : steps) {
        if (s.bytes.isEmpty()) {
            if (f.busy()) end(true);
            continue;
        }
        out.frames += f.feed(s.bytes);
        if (f.burstFull()) end(false);
    }
    return out;
}

}  // namespace

TEST(RtuFramer, BurstsByTheRulesOfEachLine) {
    const QByteArray good = withCrc("0103020 00A");
    const QByteArray echo = withCrc("011010880010");
    const QByteArray zeros(1100, '\0');
    const struct {
        const char* what;
        TRtuLineRules rules;
        QList<Step> steps;
        QList<QByteArray> frames;
        QList<QByteArray> noise;
        QList<qsizetype> bursts;
    } cases[] = {
        {"a reply", SerialLineRules, {bytes(good), silence()}, {good}, {}, {7}},
        {"a reply in two pieces",
         TcpLineRules,
         {bytes(good.left(3)), bytes(good.mid(3)), silence()},
         {good},
         {},
         {7}},
        {"noise before a reply",
         SerialLineRules,
         {bytes(hex("FF") + good), silence()},
         {good},
         {hex("FF")},
         {8}},
        {"a false start hides a reply until the pause",
         TcpLineRules,
         {bytes(hex("00") + echo), silence()},
         {echo},
         {hex("00")},
         {9}},
        // A serial burst shorter than a frame is line noise: no trace. A TCP
        // connection carries no line noise: whatever formed no reply is shown.
        {"three stray bytes on a serial line",
         SerialLineRules,
         {bytes(hex("FFFFFF")), silence()},
         {},
         {},
         {3}},
        {"three stray bytes on a TCP connection",
         TcpLineRules,
         {bytes(hex("FFFFFF")), silence()},
         {},
         {hex("FFFFFF")},
         {3}},
        {"a reply cut short", SerialLineRules, {bytes(good.left(6)), silence()}, {}, {good.left(6)}, {6}},
        // A serial line that never pauses ends its burst every 1024 bytes; the
        // byte that might still start a reply waits for the pause.
        {"endless noise on a serial line",
         SerialLineRules,
         {bytes(zeros), silence()},
         {},
         {zeros.left(1099), zeros.left(1)},
         {1100, 0}},
        {"endless noise on a TCP connection", TcpLineRules, {bytes(zeros), silence()}, {}, {zeros}, {1100}},
        // The bytes of bursts ended by size count towards the next pause: a
        // short tail after them is still reported.
        {"a short tail after a long burst",
         SerialLineRules,
         {bytes(QByteArray(1024, '\x07')), bytes(hex("FFFF")), silence()},
         {},
         {QByteArray(1023, '\x07'), hex("07FFFF")},
         {1024, 2}},
        {"a pause with nothing received", TcpLineRules, {silence(), silence()}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run(c.rules, c.steps);
        EXPECT_EQ(o.frames, c.frames);
        EXPECT_EQ(o.noise, c.noise);
        EXPECT_EQ(o.bursts, c.bursts);
    }
}

TEST(RtuFramer, DiscardDropsWhatWaitsAndCountsLateBytesInTheBurst) {
    TRtuFramer f(SerialLineRules);
    const QByteArray reply = withCrc("0103020001");
    EXPECT_TRUE(f.feed(reply.left(4)).isEmpty());
    EXPECT_TRUE(f.busy());
    EXPECT_EQ(f.discard(hex("AB")), reply.left(4) + hex("AB"));
    EXPECT_TRUE(f.pending().isEmpty());
    // The discarded bytes are not noise of the burst, but its size holds them.
    const auto end = f.endBurst(true);
    EXPECT_TRUE(end.noise.isEmpty());
    EXPECT_EQ(end.size, 5);
    // The next reply is cut from its own first byte.
    EXPECT_EQ(f.feed(reply), QList<QByteArray>{reply});
}

TEST(RtuFramer, ClearForgetsEverything) {
    TRtuFramer f(SerialLineRules);
    f.feed(QByteArray(1024, '\0'));
    ASSERT_TRUE(f.burstFull());
    f.clear();
    EXPECT_FALSE(f.busy());
    EXPECT_FALSE(f.burstFull());
    // Without the earlier burst, a short one is line noise again.
    f.feed(hex("FFFF"));
    EXPECT_TRUE(f.endBurst(true).noise.isEmpty());
}
