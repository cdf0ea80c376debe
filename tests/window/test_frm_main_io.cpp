// The IO page and the parameter page per model and transducer choice: which
// instruments carry the disabled look, which grid categories and rows show.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QSet>

#include "WindowFixture.h"
#include "i18n/TranslationStore.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/instruments/Led.h"
#include "ui/instruments/Meter120.h"
#include "ui/grid/ParamGrid.h"
#include "ui/instruments/Thermometer.h"
#include "ui/instruments/ToggleSwitch.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Fixture that runs every test with the Chinese captions and builds a fresh main window for one
// model and one choice of transducers.
class IoPageTest : public WindowTest {
protected:
    // The captions of a Chinese start, as the window's design has them.
    void SetUp() override {
        WindowTest::SetUp();
        AppSettings().IniSys.setSystemLocale(2052);
    }
    void TearDown() override {
        // The next test starts in English again.
        TTranslationStore english;
        english.Translate();
        // The base teardown runs only after the English captions are back.
        WindowTest::TearDown();
    }
    // Replaces the whole session context, so no model or flags leak from an earlier case. The
    // sensor string must hold at least four comma-separated fields, one per input; "A" sets that
    // input's electric flag, "V" its voltage flag, and anything else such as "-" clears both. For
    // example, "A,V,V,A" makes inputs 1 and 4 electric and inputs 2 and 3 voltage. An empty string
    // keeps every flag false. A failing FormShow is recorded, but the window is still returned.
    std::unique_ptr<TFrmMain> show(int model, const QString& sensors = QString()) {
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx = TSessionContext{};
        ctx.ProductType = model;
        if (!sensors.isEmpty()) {
            const QStringList s = sensors.split(QLatin1Char(','));
            for (int k = 1; k <= 4; ++k) {
                // Both setters run for every input, so each input ends with at most one of the two
                // flags.
                ctx.setEletric(k, s[k - 1] == QLatin1String("A"));
                ctx.setVoltage(k, s[k - 1] == QLatin1String("V"));
            }
        }
        auto w = std::make_unique<TFrmMain>();
        EXPECT_TRUE(w->FormShow());
        return w;
    }
    // Looks a child up by object name and type. A missing child is recorded as a failure and
    // counts as not disabled, rather than being dereferenced.
    template <typename T>
    static bool looksDisabled(TFrmMain* w, const QString& name) {
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c && c->disabledLook();
    }
    // The names of every element with the disabled look.
    static QStringList disabledElements(TFrmMain* w) {
        QStringList out;
        for (int k = 1; k <= 8; ++k)
            if (looksDisabled<Led>(w, QStringLiteral("AbLED%1").arg(k))) out << QStringLiteral("AbLED%1").arg(k);
        for (int k = 1; k <= 16; ++k)
            if (looksDisabled<ToggleSwitch>(w, QStringLiteral("AbToggleSwitch%1").arg(k)))
                out << QStringLiteral("AbToggleSwitch%1").arg(k);
        for (int k = 1; k <= 8; ++k)
            if (looksDisabled<Meter120>(w, QStringLiteral("Ab120Meter%1").arg(k)))
                out << QStringLiteral("Ab120Meter%1").arg(k);
        for (int k : {3, 4})
            if (looksDisabled<Thermometer>(w, QStringLiteral("AbThermometer%1").arg(k)))
                out << QStringLiteral("AbThermometer%1").arg(k);
        return out;
    }
};

// Builds prefix plus number in the given order; for example, names("AbLED", {5, 6}) gives AbLED5
// and AbLED6.
QStringList names(const char* prefix, std::initializer_list<int> ks) {
    QStringList out;
    for (int k : ks) out << QString::fromLatin1(prefix) + QString::number(k);
    return out;
}

}  // namespace

// Each case names exactly the elements expected to carry the disabled look. The two model 13 cases
// differ only in the meters: with "A,A,-,-" meters 1 to 4, 7 and 8 are disabled, leaving 5 and 6
// active; with "V,V,-,-" meters 3 to 8 are disabled, leaving 1 and 2 active.
TEST_F(IoPageTest, DisabledLooksFollowModelAndTransducers) {
    struct Case {
        int model;
        QString sensors;
        QStringList disabled;
    };
    // LEDs and switches 5 to 8, which several cases expect disabled together.
    const QStringList upperFour = names("AbLED", {5, 6, 7, 8}) + names("AbToggleSwitch", {5, 6, 7, 8});
    const Case cases[] = {
        {11, {}, names("Ab120Meter", {1, 2, 5, 6}) + QStringList{"AbThermometer3", "AbThermometer4"}},
        {13, "A,A,-,-", upperFour + names("Ab120Meter", {1, 2, 3, 4, 7, 8}) + QStringList{"AbThermometer3"}},
        {13, "V,V,-,-", upperFour + names("Ab120Meter", {3, 4, 5, 6, 7, 8}) + QStringList{"AbThermometer3"}},
        {15, {}, names("AbLED", {1, 2, 3, 4, 5, 6, 7, 8}) + names("Ab120Meter", {1, 2, 5, 6}) + QStringList{"AbThermometer3", "AbThermometer4"}},
        {17, "A,V,V,A", upperFour + names("Ab120Meter", {1, 4, 6, 7}) + QStringList{"AbThermometer3"}},
        {18, "V,V,V,V", upperFour + names("Ab120Meter", {5, 6, 7, 8}) + QStringList{"AbThermometer3"}},
        {20, "A,-,-,-", names("Ab120Meter", {1, 2, 3, 4, 6, 7, 8}) + QStringList{"AbThermometer3"}},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the model and the sensor string, for example "13 A,A,-,-"; a
        // case without sensors shows only the number.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.model).arg(c.sensors).toStdString());
        auto w = show(c.model, c.sensors);
        QStringList got = disabledElements(w.get());
        QStringList want = c.disabled;
        // Models with 16 outputs use every switch; those with 8 or 4 never show 9 to 16.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        // What the model lacks is hidden, not shown greyed; no two groups share a title.
        QStringList titles;
        for (QWidget* e : w->findChildren<QWidget*>()) {
            // isHidden checks the element's own hide state, so a greyed but still shown element
            // fails here.
            if (want.contains(e->objectName())) EXPECT_TRUE(e->isHidden()) << e->objectName().toStdString();
            // Only group boxes visible relative to the window and carrying a title are collected;
            // hidden groups may repeat a title.
            if (auto* g = qobject_cast<QGroupBox*>(e); g && g->isVisibleTo(w.get()) && !g->title().isEmpty())
                titles << g->title();
        }
        // A duplicate title makes the set smaller than the list; on failure all titles are
        // printed, joined by "|".
        EXPECT_EQ(titles.size(), QSet<QString>(titles.begin(), titles.end()).size()) << titles.join(QLatin1Char('|')).toStdString();
    }
}

// Meter 7 carries the caption of current input 3 in this setup. The scales follow from the raw
// values: 2500 gives "2.500" and 4000 gives "4.000" on the meters, and the thermometer's 12550
// gives "25.50" with two decimals.
TEST_F(IoPageTest, InstrumentsCarryTheirCaptionsAndScales) {
    auto w = show(17, "V,V,A,A");
    auto* v1 = child<Meter120>(w.get(), "Ab120Meter1");
    auto* a3 = child<Meter120>(w.get(), "Ab120Meter7");
    auto* t = child<Thermometer>(w.get(), "AbThermometer4");
    EXPECT_EQ(v1->caption(), QStringLiteral("电压1（V）"));
    EXPECT_EQ(a3->caption(), QStringLiteral("电流3（mA）"));
    EXPECT_EQ(t->caption(), QStringLiteral("温度(℃)"));
    v1->setRaw(2500);
    a3->setRaw(4000);
    t->setRaw(12550);
    EXPECT_EQ(v1->valueText(), QStringLiteral("2.500"));
    EXPECT_EQ(a3->valueText(), QStringLiteral("4.000"));
    EXPECT_EQ(t->valueText(), QStringLiteral("25.50"));
    // All 16 switches are checked, including those this model shows disabled; each switch's tag
    // equals its number and its caption reads DO-k.
    for (int k = 1; k <= 16; ++k) {
        auto* sw = w->findChild<ToggleSwitch*>(QStringLiteral("AbToggleSwitch%1").arg(k));
        ASSERT_TRUE(sw);
        EXPECT_EQ(sw->tag(), k);
        EXPECT_EQ(sw->caption(), QStringLiteral("DO-%1").arg(k));
    }
}

// Categories are compared by their shown captions, which under the Chinese locale include "校准" and
// "高级"; only visible categories count.
TEST_F(IoPageTest, GridShowsTheModelsCategoriesAndRows) {
    struct Case {
        int model;
        QString sensors;
        QStringList categories;
        QStringList rowsShown;
        QStringList rowsHidden;
    };
    // Rows expected hidden in every case, whatever the model.
    const QStringList never = {"cxMultiEditorRowDO",          "cxMultiEditorRow232Param",
                               "cxMultiEditorRowDateTime",    "cxMultiEditorRowDns2",
                               "cxMultiEditorRowDebug",       "cxMultiEditorRowprotocolChoice",
                               "cxMultiEditorRowSocketAchoice", "cxMultiEditorRowWebLanguage"};
    const Case cases[] = {
        {11, {}, {"MCU", "Socket", "WiFi", "WAN/LAN", "高级"}, {"device-name"}, never},
        {13, "V,V,-,-", {"MCU", "Socket", "WiFi", "WAN/LAN", "校准", "高级"}, {"voltage1-calibration"},
         QStringList{"current1-calibration"} + never},
        {18, "V,V,V,V", {"MCU", "LoRa", "校准"}, {"lora-mode", "lora-address"},
         QStringList{"lora-nid"} + never},
        {19, "A,A,A,A", {"MCU", "LoRa", "校准"}, {"lora-nid", "lora-aid"},
         QStringList{"lora-mode", "lora-address", "lora-fec",
                     "lora-point-address"} + never},
        {20, "V,-,-,-", {"MCU", "WAN/LAN", "校准", "Socket", "注册包", "Web"}, {"rs485-from-9600"}, never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The locale is set again before each window, as in SetUp.
        AppSettings().IniSys.setSystemLocale(2052);
        auto w = show(c.model, c.sensors);
        auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
        QStringList shownCaptions;
        // The grid is iterated by category name, but the comparison uses each visible category's
        // caption.
        for (const QString& cat : grid->categoryNames())
            if (grid->isCategoryVisible(cat)) shownCaptions << grid->categoryCaption(cat);
        QStringList want = c.categories;
        shownCaptions.sort();
        want.sort();
        EXPECT_EQ(shownCaptions, want);
        for (const QString& r : c.rowsShown) EXPECT_TRUE(grid->isRowVisible(r)) << r.toStdString();
        for (const QString& r : c.rowsHidden) EXPECT_FALSE(grid->isRowVisible(r)) << r.toStdString();
    }
}

TEST_F(IoPageTest, ParameterPageCarriesLogicAndReportAsTheModelHas) {
    struct Case {
        int model;
        QString sensors;
        bool logic, report;
    };
    const Case cases[] = {
        {11, {}, true, true},  {13, "V,V,-,-", true, true}, {15, {}, false, true},
        {16, {}, false, true}, {18, "V,V,V,V", true, false}, {19, "A,A,A,A", true, true},
        {20, "V,-,-,-", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto w = show(c.model, c.sensors);
        // Switches to the parameter page before its widgets are checked.
        w->actionTab2Execute();
        QWidget* page = w->findChild<QWidget*>(QStringLiteral("cxTabSheet2"));
        QWidget* condition = w->findChild<QWidget*>(QStringLiteral("cxCheckBoxCondition"));
        QWidget* report = w->findChild<QWidget*>(QStringLiteral("cxScrollBox2"));
        ASSERT_TRUE(page && condition && report);
        // isVisibleTo(page) judges visibility relative to the page, regardless of whether the page
        // itself is on screen.
        EXPECT_EQ(condition->isVisibleTo(page), c.logic);
        EXPECT_EQ(report->isVisibleTo(page), c.report);
    }
}
