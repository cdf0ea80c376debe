/*
 * Pure decoding of register bytes into shown texts and numbers. Small helpers read bytes as
 * unsigned values and pairs of bytes as big-endian words. Header-label decoders add a caption
 * chosen by LabelLanguage and return nothing for other languages. decodeRowValue fills the editor
 * texts for each grid data kind, and the Scale functions turn raw analog words into values with
 * fixed decimals.
 */
#include "device/Decode.h"

#include <QPair>
#include <QStringDecoder>

namespace kvtio {

namespace {

QString hexDigit(int d) {
    // Masking with 0xF keeps the index inside the sixteen digits, so callers may pass a whole byte
    // for its low nibble.
    return QString(QLatin1Char("0123456789ABCDEF"[d & 0xF]));
}
QString hex2(uint8_t b) {
    return hexDigit(b >> 4) + hexDigit(b);
}
uint8_t at(const QByteArray& v, int i) {
    // The cast keeps bytes of 0x80 and above from turning negative.
    return uint8_t(v[i]);
}
uint16_t word(const QByteArray& v, int i) {
    // Big-endian: the bytes 0x1F 0x90 give 8080.
    return uint16_t(at(v, i) << 8 | at(v, i + 1));
}

std::optional<QString> caption(int lcid, const char* english, const char* chinese) {
    switch (LabelLanguage(lcid)) {
        case TLabelLang::English:
            return QString::fromUtf8(english);
        case TLabelLang::Chinese:
            return QString::fromUtf8(chinese);
        case TLabelLang::Other:
            break;
    }
    // For other languages there is no caption, so the caller leaves the label as it is.
    return std::nullopt;
}

}  // namespace

TLabelLang LabelLanguage(int lcid) {
    // A negative lcid counts as English, like the built-in texts.
    if (lcid == LangEnglish || lcid == LangBuiltIn || lcid < 0) return TLabelLang::English;
    if (lcid == LangChinese) return TLabelLang::Chinese;
    return TLabelLang::Other;
}

QString decodeRversionValue(const QByteArray& v) {
    if (v.size() < 2) return QString();
    // The first byte is printed in decimal and the second as two hex nibbles: 01 23 gives
    // "V1.2.3".
    return QStringLiteral("V%1.%2.%3").arg(at(v, 0)).arg(hexDigit(at(v, 1) >> 4), hexDigit(at(v, 1)));
}

QString decodeYversionValue(const QByteArray& v) {
    if (v.size() < 2) return QString();
    // Only the high nibble of the second byte is used: 02 15 gives "V2.1".
    return QStringLiteral("V%1.%2").arg(at(v, 0)).arg(hexDigit(at(v, 1) >> 4));
}

QString decodeMacValue(const QByteArray& v) {
    QString s;
    if (v.size() < 6) return s;
    for (int i = 0; i < 6; ++i) s += hex2(at(v, i));
    return s;
}

std::optional<QString> decodeRversion(const QByteArray& v, int lcid) {
    const auto cap = caption(lcid, "MCU Software Version", "MCU软件版本");
    if (!cap || v.size() < 2) return std::nullopt;
    return *cap + QLatin1Char(':') + decodeRversionValue(v);
}

std::optional<QString> decodeYversion(const QByteArray& v, int lcid) {
    const auto cap = caption(lcid, "MCU Hardware Version", "MCU硬件版本");
    if (!cap || v.size() < 2) return std::nullopt;
    return *cap + QLatin1Char(':') + decodeYversionValue(v);
}

std::optional<QString> decodeBcd(const QByteArray& v) {
    if (v.size() < 8) return std::nullopt;
    // Each byte is printed as two hex digits, which reads BCD as decimal: 0x19 gives "19", so the
    // year is 2019. Byte 6 is not shown, and byte 7 is appended in decimal.
    return QStringLiteral("20%1-%2-%3 %4:%5:%6 %7")
        .arg(hex2(at(v, 0)), hex2(at(v, 1)), hex2(at(v, 2)), hex2(at(v, 3)), hex2(at(v, 4)), hex2(at(v, 5)))
        .arg(at(v, 7));
}

QString decodeUtf8Text(const QByteArray& v) {
    const int nul = int(v.indexOf('\0'));
    const QByteArray text = nul >= 0 ? v.left(nul) : v;
    // Stateless decoding; on any invalid sequence the whole text is dropped rather than shown in
    // part.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(text);
    if (dec.hasError()) return QString();
    return s;
}

std::optional<QString> decodeLabel3(const QByteArray& v, int lcid) {
    const auto cap = caption(lcid, "Dev Name:", "设备名称:");
    if (!cap) return std::nullopt;
    return *cap + decodeUtf8Text(v);
}

QString decodeMacRead(const QByteArray& v) { return QStringLiteral("MAC:") + decodeMacValue(v); }

std::optional<uint16_t> decodeTcpPort(const QByteArray& v) {
    if (v.size() < 2) return std::nullopt;
    return word(v, 0);
}

std::optional<TEditorTexts> decodeRowValue(TDtaType kind, const QByteArray& v) {
    TEditorTexts e;
    switch (kind) {
        case TDtaType::Tstring:
            e[0] = decodeUtf8Text(v);
            break;
        case TDtaType::Tdata:
        case TDtaType::TTCPPort:
            // A TCP port decodes like a plain number, from the first word.
            if (v.size() < 2) return std::nullopt;
            e[0] = QString::number(word(v, 0));
            break;
        case TDtaType::Tip:
            if (v.size() < 4) return std::nullopt;
            e[0] = QStringLiteral("%1.%2.%3.%4").arg(at(v, 0)).arg(at(v, 1)).arg(at(v, 2)).arg(at(v, 3));
            break;
        case TDtaType::Tchoice:
            if (v.size() < 2) return std::nullopt;
            // Only the low byte of the first register holds the choice.
            e[0] = QString::number(at(v, 1));
            break;
        case TDtaType::TRFC2217: {
            if (v.size() < 4) return std::nullopt;
            // The baud rate is a 24-bit big-endian value: 00 25 80 gives 9600.
            e[0] = QString::number(at(v, 0) * 65536 + at(v, 1) * 256 + at(v, 2));
            const uint8_t l = at(v, 3);
            // In the line byte, 0x08 enables parity, 0x10 selects even and 0x20 selects stick.
            // Stick parity leaves the parity editor unset.
            const bool enable = l & 0x08, even = l & 0x10, stick = l & 0x20;
            if (!enable)
                e[1] = QStringLiteral("NONE");
            else if (!even && !stick)
                e[1] = QStringLiteral("ODD");
            else if (even && !stick)
                e[1] = QStringLiteral("EVEN");
            // Data bits are 5 plus the low two bits, and bit 0x04 selects two stop bits: a line
            // byte of 0x03 gives NONE, 8 data bits, 1 stop bit.
            e[2] = QString::number(5 + (l & 0x03));
            e[3] = QString::number((l & 0x04) ? 2 : 1);
            break;
        }
        case TDtaType::TCalibration:
            if (v.size() < 4) return std::nullopt;
            e[0] = QString::number(word(v, 0));
            e[1] = QString::number(word(v, 2));
            break;
        case TDtaType::TMAC: {
            if (v.size() < 6) return std::nullopt;
            QString s;
            for (int i = 0; i < 6; ++i) s += hex2(at(v, i));
            e[0] = s;
            break;
        }
        case TDtaType::TID: {
            const int nul = int(v.indexOf('\0'));
            // An ID is Latin-1 text up to the first zero byte; unlike Tstring, it cannot fail to
            // decode.
            e[0] = QString::fromLatin1(nul >= 0 ? v.left(nul) : v);
            break;
        }
        default:
            // Kinds not listed here are not shown in a grid row.
            return std::nullopt;
    }
    return e;
}

std::optional<TrLogicCmd> decodeLogic(const QByteArray& v) {
    if (v.size() < 8) return std::nullopt;
    TrLogicCmd c;
    c.Input = at(v, 0);
    c.Output = at(v, 1);
    c.Action = at(v, 2);
    c.Condition = at(v, 3);
    // The threshold is big-endian in bytes 4 and 5.
    c.Threshold = word(v, 4);
    c.Reserved = word(v, 6);
    return c;
}

std::optional<bool> packedBit(const QByteArray& v, int byteIndex, int bit) {
    if (byteIndex < 0 || byteIndex >= v.size() || bit < 0 || bit > 7) return std::nullopt;
    // Bit 0 is the least significant bit of the byte.
    return bool((at(v, byteIndex) >> bit) & 1);
}

TMeterReading ScaleVoltage(uint16_t raw) {
    const double x = raw / 1000.0;
    // A raw 2500 gives 2.5 and "2.500".
    return {x, QString::number(x, 'f', 3)};
}

TMeterReading ScaleCurrent(uint16_t raw) {
    const double x = raw / 1000.0;
    return {x, QString::number(x, 'f', 3)};
}

TMeterReading ScaleTemperature(uint16_t raw) {
    // Hundredths of a degree, offset by 100 degrees: integer arithmetic keeps
    // the two decimals exact.
    const int centi = int(raw) - 10000;
    // A raw 12550 gives a centi value of 2550, which is 25.5 and "25.50"; a raw value below 10000
    // gives a negative temperature.
    const double x = centi / 100.0;
    return {x, QString::number(x, 'f', 2)};
}

TMeterReading ScaleFor(const TIoKey& key, uint16_t raw) {
    if (key.Kind == TIoKind::Temperature) return ScaleTemperature(raw);
    if (key.Kind == TIoKind::Current) return ScaleCurrent(raw);
    // Any kind other than temperature or current is scaled as a voltage.
    return ScaleVoltage(raw);
}

QString AnalogUnit(const TIoKey& key) {
    if (key.Kind == TIoKind::Temperature) return QStringLiteral("℃");
    if (key.Kind == TIoKind::Current) return QStringLiteral("mA");
    return QStringLiteral("V");
}

}  // namespace kvtio
