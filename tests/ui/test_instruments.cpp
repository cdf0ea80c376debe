// The instruments: value texts and ranges against the engine's scaling, the
// disabled looks, the toggle switch's keyboard and mouse behaviour, and that
// colours follow the palette.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "device/Decode.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/Led.h"
#include "ui/instruments/Meter120.h"
#include "ui/instruments/Thermometer.h"
#include "ui/instruments/ToggleSwitch.h"

using namespace kvtio;

namespace {

// A raw register value and the value text it must produce.
struct ScaleCase {
    int raw;
    const char* text;
};

// ---- value texts and ranges ----

TEST(InstrumentText, VoltageMeterTexts) {
    // The voltage scale maps raw 0..10000 onto 0..10 with three decimals, so 12345 reads "12.345".
    // Raw values past the scale are still shown, up to 65535 as "65.535", and each text must equal
    // ScaleVoltage's.
    Meter120 m;
    m.setVoltageScale();
    EXPECT_EQ(m.rawMinimum(), 0);
    EXPECT_EQ(m.rawMaximum(), 10000);
    EXPECT_DOUBLE_EQ(m.minimum(), 0);
    EXPECT_DOUBLE_EQ(m.maximum(), 10);
    const ScaleCase cases[] = {{0, "0.000"},      {1, "0.001"},      {2500, "2.500"},  {9999, "9.999"},
                               {10000, "10.000"}, {12345, "12.345"}, {65535, "65.535"}};
    for (const auto& c : cases) {
        m.setRaw(c.raw);
        EXPECT_EQ(m.valueText(), QString::fromLatin1(c.text)) << c.raw;
        EXPECT_EQ(m.valueText(), ScaleVoltage(uint16_t(c.raw)).Text) << c.raw;
    }
}

TEST(InstrumentText, CurrentMeterTexts) {
    Meter120 m;
    // The current scale maps raw 0..20000 onto 0..20; 20001 lies past the scale and still reads
    // "20.001".
    m.setCurrentScale();
    EXPECT_EQ(m.rawMaximum(), 20000);
    EXPECT_DOUBLE_EQ(m.maximum(), 20);
    const ScaleCase cases[] = {
        {0, "0.000"}, {4000, "4.000"}, {19999, "19.999"}, {20000, "20.000"}, {20001, "20.001"}};
    for (const auto& c : cases) {
        m.setRaw(c.raw);
        EXPECT_EQ(m.valueText(), QString::fromLatin1(c.text)) << c.raw;
        EXPECT_EQ(m.valueText(), ScaleCurrent(uint16_t(c.raw)).Text) << c.raw;
    }
}

TEST(InstrumentText, ThermometerTexts) {
    // The thermometer maps raw 0..30000 onto -100..200 with two decimals, so the value is raw/100
    // − 100: 12550 gives 25.50, 9999 gives −0.01 and 65535 gives 555.35.
    Thermometer t;
    EXPECT_EQ(t.rawMinimum(), 0);
    EXPECT_EQ(t.rawMaximum(), 30000);
    EXPECT_DOUBLE_EQ(t.minimum(), -100);
    EXPECT_DOUBLE_EQ(t.maximum(), 200);
    const ScaleCase cases[] = {{0, "-100.00"},  {1, "-99.99"},    {9999, "-0.01"},   {10000, "0.00"},
                               {10001, "0.01"}, {12550, "25.50"}, {30000, "200.00"}, {65535, "555.35"}};
    for (const auto& c : cases) {
        t.setRaw(c.raw);
        EXPECT_EQ(t.valueText(), QString::fromLatin1(c.text)) << c.raw;
        EXPECT_EQ(t.valueText(), ScaleTemperature(uint16_t(c.raw)).Text) << c.raw;
    }
}

// Every raw value gives the engine's text: the widget's linear map and the
// engine's scaling never drift apart by a rounding step.
TEST(InstrumentText, EveryRawValueMatchesTheEngine) {
    // A step of 7 samples 9363 raw values from 0 to 65534. ASSERT stops at the first mismatch
    // instead of reporting thousands.
    Meter120 v, a;
    v.setVoltageScale();
    a.setCurrentScale();
    Thermometer t;
    for (int raw = 0; raw <= 65535; raw += 7) {
        ASSERT_NEAR(v.valueOf(raw), ScaleVoltage(uint16_t(raw)).Value, 1e-9) << raw;
        v.setRaw(raw);
        a.setRaw(raw);
        t.setRaw(raw);
        ASSERT_EQ(v.valueText(), ScaleVoltage(uint16_t(raw)).Text) << raw;
        ASSERT_EQ(a.valueText(), ScaleCurrent(uint16_t(raw)).Text) << raw;
        ASSERT_EQ(t.valueText(), ScaleTemperature(uint16_t(raw)).Text) << raw;
    }
}

// Rounding happens before the sign is shown. -0.0004 at three decimals is "0.000", not "-0.000",
// while -0.006 at two rounds away from zero to "-0.01". A value below 1 keeps its leading "0".
TEST(InstrumentText, FormatKeepsOneIntegerDigitAndNoNegativeZero) {
    struct Case {
        double v;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.5, 3, "0.500"},   {123.4, 3, "123.400"}, {-5, 3, "-5.000"},  {-0.0004, 3, "0.000"},
        {-0.004, 2, "0.00"}, {-0.006, 2, "-0.01"},  {25.5, 2, "25.50"}, {7, 0, "7"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatInstrumentValue(c.v, c.decimals), QLatin1String(c.text)) << c.v;
}

// The title is the caption alone until a value is set, then the caption, a newline and the value
// text. setCaption keeps the value, and clearValue removes it.
TEST(InstrumentText, TitleCarriesTheValueAsSecondLine) {
    Meter120 m;
    m.setCaption(QStringLiteral("电压1（V）"));
    EXPECT_EQ(m.title(), QStringLiteral("电压1（V）"));  // nothing read yet
    EXPECT_FALSE(m.hasValue());
    m.setRaw(2500);
    EXPECT_EQ(m.title(), QStringLiteral("电压1（V）\n2.500"));
    m.setCaption(QStringLiteral("Voltage1(V)"));  // a language switch keeps the value
    EXPECT_EQ(m.title(), QStringLiteral("Voltage1(V)\n2.500"));

    Thermometer t;
    t.setCaption(QStringLiteral("温度(℃)"));
    t.setRaw(12550);
    EXPECT_EQ(t.title(), QStringLiteral("温度(℃)\n25.50"));
    t.clearValue();
    EXPECT_EQ(t.title(), QStringLiteral("温度(℃)"));
}

// The pointer sits at (value − min)/(max − min), clamped to 0..1. Raw 5000 is 5 of 10, giving 0.5,
// and 65.535 clamps to 1. Raw 10000 on the thermometer is 0, giving 100/300 = 1/3, and -300 lies
// below -100, giving 0.
TEST(InstrumentText, PointerStopsAtTheEndsOfTheScale) {
    Meter120 m;
    m.setVoltageScale();
    m.setRaw(5000);
    EXPECT_DOUBLE_EQ(m.pointerFraction(), 0.5);
    m.setRaw(65535);
    EXPECT_DOUBLE_EQ(m.pointerFraction(), 1.0);
    EXPECT_EQ(m.valueText(), QStringLiteral("65.535"));  // the text still tells the truth
    Thermometer t;
    t.setRaw(10000);
    EXPECT_NEAR(t.pointerFraction(), 1.0 / 3, 1e-12);
    t.setValue(-300);
    EXPECT_DOUBLE_EQ(t.pointerFraction(), 0.0);
}

// Major ticks fall on round steps: 2 for 0..10, 5 for 0..20, 100 for -100..200, and 0.2 for 0..1,
// the only case with one label decimal. Minor ticks lie strictly inside the range, and an empty
// range gives no major ticks.
TEST(InstrumentText, ScaleTicksOnRoundNumbers) {
    struct Case {
        double min, max;
        std::vector<double> major;
    };
    const Case cases[] = {{0, 10, {0, 2, 4, 6, 8, 10}},
                          {0, 20, {0, 5, 10, 15, 20}},
                          {-100, 200, {-100, 0, 100, 200}},
                          {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}}};
    for (const auto& c : cases) {
        const TScaleTicks t = ComputeScaleTicks(c.min, c.max);
        ASSERT_EQ(t.Major.size(), c.major.size()) << c.min << ".." << c.max;
        for (size_t i = 0; i < c.major.size(); ++i) EXPECT_NEAR(t.Major[i], c.major[i], 1e-9);
        EXPECT_EQ(t.LabelDecimals, c.max == 1 ? 1 : 0);
        EXPECT_FALSE(t.Minor.empty());
        for (double m : t.Minor) {
            EXPECT_GT(m, c.min);
            EXPECT_LT(m, c.max);
        }
    }
    EXPECT_TRUE(ComputeScaleTicks(5, 5).Major.empty());
}

// ---- sizes: text is never cut ----

TEST(InstrumentSize, HintsLeaveRoomForCaptionsAndValues) {
    // The minimum width must hold the whole caption in the widget's font, and the minimum height
    // must exceed two text lines, for caption and value.
    const QString longCaption = QStringLiteral("电流4（mA） a rather long caption");
    Meter120 m;
    m.setCurrentScale();
    m.setCaption(longCaption);
    Thermometer t;
    t.setCaption(longCaption);
    for (AnalogInstrument* w : {static_cast<AnalogInstrument*>(&m), static_cast<AnalogInstrument*>(&t)}) {
        const QFontMetrics fm(w->font());
        EXPECT_GE(w->minimumSizeHint().width(), fm.horizontalAdvance(longCaption))
            << w->metaObject()->className();
        EXPECT_LE(w->minimumSizeHint().width(), w->sizeHint().width());
        EXPECT_LE(w->minimumSizeHint().height(), w->sizeHint().height());
        // Two title lines below the drawing.
        EXPECT_GT(w->minimumSizeHint().height(), 2 * fm.height());
    }
    Led l;
    l.setCaption(longCaption);
    ToggleSwitch s;
    s.setCaption(longCaption);
    EXPECT_GE(l.sizeHint().width(), QFontMetrics(l.font()).horizontalAdvance(longCaption));
    EXPECT_GE(s.sizeHint().width(), QFontMetrics(s.font()).horizontalAdvance(longCaption));
    // The state texts fit in the track whatever they say.
    ToggleSwitch wide;
    const QSize before = wide.sizeHint();
    wide.setOffText(QStringLiteral("ausgeschaltet"));
    EXPECT_GT(wide.sizeHint().width(), before.width());
}

// ---- disabled looks and palettes ----

QImage renderOf(QWidget& w, qreal dpr = 1.0) {
    w.resize(w.sizeHint());
    QImage img((QSizeF(w.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

// Sets the same four roles in all three colour groups, so a render does not depend on whether the
// widget counts as active, inactive or disabled.
QPalette paletteWith(QColor window, QColor base, QColor text) {
    QPalette p;
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::WindowText, text);
    }
    return p;
}

TEST(InstrumentLook, DisabledLooks) {
    Led led;
    ToggleSwitch sw;
    led.setDisabledLook(true);
    sw.setDisabledLook(true);
    EXPECT_TRUE(led.disabledLook());
    EXPECT_FALSE(led.isEnabled());
    EXPECT_TRUE(sw.disabledLook());
    EXPECT_FALSE(sw.isEnabled());  // a switch the model lacks cannot be pressed
    sw.setDisabledLook(false);
    EXPECT_TRUE(sw.isEnabled());

    // The meter's and thermometer's look is a flag of its own: the value
    // still arrives and is shown, greyed.
    Meter120 m;
    Thermometer t;
    for (AnalogInstrument* w : {static_cast<AnalogInstrument*>(&m), static_cast<AnalogInstrument*>(&t)}) {
        w->setCaption(QStringLiteral("X"));
        w->setRaw(5000);
        const QImage normal = renderOf(*w);
        w->setDisabledLook(true);
        EXPECT_TRUE(w->disabledLook());
        EXPECT_TRUE(w->isEnabled());
        w->setRaw(6000);
        // Raw 6000 reads "6.000" on a meter left on its default scale, and 6000/100 − 100 = −40.00
        // on the thermometer. The value still updates under the disabled look.
        EXPECT_EQ(w->valueText(), w->metaObject()->className() == QLatin1String("kvtio::Meter120")
                                      ? QStringLiteral("6.000")
                                      : QStringLiteral("-40.00"));
        w->setRaw(5000);
        // The disabled look changes the pixels, and turning it off again restores them exactly.
        EXPECT_NE(renderOf(*w), normal) << w->metaObject()->className();
        w->setDisabledLook(false);
        EXPECT_EQ(renderOf(*w), normal) << w->metaObject()->className();
    }
}

// The faces take the palette's base colour: light and dark themes alike.
TEST(InstrumentLook, FacesFollowThePalette) {
    const QPalette light = paletteWith(QColor(0xef, 0xef, 0xef), Qt::white, Qt::black);
    const QPalette dark =
        paletteWith(QColor(0x2b, 0x2d, 0x31), QColor(0x1e, 0x1f, 0x22), QColor(0xe6, 0xe6, 0xe6));
    Meter120 m;
    Thermometer t;
    for (AnalogInstrument* w : {static_cast<AnalogInstrument*>(&m), static_cast<AnalogInstrument*>(&t)}) {
        for (const QPalette& pal : {light, dark}) {
            w->setPalette(pal);
            const QImage img = renderOf(*w);
            // Just inside the face's top-left corner: only the face is there.
            EXPECT_EQ(img.pixelColor(7, 7).rgb(), pal.color(QPalette::Base).rgb())
                << w->metaObject()->className();
        }
    }
}

// At pixel ratio 2 the drawing is made at twice the resolution, not scaled
// up: edges have in-between shades on the finer grid.
TEST(InstrumentLook, DrawnAtTheDevicePixelRatio) {
    // Raw 3300 is rendered at ratio 1 and at ratio 2. A nearest-neighbour enlargement of the first
    // must differ from the second.
    Meter120 m;
    m.setRaw(3300);
    const QImage one = renderOf(m, 1.0);
    const QImage two = renderOf(m, 2.0);
    ASSERT_EQ(two.width(), 2 * one.width());
    QImage up = one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    up.setDevicePixelRatio(2.0);
    EXPECT_NE(two.convertToFormat(QImage::Format_ARGB32), up.convertToFormat(QImage::Format_ARGB32));
}

// ---- the toggle switch ----

class ToggleSwitchTest : public ::testing::Test {
protected:
    // The switches sit in a shown, exposed, active window with focus on a_, because the key and
    // Tab tests need a focused widget in an active window.
    void SetUp() override {
        auto* lay = new QVBoxLayout(&window_);
        for (ToggleSwitch* s : {&a_, &b_}) lay->addWidget(s);
        a_.setTag(3);
        a_.setCaption(QStringLiteral("DO-3"));
        b_.setCaption(QStringLiteral("DO-4"));
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        QApplication::setActiveWindow(&window_);
        a_.setFocus();
    }
    QWidget window_;
    // Declared after window_, so the switches are destroyed first and leave the window's child
    // list before the window deletes its children.
    ToggleSwitch a_{&window_};
    ToggleSwitch b_{&window_};
};

// A left click emits pressed once and leaves isOn unchanged. setOn changes the state without a
// signal, a right click does nothing, and the tag set in SetUp stays 3.
TEST_F(ToggleSwitchTest, ClickRequestsButDoesNotFlip) {
    QSignalSpy spy(&a_, &ToggleSwitch::pressed);
    QTest::mouseClick(&a_, Qt::LeftButton, {}, a_.rect().center());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(a_.isOn());    // the module's echo sets it, not the click
    a_.setOn(true);             // the echo arrives
    EXPECT_EQ(spy.count(), 1);  // a state set from outside is no press
    EXPECT_TRUE(a_.isOn());
    QTest::mouseClick(&a_, Qt::RightButton, {}, a_.rect().center());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(a_.tag(), 3);
}

// Space, Return and keypad Enter each emit pressed, giving 3.
TEST_F(ToggleSwitchTest, KeyboardRequests) {
    ASSERT_EQ(a_.focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    QSignalSpy spy(&a_, &ToggleSwitch::pressed);
    QTest::keyClick(&a_, Qt::Key_Space);
    QTest::keyClick(&a_, Qt::Key_Return);
    QTest::keyClick(&a_, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(spy.count(), 3);
    // Held down: one request, not one per repeat.
    QTest::keyPress(&a_, Qt::Key_Space);
    // The final true marks this press as an auto-repeat, which must not add a request.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(&a_, &repeat);
    QTest::keyRelease(&a_, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 4);
    // Other keys and modified ones ask nothing.
    QTest::keyClick(&a_, Qt::Key_A);
    QTest::keyClick(&a_, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(a_.isOn());
}

// Giving b_ the disabled look while it has focus removes that focus, and Tab from a_ then passes
// b_ by.
TEST_F(ToggleSwitchTest, TabReachesTheNextSwitchAndSkipsDisabledOnes) {
    ASSERT_TRUE(a_.hasFocus());
    QTest::keyClick(&a_, Qt::Key_Tab);
    EXPECT_TRUE(b_.hasFocus());
    b_.setDisabledLook(true);
    EXPECT_FALSE(b_.hasFocus());
    a_.setFocus();
    QTest::keyClick(&a_, Qt::Key_Tab);
    EXPECT_FALSE(b_.hasFocus());
}

// Under the disabled look neither a click nor Space emits pressed.
TEST_F(ToggleSwitchTest, DisabledSwitchIgnoresPresses) {
    QSignalSpy spy(&a_, &ToggleSwitch::pressed);
    a_.setDisabledLook(true);
    QTest::mouseClick(&a_, Qt::LeftButton, {}, a_.rect().center());
    QTest::keyClick(&a_, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 0);
    // A reply may still set its state (it only ever shows the module).
    a_.setOn(true);
    EXPECT_TRUE(a_.isOn());
}

// Turning the Led on changes its render, and turning it off restores the pixels exactly. The
// disabled look changes the render again, and the caption becomes the accessible name.
TEST(LedTest, OnOffAndCaption) {
    Led l;
    l.setCaption(QStringLiteral("DI-1"));
    const QImage off = renderOf(l);
    l.setOn(true);
    EXPECT_TRUE(l.isOn());
    const QImage on = renderOf(l);
    EXPECT_NE(on, off);
    l.setOn(false);
    EXPECT_EQ(renderOf(l), off);
    l.setDisabledLook(true);
    EXPECT_NE(renderOf(l), off);
    EXPECT_EQ(l.accessibleName(), QStringLiteral("DI-1"));
}

}  // namespace
