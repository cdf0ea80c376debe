// The language menu: its entries, flags and marks, choosing stores the locale
// for "Cfg.ini", the file as it changes while the program runs.
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>

#include "ProgramStart.h"
#include "i18n/LanguageFile.h"
#include "platform/Locale.h"
#include "settings/IniFile.h"
#include "ui/language/Flags.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    // Returns an empty array when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    // Succeeds only if the file opens and every byte is written. Truncate keeps shorter content
    // from leaving the old tail behind.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QImage iconImage(const QIcon& icon) {
    // Icons are compared by their 16px rendering rather than by QIcon identity.
    return icon.pixmap(QSize(16, 16), 1.0).toImage();
}

// The language file with one more section, put before the built-in texts.
bool addSection(const QString& langFile, const QString& name, const QList<QPair<QString, QString>>& entries) {
    QList<TLanguageFileSection> sections = ParseLanguageFile(readBytes(langFile));
    // The empty-list guard keeps the insert index, size()-1, from going negative.
    if (sections.isEmpty()) return false;
    // Inserting at size()-1 puts the new section just before the last one, which holds the
    // built-in texts.
    sections.insert(sections.size() - 1, TLanguageFileSection{name, entries});
    return writeBytes(langFile, FormatLanguageFile(sections));
}

// Replaces only an entry that already exists in the named section. A missing section or key
// returns false and leaves the file as it was.
bool setText(const QString& langFile, const QString& section, const QString& name, const QString& text) {
    QList<TLanguageFileSection> sections = ParseLanguageFile(readBytes(langFile));
    for (TLanguageFileSection& s : sections)
        if (s.Name == section)
            for (auto& [k, v] : s.Entries)
                if (k == name) {
                    v = text;
                    return writeBytes(langFile, FormatLanguageFile(sections));
                }
    return false;
}

int storedLocale(const QString& cfgFile) {
    // A default of -99 tells a missing key apart from a stored 0.
    return TIniFile(cfgFile).ReadInteger(QStringLiteral("System"), QStringLiteral("Locale"), -99);
}

class LanguageMenu : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so the config and language files never carry
    // over between tests.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cfg = dir.filePath(QStringLiteral("Cfg.ini"));
        lang = dir.filePath(QStringLiteral("Language.ini"));
    }
    QTemporaryDir dir;
    QString cfg, lang;
};

}  // namespace

TEST_F(LanguageMenu, ListsEnglishAndTheStoresLanguagesWithFlags) {
    ProgramStart p(cfg, lang, 11, 2052);
    TLanguageMenu* menu = p.menu;
    EXPECT_EQ(menu->objectName(), QStringLiteral("dxBarPopupMenuLang"));
    // Entries equal all of the menu's actions, so the menu holds no separators or other items.
    const QList<QAction*> entries = menu->entryActions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(menu->actions(), entries);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("English"));
    // English carries -1, and each language from the file carries its position there: 0 here, and
    // 1 for a section added later.
    EXPECT_EQ(entries[0]->data().toInt(), -1);
    EXPECT_EQ(entries[1]->text(), LocaleDisplayName(2052));
    EXPECT_EQ(entries[1]->data().toInt(), 0);
    // English is shown with the 1033 flag.
    EXPECT_EQ(iconImage(entries[0]->icon()), iconImage(FlagIcon(1033)));
    EXPECT_EQ(iconImage(entries[1]->icon()), iconImage(FlagIcon(2052)));
    EXPECT_NE(iconImage(entries[0]->icon()), iconImage(entries[1]->icon()));

    // The Chinese start marks Chinese; one exclusive group.
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_TRUE(entries[1]->font().bold());
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_FALSE(entries[0]->font().bold());
    ASSERT_NE(entries[0]->actionGroup(), nullptr);
    EXPECT_EQ(entries[0]->actionGroup(), entries[1]->actionGroup());
    EXPECT_TRUE(entries[0]->actionGroup()->isExclusive());

    QToolButton* button = menu->button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), QStringLiteral("dxBarLargeButtonLang"));
    EXPECT_EQ(button->menu(), menu);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(button->toolTip(), LocaleDisplayName(2052));
    EXPECT_EQ(iconImage(button->icon()), iconImage(FlagIcon(2052)));
    EXPECT_EQ(button->text(), QStringLiteral("语言"));  // from the caption table

    // Choosing English moves the check, the bold font, the tooltip, the hint, the button icon and
    // the button text together.
    entries[0]->trigger();
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_TRUE(entries[0]->font().bold());
    EXPECT_FALSE(entries[1]->isChecked());
    EXPECT_FALSE(entries[1]->font().bold());
    EXPECT_EQ(button->toolTip(), QStringLiteral("English (Original translation)"));
    EXPECT_EQ(menu->hint(), QStringLiteral("English (Original translation)"));
    EXPECT_EQ(iconImage(button->icon()), iconImage(FlagIcon(1033)));
    EXPECT_EQ(button->text(), QStringLiteral("Language"));
}

TEST_F(LanguageMenu, ChoosingStoresTheLocaleThatCfgIniKeeps) {
    {
        ProgramStart p(cfg, lang, 11, 1033);  // an English system: no language has 1033
        // The system is 1033, yet nothing is stored for it: SystemLocale 0 stands for English.
        EXPECT_EQ(p.sys.SystemLocale(), 0);
        EXPECT_TRUE(p.entry(1033)->isChecked());
        p.entry(2052)->trigger();
        EXPECT_EQ(p.sys.SystemLocale(), 2052);
        // Choosing only changes the in-memory settings, so they are saved here explicitly.
        ASSERT_TRUE(p.sys.SaveToFile(cfg));  // what the program's end does
    }
    // Read after p is destroyed, from the file alone.
    EXPECT_EQ(storedLocale(cfg), 2052);
    {
        // The next start on the same English system takes the stored choice.
        ProgramStart p(cfg, lang, 11, 1033);
        EXPECT_TRUE(p.entry(2052)->isChecked());
        // The stored 2052 wins over the system's 1033.
        EXPECT_EQ(CurrentLanguageLocaleId(), 2052);
        p.entry(1033)->trigger();
        EXPECT_EQ(p.sys.SystemLocale(), 0);
        ASSERT_TRUE(p.sys.SaveToFile(cfg));
    }
    // Going back to English stores 0, not 1033.
    EXPECT_EQ(storedLocale(cfg), 0);
}

TEST_F(LanguageMenu, AnAddedSectionIsAThirdEntryWithItsFlag) {
    { ProgramStart first(cfg, lang, 11, 2052); }  // creates the file
    ASSERT_TRUE(
        addSection(lang, QStringLiteral("1031"),
                   {{QStringLiteral("resCptcxButtonRestore"), QStringLiteral("Werkseinstellungen")}}));

    ProgramStart p(cfg, lang, 11, 2052);
    const QList<QAction*> entries = p.menu->entryActions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2]->text(), LocaleDisplayName(1031));
    // A data value of 1 is the added section's position among the file's languages.
    EXPECT_EQ(entries[2]->data().toInt(), 1);
    EXPECT_EQ(iconImage(entries[2]->icon()), iconImage(FlagIcon(1031)));

    entries[2]->trigger();
    EXPECT_EQ(p.sys.SystemLocale(), 1031);
    EXPECT_EQ(p.menu->button()->toolTip(), LocaleDisplayName(1031));
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonRestore"), -1),
              QStringLiteral("Werkseinstellungen"));
    // A name the section lacks shows the built-in English text.
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonReset"), -1),
              QString::fromUtf8(FindResString(QStringLiteral("resCptcxButtonReset"))->English));
}

TEST_F(LanguageMenu, ALocaleWithoutAFlagGetsTheNeutralOne) {
    { ProgramStart first(cfg, lang, 11, 2052); }
    ASSERT_TRUE(addSection(lang, QStringLiteral("1041"),
                           {{QStringLiteral("resCptcxButtonRestore"), QStringLiteral("リセット")}}));
    ProgramStart p(cfg, lang, 11, 2052);
    ASSERT_EQ(p.menu->entryActions().size(), 3);
    QAction* ja = p.menu->entryActions()[2];
    // Locale 1041 has no flag, so its entry shows the neutral icon.
    EXPECT_EQ(iconImage(ja->icon()), iconImage(NeutralFlagIcon()));
    ja->trigger();  // the entry works all the same
    EXPECT_EQ(p.sys.SystemLocale(), 1041);
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonRestore"), -1), QStringLiteral("リセット"));
}

// Choosing reloads the file: a section added while the program runs becomes
// an entry, and edited texts show.
TEST_F(LanguageMenu, TheFileEditedWhileRunningShowsAtTheNextChoice) {
    ProgramStart p(cfg, lang, 17, 2052);
    ASSERT_EQ(p.menu->entryActions().size(), 2);
    // The QPointer turns null once the old action is destroyed, which shows the menu was rebuilt.
    QPointer<QAction> oldChinese = p.entry(2052);

    ASSERT_TRUE(setText(lang, QStringLiteral("2052"), QStringLiteral("resCptcxButtonRestore"),
                        QStringLiteral("恢复出厂（新）")));
    ASSERT_TRUE(setText(lang, QStringLiteral("2052"), QStringLiteral("resCptcxMuti485P"),
                        QStringLiteral("校验（新）")));
    ASSERT_TRUE(addSection(lang, QStringLiteral("1031"),
                           {{QStringLiteral("resCptcxButtonRestore"), QStringLiteral("Zurücksetzen")}}));
    // Nothing changes until a language is chosen.
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonRestore"), -1),
              QString::fromUtf8(FindResString(QStringLiteral("resCptcxButtonRestore"))->Chinese));

    // The action that fires the reload is dropped from the menu at once but destroyed only when
    // deferred deletes run, as the checks below show.
    oldChinese->trigger();  // rebuilds the menu from inside its own entry
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonRestore"), -1), QStringLiteral("恢复出厂（新）"));
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxMultiEditorRow485Param"), 1),
              QStringLiteral("校验（新）"));
    ASSERT_EQ(p.menu->entryActions().size(), 3);
    EXPECT_TRUE(p.entry(2052)->isChecked());
    EXPECT_EQ(p.entry(1031)->text(), LocaleDisplayName(1031));
    EXPECT_FALSE(p.menu->actions().contains(oldChinese.data()));
    // Deferred deletes are flushed so that the old action is really destroyed and the pointer goes
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldChinese.isNull());

    // The entry built from the section added at run time is used by its new id.
    p.entry(1031)->trigger();
    EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonRestore"), -1), QStringLiteral("Zurücksetzen"));
    EXPECT_EQ(p.sys.SystemLocale(), 1031);
}

TEST_F(LanguageMenu, OpeningTheMenuShowsWhatTheChooserHolds) {
    ProgramStart p(cfg, lang, 11, 2052);
    // Driven past the menu, as the window's own code may do.
    p.chooser->ChooseLanguage(-1);
    EXPECT_TRUE(p.entry(2052)->isChecked());  // not looked at yet
    // Showing the menu updates the check and the button to what the chooser holds.
    p.menu->popup(QPoint(0, 0));
    EXPECT_TRUE(p.entry(1033)->isChecked());
    EXPECT_EQ(p.menu->button()->toolTip(), QStringLiteral("English (Original translation)"));
    // Grabbing the shown menu checks that it renders to an image without failing.
    const QImage shot = p.menu->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The popup is closed before the test ends.
    p.menu->hide();
}
