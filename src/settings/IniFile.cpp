#include "settings/IniFile.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "util/TextUtils.h"

namespace kvtio {

namespace {

// Settings files are a few kilobytes; anything far larger is not one of ours
// and is left alone rather than read into memory.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

enum class LineKind { Other, Comment, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QByteArray name;   // section or key name, trimmed
    QByteArray value;  // key value, trimmed
};

ParsedLine parseLine(const QByteArray& raw) {
    ParsedLine p;
    const QByteArray t = raw.trimmed();
    if (t.isEmpty()) return p;
    if (t.front() == ';' || t.front() == '#') {
        p.kind = LineKind::Comment;
        return p;
    }
    if (t.front() == '[') {
        const qsizetype close = t.indexOf(']');
        p.kind = LineKind::Section;
        p.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return p;
    }
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0) return p;
    p.name = t.left(eq).trimmed();
    if (p.name.isEmpty()) return p;
    p.kind = LineKind::Key;
    p.value = t.mid(eq + 1).trimmed();
    return p;
}

// Text of file bytes: UTF-8 when valid, else Latin-1 (never fails).
QString decodeBytes(const QByteArray& bytes) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError()) return QString::fromLatin1(bytes);
    return s;
}

bool sameName(const QByteArray& raw, const QString& name) {
    // Both sides are trimmed alike (Unicode blanks too), so that every name
    // the file lists can be found again.
    return decodeBytes(raw).trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

QByteArray stripQuotes(const QByteArray& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.mid(1, v.size() - 2);
    return v;
}

// A value must stay on its own line.
QByteArray oneLine(const QString& s) {
    QByteArray b = s.toUtf8();
    for (char& c : b)
        if (c == '\r' || c == '\n') c = ' ';
    return b;
}

// Reads the file to its end into *out. The buffer starts at the size the file
// had when it was looked at and grows only while there is more (a file that
// grew since, or one whose size the system does not tell, such as a pipe), so
// a settings file of a few kilobytes costs a few kilobytes: never a buffer of
// the size limit. False on a read error or when the contents pass the limit.
bool readContents(QFile& f, qint64 sizeHint, QByteArray* out) {
    QByteArray data(qsizetype(std::clamp<qint64>(sizeHint + 1, 1, kMaxFileSize + 1)), Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == data.size()) {
            if (have > kMaxFileSize) return false;
            data.resize(qsizetype(std::min<qint64>(qint64(have) * 2 + 4096, kMaxFileSize + 1)));
        }
        const qint64 n = f.read(data.data() + have, data.size() - have);
        if (n < 0) return false;
        if (n == 0) break;
        have += qsizetype(n);
    }
    data.truncate(have);
    *out = std::move(data);
    return true;
}

}  // namespace

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) { load(); }

void TIniFile::load() {
    if (fileName_.isEmpty()) {
        readFailed_ = true;
        error_ = QStringLiteral("no file name");
        return;
    }
    const QFileInfo fi(fileName_);
    if (!fi.exists()) return;  // a new file
    if (fi.isDir() || fi.size() > kMaxFileSize) {
        readFailed_ = true;
        error_ = QStringLiteral("%1 is not a settings file").arg(fileName_);
        return;
    }
    QFile f(fileName_);
    // Unbuffered: the contents go straight into their own buffer.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        readFailed_ = true;
        error_ = f.errorString();
        return;
    }
    QByteArray data;
    if (!readContents(f, fi.size(), &data)) {
        readFailed_ = true;
        error_ = f.error() != QFileDevice::NoError ? f.errorString()
                                                  : QStringLiteral("%1 is not a settings file").arg(fileName_);
        return;
    }
    if (data.startsWith("\xFF\xFE")) {
        encoding_ = Encoding::Utf16Le;
        QStringDecoder dec(QStringDecoder::Utf16LE);
        data = QString(dec.decode(QByteArrayView(data).sliced(2))).toUtf8();
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        encoding_ = Encoding::Utf8Bom;
        data.remove(0, 3);
    }
    if (data.isEmpty()) return;
    const qsizetype firstLf = data.indexOf('\n');
    crlf_ = firstLf > 0 && data.at(firstLf - 1) == '\r';
    lines_ = data.split('\n');
    finalNewline_ = data.endsWith('\n');
    if (finalNewline_) lines_.removeLast();
}

QByteArray TIniFile::newLine(const QByteArray& content) const { return crlf_ ? content + '\r' : content; }

TIniFile::Range TIniFile::findSection(const QString& section) const {
    Range r;
    for (int i = 0; i < lines_.size(); ++i) {
        const ParsedLine p = parseLine(lines_[i]);
        if (p.kind != LineKind::Section) continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(p.name, section)) r.header = i;
    }
    r.end = int(lines_.size());
    return r;
}

int TIniFile::findKey(const Range& r, const QString& ident) const {
    if (r.header < 0) return -1;
    for (int i = r.header + 1; i < r.end; ++i) {
        const ParsedLine p = parseLine(lines_[i]);
        if (p.kind == LineKind::Key && sameName(p.name, ident)) return i;
    }
    return -1;
}

QByteArray TIniFile::rawValue(const QString& section, const QString& ident, bool* found) const {
    const int k = findKey(findSection(section), ident);
    *found = k >= 0;
    return k >= 0 ? parseLine(lines_[k]).value : QByteArray();
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
    bool found = false;
    const QByteArray raw = rawValue(section, ident, &found);
    if (!found) return def;
    QString s = decodeBytes(stripQuotes(raw));
    if (s.size() > MaxValueLength) {
        qsizetype n = MaxValueLength;
        if (s.at(n - 1).isHighSurrogate()) --n;  // never keep half a character
        s.truncate(n);
    }
    return s;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const {
    QString s = ReadString(section, ident, QString());
    if (s.size() > 2 && s.at(0) == QLatin1Char('0') && (s.at(1) == QLatin1Char('x') || s.at(1) == QLatin1Char('X')))
        s = QLatin1Char('$') + s.mid(2);
    return StrToIntDef(s, def);
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    const QByteArray v = oneLine(value);
    const Range r = findSection(section);
    if (r.header < 0) {
        lines_ << newLine('[' + oneLine(section.trimmed()) + ']') << newLine(oneLine(ident.trimmed()) + '=' + v);
        finalNewline_ = true;
        modified_ = true;
        return;
    }
    const int k = findKey(r, ident);
    if (k >= 0) {
        const QByteArray& old = lines_[k];
        QByteArray line = parseLine(old).name + '=' + v;
        if (old.endsWith('\r')) line += '\r';
        if (line != old) {
            lines_[k] = line;
            modified_ = true;
        }
        return;
    }
    int last = r.header;
    for (int i = r.header + 1; i < r.end; ++i)
        if (parseLine(lines_[i]).kind == LineKind::Key) last = i;
    if (last + 1 >= lines_.size()) finalNewline_ = true;
    lines_.insert(last + 1, newLine(oneLine(ident.trimmed()) + '=' + v));
    modified_ = true;
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const { return findSection(section).header >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    bool found = false;
    rawValue(section, ident, &found);
    return found;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const QByteArray& raw : lines_) {
        const ParsedLine p = parseLine(raw);
        if (p.kind != LineKind::Section) continue;
        const QString name = decodeBytes(p.name);
        if (!out.contains(name, Qt::CaseInsensitive)) out << name;
    }
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList out;
    const Range r = findSection(section);
    if (r.header < 0) return out;
    for (int i = r.header + 1; i < r.end; ++i) {
        const ParsedLine p = parseLine(lines_[i]);
        if (p.kind != LineKind::Key) continue;
        const QString name = decodeBytes(p.name);
        if (!out.contains(name, Qt::CaseInsensitive)) out << name;
    }
    return out;
}

bool TIniFile::UpdateFile() {
    if (!modified_) return true;
    if (readFailed_) {
        if (error_.isEmpty()) error_ = QStringLiteral("%1 could not be read").arg(fileName_);
        return false;
    }
    const QFileInfo fi(fileName_);
    if (fi.exists() && !fi.isWritable()) {
        error_ = QStringLiteral("%1 is read-only").arg(fileName_);
        return false;
    }
    QByteArray data = lines_.join('\n');
    if (finalNewline_ && !lines_.isEmpty()) data += '\n';
    switch (encoding_) {
        case Encoding::Utf8: break;
        case Encoding::Utf8Bom: data.prepend("\xEF\xBB\xBF"); break;
        case Encoding::Utf16Le: {
            QStringEncoder enc(QStringEncoder::Utf16LE);
            data = QByteArray("\xFF\xFE") + QByteArray(enc.encode(decodeBytes(data)));
            break;
        }
    }
    QSaveFile f(fileName_);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        error_ = f.errorString();
        return false;
    }
    if (f.write(data) != data.size()) {
        error_ = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        error_ = f.errorString();
        return false;
    }
    modified_ = false;
    error_.clear();
    return true;
}

}  // namespace kvtio
