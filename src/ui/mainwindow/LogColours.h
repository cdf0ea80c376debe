#pragma once
// Colours that stay legible on the palette in force: the log's line colours
// (blue Tx, green Rx, red warnings) are taken as they are where they stand out
// enough from the background, and lightened or darkened just until they do.

#include <QColor>

namespace kvtio {

// The relative luminance of a colour (sRGB, 0 black to 1 white) and the
// contrast ratio of two colours (1 to 21), as accessibility guidelines define
// them. Text wants at least 4.5:1.
double RelativeLuminance(const QColor& c);
double ContrastRatio(const QColor& a, const QColor& b);

inline constexpr double MinTextContrast = 4.5;

// wanted, or the nearest colour towards white (on a dark background) or black
// (on a light one) that reaches minRatio against background.
QColor LegibleOn(const QColor& wanted, const QColor& background, double minRatio = MinTextContrast);

}  // namespace kvtio
