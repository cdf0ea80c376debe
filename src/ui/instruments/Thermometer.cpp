/*
 * Draws a vertical thermometer: a rounded face, one glass outline for tube and bulb, a filled
 * column whose top follows the current value, a tick scale with labels to the right, and the title
 * in a strip below. Size hints and painting share partsFor, which derives tube, bulb, tick and gap
 * sizes from the label font's height, and bodyWidth, which adds the widest major-tick label to
 * them. The hints use the unscaled label font, while paintEvent scales it by growFactor(), so the
 * drawing grows with the widget. Values become heights through fraction() and fractionOf() and the
 * local yOf mapping.
 */
#include "ui/instruments/Thermometer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/instruments/InstrumentPaint.h"

namespace kvtio {

namespace {

constexpr qreal kPad = 8;
constexpr qreal kMargin = 2;
constexpr qreal kTitleGap = 4;

struct Parts {
    qreal tube;   // tube width
    qreal bulb;   // bulb radius
    qreal major;  // major tick length
    qreal gap;
};

// Every size follows the font height, with floors for tiny fonts: at height 16 the tube is 12, the
// bulb radius 12.6, a major tick 7.2 and the gap 4; at height 8 the floors give tube 8, bulb 8.4,
// tick 5 and gap 3.
Parts partsFor(const QFontMetricsF& fm) {
    const qreal tube = std::max<qreal>(8, fm.height() * 0.75);
    return {tube, tube * 1.05, std::max<qreal>(5, fm.height() * 0.45),
            std::max<qreal>(3, fm.height() * 0.25)};
}

}  // namespace

Thermometer::Thermometer(QWidget* parent) : AnalogInstrument(parent) {
    setTemperatureScale();
}

void Thermometer::setTemperatureScale() {
    setScale(0, 30000, -100, 200, 2);
}

// Width of the horizontal group that paintEvent centres: bulb diameter, gap, major tick, gap,
// widest major label, plus 2 px so the last glyph is not clipped.
qreal Thermometer::bodyWidth(qreal grow) const {
    const QFontMetricsF fm(ScaledFont(font(), 0.85 * grow));
    const TScaleTicks ticks = ComputeScaleTicks(minimum(), maximum());
    qreal lw = 0;
    for (double v : ticks.Major) lw = std::max(lw, fm.horizontalAdvance(ScaleLabel(v, ticks.LabelDecimals)));
    const Parts k = partsFor(fm);
    return 2 * k.bulb + k.gap + k.major + k.gap + lw + 2;
}

QSize Thermometer::sizeForSpacing(qreal perInterval) const {
    const QFontMetricsF fm(ScaledFont(font(), 0.85));
    const TScaleTicks ticks = ComputeScaleTicks(minimum(), maximum());
    const Parts k = partsFor(fm);
    // Room per major interval in font heights; for example 7 major ticks, font height 13 and
    // perInterval 1.9 give 6 × 13 × 1.9 = 148.2 px.
    const qreal scaleLen = std::max<size_t>(1, ticks.Major.size() - 1) * fm.height() * perInterval;
    // Same vertical stack as paintEvent: half a label above the top tick, the scale, a gap, the
    // bulb diameter and padding at both ends.
    const qreal bodyH = fm.height() / 2 + scaleLen + k.gap + 2 * k.bulb + 2 * kPad;
    const qreal w = std::max<qreal>(bodyWidth(1.0) + 2 * kPad, titleWidth());
    const qreal h = bodyH + kTitleGap + titleHeight();
    // Margins on both sides are added before rounding up, so the integer size never cuts off the
    // drawing.
    return {int(std::ceil(w + 2 * kMargin)), int(std::ceil(h + 2 * kMargin))};
}

QSize Thermometer::sizeHint() const {
    return sizeForSpacing(1.9);
}

QSize Thermometer::minimumSizeHint() const {
    // Below the preferred 1.9 font heights per interval the labels crowd, and paintEvent drops the
    // ones that would overlap.
    return sizeForSpacing(1.15);
}

void Thermometer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const qreal grow = growFactor();
    const bool dis = drawnDisabled();
    const QPalette& pal = palette();
    const QColor base = pal.color(QPalette::Active, QPalette::Base);
    const QColor text = pal.color(QPalette::Active, QPalette::Text);
    const QColor scaleCol = dis ? MixColor(base, text, 0.35) : text;
    const QColor labelCol = dis ? MixColor(base, text, 0.4) : text;
    const QColor glassLine = MixColor(base, text, dis ? 0.3 : 0.45);
    const QColor glassFill = MixColor(base, text, 0.07);
    // Mercury red reads as "temperature" on light and dark faces alike.
    const QColor barCol = dis ? MixColor(base, text, 0.3) : QColor(0xd6, 0x3a, 0x2f);

    const qreal th = titleHeight(grow);
    const QRectF all = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The face gets whatever height the title and its gap leave, but never less than 10 px.
    const QRectF face(all.left(), all.top(), all.width(), std::max<qreal>(10, all.height() - th - kTitleGap));
    p.setPen(QPen(MixColor(base, text, dis ? 0.18 : 0.28), 1));
    p.setBrush(base);
    // The half-pixel inset puts the 1 px outline on pixel centres so it stays sharp.
    p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    const QFont lf = ScaledFont(font(), 0.85 * grow);
    const QFontMetricsF fm(lf);
    const Parts k = partsFor(fm);
    const TScaleTicks ticks = ComputeScaleTicks(minimum(), maximum());

    // Horizontal: bulb, gap, ticks, gap, labels, centred as one group.
    const qreal groupW = bodyWidth(grow);
    // The group is centred but never closer than kPad to the left edge; in a face narrower than
    // the group it sits at kPad and the labels are clipped at the face's right edge.
    const qreal left = face.left() + std::max<qreal>(kPad, (face.width() - groupW) / 2);
    const qreal tubeCx = left + k.bulb;
    // Vertical: the top label's half height, the scale, the bulb.
    const qreal yTop = face.top() + kPad + fm.height() / 2;
    const qreal bulbCy = face.bottom() - kPad - k.bulb;
    const qreal yBottom = bulbCy - k.bulb - k.gap;
    // At least 4 px, so yOf still spreads ticks apart in a widget squeezed below its minimum.
    const qreal scaleLen = std::max<qreal>(4, yBottom - yTop);
    // Fraction 0 maps to yBottom and 1 to yTop; with yBottom 200 and scaleLen 150, a fraction of
    // 0.5 lands at 125.
    auto yOf = [&](double frac) { return yBottom - scaleLen * frac; };

    // Glass: tube and bulb as one outline.
    const qreal tw = k.tube;
    QPainterPath glass;
    // The tube starts half a tube width above the top tick, so its round end clears the scale, and
    // reaches down to the bulb centre; simplified() merges it with the circle into one outline
    // with no seam.
    glass.addRoundedRect(QRectF(tubeCx - tw / 2, yTop - tw / 2, tw, bulbCy - (yTop - tw / 2)), tw / 2,
                         tw / 2);
    glass.addEllipse(QPointF(tubeCx, bulbCy), k.bulb, k.bulb);
    glass = glass.simplified();
    p.setPen(QPen(glassLine, 1.2));
    p.setBrush(glassFill);
    p.drawPath(glass);

    // Column and bulb filling, inset inside the glass.
    const qreal inset = std::max<qreal>(2, tw * 0.22);
    const qreal cw = tw - 2 * inset;
    p.setPen(Qt::NoPen);
    p.setBrush(barCol);
    p.drawEllipse(QPointF(tubeCx, bulbCy), k.bulb - inset, k.bulb - inset);
    // With no value the column stops at the scale's bottom, so only the bulb and the stub above it
    // are filled.
    const qreal yVal = hasValue() ? yOf(fraction()) : yBottom;
    // The column runs down to the bulb centre so it merges with the filled bulb.
    p.drawRoundedRect(QRectF(tubeCx - cw / 2, yVal, cw, bulbCy - yVal), cw / 2, cw / 2);

    // Scale to the right of the tube.
    const qreal tickX = tubeCx + tw / 2 + k.gap;
    p.setPen(QPen(scaleCol, 1.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(tickX, yTop), QPointF(tickX, yBottom));
    for (double v : ticks.Major) {
        const qreal y = yOf(fractionOf(v));
        p.drawLine(QPointF(tickX, y), QPointF(tickX + k.major, y));
    }
    p.setPen(QPen(scaleCol, 0.9, Qt::SolidLine, Qt::FlatCap));
    // Minor ticks only where there is room for them.
    const qreal minorSpacing =
        ticks.Minor.size() > 1 ? scaleLen / (ticks.Major.size() + ticks.Minor.size() - 1) : 0.0;
    if (minorSpacing >= 3)
        for (double v : ticks.Minor) {
            const qreal y = yOf(fractionOf(v));
            p.drawLine(QPointF(tickX, y), QPointF(tickX + k.major * 0.55, y));
        }
    p.setFont(lf);
    p.setPen(labelCol);
    const qreal labelX = tickX + k.major + k.gap;
    // 1e9 marks that no label has been drawn yet, so the first label always passes the overlap
    // test.
    qreal lastY = 1e9;
    for (double v : ticks.Major) {
        const qreal y = yOf(fractionOf(v));
        // Skip a label that would overlap the one below it (a squeezed scale).
        if (lastY - y < fm.height() * 0.95 && lastY < 1e8) continue;
        p.drawText(QRectF(labelX, y - fm.height() / 2, face.right() - labelX, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, ScaleLabel(v, ticks.LabelDecimals));
        lastY = y;
    }

    paintTitle(p, QRectF(all.left(), face.bottom() + kTitleGap, all.width(), th), grow);
}

}  // namespace kvtio
