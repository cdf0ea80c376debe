// The text, hexadecimal and address helpers over any text: what an operator
// types into the raw-send box, a device list entry or a settings value.
//
// The input is read as UTF-8 (and, for the 8-bit helpers, as raw bytes). The
// helpers must agree with each other: both hexadecimal converters accept the
// same texts and give the same bytes, which print back as the digits typed; an
// accepted address rebuilds to an equal one; an integer that converts ignores
// the default; split items never hold a delimiter or a blank.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstring>

#include "FuzzSupport.h"
#include "util/TextUtils.h"

using namespace kvtio;

namespace {

void checkHex(const QString& text) {
    QString stripped = text;
    stripped.remove(QLatin1Char(' '));
    const qsizetype pairs = stripped.size() / 2;

    const std::optional<QByteArray> bytes = HexStrToBytes(text);
    bool ok = false;
    const QByteArray bytes2 = HexStrToBytes(text, &ok);
    KVTIO_FUZZ_CHECK(ok == bytes.has_value());
    if (bytes) {
        KVTIO_FUZZ_CHECK(bytes2 == *bytes);
        KVTIO_FUZZ_CHECK(bytes->size() == pairs);
        KVTIO_FUZZ_CHECK(BytesToHexStr(*bytes, QString()) == stripped.left(2 * pairs).toUpper());
        KVTIO_FUZZ_CHECK(HexStrToBytes(BytesToHexStr(*bytes, QStringLiteral(" "))) == bytes);
    } else {
        KVTIO_FUZZ_CHECK(bytes2.isEmpty());
    }

    QByteArray buf;
    int count = -1;
    const bool bufOk = TryHexStrToBuf(text, buf, count);
    KVTIO_FUZZ_CHECK(bufOk == bytes.has_value());
    KVTIO_FUZZ_CHECK(count == pairs && buf.size() == count);
    if (bufOk) KVTIO_FUZZ_CHECK(buf == *bytes);

    if (IsHexInputText(text)) {
        for (QChar c : text) KVTIO_FUZZ_CHECK(c.unicode() < 128);
    }
}

void checkRawHex(const QByteArray& raw) {
    QByteArray buf;
    int count = -1;
    const bool ok = TryHexStrToBuf(raw, buf, count);
    const qsizetype nonBlank = raw.size() - raw.count(' ');
    KVTIO_FUZZ_CHECK(count == nonBlank / 2 && buf.size() == count);
    if (ok) KVTIO_FUZZ_CHECK(AnsiToHexStr(buf, QString()).toLatin1() == QByteArray(raw).replace(' ', "").left(2 * count).toUpper());
}

void checkSplit(const QString& text, QChar delimiter) {
    for (const QString& item : SplitText(text, delimiter)) {
        KVTIO_FUZZ_CHECK(!item.contains(delimiter));
        for (QChar c : item) KVTIO_FUZZ_CHECK(c.unicode() > 32);
    }
}

void checkAddresses(const QString& text) {
    if (IsValidIPv4(text)) {
        const QStringList items = SplitText(text, QLatin1Char('.'));
        KVTIO_FUZZ_CHECK(items.size() == 4);
        QStringList dotted;
        for (const QString& item : items) {
            const int v = StrToIntDef(item, -1);
            KVTIO_FUZZ_CHECK(v >= 0 && v <= 255);
            dotted << QString::number(v);
        }
        const QString canonical = dotted.join(QLatin1Char('.'));
        KVTIO_FUZZ_CHECK(IsValidIPv4(canonical));
        QHostAddress a;
        KVTIO_FUZZ_CHECK(a.setAddress(canonical) && a.protocol() == QAbstractSocket::IPv4Protocol);
    }
    if (IsValidMac(text)) {
        KVTIO_FUZZ_CHECK(text.size() == 12);
        const auto mac = HexStrToBytes(text);
        KVTIO_FUZZ_CHECK(mac && mac->size() == 6);
        for (int k = 0; k <= 12; ++k) KVTIO_FUZZ_CHECK(IsValidMac(text, text.left(k)));
    } else {
        KVTIO_FUZZ_CHECK(!IsValidMac(text, text.left(2)));
    }
}

void checkInteger(const QString& text) {
    int v = 0;
    if (TryStrToInt(text, v)) {
        KVTIO_FUZZ_CHECK(StrToIntDef(text, 1) == v && StrToIntDef(text, 2) == v);
        int back = 0;
        KVTIO_FUZZ_CHECK(TryStrToInt(QString::number(v), back) && back == v);
        KVTIO_FUZZ_CHECK(TryStrToInt(QLatin1Char('$') + QString::number(uint32_t(v), 16), back) && back == v);
    } else {
        KVTIO_FUZZ_CHECK(StrToIntDef(text, 1) == 1 && StrToIntDef(text, 2) == 2);
    }
}

void checkFormat(const QString& text, const QByteArray& raw) {
    qint64 i = 0;
    double d = 0;
    std::memcpy(&i, raw.leftJustified(8, '\0').constData(), 8);
    std::memcpy(&d, raw.leftJustified(8, '\0').constData(), 8);  // NaN and infinities included
    const QString fixed = QStringLiteral("[%d|%5.2f|%s|%-12x|%u|%.3e|%g|%08.1024d|%%|%s|%d]");
    const QString out = FormatText(fixed, {text, d, text, i, i, d, d, i, i, text});
    KVTIO_FUZZ_CHECK(out.startsWith(QLatin1Char('[')) && out.endsWith(QLatin1Char(']')));
    KVTIO_FUZZ_CHECK(out.contains(text));
    // The input as the format, with fewer arguments than it may ask for.
    const QString own = FormatText(text, {i, d, text});
    KVTIO_FUZZ_CHECK(own.size() <= text.size() * (1024 + 2) + 3 * (1024 + text.size() + 400));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString utf8 = QString::fromUtf8(raw);
    const QString latin1 = QString::fromLatin1(raw);
    for (const QString& text : {utf8, latin1}) {
        checkHex(text);
        checkSplit(text, QLatin1Char('.'));
        checkSplit(text, QLatin1Char(','));
        if (!text.isEmpty()) checkSplit(text, text.front());
        checkAddresses(text);
        checkInteger(text);
    }
    checkRawHex(raw);
    checkFormat(utf8, raw);
    return 0;
}
