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
#include <unordered_map>
#include <vector>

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
    // What one line is, worked out once when the line is read or written.
    struct LineInfo {
        enum Kind : quint8 { Other, Section, Key };
        Kind kind = Other;
        QString name;  // a section's or key's name, decoded, as the file lists it
    };
    // Names compare without regard to case, as QString::compare does; the hash
    // folds each character the same way, so that equal names hash alike.
    struct NameHash {
        size_t operator()(const QString& name) const noexcept;
    };
    struct NameEqual {
        bool operator()(const QString& a, const QString& b) const noexcept;
    };
    using NameMap = std::unordered_map<QString, int, NameHash, NameEqual>;
    // One "[section]" line of the file (repeated names included), with the
    // first line of each key name in its block as an offset from the header.
    struct SectionBlock {
        int header = 0;
        int lastKey = 0;  // offset of the block's last key line (0: none)
        NameMap keys;
    };
    struct Range {
        int header = -1;  // line of "[section]"
        int end = 0;      // one past the section's last line
        int block = -1;   // index in blocks_
    };

    void load();
    void reindex();
    void insertLine(int at, const QByteArray& line);
    Range findSection(const QString& section) const;
    int findKey(const Range& r, const QString& ident) const;
    QByteArray rawValue(const QString& section, const QString& ident, bool* found) const;
    QByteArray newLine(const QByteArray& content) const;

    QString fileName_;
    QList<QByteArray> lines_;  // without their '\n'; a '\r' before it stays part of the line
    QList<LineInfo> info_;     // one per line
    // Every section block in file order, and the first block of each name
    // (trimmed of blanks, Unicode ones too): reads look names up instead of
    // going through the file line by line.
    std::vector<SectionBlock> blocks_;
    NameMap firstBlock_;
    bool crlf_ = false;
    bool finalNewline_ = true;
    Encoding encoding_ = Encoding::Utf8;
    bool readFailed_ = false;
    bool modified_ = false;
    QString error_;
};

}  // namespace kvtio
