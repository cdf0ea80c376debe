#pragma once
// Named resource strings: every caption, list item and window text the program
// sets at run time, with its built-in English text and the shipped Chinese one.

#include <QString>
#include <vector>

namespace kvtio {

struct TResString {
    const char* Name;     // "resCommError"
    const char* English;  // built-in text
    const char* Chinese;  // the shipped translation (2052)
};

// The whole table in registration order ("_Translator" first).
const std::vector<TResString>& ResourceStrings();

// The built-in row of a name, or nullptr.
const TResString* FindResString(const QString& name);

// The current text of a named resource string: the active language's
// translation when it has the name, else the built-in English text.
QString GetResString(const char* name);
QString GetResString(const QString& name);

}  // namespace kvtio
