#pragma once
// The translation store: the languages of "Language.ini" with their
// dictionaries, the active language, and the translation pass that makes
// GetResString yield the active language's texts and tells the listeners.
//
// Everything here runs on the user-interface thread; the texts it publishes
// are read from any thread through GetResString.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include "i18n/LanguageFile.h"

namespace kvtio {

struct TLanguage {
    int LocaleId = 0;
    QString DisplayName;  // the system's name of the locale, "<unknown>" when it has none
    QList<QPair<QString, QString>> Entries;  // name, text, in file order (completed names last)

    bool Has(const QString& name) const { return index_.contains(name); }
    QString Text(const QString& name) const;
    // The text of a name, or nullptr when the dictionary lacks it (one look-up
    // for both questions); valid until the dictionary changes.
    const QString* Find(const QString& name) const;
    // Adds a name that the dictionary does not have yet; false when it has it.
    bool Add(const QString& name, const QString& text);
    // Makes room for count entries in all.
    void Reserve(qsizetype count);
    void Reindex();

private:
    QHash<QString, qsizetype> index_;
};

// Told after every translation pass; the main window sets its captions.
class ITranslationListener {
public:
    virtual ~ITranslationListener() = default;
    virtual void TranslationChanged() = 0;
};

class TTranslationStore {
public:
    // The shipped translation: a Chinese (2052) section with the six names of
    // the former grid categories, and the built-in texts.
    void LoadBuiltIn();
    // Replaces the languages with those of the file's bytes. The active index
    // is kept, clamped to the new list.
    void LoadFromBytes(const QByteArray& bytes);
    // False (store unchanged, error set) when the file cannot be read.
    bool LoadFromFile(const QString& fileName, QString* error = nullptr);

    QByteArray ToBytes() const;
    // Replaces the file in one step (temporary file, then rename): it is never
    // left half-written.
    bool SaveToFile(const QString& fileName, QString* error = nullptr) const;

    const QList<TLanguage>& Languages() const { return languages_; }
    // The section of built-in texts as read (the built-in texts when the file
    // had none); written back unchanged.
    const QList<QPair<QString, QString>>& CustomResourceStrings() const { return custom_; }

    // -1 for none (the built-in English texts).
    int ActiveIndex() const { return active_; }
    const TLanguage* ActiveLanguage() const;
    // Makes index (clamped to -1 .. count - 1) the active language; when that
    // changes the active language, runs a translation pass. True when it changed.
    bool SetActiveIndex(int index);
    // Adds every resource string the active language lacks, in registration
    // order: "_Translator" with the language's display name, every other name
    // with its built-in text. Returns the number added (0 for English).
    int CompleteActiveLanguage();
    // Publishes the current texts of every resource string and tells the
    // listeners.
    void Translate();

    void AddListener(ITranslationListener* listener);
    void RemoveListener(ITranslationListener* listener);

private:
    int clamp(int index) const;

    QList<TLanguage> languages_;
    QList<QPair<QString, QString>> custom_;
    int active_ = -1;
    QList<ITranslationListener*> listeners_;
};

// For front ends without the language file (the command line): makes the
// shipped translation of localeId current, or the built-in English texts when
// it has none (-1, 0, 1033, ...). True when a translation became current.
bool UseBuiltInLanguage(int localeId);

}  // namespace kvtio
