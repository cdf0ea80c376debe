#pragma once
// Named resource strings: every caption, list item and window text the program
// sets at run time, with its built-in English text and the shipped Chinese one.
//
// The current texts are one immutable snapshot swapped under a short lock by the
// translation store (TTranslationStore::Translate): GetResString may be called
// from any thread, also while the user-interface thread switches language.

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace kvtio {

struct TResString {
    const char* Name;     // "resCommError"
    const char* English;  // built-in text
    const char* Chinese;  // the shipped translation (2052)
};

// The group under which the resource strings are listed in the language file.
inline constexpr const char* ResStringGroupName = "Custom Resource Strings";

// The whole table in registration order ("_Translator" first).
const std::vector<TResString>& ResourceStrings();

// The names and built-in English texts of the table as QStrings, made once, in
// the same order: loops over every resource string copy these instead of
// converting each C string again.
struct TResStringText {
    QString Name;
    QString English;
};
const std::vector<TResStringText>& ResourceStringTexts();

// The built-in row of a name, or nullptr.
const TResString* FindResString(const QString& name);

// The current text of a named resource string: the active language's
// translation when it has the name, else the built-in English text; empty for
// a name that is not a resource string.
QString GetResString(const char* name);
QString GetResString(const QString& name);

// What a translation pass hands to GetResString: the current text of every
// resource string and the locale id of the active language (-1 for none).
struct TResTextSnapshot {
    int LocaleId = -1;
    // The texts by name: names it lacks give the built-in English text.
    QHash<QString, QString> Texts;
    // Or, as the translation pass makes it, one text for every row of
    // ResourceStrings() in the table's order (then Texts is not looked at):
    // found by row without a hash for each of the few hundred names.
    QList<QString> ByRow;
};

// Makes texts the current ones; nullptr returns to the built-in English texts.
void PublishResStringTexts(std::shared_ptr<const TResTextSnapshot> texts);

// The locale id of the active language, -1 when none is active.
int CurrentLanguageLocaleId();

// For texts that are not resource strings but come in an English and a
// Chinese form: true when the active language is simplified Chinese (2052),
// false when no language is active, for 1033 and for every other language.
bool CurrentLanguageIsChinese();

// A text of a window's own table in English and Chinese, looked up by key:
// the Chinese one when Chinese is the current language; the key itself when
// the table lacks it.
struct TTextPair {
    const char* En;
    const char* Zh;
};
QString PairText(const QHash<QString, TTextPair>& table, const QString& key);

}  // namespace kvtio
