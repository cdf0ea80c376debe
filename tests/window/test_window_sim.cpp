// The main window against kvtio-sim, driven through its controls: open the
// port, scan, read everything, press an output, refresh, raw send, network
// mode.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "SimProcess.h"
#include "WindowFixture.h"
#include "config/ParamWrite.h"
#include "device/IoRecorder.h"
#include "i18n/LanguageChooser.h"
#include "i18n/TranslationStore.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/instruments/Led.h"
#include "ui/mainwindow/DarkPalette.h"
#include "ui/mainwindow/LogColours.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/mainwindow/StatusPanel.h"
#include "ui/instruments/Meter120.h"
#include "ui/grid/ParamGrid.h"
#include "ui/instruments/Thermometer.h"
#include "ui/instruments/ToggleSwitch.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class WindowSim : public WindowTest {
protected:
    // The simulator of a model and a window for it, the window's port box
    // holding the simulator's pseudo terminal.
    bool start(int model, const QString& sensors, QStringList simArgs = {QStringLiteral("--frozen")}) {
        QStringList args{QStringLiteral("--model"), QString::number(model), QStringLiteral("--pty"),
                         QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")};
        if (!sensors.isEmpty()) args << QStringLiteral("--sensors") << sensors;
        args << simArgs;
        if (!sim.start(args)) {
            ADD_FAILURE() << sim.error().toStdString();
            return false;
        }
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx.ProductType = model;
        if (!sensors.isEmpty()) {
            const QStringList s = sensors.split(QLatin1Char(','));
            for (int k = 1; k <= 4; ++k) {
                ctx.setEletric(k, s[k - 1] == QLatin1String("A"));
                ctx.setVoltage(k, s[k - 1] == QLatin1String("V"));
            }
        }
        ctx.DevId = 1;
        w = std::make_unique<TFrmMain>();
        if (!w->FormShow()) return false;
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get())) {
            ADD_FAILURE() << "the window did not become active";
            return false;
        }
        child<QComboBox>(w.get(), "dxBarComboCommName")->setCurrentText(sim.ptyPath());
        child<QComboBox>(w.get(), "dxBarComboBaud")->setCurrentText(QStringLiteral("115200"));
        return true;
    }
    void trigger(const char* action) {
        QAction* a = w->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    bool open() {
        trigger("ActionUartOpen");
        return w->session()->link()->serialOpen();
    }
    // F5, then wait for the read to end (the progress bar goes away).
    bool readAll() {
        auto* progress = child<QProgressBar>(w.get(), "cxProgressBar1");
        QTest::keyClick(w.get(), Qt::Key_F5);
        if (!waitFor([&] { return !progress->isHidden(); }, 5000)) return false;
        return waitFor([&] { return progress->isHidden() && w->session()->queueSize() == 0; }, 30000);
    }
    QStringList logLines() const { return w->logPane()->lines(); }
    QStringList warnings() const {
        QStringList out;
        const QStringList lines = logLines();
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String(">[Warn]"))) out << lines[i + 1];
        return out;
    }
    bool logHas(const QString& text, int timeoutMs = 5000) {
        return waitFor([&] { return !logLines().filter(text).isEmpty(); }, timeoutMs);
    }

    SimProcess sim;
    std::unique_ptr<TFrmMain> w;
};

struct ReadCase {
    int model;
    const char* sensors;
};

class WindowReadAll : public WindowSim, public ::testing::WithParamInterface<ReadCase> {};

}  // namespace

TEST_P(WindowReadAll, FillsGridLabelsAndIo) {
    const ReadCase c = GetParam();
    ASSERT_TRUE(start(c.model, QString::fromLatin1(c.sensors)));
    ASSERT_TRUE(open());
    EXPECT_EQ(child<QToolButton>(w.get(), "dxBarLargeButtonUartSwitch")->defaultAction()->objectName(),
              QStringLiteral("ActionUartClose"));
    ASSERT_TRUE(readAll());
    EXPECT_EQ(warnings(), QStringList());

    // The grid: every row the model reads holds the module's value.
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    EXPECT_EQ(grid->value(QStringLiteral("device-name"), 0), QStringLiteral("IO-MODULE"));
    EXPECT_EQ(grid->value(QStringLiteral("modbus-address"), 0), QStringLiteral("1"));
    for (const QString& row : grid->visibleRowNames()) {
        EXPECT_EQ(grid->value(row, 0), w->session()->state()->rowValue(row, 0)) << row.toStdString();
        EXPECT_FALSE(w->session()->state()->rowValue(row, 0).isNull()) << row.toStdString();
    }
    // The header labels in the language in force (English here).
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel3")->text(), QStringLiteral("Dev Name:IO-MODULE"));
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel1")->text(), QStringLiteral("MCU Software Version:V1.2.3"));
    if (c.model == 20)
        EXPECT_EQ(child<QLabel>(w.get(), "cxLabel6")->text(), QStringLiteral("MCU Hardware Version:V2.1"));
    else
        EXPECT_EQ(child<QLabel>(w.get(), "cxLabelDateTime")->text(), QStringLiteral("2019-12-04 09:56:45 3"));

    // IO: the frozen DI pattern 10100101 from DI-1 up, every output off.
    const int n = ChannelCount(c.model);
    if (c.model != 15) {
        for (int k = 1; k <= std::min(n, 8); ++k) {
            auto* led = w->findChild<Led*>(QStringLiteral("AbLED%1").arg(k));
            EXPECT_EQ(led->isOn(), bool((0xA5 >> (k - 1)) & 1)) << "DI-" << k;
        }
    }
    for (int k = 1; k <= n; ++k)
        EXPECT_FALSE(w->findChild<ToggleSwitch*>(QStringLiteral("AbToggleSwitch%1").arg(k))->isOn());
    auto meter = [&](const char* name) {
        auto* m = w->findChild<AnalogInstrument*>(QString::fromLatin1(name));
        return m && m->hasValue() ? m->valueText() : QStringLiteral("-");
    };
    switch (c.model) {
        case 13:
            EXPECT_EQ(meter("Ab120Meter1"), QStringLiteral("2.500"));
            EXPECT_EQ(meter("Ab120Meter2"), QStringLiteral("5.000"));
            EXPECT_EQ(meter("AbThermometer4"), QStringLiteral("25.50"));
            EXPECT_EQ(meter("Ab120Meter5"), QStringLiteral("-"));
            EXPECT_TRUE(w->findChild<Thermometer*>(QStringLiteral("AbThermometer4"))->title().endsWith(
                QStringLiteral("25.50")));
            break;
        case 17:
            EXPECT_EQ(meter("Ab120Meter5"), QStringLiteral("4.000"));
            EXPECT_EQ(meter("Ab120Meter2"), QStringLiteral("5.000"));
            EXPECT_EQ(meter("Ab120Meter7"), QStringLiteral("12.000"));
            EXPECT_EQ(meter("Ab120Meter4"), QStringLiteral("1.234"));
            EXPECT_EQ(meter("Ab120Meter1"), QStringLiteral("-"));
            break;
        case 18:
            EXPECT_EQ(meter("Ab120Meter1"), QStringLiteral("2.500"));
            EXPECT_EQ(meter("Ab120Meter6"), QStringLiteral("8.000"));
            break;
        case 20:
            EXPECT_EQ(meter("Ab120Meter1"), QStringLiteral("2.500"));
            EXPECT_EQ(meter("AbThermometer4"), QStringLiteral("25.50"));
            break;
        default:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, WindowReadAll,
                         ::testing::Values(ReadCase{11, ""}, ReadCase{13, "V,V,-,-"}, ReadCase{15, ""},
                                           ReadCase{17, "A,V,A,V"}, ReadCase{18, "V,A,V,A"},
                                           ReadCase{20, "V,-,-,-"}),
                         [](const auto& info) { return "Model" + std::to_string(info.param.model); });

TEST_F(WindowSim, ScanListsTheSimulatedIdAndStops) {
    ASSERT_TRUE(start(11, QString(), {QStringLiteral("--frozen"), QStringLiteral("--id"), QStringLiteral("7")}));
    ASSERT_TRUE(open());
    auto* scan = child<QToolButton>(w.get(), "dxBarButtonUartSearch");
    scan->click();
    EXPECT_EQ(scan->defaultAction()->objectName(), QStringLiteral("ActionUartStop"));
    auto* list = child<QComboBox>(w.get(), "cxLookupUartSearch");
    EXPECT_FALSE(list->isHidden());
    ASSERT_TRUE(waitFor([&] { return list->count() >= 1; }, 20000));
    EXPECT_EQ(list->itemText(0), QStringLiteral("7"));
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel7")->text(), QStringLiteral("1"));
    scan->click();  // stop
    EXPECT_EQ(scan->defaultAction()->objectName(), QStringLiteral("ActionUartSearch"));
    EXPECT_EQ(w->session()->queueSize(), 0);
    // The id found is the one the next read uses.
    EXPECT_EQ(w->session()->link()->curDevId(), 7);
    ASSERT_TRUE(readAll());
    EXPECT_EQ(child<ParamGrid>(w.get(), "cxVerticalGridParams")->value(QStringLiteral("modbus-address"), 0),
              QStringLiteral("7"));
}

TEST_F(WindowSim, OutputPressSwitchesTheModulesCoilAndFollowsTheEcho) {
    ASSERT_TRUE(start(20, QStringLiteral("V,-,-,-")));
    ASSERT_TRUE(open());
    ASSERT_TRUE(readAll());
    auto* sw = child<ToggleSwitch>(w.get(), "AbToggleSwitch3");
    ASSERT_FALSE(sw->isOn());
    QTest::mouseClick(sw, Qt::LeftButton);
    // The switch shows the module's echo, not the press.
    EXPECT_FALSE(sw->isOn());
    ASSERT_TRUE(waitFor([&] { return sw->isOn(); }));
    EXPECT_EQ(SimProcess::coil(sim.dump(), 1282), 1);
    EXPECT_TRUE(logHas(QStringLiteral("01 05 05 02 FF 00 ")));
    QTest::mouseClick(sw, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !sw->isOn(); }));
    EXPECT_EQ(SimProcess::coil(sim.dump(), 1282), 0);
    EXPECT_EQ(warnings(), QStringList());
}

TEST_F(WindowSim, AutomaticRefreshMovesTheMeters) {
    ASSERT_TRUE(start(13, QStringLiteral("V,V,-,-"), {}));  // not frozen: the inputs drift
    ASSERT_TRUE(open());
    auto* meter = child<Meter120>(w.get(), "Ab120Meter1");
    auto* toggle = child<QCheckBox>(w.get(), "dxToggleSwitch1");
    w->session()->reader()->setRefreshInterval(100);
    toggle->click();
    EXPECT_TRUE(w->session()->reader()->refreshTimerActive());
    ASSERT_TRUE(waitFor([&] { return meter->hasValue(); }, 10000));
    const double first = meter->value();
    EXPECT_TRUE(waitFor([&] { return meter->value() != first; }, 15000)) << "the meter stood still at " << first;
    toggle->click();
    EXPECT_FALSE(w->session()->reader()->refreshTimerActive());
    EXPECT_EQ(warnings(), QStringList());
}

TEST_F(WindowSim, RawSendLogsTheExactFramesWithAndWithoutCrc) {
    ASSERT_TRUE(start(11, QString()));
    ASSERT_TRUE(open());
    auto* text = child<QPlainTextEdit>(w.get(), "cxRichEditSend");
    text->setPlainText(QStringLiteral("01 03 00 B1\r\n00 01"));
    child<QPushButton>(w.get(), "cxButtonSendAddCRC")->click();
    ASSERT_TRUE(logHas(QStringLiteral("01 03 00 B1 00 01 D4 2D ")));
    // The module's answer: its id register.
    ASSERT_TRUE(logHas(QStringLiteral("01 03 02 00 01 79 84 ")));

    w->clearPanes();
    text->setPlainText(QStringLiteral("01 03 00 B1 00 01"));
    child<QPushButton>(w.get(), "cxButtonSendHex")->click();
    ASSERT_TRUE(logHas(QStringLiteral("01 03 00 B1 00 01")));
    EXPECT_TRUE(logLines().filter(QStringLiteral("D4 2D")).isEmpty());

    w->clearPanes();
    text->setPlainText(QStringLiteral("0103G0"));
    child<QPushButton>(w.get(), "cxButtonSendAddCRC")->click();
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("The input is not valid!")});
    EXPECT_TRUE(logLines().filter(QStringLiteral("[Tx ->]")).isEmpty());
}

TEST_F(WindowSim, NetworkModeReadsOverTcp) {
    ASSERT_TRUE(start(13, QStringLiteral("A,A,-,-")));
    trigger("ActionUseTcp");
    w->addNetworkDevice(QStringLiteral("127.0.0.1"), 1, QStringLiteral("IO-MODULE"), QString());
    auto* box = child<QComboBox>(w.get(), "cxLookupUDPSearch");
    box->setCurrentIndex(0);
    auto* port = child<QLineEdit>(w.get(), "dxBarEditTcpSPort");
    port->clear();
    QTest::keyClicks(port, QString::number(sim.tcpPort()));
    EXPECT_EQ(w->session()->link()->tcpPort(), sim.tcpPort());
    ASSERT_TRUE(readAll());
    EXPECT_TRUE(w->session()->link()->tcpActive());
    EXPECT_EQ(child<ParamGrid>(w.get(), "cxVerticalGridParams")->value(QStringLiteral("device-name"), 0),
              QStringLiteral("IO-MODULE"));
    EXPECT_EQ(child<Meter120>(w.get(), "Ab120Meter5")->valueText(), QStringLiteral("4.000"));
    EXPECT_EQ(warnings(), QStringList());
}

TEST_F(WindowSim, ModuleGoneMidReadWarnsEndsProgressAndRecovers) {
    ASSERT_TRUE(start(11, QString()));
    ASSERT_TRUE(open());
    auto* progress = child<QProgressBar>(w.get(), "cxProgressBar1");
    QTest::keyClick(w.get(), Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return !progress->isHidden(); }));
    sim.stop();  // the far end closes
    ASSERT_TRUE(waitFor([&] { return progress->isHidden(); }, 30000));
    EXPECT_FALSE(warnings().isEmpty());
    // The window answers: the port can be closed and a typed port that does
    // not exist only brings the link's warning.
    if (w->session()->link()->serialOpen()) trigger("ActionUartClose");
    EXPECT_FALSE(w->session()->link()->serialOpen());
    child<QComboBox>(w.get(), "dxBarComboCommName")->setCurrentText(QStringLiteral("/dev/nonexistent-kvtio"));
    const int before = warnings().size();
    trigger("ActionUartOpen");
    EXPECT_FALSE(w->session()->link()->serialOpen());
    EXPECT_EQ(warnings().size(), before + 1);
    EXPECT_EQ(child<QToolButton>(w.get(), "dxBarLargeButtonUartSwitch")->defaultAction()->objectName(),
              QStringLiteral("ActionUartOpen"));
}

// The module stops while the automatic refresh runs over TCP: the refresh
// ends (the toggle too), the log says so once with the system's reason, and
// the status bar shows the link lost; no warning on every tick.
TEST_F(WindowSim, LostTcpLinkEndsTheRefreshOnceAndTheStatusBarSaysLost) {
    ASSERT_TRUE(start(13, QStringLiteral("A,A,-,-")));
    trigger("ActionUseTcp");
    w->addNetworkDevice(QStringLiteral("127.0.0.1"), 1, QStringLiteral("IO-MODULE"), QString());
    child<QComboBox>(w.get(), "cxLookupUDPSearch")->setCurrentIndex(0);
    auto* port = child<QLineEdit>(w.get(), "dxBarEditTcpSPort");
    port->clear();
    QTest::keyClicks(port, QString::number(sim.tcpPort()));
    auto* status = w->statusPanel();
    ASSERT_NE(status, nullptr);
    auto* linkLabel = child<QLabel>(w.get(), "statusLink");
    auto* toggle = child<QCheckBox>(w.get(), "dxToggleSwitch1");
    ASSERT_TRUE(readAll());
    ASSERT_TRUE(w->session()->link()->tcpActive());
    EXPECT_TRUE(status->lastCompleteRead().isValid());
    w->session()->reader()->setRefreshInterval(100);
    toggle->click();
    EXPECT_TRUE(linkLabel->text().contains(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()))) << linkLabel->text().toStdString();
    EXPECT_TRUE(status->countersText().startsWith(QString::number(status->stats().counts().Requests)));
    EXPECT_GT(status->stats().counts().Answered, 0);

    sim.stop();
    ASSERT_TRUE(waitFor([&] { return !toggle->isChecked(); }, 10000));
    EXPECT_FALSE(w->session()->reader()->refreshTimerActive());
    EXPECT_TRUE(status->linkLost());
    EXPECT_TRUE(linkLabel->text().contains(QStringLiteral("lost"))) << linkLabel->text().toStdString();
    // Ten more ticks' time: nothing more is said.
    const QStringList said = warnings();
    QTest::qWait(1000);
    EXPECT_EQ(warnings(), said);
    // In the window's language (English here), with the system's reason.
    const QStringList ended = said.filter(QStringLiteral("Automatic refresh stopped, the link was lost: "));
    ASSERT_EQ(ended.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(ended.first().size(), QStringLiteral("Automatic refresh stopped, the link was lost: ").size());
}

// A pressed output keeps the keyboard focus while its write is under way: a
// second Space goes to the same output, never to its neighbour.
TEST_F(WindowSim, APressedOutputKeepsTheFocusWhileItsWriteIsUnderWay) {
    ASSERT_TRUE(start(20, QStringLiteral("V,-,-,-")));
    ASSERT_TRUE(open());
    ASSERT_TRUE(readAll());
    auto* sw = child<ToggleSwitch>(w.get(), "AbToggleSwitch3");
    auto* next = child<ToggleSwitch>(w.get(), "AbToggleSwitch4");
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(sw->hasFocus());
    // Busy while the write waits, yet enabled and focused.
    EXPECT_TRUE(sw->isBusy());
    EXPECT_TRUE(sw->isEnabled());
    ASSERT_TRUE(waitFor([&] { return sw->isOn() && !sw->isBusy(); }));
    EXPECT_TRUE(sw->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(sw->hasFocus());
    EXPECT_TRUE(sw->isBusy());
    // A press while busy is not taken.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !sw->isOn() && !sw->isBusy(); }));
    EXPECT_TRUE(sw->hasFocus());
    EXPECT_EQ(SimProcess::coil(sim.dump(), 1282), 0);
    EXPECT_EQ(SimProcess::coil(sim.dump(), 1283), 0);
    EXPECT_FALSE(next->isOn());
    EXPECT_EQ(warnings(), QStringList());
}

// Values the last read did not confirm are shown stale until read again: a
// block the module left unanswered, another device id; the next good read
// clears them.
TEST_F(WindowSim, UnconfirmedValuesAreStaleUntilTheNextGoodRead) {
    ASSERT_TRUE(start(13, QStringLiteral("V,V,-,-")));
    ASSERT_TRUE(open());
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    auto staleRows = [&] {
        QStringList out;
        for (const QString& row : grid->rowNames())
            if (grid->isStale(row)) out << row;
        return out;
    };
    ASSERT_TRUE(readAll());
    EXPECT_EQ(staleRows(), QStringList());
    // Each value carries the time it was read.
    EXPECT_TRUE(child<Led>(w.get(), "AbLED1")->toolTip().startsWith(QStringLiteral("Read ")));
    const QString name = grid->value(QStringLiteral("device-name"), 0);
    ASSERT_FALSE(name.isEmpty());

    // The module stops answering (held, its line still open): the reads time
    // out, and what they showed is stale, with since when and why; the values
    // stay on screen.
    ASSERT_EQ(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    // The refresh reads the module's clock first.
    auto* clock = child<QLabel>(w.get(), "cxLabelDateTime");
    auto* lamp = child<Led>(w.get(), "AbLED1");
    auto* toggle = child<QCheckBox>(w.get(), "dxToggleSwitch1");
    w->session()->reader()->setRefreshInterval(100);
    toggle->click();
    EXPECT_TRUE(waitFor([&] { return clock->property("stale").toBool(); }, 15000));
    if (toggle->isChecked()) toggle->click();
    w->session()->clearQueue();
    EXPECT_FALSE(clock->text().isEmpty());
    EXPECT_TRUE(clock->toolTip().contains(QStringLiteral("no answer"))) << clock->toolTip().toStdString();
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_TRUE(waitFor([&] { return !staleRows().isEmpty(); }, 15000));
    w->session()->clearQueue();
    ::kill(pid_t(sim.pid()), SIGCONT);
    for (const QString& row : staleRows()) EXPECT_FALSE(grid->value(row, 0).isEmpty()) << row.toStdString();
    // The next good read clears it.
    ASSERT_TRUE(readAll());
    EXPECT_EQ(staleRows(), QStringList());
    EXPECT_FALSE(clock->property("stale").toBool());

    // Another device id: nothing shown is that module's.
    auto* id = child<QLineEdit>(w.get(), "cxTextEditUart");
    id->setText(QStringLiteral("9"));
    EXPECT_TRUE(grid->isStale(QStringLiteral("device-name")));
    EXPECT_TRUE(lamp->property("stale").toBool());
    EXPECT_TRUE(lamp->toolTip().contains(QStringLiteral("another device id"))) << lamp->toolTip().toStdString();
    id->setText(QStringLiteral("1"));
    ASSERT_TRUE(readAll());
    EXPECT_EQ(staleRows(), QStringList());
    EXPECT_FALSE(lamp->property("stale").toBool());
}

// Rows whose caption lists numbered choices are drop-downs of those choices in
// the window's language; the module holds the number. Per case: pick the
// choice, the simulator's register holds its number; read everything again,
// the drop-down shows the choice read back.
struct ChoicePick {
    const char* row;
    const char* choice;  // the caption's text of the choice, in the window's language
    int number;          // what the module holds afterwards
};
struct ChoiceCase {
    int model;
    int locale;  // 0 English, 2052 Chinese
    std::vector<ChoicePick> picks;
};

class WindowChoices : public WindowSim, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(WindowChoices, PickWritesTheNumberAndReadBackShowsTheChoice) {
    const ChoiceCase& c = GetParam();
    AppSettings().IniSys.setSystemLocale(c.locale);
    ASSERT_TRUE(start(c.model, QString()));
    ASSERT_TRUE(open());
    ASSERT_TRUE(readAll());
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    const TRegisterMap* map = w->session()->registerMap();
    for (const ChoicePick& p : c.picks) {
        const QString row = QString::fromLatin1(p.row);
        SCOPED_TRACE(p.row);
        auto* combo = qobject_cast<QComboBox*>(grid->editor(row, 0));
        ASSERT_NE(combo, nullptr) << "not a drop-down";
        const TDataBind* tpl = map->rowTemplate(row);
        ASSERT_NE(tpl, nullptr);
        const int addr = tpl->StartAddr;
        // What was read selects its choice (or shows a number the list lacks).
        const int before = SimProcess::holding(sim.dump(), addr);
        ASSERT_NE(before, p.number) << "the case must change the value";
        EXPECT_EQ(grid->value(row, 0), QString::number(before));
        const int at = combo->findData(QString::number(before));
        EXPECT_EQ(combo->currentText(), at >= 0 ? combo->itemText(at) : QString::number(before));
        // The user picks the choice by its caption text.
        const int idx = combo->findText(QString::fromUtf8(p.choice));
        ASSERT_GE(idx, 0) << "no choice " << p.choice << " in " << combo->count() << " entries";
        combo->setCurrentIndex(idx);
        emit combo->activated(idx);
        ASSERT_TRUE(waitFor([&] { return SimProcess::holding(sim.dump(), addr) == p.number; }))
            << "the module holds " << SimProcess::holding(sim.dump(), addr);
        grid->setValue(row, 0, QString());
    }
    ASSERT_TRUE(readAll());
    for (const ChoicePick& p : c.picks) {
        const QString row = QString::fromLatin1(p.row);
        auto* combo = qobject_cast<QComboBox*>(grid->editor(row, 0));
        EXPECT_EQ(combo->currentText(), QString::fromUtf8(p.choice)) << p.row;
        EXPECT_EQ(grid->value(row, 0), QString::number(p.number)) << p.row;
    }
    EXPECT_EQ(warnings(), QStringList());
    w->language()->ChooseLanguage(-1);  // the next test starts in English again
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowChoices,
    ::testing::Values(
        ChoiceCase{11, 0, {{"rs485-mode", "master", 1}, {"register-packet", "custom", 3},
                           {"wifi-mode", "STA", 2}, {"wan-ip-mode", "DHCP", 1}, {"work-mode", "firmware upgrade", 2}}},
        ChoiceCase{13, 2052, {{"rs485-mode", "主机", 1}, {"output-hold", "一直保持", 1}, {"register-packet", "自定义", 3}}},
        ChoiceCase{12, 0, {{"register-packet-imei", "IMEI", 2}, {"output-hold", "hold over restart, not over power loss", 2}}},
        ChoiceCase{18, 2052, {{"lora-mode", "定点", 2}, {"lora-fec", "OFF", 0}}},
        ChoiceCase{20, 0, {{"firmware-upgrade-enable", "upgrade", 1}, {"socket-a-register-packet", "Custom", 3},
                           {"wan-ip-mode", "DHCP", 1}}}),
    [](const auto& info) {
        return "Model" + std::to_string(info.param.model) + (info.param.locale ? "Chinese" : "English");
    });

// Every row of every model whose caption in force lists numbered choices is a
// drop-down of exactly those choices, in English and after a switch to
// Chinese; no other row is.
TEST_F(WindowTest, EveryChoiceRowOfEveryModelIsADropDownInTheLanguageInForce) {
    int choiceRows = 0;
    for (int model = 11; model <= 20; ++model) {
        SCOPED_TRACE(model);
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx.ProductType = model;
        auto w = std::make_unique<TFrmMain>();
        ASSERT_TRUE(w->FormShow());
        auto* grid = w->findChild<ParamGrid*>(QStringLiteral("cxVerticalGridParams"));
        ASSERT_NE(grid, nullptr);
        for (int locale : {0, 2052}) {
            w->language()->ChooseLanguage(locale ? w->language()->FindLanguageByLocale(locale) : -1);
            for (const QString& row : grid->visibleRowNames()) {
                if (grid->editorCount(row) != 1) continue;
                const auto choices = CaptionChoices(grid->editorCaption(row, 0));
                auto* combo = qobject_cast<QComboBox*>(grid->editor(row, 0));
                if (choices.isEmpty()) {
                    // A row the model captions without numbers keeps them as the list.
                    if (combo)
                        for (int i = 0; i < combo->count(); ++i)
                            EXPECT_EQ(combo->itemText(i), combo->itemData(i).toString()) << row.toStdString();
                    continue;
                }
                ++choiceRows;
                ASSERT_NE(combo, nullptr) << row.toStdString() << " is no drop-down";
                QList<QPair<int, QString>> shown;
                for (int i = 0; i < combo->count(); ++i)
                    shown.append({combo->itemData(i).toString().toInt(), combo->itemText(i)});
                EXPECT_EQ(shown, choices) << row.toStdString() << " locale " << locale;
            }
        }
        w->language()->ChooseLanguage(-1);
    }
    EXPECT_GE(choiceRows, 40);
}

// ---- decoded frames in the log ----------------------------------------------

namespace {

struct DecodeCase {
    int locale;          // 0 English, 2052 Chinese
    const char* read;    // the words of a read of holding register 177
    const char* refused; // an exception reply to a read of an address the module lacks
    const char* timeout; // the warning of a request that got no answer
};

class WindowDecode : public WindowSim, public ::testing::WithParamInterface<DecodeCase> {
protected:
    void rawSend(const char* hex) {
        child<QPlainTextEdit>(w.get(), "cxRichEditSend")->setPlainText(QString::fromLatin1(hex));
        child<QPushButton>(w.get(), "cxButtonSendAddCRC")->click();
    }
    // The line after the first one holding text, waited for.
    QString lineAfter(const QString& text) {
        QString out;
        waitFor([&] {
            const QStringList lines = logLines();
            for (int i = 0; i + 1 < lines.size(); ++i)
                if (lines[i].contains(text)) return !(out = lines[i + 1]).isEmpty();
            return false;
        });
        return out;
    }
    static bool hasCjk(const QString& s) {
        for (QChar c : s)
            if (c.unicode() >= 0x3000) return true;
        return false;
    }
};

}  // namespace

// With the switch on, each frame has its words on the line under its bytes,
// in the window's language; a time-out's warning says what went unanswered.
// The words belong to the frame's entry: a filter on them shows the frame.
// Their colour reads on both palettes. Off, the log is as it always was.
TEST_P(WindowDecode, FramesInWordsUnderTheirBytes) {
    const DecodeCase& c = GetParam();
    AppSettings().IniSys.setSystemLocale(c.locale);
    ASSERT_TRUE(start(11, QString()));
    ASSERT_TRUE(open());
    auto* button = child<QToolButton>(w.get(), "logDecodeButton");
    ASSERT_FALSE(w->logDecode());

    rawSend("01 03 00 B1 00 01");
    ASSERT_TRUE(logHas(QStringLiteral("01 03 02 00 01 79 84")));
    EXPECT_TRUE(logLines().filter(QRegularExpression(QStringLiteral("^  = "))).isEmpty());

    button->click();
    ASSERT_TRUE(w->logDecode());
    EXPECT_TRUE(AppSettings().IniSys.SystemLogDecode());
    w->clearPanes();
    rawSend("01 03 00 B1 00 01");
    const QString request = lineAfter(QStringLiteral("01 03 00 B1 00 01 D4 2D"));
    EXPECT_TRUE(request.startsWith(QStringLiteral("  = ") + QString::fromUtf8(c.read))) << request.toStdString();
    EXPECT_EQ(lineAfter(QStringLiteral("01 03 02 00 01 79 84")), QStringLiteral("  = → 1"));

    rawSend("01 03 FF 00 00 01");
    const QString refused = lineAfter(QStringLiteral("01 83 02"));
    EXPECT_EQ(refused, QStringLiteral("  = ") + QString::fromUtf8(c.refused));

    // A time-out: the module held, one read of the IO (given up sooner than
    // the line's own pace would).
    w->session()->master()->setTimeoutMs(300);
    ASSERT_EQ(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    ASSERT_TRUE(w->session()->reader()->readIo());
    const QString unanswered = lineAfter(QString::fromUtf8(c.timeout));
    ::kill(pid_t(sim.pid()), SIGCONT);
    w->session()->clearQueue();
    EXPECT_TRUE(unanswered.startsWith(QStringLiteral("  = read inputs 32 ×8").replace(QStringLiteral("read inputs"), c.locale ? QStringLiteral("读离散输入") : QStringLiteral("read inputs"))))
        << logLines().join(QLatin1Char('\n')).toStdString();

    const QStringList decoded = logLines().filter(QRegularExpression(QStringLiteral("^  = ")));
    ASSERT_GE(decoded.size(), 4);
    static const QRegularExpression english(QStringLiteral("\\b(read|write|exception|function|echo|reply)\\b"));
    for (const QString& l : decoded) {
        if (c.locale == 2052) {
            EXPECT_FALSE(l.contains(english)) << l.toStdString();
        } else {
            EXPECT_FALSE(hasCjk(l)) << l.toStdString();
        }
    }

    // The filter keeps the words with their frame.
    auto* text = child<QLineEdit>(w.get(), "logTextFilter");
    text->setText(QString::fromUtf8(c.refused).section(QLatin1Char(' '), 2));
    const QStringList lines = logLines();
    const int hex = int(lines.indexOf(QRegularExpression(QStringLiteral("01 83 02.*"))));
    ASSERT_GT(hex, 0);
    EXPECT_TRUE(w->logPane()->lineShown(hex - 1));  // the entry's head
    EXPECT_TRUE(w->logPane()->lineShown(hex));
    EXPECT_TRUE(w->logPane()->lineShown(hex + 1));
    EXPECT_FALSE(w->logPane()->lineShown(int(lines.indexOf(QRegularExpression(QStringLiteral("01 03 02 00 01.*"))))));
    text->clear();

    // Legible on the light and the dark palette.
    for (const QPalette& palette : {QApplication::style()->standardPalette(), DarkPalette()}) {
        w->logPane()->setPalette(palette);
        const QColor base = palette.color(QPalette::Base);
        for (QTextBlock b = w->logPane()->document()->begin(); b.isValid(); b = b.next()) {
            if (!b.text().startsWith(QStringLiteral("  = "))) continue;
            const QColor fg = b.begin().fragment().charFormat().foreground().color();
            EXPECT_GE(ContrastRatio(fg, base), MinTextContrast) << b.text().toStdString();
        }
    }

    // Kept for the next window.
    button->click();
    EXPECT_FALSE(AppSettings().IniSys.SystemLogDecode());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WindowDecode,
    ::testing::Values(DecodeCase{0, "read holding 177 ×1", "exception 02 illegal data address", "Data timeout"},
                      DecodeCase{2052, "读保持寄存器 177 ×1", "异常 02 非法数据地址", "数据超时"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.locale ? "Chinese" : "English"; });

// ---- recording the IO ---------------------------------------------------------

namespace {

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A CSV row without its time.
QString afterTime(const QString& row) { return row.section(QLatin1Char(','), 1); }

}  // namespace

// The record button writes one row per refresh tick, as kvtio-cli record
// writes them for the same module (header, values, status); the status bar
// shows the file and its rows. A module that does not answer is a "timeout"
// row without values, a module gone a "lost" row; stopping closes the file.
TEST_F(WindowSim, RecordWritesARowPerPollAsTheCommandLineDoes) {
    ASSERT_TRUE(start(13, QStringLiteral("V,V,-,-")));
    ASSERT_TRUE(open());
    const QString file = path(QStringLiteral("io.csv"));
    ASSERT_TRUE(w->startRecording(file));
    auto* action = w->findChild<QAction*>(QStringLiteral("actionRecord"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    auto* status = child<QToolButton>(w.get(), "statusRecord");
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->toolTip().contains(file)) << status->toolTip().toStdString();

    auto* toggle = child<QCheckBox>(w.get(), "dxToggleSwitch1");
    w->session()->reader()->setRefreshInterval(100);
    toggle->click();
    ASSERT_TRUE(waitFor([&] { return w->recorder()->rows() >= 3; }, 15000));
    toggle->click();
    ASSERT_TRUE(waitFor([&] { return w->session()->queueSize() == 0; }));
    EXPECT_EQ(status->text(), QStringLiteral("io.csv · %1 rows").arg(w->recorder()->rows()));

    // What kvtio-cli records from the same module.
    const QString cliFile = path(QStringLiteral("cli.csv"));
    QProcess cli;
    cli.start(QStringLiteral(KVTIO_BIN_DIR "/kvtio-cli"),
              {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), QStringLiteral("--model"),
               QStringLiteral("13"), QStringLiteral("--sensors"), QStringLiteral("V,V,-,-"), QStringLiteral("record"),
               cliFile, QStringLiteral("--count"), QStringLiteral("1")});
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QStringList want = fileLines(cliFile);
    ASSERT_EQ(want.size(), 2);
    EXPECT_EQ(afterTime(want[1]), QStringLiteral("1,0,1,0,0,0,0,0,2.500,5.000,25.50,ok"));  // the frozen module

    QStringList rows = fileLines(file);
    ASSERT_EQ(rows.size(), w->recorder()->rows() + 1);
    EXPECT_EQ(rows[0], want[0]);
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(afterTime(rows[i]), afterTime(want[1])) << rows[i].toStdString();
        EXPECT_EQ(rows[i].section(QLatin1Char(','), 0, 0).size(), want[1].section(QLatin1Char(','), 0, 0).size());
    }

    // The module held: the next read of the IO is a time-out row (given up
    // sooner than the line's own pace would).
    w->session()->master()->setTimeoutMs(300);
    ASSERT_EQ(::kill(pid_t(sim.pid()), SIGSTOP), 0);
    const qint64 before = w->recorder()->rows();
    ASSERT_TRUE(w->session()->reader()->readIo());
    ASSERT_TRUE(waitFor([&] { return w->recorder()->rows() > before; }, 20000));
    ::kill(pid_t(sim.pid()), SIGCONT);
    rows = fileLines(file);
    EXPECT_EQ(afterTime(rows.last()), QString(11, QLatin1Char(',')) + QStringLiteral("timeout"));

    // The module gone: a "lost" row.
    sim.stop();
    ASSERT_TRUE(waitFor([&] { return fileLines(file).last().endsWith(QStringLiteral(",lost")); }, 10000))
        << fileLines(file).last().toStdString();
    EXPECT_EQ(afterTime(fileLines(file).last()), QString(11, QLatin1Char(',')) + QStringLiteral("lost"));

    // Closing the port stops it: nothing more is written.
    if (w->session()->link()->serialOpen()) trigger("ActionUartClose");
    else w->stopRecording();
    EXPECT_FALSE(w->recorder()->isRecording());
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(status->isVisible());
}

// A file that cannot be written: a message in the window's language, and no
// recording.
class WindowRecordLanguage : public WindowSim, public ::testing::WithParamInterface<int> {};

TEST_P(WindowRecordLanguage, AnUnwritablePathSaysWhyAndDoesNotRecord) {
    const int locale = GetParam();
    AppSettings().IniSys.setSystemLocale(locale);
    ASSERT_TRUE(start(13, QStringLiteral("V,V,-,-")));
    EXPECT_FALSE(w->startRecording(path(QStringLiteral("no-such-folder/io.csv"))));
    EXPECT_FALSE(w->recorder()->isRecording());
    EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("actionRecord"))->isChecked());
    EXPECT_FALSE(child<QToolButton>(w.get(), "statusRecord")->isVisible());
    auto* box = w->findChild<QMessageBox*>(QStringLiteral("recordProblemBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().startsWith(locale ? QStringLiteral("无法记录到 ") : QStringLiteral("Cannot record to ")))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("io.csv")));
    box->close();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowRecordLanguage, ::testing::Values(0, 2052),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param ? "Chinese" : "English"; });

// A row that cannot be written (the file may grow no further) stops the
// recording and says why; it never stops silently.
TEST_F(WindowSim, ARowThatCannotBeWrittenStopsTheRecordingWithAMessage) {
    ASSERT_TRUE(start(13, QStringLiteral("V,V,-,-")));
    ASSERT_TRUE(open());
    const QString file = path(QStringLiteral("io.csv"));
    ASSERT_TRUE(w->startRecording(file));
    // Room for a row or two more.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = rlim_t(QFileInfo(file).size() + 150);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto* toggle = child<QCheckBox>(w.get(), "dxToggleSwitch1");
    w->session()->reader()->setRefreshInterval(100);
    toggle->click();
    const bool stopped = waitFor([&] { return !w->recorder()->isRecording(); }, 15000);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    toggle->click();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("actionRecord"))->isChecked());
    auto* box = w->findChild<QMessageBox*>(QStringLiteral("recordProblemBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Recording stopped: cannot write ") + file)) << box->text().toStdString();
    box->close();
}
