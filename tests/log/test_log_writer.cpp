/*
 * Tests TRichEditCtrl against an in-memory pane or a recording fake: how HeadFilter builds the
 * head line, the head text, colour and weight per kind, ShowStream dropping traffic, source names,
 * printf-style formatting, the line limit, a failing pane and saving. Each Add call writes an
 * optional head line then the message line inside beginUpdate and endUpdate, then asks for the
 * last line. ShowStream is reset in SetUp and TearDown because it is global and one test turns it
 * off.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>
#include <thread>
#include <vector>

#include "log/MemoryLogPane.h"
#include "log/RichEditCtrl.h"
#include "util/Globals.h"

using namespace kvtio;

namespace {

// Matches a time element such as [12:00:00:000], and kDate one such as [2024-01-31] in form.
const QString kTime = QStringLiteral(R"(\[\d\d:\d\d:\d\d:\d\d\d\])");
const QString kDate = QStringLiteral(R"(\[\d\d\d\d-\d\d-\d\d\])");

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ShowStream = true; }
    void TearDown() override { ShowStream = true; }
    MemoryLogPane pane_;
};

// The anchored pattern must match the whole line, not a part of it.
bool matches(const QString& text, const QString& pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

}  // namespace

// The head always lists line type, source, date, time and tag in that order, whatever order the
// set gives; it is left out when nothing remains to show (unknown tag, empty source, empty set) or
// when htNull is in the set.
TEST_F(LogWriterTest, HeadLayouts) {
    struct Case {
        const char* what;
        TsetHeadType filter;
        QString whois;
        THexAscType hat;
        QString head;  // pattern; empty: no head line
    };
    const Case cases[] = {
        {"usual writer", {htLineType, htWhois, htTime}, QStringLiteral("COM3"), haHex,
         QStringLiteral(R"(>\[Tx ->\]\[COM3\])") + kTime},
        {"empty source name", {htLineType, htWhois, htTime}, QString(), haHex, QStringLiteral(R"(>\[Tx ->\])") + kTime},
        {"every element in order", {htTime, htHexAscType, htDate, htWhois, htLineType}, QStringLiteral("udp"), haAsc,
         QStringLiteral(R"(>\[Tx ->\]\[udp\])") + kDate + kTime + QStringLiteral(R"(\[Asc\])")},
        {"tag only", {htHexAscType}, QStringLiteral("x"), haHex, QStringLiteral(R"(>\[Hex\])")},
        {"unknown tag gives bare head", {htHexAscType}, QStringLiteral("x"), haUnknow, QString()},
        {"source only, empty", {htWhois}, QString(), haHex, QString()},
        {"empty set", {}, QStringLiteral("x"), haHex, QString()},
        {"htNull suppresses", {htNull, htLineType, htWhois, htTime}, QStringLiteral("x"), haHex, QString()},
        {"date only", {htDate}, QString(), haHex, QStringLiteral(">") + kDate},
    };
    for (const Case& c : cases) {
        pane_.clear();
        TRichEditCtrl log(&pane_);
        log.HeadFilter = c.filter;
        log.AddLine(QStringLiteral("01 03 00 00 00 0A C5 CD"), ltTx, c.whois, c.hat);
        const auto entries = pane_.entries();
        // Without a head the entry is one line, with one it is two.
        ASSERT_EQ(entries.size(), c.head.isEmpty() ? 1 : 2) << c.what;
        EXPECT_EQ(entries.back().text, QStringLiteral("01 03 00 00 00 0A C5 CD")) << c.what;
        if (!c.head.isEmpty()) {
            EXPECT_TRUE(matches(entries.front().text, c.head)) << c.what << ": " << entries.front().text.toStdString();
            EXPECT_FALSE(entries.front().style.hasColor) << c.what;
            EXPECT_FALSE(entries.front().style.bold) << c.what;
            EXPECT_EQ(entries.front().style.pointSize, 8) << c.what;
        }
    }
    pane_.clear();
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {htDate};
    log.AddHint(QStringLiteral("x"));
    EXPECT_EQ(pane_.entries().front().text, QDate::currentDate().toString(QStringLiteral("'>['yyyy-MM-dd']'")));
}

// Each kind has its own head text, and the message its own colour and weight; the size is
// MsgFontSize for every kind.
TEST_F(LogWriterTest, KindsHeadsColoursAndStyles) {
    struct Case {
        TeLineType kind;
        const char* head;
        bool hasColor;
        uint32_t rgb;
        bool bold;
    };
    const Case cases[] = {
        {ltTx, "Tx ->", true, 0x0000FF, false},     {ltRxOk, "Rx <-", true, 0x008000, false},
        {ltRxErr, "Rx <-", true, 0xFF0000, true},   {ltRxOther, "Rx <-", false, 0, true},
        {ltHint, "Hint", false, 0, true},           {ltWarn, "Warn", true, 0xFF0000, true},
        {ltOk, "Success", true, 0x008000, true},    {ltCustom, "Custom", false, 0, true},
    };
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {htLineType};
    log.MsgFontSize = 12;
    for (const Case& c : cases) {
        pane_.clear();
        // The fifth argument is put in front of the message, giving "md:msg".
        log.AddLine(QStringLiteral("msg"), c.kind, QString(), haUnknow, QStringLiteral("md:"));
        const auto e = pane_.entries();
        ASSERT_EQ(e.size(), 2);
        EXPECT_EQ(e[0].text, QStringLiteral(">[%1]").arg(QLatin1String(c.head)));
        EXPECT_EQ(e[1].text, QStringLiteral("md:msg"));
        EXPECT_EQ(e[1].style.hasColor, c.hasColor) << c.head;
        if (c.hasColor) {
            EXPECT_EQ(e[1].style.rgb, c.rgb) << c.head;
        }
        EXPECT_EQ(e[1].style.bold, c.bold) << c.head;
        EXPECT_EQ(e[1].style.pointSize, 12);
    }
}

// With ShowStream off, Tx and the three Rx kinds are dropped, the formatted ltTx line too, while
// hint, warning, success and custom lines are still written.
TEST_F(LogWriterTest, ShowStreamOffDropsOnlyTraffic) {
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {};
    ShowStream = false;
    log.AddTx(QStringLiteral("tx"));
    log.AddRxOk(QStringLiteral("ok"));
    log.AddRxErr(QStringLiteral("err"));
    log.AddRxOther(QStringLiteral("other"));
    log.AddLineFmt(QStringLiteral("%d"), {1}, ltTx, QString(), haHex);
    EXPECT_EQ(pane_.lineCount(), 0);
    log.AddHint(QStringLiteral("hint"));
    log.AddWarn(QStringLiteral("warn"));
    log.AddOk(QStringLiteral("ok"));
    log.AddLine(QStringLiteral("custom"), ltCustom, QString(), haUnknow);
    EXPECT_EQ(pane_.lines(), (QStringList{QStringLiteral("hint"), QStringLiteral("warn"), QStringLiteral("ok"),
                                          QStringLiteral("custom")}));
    ShowStream = true;
    log.AddTx(QStringLiteral("tx"));
    EXPECT_EQ(pane_.lines().last(), QStringLiteral("tx"));
}

// The name given to the constructor is the default; a name given with one call serves that entry
// only; after setWhois with an empty name a source-only head is left out.
TEST_F(LogWriterTest, SourceNames) {
    TRichEditCtrl log(&pane_, QStringLiteral("COM3"));
    log.HeadFilter = {htWhois};
    log.AddWarn(QStringLiteral("a"));
    log.AddWarn(QStringLiteral("b"), QStringLiteral("TFTP"));
    log.AddWarn(QStringLiteral("c"));
    log.AddTx(QStringLiteral("d"));
    log.setWhois(QString());
    log.AddRxOk(QStringLiteral("e"));
    EXPECT_EQ(pane_.lines(), (QStringList{QStringLiteral(">[COM3]"), QStringLiteral("a"), QStringLiteral(">[TFTP]"),
                                          QStringLiteral("b"), QStringLiteral(">[COM3]"), QStringLiteral("c"),
                                          QStringLiteral(">[COM3]"), QStringLiteral("d"), QStringLiteral("e")}));
    EXPECT_EQ(log.Whois(), QString());
}

// The Fmt calls take a printf-style format and a list of arguments; %x gives upper-case hex, here
// 255 as "FF" after the "0x" prefix.
TEST_F(LogWriterTest, FormattingVariants) {
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {};
    log.AddWarnFmt(QStringLiteral("port %s: %d bytes lost"), {QStringLiteral("COM3"), 5});
    log.AddHintFmt(QStringLiteral("%d devices"), {3}, QStringLiteral("UDP"), QStringLiteral("> "));
    log.AddOkFmt(QStringLiteral("%s"), {QString::fromUtf8("写入成功")});
    log.AddLineFmt(QStringLiteral("%x"), {255}, ltRxOk, QString(), haHex, QStringLiteral("0x"));
    EXPECT_EQ(pane_.lines(), (QStringList{QStringLiteral("port COM3: 5 bytes lost"), QStringLiteral("> 3 devices"),
                                          QString::fromUtf8("写入成功"), QStringLiteral("0xFF")}));
}

namespace {

// A pane that reports any line count and records what the writer does.
class FakePane : public ILogPane {
public:
    // The count lineCount reports, set directly so that a huge pane can be faked without writing
    // lines.
    int reported = 0;
    int clears = 0;
    int begins = 0;
    int ends = 0;
    int scrolls = 0;
    bool throwOnAppend = false;
    QStringList appended;

    int lineCount() const override { return reported; }
    void clear() override {
        ++clears;
        appended.clear();
        reported = 0;
    }
    void beginUpdate() override { ++begins; }
    void endUpdate() override { ++ends; }
    void appendLine(const QString& text, const LogLineStyle&) override {
        if (throwOnAppend) throw std::runtime_error("pane gone");
        appended << text;
        ++reported;
    }
    void scrollToEnd() override { ++scrolls; }
    QStringList lines() const override { return appended; }
};

}  // namespace

// 0xFFFFFF is 16,777,215; the next count, 0x1000000, clears the pane once, and the entry written
// after the clear is kept, so the clear comes before the append.
TEST_F(LogWriterTest, LineLimitClearsThePane) {
    FakePane pane;
    TRichEditCtrl log(&pane);
    log.HeadFilter = {htLineType};
    pane.reported = 0xFFFFFF;
    log.AddHint(QStringLiteral("at the limit"));
    EXPECT_EQ(pane.clears, 0) << "only more than 16,777,215 lines clear the pane";
    pane.reported = 0x1000000;
    log.AddHint(QStringLiteral("over it"));
    EXPECT_EQ(pane.clears, 1);
    EXPECT_EQ(pane.appended, (QStringList{QStringLiteral(">[Hint]"), QStringLiteral("over it")}));
    // Two entries, so each bracket call comes twice.
    EXPECT_EQ(pane.begins, 2);
    EXPECT_EQ(pane.ends, 2);
    EXPECT_EQ(pane.scrolls, 2) << "every entry asks for the last line";
}

// An exception from appendLine stays in the writer: only that entry is lost, and a later entry is
// still written. A writer without a pane writes nothing and cannot save.
TEST_F(LogWriterTest, AFailingPaneLosesTheEntryOnly) {
    FakePane pane;
    TRichEditCtrl log(&pane);
    pane.throwOnAppend = true;
    log.AddWarn(QStringLiteral("lost"));
    EXPECT_EQ(pane.begins, 1);
    EXPECT_EQ(pane.ends, 1) << "the update bracket is closed after a failure";
    pane.throwOnAppend = false;
    log.HeadFilter = {};
    log.AddWarn(QStringLiteral("kept"));  // the lock was released
    EXPECT_EQ(pane.appended, QStringList{QStringLiteral("kept")});

    TRichEditCtrl nowhere(nullptr);
    nowhere.AddWarn(QStringLiteral("no pane"));
    EXPECT_FALSE(nowhere.Save2File(QStringLiteral("/dev/null"), true));
}

// Four threads write 500 entries each under their own source name; every head must be followed by
// a message from the same thread.
TEST_F(LogWriterTest, EntriesOfOneWriterStayWholeAcrossThreads) {
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {htWhois};
    constexpr int kThreads = 4;
    constexpr int kEntries = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEntries; ++i)
                log.AddHint(QStringLiteral("%1:%2").arg(t).arg(i), QStringLiteral("T%1").arg(t));
        });
    for (auto& th : threads) th.join();
    const QStringList lines = pane_.lines();
    ASSERT_EQ(lines.size(), kThreads * kEntries * 2);
    for (int i = 0; i < lines.size(); i += 2) {
        // Cuts ">[T" and "]" from the head, leaving the thread's number.
        const QString t = lines[i].mid(3, lines[i].size() - 4);  // ">[T3]" -> "3"
        ASSERT_TRUE(lines[i + 1].startsWith(t + QLatin1Char(':'))) << lines[i].toStdString() << " / "
                                                                   << lines[i + 1].toStdString();
    }
}

// Save2File with true writes plain text and with false HTML; the HTML escapes <, & and >, and
// keeps the warning's red as color:#ff0000.
TEST_F(LogWriterTest, SaveToFile) {
    TRichEditCtrl log(&pane_);
    log.HeadFilter = {htLineType};
    log.AddWarn(QString::fromUtf8("数据超时 "));
    log.AddTx(QStringLiteral("01 03 <&>"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("log.txt"));
    const QString rich = dir.filePath(QStringLiteral("log.html"));
    ASSERT_TRUE(log.Save2File(plain, true));
    ASSERT_TRUE(log.Save2File(rich, false));
    QFile p(plain);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(p.readAll()),
              QString::fromUtf8(">[Warn]\n数据超时 \n>[Tx ->]\n01 03 <&>\n"));
    QFile r(rich);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(r.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("color:#ff0000"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("01 03 &lt;&amp;&gt;")));
    // A folder that does not exist makes the save fail.
    EXPECT_FALSE(log.Save2File(dir.filePath(QStringLiteral("missing/log.txt")), true));
}
