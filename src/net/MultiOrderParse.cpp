/*
 * Cuts a module's reply into fields by hand and turns a four-field reply into a device through
 * TDevices::AddEx.
 */
#include "net/MultiOrderParse.h"

namespace kvtio {

QStringList SplitReplyFields(const QString& text) {
    QStringList fields;
    qsizetype n = text.indexOf(QChar(0));
    if (n < 0) n = text.size();
    if (n == 0) return fields;
    const QChar quote = QLatin1Char('"'), comma = QLatin1Char(',');
    qsizetype i = 0;
    for (;;) {
        QString field;
        // An unclosed quote takes the rest of the reply into the field.
        if (text[i] == quote) {
            ++i;
            while (i < n) {
                if (text[i] != quote) {
                    field += text[i++];
                } else if (i + 1 < n && text[i + 1] == quote) {
                    field += quote;
                    i += 2;
                } else {
                    ++i;  // the closing quote
                    break;
                }
            }
        }
        const qsizetype end = [&] {
            qsizetype e = i;
            while (e < n && text[e] != comma) ++e;
            return e;
        }();
        // For a quoted field this appends what follows the closing quote: "a,b"x,c gives a,bx and
        // c; for an unquoted field it is the whole field.
        field += text.mid(i, end - i);
        fields << field;
        i = end;
        if (i >= n) break;
        ++i;  // the comma
        // a,b, yields a, b and an empty third field.
        if (i >= n) {
            fields << QString();
            break;
        }
    }
    return fields;
}

TDevice* TMultiOrderParse::AddNewDev(TDevices& devices, const QString& text, const TUdpBinding& binding) {
    const QStringList f = SplitReplyFields(text);
    if (f.size() != 4) return nullptr;
    return devices.AddEx(f[0], f[1], f[2], f[3], binding);
}

}  // namespace kvtio
