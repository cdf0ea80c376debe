/*
 * Encodes one edited grid row into its register block and then a function 16 write. encodeGridData
 * fills a zeroed buffer of 2 × Len bytes in the layout of the row's data type, reading the editor
 * values. encodeGridWrite sends that buffer to the binding's start address. Helpers for
 * command-line use surround it: ParseRowAssignment splits "row=v1,v2" with quoting, and
 * EditorValuesOf fills the editor slots. CaptionChoices, RowChoices and ChoiceValueOf turn a
 * choice word into the number a Tchoice row expects, using the row's caption, and GridWriteHint
 * describes the input each type accepts.
 */
#include "config/ParamWrite.h"

#include "device/ModelProfile.h"
#include "device/RegisterMap.h"
#include "device/RowIds.h"
#include "i18n/CaptionTable.h"
#include "i18n/ResStrings.h"

#include <QRegularExpression>

#include "util/TextUtils.h"

namespace kvtio {

namespace {

// An absent editor reads as empty text.
QString textOf(const std::optional<QString>& v) {
    return v.value_or(QString());
}

// nullopt both for an absent editor and for text that TryStrToInt rejects.
std::optional<int> intOf(const std::optional<QString>& v) {
    int i = 0;
    if (!v || !TryStrToInt(*v, i)) return std::nullopt;
    return i;
}

// Narrows intOf to what fits one register: 70000 or -1 give nullopt.
std::optional<int> word16Of(const std::optional<QString>& v) {
    const auto i = intOf(v);
    if (!i || *i < 0 || *i > 65535) return std::nullopt;
    return i;
}

// Big-endian: 0x1234 at 0 puts 0x12 then 0x34; each caller checks that at + 1 lies inside data.
void putWord(QByteArray& data, int at, int value) {
    data[at] = char((value >> 8) & 0xFF);
    data[at + 1] = char(value & 0xFF);
}

// UTF-8 continuation bytes have the form 10xxxxxx, e.g. 0xA9 & 0xC0 = 0x80.
bool isContinuation(char c) {
    return (uint8_t(c) & 0xC0) == 0x80;
}

}  // namespace

// At most maxBytes of UTF-8 without splitting a character, and empty for a negative maxBytes. For
// "é" (C3 A9) with maxBytes 1, byte 1 continues a character, so count drops to 0.
QByteArray Utf8Prefix(const QString& text, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    qsizetype count = std::max(0, maxBytes);
    if (count > utf8.size()) count = utf8.size();
    // The encoding is valid UTF-8 throughout, so a prefix is whole exactly when
    // the next byte does not continue a character.
    while (count > 0 && count < utf8.size() && isContinuation(utf8[count])) --count;
    return utf8.left(count);
}

// Bits 0-1 give the data bits (7 gives 2, 8 gives 3), bit 2 two stop bits, bits 3-5 the parity.
// EVEN, 8, 1 gives 0x18 | 0x03 = 0x1B; unmatched texts such as NONE or 1 leave their bits 0.
uint8_t LineControlByte(const QString& parity, const QString& dataBits, const QString& stopBits) {
    uint8_t b = 0;
    int bits = 0;
    if (TryStrToInt(dataBits, bits)) {
        if (bits == 7) b |= 0x02;
        if (bits == 8) b |= 0x03;
    }
    int stops = 0;
    if (TryStrToInt(stopBits, stops) && stops == 2) b |= 0x04;
    if (parity == QLatin1String("ODD")) b |= 0x08;
    if (parity == QLatin1String("EVEN")) b |= 0x18;
    if (parity == QLatin1String("MARK")) b |= 0x28;
    if (parity == QLatin1String("SPACE")) b |= 0x38;
    return b;
}

TEncodedData encodeGridData(TDtaType kind, uint16_t len, const TEditorValues& editors, int edited) {
    // An out-of-range index falls back to editor 0.
    if (edited < 0 || edited >= int(editors.size())) edited = 0;
    const std::optional<QString>& value = editors[edited];
    // The whole block starts zeroed, so a short string or id leaves trailing zeros and every type
    // writes exactly Len registers.
    QByteArray data(2 * len, '\0');
    auto ready = [&] { return TEncodedData::ready(data); };
    switch (kind) {
        case TDtaType::Tstring: {
            const QByteArray text = Utf8Prefix(textOf(value), 2 * len);
            data.replace(0, text.size(), text);
            return ready();
        }
        case TDtaType::Tdata:
        case TDtaType::TTCPPort: {
            const auto v = word16Of(value);
            // An absent editor fails word16Of, so these types refuse it rather than ignore it.
            if (!v || data.size() < 2) return TEncodedData::refused(WarnBadInput);
            putWord(data, 0, *v);
            return ready();
        }
        case TDtaType::Tchoice: {
            // No value means nothing was picked, so nothing is written.
            if (!value) return TEncodedData::ignored();
            const auto v = intOf(value);
            if (!v || data.size() < 2) return TEncodedData::refused(WarnBadInput);
            // Only the low 16 bits are written: 65537 becomes 1.
            putWord(data, 0, *v & 0xFFFF);
            return ready();
        }
        case TDtaType::Tip: {
            if (!value) return TEncodedData::ignored();
            // Only the first four parts are read.
            const QStringList parts = SplitText(*value, QLatin1Char('.'));
            if (parts.size() < 4) return TEncodedData::refused(WarnBadFormat);
            if (data.size() < 4) return TEncodedData::refused(WarnBadInput);
            for (int i = 0; i < 4; ++i) {
                int p = 0;
                // A part above 255 is refused rather than written modulo 256: the
                // module would take another address and could become unreachable.
                if (!TryStrToInt(parts[i], p) || p < 0 || p > 255) return TEncodedData::refused(WarnBadInput);
                data[i] = char(p);
            }
            return ready();
        }
        case TDtaType::TRFC2217: {
            if (!value) return TEncodedData::ignored();
            // The block comes from editors 0 to 3 (baud, parity, data bits, stop bits), whichever
            // one was edited; value only has to be present.
            const auto baud = intOf(editors[0]);
            // The baud rate travels in 24 bits.
            if (!baud || *baud < 0 || *baud > 0xFFFFFF || data.size() < 4)
                return TEncodedData::refused(WarnBadInput);
            // 115200 = 0x01C200 gives the bytes 01 C2 00.
            data[0] = char((*baud >> 16) & 0xFF);
            data[1] = char((*baud >> 8) & 0xFF);
            data[2] = char(*baud & 0xFF);
            data[3] = char(LineControlByte(textOf(editors[1]), textOf(editors[2]), textOf(editors[3])));
            return ready();
        }
        case TDtaType::TCalibration: {
            // Both registers are written, so both editors must hold a 16-bit
            // value, not only the one just edited.
            const auto slope = word16Of(editors[0]);
            const auto offset = word16Of(editors[1]);
            if (!word16Of(value) || !slope || !offset || data.size() < 4)
                return TEncodedData::refused(WarnBadInput);
            putWord(data, 0, *slope);
            putWord(data, 2, *offset);
            return ready();
        }
        case TDtaType::TID: {
            const QString text = textOf(value);
            // An identifier longer than its block is refused rather than cut:
            // a cut one would name another network.
            if (!IsHexInputText(text) || text.size() > data.size()) return TEncodedData::refused(WarnBadInput);
            // Each character becomes one byte of its code, so "1A2B" fills four bytes 0x31 0x41
            // 0x32 0x42.
            for (qsizetype i = 0; i < text.size(); ++i) data[i] = char(text[i].unicode() & 0xFF);
            return ready();
        }
        // Types without a layout give noRule and no request.
        default:
            return TEncodedData::noRule();
    }
}

TEncoded encodeGridWrite(const TDataBind& rowBinding, uint8_t devId, const TEditorValues& editors,
                         int edited) {
    const TEncodedData d = encodeGridData(rowBinding.DataType, rowBinding.Len, editors, edited);
    // A refused, ignored or no-rule result passes on its status and warning with no request.
    if (!d.ok()) return {d.Status, {}, d.Warning};
    // The 2 × Len bytes regroup into Len registers written from StartAddr.
    return TEncoded::ready(TRtuRequest::writeRegisters(devId, rowBinding.StartAddr, WordsFromBytes(d.Data)));
}

// An unknown row name does not count as a password row.
bool IsPasswordRow(const QString& rowName) {
    const TRowInfo* r = FindRowInfo(rowName);
    return r && r->Password;
}

QString GridWriteHint(TDtaType kind, uint16_t len) {
    switch (kind) {
        case TDtaType::Tstring:
            return QStringLiteral("text, up to %1 bytes of UTF-8").arg(2 * len);
        case TDtaType::Tdata:
        case TDtaType::TTCPPort:
            return QStringLiteral("0 to 65535");
        case TDtaType::Tchoice:
            return QStringLiteral("the number of a choice the caption lists");
        case TDtaType::Tip:
            return QStringLiteral("an IPv4 address a.b.c.d");
        case TDtaType::TRFC2217:
            return QStringLiteral("BAUD,NONE|ODD|EVEN|MARK|SPACE,7|8,1|2");
        case TDtaType::TCalibration:
            return QStringLiteral("SLOPE,OFFSET, each 0 to 65535");
        case TDtaType::TID:
            return QStringLiteral("up to %1 hexadecimal digits").arg(2 * len);
        default:
            return QString();
    }
}

// Most significant bit first: 5 gives 29 zeros and then 101.
QString IntToBin(uint32_t value) {
    QString s(32, QLatin1Char('0'));
    for (int i = 0; i < 32; ++i)
        if (value & (1u << (31 - i))) s[i] = QLatin1Char('1');
    return s;
}

// Each decimal digit becomes four bits, so 45 gives "01000101"; a negative value gives empty text.
QString inttobcd(int32_t value) {
    if (value < 0) return QString();
    QString out;
    for (const QChar d : QString::number(value)) out += IntToBin(uint32_t(d.digitValue())).right(4);
    return out;
}

// Splits at the first "="; no "=", a leading "=" or a blank name gives nullopt. Values are split
// at commas, a value may open with a quote, "" inside quotes stands for one quote, and an unclosed
// quote gives nullopt. Baud="9600",EVEN gives 9600 and EVEN.
std::optional<TRowAssignment> ParseRowAssignment(const QString& text) {
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0) return std::nullopt;
    TRowAssignment a;
    a.Row = text.left(eq).trimmed();
    if (a.Row.isEmpty()) return std::nullopt;
    const QString rest = text.mid(eq + 1);
    QString cur;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < rest.size() && rest[i + 1] == QLatin1Char('"')) {
                    cur += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"') && cur.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            a.Values << cur;
            cur.clear();
            wasQuoted = false;
        } else {
            cur += c;
        }
    }
    if (quoted) return std::nullopt;
    // The last value is always added, so "row=" yields one empty value.
    a.Values << cur;
    return a;
}

TEditorValues EditorValuesOf(const QStringList& values) {
    TEditorValues v;
    // Values beyond the editor slots are dropped; slots without a value stay absent.
    for (int i = 0; i < int(v.size()) && i < values.size(); ++i) v[i] = values[i];
    return v;
}

QList<QPair<int, QString>> CaptionChoices(const QString& caption) {
    QList<QPair<int, QString>> out;
    static const QRegularExpression close(QStringLiteral("[)\\x{FF09}]"));
    static const QRegularExpression open(QStringLiteral("[(\\x{FF08}]"));
    const qsizetype end = caption.lastIndexOf(close);
    if (end < 0) return out;
    // The search runs back from the closing bracket, so the nearest opening bracket before it is
    // taken.
    const qsizetype start = caption.lastIndexOf(open, end);
    if (start < 0) return out;
    // Each choice runs up to the next number that is followed by "." or ":".
    static const QRegularExpression item(QStringLiteral("(\\d+)\\s*[.:]\\s*(.*?)\\s*(?=\\s\\d+\\s*[.:]|$)"));
    const QString inner = caption.mid(start + 1, end - start - 1).trimmed();
    auto it = item.globalMatch(inner);
    qsizetype next = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Text before the first number, or between choices, is no list.
        if (m.capturedStart(0) != next && !inner.mid(next, m.capturedStart(0) - next).trimmed().isEmpty())
            return {};
        next = m.capturedEnd(0);
        const QString text = m.captured(2).trimmed();
        // A number with no text after it voids the whole list.
        if (text.isEmpty()) return {};
        out.append({m.captured(1).toInt(), text});
    }
    return out;
}

QList<QPair<int, QString>> RowChoices(int productType, const QString& rowName) {
    QString caption;
    const QString control = RowLegacyName(rowName);
    // Among the model's assignments for the row's control with Editor 0 or less, the last one that
    // has a resource string sets the English caption.
    for (const TCaptionAssignment& a : ModelCaptionAssignments(productType))
        if (control == QLatin1String(a.Control) && a.Editor <= 0)
            if (const TResString* r = FindResString(QLatin1String(a.ResName))) caption = QString::fromUtf8(r->English);
    // Rows the language does not caption keep the grid's own (Latin) caption.
    if (caption.isEmpty())
        if (const TGridRowDef* def = FindGridRow(rowName)) caption = def->caption(0);
    QList<QPair<int, QString>> out;
    for (const auto& [n, text] : CaptionChoices(caption)) {
        // The text becomes a lowercase word in which each run of other characters is one hyphen:
        // "Half Duplex" becomes "half-duplex".
        QString word = text.toLower();
        word.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        while (word.startsWith(QLatin1Char('-'))) word.remove(0, 1);
        while (word.endsWith(QLatin1Char('-'))) word.chop(1);
        // A text without ASCII letters or digits leaves an empty word and is dropped.
        if (!word.isEmpty()) out.append({n, word});
    }
    return out;
}

// An exact word match wins, then a prefix that only one choice shares. Text starting with a digit,
// empty text, and unknown or ambiguous words come back unchanged, so the number parse judges them.
QString ChoiceValueOf(int productType, const QString& rowName, const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v.front().isDigit()) return value;
    const QList<QPair<int, QString>> choices = RowChoices(productType, rowName);
    QList<int> starts;
    for (const auto& [n, word] : choices) {
        if (word == v) return QString::number(n);
        if (word.startsWith(v)) starts << n;
    }
    return starts.size() == 1 ? QString::number(starts.first()) : value;
}

}  // namespace kvtio
