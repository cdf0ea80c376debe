#include "settings/IniFile.h"

#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <unordered_set>

#include "util/TextUtils.h"

namespace kvtio {

namespace {

// Settings files are a few kilobytes; anything far larger is not one of ours
// and is left alone rather than read into memory.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

enum class LineKind { Other, Comment, Section, Key };

// One line taken apart; the views point into the line.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    QByteArrayView name;   // section or key name, trimmed
    QByteArrayView value;  // key value, trimmed
};

ParsedLine parseLine(QByteArrayView raw) {
    ParsedLine p;
    const QByteArrayView t = raw.trimmed();
    if (t.isEmpty()) return p;
    if (t.front() == ';' || t.front() == '#') {
        p.kind = LineKind::Comment;
        return p;
    }
    if (t.front() == '[') {
        const qsizetype close = t.indexOf(']');
        p.kind = LineKind::Section;
        p.name = (close < 0 ? t.sliced(1) : t.sliced(1, close - 1)).trimmed();
        return p;
    }
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0) return p;
    p.name = t.first(eq).trimmed();
    if (p.name.isEmpty()) return p;
    p.kind = LineKind::Key;
    p.value = t.sliced(eq + 1).trimmed();
    return p;
}

// Text of file bytes: UTF-8 when valid, else Latin-1 (never fails).
QString decodeBytes(QByteArrayView bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);  // ASCII reads the same either way
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    if (dec.hasError()) return QString::fromLatin1(bytes);
    return s;
}

QByteArrayView stripQuotes(QByteArrayView v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.sliced(1, v.size() - 2);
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
    info_.resize(lines_.size());
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const ParsedLine p = parseLine(lines_.at(i));
        if (p.kind != LineKind::Section && p.kind != LineKind::Key) continue;
        info_[i].kind = p.kind == LineKind::Section ? LineInfo::Section : LineInfo::Key;
        info_[i].name = decodeBytes(p.name);
    }
    reindex();
}

QByteArray TIniFile::newLine(const QByteArray& content) const { return crlf_ ? content + '\r' : content; }

size_t TIniFile::NameHash::operator()(const QString& name) const noexcept {
    // QString::compare(..., Qt::CaseInsensitive) folds each UTF-16 unit, a low
    // surrogate together with the high one before it; so does this hash.
    quint64 h = 0xcbf29ce484222325ull;
    char32_t last = 0;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        char32_t ucs4 = unit;
        if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)) ucs4 = QChar::surrogateToUcs4(char16_t(last), unit);
        last = unit;
        h = (h ^ QChar::toCaseFolded(ucs4)) * 0x100000001b3ull;
    }
    return size_t(h);
}

bool TIniFile::NameEqual::operator()(const QString& a, const QString& b) const noexcept {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {

// A name as lookups use it: trimmed of blanks, Unicode ones too, so that
// every name the file lists can be found again.
QString lookupName(const QString& name) { return name.trimmed(); }

}  // namespace

void TIniFile::reindex() {
    blocks_.clear();
    firstBlock_.clear();
    for (int i = 0; i < int(info_.size()); ++i) {
        const LineInfo& li = info_.at(i);
        if (li.kind == LineInfo::Section) {
            blocks_.push_back(SectionBlock{i, 0, {}});
            firstBlock_.emplace(lookupName(li.name), int(blocks_.size()) - 1);  // an earlier one stays
        } else if (li.kind == LineInfo::Key && !blocks_.empty()) {
            SectionBlock& b = blocks_.back();
            b.keys.emplace(lookupName(li.name), i - b.header);
            b.lastKey = i - b.header;
        }
    }
}

void TIniFile::insertLine(int at, const QByteArray& line) {
    LineInfo li;
    const ParsedLine p = parseLine(line);
    if (p.kind == LineKind::Section || p.kind == LineKind::Key) {
        li.kind = p.kind == LineKind::Section ? LineInfo::Section : LineInfo::Key;
        li.name = decodeBytes(p.name);
    }
    lines_.insert(at, line);
    info_.insert(at, li);
    // Blocks at or after the new line move down; the one before holds it.
    int holder = -1;
    for (int b = 0; b < int(blocks_.size()); ++b) {
        if (blocks_[size_t(b)].header >= at)
            ++blocks_[size_t(b)].header;
        else
            holder = b;
    }
    if (li.kind == LineInfo::Section) {
        if (at + 1 != int(lines_.size())) {
            reindex();  // a header amid the file splits a block
            return;
        }
        blocks_.push_back(SectionBlock{at, 0, {}});
        firstBlock_.emplace(lookupName(li.name), int(blocks_.size()) - 1);
        return;
    }
    if (holder < 0) return;  // before the first section: no section's line
    SectionBlock& b = blocks_[size_t(holder)];
    const int offset = at - b.header;
    if (offset <= b.lastKey) {
        reindex();  // keys after the new line move: not what writes do
        return;
    }
    if (li.kind == LineInfo::Key) {
        b.keys.emplace(lookupName(li.name), offset);
        b.lastKey = offset;
    }
}

TIniFile::Range TIniFile::findSection(const QString& section) const {
    Range r;
    r.end = int(lines_.size());
    const auto it = firstBlock_.find(lookupName(section));
    if (it == firstBlock_.end()) return r;
    r.block = it->second;
    r.header = blocks_[size_t(r.block)].header;
    if (size_t(r.block) + 1 < blocks_.size()) r.end = blocks_[size_t(r.block) + 1].header;
    return r;
}

int TIniFile::findKey(const Range& r, const QString& ident) const {
    if (r.block < 0) return -1;
    const SectionBlock& b = blocks_[size_t(r.block)];
    const auto it = b.keys.find(lookupName(ident));
    return it == b.keys.end() ? -1 : b.header + it->second;
}

QByteArray TIniFile::rawValue(const QString& section, const QString& ident, bool* found) const {
    const int k = findKey(findSection(section), ident);
    *found = k >= 0;
    return k >= 0 ? parseLine(lines_[k]).value.toByteArray() : QByteArray();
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
        insertLine(int(lines_.size()), newLine('[' + oneLine(section.trimmed()) + ']'));
        insertLine(int(lines_.size()), newLine(oneLine(ident.trimmed()) + '=' + v));
        finalNewline_ = true;
        modified_ = true;
        return;
    }
    const int k = findKey(r, ident);
    if (k >= 0) {
        // The name stays as it is, so the line remains the same key.
        const QByteArray& old = lines_[k];
        QByteArray line = parseLine(old).name.toByteArray() + '=' + v;
        if (old.endsWith('\r')) line += '\r';
        if (line != old) {
            lines_[k] = line;
            modified_ = true;
        }
        return;
    }
    // After the last key of the section.
    const SectionBlock& b = blocks_[size_t(r.block)];
    const int last = b.header + b.lastKey;
    if (last + 1 >= lines_.size()) finalNewline_ = true;
    insertLine(last + 1, newLine(oneLine(ident.trimmed()) + '=' + v));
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
    return findKey(findSection(section), ident) >= 0;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    std::unordered_set<QString, NameHash, NameEqual> seen;
    for (const SectionBlock& b : blocks_) {
        const QString& name = info_.at(b.header).name;
        if (seen.insert(name).second) out << name;
    }
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList out;
    const Range r = findSection(section);
    if (r.header < 0) return out;
    std::unordered_set<QString, NameHash, NameEqual> seen;
    for (int i = r.header + 1; i < r.end; ++i) {
        const LineInfo& li = info_.at(i);
        if (li.kind == LineInfo::Key && seen.insert(li.name).second) out << li.name;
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
