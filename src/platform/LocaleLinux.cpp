/*
 * Linux side of the locale functions: it reads the default language from the environment and
 * decodes code-page text with iconv. DecodeCodePage converts to UTF-8 through a 4096-byte buffer
 * and replaces each byte iconv rejects with U+FFFD. It then flushes iconv's state and builds the
 * QString from the collected UTF-8.
 */
#include <errno.h>
#include <iconv.h>

#include <QByteArray>

#include "platform/Locale.h"

namespace kvtio {

int SystemDefaultLocaleId() {
    // The same order the C library uses for the messages category.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (value.isEmpty()) continue;
        const int id = LocaleIdFromPosixName(value);
        // The first non-empty variable decides even when its name is unknown. With LC_MESSAGES set
        // to "C", the result is 0, then 1033, and LANG is never read.
        return id ? id : 1033;
    }
    return 1033;
}

namespace {

// Code pages without a special name take the "CP" prefix, for example 1251 gives "CP1251".
QByteArray iconvName(int codePage) {
    switch (codePage) {
        case 936: return QByteArrayLiteral("GBK");
        case 950: return QByteArrayLiteral("BIG5");
        case 932: return QByteArrayLiteral("CP932");
        case 949: return QByteArrayLiteral("CP949");
        default: return QByteArray("CP") + QByteArray::number(codePage);
    }
}

}  // namespace

bool DecodeCodePage(const QByteArray& bytes, int codePage, QString* out) {
    if (codePage <= 0) return false;
    // An encoding iconv does not know gives false before out is touched.
    iconv_t cd = ::iconv_open("UTF-8", iconvName(codePage).constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    QByteArray result;
    result.reserve(bytes.size() * 3 / 2 + 16);
    // A copy, because iconv needs a writable input pointer.
    QByteArray in = bytes;
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char buf[4096];
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        // iconv advances both pointers and lowers both counters; what it produced is appended even
        // when it stops with an error.
        const size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        result.append(buf, qsizetype(sizeof buf - outLeft));
        if (rc != size_t(-1)) continue;
        // E2BIG only means the buffer is full; the loop appends it and converts again.
        if (errno == E2BIG) continue;
        // An invalid or cut-off sequence: mark it and go on with the next byte.
        result.append("\xEF\xBF\xBD");
        // Skips the offending byte, and the reset below lets the next byte start a fresh sequence.
        ++inPtr;
        --inLeft;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flushes any pending shift state into the buffer.
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    result.append(buf, qsizetype(sizeof buf - outLeft));
    ::iconv_close(cd);
    *out = QString::fromUtf8(result);
    return true;
}

}  // namespace kvtio
