/*
 * Implements a slide switch: a rounded track with a round knob at the left when off and at the
 * right when on, the state text in the free part of the track, and the caption centred below.
 * Input handlers never change on_; a left click or an unmodified Space, Return or Enter only emits
 * pressed(), and only while not busy. The outside sets the shown state with setOn() and marks
 * writes with setBusy(). Setters that change text call updateGeometry() because trackSize() and
 * sizeHint() measure the texts. Hover, focus, enabled-state and palette changes trigger repaints
 * because paintEvent picks its colours from them.
 */
#include "ui/instruments/ToggleSwitch.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/instruments/InstrumentPaint.h"

namespace kvtio {

namespace {
constexpr qreal kRing = 3;  // room for the focus ring around the track
constexpr qreal kGap = 3;   // between track and caption
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QWidget(parent) {
    // Strong focus lets both Tab and a click give the switch focus, which keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    // Without WA_Hover no HoverEnter or HoverLeave events arrive, and the hover colour would never
    // show.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Fixed vertically: the height stays at sizeHint(), which equals the minimum.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateAccessibleText();
}

void ToggleSwitch::setCaption(const QString& caption) {
    // An unchanged caption skips the relayout and repaint.
    if (caption == caption_) return;
    caption_ = caption;
    updateGeometry();
    updateAccessibleText();
    update();
}

void ToggleSwitch::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    updateAccessibleText();
    update();
}

void ToggleSwitch::setOnText(const QString& t) {
    onText_ = t;
    updateGeometry();
    update();
}

void ToggleSwitch::setOffText(const QString& t) {
    offText_ = t;
    updateGeometry();
    update();
}

QSizeF ToggleSwitch::trackSize() const {
    const QFontMetricsF fm(font());
    // At least 16 px, otherwise 1.45 font heights rounded up: a font height of 15 gives
    // ceil(21.75) = 22.
    const qreal h = std::max<qreal>(16, std::ceil(fm.height() * 1.45));
    const qreal textW = std::max(fm.horizontalAdvance(onText_), fm.horizontalAdvance(offText_));
    // Knob on one side, the state text on the other.
    const qreal w = std::max(h * 2.0, h + textW + h * 0.6);
    return {std::ceil(w), h};
}

QRectF ToggleSwitch::trackRect() const {
    const QSizeF t = trackSize();
    const qreal captionH = QFontMetricsF(font()).height();
    const qreal blockH = t.height() + 2 * kRing + kGap + captionH;
    // Ring, track, ring, gap and caption are centred as one block; the top is clamped at 0, so in
    // a short widget the block hangs from the top edge. kRing leaves room for the focus ring above
    // the track.
    const qreal top = std::max<qreal>(0, (height() - blockH) / 2) + kRing;
    return {(width() - t.width()) / 2.0, top, t.width(), t.height()};
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetricsF fm(font());
    const QSizeF t = trackSize();
    // Either the track with ring room on both sides or the caption with 6 px of slack, whichever
    // is wider.
    const qreal w = std::max(t.width() + 2 * kRing, fm.horizontalAdvance(caption_) + 6);
    return {int(std::ceil(w)), int(std::ceil(t.height() + 2 * kRing + kGap + fm.height() + 1))};
}

QSize ToggleSwitch::minimumSizeHint() const {
    // Minimum equals the hint, so a layout never squeezes the switch below its track and caption.
    return sizeHint();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPalette& pal = palette();
    const bool dis = !isEnabled();
    // A disabled switch shows no hover tint.
    const bool hover = !dis && underMouse();
    const QColor window = pal.color(QPalette::Active, QPalette::Window);
    const QColor wtext = pal.color(QPalette::Active, QPalette::WindowText);
    const QColor hl = pal.color(QPalette::Active, QPalette::Highlight);

    const QRectF t = trackRect();
    const qreal rad = t.height() / 2;

    QColor track, trackLine, knob, stateText;
    if (dis) {
        track = MixColor(window, wtext, 0.12);
        trackLine = MixColor(window, wtext, 0.22);
        knob = MixColor(window, wtext, 0.26);
        stateText = pal.color(QPalette::Disabled, QPalette::WindowText);
    } else if (on_) {
        track = hover ? hl.lighter(112) : hl;
        trackLine = hl.darker(125);
        knob = pal.color(QPalette::Active, QPalette::HighlightedText);
        stateText = pal.color(QPalette::Active, QPalette::HighlightedText);
    } else {
        track = MixColor(window, wtext, hover ? 0.26 : 0.20);
        trackLine = MixColor(window, wtext, 0.38);
        knob = pal.color(QPalette::Active, QPalette::Base);
        stateText = wtext;
    }

    if (hasFocus()) {
        p.setPen(QPen(hl, 2));
        p.setBrush(Qt::NoBrush);
        // The ring sits 2.5 px outside the track, inside the kRing margin kept by trackRect and
        // sizeHint.
        p.drawRoundedRect(t.adjusted(-2.5, -2.5, 2.5, 2.5), rad + 2.5, rad + 2.5);
    }

    // A write under way: the track's outline dashed.
    p.setPen(busy_ ? QPen(wtext, 1.2, Qt::DashLine) : QPen(trackLine, 1));
    p.setBrush(track);
    p.drawRoundedRect(t.adjusted(0.5, 0.5, -0.5, -0.5), rad - 0.5, rad - 0.5);

    // The knob is 2.5 px smaller than half the track height, leaving a band of track around it;
    // its centre lies one radius in from the end it sits at.
    const qreal kr = rad - 2.5;
    const QPointF kc(on_ ? t.right() - rad : t.left() + rad, t.center().y());
    // An enabled knob is outlined with its own colour mixed a quarter toward black, so a light
    // knob stays visible on a light track.
    p.setPen(QPen(dis ? trackLine : MixColor(knob, Qt::black, 0.25), 1));
    p.setBrush(knob);
    p.drawEllipse(kc, kr, kr);

    // The state text in the free part of the track.
    const QFont f = font();
    p.setFont(f);
    p.setPen(stateText);
    // The text area avoids the knob: when on it starts half a radius from the left, when off 1.8
    // radii from the left. Both are 2.3 radii narrower than the track, for example 56 − 25.3 =
    // 30.7 px when the radius is 11.
    const QRectF textArea =
        on_ ? QRectF(t.left() + rad * 0.5, t.top(), t.width() - 2 * rad - rad * 0.3, t.height())
            : QRectF(t.left() + 2 * rad - rad * 0.2, t.top(), t.width() - 2 * rad - rad * 0.3, t.height());
    p.drawText(textArea, Qt::AlignCenter, on_ ? onText_ : offText_);

    p.setPen(pal.color(dis ? QPalette::Disabled : QPalette::Active, QPalette::WindowText));
    // Same offset below the track as the block trackRect centres, so the caption lines up with it.
    const qreal captionTop = t.bottom() + kRing + kGap;
    p.drawText(QRectF(0, captionTop, width(), height() - captionTop), Qt::AlignHCenter | Qt::AlignTop,
               caption_);
}

void ToggleSwitch::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    // The busy cursor hints that presses are ignored until the write ends.
    setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
    updateAccessibleText();
    update();
}

void ToggleSwitch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // A press while busy is still accepted and still takes focus, so the switch keeps the
        // focus, but nothing is emitted.
        if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
        if (!busy_) emit pressed();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The keypad flag is masked out so keypad Enter counts; with Shift, Ctrl or any other
            // modifier the key goes on to QWidget.
            if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                // A held key asks once.
                if (!event->isAutoRepeat() && !busy_) emit pressed();
                // Accepted even when busy or repeated, so the key does not travel on to the
                // parent.
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

void ToggleSwitch::changeEvent(QEvent* event) {
    // The track and caption sizes come from the font, so a font change has to reach the layout.
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void ToggleSwitch::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void ToggleSwitch::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

bool ToggleSwitch::event(QEvent* event) {
    // Repaints on entering and leaving so the hover tint in paintEvent follows the mouse.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QWidget::event(event);
}

void ToggleSwitch::updateAccessibleText() {
    setAccessibleName(caption_);
    setAccessibleDescription(on_ ? onText_ : offText_);
}

}  // namespace kvtio
