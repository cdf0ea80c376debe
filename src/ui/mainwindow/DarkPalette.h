#pragma once
// The dark palette the program uses where the desktop offers none
// (KVTIO_PALETTE=dark), and the screenshots and galleries take; and the style
// that goes with either palette.

#include <QPalette>
#include <QProxyStyle>

namespace kvtio {

QPalette DarkPalette();

// Fusion, with what it draws in fixed or window-derived colours taken from
// the palette in force instead, so that it stands out on a dark window as on
// a light one: the frame of a check box (unticked too) and the tool icons
// that are plain glyphs (the "Close port" cross).
class TPaletteStyle : public QProxyStyle {
public:
    TPaletteStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // The colour a check box's frame is drawn in on this palette.
    static QColor indicatorFrame(const QPalette& palette);
};

// KVTIO_PALETTE: the style above with the dark palette (dark) or its own
// standard one (light).
void ApplyPaletteStyle(bool dark);

}  // namespace kvtio
