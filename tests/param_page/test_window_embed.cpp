// The main window with the parameter page's writes and command row installed,
// against kvtio-sim and driven through its controls: a grid edit lands in the
// module, the command row carries the model's buttons in the window's
// language, restore defaults asks in a real question box first.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "SimProcess.h"
#include "WindowFixture.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/grid/ParamGrid.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Starts kvtio-sim on a pseudo-terminal, builds the main window, and opens the port through the
// window's own controls. It also records each answered write as an RTU frame.
class WindowEmbed : public WindowTest {
protected:
    // The sensors string is read as four comma-separated letters, one per channel. "A" sets the
    // channel's electric flag and "V" its voltage flag, and any other letter clears both;
    // "V,-,-,-" marks channel 1 as voltage only.
    bool start(int model, const QString& sensors = QString()) {
        QStringList args{QStringLiteral("--model"), QString::number(model), QStringLiteral("--pty"),
                         QStringLiteral("--frozen")};
        if (!sensors.isEmpty()) args << QStringLiteral("--sensors") << sensors;
        if (!sim.start(args)) {
            ADD_FAILURE() << sim.error().toStdString();
            return false;
        }
        // The session settings are written before the window is constructed.
        TSessionContext& ctx = AppSettings().IniOpt.Session;
        ctx.ProductType = model;
        if (!sensors.isEmpty()) {
            const QStringList s = sensors.split(QLatin1Char(','));
            for (int k = 1; k <= 4; ++k) {
                ctx.setEletric(k, s[k - 1] == QLatin1String("A"));
                ctx.setVoltage(k, s[k - 1] == QLatin1String("V"));
            }
        }
        // Device id 1 matches the leading 01 of every expected frame.
        ctx.DevId = 1;
        w = std::make_unique<TFrmMain>();
        if (!w->FormShow()) return false;
        w->show();
        // Only writes with the Answered outcome are recorded, so reads, refusals and timeouts
        // never change writes.size().
        QObject::connect(w->session(), &TDeviceSession::requestEnded,
                         [this](const TDataBind& req, TRequestOutcome outcome) {
                             if (req.Opera == TWrite && outcome == TRequestOutcome::Answered)
                                 writes.append(EncodeRtuRequest(req.Request));
                         });
        // The port is chosen and opened as a user would, and start() reports whether the link
        // really opened.
        child<QComboBox>(w.get(), "dxBarComboCommName")->setCurrentText(sim.ptyPath());
        child<QComboBox>(w.get(), "dxBarComboBaud")->setCurrentText(QStringLiteral("115200"));
        w->findChild<QAction*>(QStringLiteral("ActionUartOpen"))->trigger();
        return w->session()->link()->serialOpen();
    }
    // The spy exists before the click, so a queue that drains during the click still counts;
    // otherwise it waits up to 30 s.
    bool readAll() {
        QSignalSpy drained(w->session(), &TDeviceSession::queueDrained);
        w->dxBarLargeButtonQueryClick();
        return drained.count() > 0 || drained.wait(30000);
    }
    // isHidden checks only the widget's own hidden flag, so the answer holds even while an
    // ancestor is not on screen.
    bool shown(const char* name) {
        auto* b = w->findChild<QWidget*>(QLatin1String(name));
        EXPECT_NE(b, nullptr) << name;
        return b && !b->isHidden();
    }

    SimProcess sim;
    std::unique_ptr<TFrmMain> w;
    QList<QByteArray> writes;
};

}  // namespace

TEST_F(WindowEmbed, GridEditLandsAndCommandRowFollowsTheModel) {
    ASSERT_TRUE(start(11));
    w->actionTab2Execute();
    ASSERT_TRUE(readAll());

    // The command row in the window's language (English in these tests).
    EXPECT_TRUE(shown("cxButtonRestore"));
    EXPECT_FALSE(shown("cxButtonReset"));
    EXPECT_TRUE(shown("cxButtonRestart"));
    EXPECT_TRUE(shown("cxButtonTiming"));
    EXPECT_FALSE(shown("cxBtnWebpage"));
    EXPECT_EQ(child<QPushButton>(w.get(), "cxButtonRestore")->text(), QStringLiteral("Restore Defaults"));
    EXPECT_EQ(child<QPushButton>(w.get(), "cxButtonSaveConfig")->text(),
              QStringLiteral("Save configuration…"));

    // A value typed into the window's grid and Enter: the module holds it.
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    auto* name = qobject_cast<QLineEdit*>(grid->editor(QStringLiteral("device-name"), 0));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    // "HALL" packs two characters per register: 'H','A' gives 0x4841 in 4232 and 'L','L' gives
    // 0x4C4C in 4233.
    QTest::keyClicks(name, QStringLiteral("HALL"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return writes.size() == 1; }));
    EXPECT_EQ(SimProcess::holding(sim.dump(), 4232), 0x4841);
    EXPECT_EQ(SimProcess::holding(sim.dump(), 4233), 0x4C4C);

    // Restore defaults asks in a question box; "Yes" sends it.
    QString asked;
    // The question box is modal, so the click below blocks inside its loop. The timer polls from
    // within that loop, records the text, stops itself and answers Yes.
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            probe.stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    probe.start();
    child<QPushButton>(w.get(), "cxButtonRestore")->click();
    // A non-empty text proves the box was shown before the click returned.
    EXPECT_FALSE(asked.isEmpty());
    ASSERT_TRUE(waitFor([&] { return writes.size() == 2; }));
    // Function 6 writes 0002 to register 0x00B3 (179) of device 1.
    EXPECT_EQ(writes[1], QByteArray::fromHex("0106 00B3 0002"));
    // After the restore, a read shows the module's default name again.
    ASSERT_TRUE(readAll());
    EXPECT_EQ(grid->value(QStringLiteral("device-name"), 0), QStringLiteral("IO-MODULE"));
}

// Model 20 with only channel 1 as voltage shows reset instead of restore and no clock. Its restart
// goes to register 0x61EC rather than 0x00B3.
TEST_F(WindowEmbed, EpsilonCommandRow) {
    ASSERT_TRUE(start(20, QStringLiteral("V,-,-,-")));
    EXPECT_FALSE(shown("cxButtonRestore"));
    EXPECT_TRUE(shown("cxButtonReset"));
    EXPECT_TRUE(shown("cxButtonRestart"));
    EXPECT_FALSE(shown("cxButtonTiming"));
    child<QPushButton>(w.get(), "cxButtonRestart")->click();
    ASSERT_TRUE(waitFor([&] { return writes.size() == 1; }));
    EXPECT_EQ(writes[0], QByteArray::fromHex("0106 61EC 0001"));
}
