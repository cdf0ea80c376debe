#pragma once
// Small drawing and text helpers shared by the instruments (lamp, toggle
// switch, 120-degree meter, thermometer). Everything is drawn as vectors with
// antialiasing, so the instruments stay sharp at any size and pixel ratio;
// colours come from the widget's palette so light and dark themes both work.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <vector>

namespace kvtio {

// A value with a fixed number of decimals and at least one integer digit
// ("##0.000" with 3): 2.5 -> "2.500", -0.0004 -> "0.000" (never "-0.000").
QString FormatInstrumentValue(double value, int decimals);

// a blended towards b by t (0 = a, 1 = b), alpha included.
QColor MixColor(const QColor& a, const QColor& b, qreal t);

// The colour group an element is drawn with: the disabled group for the
// disabled look (or a disabled widget), the active one otherwise.
inline QPalette::ColorGroup LookGroup(bool disabled) {
    return disabled ? QPalette::Disabled : QPalette::Active;
}

// Ticks of a linear scale: major ticks on "nice" numbers (1, 2, 2.5 or 5 times
// a power of ten), about `wanted` intervals over the span, with minor ticks
// between them.
struct TScaleTicks {
    std::vector<double> Major;
    std::vector<double> Minor;
    int LabelDecimals = 0;  // enough decimals to tell the major labels apart
};
TScaleTicks ComputeScaleTicks(double min, double max, int wanted = 5);
QString ScaleLabel(double v, int decimals);

// The widget font scaled by a factor, never below a readable size.
QFont ScaledFont(const QFont& base, qreal factor, bool bold = false);

}  // namespace kvtio
