// XModem-CRC blocks and the transmit queue built from an image.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

#include "upgrade/XModem.h"

using namespace kvtio;

namespace {

// Byte i is (i*7 + i/256) & 0xFF, so bytes 256 apart always differ by one (e.g. byte 0 is 0, byte
// 256 is 1). A block carried at the wrong offset therefore never compares equal.
QByteArray pattern(int size) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + i / 256) & 0xFF);
    return b;
}

// Each int becomes one char, so values 0..255 give exactly those bytes. This is how the CRC's high
// and low halves are built into an expected byte pair.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}

}  // namespace

// Reference values of the catalogue's CRC-16/XMODEM (also Python's
// binascii.crc_hqx(data, 0)).
TEST(XModemCrc, MatchesTheStandardXModemCrc) {
    struct Case {
        const char* what;
        QByteArray data;
        uint16_t crc;
    };
    QByteArray counting(128, '\0');
    for (int i = 0; i < 128; ++i) counting[i] = char(i);
    const Case cases[] = {
        {"check string", QByteArray("123456789"), 0x31C3},
        {"128 x 0x1A (a block of fill only)", QByteArray(128, char(0x1A)), 0xF8B0},
        {"128 x 0x00", QByteArray(128, '\0'), 0x0000},
        {"128 x 0xFF", QByteArray(128, char(0xFF)), 0xEDA9},
        {"0x00 .. 0x7F", counting, 0xE80A},
        {"nothing", QByteArray(), 0x0000},
    };
    // CalCrc(data, start, count) checks count bytes from start. An empty range gives 0x0000, as
    // the "nothing" case shows.
    for (const Case& c : cases) EXPECT_EQ(CalCrc(c.data, 0, int(c.data.size())), c.crc) << c.what;

    // Start index and count select the range.
    const QByteArray framed = QByteArray("xx123456789yy");
    // Start 2 skips "xx" and count 9 stops before "yy", so the result equals the check string's
    // value.
    EXPECT_EQ(CalCrc(framed, 2, 9), 0x31C3);
    // A range beyond the bytes is cut to them.
    EXPECT_EQ(CalCrc(framed, 2, 1000), CalCrc(framed, 2, 11));
}

// Expected order: 0x01, the block number, 255 minus the number, 128 data bytes from index 3, then
// the CRC at 131 (high byte) and 132 (low byte).
TEST(XModemBlock, Layout) {
    const QByteArray data = pattern(128);
    const QByteArray block = BuildXModemBlock(1, data);
    ASSERT_EQ(block.size(), XModemBlockSize);
    EXPECT_EQ(uint8_t(block[0]), 0x01);
    EXPECT_EQ(uint8_t(block[1]), 1);
    EXPECT_EQ(uint8_t(block[2]), 254);
    EXPECT_EQ(block.mid(3, 128), data);
    const uint16_t crc = CalCrc(data, 0, 128);
    EXPECT_EQ(uint8_t(block[131]), crc >> 8) << "CRC high byte first";
    EXPECT_EQ(uint8_t(block[132]), crc & 0xFF);

    // A short rest is filled with 0x1A; the CRC covers the fill.
    const QByteArray rest = BuildXModemBlock(8, bytesOf({1, 2, 3}));
    ASSERT_EQ(rest.size(), XModemBlockSize);
    EXPECT_EQ(rest.mid(3, 3), bytesOf({1, 2, 3}));
    EXPECT_EQ(rest.mid(6, 125), QByteArray(125, char(0x1A)));
    // The CRC covers indices 3..130 only (data plus fill), never the three header bytes.
    const uint16_t restCrc = CalCrc(rest, 3, 128);
    EXPECT_EQ(rest.right(2), bytesOf({restCrc >> 8, restCrc & 0xFF}));

    // Only fill: the block's CRC is the standard one of 128 x 0x1A.
    const QByteArray fill = BuildXModemBlock(0, QByteArray());
    // With no data all 128 bytes are fill, so this equals the 128 x 0x1A reference case above.
    EXPECT_EQ(fill.right(2), bytesOf({0xF8, 0xB0}));
    // Block number 0 gives complement 255.
    EXPECT_EQ(uint8_t(fill[2]), 255);
}

TEST(XModemQueue, BlocksFillAndEotBySize) {
    // blocks is size/128 rounded up, and lastData is what remains after the full blocks. For 1000,
    // seven full blocks take 896, leaving 104, so there are 8 blocks.
    struct Case {
        int size;
        int blocks;
        int lastData;  // data bytes in the last block
    };
    const Case cases[] = {
        {0, 0, 0},     {1, 1, 1},      {127, 1, 127},         {128, 1, 128},     {129, 2, 1},
        {256, 2, 128}, {1000, 8, 104}, {300 * 128, 300, 128}, {70000, 547, 112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray image = pattern(c.size);
        const auto queue = BuildXModemQueue(image);
        EXPECT_EQ(XModemBlockCount(c.size), c.blocks);
        // One entry per block, plus the EOT entry.
        ASSERT_EQ(int(queue.size()), c.blocks + 1);

        // The EOT entry comes last, alone.
        const TXModemData& eot = queue.back();
        EXPECT_EQ(eot.SendChar, bytesOf({0x04}));
        EXPECT_EQ(eot.listcount, 0);
        EXPECT_EQ(eot.sumcount, 0);
        EXPECT_EQ(eot.Status, xmsUnExecuted);
        // An empty image yields only the EOT entry, so there are no blocks to check.
        if (c.blocks == 0) continue;

        QByteArray carried;
        for (int i = 0; i < c.blocks; ++i) {
            const TXModemData& d = queue[size_t(i)];
            ASSERT_EQ(d.SendChar.size(), XModemBlockSize);
            EXPECT_EQ(d.listcount, i + 1);
            EXPECT_EQ(d.sumcount, c.blocks);
            EXPECT_EQ(d.Status, xmsUnExecuted);
            const uint16_t crc = CalCrc(d.SendChar, 3, 128);
            EXPECT_EQ(uint8_t(d.SendChar[131]), crc >> 8);
            EXPECT_EQ(uint8_t(d.SendChar[132]), crc & 0xFF);
            carried += d.SendChar.mid(3, 128);
        }
        // The blocks carry the image, then fill up to the block.
        EXPECT_EQ(carried.left(c.size), image);
        // When lastData is 128 the expected fill is empty.
        EXPECT_EQ(carried.mid(c.size), QByteArray(128 - c.lastData, char(0x1A)));
        EXPECT_EQ(carried, XModemPadded(image));
    }
}

TEST(XModemQueue, NumbersWrapFrom255To0) {
    const auto queue = BuildXModemQueue(pattern(300 * 128));
    ASSERT_EQ(queue.size(), 301u);
    for (int i = 0; i < 300; ++i) {
        // Queue index i holds block i+1, so the number byte wraps: index 254 is 255, index 255 is
        // 0 (complement 255), index 256 is 1.
        const int expected = (i + 1) % 256;  // 1 .. 255, 0, 1 .. 44
        const QByteArray& b = queue[size_t(i)].SendChar;
        ASSERT_EQ(uint8_t(b[1]), expected) << "block " << i + 1;
        ASSERT_EQ(uint8_t(b[2]), 255 - expected) << "block " << i + 1;
        EXPECT_EQ(queue[size_t(i)].blockNumber(), expected);
    }
    EXPECT_EQ(uint8_t(queue[254].SendChar[1]), 255);
    EXPECT_EQ(uint8_t(queue[255].SendChar[1]), 0);
    EXPECT_EQ(uint8_t(queue[255].SendChar[2]), 255);
    EXPECT_EQ(uint8_t(queue[256].SendChar[1]), 1);
}

TEST(XModemQueue, PaddedImage) {
    // An empty image gains no fill block. 256 bytes are already whole blocks. 1000 bytes grow to
    // 1024 with 24 fill bytes.
    EXPECT_EQ(XModemPadded(QByteArray()), QByteArray());
    EXPECT_EQ(XModemPadded(QByteArray(256, 'a')), QByteArray(256, 'a'));
    EXPECT_EQ(XModemPadded(QByteArray(1000, 'a')), QByteArray(1000, 'a') + QByteArray(24, char(0x1A)));
}
