// The text form of the language file: escapes, the encodings it may come in,
// and lines and sections that make no sense.
#include <gtest/gtest.h>

#include "i18n/LanguageFile.h"

using namespace kvtio;

namespace {

// With bom false it gives bare UTF-16LE, used to search for a line inside a formatted file.
QByteArray utf16le(const QString& s, bool bom = true) {
    QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// Returns a pointer into the list, or nullptr when the section is absent; value() reports that as
// "<no section>".
const TLanguageFileSection* section(const QList<TLanguageFileSection>& list, const QString& name) {
    for (const auto& s : list)
        if (s.Name == name) return &s;
    return nullptr;
}

QString value(const TLanguageFileSection* s, const QString& key) {
    if (!s) return QStringLiteral("<no section>");
    for (const auto& [k, v] : s->Entries)
        if (k == key) return v;
    return QStringLiteral("<no key>");
}

}  // namespace

// A line break is stored as a blank, a backslash and n. A backslash followed by n in the text gets
// its backslash doubled, so it cannot read back as a break, while other backslashes, as before f,
// stay single.
TEST(LanguageFileEscapes, StoredFormAndBack) {
    struct Case {
        QString text;
        QString stored;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a \\nb")},
        {QStringLiteral("a\\nb"), QStringLiteral("a\\\\nb")},
        {QStringLiteral("a \\nb"), QStringLiteral("a \\\\nb")},  // a blank before a literal \n
        {QStringLiteral("a\\\r\nb"), QStringLiteral("a\\ \\nb")},
        {QStringLiteral("\\\\n"), QStringLiteral("\\\\\\n")},
        {QStringLiteral("\r\n\r\n"), QStringLiteral(" \\n \\n")},
        {QStringLiteral("C:\\new\\file"), QStringLiteral("C:\\\\new\\file")},
        {QStringLiteral("请先关闭\r\n防火墙"), QStringLiteral("请先关闭 \\n防火墙")},
        {QString(), QString()},
    };
    // Each case is checked in both directions: escaping gives the stored form, and unescaping
    // gives the text.
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeLanguageText(c.text), c.stored) << c.text.toStdString();
        EXPECT_EQ(UnescapeLanguageText(c.stored), c.text) << c.stored.toStdString();
    }
    // A lone line feed or carriage return cannot stay alone in a line file.
    EXPECT_EQ(UnescapeLanguageText(EscapeLanguageText(QStringLiteral("a\nb"))), QStringLiteral("a\r\nb"));
}

// Quotes, an empty value, an escaped break and a literal backslash-n all survive: formatting then
// parsing returns the same sections, and formatting the parse gives identical bytes.
TEST(LanguageFile, WrittenFileReadsBackToTheSameBytes) {
    const QList<TLanguageFileSection> sections = {
        {QStringLiteral("2052"),
         {{QStringLiteral("_Translator"), QStringLiteral("简体中文")},
          {QStringLiteral("resA"), QStringLiteral("两行\r\n文字")},
          {QStringLiteral("resB"), QStringLiteral("带\\n的文字")},
          {QStringLiteral("resC"), QStringLiteral("\"quoted\"")},
          {QStringLiteral("resD"), QString()}}},
        {QStringLiteral("1031"), {{QStringLiteral("resA"), QStringLiteral("Zwei Zeilen ü")}}},
        {QStringLiteral("Custom Resource Strings"), {{QStringLiteral("resA"), QStringLiteral("two lines")}}},
    };
    const QByteArray bytes = FormatLanguageFile(sections);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Each section is a bracketed header line, then name="value" lines, all ending in CR LF.
    EXPECT_TRUE(bytes.contains(utf16le(QStringLiteral("[2052]\r\n_Translator=\"简体中文\"\r\n"), false)));
    EXPECT_TRUE(bytes.contains(utf16le(QStringLiteral("resA=\"两行 \\n文字\"\r\n"), false)));

    const auto parsed = ParseLanguageFile(bytes);
    ASSERT_EQ(parsed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed[i].Name, sections[i].Name);
        EXPECT_EQ(parsed[i].Entries, sections[i].Entries);
    }
    EXPECT_EQ(FormatLanguageFile(parsed), bytes);
}

// Sections 2052, Weird Section and 1031 survive. 2052 keeps three names: the first resGood,
// resUnquoted trimmed, and resOpen read to line end. Lines before any section, lines without a
// name or equals sign, and a repeated name are dropped; a header lacking its closing bracket still
// opens section 1031.
TEST(LanguageFile, BrokenLinesAndStrangeSectionsAreSkipped) {
    const QByteArray text =
        "stray=\"before any section\"\r\n"
        "[2052]\r\n"
        "resGood=\"好\"\r\n"
        "no equals sign here\r\n"
        "=\"no name\"\r\n"
        "; a comment\r\n"
        "resUnquoted=  bare text  \r\n"
        "resOpen=\"closing quote missing\r\n"
        "resGood=\"second of a name\"\r\n"
        "   [  Weird Section  ]  trailing\r\n"
        "resX=\"x\"\r\n"
        "[1031\r\n"
        "resY=\"y\"\r\n"
        "\x01\x02\x03garbage=\"\xFF\xFE\"\n";
    const auto parsed = ParseLanguageFile(text);
    ASSERT_EQ(parsed.size(), 3);
    const auto* zh = section(parsed, QStringLiteral("2052"));
    ASSERT_NE(zh, nullptr);
    ASSERT_EQ(zh->Entries.size(), 3);
    EXPECT_EQ(value(zh, QStringLiteral("resGood")), QStringLiteral("好"));
    EXPECT_EQ(value(zh, QStringLiteral("resUnquoted")), QStringLiteral("bare text"));
    EXPECT_EQ(value(zh, QStringLiteral("resOpen")), QStringLiteral("closing quote missing"));
    EXPECT_EQ(value(section(parsed, QStringLiteral("Weird Section")), QStringLiteral("resX")), QStringLiteral("x"));
    EXPECT_EQ(value(section(parsed, QStringLiteral("1031")), QStringLiteral("resY")), QStringLiteral("y"));
}

TEST(LanguageFile, TruncatedUtf16FileKeepsWhatArrived) {
    QByteArray bytes = utf16le(QStringLiteral("[2052]\r\nresA=\"甲\"\r\nresB=\"乙乙乙"));
    // Chopping one byte leaves an odd length. Only the incomplete last character is lost, so resB
    // keeps two of its three characters and resA is whole.
    bytes.chop(1);  // cut in the middle of a character
    const auto parsed = ParseLanguageFile(bytes);
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(value(&parsed[0], QStringLiteral("resA")), QStringLiteral("甲"));
    EXPECT_EQ(value(&parsed[0], QStringLiteral("resB")), QStringLiteral("乙乙"));
    // Just the mark, or one byte after it.
    EXPECT_TRUE(ParseLanguageFile(QByteArray("\xFF\xFE", 2)).isEmpty());
    EXPECT_TRUE(ParseLanguageFile(QByteArray("\xFF\xFE[", 3)).isEmpty());
}

// An FE FF mark means big-endian, so each code unit is written high byte first.
TEST(LanguageFile, BigEndianUtf16WithMark) {
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar c : QStringLiteral("[2052]\r\nresA=\"温度\"\r\n")) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    const auto parsed = ParseLanguageFile(bytes);
    ASSERT_EQ(parsed.size(), 1);
    EXPECT_EQ(value(&parsed[0], QStringLiteral("resA")), QStringLiteral("温度"));
}

// Without a mark each section is decoded on its own: valid UTF-8 first, else
// the code page of its locale.
TEST(LanguageFile, SectionsWithoutMarkInTheirOwnEncodings) {
    const QByteArray gbk =
        "[2052]\r\n"
        "resFrameInputItems0=\"\xCE\xC2\xB6\xC8\"\r\n"          // 温度 in GBK
        "resCptcxButtonSure=\"\xC8\xB7\xB6\xA8\"\r\n"           // 确定
        "resBracket=\"\x81\x5B\x81\x5D\"\r\n";                   // trail bytes '[' and ']'
    const QByteArray utf8 =
        "[1036]\r\n"
        "resA=\"Fran\xC3\xA7" "ais\"\r\n";
    const QByteArray cp1251 =
        "[1049]\r\n"
        "resA=\"\xC4\xE0\"\r\n";  // Да
    const QByteArray latin =
        "[Custom Resource Strings]\r\n"
        "resA=\"caf\xE9\"\r\n";  // no locale: the system's code page (1252 here)
    // Pins the system code page that the section with no locale is decoded with during this parse.
    qputenv("LC_ALL", "en_US.UTF-8");
    const auto parsed = ParseLanguageFile(gbk + utf8 + cp1251 + latin);
    qunsetenv("LC_ALL");
    ASSERT_EQ(parsed.size(), 4);
    const auto* zh = section(parsed, QStringLiteral("2052"));
    EXPECT_EQ(value(zh, QStringLiteral("resFrameInputItems0")), QStringLiteral("温度"));
    EXPECT_EQ(value(zh, QStringLiteral("resCptcxButtonSure")), QStringLiteral("确定"));
    // Only the length is checked: two characters show that trail bytes equal to '[' and ']' did
    // not start or end a section.
    EXPECT_EQ(value(zh, QStringLiteral("resBracket")).size(), 2);
    EXPECT_EQ(value(section(parsed, QStringLiteral("1036")), QStringLiteral("resA")), QStringLiteral("Français"));
    EXPECT_EQ(value(section(parsed, QStringLiteral("1049")), QStringLiteral("resA")), QStringLiteral("Да"));
    EXPECT_EQ(value(section(parsed, QStringLiteral("Custom Resource Strings")), QStringLiteral("resA")),
              QStringLiteral("café"));
}

// Bytes the code page cannot decode become U+FFFD, while the valid first character and the next
// line are kept.
TEST(LanguageFile, BytesInvalidInTheCodePageBecomeReplacementCharacters) {
    // 0x80 alone and a lead byte at the end of the text are not GBK.
    const auto parsed = ParseLanguageFile(QByteArray("[2052]\nresA=\"\xCE\xC2\x80\xFF\"\nresB=\"ok\"\n"));
    ASSERT_EQ(parsed.size(), 1);
    const QString a = value(&parsed[0], QStringLiteral("resA"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("温"))) << a.toStdString();
    EXPECT_TRUE(a.contains(QChar(0xFFFD)));
    EXPECT_EQ(value(&parsed[0], QStringLiteral("resB")), QStringLiteral("ok"));
}
