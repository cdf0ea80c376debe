// The main window's frame: the model's caption and panels, the selection at
// first show, modes, pages, the log pane, the layout store, closing and
// re-selection.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "Version.h"
#include "WindowFixture.h"
#include <QFile>

#include "device/DeviceSession.h"
#include "device/ModelProfile.h"
#include "i18n/LanguageChooser.h"
#include "i18n/ResStrings.h"
#include "settings/IniFile.h"
#include "settings/LayoutStore.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/LogColours.h"
#include "ui/mainwindow/FrmSelect.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/grid/ParamGrid.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Each test builds its window through make, after the fixture has reset the program-wide settings
// and moved into a folder of its own.
class MainTest : public WindowTest {
protected:
    // Writes the model code and both four-entry input flag arrays into the stored session before
    // the window is constructed, so the window starts from them. The defaults are no current
    // inputs and all four voltage inputs.
    std::unique_ptr<TFrmMain> make(int model, std::array<bool, 4> eletric = {}, std::array<bool, 4> voltage = {true, true, true, true}) {
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx.ProductType = model;
        ctx.IsEletric = eletric;
        ctx.IsVoltage = voltage;
        auto w = std::make_unique<TFrmMain>();
        return w;
    }
    // Fails the test when the named child does not exist and then answers false, so a missing
    // control never reads as hidden by design.
    static bool shown(QWidget* w, const char* name) {
        QWidget* c = w->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        if (!c) return false;
        // A tool bar's widget is shown when its action is (the bar may still
        // move it into its overflow menu when the window is narrow).
        if (auto* bar = qobject_cast<QToolBar*>(c->parentWidget()))
            for (QAction* a : bar->actions())
                if (bar->widgetForAction(a) == c) return a->isVisible();
        // isVisibleTo asks about visibility relative to the window itself, so the check also works
        // before the window has ever been shown on screen.
        return c->isVisibleTo(w);
    }
};

}  // namespace

// For each model, the title is the model caption followed by the version text, and
// RzPanel1..RzPanel6 must be shown or hidden exactly as the row lists.
TEST_F(MainTest, CaptionAndPanelsFollowTheModel) {
    struct Case {
        int model;
        const char* caption;
        std::array<bool, 6> panels;  // RzPanel1 .. RzPanel6
    };
    const Case cases[] = {
        {11, "KVT-ALPHA-NET V", {true, false, true, false, false, false}},  // no analog inputs: no panels
        {13, "KVT-BETAT-NET V", {true, true, true, true, false, false}},
        {15, "KVT-GAMMA-NET V", {false, false, true, false, true, false}},  // no inputs: no lamps
        {17, "KVT-DELTA-CELL V", {true, false, true, true, false, true}},
        {18, "KVT-DELTA-RF V", {true, false, true, true, false, true}},
        {20, "KVT-EPSILON V", {true, true, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto w = make(c.model);
        ASSERT_TRUE(w->FormShow());
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(c.caption) + QStringLiteral(KVTIO_VERSION_TEXT));
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("RzPanel%1").arg(i + 1);
            EXPECT_EQ(shown(w.get(), name.toLatin1().constData()), c.panels[i]) << name.toStdString();
        }
        // The MAC label only on EPSILON; the clock on all others.
        EXPECT_EQ(shown(w.get(), "cxLabel24"), c.model == 20);
        EXPECT_EQ(shown(w.get(), "cxLabelDateTime"), c.model != 20);
    }
}

// A model added to the profiles (a copy of EPSILON under a code apart from the
// others) is offered by the selection window and shown by the main window as
// its profile says.
TEST_F(MainTest, AnAddedModelIsChosenAndShownByItsProfile) {
    // Copying EPSILON's profile gives the new model EPSILON's panels, labels and grid rules; only
    // the code and both names differ.
    TModelProfile zeta = *ModelProfileFor(ptEpsilon);
    zeta.ProductType = 31;
    zeta.Name = "ZETA-TEST";
    zeta.ListName = "ZETA-LIST";
    // The Unregister destructor removes code 31 when the test ends, even after an ASSERT returns
    // early, so later tests see the usual list of models.
    ASSERT_TRUE(RegisterModelProfile(zeta));
    struct Unregister {
        ~Unregister() { UnregisterModelProfile(31); }
    } unregister;

    auto w = make(0);
    TFrmSelect sel(w.get());
    w->setFrmSelect(&sel);
    auto* list = child<QComboBox>(&sel, "cbbProductType");
    // The ten built-in models come first and the registered one is appended as the eleventh entry,
    // at index 10.
    ASSERT_EQ(list->count(), 11);
    EXPECT_EQ(list->itemText(10), QStringLiteral("ZETA-LIST"));
    // The zero-delay timer fires only once an event loop runs, which happens while FormShow waits
    // on the selection window, so the choice is made after that window is up.
    QTimer::singleShot(0, &sel, [&] {
        list->setCurrentIndex(10);
        auto* box = child<QComboBox>(&sel, "cbbTransducerType");
        // For this profile, the second transducer entry stores a voltage flag on the first input
        // only, which is checked after FormShow returns.
        EXPECT_EQ(box->itemText(1), QStringLiteral("Voltmeter*1"));
        box->setCurrentIndex(1);
        child<QPushButton>(&sel, "cxButtonSure")->click();
    });
    ASSERT_TRUE(w->FormShow());
    const TSessionContext& ctx = w->session()->context();
    EXPECT_EQ(ctx.ProductType, 31);
    EXPECT_EQ(ctx.IsVoltage, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("KVT-ZETA-TEST V")));
    // As for EPSILON (code 20), the MAC label shows and the clock does not.
    EXPECT_TRUE(shown(w.get(), "cxLabel24"));
    EXPECT_FALSE(shown(w.get(), "cxLabelDateTime"));
    // The command row sits on the parameter page, not the current one.
    EXPECT_FALSE(child<QPushButton>(w.get(), "cxButtonReset")->isHidden());
    EXPECT_TRUE(child<QPushButton>(w.get(), "cxButtonRestore")->isHidden());
    EXPECT_TRUE(child<QPushButton>(w.get(), "cxButtonTiming")->isHidden());
    // The copied profile decides which parameter-grid categories show: MCU, Socket and Web do,
    // WiFi, APN and LoRa do not, and the web-port row is among the visible rows.
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    for (const char* c : {"cxVerticalGridPCatRowMCU", "cxVerticalGridPCatRowSocket", "cxVerticalGridPCatRowWeb"})
        EXPECT_TRUE(grid->isCategoryVisible(QLatin1String(c))) << c;
    for (const char* c : {"cxVerticalGridPCatRowWiFi", "cxVerticalGridPCatRowAPN", "cxVerticalGridPCatRowLoRa"})
        EXPECT_FALSE(grid->isCategoryVisible(QLatin1String(c))) << c;
    EXPECT_TRUE(grid->visibleRowNames().contains(QStringLiteral("web-port")));
}

// With a stored code of 0, FormShow opens the selection window set by setFrmSelect, and the choice
// made there becomes the session's model and input flags.
TEST_F(MainTest, FirstShowWithoutModelAsksForItAndStoresTheChoice) {
    auto w = make(0);
    TFrmSelect sel(w.get());
    w->setFrmSelect(&sel);
    QTimer::singleShot(0, &sel, [&] {
        child<QComboBox>(&sel, "cbbProductType")->setCurrentIndex(2);  // BETA-NET
        child<QComboBox>(&sel, "cbbTransducerType")->setCurrentIndex(0);  // Amperemeter*2
        child<QPushButton>(&sel, "cxButtonSure")->click();
    });
    ASSERT_TRUE(w->FormShow());
    const TSessionContext& ctx = w->session()->context();
    EXPECT_EQ(ctx.ProductType, 13);
    // The "Amperemeter*2" entry gives current flags on the first two inputs and clears every
    // voltage flag that make set.
    EXPECT_EQ(ctx.IsEletric, (std::array<bool, 4>{true, true, false, false}));
    EXPECT_EQ(ctx.IsVoltage, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("KVT-BETAT-NET V")));
}

// A stored 2 is treated like 0, so the selection window opens. Its Close button makes FormShow
// return false and leaves 0 stored.
TEST_F(MainTest, StoredTwoCountsAsNoModelAndCloseEndsTheShow) {
    auto w = make(2);
    TFrmSelect sel(w.get());
    w->setFrmSelect(&sel);
    QTimer::singleShot(0, &sel, [&] { child<QPushButton>(&sel, "cxButtonClose")->click(); });
    EXPECT_FALSE(w->FormShow());
    EXPECT_EQ(AppSettings().IniOpt.Session.ProductType, 0);
}

// The page button always carries the action for the page not on screen: actionTab2 while page 0
// shows, actionTab1 while page 1 shows.
TEST_F(MainTest, PageButtonAlwaysCarriesTheOtherPage) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    auto* pages = child<QTabWidget>(w.get(), "cxPageControl1");
    auto* button = child<QToolButton>(w.get(), "cxButtonchangepage");
    EXPECT_EQ(pages->currentIndex(), 0);
    // The tabs speak the window's language (English here).
    EXPECT_EQ(pages->tabText(0), QStringLiteral("IO Control"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Parameters"));
    EXPECT_EQ(button->defaultAction()->objectName(), QStringLiteral("actionTab2"));
    button->click();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(button->defaultAction()->objectName(), QStringLiteral("actionTab1"));
    button->click();
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(button->defaultAction()->objectName(), QStringLiteral("actionTab2"));
    // One action at a time: no menu arrow on the button.
    EXPECT_EQ(button->actions().size(), 1);
}

// Before the window is on screen, shown() still answers through the tool-bar actions and
// isVisibleTo.
TEST_F(MainTest, ModesShowTheirOwnControls) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    // Serial at start: device-id edit, no list box, no network box.
    EXPECT_TRUE(shown(w.get(), "cxTextEditUart"));
    EXPECT_FALSE(shown(w.get(), "cxLookupUartSearch"));
    EXPECT_TRUE(shown(w.get(), "dxBarLargeButtonUartSwitch"));
    EXPECT_TRUE(shown(w.get(), "dxBarButtonUartSearch"));
    EXPECT_FALSE(shown(w.get(), "cxLookupUDPSearch"));

    // On screen, where the tool bars lay themselves out again after each change.
    w->show();
    // processEvents lets the tool bars finish laying themselves out before visibility is read.
    w->findChild<QAction*>(QStringLiteral("ActionUseTcp"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->serialMode());
    for (const char* n : {"cxBarEditItem3", "cxTextEditUart", "cxLookupUartSearch", "dxBarButtonUartSearch",
                          "dxBarLargeButtonUartSwitch"})
        EXPECT_FALSE(shown(w.get(), n)) << n;
    EXPECT_TRUE(shown(w.get(), "cxLookupUDPSearch"));
    // In network mode every serial control is hidden and the serial search action is disabled.
    // Switching back restores them, and the list box now shows in place of the edit.
    EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("ActionUartSearch"))->isEnabled());

    w->findChild<QAction*>(QStringLiteral("ActionUseUart"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->serialMode());
    EXPECT_TRUE(shown(w.get(), "cxBarEditItem3"));
    EXPECT_TRUE(shown(w.get(), "cxLookupUartSearch"));
    EXPECT_TRUE(shown(w.get(), "dxBarLargeButtonUartSwitch"));
    EXPECT_FALSE(shown(w.get(), "cxLookupUDPSearch"));
    EXPECT_TRUE(w->findChild<QAction*>(QStringLiteral("ActionUartSearch"))->isEnabled());
}

// cxLabel7 counts the entries in the current mode's list. The two network devices count only in
// TCP mode, and the serial list stays empty.
TEST_F(MainTest, CountLabelShowsTheListOfTheMode) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    w->addNetworkDevice(QStringLiteral("10.0.0.7"), 3, QStringLiteral("A"), QString());
    w->addNetworkDevice(QStringLiteral("10.0.0.8"), 4, QStringLiteral("B"), QString());
    auto* count = child<QLabel>(w.get(), "cxLabel7");
    EXPECT_EQ(count->text(), QStringLiteral("0"));
    w->ActionUseTcpExecute();
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    w->ActionUseUartExecute();
    EXPECT_EQ(count->text(), QStringLiteral("0"));
}

// Typing a digit into the list box swaps it for the edit. The edit holds that digit with the
// cursor after it, and the device count does not change.
TEST_F(MainTest, KeyInTheDeviceListTurnsItIntoTheEdit) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    w->show();
    w->ActionUseUartExecute();  // the list box shows
    auto* list = child<QComboBox>(w.get(), "cxLookupUartSearch");
    auto* edit = child<QLineEdit>(w.get(), "cxTextEditUart");
    ASSERT_FALSE(list->isHidden());
    QTest::keyClick(list, Qt::Key_7);
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    EXPECT_EQ(edit->cursorPosition(), 1);
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel7")->text(), QStringLiteral("0"));
}

// The window is shown and resized first, so the log width and page width are measured on a settled
// layout.
TEST_F(MainTest, LogPaneHidesAndShowsWithoutResizingTheWindow) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QApplication::processEvents();  // the first show's own sizing
    w->resize(1240, 740);
    ASSERT_TRUE(waitFor([&] { return w->width() == 1240; }));
    auto* button = child<QToolButton>(w.get(), "dxBarLargeButtonLog");
    auto* pages = child<QWidget>(w.get(), "leftColumn");
    EXPECT_EQ(button->defaultAction()->objectName(), QStringLiteral("ActionShowLog"));
    EXPECT_EQ(button->text(), GetResString("resCptActionShowLog"));
    // These two widths are the reference values for both the hide and the show that follow.
    const int logWidth = w->logWidth();
    const int pagesWidth = pages->width();
    ASSERT_GT(logWidth, 0);

    // Hidden: the pages take the log's width, the window keeps its own.
    button->click();
    EXPECT_FALSE(w->logShown());
    // Half the log width is allowed because the pages need not gain the log's exact width. For
    // example, pages of 700 and a log of 300 pass once the pages are wider than 850.
    ASSERT_TRUE(waitFor([&] { return pages->width() > pagesWidth + logWidth / 2; })) << pages->width();
    EXPECT_EQ(w->width(), 1240);
    // The width from before hiding is kept for the next show. The stored SystemLogShow is 1 while
    // the log is hidden and 0 while it shows.
    EXPECT_EQ(w->rememberedLogWidth(), logWidth);
    EXPECT_EQ(AppSettings().IniSys.SystemLogShow(), 1);
    EXPECT_EQ(button->defaultAction()->objectName(), QStringLiteral("ActionHideLog"));

    // Shown again at the width it had.
    button->click();
    EXPECT_TRUE(w->logShown());
    // Waits until the log is back at exactly the width it had before it was hidden.
    ASSERT_TRUE(waitFor([&] { return w->logWidth() == logWidth; })) << w->logWidth();
    EXPECT_EQ(w->width(), 1240);
    EXPECT_EQ(AppSettings().IniSys.SystemLogShow(), 0);
    EXPECT_EQ(button->defaultAction()->objectName(), QStringLiteral("ActionShowLog"));
}

// A stored 1 makes the window start with the log hidden and the button carrying ActionHideLog.
TEST_F(MainTest, StoredHiddenLogStartsHidden) {
    AppSettings().IniSys.setSystemLogShow(1);
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    EXPECT_FALSE(w->logShown());
    EXPECT_EQ(child<QToolButton>(w.get(), "dxBarLargeButtonLog")->defaultAction()->objectName(),
              QStringLiteral("ActionHideLog"));
}

TEST_F(MainTest, ClearButtonStaysAtTheRightEndOfTheLogToolBar) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->isVisible(); }));
    auto* bar = child<QToolBar>(w.get(), "RzToolbarLog");
    auto* spacer = w->findChild<QWidget*>(QStringLiteral("RzSpacer3"));
    auto* send = child<QPushButton>(w.get(), "cxButtonSendHex");
    auto* help = child<QPushButton>(w.get(), "cxButton1");
    auto* first = w->findChild<QWidget*>(QStringLiteral("RzSpacer1"));
    // Bar width minus three send-button widths, one help-button width, two first-spacer widths and
    // 25. A negative result means a spacer of 5.
    const int expected = bar->width() - 3 * send->width() - help->width() - 2 * first->width() - 25;
    EXPECT_EQ(spacer->width(), expected < 0 ? 5 : expected);
}

TEST(LogToolBar, SpacerTakesTheFreeWidthAndNeverLessThanFive) {
    // 400 - 180 - 30 - 12 - 25 = 153. At 247 the free width is exactly 0 and stays 0. At 246 it
    // would be -1, so the result becomes 5, as it does for any smaller bar.
    EXPECT_EQ(TFrmMain::LogSpacerWidth(400, 60, 30, 6), 400 - 180 - 30 - 12 - 25);
    EXPECT_EQ(TFrmMain::LogSpacerWidth(247, 60, 30, 6), 0);
    EXPECT_EQ(TFrmMain::LogSpacerWidth(246, 60, 30, 6), 5);
    EXPECT_EQ(TFrmMain::LogSpacerWidth(60, 60, 30, 6), 5);
}

// Ctrl+Delete empties the send box. The help call then puts lines into the log, so the clear
// button has something in both panes to empty.
TEST_F(MainTest, CtrlDeleteClearsTheSendBoxAndClearButtonBothPanes) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    auto* send = child<QPlainTextEdit>(w.get(), "cxRichEditSend");
    send->setPlainText(QStringLiteral("01 03"));
    QTest::keyClick(send, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(send->toPlainText().isEmpty());
    w->cxButton1Click();
    EXPECT_GT(w->logPane()->lineCount(), 0);
    send->setPlainText(QStringLiteral("01"));
    child<QPushButton>(w.get(), "cxButton5")->click();
    EXPECT_EQ(w->logPane()->lineCount(), 0);
    EXPECT_TRUE(send->toPlainText().isEmpty());
}

// The help goes to the log as a warning: its first line starts with ">[Warn]" and the text follows
// on the lines after it.
TEST_F(MainTest, CrcHelpIsAWarningWithTheThreeLines) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    w->cxButton1Click();
    const QStringList lines = w->logPane()->lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(">[Warn]")));
    // The English window shows the help in English, on three lines too.
    EXPECT_EQ(lines.mid(1).join(QLatin1Char('\n')),
              QStringLiteral("Type the bytes to send (hexadecimal) into the box,\nthen send them as they are or "
                             "with the CRC16 added,\nto send a Modbus command and see the reply"));
}

// The first block writes a layout store with storing switched on, including an invalid byte size
// and a refresh interval, before any window exists.
TEST_F(MainTest, LayoutStoreRestoresTheSerialFieldsAndIsWrittenOnlyBySoleCopy) {
    {
        TLayoutStore s;
        s.setValue(QStringLiteral("dxBarComboParity"), QStringLiteral("Text"), QStringLiteral("even"));
        s.setValue(QStringLiteral("dxBarComboByteSize"), QStringLiteral("Text"), QStringLiteral("bogus"));
        s.setValue(QStringLiteral("dxBarComboBaud"), QStringLiteral("Text"), QStringLiteral("19200"));
        s.setValue(QStringLiteral("dxBarComboCommName"), QStringLiteral("Text"), QStringLiteral("/dev/ttyS7"));
        s.setValue(QStringLiteral("tmrRefresh"), QStringLiteral("Interval"), 2500);
        s.setStoreEnabled(true);
        ASSERT_TRUE(s.save());
    }
    {
        auto w = make(11);
        // The stored values are already applied at construction, before FormShow. "even" shows as
        // "Even", the invalid byte size falls back to "_8", and the unstored stop bits show "_1".
        EXPECT_EQ(child<QComboBox>(w.get(), "dxBarComboParity")->currentText(), QStringLiteral("Even"));
        EXPECT_EQ(child<QComboBox>(w.get(), "dxBarComboByteSize")->currentText(), QStringLiteral("_8"));
        EXPECT_EQ(child<QComboBox>(w.get(), "dxBarComboStopBits")->currentText(), QStringLiteral("_1"));
        EXPECT_EQ(child<QComboBox>(w.get(), "dxBarComboBaud")->currentText(), QStringLiteral("19200"));
        EXPECT_EQ(child<QComboBox>(w.get(), "dxBarComboCommName")->currentText(), QStringLiteral("/dev/ttyS7"));
        ASSERT_TRUE(w->FormShow());
        // With two running copies, closing writes nothing, so the stored baud stays 19200.
        w->setRunningCopies(2);
        child<QComboBox>(w.get(), "dxBarComboBaud")->setCurrentText(QStringLiteral("115200"));
        w->close();
    }
    EXPECT_EQ(TLayoutStore().value(QStringLiteral("dxBarComboBaud"), QStringLiteral("Text")).toString(),
              QStringLiteral("19200"));
    {
        auto w = make(11);
        ASSERT_TRUE(w->FormShow());
        // Only a sole running copy writes the layout store when it closes.
        w->setRunningCopies(1);
        child<QComboBox>(w.get(), "dxBarComboBaud")->setCurrentText(QStringLiteral("115200"));
        w->close();
    }
    TLayoutStore after;
    EXPECT_EQ(after.value(QStringLiteral("dxBarComboBaud"), QStringLiteral("Text")).toString(),
              QStringLiteral("115200"));
    // The stored interval survives the rewrite, and the log box's width is written as well.
    EXPECT_EQ(after.value(QStringLiteral("tmrRefresh"), QStringLiteral("Interval")).toString(), QStringLiteral("2500"));
    EXPECT_GT(after.value(QStringLiteral("cxGroupBoxLog"), QStringLiteral("Width")).toInt(), 0);
}

TEST_F(MainTest, OnlyASoleCopyWritesTheLanguageFile) {
    const QString file = GetLanguageFileName();
    // The file is removed after the window creates it, so its existence after close shows whether
    // close wrote it. The counts 0, 2 and 1 show that only exactly 1 writes the file and leaves
    // the store enabled.
    for (int copies : {0, 2, 1}) {
        SCOPED_TRACE(copies);
        auto w = make(11);
        // Creation makes the file from the shipped translation when it is missing.
        EXPECT_TRUE(QFile::exists(file));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(w->FormShow());
        w->setRunningCopies(copies);
        w->close();
        EXPECT_EQ(QFile::exists(file), copies == 1);
        EXPECT_EQ(w->layoutStore()->storeEnabled(), copies == 1);
    }
}

// The English window: the engine's warnings and the raw-send tool's help in
// English in its log, "Stop" on the scan's stop button; a switch to Chinese
// and back keeps what Device Information shows.
TEST_F(MainTest, EnglishWindowSpeaksEnglishAndASwitchKeepsTheDeviceInformation) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    // "zz" is not valid hex, so rawSend refuses it and logs the warning checked below.
    EXPECT_FALSE(w->session()->rawSend(QStringLiteral("zz"), false));
    w->session()->showCrcHelp();
    const QString log = w->logPane()->lines().join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("The input is not valid!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Type the bytes to send"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("输入的字符不合理"))) << log.toStdString();
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("ActionUartStop"))->text(), QStringLiteral("Stop"));

    // The header fields are set straight in the session state. After a switch to the Chinese
    // locale 2052, each label shows its translated prefix with the value after the colon kept, and
    // choosing -1 brings back the English texts.
    TSessionState* state = w->session()->state();
    state->setHeader(THeaderField::DeviceName, QStringLiteral("Dev Name:IO-MODULE"));
    state->setHeader(THeaderField::SoftwareVersion, QStringLiteral("MCU Software Version:V1.2.3"));
    state->setHeader(THeaderField::HardwareVersion, QStringLiteral("MCU Hardware Version:V2.1"));
    w->language()->ChooseLanguage(w->language()->FindLanguageByLocale(2052));
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel3")->text(), QStringLiteral("设备名称:IO-MODULE"));
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel1")->text(), QStringLiteral("MCU软件版本:V1.2.3"));
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel6")->text(), QStringLiteral("MCU硬件版本:V2.1"));
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("ActionUartStop"))->text(), QStringLiteral("停止"));
    w->language()->ChooseLanguage(-1);
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel3")->text(), QStringLiteral("Dev Name:IO-MODULE"));
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel1")->text(), QStringLiteral("MCU Software Version:V1.2.3"));
}

// Starting with 2052 stored gives Chinese captions. ChooseLanguage(-1) stores locale 0 and changes
// the captions, and choosing 2052 again must give exactly the captions of a Chinese start.
TEST_F(MainTest, CaptionsFollowTheLanguage) {
    AppSettings().IniSys.setSystemLocale(2052);
    auto w = make(17, {}, {true, true, true, true});
    ASSERT_TRUE(w->FormShow());
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("ActionUseUart"))->text(), QStringLiteral("通过串口操作"));
    EXPECT_EQ(child<QToolButton>(w.get(), "dxBarLargeButtonQuery")->text(), QStringLiteral("读取参数"));
    const QString chinese = child<QLabel>(w.get(), "dxBarComboBaud_Caption")->text();
    // English, then Chinese again: the same captions as at a Chinese start.
    w->language()->ChooseLanguage(-1);
    EXPECT_EQ(AppSettings().IniSys.SystemLocale(), 0);
    EXPECT_NE(child<QLabel>(w.get(), "dxBarComboBaud_Caption")->text(), chinese);
    // While the log shows, its action offers to hide it.
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("ActionShowLog"))->text(), QStringLiteral("Hide Log"));
    w->language()->ChooseLanguage(w->language()->FindLanguageByLocale(2052));
    EXPECT_EQ(child<QLabel>(w.get(), "dxBarComboBaud_Caption")->text(), chinese);
    EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("ActionShowLog"))->text(), QStringLiteral("隐藏Log"));
    w->language()->ChooseLanguage(-1);  // the next test starts in English again
}

// Reselection stores 0 as the model, hides the window and asks for a restart with the arguments
// set before, here none.
TEST_F(MainTest, ReselectionStoresNoModelAndAsksForARestart) {
    auto w = make(17);
    ASSERT_TRUE(w->FormShow());
    w->show();
    w->setRestartArguments({});
    child<QToolButton>(w.get(), "dxBarLargeButton3")->click();
    EXPECT_EQ(AppSettings().IniOpt.Session.ProductType, 0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->restartRequested());
    EXPECT_TRUE(w->restartArguments().isEmpty());
}

// In a demo, reselection keeps the stored code 13 and replaces the restart arguments with --demo
// --select, so the model is asked again on restart.
TEST_F(MainTest, ReselectionInADemoKeepsTheDemoAndAsksForTheModel) {
    auto w = make(13);
    // The link record is port path, address, TCP port and device id; the next test shows each
    // landing in its own control.
    w->setDemo(13, {true, true, false, false}, {false, false, false, false},
               {QStringLiteral("/dev/pts/99"), QStringLiteral("127.0.0.1"), 4000, 1});
    w->setRestartArguments({QStringLiteral("--demo"), QStringLiteral("--model"), QStringLiteral("13"),
                            QStringLiteral("--sensors"), QStringLiteral("A,A,-,-")});
    ASSERT_TRUE(w->FormShow());
    w->dxBarLargeButton3Click();
    EXPECT_EQ(AppSettings().IniOpt.Session.ProductType, 13);  // a demo asks again without storing 0
    EXPECT_EQ(w->restartArguments(), (QStringList{QStringLiteral("--demo"), QStringLiteral("--select")}));
}

// The demo link fills the serial port box, the TCP port edit, the network list and the device-id
// edit.
TEST_F(MainTest, DemoLinkFillsThePortBoxTheNetworkListAndTheTcpPort) {
    auto w = make(11);
    w->setDemo(13, {}, {true, true, false, false}, {QStringLiteral("/dev/pts/42"), QStringLiteral("127.0.0.1"), 40123, 1});
    ASSERT_TRUE(w->FormShow());
    EXPECT_EQ(child<QComboBox>(w.get(), "dxBarComboCommName")->currentText(), QStringLiteral("/dev/pts/42"));
    EXPECT_EQ(child<QLineEdit>(w.get(), "dxBarEditTcpSPort")->text(), QStringLiteral("40123"));
    EXPECT_EQ(child<QComboBox>(w.get(), "cxLookupUDPSearch")->currentText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QLineEdit>(w.get(), "cxTextEditUart")->text(), QStringLiteral("1"));
}

TEST_F(MainTest, KeyboardShortcutsAndASizeThatFitsTheScreen) {
    // The checks are repeated for four models, since each model shows different panels and so lays
    // out differently.
    for (int model : {13, 15, 17, 20}) {
        SCOPED_TRACE(model);
        auto w = make(model);
        ASSERT_TRUE(w->FormShow());
        EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("ActionUartQuery"))->shortcut(), QKeySequence(Qt::Key_F5));
        EXPECT_EQ(w->findChild<QAction*>(QStringLiteral("actionQuit"))->shortcut(),
                  QKeySequence(Qt::CTRL | Qt::Key_Q));
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // Once the layouts know what the model shows: room for a panel and the
        // title bar on a 1280 x 800 screen, on both pages.
        EXPECT_TRUE(waitFor([&] { return w->minimumSizeHint().height() <= 800 - 60; }))
            << w->minimumSizeHint().height();
        EXPECT_LE(w->minimumSizeHint().width(), 1280);
        EXPECT_LE(w->height(), 800 - 40);
        EXPECT_LE(w->width(), 1280);
        // On a 1280 x 800 screen every bar item fits: no bar needs its
        // overflow button.
        w->resize(1240, 740);
        ASSERT_TRUE(waitFor([&] { return w->width() == 1240; }));
        QApplication::processEvents();
        for (QToolButton* ext : w->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            EXPECT_FALSE(ext->isVisible()) << ext->parentWidget()->objectName().toStdString();
        // The parameter page is checked against the same height limit.
        w->actionTab2Execute();
        EXPECT_TRUE(waitFor([&] { return w->minimumSizeHint().height() <= 800 - 60; }));
        // Ctrl+Q goes through actionQuit and closes the window.
        QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(w->isVisible());
    }
}

TEST_F(MainTest, TabOrderFollowsTheSerialBarFromLeftToRight) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    const char* chain[] = {"dxBarComboCommName", "dxBarComboBaud", "dxBarComboParity", "dxBarComboByteSize",
                           "dxBarComboStopBits", "dxBarComboFC", "dxBarLargeButtonUartSwitch"};
    // For each neighbouring pair in the chain, the next stop of Tab after the first control must
    // be the second.
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        QWidget* a = w->findChild<QWidget*>(QString::fromLatin1(chain[i]));
        QWidget* b = w->findChild<QWidget*>(QString::fromLatin1(chain[i + 1]));
        ASSERT_TRUE(a && b);
        QWidget* next = a->nextInFocusChain();
        // Skip what Tab never stops at (labels) and the line edit an editable
        // combo box holds.
        while (next && (next->parentWidget() == a || !(next->focusPolicy() & Qt::TabFocus)))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, b) << chain[i];
    }
}

TEST_F(MainTest, DeviceIdEditTakesOutOfRangeIdsWithTheWarning) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    auto* edit = child<QLineEdit>(w.get(), "cxTextEditUart");
    edit->clear();
    // An emptied edit leaves device id 0 in the link.
    EXPECT_EQ(w->session()->link()->curDevId(), 0);
    QTest::keyClicks(edit, QStringLiteral("254"));
    // 254 lies outside 1..253 yet is still taken by the link, with only a warning in the log.
    EXPECT_EQ(w->session()->link()->curDevId(), 254);
    EXPECT_FALSE(w->logPane()->lines().filter(QStringLiteral("The number is out of range (1-253)!")).isEmpty());
    edit->setText(QStringLiteral("17"));
    EXPECT_EQ(w->session()->link()->curDevId(), 17);
    // Letters never reach the session.
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), QStringLiteral("17"));
}

// The device lists' drop-downs open as wide as their columns need: every
// column shows its longest entry uncut, however narrow the closed box.
TEST_F(MainTest, DeviceListPopupsShowEveryColumnUncut) {
    auto w = make(11);
    ASSERT_TRUE(w->FormShow());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QString longName = QStringLiteral("WORKSHOP-NORTH-HALL-IO-MODULE-17");
    // Network mode is needed to add network devices; the serial list gets its long row added
    // straight into its model.
    w->findChild<QAction*>(QStringLiteral("ActionUseTcp"))->trigger();
    w->addNetworkDevice(QStringLiteral("192.168.100.200"), 253, longName, QStringLiteral("00112233AABB"));
    w->addNetworkDevice(QStringLiteral("10.0.0.5"), 7, QStringLiteral("IO"), QStringLiteral("0011223344CC"));
    auto* uart = child<QComboBox>(w.get(), "cxLookupUartSearch");
    auto* uartModel = qobject_cast<QStandardItemModel*>(uart->model());
    ASSERT_NE(uartModel, nullptr);
    uartModel->appendRow({new QStandardItem(QStringLiteral("253")), new QStandardItem(longName)});
    for (const char* name : {"cxLookupUDPSearch", "cxLookupUartSearch"}) {
        SCOPED_TRACE(name);
        const bool uartList = QByteArray(name) == "cxLookupUartSearch";
        w->findChild<QAction*>(QLatin1String(uartList ? "ActionUseUart" : "ActionUseTcp"))->trigger();
        auto* box = child<QComboBox>(w.get(), name);
        box->show();
        QApplication::processEvents();
        // A fixed 80 px width makes the closed box far narrower than any of its columns.
        box->setFixedWidth(80);  // far narrower than its columns
        box->showPopup();
        auto* table = qobject_cast<QTableView*>(box->view());
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(waitFor([&] { return table->isVisible(); }));
        const int viewport = table->viewport()->width();
        int right = 0;
        // For every visible column, the width must reach the column's size hint and fit each
        // cell's text. The right edge of the last column must also stay inside the viewport, with
        // no horizontal scroll bar.
        for (int c = 0; c < box->model()->columnCount(); ++c) {
            if (table->isColumnHidden(c)) continue;
            EXPECT_GE(table->columnWidth(c), box->view()->sizeHintForColumn(c)) << "column " << c;
            right = std::max(right, table->columnViewportPosition(c) + table->columnWidth(c));
            for (int r = 0; r < box->model()->rowCount(); ++r) {
                const QString text = box->model()->index(r, c).data().toString();
                EXPECT_LE(table->fontMetrics().horizontalAdvance(text), table->columnWidth(c)) << text.toStdString();
            }
        }
        EXPECT_LE(right, viewport) << "the last column runs past the list";
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        box->hidePopup();
    }
}

// In the dark palette as in the light one, an unticked check box's frame and
// the "Close port" icon stand out from the window (3:1 for parts of the
// interface that are not text).
TEST_F(MainTest, UntickedBoxesAndTheClosePortIconStandOutInBothPalettes) {
    // ApplyPaletteStyle changes the whole application, so the old style and palette are kept and
    // put back at the end.
    const QString oldStyle = QApplication::style()->name();
    const QPalette oldPalette = QApplication::palette();
    // nth_element only partly sorts the copy. For an even count it takes the upper middle value,
    // for example {1,4,2,5} gives 4, and an empty list gives 0.
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ApplyPaletteStyle(dark);
        const QColor window = QApplication::palette().color(QPalette::Window);

        // The frame of the indicator: its outermost ring of pixels.
        QCheckBox box(QStringLiteral("条件指令"));
        box.resize(box.sizeHint());
        const QImage img = box.grab().toImage();
        QStyleOptionButton opt;
        opt.initFrom(&box);
        const QRect ind = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, &box);
        std::vector<double> ring;
        // The top and bottom rows are taken in full, and the side columns without their corners,
        // so each ring pixel counts once. A 10 x 10 indicator gives 20 + 16 = 36 samples.
        for (int x = ind.left(); x <= ind.right(); ++x)
            for (int y : {ind.top(), ind.bottom()}) ring.push_back(ContrastRatio(img.pixelColor(x, y), window));
        for (int y = ind.top() + 1; y < ind.bottom(); ++y)
            for (int x : {ind.left(), ind.right()}) ring.push_back(ContrastRatio(img.pixelColor(x, y), window));
        // The median lets a few antialiased or rounded corner pixels fall below 3:1 without
        // failing the check.
        EXPECT_GE(median(ring), 3.0) << "check box frame";

        // The "Close port" icon: its drawn pixels, laid over the window.
        auto w = make(11);
        ASSERT_TRUE(w->FormShow());
        QAction* close = w->findChild<QAction*>(QStringLiteral("ActionUartClose"));
        ASSERT_NE(close, nullptr);
        const QImage icon = close->icon().pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
        std::vector<double> ink;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Pixels under half opacity are skipped. The rest are blended over the window
                // colour, for example alpha 0.75 and red 1.0 over a window red of 0.2 give 0.75 +
                // 0.05 = 0.8.
                if (c.alphaF() < 0.5) continue;
                const double a = c.alphaF();
                const QColor over = QColor::fromRgbF(float(a * c.redF() + (1 - a) * window.redF()),
                                                     float(a * c.greenF() + (1 - a) * window.greenF()),
                                                     float(a * c.blueF() + (1 - a) * window.blueF()));
                ink.push_back(ContrastRatio(over, window));
            }
        ASSERT_FALSE(ink.empty()) << "the icon draws nothing";
        EXPECT_GE(median(ink), 3.0) << "Close port icon";
    }
    // Restores the style and palette saved at the start, so later tests run in the usual look.
    QApplication::setStyle(QStyleFactory::create(oldStyle));
    QApplication::setPalette(oldPalette);
}
