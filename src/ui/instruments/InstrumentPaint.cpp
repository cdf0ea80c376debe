/*
 * Gathers the pure helpers the instruments share: value formatting, RGB colour blending, tick
 * placement for a linear scale, and font scaling with a floor. None of them keep state; each
 * result depends only on its arguments.
 */
#include "ui/instruments/InstrumentPaint.h"

#include <QtMath>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kvtio {

QString FormatInstrumentValue(double value, int decimals) {
    // NaN and infinities show as three dashes, not as Qt's number text.
    if (!std::isfinite(value)) return QStringLiteral("---");
    decimals = std::clamp(decimals, 0, 9);
    QString s = QString::number(value, 'f', decimals);
    // A value that rounds to zero from below keeps no sign.
    if (s.startsWith(QLatin1Char('-'))) {
        // Only zeros and the decimal point count; any other digit keeps the minus sign.
        bool allZero = true;
        for (int i = 1; i < s.size(); ++i)
            if (s[i] != QLatin1Char('0') && s[i] != QLatin1Char('.')) allZero = false;
        if (allZero) s.remove(0, 1);
    }
    return s;
}

QColor MixColor(const QColor& a, const QColor& b, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    // Converting both colours to RGB makes the blend run on red, green and blue even for colours
    // held in another spec. Black and white at t = 0.5 give 0.5 grey.
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(
        float(x.redF() + (y.redF() - x.redF()) * t), float(x.greenF() + (y.greenF() - x.greenF()) * t),
        float(x.blueF() + (y.blueF() - x.blueF()) * t), float(x.alphaF() + (y.alphaF() - x.alphaF()) * t));
}

TScaleTicks ComputeScaleTicks(double min, double max, int wanted) {
    TScaleTicks t;
    // An empty or reversed span, or wanted below 1, returns no ticks and 0 decimals.
    if (!(max > min) || wanted < 1) return t;
    const double rough = (max - min) / wanted;
    const double p = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * p;
    int minorPerMajor = 5;
    static constexpr std::pair<double, int> kSteps[] = {{1.0, 5}, {2.0, 4}, {2.5, 5}, {5.0, 5}};
    for (const auto& [m, minors] : kSteps) {
        // Picks the smallest nice step that is at least the rough step. For 0..10 with 5 wanted,
        // rough is 2, so step is 2 with 4 minors and majors fall at 0, 2, …, 10. For 0..20, rough
        // is 4, giving step 5 with minors every 1. A rough step above 5p, such as 7, keeps 10p.
        if (m * p >= rough - 1e-9 * p) {
            step = m * p;
            minorPerMajor = minors;
            break;
        }
    }
    const double eps = step * 1e-6;
    const double first = std::ceil((min - eps) / step) * step;
    // The epsilon lets an end that lands just off a tick through rounding still get its tick;
    // near-zero values are snapped to 0 so the label never reads "-0".
    for (double v = first; v <= max + eps; v += step) t.Major.push_back(std::abs(v) < eps ? 0.0 : v);
    const double minor = step / minorPerMajor;
    const double firstMinor = std::ceil((min - eps) / minor) * minor;
    for (double v = firstMinor; v <= max + eps; v += minor) {
        const double k = v / step;
        // Minor positions that fall on a major tick are skipped.
        if (std::abs(k - std::round(k)) > 1e-6) t.Minor.push_back(v);
    }
    // Decimals: none for whole steps, else as many as the step needs.
    int d = 0;
    while (d < 4 && std::abs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-6) ++d;
    // Step 2.5 needs one decimal; step 0.25 needs two.
    t.LabelDecimals = d;
    return t;
}

QString ScaleLabel(double v, int decimals) {
    return FormatInstrumentValue(v, decimals);
}

QFont ScaledFont(const QFont& base, qreal factor, bool bold) {
    QFont f = base;
    // A point-size font is kept at 7 pt or more, a pixel-size font at 9 px or more; 8 pt scaled by
    // 0.85 gives 6.8, which is raised to 7.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(7.0, f.pointSizeF() * factor));
    else if (f.pixelSize() > 0)
        f.setPixelSize(std::max(9, qRound(f.pixelSize() * factor)));
    if (bold) f.setWeight(QFont::DemiBold);
    return f;
}

}  // namespace kvtio
