// The flag images: every listed locale renders at 1x and 2x, each flag is its
// own, unknown names get the neutral flag, stripes sit on whole pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include "ui/language/Flags.h"

using namespace kvtio;

namespace {

// Converts to Format_ARGB32 so that pixel reads, alpha checks and byte comparisons all see one
// layout, however the pixmap was stored. The side is in logical pixels, so the image is side*dpr
// device pixels wide.
QImage iconImage(const QIcon& icon, int side, qreal dpr, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(side, side), dpr, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The flag's rows inside the square icon: those with any opaque pixel.
std::pair<int, int> opaqueRows(const QImage& img) {
    // Both stay -1 when no pixel is fully opaque, which is why callers check that top is at least
    // 0. Pixels with alpha below 255, such as soft edges, do not count, so half-covered rows fall
    // outside the range.
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) == 255) {
                if (first < 0) first = y;
                last = y;
                // One opaque pixel marks the row, so the rest of it is skipped.
                break;
            }
    return {first, last};
}

}  // namespace

TEST(Flags, EveryListedLocaleAndTheNeutralFlagRenderAtOneAndTwoTimes) {
    const QList<int> ids = FlagLocaleIds();
    // The list is compared exactly and in order, so a newly listed locale must be added here in
    // ascending position.
    EXPECT_EQ(ids, (QList<int>{1028, 1031, 1033, 1036, 1049, 2052, 2070, 3082}));
    for (const qreal dpr : {1.0, 2.0}) {
        for (const int side : {16, 24, 32}) {
            QSet<QByteArray> seen;
            // Id 0 is appended to take in the neutral flag. The set is rebuilt for each size and
            // ratio, so uniqueness is only checked among images of the same size.
            for (const int id : ids + QList<int>{0}) {
                const QPixmap pm = FlagIcon(id).pixmap(QSize(side, side), dpr);
                ASSERT_FALSE(pm.isNull()) << id;
                EXPECT_EQ(pm.devicePixelRatio(), dpr) << id;
                // The size is in device pixels: side 24 at ratio 2.0 must give a 48x48 image.
                EXPECT_EQ(pm.size(), QSize(side, side) * dpr) << id << " at " << dpr;
                const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
                // A 3:2 flag across the whole width, centred.
                const auto [top, bottom] = opaqueRows(img);
                const int flagH = bottom - top + 1;
                EXPECT_NEAR(flagH, img.width() * 2.0 / 3.0, 1.0) << id;
                // The margins above and below match within a pixel. With 48 rows and the flag on
                // rows 8 to 39, the bottom margin is 48-1-39 = 8, the same as top.
                EXPECT_NEAR(top, img.height() - 1 - bottom, 1) << id;
                // The raw pixel bytes stand for the whole image, so two ids with equal bytes
                // render the same flag.
                const QByteArray bytes(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
                EXPECT_FALSE(seen.contains(bytes)) << "flag " << id << " looks like another one at " << side;
                seen.insert(bytes);
            }
        }
    }
}

TEST(Flags, ImageNamesAndFallback) {
    struct Case {
        const char* name;
        bool ok;
        int id;
    };
    // Only an underscore followed by ASCII digits parses. A bare number, a lone underscore, a
    // stray letter, a minus sign, an empty name and non-ASCII digits are all refused. "_1041"
    // parses even though that locale has no flag, because parsing does not check for a flag.
    const Case cases[] = {{"_2052", true, 2052}, {"_1033", true, 1033}, {"_1041", true, 1041},
                          {"2052", false, 0},    {"_", false, 0},       {"_20x2", false, 0},
                          {"_-1", false, 0},     {"", false, 0},        {"_٢٠٥٢", false, 0}};
    for (const Case& c : cases) {
        // The id is only checked when parsing succeeds, so nothing is required of what a failed
        // parse leaves in it.
        int id = 0;
        EXPECT_EQ(LocaleIdFromFlagName(QString::fromUtf8(c.name), &id), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
    const QImage neutral = iconImage(NeutralFlagIcon(), 16, 1.0);
    const QImage china = iconImage(FlagIcon(2052), 16, 1.0);
    // The name overload and the numeric overload must render the same image.
    EXPECT_EQ(iconImage(FlagIcon(QStringLiteral("_2052")), 16, 1.0), china);
    EXPECT_NE(china, neutral);
    // Locales without a flag of their own, and names that are no flag name.
    for (const QString& name : {QStringLiteral("_1041"), QStringLiteral("_0"), QStringLiteral("bogus")})
        EXPECT_EQ(iconImage(FlagIcon(name), 16, 1.0), neutral) << name.toStdString();
    EXPECT_FALSE(HasFlag(1041));
    EXPECT_TRUE(HasFlag(2070));
}

// Banded flags at sizes that do not divide evenly: each band row (or column)
// holds one colour from edge to edge, never a blend of two bands.
TEST(Flags, BandsStaySharpAtAnyPixelRatio) {
    struct Band {
        int id;
        bool horizontal;
        QList<QRgb> colours;
    };
    // Each colour list is in band order, top to bottom for horizontal flags and left to right for
    // vertical ones.
    const Band bands[] = {
        {1031, true, {qRgb(0, 0, 0), qRgb(0xDD, 0, 0), qRgb(0xFF, 0xCE, 0)}},
        {1049, true, {qRgb(0xFF, 0xFF, 0xFF), qRgb(0, 0x39, 0xA6), qRgb(0xD5, 0x2B, 0x1E)}},
        {1036, false, {qRgb(0, 0x23, 0x95), qRgb(0xFF, 0xFF, 0xFF), qRgb(0xED, 0x29, 0x39)}},
    };
    for (const Band& b : bands) {
        for (const qreal dpr : {1.0, 1.5, 2.0, 3.0}) {
            for (const int side : {16, 20, 22, 32}) {
                const QImage img = iconImage(FlagIcon(b.id), side, dpr);
                const auto [top, bottom] = opaqueRows(img);
                ASSERT_GE(top, 0);
                const int edge = img.width() >= 48 ? 2 : 1;  // the outline
                QList<QRgb> seen;
                // Lines run across the bands: the inner rows of the flag when bands are
                // horizontal, the inner columns when they are vertical.
                const int lines = b.horizontal ? (bottom - top + 1 - 2 * edge) : (img.width() - 2 * edge);
                for (int i = 0; i < lines; ++i) {
                    QSet<QRgb> inLine;
                    const int across = b.horizontal ? img.width() - 2 * edge : bottom - top + 1 - 2 * edge;
                    for (int j = 0; j < across; ++j) {
                        const QRgb px = b.horizontal ? img.pixel(edge + j, top + edge + i)
                                                     : img.pixel(edge + i, top + edge + j);
                        inLine.insert(px);
                    }
                    // One colour per line means no row or column mixes two bands by anti-aliasing.
                    ASSERT_EQ(inLine.size(), 1) << b.id << " line " << i << " at " << side << "@" << dpr;
                    const QRgb colour = *inLine.begin();
                    ASSERT_TRUE(b.colours.contains(colour))
                        << b.id << " blended line " << i << " at " << side << "@" << dpr;
                    // Runs of the same colour collapse, so seen ends up holding the bands in
                    // order. A split such as A, B, A would leave four entries and fail the check
                    // below.
                    if (seen.isEmpty() || seen.last() != colour) seen.append(colour);
                }
                EXPECT_EQ(seen, b.colours) << b.id << " at " << side << "@" << dpr;
            }
        }
    }
}

TEST(Flags, DisabledFlagIsGreyAndFaded) {
    const QImage img = iconImage(FlagIcon(2052), 24, 2.0, QIcon::Disabled);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            // Fully transparent pixels lie outside the flag, so they are skipped.
            if (qAlpha(px) == 0) continue;
            ++opaque;
            EXPECT_LT(qAlpha(px), 255);
            // Equal red, green and blue means grey. Together with the alpha check above, every
            // drawn pixel must be both grey and partly transparent.
            ASSERT_EQ(qRed(px), qGreen(px));
            ASSERT_EQ(qGreen(px), qBlue(px));
        }
    // Without at least one drawn pixel the loop would pass without checking anything.
    EXPECT_GT(opaque, 0);
}

TEST(Flags, PaintFlagFillsTheRectangleOnAHighDensityImage) {
    // The image is 120x80 device pixels at ratio 2, so the painter works in a 60x40 logical space.
    QImage target(QSize(60, 40) * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2.0);
    target.fill(Qt::transparent);
    {
        QPainter p(&target);
        PaintFlag(p, QRect(0, 0, 60, 40), 3082);
    }
    const QImage img = target.convertToFormat(QImage::Format_ARGB32);
    // Both points are one pixel in from opposite corners in device pixels. The logical 60x40
    // rectangle therefore has to cover the whole doubled image.
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 255);
    EXPECT_EQ(qAlpha(img.pixel(118, 78)), 255);
    // Spain: red at the top, yellow in the middle on the fly side.
    EXPECT_EQ(img.pixel(100, 10), qRgb(0xAA, 0x15, 0x1B));
    EXPECT_EQ(img.pixel(100, 40), qRgb(0xF1, 0xBF, 0x00));
}
