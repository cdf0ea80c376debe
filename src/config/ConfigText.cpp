/*
 * Converts between the decimal texts a user types and scaled integer register values without
 * floating point, and splits a value into the two bytes of a request field. ScaleDecimalText
 * parses the digits into an integer part and a fraction and scales them exactly. FormatScaled
 * reverses the scaling into the shortest decimal text.
 */
#include "config/ConfigText.h"

#include <QLocale>

namespace kvtio {

// 300 gives high byte 1 and low byte 44, which is 0x012C. -1 gives high byte 0, because the
// quotient truncates, and low byte 0xFF.
uint16_t Field16(int64_t value) {
    return uint16_t(((value / 256) & 0xFF) << 8 | (value & 0xFF));
}

namespace {

constexpr int kMaxIntDigits = 9;
constexpr int kMaxFracDigits = 6;
// Returned, with the input's sign, when the integer part is longer than kMaxIntDigits.
constexpr int64_t kSaturated = 1'000'000'000'000'000;

// Called with at most kMaxFracDigits, so the result stays at or below 10^6.
int64_t pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

}  // namespace

std::optional<int64_t> ScaleDecimalText(const QString& text, int scale, int64_t offset) {
    const QString t = text.trimmed();
    const QString localPoint = QLocale::system().decimalPoint();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    int64_t intPart = 0, frac = 0;
    int intDigits = 0, keptFrac = 0;
    bool point = false, overflow = false, sawDigit = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Only ASCII digits count; any other character that is not a point ends parsing with
        // nullopt.
        if (c.isDigit() && c.unicode() < 128) {
            const int d = c.unicode() - '0';
            sawDigit = true;
            if (!point) {
                // Leading zeros do not count toward the nine-digit limit.
                if (intDigits > 0 || d != 0) ++intDigits;
                if (intDigits > kMaxIntDigits)
                    overflow = true;
                else
                    intPart = intPart * 10 + d;
            } else {
                // Digits past the sixth cannot move a value scaled by at most
                // 1000 across a whole unit except at exact ties, which truncation
                // resolves the same way.
                if (keptFrac < kMaxFracDigits) {
                    frac = frac * 10 + d;
                    ++keptFrac;
                }
            }
            continue;
        }
        const bool isPoint = c == QLatin1Char('.') || (localPoint.size() == 1 && c == localPoint[0]);
        if (isPoint && !point) {
            point = true;
            continue;
        }
        return std::nullopt;
    }
    if (!sawDigit) return std::nullopt;
    if (overflow) return negative ? -kSaturated : kSaturated;
    // value = (intPart * 10^k + frac) / 10^k, k = keptFrac
    const int64_t den = pow10(keptFrac);
    // For "-20.5" with scale 100 and offset 10000: intPart 20, frac 5, den 10 and mantissa -205,
    // so num is -20500 + 100000 = 79500 and the result is 7950.
    int64_t mantissa = intPart * den + frac;
    if (negative) mantissa = -mantissa;
    const int64_t num = mantissa * scale + offset * den;
    return num / den;  // C++ division truncates toward zero
}

QString FormatScaled(int64_t raw, int scale, int64_t offset) {
    int64_t v = raw - offset;
    const bool negative = v < 0;
    if (negative) v = -v;
    QString s = QString::number(v / scale);
    int64_t rest = v % scale;
    if (rest != 0) {
        int digits = 0;
        // digits is the number of zeros in scale. For 1000 it is 3, so raw 1050 gives rest 50,
        // padded to "050", trimmed to "05", and the text "1.05".
        for (int s2 = scale; s2 > 1; s2 /= 10) ++digits;
        QString frac = QString::number(rest).rightJustified(digits, QLatin1Char('0'));
        while (frac.endsWith(QLatin1Char('0'))) frac.chop(1);
        s += QLatin1Char('.') + frac;
    }
    return negative ? QLatin1Char('-') + s : s;
}

}  // namespace kvtio
