// The main window's two firmware upgrade buttons: which one shows for which
// model in which mode, and the serial one closing the main link before its
// window opens.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "SimProcess.h"
#include "WindowFixture.h"
#include "ui/upgrade/FrmDevFwUp.h"
#include "ui/upgrade/FrmFwUp.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/upgrade/UpgradeButtons.h"
#include "util/Globals.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

// Fixture that builds a new main window for each test, with the model chosen before the window
// exists. The window is held in w so a test can destroy it on purpose.
class UpgradeButtonsTest : public WindowTest {
protected:
    // The model goes into the global settings first, and only then is a new window built, shown
    // and returned as true. False means FormShow refused, and the window is left unshown.
    bool open(int model) {
        AppSettings().IniOpt.Session.ProductType = model;
        w = std::make_unique<TFrmMain>();
        if (!w->FormShow()) return false;
        w->show();
        return true;
    }
    // Looks the action up by object name among the window's children and fires it as a menu or
    // button would. A failed lookup prints the name.
    void trigger(const char* name) {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    // A bar lays out (and shows or hides) its items at its next layout pass.
    bool shown(const char* name) {
        QApplication::processEvents();
        // isVisibleTo(window) asks whether the button would show if the window did, so the answer
        // does not depend on the window being on screen.
        return child<QToolButton>(w.get(), name)->isVisibleTo(w.get());
    }

    // Owned here. A test may reset it to destroy the window and its children early.
    std::unique_ptr<TFrmMain> w;
};

// One row of the table. It gives the model, whether the serial button shows in serial mode, and
// whether the network button shows in network mode.
struct VisibilityCase {
    int model;
    bool serialInSerialMode, networkInNetworkMode;
};

class UpgradeVisibility : public UpgradeButtonsTest, public ::testing::WithParamInterface<VisibilityCase> {};

}  // namespace

// Walks serial mode, then network mode through ActionUseTcp, then serial mode again through
// ActionUseUart. The other mode's button stays hidden for every model; for example, model 20 shows
// nothing in serial mode and the network button after ActionUseTcp.
TEST_P(UpgradeVisibility, FollowsModelAndMode) {
    const VisibilityCase c = GetParam();
    ASSERT_TRUE(open(c.model));
    EXPECT_EQ(shown("dxBarLargeButtonFwUp"), c.serialInSerialMode);
    EXPECT_FALSE(shown("dxBarLargeButtonEthFwUp"));
    trigger("ActionUseTcp");
    EXPECT_FALSE(shown("dxBarLargeButtonFwUp"));
    EXPECT_EQ(shown("dxBarLargeButtonEthFwUp"), c.networkInNetworkMode);
    trigger("ActionUseUart");
    EXPECT_EQ(shown("dxBarLargeButtonFwUp"), c.serialInSerialMode);
    EXPECT_FALSE(shown("dxBarLargeButtonEthFwUp"));
}

// Models 11, 15 and 18 get only the serial button, and 20 gets only the network one. The name
// generator turns the model into the suffix, e.g. Model20.
INSTANTIATE_TEST_SUITE_P(Models, UpgradeVisibility,
                         ::testing::Values(VisibilityCase{11, true, false}, VisibilityCase{15, true, false},
                                           VisibilityCase{18, true, false}, VisibilityCase{20, false, true}),
                         [](const auto& info) { return "Model" + std::to_string(info.param.model); });

// A simulated model-11 device on a pseudo-terminal gives the main window a real port to open, so
// the upgrade window has an open link to take over.
TEST_F(UpgradeButtonsTest, SerialButtonLendsTheMainLinkToTheUpgradeWindowAndOpensItAgain) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "11", "--pty", "--frozen"})) << sim.error().toStdString();
    ASSERT_TRUE(open(11));
    child<QComboBox>(w.get(), "dxBarComboCommName")->setCurrentText(sim.ptyPath());
    trigger("ActionUartOpen");
    ASSERT_TRUE(w->session()->link()->serialOpen());

    auto* buttons = w->findChild<TUpgradeButtons*>(QStringLiteral("UpgradeButtons"));
    ASSERT_NE(buttons, nullptr);
    // Both flags start true, so if the hook never runs, the EXPECT_FALSE checks below fail instead
    // of passing by default.
    bool linkOpenInside = true, streamInside = true;
    QString modal, switchAction;
    // The hook runs before the upgrade window shows. A zero timer parented to the window defers
    // the checks until its modal loop runs, so they see the state while the window is the active
    // modal widget.
    buttons->setBeforeSerialShow([&](TFrmFwUp& f) {
        // Closed from a timer once the window runs modally.
        QTimer::singleShot(0, &f, [&] {
            linkOpenInside = w->session()->link()->serialOpen();
            streamInside = ShowStream.load();
            if (QWidget* m = QApplication::activeModalWidget()) modal = m->objectName();
            switchAction = child<QToolButton>(w.get(), "dxBarLargeButtonUartSwitch")->defaultAction()->objectName();
            // reject ends the modal loop, so the click below returns and the later checks see the
            // state after the window closed.
            f.reject();
        });
    });
    // The click does not return until the modal upgrade window has ended.
    QTest::mouseClick(child<QToolButton>(w.get(), "dxBarLargeButtonFwUp"), Qt::LeftButton);

    EXPECT_EQ(modal, QStringLiteral("FrmFwUp"));
    EXPECT_FALSE(linkOpenInside);
    EXPECT_FALSE(streamInside);
    // The window's own close action ran: its switch offers to open again.
    EXPECT_EQ(switchAction, QStringLiteral("ActionUartOpen"));
    EXPECT_TRUE(ShowStream.load());
    // The window gave the line back: the main port is open again, and the
    // switch offers to close it.
    EXPECT_TRUE(w->session()->link()->serialOpen());
    EXPECT_EQ(child<QToolButton>(w.get(), "dxBarLargeButtonUartSwitch")->defaultAction()->objectName(),
              QStringLiteral("ActionUartClose"));
}

// Model 20 in network mode. Every press should create its own dialog, parented to the main window.
TEST_F(UpgradeButtonsTest, NetworkButtonOpensAWindowPerPressThatGoesWithTheMainWindow) {
    ASSERT_TRUE(open(20));
    trigger("ActionUseTcp");
    auto* buttons = w->findChild<TUpgradeButtons*>(QStringLiteral("UpgradeButtons"));
    ASSERT_NE(buttons, nullptr);
    bool firewallAsked = false;
    // The firewall query is replaced by a stub that records the call and answers false, so the
    // press goes ahead without asking the system.
    buttons->host().ports = TFwUpPorts{40109, 40109, 40167, 40168, 40169};
    buttons->host().firewallOn = [&] {
        firewallAsked = true;
        return false;
    };
    auto* button = child<QToolButton>(w.get(), "dxBarLargeButtonEthFwUp");
    QTest::mouseClick(button, Qt::LeftButton);
    // The second press comes while the first dialog is still open, and a second dialog is expected
    // rather than reuse of the first.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(firewallAsked);
    // These QPointer copies reset to null when their dialog is destroyed; the last loop relies on
    // this.
    QList<QPointer<QDialog>> windows = buttons->host().windows;
    ASSERT_EQ(windows.size(), 2);
    for (const QPointer<QDialog>& d : windows) {
        EXPECT_EQ(d->objectName(), QStringLiteral("FrmDevFwUp"));
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->parentWidget(), w.get());
    }
    EXPECT_TRUE(ShowStream.load());
    // The main window goes: its upgrade windows and their server first.
    w.reset();
    for (const QPointer<QDialog>& d : windows) EXPECT_TRUE(d.isNull());
}
