// The network search of the main window without a broadcast: the replies are
// handed to the transceiver as its UDP server would, the module chosen from
// the list is a simulator on 127.0.0.1.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "SimProcess.h"
#include "WindowFixture.h"
#include "net/UdpTrx.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/grid/ParamGrid.h"
#include "ui/mainwindow/SearchPanel.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class SearchPanelTest : public WindowTest {
protected:
    bool open(int model) {
        AppSettings().IniOpt.Session.ProductType = model;
        w = std::make_unique<TFrmMain>();
        if (!w->FormShow()) return false;
        w->show();
        panel = w->findChild<TSearchPanel*>(QStringLiteral("SearchPanel"));
        return panel != nullptr;
    }
    void trigger(const char* name) {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    // A reply as the UDP server hands it on: received on binding 0 from peer.
    void reply(const QString& text, const QString& peer = QStringLiteral("127.0.0.1"), quint16 peerPort = 48899) {
        TUdpBinding b;
        b.IP = QStringLiteral("127.0.0.1");
        b.Port = 48899;
        b.PeerIP = peer;
        b.PeerPort = peerPort;
        b.Index = 0;
        panel->trx()->PerformParseSearch(text, b);
    }
    QStandardItemModel* list() const { return w->findChild<QStandardItemModel*>(QStringLiteral("ClientDataSet2")); }
    QString count() const { return w->findChild<QLabel*>(QStringLiteral("cxLabel7"))->text(); }
    // A bar lays out (and shows or hides) its items at its next layout pass.
    bool shown(QWidget* c) const {
        QApplication::processEvents();
        return c->isVisibleTo(w.get());
    }
    QStringList row(int r) const {
        QStringList out;
        for (int c = 0; c < 4; ++c) out << list()->item(r, c)->text();
        return out;
    }

    std::unique_ptr<TFrmMain> w;
    TSearchPanel* panel = nullptr;
};

}  // namespace

TEST_F(SearchPanelTest, ControlsFollowTheModeAndTheParametersReachTheTransceiver) {
    ASSERT_TRUE(open(13));
    auto* search = child<QAction>(w.get(), "ActionSearch");
    auto* small = child<QToolButton>(w.get(), "cxButtonUDPSearch");
    auto* word = child<QLineEdit>(w.get(), "dxBarEditSearchWord");
    auto* port = child<QLineEdit>(w.get(), "dxBarEditSearchPort");
    EXPECT_EQ(word->text(), QStringLiteral("VAD-AR"));
    EXPECT_EQ(port->text(), QStringLiteral("48899"));
    // Serial mode at start: no search (the button goes with the device box,
    // which the window shows by mode).
    EXPECT_FALSE(search->isEnabled());
    // The button carries the parameters and the clear entry in its menu.
    ASSERT_NE(small->menu(), nullptr);
    EXPECT_NE(small->menu()->findChild<QLineEdit*>(QStringLiteral("dxBarEditSearchWord")), nullptr);
    EXPECT_NE(w->findChild<QAction*>(QStringLiteral("dxBarButton1")), nullptr);

    // The boxes are read at the switch to network mode; letters in the port
    // box search on 48899.
    word->setText(QStringLiteral("HELLO"));
    port->setText(QStringLiteral("12x"));
    trigger("ActionUseTcp");
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(shown(small));
    EXPECT_EQ(panel->trx()->sSearchWord(), QStringLiteral("HELLO"));
    EXPECT_EQ(panel->trx()->iSearchPort(), 48899);
    // Later edits wait for the next switch.
    port->setText(QStringLiteral("40000"));
    EXPECT_EQ(panel->trx()->iSearchPort(), 48899);
    trigger("ActionUseUart");
    EXPECT_FALSE(search->isEnabled());
    trigger("ActionUseTcp");
    EXPECT_EQ(panel->trx()->iSearchPort(), 40000);
}

TEST_F(SearchPanelTest, EpsilonPresetsTheMakersHostName) {
    ASSERT_TRUE(open(20));
    EXPECT_EQ(child<QLineEdit>(w.get(), "dxBarEditSearchWord")->text(), EpsilonSearchWord);
    trigger("ActionUseTcp");
    EXPECT_EQ(panel->trx()->sSearchWord(), EpsilonSearchWord);
}

TEST_F(SearchPanelTest, RepliesBecomeRowsAndClearingEmptiesEverything) {
    ASSERT_TRUE(open(11));
    trigger("ActionUseTcp");
    reply(QStringLiteral("192.168.1.20,001122334455,IO-MODULE,1"));
    ASSERT_EQ(list()->rowCount(), 1);
    EXPECT_EQ(row(0), QStringList({"192.168.1.20", "IO-MODULE", "001122334455", "1"}));
    EXPECT_EQ(count(), QStringLiteral("1"));

    // Invalid replies add nothing; a quoted name keeps its comma; a long name
    // is cut to 20 characters; a hexadecimal id is listed as its number.
    for (const char* bad : {"192.168.1.21,001122334455,A,1,extra", "192.168.1.21,00112233445,A,1",
                            "192.168.1.21,00-11-22-33-44-55,A,1", "192.168.1.256,001122334455,A,1",
                            "192.168.1.21,001122334455,A,V1.0"})
        reply(QString::fromLatin1(bad), QStringLiteral("192.168.1.21"));
    EXPECT_EQ(list()->rowCount(), 1);
    reply(QStringLiteral("127.0.0.2,0011223344AA,\"North, hall\",$1F"), QStringLiteral("127.0.0.2"));
    reply(QStringLiteral("127.0.0.3,0011223344BB,ABCDEFGHIJKLMNOPQRSTUVWXYZ,0x0c"), QStringLiteral("127.0.0.3"));
    ASSERT_EQ(list()->rowCount(), 3);
    EXPECT_EQ(row(1), QStringList({"127.0.0.2", "North, hall", "0011223344AA", "31"}));
    EXPECT_EQ(row(2), QStringList({"127.0.0.3", "ABCDEFGHIJKLMNOPQRST", "0011223344BB", "12"}));
    EXPECT_EQ(count(), QStringLiteral("3"));

    // Choosing the second row makes its id current (nothing listens there on
    // loopback: the connection is refused in the background).
    w->session()->context().NetPort = 9;
    panel->SelectDevice(QStringLiteral("127.0.0.2"));
    EXPECT_EQ(w->session()->link()->curDevId(), 31);
    EXPECT_EQ(w->session()->context().DevIp, QStringLiteral("127.0.0.2"));

    // " 清空搜索记录": list, devices, box, count and device id.
    child<QAction>(w.get(), "dxBarButton1")->trigger();
    EXPECT_EQ(list()->rowCount(), 0);
    EXPECT_EQ(panel->trx()->GetDevices().Count(), 0);
    EXPECT_EQ(count(), QStringLiteral("0"));
    EXPECT_EQ(child<QComboBox>(w.get(), "cxLookupUDPSearch")->currentText(), QString());
    EXPECT_EQ(w->session()->link()->curDevId(), 0);
}

TEST_F(SearchPanelTest, ChoosingAListedModuleConnectsAndReadsIt) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--model", "13", "--id", "3", "--tcp", "127.0.0.1:0", "--frozen"})) << sim.error().toStdString();
    ASSERT_TRUE(open(13));
    trigger("ActionUseTcp");
    auto* tcpPort = child<QLineEdit>(w.get(), "dxBarEditTcpSPort");
    tcpPort->clear();
    QTest::keyClicks(tcpPort, QString::number(sim.tcpPort()));
    reply(QStringLiteral("127.0.0.1,02000A631F01,IO-MODULE,3"));

    // Choose the row as the user does: the box's list.
    auto* box = child<QComboBox>(w.get(), "cxLookupUDPSearch");
    QString chosenIp;
    int chosenId = -1;
    bool upWhenChosen = false;
    QObject::connect(panel, &TSearchPanel::deviceSelected, [&](const QString& ip, int id) {
        chosenIp = ip;
        chosenId = id;
        upWhenChosen = w->session()->link()->tcpActive();
    });
    box->setCurrentIndex(0);
    emit box->activated(0);
    // The id is current at once; the choice is told once the link is up,
    // while the window's loop runs on (the choice does not wait inside it).
    EXPECT_EQ(w->session()->link()->curDevId(), 3);
    EXPECT_EQ(chosenId, -1);
    ASSERT_TRUE(waitFor([&] { return chosenId != -1; }));
    EXPECT_EQ(chosenIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(chosenId, 3);
    EXPECT_TRUE(upWhenChosen);
    ASSERT_TRUE(waitFor([&] { return w->session()->link()->tcpActive(); }));

    // F5 reads the module over that link with its id.
    // "读取参数" (F5).
    child<QAction>(w.get(), "ActionUartQuery")->trigger();
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    ASSERT_TRUE(waitFor([&] { return grid->value(QStringLiteral("modbus-address"), 0) == "3"; }, 30000))
        << w->logPane()->lines().join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return w->session()->queueSize() == 0; }, 30000));
}

// A choice still waiting for its connection ends with the window: the wait is
// given up with the session and the panel, and nothing comes back later.
TEST_F(SearchPanelTest, AChoiceStillConnectingEndsWithTheWindow) {
    ASSERT_TRUE(open(11));
    trigger("ActionUseTcp");
    w->session()->context().NetPort = 9;
    int chosen = 0;
    QObject::connect(panel, &TSearchPanel::deviceSelected, [&] { ++chosen; });
    panel->SelectDevice(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(chosen, 0);
    w.reset();
    panel = nullptr;
    // Whatever the connection attempt had posted runs into nothing.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_EQ(chosen, 0);
}
