// Locale ids, the system's default language and code pages.
#include <gtest/gtest.h>

#include "platform/Locale.h"

using namespace kvtio;

namespace {

// Sets the three locale variables for one scope and restores them after.
class LocaleEnv {
public:
    // Each variable is saved before it is changed, so the destructor can restore the earlier
    // state. A null argument unsets the variable, while an empty string sets it to empty; the
    // tests rely on that difference.
    LocaleEnv(const char* lcAll, const char* lcMessages, const char* lang) {
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
    }
    // A saved value that is a null QByteArray marks a variable that was unset, so it is unset
    // again rather than set to an empty value.
    ~LocaleEnv() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    void set(const char* name, const char* value) {
        // qEnvironmentVariableIsSet is checked first because qgetenv alone cannot tell an unset
        // variable from one set to empty. A default-constructed QByteArray is stored for "was
        // unset".
        saved_.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    // Variable name and earlier value, in the order set() saw them. The names are the string
    // literals passed by the constructor, so the pointers stay valid.
    QList<QPair<const char*, QByteArray>> saved_;
};

}  // namespace

// An encoding suffix (.UTF-8, .GB18030, .KOI8-R) or the @euro modifier does not change the id. A
// bare language such as "zh" or "en" maps like its main country. C, POSIX, C.UTF-8, the empty name
// and an unknown name all give 0.
TEST(Locale, PosixNamesToLocaleIds) {
    const QPair<const char*, int> cases[] = {
        {"zh_CN.UTF-8", 2052}, {"zh_CN", 2052},       {"zh_CN.GB18030", 2052}, {"zh", 2052},
        {"zh_TW.UTF-8", 1028}, {"de_DE@euro", 1031},  {"de_LU.UTF-8", 1031},   {"en_US.UTF-8", 1033},
        {"en", 1033},          {"fr_FR.UTF-8", 1036}, {"ru_RU.KOI8-R", 1049},  {"pt_PT.UTF-8", 2070},
        {"es_ES.UTF-8", 3082}, {"en_GB.UTF-8", 2057}, {"pt_BR.UTF-8", 1046},   {"C", 0},
        {"POSIX", 0},          {"C.UTF-8", 0},        {"", 0},                 {"xx_YY.UTF-8", 0},
    };
    // The name is streamed after a failed expectation, so the failing case is identified.
    for (const auto& [name, id] : cases) EXPECT_EQ(LocaleIdFromPosixName(QString::fromLatin1(name)), id) << name;
}

// The lookup order is LC_ALL, then LC_MESSAGES, then LANG, and with none set the result is 1033.
// In the last case the set LC_ALL maps to 0, yet LC_MESSAGES is not consulted; the 0 still falls
// back to 1033.
TEST(Locale, DefaultLanguageFromTheEnvironmentInOrder) {
    {
        // Each LocaleEnv restores the environment at its closing brace, so every case starts from
        // the outer environment plus only its own settings.
        LocaleEnv env("zh_CN.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8");
        EXPECT_EQ(SystemDefaultLocaleId(), 2052);
    }
    {
        // LC_ALL is set but empty, and is passed over like an unset one, so LC_MESSAGES decides.
        LocaleEnv env("", "de_DE.UTF-8", "fr_FR.UTF-8");
        EXPECT_EQ(SystemDefaultLocaleId(), 1031);
    }
    {
        LocaleEnv env(nullptr, nullptr, "ru_RU.UTF-8");
        EXPECT_EQ(SystemDefaultLocaleId(), 1049);
    }
    {
        LocaleEnv env(nullptr, nullptr, nullptr);
        EXPECT_EQ(SystemDefaultLocaleId(), 1033);
    }
    {
        LocaleEnv env("C.UTF-8", "zh_CN.UTF-8", nullptr);  // LC_ALL wins, even when it names no language
        EXPECT_EQ(SystemDefaultLocaleId(), 1033);
    }
}

// For each known id, this checks that LocaleFromId fills a QLocale of the expected language. It
// also checks the ANSI code page and that the display name is neither empty nor the "<unknown>"
// placeholder.
TEST(Locale, DisplayNamesAndCodePages) {
    const struct {
        int id;
        QLocale::Language language;
        int codePage;
    } cases[] = {
        {1028, QLocale::Chinese, 950},    {1031, QLocale::German, 1252},     {1033, QLocale::English, 1252},
        {1036, QLocale::French, 1252},    {1049, QLocale::Russian, 1251},    {2052, QLocale::Chinese, 936},
        {2070, QLocale::Portuguese, 1252}, {3082, QLocale::Spanish, 1252},
    };
    for (const auto& c : cases) {
        QLocale loc;
        // ASSERT leaves the whole test on failure, since loc would be meaningless for the checks
        // below.
        ASSERT_TRUE(LocaleFromId(c.id, &loc)) << c.id;
        EXPECT_EQ(loc.language(), c.language) << c.id;
        EXPECT_EQ(AnsiCodePageOfLocale(c.id), c.codePage) << c.id;
        const QString name = LocaleDisplayName(c.id);
        EXPECT_FALSE(name.isEmpty()) << c.id;
        EXPECT_NE(name, QStringLiteral("<unknown>")) << c.id;
    }
    // Display names are in the locale's own language, as the German and Spanish cases show. For
    // 2052 only one contained character is checked.
    EXPECT_TRUE(LocaleDisplayName(2052).contains(QStringLiteral("中"))) << LocaleDisplayName(2052).toStdString();
    EXPECT_EQ(LocaleDisplayName(1031), QStringLiteral("Deutsch (Deutschland)"));
    EXPECT_EQ(LocaleDisplayName(1033), QStringLiteral("American English (United States)"));
    // Both of these ids map to QLocale::Chinese, yet they must still get different names.
    EXPECT_NE(LocaleDisplayName(1028), LocaleDisplayName(2052));
    EXPECT_EQ(LocaleDisplayName(3082), QStringLiteral("Español de España"));
    // Zero, negative and out-of-table ids are all unknown. Each gets the placeholder name, false
    // from LocaleFromId and code page 0.
    for (int unknown : {0, -1, 9999, 123456}) {
        EXPECT_EQ(LocaleDisplayName(unknown), QStringLiteral("<unknown>")) << unknown;
        // The call is made with a null output pointer and must simply return false.
        EXPECT_FALSE(LocaleFromId(unknown, nullptr));
        EXPECT_EQ(AnsiCodePageOfLocale(unknown), 0);
    }
}

// A known code page gives true and the decoded text in out. An empty input decodes to an empty
// string.
TEST(Locale, CodePageConversion) {
    QString out;
    ASSERT_TRUE(DecodeCodePage(QByteArray("\xCE\xC2\xB6\xC8"), 936, &out));
    EXPECT_EQ(out, QStringLiteral("温度"));
    ASSERT_TRUE(DecodeCodePage(QByteArray("\xA4\xA4\xA4\xE5"), 950, &out));  // 中文 in Big5
    EXPECT_EQ(out, QStringLiteral("中文"));
    ASSERT_TRUE(DecodeCodePage(QByteArray("\x80"), 1252, &out));
    EXPECT_EQ(out, QStringLiteral("€"));
    // Truncated multibyte input still succeeds; the dangling lead byte becomes a single U+FFFD.
    ASSERT_TRUE(DecodeCodePage(QByteArray("\xCE"), 936, &out));  // a lead byte without its trail
    EXPECT_EQ(out, QString(QChar(0xFFFD)));
    ASSERT_TRUE(DecodeCodePage(QByteArray(), 936, &out));
    EXPECT_TRUE(out.isEmpty());
    // The sentinel shows that a failed call, for code page 0 or an unknown code page, leaves out
    // untouched.
    out = QStringLiteral("kept");
    EXPECT_FALSE(DecodeCodePage(QByteArray("x"), 0, &out));
    EXPECT_FALSE(DecodeCodePage(QByteArray("x"), 99999, &out));
    EXPECT_EQ(out, QStringLiteral("kept"));
}
