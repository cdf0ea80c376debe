// The log's words for Modbus frames, in English and Chinese: reads and their
// replies against the request before them, writes and their echoes, exception
// replies, and bytes that made no valid reply.

#include <gtest/gtest.h>

#include "device/FrameText.h"
#include "device/RegisterMap.h"
#include "modbus/Crc.h"

using namespace kvtio;

namespace {

QByteArray F(const char* hex) { return AppendCrc16(QByteArray::fromHex(hex)); }

}  // namespace

TEST(FrameText, RequestsAndRepliesInBothLanguages) {
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(13, TSensorFlags::FromLetters("V,V,-,-"));
    struct Case {
        QByteArray frame;
        bool request;
        const char* en;
        const char* zh;
    };
    const QList<Case> cases = {
        {F("0103 00B6 0001"), true, "read holding 182 ×1 (output-hold)", "读保持寄存器 182 ×1 (output-hold)"},
        {F("0103 02 0A05"), false, "→ 2565", "→ 2565"},
        {F("0102 0020 0004"), true, "read inputs 32 ×4 (DI)", "读离散输入 32 ×4 (DI)"},
        {F("0102 01 05"), false, "→ 1010", "→ 1010"},
        {F("0105 0002 FF00"), true, "write coil 2 on (DO)", "写单个线圈 2 开 (DO)"},
        {F("0105 0002 FF00"), false, "→ echo", "→ 回显"},
        {F("0110 00B6 0001 02 0002"), true, "write registers 182 ×1 = 2 (output-hold)",
         "写多个寄存器 182 ×1 = 2 (output-hold)"},
        {F("0106 00B6 0001"), true, "write register 182 = 1 (output-hold)", "写单个寄存器 182 = 1 (output-hold)"},
        {F("0183 02"), false, "exception 02 illegal data address", "异常 02 非法数据地址"},
        {F("0104 0000 0002"), true, "read input registers 0 ×2", "读输入寄存器 0 ×2"},
        {F("0141 0000 0001"), true, "function 65", "功能码 65"},
    };
    for (const bool zh : {false, true}) {
        TFrameText text(map.get(), zh);
        for (const Case& c : cases) {
            const QString got = c.request ? text.request(c.frame) : text.reply(c.frame);
            EXPECT_EQ(got, QString::fromUtf8(zh ? c.zh : c.en)) << c.frame.toHex(' ').toStdString();
        }
    }
}

TEST(FrameText, BytesThatMadeNoReplyAndRepliesWithoutTheirRequest) {
    TFrameText en(nullptr, false), zh(nullptr, true);
    EXPECT_EQ(en.noise(QByteArray::fromHex("01030200")), "no valid reply (bad CRC or garbled), 4 bytes");
    EXPECT_EQ(zh.noise(QByteArray::fromHex("0103")), "无有效应答（CRC 错误或乱码），2 字节");
    // Bits without the request: every bit of the bytes.
    EXPECT_EQ(en.reply(F("0101 01 81")), "→ 10000001");
    // Many registers are cut after eight.
    EXPECT_EQ(en.reply(F("0103 14 0001 0002 0003 0004 0005 0006 0007 0008 0009 000A")), "→ 1 2 3 4 5 6 7 8 …");
    EXPECT_EQ(en.request(QByteArray::fromHex("01")), "too short to be a request");
}

// A reader that knows the rows by other names (the window's captions) gets
// them; a row it cannot name keeps its id.
TEST(FrameText, RowsNamedByTheReader) {
    const std::unique_ptr<TRegisterMap> map = BuildRegisterMap(13, TSensorFlags::FromLetters("V,V,-,-"));
    TFrameText zh(map.get(), true);
    zh.setRowNamer([](const QString& row) { return row == QLatin1String("output-hold") ? QStringLiteral("输出保持") : QString(); });
    EXPECT_EQ(zh.request(F("0103 00B6 0001")), "读保持寄存器 182 ×1（输出保持）");
    TFrameText en(map.get(), false);
    en.setRowNamer([](const QString&) { return QString(); });
    EXPECT_EQ(en.request(F("0103 00B6 0001")), "read holding 182 ×1 (output-hold)");
}
