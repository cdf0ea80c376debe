#include "i18n/LanguageFile.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>
#include <QStringTokenizer>

#include <unordered_map>
#include <vector>

#include "i18n/ResStrings.h"
#include "platform/Locale.h"

namespace kvtio {

namespace {

// The resource strings' names and English texts, found by the text of a
// line: a file that lists the whole table (as every language does once it was
// completed) shares the table's strings instead of making two new ones for
// each line.
class BuiltInTexts {
public:
    static const BuiltInTexts& get() {
        static const BuiltInTexts texts;
        return texts;
    }
    const TResStringText* find(QStringView name) const {
        const auto it = rows_.find(name);
        return it == rows_.end() ? nullptr : it->second;
    }

private:
    struct ViewHash {
        size_t operator()(QStringView v) const noexcept { return qHash(v); }
    };
    BuiltInTexts() {
        for (const TResStringText& t : ResourceStringTexts()) rows_.emplace(QStringView(t.Name), &t);
    }
    std::unordered_map<QStringView, const TResStringText*, ViewHash> rows_;
};

// Parses decoded lines into the section list; the current section is the
// last one of the list (none before the first header).
class SectionBuilder {
public:
    void header(const QString& name) { sections_.append(TLanguageFileSection{name, {}}); }
    void line(QStringView l) {
        l = l.trimmed();
        if (l.isEmpty() || l.startsWith(u';')) return;
        if (l.startsWith(u'[')) {
            const qsizetype close = l.indexOf(u']');
            header((close > 0 ? l.mid(1, close - 1) : l.mid(1)).trimmed().toString());
            return;
        }
        if (sections_.isEmpty()) return;
        const qsizetype eq = l.indexOf(u'=');
        if (eq <= 0) return;
        const QStringView nameView = l.left(eq).trimmed();
        if (nameView.isEmpty()) return;
        const TResStringText* builtIn = BuiltInTexts::get().find(nameView);
        const QString name = builtIn ? builtIn->Name : nameView.toString();
        // The first line of a name in a section counts: the table's names are
        // told apart by their row, any other by a hash.
        const qsizetype section = sections_.size() - 1;
        qsizetype* seenIn = nullptr;
        if (builtIn) {
            const auto& table = ResourceStringTexts();
            if (rowSeenIn_.empty()) rowSeenIn_.assign(table.size(), -1);
            seenIn = &rowSeenIn_[size_t(builtIn - table.data())];
        } else {
            const qsizetype before = seenIn_.size();
            seenIn = &seenIn_[name];
            if (seenIn_.size() != before) *seenIn = -1;  // met for the first time
        }
        if (*seenIn == section) return;
        QStringView value = l.mid(eq + 1).trimmed();
        if (value.startsWith(u'"')) {
            if (value.size() >= 2 && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            else
                value = value.mid(1);
        }
        *seenIn = section;
        const bool isBuiltIn = builtIn && value == QStringView(builtIn->English) && !value.contains(QLatin1String("\\n"));
        sections_.last().Entries.append({name, isBuiltIn ? builtIn->English : UnescapeLanguageText(value)});
    }
    void text(QStringView t) {
        // The lines of each section are counted first, so that its entries are
        // made room for once instead of growing line by line.
        std::vector<qsizetype> counts(1, 0);
        for (QStringView l : qTokenize(t, u'\n')) {
            if (l.trimmed().startsWith(u'['))
                counts.push_back(0);
            else
                ++counts.back();
        }
        size_t segment = 0;
        reserve(counts[segment]);
        for (QStringView l : qTokenize(t, u'\n')) {
            const bool isHeader = l.trimmed().startsWith(u'[');
            line(l);
            if (isHeader) reserve(counts[++segment]);
        }
    }
    QList<TLanguageFileSection> take() { return std::move(sections_); }

private:
    void reserve(qsizetype moreLines) {
        if (!sections_.isEmpty()) sections_.last().Entries.reserve(sections_.last().Entries.size() + moreLines);
    }

    QList<TLanguageFileSection> sections_;
    // The last section each name was met in: kept over the whole file, so that
    // the same names in the next section need no new room.
    std::vector<qsizetype> rowSeenIn_;
    QHash<QString, qsizetype> seenIn_;
};

int codePageOfSection(const QString& name) {
    bool ok = false;
    const int id = name.toInt(&ok);
    const int cp = ok ? AnsiCodePageOfLocale(id) : 0;
    return cp ? cp : SystemAnsiCodePage();
}

QString decodeSection(const QByteArray& bytes, const QString& sectionName) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    if (DecodeCodePage(bytes, codePageOfSection(sectionName), &text)) return text;
    return QString::fromLatin1(bytes);
}

bool isHeaderLine(const QByteArray& line) {
    for (char c : line) {
        if (c == ' ' || c == '\t') continue;
        return c == '[';
    }
    return false;
}

QString headerName(const QByteArray& line) {
    QByteArray t = line.trimmed();
    const qsizetype close = t.indexOf(']');
    t = close > 0 ? t.mid(1, close - 1) : t.mid(1);
    return QString::fromLatin1(t.trimmed());
}

// Whether a text changes when escaped (most do not).
bool needsEscape(QStringView text) { return text.contains(u'\\') || text.contains(u'\r') || text.contains(u'\n'); }

}  // namespace

QString EscapeLanguageText(const QString& text) {
    if (!needsEscape(text)) return text;  // most texts
    QString s = text;
    s.replace(QLatin1String("\\n"), QLatin1String("\\\\n"));
    s.replace(QLatin1String("\r\n"), QLatin1String(" \\n"));
    // A lone CR or LF would break the line structure of the file.
    s.replace(QLatin1Char('\r'), QLatin1String(" \\n"));
    s.replace(QLatin1Char('\n'), QLatin1String(" \\n"));
    return s;
}

QString UnescapeLanguageText(QStringView stored) {
    if (!stored.contains(QLatin1String("\\n"))) return stored.toString();  // nothing escaped
    QString out;
    out.reserve(stored.size());
    const qsizetype n = stored.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = stored.at(i);
        if (i + 2 < n && stored.at(i + 2) == u'n' && stored.at(i + 1) == u'\\') {
            if (c == u'\\') {
                out += QLatin1String("\\n");
                i += 2;
                continue;
            }
            if (c == u' ') {
                out += QLatin1String("\r\n");
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QList<TLanguageFileSection> ParseLanguageFile(const QByteArray& bytes) {
    SectionBuilder b;
    const auto utf16 = [&](QStringDecoder::Encoding enc) {
        QByteArrayView body = QByteArrayView(bytes).sliced(2);
        if (body.size() % 2) body.chop(1);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The bytes of a little-endian file are already the text's UTF-16
        // units: read in place instead of copied. (The decoder, too, only drops
        // a second byte-order mark at the start.)
        if (enc == QStringDecoder::Utf16LE && quintptr(body.data()) % alignof(char16_t) == 0) {
            QStringView units(reinterpret_cast<const char16_t*>(body.data()), body.size() / 2);
            if (units.startsWith(QChar(QChar::ByteOrderMark))) units = units.sliced(1);
            b.text(units);
            return b.take();
        }
#endif
        QStringDecoder d(enc, QStringDecoder::Flag::Stateless);
        b.text(QString(d.decode(body)));
        return b.take();
    };
    if (bytes.startsWith("\xFF\xFE")) return utf16(QStringDecoder::Utf16LE);
    if (bytes.startsWith("\xFE\xFF")) return utf16(QStringDecoder::Utf16BE);

    // No UTF-16 mark: split the bytes at the section headers (ASCII in every
    // code page we meet) and decode each section on its own.
    const QByteArray data = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QString current;
    bool inSection = false;
    QByteArray chunk;
    const auto flush = [&] {
        if (inSection) b.text(decodeSection(chunk, current));
        chunk.clear();
    };
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0) end = data.size();
        const QByteArray line = data.mid(pos, end - pos);
        if (isHeaderLine(line)) {
            flush();
            current = headerName(line);
            b.header(current);
            inSection = true;
        } else {
            chunk += line;
            chunk += '\n';
        }
        pos = end + 1;
    }
    flush();
    return b.take();
}

QByteArray FormatLanguageFile(const QList<TLanguageFileSection>& sections) {
    // The bytes are written piece by piece straight into one buffer of their
    // size: a completed language is a few hundred lines, and a text made first
    // and converted after (or a string made for each line) would copy them all
    // again.
    qsizetype units = 0;
    for (const TLanguageFileSection& s : sections) {
        units += s.Name.size() + 6;
        for (const auto& [name, value] : s.Entries)
            units += name.size() + (needsEscape(value) ? EscapeLanguageText(value).size() : value.size()) + 5;
    }
    QByteArray out(2 + 2 * units, Qt::Uninitialized);
    out[0] = '\xFF';
    out[1] = '\xFE';
    char* at = out.data() + 2;
    const auto put = [&](QStringView piece) {
        qToLittleEndian<char16_t>(piece.utf16(), piece.size(), at);
        at += 2 * piece.size();
    };
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i) put(u"\r\n");
        const TLanguageFileSection& s = sections.at(i);
        put(u"[");
        put(s.Name);
        put(u"]\r\n");
        for (const auto& [name, value] : s.Entries) {
            put(name);
            put(u"=\"");
            if (needsEscape(value))
                put(EscapeLanguageText(value));
            else
                put(value);
            put(u"\"\r\n");
        }
    }
    out.truncate(at - out.constData());
    return out;
}

}  // namespace kvtio
