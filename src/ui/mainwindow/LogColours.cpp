#include "ui/mainwindow/LogColours.h"

#include <algorithm>
#include <cmath>

namespace kvtio {

namespace {

double channel(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

double RelativeLuminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor LegibleOn(const QColor& wanted, const QColor& background, double minRatio) {
    if (ContrastRatio(wanted, background) >= minRatio) return wanted;
    // Towards whichever end stands out more from the background; the
    // smallest step that is enough keeps as much of the hue as possible.
    const QColor end = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background)
                           ? QColor(Qt::white)
                           : QColor(Qt::black);
    double lo = 0, hi = 1;
    for (int i = 0; i < 16; ++i) {
        const double t = (lo + hi) / 2;
        if (ContrastRatio(mix(wanted, end, t), background) >= minRatio) hi = t;
        else lo = t;
    }
    const QColor out = mix(wanted, end, hi);
    // 8-bit rounding may take a hair off: one more step where it did.
    return ContrastRatio(out, background) >= minRatio ? out : mix(wanted, end, std::min(1.0, hi + 0.02));
}

}  // namespace kvtio
