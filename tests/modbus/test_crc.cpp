/*
 * Checks the Modbus CRC-16 helpers: CRCCheck over the first n bytes of a buffer, AppendCrc16
 * adding the two CRC bytes, and FrameCrcValid checking a frame's last two bytes against the bytes
 * before them.
 */
#include <gtest/gtest.h>

#include "modbus/Crc.h"

using namespace kvtio;

TEST(Crc, KnownValues) {
    struct Case {
        QByteArray data;
        int crc;
    } cases[] = {
        {QByteArray("123456789"), 0x4B37},
        {QByteArray(), 0xFFFF},
        {QByteArray::fromHex("010300000001"), 0x0A84},
        {QByteArray::fromHex("01030000000A"), 0xCDC5},
        {QByteArray::fromHex("0183 02"), 0xF1C0},
        {QByteArray(1, '\0'), 0x40BF},
    };
    for (const Case& c : cases) EXPECT_EQ(CRCCheck(c.data, int(c.data.size())), c.crc) << c.data.toHex(' ').constData();
}

TEST(Crc, OnlyTheGivenLengthCounts) {
    const QByteArray frame = QByteArray::fromHex("010300000001FFFF");
    EXPECT_EQ(CRCCheck(frame, 6), 0x0A84);
    EXPECT_EQ(CRCCheck(frame, 0), 0xFFFF);
    // A length past the end is clamped to the data.
    EXPECT_EQ(CRCCheck(QByteArray::fromHex("010300000001"), 100), 0x0A84);
}

TEST(Crc, AppendAndCheckFrames) {
    // CRCCheck gives 0x0A84 for these six bytes, and the frame carries it low byte first, 84 then
    // 0A.
    EXPECT_EQ(AppendCrc16(QByteArray::fromHex("010300000001")).toHex(' ').toUpper(),
              QByteArray("01 03 00 00 00 01 84 0A"));
    EXPECT_TRUE(FrameCrcValid(QByteArray::fromHex("010300000001840A")));
    EXPECT_FALSE(FrameCrcValid(QByteArray::fromHex("010300000001840B")));
    EXPECT_FALSE(FrameCrcValid(QByteArray::fromHex("01")));
    // Just a CRC over nothing.
    EXPECT_TRUE(FrameCrcValid(QByteArray::fromHex("FFFF")));
}
