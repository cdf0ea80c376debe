#pragma once
// The text form of "Language.ini": one section per language, named by its
// locale id in decimal ("[2052]"), and the section "[Custom Resource Strings]"
// with the built-in texts; each line a name, "=" and the text in double quotes.
//
// Inside a text a line break is stored as a blank followed by "\n", and a
// backslash-n that belongs to the text has its backslash doubled.
//
// Reading accepts what people and other tools make of the file:
//   - a UTF-16 file (little- or big-endian) with its byte-order mark; a last
//     odd byte of a cut-off file is dropped;
//   - any other file is decoded section by section: as UTF-8 when the
//     section's bytes are valid UTF-8, else in the ANSI code page of the
//     section's locale (936 for 2052), else in the system's ANSI code page;
//   - lines without "=", with an empty name, comments (";") and lines before
//     the first section are skipped; a text whose closing quote is missing
//     ends with its line; the first line of a name in a section counts.
// Writing always gives UTF-16 little-endian with a byte-order mark and CRLF
// line ends, so a file we wrote reads back to the same sections and writes
// again to the same bytes.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace kvtio {

struct TLanguageFileSection {
    QString Name;                           // "2052", "Custom Resource Strings", ...
    QList<QPair<QString, QString>> Entries;  // name, text (unescaped), in file order
};

QList<TLanguageFileSection> ParseLanguageFile(const QByteArray& bytes);
QByteArray FormatLanguageFile(const QList<TLanguageFileSection>& sections);

// The escapes of one text. Unescape(Escape(t)) == t for every text without a
// lone carriage return or line feed (those are stored as a line break).
QString EscapeLanguageText(const QString& text);
QString UnescapeLanguageText(QStringView stored);

}  // namespace kvtio
