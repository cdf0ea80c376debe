/*
 * Turns each log call into styled lines on an ILogPane. The Add* helpers choose a line type and
 * source name and all lead to AddLine. AddLine filters traffic, builds the optional head line from
 * HeadFilter and appends the message in messageStyle's colour, under the writer's lock and inside
 * one beginUpdate/endUpdate bracket. Save2File reads back through the pane.
 */
#include "log/RichEditCtrl.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include "util/Globals.h"
#include "util/TextUtils.h"

namespace kvtio {

// Fallback for panes without styles: one paragraph per plain line from lines(), HTML-escaped. A
// pane that keeps colours must override it to keep them.
QString ILogPane::html() const {
    QString out = QStringLiteral("<html><body>\n");
    for (const QString& l : lines()) out += QStringLiteral("<p>") + l.toHtmlEscaped() + QStringLiteral("</p>\n");
    out += QStringLiteral("</body></html>\n");
    return out;
}

QString LineTypeHeadText(TeLineType t) {
    switch (t) {
        case ltTx: return QStringLiteral("Tx ->");
        case ltRxOk:
        case ltRxErr:
        case ltRxOther: return QStringLiteral("Rx <-");
        case ltHint: return QStringLiteral("Hint");
        case ltWarn: return QStringLiteral("Warn");
        case ltOk: return QStringLiteral("Success");
        case ltCustom: return QStringLiteral("Custom");
    }
    return QString();
}

QString HexAscTag(THexAscType t) {
    switch (t) {
        case haHex: return QStringLiteral("[Hex]");
        case haAsc: return QStringLiteral("[Asc]");
        case haUnknow: return QString();
    }
    return QString();
}

bool IsTrafficLine(TeLineType t) { return t == ltTx || t == ltRxOk || t == ltRxErr || t == ltRxOther; }

// Types that get no colour keep the pane's window-text colour and stand out only by bold.
static LogLineStyle messageStyle(TeLineType t, int size) {
    LogLineStyle s;
    s.pointSize = size;
    switch (t) {
        case ltTx: s.rgb = 0x0000FF; s.hasColor = true; break;
        case ltRxOk: s.rgb = 0x008000; s.hasColor = true; break;
        case ltRxErr: s.rgb = 0xFF0000; s.hasColor = true; s.bold = true; break;
        case ltRxOther: s.bold = true; break;
        case ltHint: s.bold = true; break;
        case ltWarn: s.rgb = 0xFF0000; s.hasColor = true; s.bold = true; break;
        case ltOk: s.rgb = 0x008000; s.hasColor = true; s.bold = true; break;
        case ltCustom: s.bold = true; break;
    }
    return s;
}

TRichEditCtrl::TRichEditCtrl(ILogPane* pane, const QString& aWhois) : pane_(pane), whois_(aWhois) {}

QString TRichEditCtrl::Whois() const {
    std::lock_guard<std::mutex> g(lock_);
    return whois_;
}

void TRichEditCtrl::setWhois(const QString& w) {
    std::lock_guard<std::mutex> g(lock_);
    whois_ = w;
}

void TRichEditCtrl::AddLine(const QString& asMsg, TeLineType aLineType, const QString& asWhois, THexAscType aHat,
                            const QString& asMd) {
    // Checked before the lock, so hidden traffic costs almost nothing.
    if (!ShowStream.load(std::memory_order_relaxed) && IsTrafficLine(aLineType)) return;
    // Without a pane, every entry is dropped silently.
    if (!pane_) return;
    std::lock_guard<std::mutex> g(lock_);
    pane_->beginUpdate();
    try {
        // Past LogLineLimit lines the whole pane is emptied rather than trimmed, and this entry
        // starts the fresh pane.
        if (pane_->lineCount() > LogLineLimit) pane_->clear();
        // htNull in the filter suppresses the head line whatever else is set.
        if (!HeadFilter.contains(htNull)) {
            QString head = QStringLiteral(">");
            if (HeadFilter.contains(htLineType)) head += QLatin1Char('[') + LineTypeHeadText(aLineType) + QLatin1Char(']');
            if (!asWhois.isEmpty() && HeadFilter.contains(htWhois)) head += QLatin1Char('[') + asWhois + QLatin1Char(']');
            const QDateTime now = QDateTime::currentDateTime();
            // Quoted parts of the format are literal, so the date comes out in brackets as
            // [yyyy-MM-dd]; the time likewise as [hh:mm:ss:zzz], milliseconds last.
            if (HeadFilter.contains(htDate)) head += now.toString(QStringLiteral("'['yyyy-MM-dd']'"));
            if (HeadFilter.contains(htTime)) head += now.toString(QStringLiteral("'['hh:mm:ss:zzz']'"));
            if (HeadFilter.contains(htHexAscType)) head += HexAscTag(aHat);
            // The head starts as a lone ">" and is shown only if some part was added. With the
            // default filter, a Tx line from a port named p reads >[Tx ->][p][hh:mm:ss:zzz].
            if (head.size() > 1) {
                LogLineStyle hs;
                hs.pointSize = HeadFontSize;
                pane_->appendLine(head, hs);
            }
        }
        // The prefix asMd goes directly before the message text with no separator.
        pane_->appendLine(asMd + asMsg, messageStyle(aLineType, MsgFontSize));
        pane_->scrollToEnd();
    } catch (...) {
        // A failing pane loses this entry; the writer stays usable.
    }
    // Outside the try so that every beginUpdate is closed, even when appending threw.
    pane_->endUpdate();
}

void TRichEditCtrl::AddLineFmt(const QString& asMsg, const QVariantList& args, TeLineType aLineType,
                            const QString& asWhois, THexAscType aHat, const QString& asMd) {
    if (!ShowStream.load(std::memory_order_relaxed) && IsTrafficLine(aLineType)) return;
    AddLine(FormatText(asMsg, args), aLineType, asWhois, aHat, asMd);
}

void TRichEditCtrl::AddTx(const QString& sStr, THexAscType aHat, const QString& asMd) {
    // Whois() takes the lock and releases it before AddLine takes it again. The mutex is not
    // recursive, so the name must be read outside AddLine.
    AddLine(sStr, ltTx, Whois(), aHat, asMd);
}
void TRichEditCtrl::AddRxOk(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(sStr, ltRxOk, Whois(), aHat, asMd);
}
void TRichEditCtrl::AddRxErr(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(sStr, ltRxErr, Whois(), aHat, asMd);
}
void TRichEditCtrl::AddRxOther(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(sStr, ltRxOther, Whois(), aHat, asMd);
}

// An empty per-call name falls back to the writer's own name.
QString TRichEditCtrl::eventWhois(const QString& aTmpWhois) const {
    return aTmpWhois.isEmpty() ? Whois() : aTmpWhois;
}

void TRichEditCtrl::AddHint(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(sStr, ltHint, eventWhois(aTmpWhois), haUnknow, asMd);
}
void TRichEditCtrl::AddWarn(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(sStr, ltWarn, eventWhois(aTmpWhois), haUnknow, asMd);
}
void TRichEditCtrl::AddOk(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(sStr, ltOk, eventWhois(aTmpWhois), haUnknow, asMd);
}

void TRichEditCtrl::AddHintFmt(const QString& asMsg, const QVariantList& args, const QString& aTmpWhois,
                            const QString& asMd) {
    AddLine(FormatText(asMsg, args), ltHint, eventWhois(aTmpWhois), haUnknow, asMd);
}
void TRichEditCtrl::AddWarnFmt(const QString& asMsg, const QVariantList& args, const QString& aTmpWhois,
                            const QString& asMd) {
    AddLine(FormatText(asMsg, args), ltWarn, eventWhois(aTmpWhois), haUnknow, asMd);
}
void TRichEditCtrl::AddOkFmt(const QString& asMsg, const QVariantList& args, const QString& aTmpWhois,
                          const QString& asMd) {
    AddLine(FormatText(asMsg, args), ltOk, eventWhois(aTmpWhois), haUnknow, asMd);
}

bool TRichEditCtrl::Save2File(const QString& asFileName, bool abPlainText) const {
    if (!pane_) return false;
    // Plain text joins every line with a newline and ends with one; the HTML form comes from the
    // pane's html().
    const QString text = abPlainText ? pane_->lines().join(QLatin1Char('\n')) + QLatin1Char('\n') : pane_->html();
    QSaveFile f(asFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(text.toUtf8());
    // QSaveFile writes to a temporary file, and commit() replaces the target only if every write
    // succeeded; otherwise the old file stays.
    return f.commit();
}

}  // namespace kvtio
