/*
 * Tests the text helpers: substring search and removal, byte-string prefix and suffix checks,
 * splitting on a separator, integer parsing in decimal and hexadecimal forms, hex rendering and
 * parsing of byte buffers, MAC and IPv4 checks, and printf-style formatting from a QVariantList.
 * Most tests walk a table of cases and compare exact results, streaming the input text so a
 * failure names its case. The bytes() helper lets byte values above 127 be written as plain
 * integers.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "util/TextUtils.h"

using namespace kvtio;

namespace {
QByteArray bytes(std::initializer_list<int> v) {
    QByteArray b;
    // Each int is narrowed to char, so 171 becomes the byte 0xAB even where char is signed.
    for (int x : v) b.append(char(x));
    return b;
}
}  // namespace

TEST(TextUtils, StringHelpers) {
    // StrContains is case-sensitive, and an empty needle never matches.
    EXPECT_TRUE(StrContains(QStringLiteral("Status: active"), QStringLiteral("active")));
    EXPECT_FALSE(StrContains(QStringLiteral("Status: active"), QStringLiteral("Active")));
    EXPECT_FALSE(StrContains(QStringLiteral("abc"), QString()));

    // DeleteStr removes every occurrence, case-sensitively; an empty pattern leaves the text as it
    // was.
    EXPECT_EQ(DeleteStr(QStringLiteral("a-b-c"), QStringLiteral("-")), QStringLiteral("abc"));
    EXPECT_EQ(DeleteStr(QStringLiteral("aAa"), QStringLiteral("a")), QStringLiteral("A"));
    EXPECT_EQ(DeleteStr(QStringLiteral("abc"), QString()), QStringLiteral("abc"));

    const QStringList parts{QStringLiteral("-"), QStringLiteral(":"), QStringLiteral(" ")};
    // DeleteStrs removes the parts with indexes 0 up to the last index given: -1 removes nothing,
    // 0 only "-", and 2 all three.
    EXPECT_EQ(DeleteStrs(QStringLiteral("0A-1B:2C 3D"), parts, -1), QStringLiteral("0A-1B:2C 3D"));
    EXPECT_EQ(DeleteStrs(QStringLiteral("0A-1B:2C 3D"), parts, 0), QStringLiteral("0A1B:2C 3D"));
    EXPECT_EQ(DeleteStrs(QStringLiteral("0A-1B:2C 3D"), parts, 2), QStringLiteral("0A1B2C3D"));
    // A last index past the end stops at the last element instead of reading beyond it.
    EXPECT_EQ(DeleteStrs(QStringLiteral("0A-1B:2C 3D"), parts, 99), QStringLiteral("0A1B2C3D"));

    // Both compare raw bytes case-sensitively; an empty affix matches any text, and an affix
    // longer than the text never matches.
    EXPECT_TRUE(EndsWithAnsi("Press any key\r\n", "key\r\n"));
    EXPECT_TRUE(EndsWithAnsi("abc", ""));
    EXPECT_TRUE(EndsWithAnsi("", ""));
    EXPECT_FALSE(EndsWithAnsi("abc", "ABC"));
    EXPECT_FALSE(EndsWithAnsi("bc", "abc"));
    EXPECT_TRUE(StartsWithAnsi("Upgrade? (y/n)", "Upgrade"));
    EXPECT_TRUE(StartsWithAnsi("abc", ""));
    EXPECT_FALSE(StartsWithAnsi("abc", "b"));
}

TEST(TextUtils, SplitText) {
    struct Case {
        QString text;
        QStringList items;
    };
    // Blanks and tabs also end an item, empty items are kept between separators and at either end,
    // empty or all-blank text gives no items, and an embedded NUL ends the text, dropping ",c".
    const Case cases[] = {
        {QStringLiteral(""), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("a,b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral(" a , b "), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a,"), {QStringLiteral("a"), QString()}},
        {QStringLiteral(",a"), {QString(), QStringLiteral("a")}},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        // Blanks end an item; no quote character.
        {QStringLiteral("a b,\"c d\""), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("\"c"), QStringLiteral("d\"")}},
        {QStringLiteral("a\tb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QString::fromUtf8("中,文"), {QString::fromUtf8("中"), QString::fromUtf8("文")}},
        {QStringLiteral("a,b") + QChar(0) + QStringLiteral(",c"), {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, QLatin1Char(',')), c.items) << c.text.toStdString();
}

TEST(TextUtils, IntegerConversion) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Accepted forms are an optional sign, leading blanks, and hex after $, x, X, 0x or 0X.
    // Trailing blanks, leftover characters, a lone sign or prefix, and decimals outside int fail.
    // Hex is read as a 32-bit pattern, so $FFFFFFFF gives -1 while $100000000 is too wide.
    const Case cases[] = {
        {"10", true, 10},          {"  10", true, 10},       {"-10", true, -10},
        {"+7", true, 7},           {"$1F", true, 31},        {"x1f", true, 31},
        {"X1F", true, 31},         {"0x1F90", true, 8080},   {"0X1f90", true, 8080},
        {"-$10", true, -16},       {"2147483647", true, 2147483647},
        {"-2147483648", true, int(0x80000000u)},            {"$FFFFFFFF", true, -1},
        {"", false, 0},            {" ", false, 0},          {"-", false, 0},
        {"0x", false, 0},          {"$", false, 0},          {"10 ", false, 0},
        {"12a", false, 0},         {"yes", false, 0},        {"2147483648", false, 0},
        {"-2147483649", false, 0}, {"$100000000", false, 0}, {"1.5", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // v starts at a sentinel and is only checked on success; what a failure leaves in it is
        // not asserted.
        int v = 12345;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        // StrToIntDef returns the parsed value on success and the given default, here -77,
        // otherwise.
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(c.text), -77), c.ok ? c.value : -77) << c.text;
    }
}

TEST(TextUtils, HexRenderings) {
    const QByteArray b = bytes({1, 3, 171});
    // Two upper-case digits per byte, each followed by the separator, the last one included: 1, 3,
    // 171 give "01 03 AB ".
    EXPECT_EQ(BufToHexStr(reinterpret_cast<const uint8_t*>(b.constData()), 3, QStringLiteral(" ")),
              QStringLiteral("01 03 AB "));
    EXPECT_EQ(BufToHexStr(reinterpret_cast<const uint8_t*>(b.constData()), 0, QStringLiteral(" ")), QString());
    // A null buffer yields an empty string even when the length is nonzero.
    EXPECT_EQ(BufToHexStr(nullptr, 5, QStringLiteral(" ")), QString());
    const uint8_t ff = 255;
    EXPECT_EQ(BufToHexStr(&ff, 1, QStringLiteral("-")), QStringLiteral("FF-"));
    // An empty separator packs the digits together.
    EXPECT_EQ(BytesToHexStr(b, QString()), QStringLiteral("0103AB"));
    EXPECT_EQ(BytesToHexStr(QByteArray(), QStringLiteral(" ")), QString());
    EXPECT_EQ(AnsiToHexStr("AT\r", QStringLiteral(" ")), QStringLiteral("41 54 0D "));

    const QByteArray all = [] {
        QByteArray a;
        for (int i = 0; i < 256; ++i) a.append(char(i));
        return a;
    }();
    // Each byte maps to the character with the same code, checked for all 256 values.
    const QString chars = BytesToChars(all);
    ASSERT_EQ(chars.size(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(chars.at(i).unicode(), i);
    // The pointer overload reads only the count given, ignoring the rest of the buffer.
    EXPECT_EQ(BytesToChars(reinterpret_cast<const uint8_t*>("ABC"), 2), QStringLiteral("AB"));
    EXPECT_EQ(BytesToChars(nullptr, 3), QString());
}

TEST(TextUtils, HexStrToBytes) {
    struct Case {
        const char* text;
        bool ok;
        QByteArray bytes;
    };
    // Blanks are removed first, then digits pair up from the left and an odd last digit is
    // dropped: "ABC" gives 0xAB, "A" gives nothing, "1 2 3 4" gives 0x12 0x34. Any other
    // character, a tab or a sign too, fails the whole string.
    const Case cases[] = {
        {"01 0A ff", true, bytes({1, 10, 255})},
        {"ABC", true, bytes({171})},
        {"", true, QByteArray()},
        {"   ", true, QByteArray()},
        {"A", true, QByteArray()},
        {"1 2 3 4", true, bytes({0x12, 0x34})},
        {"0G", false, QByteArray()},
        {"01 zz", false, QByteArray()},
        {"\t01", false, QByteArray()},  // only blanks are removed
        {"-1", false, QByteArray()},
    };
    for (const Case& c : cases) {
        const std::optional<QByteArray> r = HexStrToBytes(QString::fromLatin1(c.text));
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r, c.bytes) << c.text;
        }
        // ok starts opposite to the expected result, proving the out-parameter is written; on
        // failure this overload returns an empty array.
        bool ok = !c.ok;
        EXPECT_EQ(HexStrToBytes(QString::fromLatin1(c.text), &ok), c.bytes) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_FALSE(HexStrToBytes(QString::fromUtf8("０１")).has_value());  // full-width digits are not hexadecimal
}

TEST(TextUtils, TryHexStrToBuf) {
    QByteArray buf;
    int count = -1;
    // A bad pair fails the call, yet count comes back as 2 and buf holds 2 bytes beginning with
    // 0x12.
    EXPECT_FALSE(TryHexStrToBuf(QByteArray("12 G4"), buf, count));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(buf.size(), 2);
    EXPECT_EQ(uint8_t(buf[0]), 18);

    // An odd trailing digit is ignored and the call still succeeds with two bytes.
    EXPECT_TRUE(TryHexStrToBuf(QByteArray("12 34 5"), buf, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buf, bytes({0x12, 0x34}));

    EXPECT_TRUE(TryHexStrToBuf(QByteArray(""), buf, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(buf.isEmpty());

    // The QString overload fails on a non-Latin character after counting one byte.
    EXPECT_FALSE(TryHexStrToBuf(QString::fromUtf8("1中"), buf, count));
    EXPECT_EQ(count, 1);
}

TEST(TextUtils, IsHexInputText) {
    // Hex digits, '.', and the control codes 8, 22 and 24 are accepted; empty text, a space, a
    // minus sign, NUL and other letters are not.
    EXPECT_FALSE(IsHexInputText(QString()));
    EXPECT_TRUE(IsHexInputText(QStringLiteral("1A.2b")));
    EXPECT_FALSE(IsHexInputText(QStringLiteral("12 34")));
    EXPECT_TRUE(IsHexInputText(QString(QChar(8))));
    EXPECT_TRUE(IsHexInputText(QString(QChar(22)) + QChar(24)));
    EXPECT_FALSE(IsHexInputText(QStringLiteral("g")));
    EXPECT_FALSE(IsHexInputText(QStringLiteral("-1")));
    EXPECT_FALSE(IsHexInputText(QString(QChar(0))));
}

TEST(TextUtils, IsValidMac) {
    // Exactly twelve hex digits in either case with no separators; the optional second argument
    // must match the start.
    EXPECT_TRUE(IsValidMac(QStringLiteral("0A1B2C3D4E5F")));
    EXPECT_TRUE(IsValidMac(QStringLiteral("0a1b2c3d4e5f")));
    EXPECT_FALSE(IsValidMac(QStringLiteral("0A-1B-2C-3D-4E-5F")));
    EXPECT_FALSE(IsValidMac(QStringLiteral("0A1B2C3D4E5")));
    EXPECT_FALSE(IsValidMac(QStringLiteral("0A1B2C3D4E5F6")));
    EXPECT_FALSE(IsValidMac(QStringLiteral("0A1B2C3D4E5G")));
    EXPECT_FALSE(IsValidMac(QString()));
    EXPECT_TRUE(IsValidMac(QStringLiteral("ACCF23000001"), QStringLiteral("ACCF")));
    EXPECT_FALSE(IsValidMac(QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("ACCF")));
}

TEST(TextUtils, IsValidIPv4) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Four dot-separated parts, each 0 to 255, with blanks allowed around the whole; parts may use
    // the $ or 0x forms, while empty parts, a sign or a wrong count fail.
    const Case cases[] = {
        {"192.168.0.7", true},    {"  192.168.0.7  ", true}, {"0.0.0.0", true},
        {"255.255.255.255", true}, {"$C0.168.0.1", true},    {"0x0A.0.0.1", true},
        {"192.168.0.256", false}, {"192.168.0", false},      {"192.168.0.7.", false},
        {"1..2.3", false},        {"1.2.3.4.5", false},      {"", false},
        {"a.b.c.d", false},       {"-1.2.3.4", false},       {"1.2.3.", false},
        {".1.2.3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidIPv4(QString::fromLatin1(c.text)), c.valid) << c.text;
}

TEST(TextUtils, FormatText) {
    struct Case {
        const char* format;
        QVariantList args;
        const char* result;
    };
    // %x is upper case, %u shows -1 as its 32-bit unsigned value, and %f without precision gives
    // two decimals. A missing argument or an unknown specifier like %q stays in the text, and %q
    // takes no argument, so "x" still goes to %s.
    const Case cases[] = {
        {"port %s opened at %d", {QStringLiteral("COM3"), 9600}, "port COM3 opened at 9600"},
        {"[%5d][%-4s][%.3d]", {42, QStringLiteral("ab"), 7}, "[   42][ab  ][007]"},
        {"%x %.4x", {255, 10}, "FF 000A"},
        {"%u", {-1}, "4294967295"},
        {"%d", {-12}, "-12"},
        {"%.2f", {3.14159}, "3.14"},
        {"%f", {2}, "2.00"},
        {"100%%", {}, "100%"},
        {"%d and %d", {1}, "1 and %d"},      // missing argument stays
        {"%d", {QStringLiteral("abc")}, "abc"},  // not a number: inserted as text
        {"%q %s", {QStringLiteral("x")}, "%q x"},
        {"%.1s", {QStringLiteral("xyz")}, "x"},
        {"tail %", {}, "tail %"},
        {"%99999999999d", {1}, nullptr},  // absurd width is capped, not a crash
    };
    for (const Case& c : cases) {
        const QString r = FormatText(QString::fromLatin1(c.format), c.args);
        if (c.result) {
            EXPECT_EQ(r, QString::fromLatin1(c.result)) << c.format;
        } else {
            // The huge width has no exact result; the output is only bounded at 1024 characters.
            EXPECT_LE(r.size(), 1024) << c.format;
        }
    }
    // Non-ASCII format text and arguments pass through unchanged.
    EXPECT_EQ(FormatText(QString::fromUtf8("数据 %s"), {QString::fromUtf8("超时")}), QString::fromUtf8("数据 超时"));
}
