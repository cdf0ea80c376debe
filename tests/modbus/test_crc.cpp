#include <gtest/gtest.h>

#include "modbus/Crc.h"

using namespace kvtio;

TEST(Crc, CheckValueAndExamples) {
    EXPECT_EQ(CRCCheck(QByteArray("123456789"), 9), 0x4B37);
    EXPECT_EQ(CRCCheck(QByteArray(), 0), 0xFFFF);
    EXPECT_EQ(AppendCrc16(QByteArray::fromHex("010300000001")).toHex(' ').toUpper(),
              QByteArray("01 03 00 00 00 01 84 0A"));
    EXPECT_TRUE(FrameCrcValid(QByteArray::fromHex("01030000000184 0A")));
    EXPECT_FALSE(FrameCrcValid(QByteArray::fromHex("010300000001840B")));
}
