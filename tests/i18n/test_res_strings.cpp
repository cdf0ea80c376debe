// The resource-string table and GetResString, also while another thread
// switches the language.
#include <gtest/gtest.h>

#include <QSet>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "i18n/ResStrings.h"

using namespace kvtio;

namespace {

// TearDown publishes nullptr, so a language published by one test does not carry into the next.
// The current-text test expects the built-in state (locale id -1) when it starts.
class ResStrings : public ::testing::Test {
protected:
    void TearDown() override { PublishResStringTexts(nullptr); }
};

}  // namespace

// The table has 282 rows with fixed first and last names, and every name is unique.
// resCptcxlabelPage is the one row whose English text must be empty.
TEST_F(ResStrings, TableHasEveryNameOnceWithBothTexts) {
    const auto& table = ResourceStrings();
    ASSERT_EQ(table.size(), 282u);
    EXPECT_STREQ(table.front().Name, "_Translator");
    EXPECT_STREQ(table.back().Name, "resUpStep");
    QSet<QString> names;
    for (const TResString& r : table) {
        const QString name = QString::fromLatin1(r.Name);
        EXPECT_FALSE(names.contains(name)) << r.Name;
        names.insert(name);
        // Comparing addresses shows that FindResString returns a pointer to the very row in the
        // table.
        EXPECT_EQ(FindResString(name), &r);
        EXPECT_FALSE(QString::fromUtf8(r.Chinese).isEmpty()) << r.Name;
        if (name == QLatin1String("resCptcxlabelPage"))
            EXPECT_TRUE(QString::fromUtf8(r.English).isEmpty());
        else
            EXPECT_FALSE(QString::fromUtf8(r.English).isEmpty()) << r.Name;
    }
    // An unknown name gives nullptr rather than some fallback row.
    EXPECT_EQ(FindResString(QStringLiteral("resNoSuchName")), nullptr);
}

// Texts are compared exactly as stored, so spelling, spacing and full-width punctuation all count.
TEST_F(ResStrings, TextsOtherPartsQuote) {
    struct Row {
        const char* name;
        const char* english;
        const char* chinese;
    };
    const Row rows[] = {
        {"resCptActionShowLog", "Hide Log", "隐藏Log"},
        {"resCptActionHideLog", "Show Log", "显示Log"},
        {"resFrameConditionItems2", "Greater than or equal to the threshold action", "大于或等于阈值动作"},
        {"resFrameInputItems3", "electricity1", "电流1"},
        {"resCptFrmSelect", "Select Production Type", "选择产品类型"},
        {"resPortIsOccupied", "Port Is Occupied", "端口被占用"},
        {"resCptcxCheckBoxNoChkMac", "Do not veify MAC", "不校验MAC"},
        {"resMacNotMatch", "MAC does not match", "MAC不匹配 "},
        {"resFwUpHint", "Please turn off antivirus software and firewall, and then upgrade!",
         "请先关闭杀毒软件和防火墙，再进行升级！"},
        {"resRstartReload", "3.Push [Reload] and repower", "3.按住【Reload键】的同时，重新上电"},
        {"restimerHint", "Please push [Reload] and repower", "请按住【Reload键】，并重新上电"},
        {"resSuccess", "Update success and repower", "升级成功，请重新上电"},
        {"resCptcxlabelPage", "", "页"},
    };
    for (const Row& row : rows) {
        // ASSERT_NE leaves the test before a null r could be dereferenced.
        const TResString* r = FindResString(QString::fromLatin1(row.name));
        ASSERT_NE(r, nullptr) << row.name;
        EXPECT_EQ(QString::fromUtf8(r->English), QString::fromUtf8(row.english)) << row.name;
        EXPECT_EQ(QString::fromUtf8(r->Chinese), QString::fromUtf8(row.chinese)) << row.name;
    }
}

// With nothing published, GetResString gives the built-in English, an empty string for unknown
// names, locale id -1 and not Chinese. A published snapshot's texts win, and names missing from it
// fall back to the built-in text. CurrentLanguageIsChinese follows the snapshot's LocaleId: 2052
// gives true, 1031 false.
TEST_F(ResStrings, CurrentTextFollowsThePublishedLanguage) {
    // Names are passed both as const char* and as QString in this test.
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("Sure"));
    EXPECT_EQ(GetResString("resNoSuchName"), QString());
    EXPECT_EQ(CurrentLanguageLocaleId(), -1);
    EXPECT_FALSE(CurrentLanguageIsChinese());

    auto snap = std::make_shared<TResTextSnapshot>();
    snap->LocaleId = 2052;
    snap->Texts.insert(QStringLiteral("resCptcxButtonSure"), QStringLiteral("确定"));
    PublishResStringTexts(snap);
    EXPECT_EQ(GetResString(QStringLiteral("resCptcxButtonSure")), QStringLiteral("确定"));
    // A name the language lacks yields its built-in text.
    EXPECT_EQ(GetResString("resCptcxButtonClose"), QStringLiteral("Close"));
    EXPECT_TRUE(CurrentLanguageIsChinese());

    // A new snapshot is built instead of changing the one already published.
    snap = std::make_shared<TResTextSnapshot>();
    snap->LocaleId = 1031;
    PublishResStringTexts(snap);
    EXPECT_FALSE(CurrentLanguageIsChinese());
    // Publishing nullptr returns every name to its built-in text.
    PublishResStringTexts(nullptr);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("Sure"));
}

// The upgrade server reads texts on its own threads while the user may switch
// the language: every read sees one whole language, never a torn one.
TEST_F(ResStrings, ReadersOnOtherThreadsSeeWholeLanguages) {
    // The Chinese snapshot holds every table name, so each read of resSuccess yields either the
    // built-in English or the Chinese text.
    auto chinese = std::make_shared<TResTextSnapshot>();
    chinese->LocaleId = 2052;
    for (const TResString& r : ResourceStrings())
        chinese->Texts.insert(QString::fromLatin1(r.Name), QString::fromUtf8(r.Chinese));
    const QString en = QStringLiteral("Update success and repower");
    const QString zh = QStringLiteral("升级成功，请重新上电");

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    // Three readers loop until stop. Any result other than one of the two whole texts counts as
    // bad.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString s = GetResString("resSuccess");
                if (s != en && s != zh) bad.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    // Even i publishes the Chinese snapshot and odd i publishes nullptr, so the last call (i =
    // 1999) leaves the built-in texts in place.
    for (int i = 0; i < 2000; ++i) PublishResStringTexts(i % 2 ? nullptr : chinese);
    while (reads.load() < 1000) std::this_thread::yield();
    stop = true;
    // The threads are joined before bad is read, so every count is final.
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}
