/*
 * Base widget for the analog instruments, holding the scale, the current value, the caption and
 * the title text. setScale and setRaw/setValue feed valueOf and fractionOf, which subclasses use
 * to place the pointer. The title is the caption plus the formatted value, measured by
 * titleWidth/titleHeight and drawn by paintTitle. growFactor lets the text grow with the widget.
 * Every change of caption, scale or value refreshes the accessible name and description.
 */
#include "ui/instruments/AnalogInstrument.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/instruments/InstrumentPaint.h"

namespace kvtio {

AnalogInstrument::AnalogInstrument(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateAccessibleText();
}

void AnalogInstrument::setScale(int rawMin, int rawMax, double min, double max, int decimals) {
    rawMin_ = rawMin;
    // Equal raw ends would make valueOf divide by zero; setScale(5, 5, …) stores rawMax 6.
    rawMax_ = rawMax == rawMin ? rawMin + 1 : rawMax;
    min_ = min;
    max_ = max;
    // Matches the 0..9 range that FormatInstrumentValue accepts.
    decimals_ = std::clamp(decimals, 0, 9);
    // The widest value text, and so the title width and the size hint, depend on the scale.
    updateGeometry();
    updateAccessibleText();
    update();
}

void AnalogInstrument::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    updateGeometry();
    updateAccessibleText();
    update();
}

double AnalogInstrument::valueOf(int raw) const {
    // With the default scale, raw 2500 gives 0 + 2500 × 10 / 10000 = 2.5.
    return min_ + (double(raw) - rawMin_) * (max_ - min_) / (double(rawMax_) - rawMin_);
}

void AnalogInstrument::setRaw(int raw) {
    setValue(valueOf(raw));
}

void AnalogInstrument::setValue(double value) {
    // The first value always counts as a change, even when it equals the stored 0, so the first
    // reading is drawn and signalled.
    const bool changed = !hasValue_ || value != value_;
    value_ = value;
    hasValue_ = true;
    if (!changed) return;
    updateAccessibleText();
    update();
    emit valueChanged(value_);
}

void AnalogInstrument::clearValue() {
    if (!hasValue_) return;
    hasValue_ = false;
    // Cleared so value() reads 0 while there is nothing to show.
    value_ = 0;
    updateAccessibleText();
    update();
}

QString AnalogInstrument::valueText() const {
    return hasValue_ ? FormatInstrumentValue(value_, decimals_) : QString();
}

QString AnalogInstrument::title() const {
    return hasValue_ ? caption_ + QLatin1Char('\n') + valueText() : caption_;
}

void AnalogInstrument::setDisabledLook(bool on) {
    if (on == disabledLook_) return;
    disabledLook_ = on;
    update();
}

void AnalogInstrument::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

double AnalogInstrument::fractionOf(double v) const {
    // A zero span or a non-finite value puts the pointer at the start. With 0..10, v = 2.5 gives
    // 0.25 and v = 12.5 is clamped to 1.
    if (!(max_ != min_) || !std::isfinite(v)) return 0;
    return std::clamp((v - min_) / (max_ - min_), 0.0, 1.0);
}

double AnalogInstrument::fraction() const {
    return hasValue_ ? fractionOf(value_) : 0.0;
}

qreal AnalogInstrument::growFactor() const {
    const QSize hint = sizeHint();
    if (hint.width() <= 0 || hint.height() <= 0) return 1.0;
    // The smaller of the two ratios keeps the text within both dimensions. At twice the hint f = 2
    // gives 1.6; at four times the hint, 2.8 is clamped to 2.5; a widget smaller than its hint
    // stays at 1.
    const qreal f = std::min(qreal(width()) / hint.width(), qreal(height()) / hint.height());
    // Text grows more slowly than the drawing: a big gauge keeps sober labels.
    return std::clamp(1.0 + (f - 1.0) * 0.6, 1.0, 2.5);
}

QString AnalogInstrument::widestValueText() const {
    // The module sends unsigned 16-bit values: the text may leave the scale.
    QString widest;
    // Tries both raw ends, zero and the 16-bit maximum; on equal length the first one found is
    // kept, because only a strictly longer text replaces it.
    for (int raw : {rawMin_, rawMax_, 0, 65535}) {
        const QString s = FormatInstrumentValue(valueOf(raw), decimals_);
        if (s.size() > widest.size()) widest = s;
    }
    return widest;
}

int AnalogInstrument::titleHeight(qreal grow) const {
    const QFontMetricsF cap(ScaledFont(font(), grow));
    const QFontMetricsF val(ScaledFont(font(), 1.3 * grow, true));
    // The two added pixels are the gap paintTitle leaves between the caption line and the value
    // line.
    return int(std::ceil(cap.height() + val.height() + 2));
}

int AnalogInstrument::titleWidth(qreal grow) const {
    const QFontMetricsF cap(ScaledFont(font(), grow));
    const QFontMetricsF val(ScaledFont(font(), 1.3 * grow, true));
    // Four pixels of slack beyond the wider of the caption and the widest possible value.
    return int(std::ceil(
               std::max(cap.horizontalAdvance(caption_), val.horizontalAdvance(widestValueText())))) +
           4;
}

void AnalogInstrument::paintTitle(QPainter& p, const QRectF& r, qreal grow) const {
    const bool dis = drawnDisabled();
    const QPalette& pal = palette();
    const QFont capFont = ScaledFont(font(), grow);
    const QFont valFont = ScaledFont(font(), 1.3 * grow, true);
    const qreal capH = QFontMetricsF(capFont).height();
    // The disabled look fades the title into the background.
    p.setPen(
        dis ? MixColor(pal.color(QPalette::Disabled, QPalette::WindowText), pal.color(QPalette::Window), 0.35)
            : pal.color(QPalette::Active, QPalette::WindowText));
    p.setFont(capFont);
    p.drawText(QRectF(r.left(), r.top(), r.width(), capH), Qt::AlignHCenter | Qt::AlignVCenter, caption_);
    if (hasValue_) {
        p.setFont(valFont);
        // The value line uses the plain disabled or active text colour, so it stays more legible
        // than the faded caption.
        p.setPen(pal.color(LookGroup(dis), QPalette::WindowText));
        p.drawText(QRectF(r.left(), r.top() + capH + 2, r.width(), r.height() - capH - 2),
                   Qt::AlignHCenter | Qt::AlignTop, valueText());
    }
}

void AnalogInstrument::updateAccessibleText() {
    // Screen readers get the caption as the name and the formatted value, or nothing, as the
    // description.
    setAccessibleName(caption_);
    setAccessibleDescription(valueText());
}

}  // namespace kvtio
