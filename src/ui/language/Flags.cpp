#include "ui/language/Flags.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace kvtio {

namespace {

constexpr int kNeutral = 0;
const QList<int> kFlagIds = {1028, 1031, 1033, 1036, 1049, 2052, 2070, 3082};

// Drawing happens in device pixels: the flag fills (0, 0, w, h) of an image
// exactly as large as the pixels it will cover. Band edges are rounded to
// whole pixels so that stripes stay sharp; emblems are antialiased shapes.
struct Canvas {
    QPainter& p;
    int w;
    int h;

    int x(double f) const { return int(std::lround(w * f)); }
    int y(double f) const { return int(std::lround(h * f)); }

    // Horizontal bands of the given relative heights, top to bottom.
    void hbands(std::initializer_list<std::pair<double, QColor>> bands) const {
        double total = 0;
        for (const auto& b : bands) total += b.first;
        double at = 0;
        for (const auto& [part, colour] : bands) {
            const int top = y(at / total);
            at += part;
            const int bottom = y(at / total);
            p.fillRect(QRect(0, top, w, bottom - top), colour);
        }
    }
    void vbands(std::initializer_list<std::pair<double, QColor>> bands) const {
        double total = 0;
        for (const auto& b : bands) total += b.first;
        double at = 0;
        for (const auto& [part, colour] : bands) {
            const int left = x(at / total);
            at += part;
            const int right = x(at / total);
            p.fillRect(QRect(left, 0, right - left, h), colour);
        }
    }
};

// A five-pointed star; the first point at angle (radians, 0 = to the right,
// clockwise on screen since y grows downwards).
QPolygonF star(QPointF centre, double outer, double angle) {
    const double inner = outer * 0.381966;  // a regular pentagram
    QPolygonF poly;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? inner : outer;
        const double a = angle + i * M_PI / 5;
        poly << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
    return poly;
}

// A shield: straight top and sides, round bottom.
QPainterPath shield(const QRectF& r) {
    QPainterPath path;
    const double round = r.width() / 2;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - round);
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * round, r.width(), 2 * round), 0, -180);
    path.closeSubpath();
    return path;
}

void drawGermany(const Canvas& c) {
    c.hbands({{1, QColor(0x00, 0x00, 0x00)}, {1, QColor(0xDD, 0x00, 0x00)}, {1, QColor(0xFF, 0xCE, 0x00)}});
}

void drawRussia(const Canvas& c) {
    c.hbands({{1, QColor(0xFF, 0xFF, 0xFF)}, {1, QColor(0x00, 0x39, 0xA6)}, {1, QColor(0xD5, 0x2B, 0x1E)}});
}

void drawFrance(const Canvas& c) {
    c.vbands({{1, QColor(0x00, 0x23, 0x95)}, {1, QColor(0xFF, 0xFF, 0xFF)}, {1, QColor(0xED, 0x29, 0x39)}});
}

void drawUnitedStates(const Canvas& c) {
    const QColor red(0xB2, 0x22, 0x34), white(0xFF, 0xFF, 0xFF), blue(0x3C, 0x3B, 0x6E);
    // Thirteen stripes need two pixels each; smaller flags keep the pattern
    // with fewer, wider stripes instead of a blur.
    const int stripes = c.h >= 26 ? 13 : (c.h >= 14 ? 7 : 5);
    for (int i = 0; i < stripes; ++i) {
        const int top = c.y(double(i) / stripes);
        const int bottom = c.y(double(i + 1) / stripes);
        c.p.fillRect(QRect(0, top, c.w, bottom - top), (i % 2) ? white : red);
    }
    const int cantonH = c.y(double((stripes + 1) / 2) / stripes);
    const int cantonW = c.x(0.45);
    c.p.fillRect(QRect(0, 0, cantonW, cantonH), blue);
    // Fifty stars in nine rows of six and five.
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(white);
    const double r = std::max(0.45, cantonH * 0.06);
    for (int row = 0; row < 9; ++row) {
        const double yy = cantonH * (row + 1) / 10.0;
        const int count = (row % 2) ? 5 : 6;
        for (int k = 0; k < count; ++k) {
            const double xx = cantonW * ((row % 2) ? (2 * k + 2) : (2 * k + 1)) / 12.0;
            c.p.drawPolygon(star(QPointF(xx, yy), r, -M_PI / 2));
        }
    }
}

void drawChina(const Canvas& c) {
    c.p.fillRect(QRect(0, 0, c.w, c.h), QColor(0xEE, 0x1C, 0x25));
    // On a grid of 30 x 20: the large star at (5, 5) with radius 3, the four
    // small ones with radius 1, each pointing one tip at the large star.
    const double u = c.w / 30.0, v = c.h / 20.0, unit = std::min(u, v);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(0xFF, 0xFF, 0x00));
    const QPointF big(5 * u, 5 * v);
    c.p.drawPolygon(star(big, 3 * unit, -M_PI / 2));
    const QPointF small[] = {{10, 2}, {12, 4}, {12, 7}, {10, 9}};
    for (const QPointF& s : small) {
        const QPointF centre(s.x() * u, s.y() * v);
        const double angle = std::atan2(big.y() - centre.y(), big.x() - centre.x());
        c.p.drawPolygon(star(centre, unit, angle));
    }
}

void drawTaiwan(const Canvas& c) {
    c.p.fillRect(QRect(0, 0, c.w, c.h), QColor(0xFE, 0x00, 0x00));
    const int cw = c.x(0.5), ch = c.y(0.5);
    const QColor blue(0x00, 0x00, 0x95), white(0xFF, 0xFF, 0xFF);
    c.p.fillRect(QRect(0, 0, cw, ch), blue);
    // The white sun: twelve rays, a blue ring, a white disc.
    const QPointF centre(cw / 2.0, ch / 2.0);
    const double r1 = ch * 0.375;
    QPolygonF rays;
    for (int i = 0; i < 24; ++i) {
        const double r = (i % 2) ? r1 * 0.56 : r1;
        const double a = -M_PI / 2 + i * M_PI / 12;
        rays << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    }
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(white);
    c.p.drawPolygon(rays);
    c.p.setBrush(blue);
    c.p.drawEllipse(centre, r1 * 0.6, r1 * 0.6);
    c.p.setBrush(white);
    c.p.drawEllipse(centre, r1 * 0.52, r1 * 0.52);
}

void drawPortugal(const Canvas& c) {
    c.vbands({{2, QColor(0x04, 0x6A, 0x38)}, {3, QColor(0xDA, 0x29, 0x1C)}});
    const QPointF centre(c.x(0.4), c.h / 2.0);
    const double r = c.h * 0.25;
    const QColor yellow(0xFF, 0xE9, 0x00);
    // The armillary sphere: a ring with its band, the shield over it.
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(QPen(yellow, std::max(1.0, c.h * 0.06)));
    c.p.drawEllipse(centre, r, r);
    c.p.drawLine(QPointF(centre.x() - r, centre.y()), QPointF(centre.x() + r, centre.y()));
    const QRectF s(centre.x() - r * 0.55, centre.y() - r * 0.6, r * 1.1, r * 1.3);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(0xDA, 0x29, 0x1C));
    c.p.drawPath(shield(s));
    const double border = std::max(0.6, r * 0.16);
    c.p.setBrush(Qt::white);
    c.p.drawPath(shield(s.adjusted(border, border, -border, -border)));
    if (c.h >= 30) {  // the five blue shields, where there is room for them
        c.p.setBrush(QColor(0x00, 0x33, 0x99));
        const double d = s.width() * 0.16;
        const QPointF mid(s.center().x(), s.top() + s.height() * 0.45);
        const QPointF at[] = {{0, -1.4}, {-1.4, 0}, {0, 0}, {1.4, 0}, {0, 1.4}};
        for (const QPointF& a : at)
            c.p.drawEllipse(QPointF(mid.x() + a.x() * d, mid.y() + a.y() * d), d * 0.6, d * 0.6);
    }
}

void drawSpain(const Canvas& c) {
    const QColor red(0xAA, 0x15, 0x1B), yellow(0xF1, 0xBF, 0x00);
    c.hbands({{1, red}, {2, yellow}, {1, red}});
    // The coat of arms, reduced to a quartered shield under a crown.
    const double hh = c.h * 0.34;
    const QRectF s(c.w * 0.30 - hh * 0.4, c.h * 0.5 - hh * 0.38, hh * 0.8, hh * 0.9);
    c.p.setPen(Qt::NoPen);
    c.p.save();
    c.p.setClipPath(shield(s));
    const QPointF mid = s.center();
    c.p.fillRect(QRectF(s.left(), s.top(), mid.x() - s.left(), mid.y() - s.top()), red);
    c.p.fillRect(QRectF(mid.x(), s.top(), s.right() - mid.x(), mid.y() - s.top()), QColor(0xF4, 0xF0, 0xE8));
    c.p.fillRect(QRectF(s.left(), mid.y(), mid.x() - s.left(), s.bottom() - mid.y()),
                 QColor(0xF4, 0xF0, 0xE8));
    c.p.fillRect(QRectF(mid.x(), mid.y(), s.right() - mid.x(), s.bottom() - mid.y()), red);
    c.p.restore();
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(QPen(QColor(0x8A, 0x6A, 0x00), std::max(0.6, c.h * 0.02)));
    c.p.drawPath(shield(s));
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(0xB5, 0x8A, 0x00));
    const double crownH = hh * 0.22;
    c.p.drawRoundedRect(QRectF(s.left(), s.top() - crownH * 1.25, s.width(), crownH), crownH * 0.3,
                        crownH * 0.3);
}

void drawNeutral(const Canvas& c) {
    c.p.fillRect(QRect(0, 0, c.w, c.h), QColor(0xC9, 0xCE, 0xD6));
    const QPointF centre(c.w / 2.0, c.h / 2.0);
    const double r = c.h * 0.36;
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(QPen(QColor(0x55, 0x5F, 0x6D), std::max(1.0, c.h / 14.0)));
    c.p.drawEllipse(centre, r, r);
    c.p.drawEllipse(centre, r * 0.42, r);
    c.p.drawLine(QPointF(centre.x() - r, centre.y()), QPointF(centre.x() + r, centre.y()));
}

void drawFlag(const Canvas& c, int localeId) {
    switch (localeId) {
        case 1028:
            drawTaiwan(c);
            break;
        case 1031:
            drawGermany(c);
            break;
        case 1033:
            drawUnitedStates(c);
            break;
        case 1036:
            drawFrance(c);
            break;
        case 1049:
            drawRussia(c);
            break;
        case 2052:
            drawChina(c);
            break;
        case 2070:
            drawPortugal(c);
            break;
        case 3082:
            drawSpain(c);
            break;
        default:
            drawNeutral(c);
            break;
    }
    // A faint edge so that white fields stand out from a white menu and a
    // bright flag does not bleed into a dark one.
    const int edge = c.w >= 48 ? 2 : 1;
    c.p.setBrush(Qt::NoBrush);
    c.p.setPen(Qt::NoPen);
    c.p.setRenderHint(QPainter::Antialiasing, false);
    const QColor line(0, 0, 0, 70);
    c.p.fillRect(QRect(0, 0, c.w, edge), line);
    c.p.fillRect(QRect(0, c.h - edge, c.w, edge), line);
    c.p.fillRect(QRect(0, edge, edge, c.h - 2 * edge), line);
    c.p.fillRect(QRect(c.w - edge, edge, edge, c.h - 2 * edge), line);
}

// The flag alone, w x h device pixels.
QImage renderFlag(int w, int h, int localeId) {
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawFlag(Canvas{p, img.width(), img.height()}, localeId);
    return img;
}

QImage greyed(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int yy = 0; yy < img.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
        for (int xx = 0; xx < img.width(); ++xx) {
            const QRgb px = line[xx];
            const int g = qGray(px);
            const int light = 128 + g / 2;  // faded, as disabled icons are
            line[xx] = qRgba(light, light, light, qAlpha(px) / 2);
        }
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A square icon: the 3:2 flag across its whole width, centred vertically.
class FlagIconEngine : public QIconEngine {
public:
    explicit FlagIconEngine(int localeId) : localeId_(localeId) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state, dpr));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // QIcon asks for the size in device pixels (the logical size times the
    // scale); the pixmap is drawn at exactly that size and carries the scale
    // as its pixel ratio.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        if (size.isEmpty()) return QPixmap();
        if (!(scale > 0)) scale = 1.0;
        const QSize px = size;
        const int side = std::min(px.width(), px.height());
        const int fh = std::max(1, int(std::lround(side * 2.0 / 3.0)));
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QImage flag = renderFlag(side, fh, localeId_);
        if (mode == QIcon::Disabled) flag = greyed(flag);
        {
            QPainter p(&img);
            p.drawImage(QPoint((px.width() - side) / 2, (px.height() - fh) / 2), flag);
        }
        QPixmap pm = QPixmap::fromImage(img);
        pm.setDevicePixelRatio(scale);
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new FlagIconEngine(localeId_); }
    QString key() const override { return QStringLiteral("kvtio-flag"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {}; }
    bool isNull() override { return false; }

private:
    int localeId_;
};

}  // namespace

QList<int> FlagLocaleIds() {
    return kFlagIds;
}

bool HasFlag(int localeId) {
    return kFlagIds.contains(localeId);
}

bool LocaleIdFromFlagName(const QString& flagName, int* localeId) {
    if (flagName.size() < 2 || flagName.front() != QLatin1Char('_')) return false;
    for (qsizetype i = 1; i < flagName.size(); ++i)
        if (!flagName.at(i).isDigit() || flagName.at(i).unicode() > '9') return false;
    bool ok = false;
    const int id = flagName.mid(1).toInt(&ok);
    if (!ok) return false;
    if (localeId) *localeId = id;
    return true;
}

void PaintFlag(QPainter& painter, const QRect& rect, int localeId) {
    if (rect.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage img =
        renderFlag(int(std::lround(rect.width() * dpr)), int(std::lround(rect.height() * dpr)), localeId);
    img.setDevicePixelRatio(dpr);
    painter.drawImage(rect, img);
}

QIcon FlagIcon(int localeId) {
    return QIcon(new FlagIconEngine(HasFlag(localeId) ? localeId : kNeutral));
}

QIcon FlagIcon(const QString& flagName) {
    int id = kNeutral;
    return FlagIcon(LocaleIdFromFlagName(flagName, &id) ? id : kNeutral);
}

QIcon NeutralFlagIcon() {
    return QIcon(new FlagIconEngine(kNeutral));
}

}  // namespace kvtio
