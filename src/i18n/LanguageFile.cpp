#include "i18n/LanguageFile.h"

#include <QHash>
#include <QStringDecoder>

#include "platform/Locale.h"

namespace kvtio {

namespace {

// Parses decoded lines into the section list; the current section is the
// last one of the list (none before the first header).
class SectionBuilder {
public:
    void header(const QString& name) {
        sections_.append(TLanguageFileSection{name, {}});
        seen_.clear();
    }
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
        const QString name = l.left(eq).trimmed().toString();
        if (name.isEmpty() || seen_.contains(name)) return;
        QStringView value = l.mid(eq + 1).trimmed();
        if (value.startsWith(u'"')) {
            if (value.size() >= 2 && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            else
                value = value.mid(1);
        }
        seen_.insert(name, true);
        sections_.last().Entries.append({name, UnescapeLanguageText(value.toString())});
    }
    void text(QStringView t) {
        for (QStringView l : t.split(u'\n')) line(l);
    }
    QList<TLanguageFileSection> take() { return std::move(sections_); }

private:
    QList<TLanguageFileSection> sections_;
    QHash<QString, bool> seen_;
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

}  // namespace

QString EscapeLanguageText(const QString& text) {
    QString s = text;
    s.replace(QLatin1String("\\n"), QLatin1String("\\\\n"));
    s.replace(QLatin1String("\r\n"), QLatin1String(" \\n"));
    // A lone CR or LF would break the line structure of the file.
    s.replace(QLatin1Char('\r'), QLatin1String(" \\n"));
    s.replace(QLatin1Char('\n'), QLatin1String(" \\n"));
    return s;
}

QString UnescapeLanguageText(const QString& stored) {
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
        QByteArray body = bytes.mid(2);
        if (body.size() % 2) body.chop(1);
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
    QString text;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i) text += QLatin1String("\r\n");
        const TLanguageFileSection& s = sections.at(i);
        text += QLatin1Char('[') + s.Name + QLatin1String("]\r\n");
        for (const auto& [name, value] : s.Entries)
            text += name + QLatin1String("=\"") + EscapeLanguageText(value) + QLatin1String("\"\r\n");
    }
    QStringEncoder enc(QStringEncoder::Utf16LE);
    QByteArray out("\xFF\xFE", 2);
    out += enc.encode(text);
    return out;
}

}  // namespace kvtio
