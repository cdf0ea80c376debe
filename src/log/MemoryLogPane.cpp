/*
 * Holds log entries in memory behind one mutex that every method takes, so writers on several
 * threads and readers see whole entries. appendLine stores the text with its style, counts its
 * lines, trims the oldest entries past the keep limit and echoes the text to the optional stream.
 * lines() and html() are rebuilt from the stored entries on each call.
 */
#include "log/MemoryLogPane.h"

namespace kvtio {

int MemoryLogPane::lineCount() const {
    std::lock_guard<std::mutex> g(m_);
    return count_;
}

void MemoryLogPane::clear() {
    std::lock_guard<std::mutex> g(m_);
    lines_.clear();
    count_ = 0;
}

void MemoryLogPane::appendLine(const QString& text, const LogLineStyle& style) {
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back({text, style});
    // An entry with line breaks counts once per text line, so "a\nb" adds 2. Trimming below never
    // lowers the count; only clear() resets it.
    count_ += int(text.count(QLatin1Char('\n'))) + 1;
    if (keep_ > 0 && lines_.size() > keep_) lines_.remove(0, lines_.size() - keep_);
    if (echo_) {
        const QByteArray b = text.toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), echo_);
        std::fputc('\n', echo_);
        std::fflush(echo_);
    }
}

QStringList MemoryLogPane::lines() const {
    std::lock_guard<std::mutex> g(m_);
    QStringList out;
    for (const Line& l : lines_) out << l.text.split(QLatin1Char('\n'));
    return out;
}

QString MemoryLogPane::html() const {
    std::lock_guard<std::mutex> g(m_);
    QString out = QStringLiteral("<html><body>\n");
    for (const Line& l : lines_) {
        QString style = QStringLiteral("font-size:%1pt;").arg(l.style.pointSize);
        if (l.style.hasColor) style += QStringLiteral("color:#%1;").arg(l.style.rgb, 6, 16, QLatin1Char('0'));
        if (l.style.bold) style += QStringLiteral("font-weight:bold;");
        QString t = l.text.toHtmlEscaped();
        t.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        out += QStringLiteral("<p style=\"%1\">%2</p>\n").arg(style, t);
    }
    out += QStringLiteral("</body></html>\n");
    return out;
}

QVector<MemoryLogPane::Line> MemoryLogPane::entries() const {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
}

}  // namespace kvtio
