/*
 * Tests the RTU frame layer, one stage at a time. RtuReplyCutter splits received bytes into frames
 * by the length each header implies. DecodeRtuFrame checks a frame's CRC and cuts it into device
 * id, function code, length and value bytes. AnswerTo sets that record against the TRtuRequest
 * that asked for it. TRtuRequest builds typed requests that EncodeRtuRequest lays out, and refuses
 * any that no frame can carry.
 */
#include <gtest/gtest.h>

#include <random>

#include "modbus/Crc.h"
#include "modbus/ModbusRtu.h"
#include "modbus/ModbusRtuRequest.h"

using namespace kvtio;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
QByteArray withCrc(const char* h) { return AppendCrc16(hex(h)); }

// A 16-register read reply: 37 bytes in all.
QByteArray readReply16() {
    // Device 1, function 3, byte count 0x20: 32 data bytes, so 3 + 32 + 2 CRC = 37 bytes in all.
    QByteArray f = hex("010320");
    for (int i = 0; i < 32; ++i) f.append(char(i * 7));
    return AppendCrc16(f);
}

}  // namespace

// Value is taken from the fourth byte up to the CRC. A read reply thus loses its byte count, and a
// write echo keeps its address low byte onward. An exception carries no value. A bad CRC, fewer
// than 5 bytes or an empty frame yields no record.
TEST(DecodeRtuFrame, CutsEveryFrameTheSameWay) {
    struct Case {
        const char* what;
        QByteArray frame;
        bool fillLen;
        bool valid;
        int devId, funCode, len;
        QByteArray value;
    };
    const QByteArray reply = readReply16();
    const Case cases[] = {
        {"exception, 5 bytes", hex("018302C0F1"), true, true, 1, 0x83, 0, QByteArray()},
        {"read reply of 16 registers", reply, true, true, 1, 3, 32, reply.mid(3, 32)},
        {"read reply, Len left 0", reply, false, true, 1, 3, 0, reply.mid(3, 32)},
        {"write echo fc 16", withCrc("011010880010"), true, true, 1, 16, 3, hex("880010")},
        {"write echo fc 5", withCrc("07050003FF00"), true, true, 7, 5, 3, hex("03FF00")},
        {"bad CRC", hex("018302C0F2"), true, false, 0, 0, 0, {}},
        {"4 bytes", withCrc("0183"), true, false, 0, 0, 0, {}},
        {"empty", QByteArray(), true, false, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fillLen only decides whether Len is set to the value size; with it false, Len stays 0
        // while Value is still filled.
        const auto r = DecodeRtuFrame(c.frame, c.fillLen);
        ASSERT_EQ(r.has_value(), c.valid);
        if (!r) continue;
        EXPECT_EQ(r->DevId, c.devId);
        EXPECT_EQ(r->FunCode, c.funCode);
        EXPECT_EQ(r->Len, c.len);
        EXPECT_EQ(r->Value, c.value);
        // The decoder fills neither StartAddr nor DataTypes; they stay at their defaults for every
        // valid frame.
        EXPECT_EQ(r->StartAddr, 0);
        EXPECT_TRUE(r->DataTypes.isEmpty());
    }
}

// 300 bytes plus CRC make 302, so Value holds 302 - 3 - 2 = 297 bytes. Len is capped at 255
// instead of wrapping to 297 mod 256 = 41.
TEST(DecodeRtuFrame, LenNeverWrapsForOversizedFrames) {
    QByteArray f(300, '\x11');
    f = AppendCrc16(f);
    const auto r = DecodeRtuFrame(f, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Len, 255);
    EXPECT_EQ(r->Value.size(), 297);
}

using F = TModbusFunction;

// Each expected frame is laid out as id, function code, then address and count high byte first. A
// single coil write carries FF00 or 0000 instead of a count. The multi-register write adds a byte
// count and the words. The last case shows RtuMaxReadBits is 0x07D0.
TEST(RtuRequests, TypedRequestsLayOutTheFrames) {
    struct Case {
        const char* what;
        TRtuRequest request;
        QByteArray expected;  // without CRC
    } cases[] = {
        {"read coils", TRtuRequest::read(F::ReadCoils, 1, 0x0010, 8), hex("010100100008")},
        {"read inputs", TRtuRequest::read(F::ReadDiscreteInputs, 2, 0, 16), hex("020200000010")},
        {"read holding", TRtuRequest::read(F::ReadHoldingRegisters, 1, 0, 10), hex("01030000000A")},
        {"read input registers", TRtuRequest::read(F::ReadInputRegisters, 253, 0x1234, 0x007D), hex("FD041234007D")},
        {"coil on", TRtuRequest::writeCoil(1, 0x0002, true), hex("01050002FF00")},
        {"coil off", TRtuRequest::writeCoil(5, 0x0102, false), hex("050501020000")},
        {"write register", TRtuRequest::writeRegister(1, 0x1000, 0xA55A), hex("01061000A55A")},
        {"write registers", TRtuRequest::writeRegisters(1, 0x1088, {0x0001, 0xFFFF}), hex("0110108800020400 01FFFF")},
        {"most bits", TRtuRequest::read(F::ReadCoils, 1, 0, RtuMaxReadBits), hex("0101000007D0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.request.isValid());
        EXPECT_EQ(EncodeRtuRequest(c.request).toHex(' '), c.expected.toHex(' '));
    }
    // One request with its CRC is checked against fixed bytes, so AppendCrc16 is pinned to the
    // byte order a module expects.
    EXPECT_EQ(AppendCrc16(EncodeRtuRequest(TRtuRequest::read(F::ReadHoldingRegisters, 1, 0, 10))).toHex(' ').toUpper(),
              QByteArray("01 03 00 00 00 0A C5 CD"));
    // The multi-register write has a 7-byte head (id, fc, address 2, count 2, byte count 1). Byte
    // 6 holds twice the register count, so the largest write must still fit that one byte.
    const QByteArray w =
        EncodeRtuRequest(TRtuRequest::writeRegisters(1, 0, QVector<uint16_t>(RtuMaxWriteRegisters, 0x0102)));
    EXPECT_EQ(w.size(), 7 + 2 * RtuMaxWriteRegisters);
    EXPECT_EQ(uint8_t(w[6]), 2 * RtuMaxWriteRegisters);
}

// The limits of one frame are checked in one place: what no module accepts
// (and a byte count that would not fit) never becomes a frame.
TEST(RtuRequests, RequestsNoFrameCanCarryAreRefused) {
    // Hand-edited requests whose Count disagrees with their Values, or whose single-register write
    // carries two values, must be refused as well.
    TRtuRequest countWithoutValues = TRtuRequest::writeRegisters(1, 0, {1, 2});
    countWithoutValues.Count = 3;
    TRtuRequest twoValues = TRtuRequest::writeRegister(1, 0, 1);
    twoValues.Values.append(2);
    // A write of 128 registers would need a byte count of 256, which overflows its byte; the
    // 128-register input read is refused like the other over-limit counts.
    const TRtuRequest refused[] = {
        TRtuRequest::writeRegisters(1, 0, {}),
        TRtuRequest::writeRegisters(1, 0, QVector<uint16_t>(RtuMaxWriteRegisters + 1, 0)),
        TRtuRequest::writeRegisters(1, 0, QVector<uint16_t>(128, 0)),
        TRtuRequest::read(F::ReadHoldingRegisters, 1, 0, 0),
        TRtuRequest::read(F::ReadHoldingRegisters, 1, 0, RtuMaxReadRegisters + 1),
        TRtuRequest::read(F::ReadInputRegisters, 1, 0, 128),
        TRtuRequest::read(F::ReadCoils, 1, 0, 0),
        TRtuRequest::read(F::ReadDiscreteInputs, 1, 0, RtuMaxReadBits + 1),
        countWithoutValues,
        twoValues,
    };
    for (const TRtuRequest& r : refused) {
        SCOPED_TRACE(testing::Message() << int(r.functionCode()) << " count " << r.Count);
        EXPECT_FALSE(r.isValid());
        // A refused request encodes to an empty array rather than to a truncated or clamped frame.
        EXPECT_TRUE(EncodeRtuRequest(r).isEmpty());
    }
    // The read limit itself is accepted: the bound is inclusive.
    EXPECT_TRUE(TRtuRequest::read(F::ReadInputRegisters, 1, 0, RtuMaxReadRegisters).isValid());
}

// A reply from the request's module becomes its values, its exception, or a
// mismatch: another function code, another byte count, an echo of another write.
TEST(RtuRequests, RepliesBecomeTypedAnswers) {
    // Two registers expect a 4-byte count and nine coils a 2-byte count, so counts of 2 and 1 are
    // mismatches. An exception for another function (0x81 against fc 3) or a reply from device 2
    // is a mismatch too. Write echoes must repeat address and value, or address and count for fc
    // 16, and an echo with extra bytes is refused.
    struct Case {
        TRtuRequest request;
        const char* reply;  // without CRC
        TRtuAnswer::Kind kind;
        const char* data;  // Values: the data bytes
        uint8_t exception;
    };
    const Case cases[] = {
        {TRtuRequest::read(F::ReadHoldingRegisters, 1, 0x50, 2), "01030400010203", TRtuAnswer::Values, "00010203", 0},
        {TRtuRequest::read(F::ReadHoldingRegisters, 1, 0x50, 2), "018302", TRtuAnswer::Exception, "", 2},
        {TRtuRequest::read(F::ReadHoldingRegisters, 1, 0x50, 2), "018102", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::read(F::ReadHoldingRegisters, 1, 0x50, 2), "010302000A", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::read(F::ReadHoldingRegisters, 1, 0x50, 2), "01040400010203", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::read(F::ReadHoldingRegisters, 1, 0x50, 2), "02030400010203", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::read(F::ReadInputRegisters, 1, 0, 1), "0104021234", TRtuAnswer::Values, "1234", 0},
        {TRtuRequest::read(F::ReadCoils, 1, 0, 9), "0101020301", TRtuAnswer::Values, "0301", 0},
        {TRtuRequest::read(F::ReadCoils, 1, 0, 9), "01010103", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::read(F::ReadDiscreteInputs, 1, 0x20, 4), "01020105", TRtuAnswer::Values, "05", 0},
        {TRtuRequest::writeCoil(1, 2, true), "01050002FF00", TRtuAnswer::Values, "", 0},
        {TRtuRequest::writeCoil(1, 2, true), "010500020000", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::writeCoil(1, 2, true), "01050003FF00", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::writeCoil(1, 2, true), "018504", TRtuAnswer::Exception, "", 4},
        {TRtuRequest::writeRegister(1, 0xB1, 0x11), "010600B10011", TRtuAnswer::Values, "", 0},
        {TRtuRequest::writeRegister(1, 0xB1, 0x11), "010600B10012", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::writeRegisters(1, 0x1088, {0, 0}), "011010880002", TRtuAnswer::Values, "", 0},
        {TRtuRequest::writeRegisters(1, 0x1088, {0, 0}), "011010880001", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::writeRegisters(1, 0x1088, {0, 0}), "011000B10002", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::writeRegisters(1, 0x1088, {0, 0}), "0110108800020000", TRtuAnswer::Mismatch, "", 0},
        {TRtuRequest::writeRegisters(1, 0x1088, {0, 0}), "019003", TRtuAnswer::Exception, "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(EncodeRtuRequest(c.request).toHex().toStdString() + " <- " + c.reply);
        // Replies are given a valid CRC and decoded with Len filled, as the link hands them on,
        // before AnswerTo sees them.
        const auto reply = DecodeRtuFrame(AppendCrc16(hex(c.reply)), true);
        ASSERT_TRUE(reply);
        const TRtuAnswer a = AnswerTo(c.request, *reply);
        EXPECT_EQ(a.Result, c.kind);
        // toHex gives lower-case digits, so the expected data is lowered before comparing.
        EXPECT_EQ(a.Data.toHex(), QByteArray(c.data).toLower());
        EXPECT_EQ(a.ExceptionCode, c.exception);
    }
}

TEST(RtuRequests, RegisterWordsAndBytes) {
    // An odd trailing byte is dropped: five bytes give two words.
    EXPECT_EQ(WordsFromBytes(hex("0102FFFE03")), (QVector<uint16_t>{0x0102, 0xFFFE}));
    EXPECT_EQ(BytesFromWords({0x0102, 0xFFFE}), hex("0102FFFE"));
    EXPECT_EQ(ModbusFunctionOf(16), F::WriteMultipleRegisters);
    // Function 15 is not among the typed functions, and 0x83 is an exception code, not a function;
    // both give an empty result.
    EXPECT_FALSE(ModbusFunctionOf(15));
    EXPECT_FALSE(ModbusFunctionOf(0x83));
}

TEST(RtuRequests, HexTextOfFrames) {
    // Each byte is written in upper case followed by one space, trailing space included; empty
    // input gives an empty string.
    EXPECT_EQ(RtuFrameHex(hex("01030A00ff")), QStringLiteral("01 03 0A 00 FF "));
    EXPECT_EQ(RtuFrameHex(QByteArray()), QString());
}

// ---- the reply cutter ----

namespace {

// Frames from every chunk are collected in the order the cutter hands them on.
QList<QByteArray> feedAll(RtuReplyCutter& c, const QList<QByteArray>& chunks) {
    QList<QByteArray> out;
    for (const QByteArray& ch : chunks) out += c.feed(ch);
    return out;
}

}  // namespace

// A read reply is cut at 3 + byte count + 2 bytes, a write echo at 8 and an exception at 5.
// Leading bytes that start no valid frame are skipped until one fits. An incomplete tail stays
// pending.
TEST(RtuReplyCutter, CutsByModbusLength) {
    const QByteArray read = readReply16();
    const QByteArray echo = withCrc("011010880010");
    const QByteArray coil = withCrc("01050002FF00");
    const QByteArray exc = hex("018302C0F1");
    const QByteArray bits = withCrc("010102A501");
    QByteArray badCrc = withCrc("010302000A");
    // Flipping the lowest bit of the last CRC byte makes the frame fail its check while its length
    // stays readable.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x01);
    struct Case {
        const char* what;
        QList<QByteArray> chunks;
        QList<QByteArray> frames;
        QByteArray rest;  // still pending afterwards
    };
    const Case cases[] = {
        {"one frame", {read}, {read}, {}},
        {"split in two chunks", {read.left(10), read.mid(10)}, {read}, {}},
        {"split after the byte count", {read.left(3), read.mid(3)}, {read}, {}},
        {"split before the CRC", {read.left(36), read.mid(36)}, {read}, {}},
        {"two frames in one chunk", {read + echo}, {read, echo}, {}},
        {"three frames, the last one cut", {exc + coil + bits.left(4)}, {exc, coil}, bits.left(4)},
        {"garbage before a frame", {hex("0000") + echo}, {echo}, {}},
        {"unknown function code before a frame", {hex("0142") + read}, {read}, {}},
        {"bad-CRC frame followed by a good one", {badCrc + echo}, {echo}, {}},
        {"exception reply", {exc}, {exc}, {}},
        {"read of bits", {bits}, {bits}, {}},
        {"incomplete frame waits", {read.left(20)}, {}, read.left(20)},
        {"one byte waits", {hex("01")}, {}, hex("01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtuReplyCutter cutter;
        EXPECT_EQ(feedAll(cutter, c.chunks), c.frames);
        EXPECT_EQ(cutter.pending(), c.rest);
    }
}

// A frame must come out exactly with its last byte, never earlier and never held back for the next
// chunk.
TEST(RtuReplyCutter, ByteByByteHandsOnEachFrameWithItsLastByte) {
    const QList<QByteArray> frames = {readReply16(), hex("018302C0F1"), withCrc("01061000A55A"),
                                      withCrc("011010880010"), withCrc("0104020102")};
    RtuReplyCutter cutter;
    int frameIndex = 0;
    for (const QByteArray& f : frames) {
        for (int i = 0; i < f.size(); ++i) {
            const QList<QByteArray> got = cutter.feed(f.mid(i, 1));
            if (i + 1 < f.size()) {
                EXPECT_TRUE(got.isEmpty()) << "frame " << frameIndex << " byte " << i;
            } else {
                ASSERT_EQ(got.size(), 1) << "frame " << frameIndex;
                EXPECT_EQ(got[0], f);
            }
        }
        ++frameIndex;
    }
    EXPECT_TRUE(cutter.pending().isEmpty());
}

// The 37-byte read plus the 8-byte echo give 45 bytes. Every first cut and every fifth second cut
// are tried, empty chunks included, and both frames must come out whole.
TEST(RtuReplyCutter, EverySplitOfTwoFramesGivesBothFrames) {
    const QByteArray stream = readReply16() + withCrc("011010880010");
    for (int cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (int cut2 = cut1; cut2 <= stream.size(); cut2 += 5) {
            RtuReplyCutter cutter;
            const auto got = feedAll(cutter, {stream.left(cut1), stream.mid(cut1, cut2 - cut1), stream.mid(cut2)});
            ASSERT_EQ(got.size(), 2) << cut1 << "/" << cut2;
            EXPECT_EQ(got[0] + got[1], stream);
        }
    }
}

// The reply's header gives 16 data bytes, 21 bytes in all. After 11 bytes the cutter waits for the
// rest rather than searching the data for a frame.
TEST(RtuReplyCutter, DataOfAReplyStillComingInIsNotTakenForFrames) {
    // The register data of this reply holds a complete write echo with a valid
    // CRC; the reply arrives in two chunks, the first ending with that echo.
    const QByteArray inner = withCrc("011010880010");
    QByteArray reply = hex("010310") + inner + hex("0000000000000000");
    reply = AppendCrc16(reply);
    RtuReplyCutter cutter;
    EXPECT_TRUE(cutter.feed(reply.left(3 + inner.size())).isEmpty());
    EXPECT_EQ(cutter.feed(reply.mid(3 + inner.size())), QList<QByteArray>{reply});
}

// Feeding 8 + 5 bytes hands on the echo. flush returns the 5 waiting bytes and leaves nothing
// pending.
TEST(RtuReplyCutter, FlushDropsTheIncompleteRest) {
    RtuReplyCutter cutter;
    const QByteArray echo = withCrc("01050002FF00");
    EXPECT_EQ(cutter.feed(echo + echo.left(5)), QList<QByteArray>{echo});
    EXPECT_EQ(cutter.flush(), echo.left(5));
    EXPECT_TRUE(cutter.pending().isEmpty());
    // The next frame after a flush is cut from its own first byte.
    EXPECT_EQ(cutter.feed(echo), QList<QByteArray>{echo});
}

// Behind the stray 00 only 9 of the 21 bytes arrive, so feed waits. drain, called at the line gap,
// gives up the false start, records 00 as dropped and cuts the echo from what follows.
TEST(RtuReplyCutter, DrainFindsAFrameBehindAFalseStart) {
    // A stray 00 before the echo of id 1 looks like the head of a 21-byte read
    // reply (id 0, fc 1, byte count 16): the echo waits behind it until the gap.
    const QByteArray echo = withCrc("011010880010");
    RtuReplyCutter cutter;
    EXPECT_TRUE(cutter.feed(hex("00") + echo).isEmpty());
    EXPECT_EQ(cutter.drain(), QList<QByteArray>{echo});
    EXPECT_EQ(cutter.takeDropped(), hex("00"));
    EXPECT_TRUE(cutter.pending().isEmpty());
    // A cut-off reply at the gap is dropped whole.
    const QByteArray read = readReply16();
    EXPECT_TRUE(cutter.feed(read.left(30)).isEmpty());
    EXPECT_TRUE(cutter.drain().isEmpty());
    EXPECT_EQ(cutter.takeDropped(), read.left(30));
    // takeDropped empties the record: a second call finds nothing.
    EXPECT_TRUE(cutter.takeDropped().isEmpty());
}

// AA is dropped because AA 42 starts no frame. 42 is dropped because its 11-byte read fails the
// CRC. The echo is cut, then 00 is dropped before the unknown code 42.
TEST(RtuReplyCutter, ResyncDropsAreReported) {
    RtuReplyCutter cutter;
    const QByteArray echo = withCrc("01061000A55A");
    // 0x42 is no function code; "42 01 06 ..." would be an 11-byte read reply
    // but fails its CRC. A lone last byte may still start a frame and waits.
    EXPECT_EQ(cutter.feed(hex("AA42") + echo + hex("0042")), QList<QByteArray>{echo});
    EXPECT_EQ(cutter.takeDropped(), hex("AA4200"));
    EXPECT_EQ(cutter.pending(), hex("42"));
}

// A fixed seed keeps the run repeatable. Up to 128000 random bytes go in, and nothing dropped is
// taken until the end, yet the dropped record must stay within 4096 bytes. Every frame handed on,
// fed or drained, is long enough and passes its CRC.
TEST(RtuReplyCutter, ArbitraryBytesStayBoundedAndYieldOnlyValidFrames) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255), chunk(1, 64);
    RtuReplyCutter cutter;
    qsizetype maxPending = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(chunk(rng), '\0');
        for (char& b : bytes) b = char(byte(rng));
        for (const QByteArray& f : cutter.feed(bytes)) {
            ASSERT_GE(f.size(), RtuMinFrame);
            ASSERT_TRUE(FrameCrcValid(f));
        }
        maxPending = std::max(maxPending, cutter.pending().size());
        // Every 50 rounds a drain must leave nothing pending, as a line gap would.
        if (round % 50 == 0) {
            for (const QByteArray& f : cutter.drain()) ASSERT_TRUE(FrameCrcValid(f));
            ASSERT_TRUE(cutter.pending().isEmpty());
        }
    }
    // Pending never reaches RtuMaxReply, so random input cannot make the buffer grow without
    // bound.
    EXPECT_LT(maxPending, RtuMaxReply);
    EXPECT_LE(cutter.takeDropped().size(), 4096);
}

// 200 frames cycle through four shapes: a read of 1 to 100 registers, an fc 16 echo, an exception
// with a random code and a one-byte coil read. Fed in random chunks of 1 to 40 bytes, every frame
// must come out in order, with nothing left pending or dropped.
TEST(RtuReplyCutter, RandomChunkingOfAReplyStreamKeepsEveryFrame) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> chunk(1, 40), regs(1, 100), value(0, 255);
    QList<QByteArray> frames;
    QByteArray stream;
    for (int i = 0; i < 200; ++i) {
        QByteArray f;
        switch (i % 4) {
            case 0: {
                const int n = regs(rng);
                f = hex("0103");
                f.append(char(2 * n));
                for (int k = 0; k < 2 * n; ++k) f.append(char(value(rng)));
                break;
            }
            case 1: f = hex("011010880010"); break;
            case 2: f = hex("0183"); f.append(char(value(rng))); break;
            default: f = hex("0101"); f.append(char(1)); f.append(char(value(rng))); break;
        }
        f = AppendCrc16(f);
        frames << f;
        stream += f;
    }
    RtuReplyCutter cutter;
    QList<QByteArray> got;
    for (int pos = 0; pos < stream.size();) {
        const int n = chunk(rng);
        // The last chunk may run past the end of the stream; mid then returns only the bytes that
        // remain.
        got += cutter.feed(stream.mid(pos, n));
        pos += n;
    }
    EXPECT_EQ(got, frames);
    EXPECT_TRUE(cutter.pending().isEmpty());
    EXPECT_TRUE(cutter.takeDropped().isEmpty());
}
