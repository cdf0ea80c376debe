#pragma once
// Our profile layer over INI text files, with the behaviour the settings files
// have always had:
//   - values are read key by key with a default for anything missing; section
//     and key names compare without regard to letter case; the first section
//     and the first key of a name count;
//   - a value is trimmed of blanks and of one pair of enclosing quotes, and at
//     most MaxValueLength characters are taken;
//   - integers are decimal, or hexadecimal after "0x" (and the other prefixes of
//     TryStrToInt); a value that does not convert gives the default;
//   - Booleans are written "1"/"0" and read as any non-zero integer;
//   - a write changes only its own line and keeps every other line, comment,
//     byte and the order of the file; a new key goes after the last key of its
//     section, a new section at the end of the file.
// Changes are kept in memory until UpdateFile(), which replaces the file in one
// step (a temporary file beside it, then a rename), so a save never leaves a
// half-written file. A file that exists but cannot be read is never replaced.
//
// Encoding: UTF-8 without or with a byte-order mark (kept), or UTF-16
// little-endian with a byte-order mark (read and written back as such). Values
// that are not valid UTF-8 are read as Latin-1. Lines that are not understood
// (binary garbage included) are kept byte for byte.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kvtio {

class TIniFile {
public:
    static constexpr int MaxValueLength = 2047;

    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }
    // The file could not be read (it exists but is not readable, is a folder,
    // or is unreasonably large): reads give defaults and UpdateFile refuses.
    bool ReadFailed() const { return readFailed_; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    // Section names in file order, and the key names of one section.
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;

    bool Modified() const { return modified_; }
    // Writes the changes to the file. True when written or when nothing
    // changed; false (see ErrorString) when the file could not be replaced.
    bool UpdateFile();
    QString ErrorString() const { return error_; }

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le };
    struct Range {
        int header = -1;  // line of "[section]"
        int end = 0;      // one past the section's last line
    };

    void load();
    Range findSection(const QString& section) const;
    int findKey(const Range& r, const QString& ident) const;
    QByteArray rawValue(const QString& section, const QString& ident, bool* found) const;
    QByteArray newLine(const QByteArray& content) const;

    QString fileName_;
    QList<QByteArray> lines_;  // without their '\n'; a '\r' before it stays part of the line
    bool crlf_ = false;
    bool finalNewline_ = true;
    Encoding encoding_ = Encoding::Utf8;
    bool readFailed_ = false;
    bool modified_ = false;
    QString error_;
};

}  // namespace kvtio
