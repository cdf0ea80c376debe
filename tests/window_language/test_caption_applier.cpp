// Captions set by name onto widget trees: every kind of control, names that
// nothing carries, and the round trip Chinese, English, Chinese against a
// fresh Chinese start.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>

#include "ProgramStart.h"
#include "device/ModelProfile.h"
#include "i18n/ResStrings.h"
#include "ui/grid/RowControls.h"
#include "ui/instruments/ToggleSwitch.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

QString chinese(const char* res) {
    return QString::fromUtf8(FindResString(QString::fromLatin1(res))->Chinese);
}
QString english(const char* res) {
    return QString::fromUtf8(FindResString(QString::fromLatin1(res))->English);
}

// What each (control, editor) should show in Chinese for a model: the
// Chinese text of the last resource string the table assigns to it.
QList<TCaption> expectedChinese(int productType) {
    // Entries keep the order in which the table first names each (control, editor) pair, but a
    // later assignment overwrites the text. For example, if the table gives cxButtonX editor -1
    // first resA and then resB, the list holds one entry at resA's position with resB's Chinese
    // text.
    QList<TCaption> out;
    for (const TCaptionAssignment& a : ModelCaptionAssignments(productType)) {
        const TCaption c{QString::fromLatin1(a.Control), a.Editor, chinese(a.ResName)};
        bool replaced = false;
        for (TCaption& o : out)
            if (o.Control == c.Control && o.Editor == c.Editor) {
                o.Text = c.Text;
                replaced = true;
            }
        if (!replaced) out.append(c);
    }
    return out;
}

// Compares the two maps both ways. A key whose values differ gives "key: a | b", a key missing
// from b gives "key: a | <missing>", and a key only in b gives "key: <missing> | b". An empty list
// means the maps are equal, and entries come in QMap's sorted key order.
QStringList differences(const QMap<QString, QString>& a, const QMap<QString, QString>& b) {
    QStringList out;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (!b.contains(it.key()) || b.value(it.key()) != it.value())
            out << it.key() + QStringLiteral(": ") + it.value() + QStringLiteral(" | ") +
                       b.value(it.key(), QStringLiteral("<missing>"));
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key())) out << it.key() + QStringLiteral(": <missing> | ") + it.value();
    return out;
}

// Each run of the fixture gets its own temporary directory, so the first start and the fresh start
// of one test share the same Cfg.ini and Language.ini paths. The fresh start therefore reads the
// files the first start left there.
class CaptionRoundTrip : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Asserting here stops the test before it uses paths inside a directory that could not be
        // created.
        ASSERT_TRUE(dir.isValid());
        cfg = dir.filePath(QStringLiteral("Cfg.ini"));
        lang = dir.filePath(QStringLiteral("Language.ini"));
    }
    QTemporaryDir dir;
    QString cfg, lang;
};

}  // namespace

// The whole table finds a place in a tree that carries every name; the real
// grid of the window holds every row and category the table names.
TEST(CaptionApplier, CoverageOfAFullTreeAndAPartialOne) {
    // These are the two models whose names tableControlNames walks, so the tree carries every
    // control either one names. 2052 is the system locale passed to the start.
    for (int pt : {11, 17}) {
        QTemporaryDir dir;
        ProgramStart p(dir.filePath(QStringLiteral("Cfg.ini")), dir.filePath(QStringLiteral("Language.ini")),
                       pt, 2052);
        const TCaptionCoverage cov = CaptionCoverage(p.tree.get(), pt);
        // Every caption of the model counts toward Total, whether it finds a control or not.
        EXPECT_EQ(cov.Total, ModelCaptions(pt).size());
        // Two rows that no model ever shows are not in the window's grid at
        // all; their captions have no place.
        EXPECT_EQ(cov.Missing, (QStringList{QStringLiteral("cxMultiEditorRowprotocolChoice[0]"),
                                            QStringLiteral("cxMultiEditorRowDebug[0]")}))
            << "model " << pt;
        // Found plus the two missing rows adds up to Total, so every other caption of the table
        // lands on some control.
        EXPECT_EQ(cov.Found, cov.Total - 2);
    }
    // A window that carries only the grid: the rest is skipped silently.
    ParamGrid grid;
    PopulateParamGrid(grid);
    const QList<TCaption> table = ModelCaptions(11);
    int gridNames = 0;
    for (const TCaption& c : table)
        gridNames += c.Editor >= 0 ? grid.hasRow(RowKeyOfControl(c.Control)) : grid.categoryNames().contains(c.Control);
    const TCaptionCoverage cov = CaptionCoverage(&grid, 11);
    EXPECT_EQ(cov.Found, gridNames);
    EXPECT_EQ(cov.Missing.size(), table.size() - gridNames);
    // A button caption has no place in a tree that is only the grid, so it must be listed as
    // missing rather than cause an error.
    EXPECT_TRUE(cov.Missing.contains(QStringLiteral("cxButtonRestore")));
    // ApplyCaptions returns how many captions it placed, and a null root places none.
    EXPECT_EQ(ApplyCaptions(&grid, table), gridNames);
    EXPECT_EQ(ApplyCaptions(nullptr, table), 0);
    EXPECT_EQ(CaptionCoverage(nullptr, 11).Found, 0);
}

// Each kind of control receives the caption where a user reads it.
TEST(CaptionApplier, EveryKindOfControl) {
    // Builds one window carrying one control of each kind that the applier handles, each under the
    // name its caption uses.
    QMainWindow win;
    win.setObjectName(QStringLiteral("FrmFwUp"));
    auto* central = new QWidget(&win);
    win.setCentralWidget(central);
    auto* tabs = new QTabWidget(central);
    // The page has no parent yet; addTab reparents it into the tab widget so findChild can reach
    // it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet1"));
    tabs->addTab(page, QStringLiteral("old"));
    auto* menu = new QMenu(QStringLiteral("old"), &win);
    menu->setObjectName(QStringLiteral("MenuFile"));
    auto* bar = win.addToolBar(QStringLiteral("old"));
    bar->setObjectName(QStringLiteral("dxBarSeparatorSetUartParam"));
    auto* action = new QAction(QStringLiteral("old"), &win);
    action->setObjectName(QStringLiteral("ActionSearch"));
    auto* shown = new QToolButton(central);
    shown->setObjectName(QStringLiteral("dxBarLargeButtonSearch"));
    // The tool button shows the action, so a caption aimed at the button's name reaches the
    // action's text too.
    shown->setDefaultAction(action);
    auto* meter = new Meter120(central);
    meter->setObjectName(QStringLiteral("Ab120Meter1"));
    auto* sw = new ToggleSwitch(central);
    sw->setObjectName(QStringLiteral("AbToggleSwitch1"));
    auto* edit = new QLineEdit(central);
    edit->setObjectName(QStringLiteral("dxBarEditTcpSPort"));
    auto* combo = new QComboBox(central);
    combo->setObjectName(QStringLiteral("dxBarComboBaud"));
    auto* comboCaption = new QLabel(QStringLiteral("old"), central);
    comboCaption->setObjectName(QStringLiteral("dxBarComboBaud_Caption"));
    auto* typed = new QComboBox(central);
    typed->setEditable(true);
    typed->setObjectName(QStringLiteral("dxBarComboCommName"));
    auto* plain = new QWidget(central);
    plain->setObjectName(QStringLiteral("RzSpacer1"));
    auto* grid = new ParamGrid(central);
    ASSERT_TRUE(grid->addCategory(QStringLiteral("cxVerticalGridPCatRowMore"), QStringLiteral("old")));
    // The row has editors 0 and 1 only, which is why the caption for editor 3 below has no place.
    ASSERT_TRUE(grid->addRow(QStringLiteral("cxVerticalGridPCatRowMore"),
                             QStringLiteral("cxMultiEditorRowDebug"),
                             {{QStringLiteral("old"), {}, 0}, {QStringLiteral("old1"), {}, 0}}));

    // Seventeen captions in all: the first thirteen have a target and the last four do not.
    const QList<TCaption> captions = {
        {QStringLiteral("FrmFwUp"), -1, QStringLiteral("window")},
        {QStringLiteral("cxTabSheet1"), -1, QStringLiteral("tab")},
        {QStringLiteral("MenuFile"), -1, QStringLiteral("menu")},
        {QStringLiteral("dxBarSeparatorSetUartParam"), -1, QStringLiteral("bar")},
        {QStringLiteral("ActionSearch"), -1, QStringLiteral("action")},
        {QStringLiteral("dxBarLargeButtonSearch"), -1, QStringLiteral("action by its button")},
        {QStringLiteral("Ab120Meter1"), -1, QStringLiteral("meter")},
        {QStringLiteral("AbToggleSwitch1"), -1, QStringLiteral("switch")},
        {QStringLiteral("dxBarEditTcpSPort"), -1, QStringLiteral("placeholder")},
        {QStringLiteral("dxBarComboBaud"), -1, QStringLiteral("label beside")},
        {QStringLiteral("dxBarComboCommName"), -1, QStringLiteral("typed placeholder")},
        {QStringLiteral("cxVerticalGridPCatRowMore"), -1, QStringLiteral("category")},
        {QStringLiteral("cxMultiEditorRowDebug"), 1, QStringLiteral("editor 1")},
        // No place: a plain widget, a name nothing carries, an editor the row
        // lacks, a row as if it were a control.
        {QStringLiteral("RzSpacer1"), -1, QStringLiteral("x")},
        {QStringLiteral("cxButtonNowhere"), -1, QStringLiteral("x")},
        {QStringLiteral("cxMultiEditorRowDebug"), 3, QStringLiteral("x")},
        {QStringLiteral("cxMultiEditorRowNowhere"), 0, QStringLiteral("x")},
    };
    // 17 captions minus the 4 without a place gives 13.
    EXPECT_EQ(ApplyCaptions(&win, captions), 13);
    EXPECT_EQ(win.windowTitle(), QStringLiteral("window"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("tab"));
    EXPECT_EQ(menu->title(), QStringLiteral("menu"));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("bar"));
    // The action's own caption is applied first, then the button's caption overwrites it through
    // the default action, so the later entry wins on both.
    EXPECT_EQ(action->text(), QStringLiteral("action by its button"));
    EXPECT_EQ(shown->text(), QStringLiteral("action by its button"));
    EXPECT_EQ(meter->caption(), QStringLiteral("meter"));
    EXPECT_EQ(sw->caption(), QStringLiteral("switch"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("placeholder"));
    EXPECT_EQ(comboCaption->text(), QStringLiteral("label beside"));
    EXPECT_EQ(typed->lineEdit()->placeholderText(), QStringLiteral("typed placeholder"));
    EXPECT_EQ(grid->categoryCaption(QStringLiteral("cxVerticalGridPCatRowMore")), QStringLiteral("category"));
    // Only editor 1 was named, so editor 0 keeps its old caption.
    EXPECT_EQ(grid->editorCaption(QStringLiteral("cxMultiEditorRowDebug"), 0), QStringLiteral("old"));
    EXPECT_EQ(grid->editorCaption(QStringLiteral("cxMultiEditorRowDebug"), 1), QStringLiteral("editor 1"));
    // A bare QWidget is not one of the kinds that receive a caption, so its title stays empty.
    EXPECT_TRUE(plain->windowTitle().isEmpty());
}

// Chinese start, English, Chinese again: every caption of the tree equals
// that of a fresh Chinese start, and every name of the table shows the
// Chinese text the table gives it.
TEST_P(CaptionRoundTrip, EnglishThenChineseGivesTheCaptionsOfAChineseStart) {
    const int pt = GetParam();
    QMap<QString, QString> zhStart, zhAgain, en;
    {
        ProgramStart p(cfg, lang, pt, 2052);
        zhStart = CollectCaptions(p.tree.get());
        for (const TCaption& c : expectedChinese(pt)) {
            // Skips the rows that the coverage test found absent from the real grid.
            if (c.Editor >= 0 && !p.tree->grid->hasRow(c.Control)) continue;  // rows never shown
            EXPECT_EQ(shownCaption(*p.tree, c.Control, c.Editor), c.Text)
                << c.Control.toStdString() << "[" << c.Editor << "]";
        }
        // cxLabel24 is not in the table, so the Chinese pass leaves its design text as it was.
        EXPECT_EQ(p.tree->findChild<QLabel*>(QStringLiteral("cxLabel24"))->text(),
                  QStringLiteral("固定文字"));

        ASSERT_NE(p.entry(1033), nullptr);
        // Triggering the English entry switches the store, and the tree's TranslationChanged
        // reapplies every caption.
        p.entry(1033)->trigger();
        en = CollectCaptions(p.tree.get());
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxButtonRestore"), -1),
                  english("resCptcxButtonRestore"));
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("cxMultiEditorRow485Param"), 1),
                  english("resCptcxMuti485P"));
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("dxBarLargeButtonLang"), -1),
                  english("resCptdxBarLargeButtonLang"));
        // More than 200 differing captions shows that the English pass really reached the tree.
        EXPECT_GT(differences(zhStart, en).size(), 200);

        p.entry(2052)->trigger();
        zhAgain = CollectCaptions(p.tree.get());
        // An empty list means switching to English and back left no caption different from the
        // Chinese start.
        EXPECT_EQ(differences(zhStart, zhAgain), QStringList()) << "model " << pt;
    }
    // A fresh start on a Chinese system, from the language file the first
    // run created.
    ProgramStart fresh(cfg, lang, pt, 2052);
    const QMap<QString, QString> freshZh = CollectCaptions(fresh.tree.get());
    EXPECT_EQ(differences(freshZh, zhAgain), QStringList()) << "model " << pt;
    // More than 300 captions collected keeps the equality check from passing on a nearly empty
    // map.
    EXPECT_GT(freshZh.size(), 300);
}

// Model 20 is neither 11 nor 17, so its tree holds controls for those models' names, while
// captions follow model 20's own block.
INSTANTIATE_TEST_SUITE_P(Models, CaptionRoundTrip, ::testing::Values(11, 17, 20));

// The report check boxes follow the model's block of the table.
TEST(CaptionApplier, ReportCheckBoxesFollowTheModel) {
    // Each case pairs a model with the resource names its E1 and V1 report check boxes should
    // show.
    struct Case {
        int pt;
        const char* e1;
        const char* v1;
    };
    // Model 11 uses one pair of resources, while models 17 and 19 share another.
    for (const Case& c : {Case{11, "rescxLblAI1report", "rescxLblAI2report"},
                          Case{17, "rescxLblAIreport1", "rescxLblAIreportV1"},
                          Case{19, "rescxLblAIreport1", "rescxLblAIreportV1"}}) {
        QTemporaryDir dir;
        ProgramStart p(dir.filePath(QStringLiteral("Cfg.ini")), dir.filePath(QStringLiteral("Language.ini")),
                       c.pt, 2052);
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("CheckBoxEnableE1"), -1), chinese(c.e1)) << c.pt;
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("CheckBoxEnableV1"), -1), chinese(c.v1)) << c.pt;
        // After switching to English, the same check boxes must show the English text of the same
        // resources, not those of another model's block.
        p.entry(1033)->trigger();
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("CheckBoxEnableE1"), -1), english(c.e1)) << c.pt;
        EXPECT_EQ(shownCaption(*p.tree, QStringLiteral("CheckBoxEnableV1"), -1), english(c.v1)) << c.pt;
    }
}
