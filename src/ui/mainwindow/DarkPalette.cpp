/*
 * Builds a fixed dark palette and a Fusion-based proxy style that takes two things from the
 * palette in force: the frame of a check box, drawn again over Fusion's own frame, and the colour
 * of the close-button glyph. The glyph's icon engine reads QApplication::palette() each time it
 * paints, so a later palette change is followed without recreating the icon. ApplyPaletteStyle
 * installs the style before the palette, because the light case asks the newly installed style for
 * its standard palette.
 */
#include "ui/mainwindow/DarkPalette.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "ui/instruments/InstrumentPaint.h"
#include "ui/mainwindow/LogColours.h"

namespace kvtio {

QPalette DarkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    const QColor button(0x35, 0x37, 0x3c), highlight(0x3d, 0x7e, 0xd8), disabled(0x80, 0x80, 0x80);
    // setColor without a group sets every colour group, so the roles below apply to active,
    // inactive and disabled alike until the loop overrides the disabled text roles.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, base.darker(120));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight.lighter(120));
    // Only WindowText, Text and ButtonText get a separate disabled colour; this loop must stay
    // after the all-group setColor calls, or those calls would overwrite it.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    return p;
}

namespace {

// Non-text parts of the interface want 3:1 against what surrounds them.
constexpr double kUiContrast = 3.0;

// A glyph icon drawn in the button text colour of the palette in force when
// it is painted: the shape of the style's icon, the colour of the theme.
class TPaletteGlyphEngine : public QIconEngine {
public:
    explicit TPaletteGlyphEngine(QIcon shape) : shape_(std::move(shape)) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        p->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // The shape is always taken in Normal mode so the style's own disabled tint never reaches it;
    // the mode only picks the palette group. The disabled colour is used as it is, while every
    // other mode goes through LegibleOn against the window colour at kUiContrast.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm = shape_.pixmap(size, scale, QIcon::Normal, state);
        // A null pixmap from the style is returned untouched rather than painted on.
        if (pm.isNull()) return pm;
        const QPalette pal = QApplication::palette();
        QColor c = pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        if (mode != QIcon::Disabled) c = LegibleOn(c, pal.color(QPalette::Window), kUiContrast);
        QPainter q(&pm);
        // SourceIn keeps the glyph's alpha and replaces every colour with c, so only the outline
        // of the style's icon survives.
        q.setCompositionMode(QPainter::CompositionMode_SourceIn);
        q.fillRect(pm.rect(), c);
        return pm;
    }
    QIconEngine* clone() const override { return new TPaletteGlyphEngine(shape_); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return shape_.availableSizes(mode, state);
    }

private:
    QIcon shape_;
};

}  // namespace

// QProxyStyle takes ownership of the Fusion style it is given.
TPaletteStyle::TPaletteStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor TPaletteStyle::indicatorFrame(const QPalette& palette) {
    // Between the window and the text, pushed on until it stands out.
    const QColor window = palette.color(QPalette::Window);
    // A 0.45 mix from the window colour toward the text colour, then passed to LegibleOn against
    // the window at the 3:1 target.
    return LegibleOn(MixColor(window, palette.color(QPalette::Text), 0.45), window, kUiContrast);
}

void TPaletteStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Fusion's drawing always comes first; only the check box indicator is overdrawn, and a null
    // option skips it.
    if (element != PE_IndicatorCheckBox || !option) return;
    // Fusion draws the frame a shade darker than the window: on a dark window
    // an unticked box all but disappears. Draw it again from the palette.
    painter->save();
    // With antialiasing off and the rectangle inset by half a pixel, the 1-pixel pen lands on
    // pixel centres inside option->rect, giving a sharp frame rather than a blurred two-pixel one.
    painter->setRenderHint(QPainter::Antialiasing, false);
    QColor frame = indicatorFrame(option->palette);
    // A disabled box mixes the frame with the window colour at 0.4, so it stays paler than an
    // enabled one.
    if (!(option->state & State_Enabled)) frame = MixColor(frame, option->palette.color(QPalette::Window), 0.4);
    painter->setPen(QPen(frame, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

QIcon TPaletteStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    const QIcon base = QProxyStyle::standardIcon(icon, option, widget);
    // Only the close-button icon is wrapped; QIcon takes ownership of the engine. Every other
    // icon, and a null one, passes through unchanged.
    if (icon == SP_DialogCloseButton && !base.isNull()) return QIcon(new TPaletteGlyphEngine(base));
    return base;
}

void ApplyPaletteStyle(bool dark) {
    // QApplication takes ownership of the style. It must be set first: the light branch reads
    // style()->standardPalette() of this new style.
    QApplication::setStyle(new TPaletteStyle);
    QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
}

}  // namespace kvtio
