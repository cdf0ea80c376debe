/*
 * Keeps the language file and the language menu in step. Prepare creates the file from the
 * built-in texts when it is missing and reads it; ChooseLanguage rereads it, activates a language,
 * rebuilds the menu and records the choice in the ini settings; SaveAtExit writes the store back.
 * error_ holds the text of the last file failure, and unreadable_ blocks the save after a failed
 * read.
 */
#include "i18n/LanguageChooser.h"

#include <QFileInfo>

#include "platform/Locale.h"
#include "settings/AppPaths.h"
#include "settings/Settings.h"

namespace kvtio {

namespace {
const QString kEnglishHint = QStringLiteral("English (Original translation)");
}

TLanguageChooser::TLanguageChooser(TIniSys* iniSys, const QString& fileName)
    : iniSys_(iniSys), fileName_(fileName.isEmpty() ? GetLanguageFileName() : fileName) {}

void TLanguageChooser::Prepare() {
    error_.clear();
    store_.LoadBuiltIn();
    if (!QFileInfo::exists(fileName_)) {
        QString err;
        // Writing the built-in texts out gives a file to read and edit; a failure only sets
        // error_.
        if (!store_.SaveToFile(fileName_, &err))
            error_ = QStringLiteral("Cannot create %1: %2").arg(fileName_, err);
    }
    QString err;
    if (QFileInfo::exists(fileName_)) {
        unreadable_ = !store_.LoadFromFile(fileName_, &err);
        if (unreadable_) error_ = QStringLiteral("Cannot read %1: %2").arg(fileName_, err);
    }
    buildMenu();
}

void TLanguageChooser::buildMenu() {
    menu_.clear();
    // The first entry, tag -1, is the built-in English; the file's languages follow with their
    // list index as tag.
    menu_.append(TLanguageMenuEntry{-1, 1033, QStringLiteral("English"), QStringLiteral("_1033"), false});
    const QList<TLanguage>& langs = store_.Languages();
    for (qsizetype i = 0; i < langs.size(); ++i) {
        const TLanguage& l = langs.at(i);
        menu_.append(TLanguageMenuEntry{int(i), l.LocaleId, l.DisplayName,
                                        QStringLiteral("_%1").arg(l.LocaleId), false});
    }
}

void TLanguageChooser::ApplyStoredLanguage(int systemLocaleId) {
    int id = iniSys_ ? iniSys_->SystemLocale() : -1;
    // -1 from the settings, or no settings, falls back to the given system locale; a locale that
    // no file language has gives tag -1.
    if (id == -1) id = systemLocaleId;
    ChooseLanguage(FindLanguageByLocale(id));
}

void TLanguageChooser::ApplyStoredLanguage() { ApplyStoredLanguage(SystemDefaultLocaleId()); }

void TLanguageChooser::ChooseLanguage(int tag) {
    // The file is the source of the translations: reread it so that edits
    // made meanwhile show. When it cannot be read now, keep what we have.
    QString err;
    if (QFileInfo::exists(fileName_)) {
        if (store_.LoadFromFile(fileName_, &err)) {
            unreadable_ = false;
        } else {
            error_ = QStringLiteral("Cannot read %1: %2").arg(fileName_, err);
        }
    }
    store_.SetActiveIndex(tag);
    // The reloaded file may list other languages than when the menu was
    // built (a section added meanwhile): the entries follow the file.
    buildMenu();
    const int active = store_.ActiveIndex();
    // Only the entry whose tag equals the store's active index is marked current.
    for (TLanguageMenuEntry& e : menu_) e.Current = (e.Tag == active);
    store_.CompleteActiveLanguage();
    store_.Translate();
    const TLanguage* lang = store_.ActiveLanguage();
    hint_ = lang ? lang->DisplayName : kEnglishHint;
    // The chosen locale id is stored, or 0 when no file language is active.
    if (iniSys_) iniSys_->setSystemLocale(lang ? lang->LocaleId : 0);
}

int TLanguageChooser::FindLanguageByLocale(int localeId) const {
    if (localeId < 0) return -1;
    const QList<TLanguage>& langs = store_.Languages();
    for (qsizetype i = 0; i < langs.size(); ++i)
        if (langs.at(i).LocaleId == localeId) return int(i);
    return -1;
}

bool TLanguageChooser::SaveAtExit(int runningCopies) {
    // Only a single running copy saves, and not when the file exists but could not be read, so its
    // contents are not overwritten by the store.
    if (runningCopies != 1) return false;
    if (unreadable_ && QFileInfo::exists(fileName_)) return false;
    QString err;
    if (!store_.SaveToFile(fileName_, &err)) {
        error_ = QStringLiteral("Cannot write %1: %2").arg(fileName_, err);
        return false;
    }
    return true;
}

}  // namespace kvtio
