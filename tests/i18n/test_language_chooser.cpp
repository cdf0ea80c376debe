// Preparing the language, choosing one, the menu, "Cfg.ini" Locale and the
// language file as the program writes it back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "device/ModelProfile.h"
#include "i18n/CaptionTable.h"
#include "i18n/LanguageChooser.h"
#include "i18n/ResStrings.h"
#include "platform/Locale.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

using namespace kvtio;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if every byte was written. Truncate drops any longer earlier content.
bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Writes UTF-16LE after an FF FE mark, low byte first for each QChar. For example, '[' (0x005B)
// becomes 5B 00.
QByteArray utf16le(const QString& s) {
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

// Distinct markers tell a missing section from a missing key, and only the first section with the
// name is searched.
QString entry(const QList<TLanguageFileSection>& sections, const QString& section, const QString& key) {
    for (const auto& s : sections) {
        if (s.Name != section) continue;
        for (const auto& [k, v] : s.Entries)
            if (k == key) return v;
        return QStringLiteral("<no key>");
    }
    return QStringLiteral("<no section>");
}

// Counts TranslationChanged calls, so a test can see that choosing a language notified the store's
// listeners.
class CountingListener : public ITranslationListener {
public:
    void TranslationChanged() override { ++calls; }
    int calls = 0;
};

class LanguageChooser : public ::testing::Test {
protected:
    // Each test gets its own temporary folder. The two paths are only named here, not created, so
    // a test starts without a language file unless it writes one.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        langFile = dir.filePath(QStringLiteral("Language.ini"));
        cfgFile = dir.filePath(QStringLiteral("Cfg.ini"));
    }
    // GetResString answers from texts shared by all tests, so publishing null after each test
    // keeps one test's language from leaking into the next.
    void TearDown() override { PublishResStringTexts(nullptr); }

    // One start of the program as far as the language goes: settings loaded,
    // store prepared, the stored (or the system's) language applied.
    std::unique_ptr<TLanguageChooser> start(TIniSys& sys, int systemLocaleId) {
        // Order matters: settings load first, Prepare then creates or reads the language file, and
        // ApplyStoredLanguage falls back to systemLocaleId only when settings hold nothing usable.
        sys.LoadFromFile(cfgFile);
        auto chooser = std::make_unique<TLanguageChooser>(&sys, langFile);
        chooser->Prepare();
        chooser->ApplyStoredLanguage(systemLocaleId);
        return chooser;
    }

    QTemporaryDir dir;
    QString langFile;
    QString cfgFile;
};

}  // namespace

// On a first start with system locale 2052, a new file is written as UTF-16LE with the 2052
// section before the built-in section. Locale 2052 becomes both current and stored.
TEST_F(LanguageChooser, FirstStartOnAChineseSystem) {
    TIniSys sys;
    auto chooser = start(sys, 2052);

    const QByteArray file = readBytes(langFile);
    ASSERT_TRUE(file.startsWith("\xFF\xFE"));
    const auto sections = ParseLanguageFile(file);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].Name, QStringLiteral("2052"));
    EXPECT_EQ(sections[1].Name, QStringLiteral("Custom Resource Strings"));
    EXPECT_EQ(entry(sections, QStringLiteral("2052"), QStringLiteral("resCptcxCateWAN")), QStringLiteral("WAN/LAN"));
    EXPECT_EQ(sections[1].Entries.size(), 282);

    ASSERT_NE(chooser->GetCurrentLanguage(), nullptr);
    EXPECT_EQ(chooser->GetCurrentLanguage()->LocaleId, 2052);
    EXPECT_EQ(chooser->ButtonHint(), LocaleDisplayName(2052));
    EXPECT_EQ(sys.SystemLocale(), 2052);
    EXPECT_EQ(CurrentLanguageLocaleId(), 2052);
    // Every resource string must read its Chinese text right after start.
    for (const TResString& r : ResourceStrings())
        EXPECT_EQ(GetResString(r.Name), QString::fromUtf8(r.Chinese)) << r.Name;

    // English comes first with tag -1 and flag _1033. Each file language follows with tags from 0
    // in file order, and only the current entry is marked.
    ASSERT_EQ(chooser->MenuEntries().size(), 2);
    const TLanguageMenuEntry& en = chooser->MenuEntries()[0];
    const TLanguageMenuEntry& zh = chooser->MenuEntries()[1];
    EXPECT_EQ(en.Tag, -1);
    EXPECT_EQ(en.Caption, QStringLiteral("English"));
    EXPECT_EQ(en.FlagName, QStringLiteral("_1033"));
    EXPECT_FALSE(en.Current);
    EXPECT_EQ(zh.Tag, 0);
    EXPECT_EQ(zh.Caption, LocaleDisplayName(2052));
    EXPECT_EQ(zh.FlagName, QStringLiteral("_2052"));
    EXPECT_TRUE(zh.Current);

    ASSERT_TRUE(sys.SaveToFile(cfgFile));
    // -99 as the default tells a missing key apart from a stored 0.
    EXPECT_EQ(TIniFile(cfgFile).ReadInteger(QStringLiteral("System"), QStringLiteral("Locale"), -99), 2052);
}

// On an English system there is no current language and the stored locale is 0. The second start
// then checks that this 0 wins over a 2052 system.
TEST_F(LanguageChooser, FirstStartOnAnEnglishSystemAndTheStartAfter) {
    {
        TIniSys sys;
        auto chooser = start(sys, 1033);
        EXPECT_EQ(chooser->GetCurrentLanguage(), nullptr);
        EXPECT_EQ(chooser->ButtonHint(), QStringLiteral("English (Original translation)"));
        EXPECT_EQ(sys.SystemLocale(), 0);
        EXPECT_TRUE(chooser->MenuEntries()[0].Current);
        EXPECT_FALSE(chooser->MenuEntries()[1].Current);
        EXPECT_EQ(GetResString("resCptFrmSelect"), QStringLiteral("Select Production Type"));
        ASSERT_TRUE(sys.SaveToFile(cfgFile));
        // The argument is the number of running copies; later tests show that only 1 writes the
        // file.
        EXPECT_TRUE(chooser->SaveAtExit(1));
    }
    EXPECT_EQ(TIniFile(cfgFile).ReadInteger(QStringLiteral("System"), QStringLiteral("Locale"), -99), 0);
    // Stored 0 is English, whatever the system says now.
    TIniSys sys;
    auto chooser = start(sys, 2052);
    EXPECT_EQ(chooser->GetCurrentLanguage(), nullptr);
    EXPECT_EQ(sys.SystemLocale(), 0);
    EXPECT_EQ(GetResString("resCptFrmSelect"), QStringLiteral("Select Production Type"));
}

TEST_F(LanguageChooser, StoredLocaleWithoutALanguageSelectsEnglish) {
    // Each stored value has no section in the new file: 1033, 0, 1031 and a negative number. All
    // end in English with 0 stored, even on a 2052 system.
    for (int stored : {1033, 0, 1031, -7}) {
        TIniSys sys;
        sys.setSystemLocale(stored);
        TLanguageChooser chooser(&sys, langFile);
        chooser.Prepare();
        chooser.ApplyStoredLanguage(2052);
        EXPECT_EQ(chooser.GetCurrentLanguage(), nullptr) << stored;
        EXPECT_EQ(sys.SystemLocale(), 0) << stored;
    }
    // Works without a settings object, and gives -1 for a locale that has no section.
    EXPECT_EQ(TLanguageChooser(nullptr, langFile).FindLanguageByLocale(-1), -1);
}

// Going to English and back to tag 0 must rebuild exactly the captions of a Chinese start. Type 17
// is checked too, since it has the extra report texts.
TEST_F(LanguageChooser, EnglishThenChineseAgainGivesTheCaptionsOfAChineseStart) {
    TIniSys sys;
    auto chooser = start(sys, 2052);
    CountingListener listener;
    chooser->Store().AddListener(&listener);
    const QList<TCaption> chinese11 = ModelCaptions(11);
    const QList<TCaption> chinese17 = ModelCaptions(17);

    chooser->ChooseLanguage(-1);
    EXPECT_GE(listener.calls, 1);
    const QList<TCaption> english11 = ModelCaptions(11);
    ASSERT_EQ(english11.size(), chinese11.size());
    int differing = 0;
    for (qsizetype i = 0; i < english11.size(); ++i) differing += english11[i].Text != chinese11[i].Text;
    // More than half the captions must change, which shows the switch reached the caption table
    // and not just a few names.
    EXPECT_GT(differing, english11.size() / 2);

    chooser->ChooseLanguage(0);
    EXPECT_EQ(ModelCaptions(11), chinese11);
    EXPECT_EQ(ModelCaptions(17), chinese17);
    EXPECT_EQ(sys.SystemLocale(), 2052);
    // The chooser is declared first and destroyed after the listener, so the listener is taken off
    // the store before its scope ends.
    chooser->Store().RemoveListener(&listener);
}

// The file is read again at each ChooseLanguage, not only at start, so edits made while running
// take effect at the next choice.
TEST_F(LanguageChooser, FileEditedWhileRunningShowsAtTheNextChoice) {
    TIniSys sys;
    auto chooser = start(sys, 2052);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("确定"));
    writeBytes(langFile, utf16le(QStringLiteral("[2052]\r\nresCptcxButtonSure=\"好的\"\r\n")));
    chooser->ChooseLanguage(0);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("好的"));
    // Names the edited file lacks fall back to the built-in texts.
    EXPECT_EQ(GetResString("resCptcxButtonClose"), QStringLiteral("Close"));
}

// For a file holding only one 2052 name, loaded names win and the rest get the English text. The
// file on disk is completed only by SaveAtExit(1).
TEST_F(LanguageChooser, MissingNameIsCompletedAndWrittenBackBySoleCopy) {
    const QByteArray original = utf16le(
        QStringLiteral("[2052]\r\nresCptcxButtonClose=\"关闭\"\r\n\r\n[Custom Resource Strings]\r\n"
                       "resCptcxButtonClose=\"Close\"\r\n"));
    ASSERT_TRUE(writeBytes(langFile, original));
    TIniSys sys;
    auto chooser = start(sys, 2052);
    EXPECT_EQ(GetResString("resCptcxButtonClose"), QStringLiteral("关闭"));
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("Sure"));

    // A second running copy leaves the file alone.
    EXPECT_FALSE(chooser->SaveAtExit(2));
    // A count of 0 does not write either, so only exactly one running copy saves.
    EXPECT_FALSE(chooser->SaveAtExit(0));
    EXPECT_EQ(readBytes(langFile), original);

    // Now the 2052 section holds all 282 names, with _Translator set to the locale's display name.
    // The names the file already had stay first, in their original order.
    ASSERT_TRUE(chooser->SaveAtExit(1));
    const auto sections = ParseLanguageFile(readBytes(langFile));
    EXPECT_EQ(entry(sections, QStringLiteral("2052"), QStringLiteral("resCptcxButtonClose")), QStringLiteral("关闭"));
    EXPECT_EQ(entry(sections, QStringLiteral("2052"), QStringLiteral("resCptcxButtonSure")), QStringLiteral("Sure"));
    EXPECT_EQ(entry(sections, QStringLiteral("2052"), QStringLiteral("_Translator")), LocaleDisplayName(2052));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].Entries.size(), 282);
    EXPECT_EQ(sections[0].Entries[0].first, QStringLiteral("resCptcxButtonClose"));  // file order kept
    // The section of built-in texts goes back as it was read.
    ASSERT_EQ(sections[1].Entries.size(), 1);
}

// A section put between the 2052 section and the built-in one becomes tag 1, which is menu index 2
// after English and 2052.
TEST_F(LanguageChooser, AddedSectionBecomesAThirdMenuEntry) {
    TIniSys sys;
    // The first run creates the file and saves it, so the test can insert a section into real
    // content.
    start(sys, 2052)->SaveAtExit(1);
    const auto created = ParseLanguageFile(readBytes(langFile));
    QList<TLanguageFileSection> sections = {created[0],
                                            {QStringLiteral("1031"),
                                             {{QStringLiteral("resCptcxButtonClose"), QStringLiteral("Schließen")}}},
                                            created[1]};
    ASSERT_TRUE(writeBytes(langFile, FormatLanguageFile(sections)));

    TIniSys sys2;
    auto chooser = start(sys2, 2052);
    ASSERT_EQ(chooser->MenuEntries().size(), 3);
    const TLanguageMenuEntry& de = chooser->MenuEntries()[2];
    EXPECT_EQ(de.Tag, 1);
    EXPECT_EQ(de.LocaleId, 1031);
    EXPECT_EQ(de.Caption, LocaleDisplayName(1031));
    EXPECT_EQ(de.FlagName, QStringLiteral("_1031"));
    EXPECT_EQ(chooser->FindLanguageByLocale(1031), 1);

    chooser->ChooseLanguage(de.Tag);
    EXPECT_EQ(sys2.SystemLocale(), 1031);
    EXPECT_EQ(chooser->ButtonHint(), LocaleDisplayName(1031));
    EXPECT_EQ(GetResString("resCptcxButtonClose"), QStringLiteral("Schließen"));
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("Sure"));
    // After choosing the 1031 section, CurrentLanguageIsChinese is false.
    EXPECT_FALSE(CurrentLanguageIsChinese());
    EXPECT_TRUE(chooser->MenuEntries()[2].Current);
    EXPECT_FALSE(chooser->MenuEntries()[1].Current);

    // A tag past the list is clamped to the last language.
    chooser->ChooseLanguage(42);
    EXPECT_EQ(chooser->GetCurrentLanguage()->LocaleId, 1031);
}

// A section added on disk appears in the menu only after the next ChooseLanguage reads the file
// again. Choosing tag 0 keeps 2052 current.
TEST_F(LanguageChooser, SectionAddedWhileRunningIsAnEntryAfterTheNextChoice) {
    TIniSys sys;
    auto chooser = start(sys, 2052);
    ASSERT_EQ(chooser->MenuEntries().size(), 2);
    const auto sections = ParseLanguageFile(readBytes(langFile));
    ASSERT_EQ(sections.size(), 2);
    const TLanguageFileSection french{QStringLiteral("1036"),
                                      {{QStringLiteral("resCptcxButtonClose"), QStringLiteral("Fermer")}}};
    ASSERT_TRUE(writeBytes(langFile, FormatLanguageFile({sections[0], french, sections[1]})));
    chooser->ChooseLanguage(0);
    ASSERT_EQ(chooser->MenuEntries().size(), 3);
    EXPECT_EQ(chooser->MenuEntries()[2].LocaleId, 1036);
    EXPECT_EQ(chooser->MenuEntries()[2].FlagName, QStringLiteral("_1036"));
    EXPECT_TRUE(chooser->MenuEntries()[1].Current);
    chooser->ChooseLanguage(chooser->MenuEntries()[2].Tag);
    EXPECT_EQ(GetResString("resCptcxButtonClose"), QStringLiteral("Fermer"));
    EXPECT_TRUE(chooser->MenuEntries()[2].Current);
}

// A save with nothing changed, or after switching to English, writes back the exact bytes created
// at start.
TEST_F(LanguageChooser, WrittenFileReadsBackToIdenticalBytes) {
    TIniSys sys;
    auto chooser = start(sys, 2052);
    const QByteArray created = readBytes(langFile);
    ASSERT_FALSE(created.isEmpty());
    ASSERT_TRUE(chooser->SaveAtExit(1));
    EXPECT_EQ(readBytes(langFile), created);
    chooser->ChooseLanguage(-1);
    ASSERT_TRUE(chooser->SaveAtExit(1));
    EXPECT_EQ(readBytes(langFile), created);

    // A GBK file without a mark, once completed and written, reads back as is.
    ASSERT_TRUE(writeBytes(langFile, QByteArray("[2052]\r\nresCptcxButtonSure=\"\xC8\xB7\xB6\xA8\"\r\n")));
    TIniSys sys2;
    auto second = start(sys2, 2052);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("确定"));
    ASSERT_TRUE(second->SaveAtExit(1));
    const QByteArray rewritten = readBytes(langFile);
    // The completed file is always rewritten as UTF-16LE with the mark. The next start and save
    // must then reproduce it byte for byte.
    ASSERT_TRUE(rewritten.startsWith("\xFF\xFE"));
    TIniSys sys3;
    auto third = start(sys3, 2052);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("确定"));
    ASSERT_TRUE(third->SaveAtExit(1));
    EXPECT_EQ(readBytes(langFile), rewritten);
}

// Whatever the file holds, every caption still gets a text and nothing breaks.
TEST_F(LanguageChooser, BadFilesStillGiveEveryNameAText) {
    // A real file is made with no settings object, then cut to half plus one byte. That leaves an
    // odd length in UTF-16.
    QByteArray truncated;
    {
        TLanguageChooser seed(nullptr, langFile);
        seed.Prepare();
        truncated = readBytes(langFile);
        truncated.truncate(truncated.size() / 2 + 1);  // odd length, cut inside a line
    }
    // Each case overwrites the file before a new start with system locale 2052.
    const QPair<const char*, QByteArray> files[] = {
        {"empty", QByteArray()},
        {"only a mark", QByteArray("\xFF\xFE", 2)},
        {"truncated UTF-16", truncated},
        {"binary garbage", QByteArray("\x00\xFF\x13[\x00]\n=\"\n\xFE\xFE\xFE", 14)},
        {"no language section", QByteArray("[Custom Resource Strings]\nresA=\"A\"\n")},
        {"unknown sections", QByteArray("[Chinese]\nresCptcxButtonSure=\"x\"\n[0]\n[-2052]\n[2052x]\n")},
        {"broken lines", QByteArray("[2052]\nresCptcxButtonSure\n=\"\"\nresCptcxButtonClose=\"\xB9\xD8\xB1\xD5\n")},
        {"wrong encoding", QByteArray("[2052]\nresCptcxButtonSure=\"\xC0\xC1\xF5\xF8\xFF\"\n")},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(writeBytes(langFile, bytes));
        TIniSys sys;
        auto chooser = start(sys, 2052);
        for (const TResString& r : ResourceStrings()) {
            const QString text = GetResString(r.Name);
            // Resource strings whose English text is empty are exempt, since nothing can fall back
            // for them.
            if (QString::fromUtf8(r.English).isEmpty()) continue;
            EXPECT_FALSE(text.isEmpty()) << r.Name;
        }
        // Covers every product type from 11 to 20.
        for (int type = 11; type <= 20; ++type)
            for (const TCaption& c : ModelCaptions(type))
                EXPECT_FALSE(c.Text.isEmpty()) << c.Control.toStdString();
        // Chooses each menu entry the broken file produced, one after another, before saving.
        for (const TLanguageMenuEntry& e : chooser->MenuEntries()) chooser->ChooseLanguage(e.Tag);
        EXPECT_TRUE(chooser->SaveAtExit(1));
        // What we wrote is a proper file again.
        EXPECT_TRUE(readBytes(langFile).startsWith("\xFF\xFE"));
    }
}

// The folder does not exist, so Prepare fails and records an error. 2052 is still applied from the
// built-in texts, and SaveAtExit reports that nothing was written.
TEST_F(LanguageChooser, MissingFileThatCannotBeCreatedLeavesTheShippedTranslation) {
    TIniSys sys;
    TLanguageChooser chooser(&sys, dir.filePath(QStringLiteral("no/such/folder/Language.ini")));
    chooser.Prepare();
    EXPECT_FALSE(chooser.LastError().isEmpty());
    chooser.ApplyStoredLanguage(2052);
    ASSERT_NE(chooser.GetCurrentLanguage(), nullptr);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("确定"));
    EXPECT_FALSE(chooser.SaveAtExit(1));
}

// A section whose locale the system cannot name still becomes a menu entry and can be chosen and
// stored. It gets "<unknown>" as caption, button hint and _Translator, and the menu reads English,
// 9999, 2052.
TEST_F(LanguageChooser, LocaleTheSystemDoesNotKnowIsUnknown) {
    ASSERT_TRUE(writeBytes(langFile, QByteArray("[9999]\r\nresCptcxButtonSure=\"?\"\r\n[2052]\r\n")));
    TIniSys sys;
    auto chooser = start(sys, 9999);
    ASSERT_EQ(chooser->MenuEntries().size(), 3);
    EXPECT_EQ(chooser->MenuEntries()[1].Caption, QStringLiteral("<unknown>"));
    EXPECT_EQ(chooser->ButtonHint(), QStringLiteral("<unknown>"));
    EXPECT_EQ(sys.SystemLocale(), 9999);
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("?"));
    EXPECT_EQ(chooser->GetCurrentLanguage()->Text(QStringLiteral("_Translator")), QStringLiteral("<unknown>"));
}

// UseBuiltInLanguage needs no file. Here it is true only for 2052, and every other value gives
// English with locale id -1.
TEST_F(LanguageChooser, BuiltInLanguageWithoutAFile) {
    EXPECT_TRUE(UseBuiltInLanguage(2052));
    EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("确定"));
    EXPECT_TRUE(CurrentLanguageIsChinese());
    for (int english : {-1, 0, 1033, 1031}) {
        EXPECT_FALSE(UseBuiltInLanguage(english)) << english;
        EXPECT_EQ(GetResString("resCptcxButtonSure"), QStringLiteral("Sure"));
        EXPECT_EQ(CurrentLanguageLocaleId(), -1);
    }
    EXPECT_FALSE(QFile::exists(langFile));
}

// Without an argument, ApplyStoredLanguage takes the system locale from LC_ALL. zh_CN gives 2052
// and en_US gives 0, and the file is removed before each pass so each one is a first start.
TEST_F(LanguageChooser, FirstStartFollowsTheLocaleEnvironment) {
    const QByteArray saved = qgetenv("LC_ALL");
    const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
    for (const auto& [env, locale] : {QPair<const char*, int>{"zh_CN.UTF-8", 2052}, {"en_US.UTF-8", 0}}) {
        qputenv("LC_ALL", env);
        QFile::remove(langFile);
        TIniSys sys;
        TLanguageChooser chooser(&sys, langFile);
        chooser.Prepare();
        chooser.ApplyStoredLanguage();
        EXPECT_EQ(sys.SystemLocale(), locale) << env;
        EXPECT_TRUE(QFile::exists(langFile));
    }
    // The environment is shared by the whole process, so LC_ALL is put back as it was found.
    if (wasSet)
        qputenv("LC_ALL", saved);
    else
        qunsetenv("LC_ALL");
}
