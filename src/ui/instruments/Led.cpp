/*
 * Draws a round signal lamp with its caption centred below it, sized from the font. The on, off
 * and disabled states each get their own drawing. sizeHint gives the lamp plus glow room, gap and
 * caption line, and paintEvent fits the lamp into whatever space the layout grants. The disabled
 * look is the widget's enabled state itself, so setDisabledLook and setEnabled act on the same
 * thing.
 */
#include "ui/instruments/Led.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "ui/instruments/InstrumentPaint.h"

namespace kvtio {

namespace {
// Also used in sizeHint and paintEvent, so the hint and the drawing agree on the layout.
constexpr qreal kGap = 3;  // between lamp and caption
}

Led::Led(QWidget* parent) : QWidget(parent) {
    // A fixed vertical policy keeps the height at sizeHint, while the width may stretch.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateAccessibleText();
}

void Led::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    updateGeometry();
    updateAccessibleText();
    update();
}

void Led::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    updateAccessibleText();
    update();
}

void Led::setOnColor(const QColor& c) {
    onColor_ = c;
    update();
}

QColor Led::offColor() const {
    const QPalette& pal = palette();
    // Blends window toward text by 35% to get a neutral mid tone, then moves the lamp colour 78%
    // toward it, so the unlit lamp keeps a 22% tint of its colour in both themes.
    return MixColor(onColor_, MixColor(pal.color(QPalette::Window), pal.color(QPalette::WindowText), 0.35),
                    0.78);
}

qreal Led::lampDiameter() const {
    // At least 12 px; a font 16 px high gives 21.6.
    return std::max<qreal>(12, QFontMetricsF(font()).height() * 1.35);
}

QSize Led::sizeHint() const {
    const QFontMetricsF fm(font());
    const qreal d = lampDiameter() + 6;  // room for the glow
    const qreal w = std::max(d, fm.horizontalAdvance(caption_) + 6);
    return {int(std::ceil(w)), int(std::ceil(d + kGap + fm.height() + 2))};
}

QSize Led::minimumSizeHint() const {
    // Equal to sizeHint, so a layout never squeezes the lamp or its caption.
    return sizeHint();
}

void Led::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void Led::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QFontMetricsF fm(font());
    const bool dis = !isEnabled();
    const QColor window = pal.color(QPalette::Active, QPalette::Window);
    const QColor wtext = pal.color(QPalette::Active, QPalette::WindowText);

    const qreal captionH = fm.height();
    // Leaves 6 px of glow room on each axis and space for the gap and caption, never below 6 px.
    const qreal d = std::max<qreal>(6, std::min<qreal>(width() - 6, height() - captionH - kGap - 6));
    // The lamp is capped at 2.5 lamp diameters. With a 200×200 widget, a 16 px caption and a 21.6
    // px lamp, d = min(194, 175) = 175 is capped to 54, so r = 27.
    const qreal r = std::min(d, lampDiameter() * 2.5) / 2;
    const qreal lampBlock = 2 * r + 6;
    // Centres the lamp block, gap and caption as one group vertically, never starting above the
    // top edge.
    const qreal top = std::max<qreal>(0, (height() - lampBlock - kGap - captionH) / 2);
    // The 3 px offset matches the halo's extra radius, so the glow is not clipped at the top.
    const QPointF c(width() / 2.0, top + 3 + r);

    if (dis) {
        // Scroll-bar grey of the palette, flat: nothing suggests a signal.
        p.setPen(QPen(MixColor(window, wtext, 0.3), 1));
        p.setBrush(MixColor(window, wtext, 0.14));
        p.drawEllipse(c, r - 0.5, r - 0.5);
    } else if (on_) {
        // Soft halo, then a lit dome with a highlight.
        QRadialGradient halo(c, r + 3);
        QColor h0 = onColor_;
        h0.setAlphaF(0.45f);
        QColor h1 = onColor_;
        h1.setAlphaF(0.0f);
        // The halo starts at the lamp's rim at 45% alpha and fades to nothing 3 px beyond it.
        halo.setColorAt(r / (r + 3), h0);
        halo.setColorAt(1.0, h1);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, r + 3, r + 3);
        // Offsetting the gradient centre up and left puts the bright highlight in the upper-left
        // of the dome.
        QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.4);
        g.setColorAt(0.0, MixColor(onColor_, Qt::white, 0.75));
        g.setColorAt(0.35, onColor_);
        g.setColorAt(1.0, onColor_.darker(135));
        p.setPen(QPen(onColor_.darker(150), 1));
        p.setBrush(g);
        p.drawEllipse(c, r - 0.5, r - 0.5);
    } else {
        const QColor off = offColor();
        QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.4);
        g.setColorAt(0.0, MixColor(off, Qt::white, 0.25));
        g.setColorAt(1.0, off.darker(120));
        p.setPen(QPen(MixColor(off, wtext, 0.35), 1));
        p.setBrush(g);
        p.drawEllipse(c, r - 0.5, r - 0.5);
    }

    // The caption switches to the palette's disabled text colour along with the grey lamp.
    p.setPen(pal.color(dis ? QPalette::Disabled : QPalette::Active, QPalette::WindowText));
    p.setFont(font());
    p.drawText(QRectF(0, c.y() + r + 3 + kGap, width(), captionH), Qt::AlignHCenter | Qt::AlignTop, caption_);
}

void Led::updateAccessibleText() {
    setAccessibleName(caption_);
    // The on/off state is exposed only through the description, since the name carries the
    // caption.
    setAccessibleDescription(on_ ? QStringLiteral("on") : QStringLiteral("off"));
}

}  // namespace kvtio
