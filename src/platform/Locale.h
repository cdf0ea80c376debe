#pragma once
// Windows locale ids (LCIDs) as the language file and "Cfg.ini" store them,
// mapped to Qt locales; the system's default language; the ANSI code page of
// a locale and the conversion of such text.

#include <QByteArray>
#include <QLocale>
#include <QString>

namespace kvtio {

// The locale id of a POSIX locale name such as "zh_CN.UTF-8", "de_DE@euro"
// or "pt"; 0 when the name is empty, "C"/"POSIX" or a language we do not know.
int LocaleIdFromPosixName(const QString& name);

// The system's default language: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty, as a locale id; 1033 (English, United States)
// when none is set or the name is not known.
int SystemDefaultLocaleId();

// The Qt locale of a locale id; false when the id is not one we know.
bool LocaleFromId(int localeId, QLocale* locale);

// The system's name of a locale id, in its own language, for example
// "简体中文 (中国)" for 2052; "<unknown>" for an id we do not know.
QString LocaleDisplayName(int localeId);

// The ANSI code page of a locale id (936 for 2052, 1252 for 1033, ...);
// 0 when the locale has none or is not known.
int AnsiCodePageOfLocale(int localeId);

// The system's ANSI code page: that of the default language, else 1252.
int SystemAnsiCodePage();

// Converts text in the given code page to Unicode. Bytes that are not valid
// in that code page become U+FFFD. False (out untouched) when the code page
// is not available on this system.
bool DecodeCodePage(const QByteArray& bytes, int codePage, QString* out);

}  // namespace kvtio
