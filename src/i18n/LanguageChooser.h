#pragma once
// The language choice of the main window without its widgets: preparing the
// store from "Language.ini" (created from the shipped translation when it is
// missing), the entries of the language menu, choosing a language, the hint
// of the language button, the locale id kept in Cfg.ini "Locale", and writing
// the file back at exit.
//
// The menu widget shows MenuEntries() (bold where Current is set), calls
// ChooseLanguage with an entry's tag, shows the hourglass cursor meanwhile,
// and sets ButtonHint() on the language button.

#include <QList>
#include <QString>

#include "i18n/TranslationStore.h"

namespace kvtio {

class TIniSys;

struct TLanguageMenuEntry {
    int Tag = -1;        // -1 for English, else the language's index in the store
    int LocaleId = 0;    // 1033 for English
    QString Caption;     // "English", or the system's name of the locale
    QString FlagName;    // the flag image's name: "_" + locale id
    bool Current = false;
};

class TLanguageChooser {
public:
    // iniSys receives the chosen locale id; fileName empty: GetLanguageFileName().
    explicit TLanguageChooser(TIniSys* iniSys, const QString& fileName = QString());

    const QString& FileName() const { return fileName_; }
    TTranslationStore& Store() { return store_; }
    const TTranslationStore& Store() const { return store_; }

    // Creates the file from the shipped translation when it does not exist,
    // loads the store from it and builds the menu entries. When the file can
    // be neither created nor read, the shipped translation stays in use.
    void Prepare();
    // Chooses the language stored in "Locale", or systemLocaleId when that
    // is -1.
    void ApplyStoredLanguage(int systemLocaleId);
    void ApplyStoredLanguage();  // with the system's default language

    // Reloads the file (edits made while the program runs take effect), makes
    // tag the active language, completes it with the names it lacks, runs the
    // translation pass, sets the hint and stores the locale id (0 for English).
    // The menu entries are built again from the reloaded languages.
    void ChooseLanguage(int tag);

    // The index of the first language with that locale id; -1 (English) when
    // the id is negative or no language has it.
    int FindLanguageByLocale(int localeId) const;
    // The active language, or nullptr when English is active.
    const TLanguage* GetCurrentLanguage() const { return store_.ActiveLanguage(); }

    const QList<TLanguageMenuEntry>& MenuEntries() const { return menu_; }
    const QString& ButtonHint() const { return hint_; }

    // Writes the store to the file, with every completed name; only a copy
    // that ran alone (runningCopies == 1) does so. A file that existed but
    // could not be read is never replaced. True when written.
    bool SaveAtExit(int runningCopies);

    // The last file problem (creating, reading or writing), for the log.
    const QString& LastError() const { return error_; }

private:
    void buildMenu();

    TIniSys* iniSys_;
    QString fileName_;
    TTranslationStore store_;
    QList<TLanguageMenuEntry> menu_;
    QString hint_ = QStringLiteral("English (Original translation)");
    QString error_;
    bool unreadable_ = false;
};

}  // namespace kvtio
