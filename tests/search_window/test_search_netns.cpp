// The main window's network search end to end. The window lives in a network
// namespace of its own joined by veth pairs to two namespaces where simulated
// modules answer; the test's main thread enters the window's namespace and
// refuses to search unless its only addresses are the veth ends there, so
// nothing is ever broadcast from the machine's own network.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>

#include "NetnsLab.h"
#include "SimProcess.h"
#include "WindowFixture.h"
#include "i18n/LanguageChooser.h"
#include "net/UdpTrx.h"
#include "util/TextUtils.h"
#include "ui/mainwindow/FrmMain.h"
#include "ui/mainwindow/LogPaneWidget.h"
#include "ui/grid/ParamGrid.h"
#include "ui/mainwindow/SearchPanel.h"

using namespace kvtio;
using namespace kvtio::test;

namespace {

class WindowSearchNetns : public WindowTest {
protected:
    void SetUp() override {
        if (const QString why = NetnsLab::whyUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        WindowTest::SetUp();
        lab = std::make_unique<NetnsLab>();
        pc = lab->addNs("pc");
        modA = lab->addNs("a");
        modB = lab->addNs("b");
        ASSERT_FALSE(pc.isEmpty() || modA.isEmpty() || modB.isEmpty()) << lab->error().toStdString();
        ASSERT_FALSE(lab->link(pc, "10.99.41.2/24", modA, "10.99.41.1/24").isEmpty()) << lab->error().toStdString();
        ASSERT_FALSE(lab->link(pc, "10.99.42.2/24", modB, "10.99.42.1/24").isEmpty()) << lab->error().toStdString();
        // An EPSILON answering the maker's host name, and an older module
        // answering "VAD-AR"; both serve Modbus over TCP on 28899.
        simA.setLauncher(NetnsLab::exec(modA));
        ASSERT_TRUE(simA.start({"--model", "20", "--id", "12", "--mac", "02000A632901", "--name", "EPS-A",
                                "--search-word", EpsilonSearchWord, "--udp-search", "48899", "--tcp",
                                "0.0.0.0:28899", "--frozen"}))
            << simA.error().toStdString();
        simB.setLauncher(NetnsLab::exec(modB));
        ASSERT_TRUE(simB.start({"--model", "20", "--id", "7", "--mac", "02000A632A01", "--name", "VAD-B",
                                "--udp-search", "48899", "--tcp", "0.0.0.0:28899", "--frozen"}))
            << simB.error().toStdString();
    }
    void TearDown() override {
        w.reset();
        simA.stop();
        simB.stop();
        lab.reset();
        if (!IsSkipped()) WindowTest::TearDown();
    }

    // Inside the window's namespace the local addresses are exactly the two
    // veth ends; anything else means we are not where we think.
    static bool inWindowNamespace() {
        QStringList ips = GetLocalIpList();
        ips.sort();
        return ips == QStringList({"10.99.41.2", "10.99.42.2"});
    }
    void trigger(const char* name) {
        auto* a = w->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    QStandardItemModel* list() const { return w->findChild<QStandardItemModel*>(QStringLiteral("ClientDataSet2")); }
    QStringList ips() const {
        QStringList out;
        for (int r = 0; r < list()->rowCount(); ++r) out << list()->item(r, 0)->text();
        return out;
    }
    // Starts a search (start) and waits for its end. The click returns at
    // once with the search action disabled; the window's loop runs the wait
    // (nothing nested); the action comes back with searchFinished.
    void searchWith(const std::function<void()>& start) {
        auto* panel = w->findChild<TSearchPanel*>(QStringLiteral("SearchPanel"));
        ASSERT_NE(panel, nullptr);
        auto* action = child<QAction>(w.get(), "ActionSearch");
        int finished = -1, level = -1;
        const auto c = QObject::connect(panel, &TSearchPanel::searchFinished, [&](int n) { finished = n; });
        start();
        EXPECT_EQ(finished, -1) << "the search must not wait inside the click";
        EXPECT_FALSE(action->isEnabled());
        QTimer::singleShot(1, [&] { level = QThread::currentThread()->loopLevel(); });
        QEventLoop loop;
        QObject::connect(panel, &TSearchPanel::searchFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        EXPECT_EQ(finished, list()->rowCount());
        EXPECT_EQ(level, 1);
        EXPECT_TRUE(action->isEnabled());
    }

    std::unique_ptr<NetnsLab> lab;
    QString pc, modA, modB;
    SimProcess simA, simB;
    std::unique_ptr<TFrmMain> w;
};

}  // namespace

TEST_F(WindowSearchNetns, SearchListsTheAnsweringModulesAndTheChosenOneIsRead) {
    NetnsLab::Enter in(pc);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(inWindowNamespace()) << "refusing to broadcast from " << GetLocalIpList().join(' ').toStdString();

    AppSettings().IniOpt.Session.ProductType = 20;
    w = std::make_unique<TFrmMain>();
    ASSERT_TRUE(w->FormShow());
    w->show();
    trigger("ActionUseTcp");
    QApplication::processEvents();  // the bar's layout pass shows its items
    EXPECT_TRUE(child<QToolButton>(w.get(), "dxBarLargeButtonEthFwUp")->isVisibleTo(w.get()));

    // EPSILON's word: only the EPSILON answers, within the search's wait.
    auto* panel = w->findChild<TSearchPanel*>(QStringLiteral("SearchPanel"));
    ASSERT_NE(panel, nullptr);
    searchWith([&] { QTest::mouseClick(child<QToolButton>(w.get(), "cxButtonUDPSearch"), Qt::LeftButton); });
    EXPECT_EQ(ips(), QStringList{"10.99.41.1"}) << w->logPane()->lines().join('\n').toStdString();
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel7")->text(), QStringLiteral("1"));

    // "VAD-AR" typed in the menu takes effect at the next switch to network
    // operation; the new search starts from an empty list.
    child<QLineEdit>(w.get(), "dxBarEditSearchWord")->setText(QStringLiteral("VAD-AR"));
    trigger("ActionUseUart");
    trigger("ActionUseTcp");
    searchWith([&] { trigger("ActionSearch"); });
    EXPECT_EQ(ips(), QStringList{"10.99.42.1"});
    EXPECT_EQ(child<QLabel>(w.get(), "cxLabel7")->text(), QStringLiteral("1"));

    // Back to the EPSILON, chosen in the box: its id, a TCP link to its
    // address, and F5 reads it.
    child<QLineEdit>(w.get(), "dxBarEditSearchWord")->setText(EpsilonSearchWord);
    trigger("ActionUseUart");
    trigger("ActionUseTcp");
    searchWith([&] { trigger("ActionSearch"); });
    ASSERT_EQ(ips(), QStringList{"10.99.41.1"});
    auto* box = child<QComboBox>(w.get(), "cxLookupUDPSearch");
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(w->session()->link()->curDevId(), 12);
    EXPECT_EQ(w->session()->context().DevIp, QStringLiteral("10.99.41.1"));
    ASSERT_TRUE(waitFor([&] { return w->session()->link()->tcpActive(); }));
    // "读取参数" (F5).
    child<QAction>(w.get(), "ActionUartQuery")->trigger();
    auto* grid = child<ParamGrid>(w.get(), "cxVerticalGridParams");
    ASSERT_TRUE(waitFor([&] { return grid->value(QStringLiteral("modbus-address"), 0) == "12"; }, 30000))
        << w->logPane()->lines().join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return w->session()->queueSize() == 0; }, 30000));
}

// A search whose port another program holds sends nothing: the list keeps its
// modules and the module chosen, and the log says why in the window's language.
TEST_F(WindowSearchNetns, ASearchOnAHeldPortKeepsTheListAndSaysWhy) {
    NetnsLab::Enter in(pc);
    ASSERT_TRUE(in.ok());
    ASSERT_TRUE(inWindowNamespace()) << "refusing to broadcast from " << GetLocalIpList().join(' ').toStdString();

    AppSettings().IniOpt.Session.ProductType = 20;
    w = std::make_unique<TFrmMain>();
    ASSERT_TRUE(w->FormShow());
    w->show();
    trigger("ActionUseTcp");
    searchWith([&] { trigger("ActionSearch"); });
    ASSERT_EQ(ips(), QStringList{"10.99.41.1"});
    auto* box = child<QComboBox>(w.get(), "cxLookupUDPSearch");
    box->setCurrentIndex(0);
    emit box->activated(0);
    ASSERT_EQ(w->session()->link()->curDevId(), 12);

    // Another program holds the next search's port (in this namespace only).
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 48901, QUdpSocket::DontShareAddress));
    child<QLineEdit>(w.get(), "dxBarEditSearchPort")->setText(QStringLiteral("48901"));
    trigger("ActionUseUart");
    trigger("ActionUseTcp");
    box->setCurrentIndex(0);
    emit box->activated(0);
    for (int locale : {0, 2052}) {
        SCOPED_TRACE(locale);
        w->language()->ChooseLanguage(locale ? w->language()->FindLanguageByLocale(locale) : -1);
        w->clearPanes();
        searchWith([&] { trigger("ActionSearch"); });
        EXPECT_EQ(ips(), QStringList{"10.99.41.1"});
        EXPECT_EQ(box->currentText(), QStringLiteral("10.99.41.1"));
        EXPECT_EQ(child<QLabel>(w.get(), "cxLabel7")->text(), QStringLiteral("1"));
        EXPECT_EQ(w->session()->link()->curDevId(), 12);
        const QString said = locale ? QStringLiteral("端口被占用: 48901") : QStringLiteral("Port Is Occupied: 48901");
        EXPECT_FALSE(w->logPane()->lines().filter(said).isEmpty()) << w->logPane()->lines().join('\n').toStdString();
    }
    w->language()->ChooseLanguage(-1);
}
