#include "ui/instruments/Meter120.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "ui/instruments/InstrumentPaint.h"

namespace kvtio {

namespace {

constexpr qreal kStartDeg = 150;  // the scale's minimum, lower left
constexpr qreal kSpanDeg = 120;   // clockwise to lower right
constexpr qreal kPad = 6;         // inside the face
constexpr qreal kLabelGap = 2;    // between the ticks and their labels
constexpr qreal kMargin = 2;      // around the face
constexpr qreal kTitleGap = 4;    // between the face and the title

qreal angleFor(double fraction) {
    return kStartDeg - kSpanDeg * fraction;
}

QPointF polar(const QPointF& c, qreal r, qreal deg) {
    const qreal a = qDegreesToRadians(deg);
    return {c.x() + r * std::cos(a), c.y() - r * std::sin(a)};
}

qreal majorLen(qreal r) {
    return std::max<qreal>(5, r * 0.12);
}

qreal pivotRadius(qreal r) {
    return std::max<qreal>(3, r * 0.07);
}

}  // namespace

Meter120::Meter120(QWidget* parent) : AnalogInstrument(parent) {
    setVoltageScale();
}

void Meter120::setVoltageScale() {
    setScale(0, 10000, 0, 10, 3);
}

void Meter120::setCurrentScale() {
    setScale(0, 20000, 0, 20, 3);
}

// From the rim inwards: the value band, the ticks, the labels. The dial's box
// is the arc's width and reaches from the rim's top to below the pivot.
QSizeF Meter120::faceSizeFor(qreal r) {
    return {2 * (r * std::cos(qDegreesToRadians(30.0)) + 1) + 2 * kPad, r + pivotRadius(r) + 2 + 2 * kPad};
}

QSize Meter120::sizeForRadius(qreal r) const {
    const QSizeF face = faceSizeFor(r);
    const qreal w = std::max<qreal>(face.width(), titleWidth());
    const qreal h = face.height() + kTitleGap + titleHeight();
    return {int(std::ceil(w + 2 * kMargin)), int(std::ceil(h + 2 * kMargin))};
}

QSize Meter120::sizeHint() const {
    return sizeForRadius(std::max<qreal>(64, fontMetrics().height() * 5.0));
}

QSize Meter120::minimumSizeHint() const {
    return sizeForRadius(std::max<qreal>(36, fontMetrics().height() * 3.0));
}

void Meter120::paintEvent(QPaintEvent*) {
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
    const QColor needleLine = dis ? MixColor(base, text, 0.5) : text;
    const QColor needleFill = dis ? MixColor(base, text, 0.18) : base;
    const QColor trackCol = MixColor(base, text, 0.10);
    const QColor valueCol =
        dis ? MixColor(base, text, 0.28) : pal.color(QPalette::Active, QPalette::Highlight);

    const qreal th = titleHeight(grow);
    const QRectF all = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QRectF face(all.left(), all.top(), all.width(), std::max<qreal>(10, all.height() - th - kTitleGap));

    // The face: a plain rounded panel in the base colour, hairline border.
    p.setPen(QPen(MixColor(base, text, dis ? 0.18 : 0.28), 1));
    p.setBrush(base);
    p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    // Largest dial that fits: the face size is linear in the radius.
    const QSizeF s1 = faceSizeFor(100), s2 = faceSizeFor(200);
    const qreal aw = (s2.width() - s1.width()) / 100, bw = s1.width() - 100 * aw;
    const qreal ah = (s2.height() - s1.height()) / 100, bh = s1.height() - 100 * ah;
    const qreal r = std::max<qreal>(8, std::min((face.width() - bw) / aw, (face.height() - bh) / ah));
    const QSizeF need = faceSizeFor(r);
    const qreal pr = pivotRadius(r);
    const QPointF c(face.center().x(), face.top() + (face.height() - need.height()) / 2 + kPad + r);

    // Value band along the rim: the scale's track, filled up to the value.
    const qreal band = std::max<qreal>(3, r * 0.07);
    const qreal rb = r - band / 2;
    const QRectF br(c.x() - rb, c.y() - rb, 2 * rb, 2 * rb);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(trackCol, band, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(br, int(kStartDeg * 16), int(-kSpanDeg * 16));
    if (hasValue() && fraction() > 0) {
        p.setPen(QPen(valueCol, band, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(br, int(kStartDeg * 16), int(std::round(-kSpanDeg * fraction() * 16)));
    }

    // Ticks inside the band, on a thin scale line.
    const qreal rt = r - band - 1;
    const qreal ml = majorLen(r);
    const qreal lineW = std::max<qreal>(1.0, r / 80);
    // A small dial keeps readable labels and shows fewer of them.
    const qreal fh = QFontMetricsF(font()).height();
    const TScaleTicks ticks = ComputeScaleTicks(minimum(), maximum(), r < fh * 4.5 ? 2 : 5);
    p.setPen(QPen(scaleCol, lineW, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(QRectF(c.x() - rt, c.y() - rt, 2 * rt, 2 * rt), int(kStartDeg * 16), int(-kSpanDeg * 16));
    p.setPen(QPen(scaleCol, lineW * 1.5, Qt::SolidLine, Qt::FlatCap));
    for (double v : ticks.Major) {
        const qreal deg = angleFor(fractionOf(v));
        p.drawLine(polar(c, rt, deg), polar(c, rt - ml, deg));
    }
    p.setPen(QPen(scaleCol, lineW * 0.9, Qt::SolidLine, Qt::FlatCap));
    for (double v : ticks.Minor) {
        const qreal deg = angleFor(fractionOf(v));
        p.drawLine(polar(c, rt, deg), polar(c, rt - ml * 0.55, deg));
    }

    // Labels inside the ticks, each pushed in by half its own extent.
    const QFont lf = ScaledFont(font(), 0.85 * grow);
    const QFontMetricsF fm(lf);
    // Drawn after the needle, each on the face's colour: a needle resting on
    // a label (0 at rest) passes under it instead of striking it through.
    QList<QPair<QRectF, QString>> labels;
    for (double v : ticks.Major) {
        const QString s = ScaleLabel(v, ticks.LabelDecimals);
        const qreal deg = angleFor(fractionOf(v));
        const qreal a = qDegreesToRadians(deg);
        const qreal lw = fm.horizontalAdvance(s);
        const qreal rl =
            rt - ml - kLabelGap - std::abs(std::sin(a)) * fm.height() / 2 - std::abs(std::cos(a)) * lw / 2;
        const QPointF at = polar(c, rl, deg);
        labels.append({QRectF(at.x() - lw / 2 - 1, at.y() - fm.height() / 2, lw + 2, fm.height()), s});
    }

    // Pointer: a slim tapered needle from behind the pivot to the arc.
    const qreal deg = angleFor(fraction());
    const qreal a = qDegreesToRadians(deg);
    const QPointF dir(std::cos(a), -std::sin(a));
    const QPointF nrm(-dir.y(), dir.x());
    const qreal halfBase = std::max<qreal>(2.2, r * 0.045);
    QPainterPath needle;
    needle.moveTo(c + dir * (r - band - 2));
    needle.lineTo(c + nrm * halfBase);
    needle.lineTo(c - dir * (r * 0.14) + nrm * (halfBase * 0.6));
    needle.lineTo(c - dir * (r * 0.14) - nrm * (halfBase * 0.6));
    needle.lineTo(c - nrm * halfBase);
    needle.closeSubpath();
    p.setPen(QPen(needleLine, std::max<qreal>(1.0, r / 90), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(needleFill);
    p.drawPath(needle);
    p.setPen(Qt::NoPen);
    p.setBrush(needleLine);
    p.drawEllipse(c, pr, pr);
    p.setBrush(needleFill);
    p.drawEllipse(c, pr * 0.4, pr * 0.4);

    p.setFont(lf);
    for (const auto& [box, s] : labels) {
        p.setPen(Qt::NoPen);
        p.setBrush(base);
        p.drawRoundedRect(box.adjusted(-1, 0, 1, 0), 2, 2);
        p.setPen(labelCol);
        p.drawText(box, Qt::AlignCenter, s);
    }

    paintTitle(p, QRectF(all.left(), face.bottom() + kTitleGap, all.width(), th), grow);
}

}  // namespace kvtio
